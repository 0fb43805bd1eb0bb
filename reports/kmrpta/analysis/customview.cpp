/*
 * Lets the user select contacts or companies and lists them in a window, out of a work table that
 * the window creates for itself and deletes when it goes. A selection leaves its result in the
 * criteria's work tables; SelectionValues reads the chosen columns from there, ViewFill copies
 * them into WVIEWROW in slices, and the browse list shows those rows. Sorting does not read the
 * records again: it builds a key over the stored rows and switches the list to it. Init has to
 * succeed first, since it creates the criteria, the table and the list that the other steps use.
 */
#include "reports/kmrpta/analysis/customview.h"

#include "objects/filters/criteria.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "data/dictionary/tables/wviewrow.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/decimal.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "reports/kmrpta/analysis/contactanalyses.h"
#include "reports/kmrpta/contacts/contactrun.h"
#include "reports/kmrpta/contacts/criteriawindow.h"
#include "reports/kmrpta/exports/exportcontacts.h"
#include "reports/kmrpta/contacts/selection.h"
#include "sys/lookups/filters.h"
#include "sys/lookups/lookup.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>

#include <algorithm>
#include <array>
#include <vector>

using namespace kmdata;

namespace kmrpta
{

namespace
{

// WVIEWROW needs a VALUE and a NUMBER field for each number from 1 to this one, because the field
// names are built from it.
constexpr int kListed = 20;

// What the two twins differ in.
struct Shape {
    const char *procedure;
    const char *caption;
    const char *select;
    const char *counter;
    const char *selectTitle;
    // Checked by goTo before it reads anything; without this right the button does nothing
    // further.
    std::int32_t goToRight;
    std::int16_t form; // the kmcrm command that opens the profile form
    const char *noneSelected;
    // Ends in a bar because the text of the store error is appended to it.
    const char *readError;
};

const Shape kContacts { "Q_ContactCustomView1", "Contacts Custom View", "&Select Contacts", "Total contacts:",
    "Select Contacts", 7026, 42, "No contact selected.", "Unable to read contact record.|" };
const Shape kCompanies { "Q_CompanyCustomView1", "Companies Custom View", "&Select Companies", "Total companies:",
    "Select Companies", 7036, 44, "No company selected.", "Unable to read company record.|" };

// Joins stem and number, so "VALUE" and 3 give the field VALUE3. The same function makes the
// placeholder headings, such as Column3.
QString columnField(const char *stem, int n)
{
    return QString::fromLatin1(stem) + QString::number(n);
}

// Finds the field by its built name and returns the number of its first column. n counts from 1 as
// the field names do, so callers holding an index from 0 add one.
int columnOf(const char *stem, int n)
{
    const abc::TableInfo &info = WVIEWROW::info();
    return info.fields[info.fieldIndex(columnField(stem, n).toLatin1().constData())].firstColumn;
}

// The value a column sorts by when its field is a date, a time or a number: the shown text read
// back by the field's picture, as a decimal of four places.
std::int64_t sortNumber(std::int16_t type, const QString &shown)
{
    const QString text = shown.trimmed();
    // An empty value counts as 0 and therefore sorts among the zeros.
    if (text.isEmpty())
        return 0;
    QString plain = text;
    if (type == kmcrm::kFilterDate) {
        // The system's date picture is used when one is set, else @d6. As text, dates would
        // compare by their leading characters, which are often the day or the month; read back,
        // they compare as numbers.
        const QString dt = rt::clip(GV_CSYSTEM.FM.DT.str());
        plain = rt::DEFORMAT(text, dt.isEmpty() ? QStringLiteral("@d6") : dt);
    } else if (type == kmcrm::kFilterTime) {
        plain = rt::DEFORMAT(text, QStringLiteral("@T03"));
    }
    // Text that does not parse as a number gets 0 too, so one odd value does not stop the build.
    const std::optional<rt::Decimal> value = rt::Decimal::parse(plain);
    if (!value)
        return 0;
    // The result is the value as a whole number of ten-thousandths: 12.5 is returned as 125000.
    const rt::Decimal scaled = value->rounded(4);
    const std::int64_t most = rt::maxScaledForDigits(18);
    // Values beyond 18 digits are set to the largest or smallest number allowed, by their sign.
    // They still sort at the right end instead of wrapping round in the 64-bit result.
    if (scaled.overflowed() || scaled.scaled() > most || scaled.scaled() < -most)
        return value->sign() < 0 ? -most : most;
    return std::int64_t(scaled.scaled());
}

// Writes the selection's rows into the view's rows in selection order, a slice per unit of work.
class ViewFill : public kmcrm::SelectionRun
{
public:
    // Looks up the column numbers once, so that no field name is searched for per row. Both
    // vectors must hold kListed entries, because step indexes them by listed column.
    ViewFill(abc::Context &db, SelectionValues &values, std::vector<bool> numeric, std::vector<std::int16_t> types)
        : m_db(db)
        , m_rows(Access_WVIEWROW(db))
        , m_values(values)
        , m_numeric(std::move(numeric))
        , m_types(std::move(types))
    {
        for (int c = 0; c < kListed; ++c) {
            m_value[size_t(c)] = columnOf("VALUE", c + 1);
            m_number[size_t(c)] = columnOf("NUMBER", c + 1);
        }
    }

    // Writes one slice of rows in one transaction. The result is true while records may remain,
    // and false at the end of the selection or after an error.
    bool step(kmcrm::RunMonitor &monitor) override
    {
        // No row has been counted yet on the first step, so the range is set there.
        if (m_count == 0)
            monitor.setRange(m_values.count());
        store::Transaction unit(m_db.session(), { m_rows.fileName() });
        if (!unit.ok())
            return fail(monitor, unit.error().text());
        QElapsedTimer slice;
        slice.start();
        bool more = true;
        // The time is tested before each record, so a slice ends after about 100 milliseconds plus
        // whatever the record in hand still takes.
        while (slice.elapsed() < 100) {
            if (!m_values.next()) {
                more = false;
                break;
            }
            const QStringList values = m_values.values();
            const QString name = m_values.name();
            // Without the clearing, columns that this record does not set would keep the values of
            // the row before.
            m_rows.clearBuffer();
            WVIEWROW_Record &row = WVIEWROW_RECORD(m_db);
            // The numbering starts at 1 and runs on across the slices, which preserves the
            // selection order.
            row.SEQ = ++m_count;
            row.OID = m_values.oid();
            for (int c = 0; c < kListed && c < values.size(); ++c) {
                m_rows.setColumn(m_value[size_t(c)], values.at(c));
                // The text is stored in either case because the list shows it; the number goes
                // beside it only for columns that sort by value.
                if (m_numeric[size_t(c)])
                    m_rows.setColumn(m_number[size_t(c)], sortNumber(m_types[size_t(c)], values.at(c)));
            }
            if (const store::Error e = m_rows.insert(); !e.ok())
                return fail(monitor, e.text());
            monitor.setText(name);
        }
        if (const store::Error e = unit.commit(); !e.ok())
            return fail(monitor, e.text());
        // Only committed rows count as kept. If 300 rows are committed and an insert fails at row
        // 340, fail sets the count back to 300.
        m_kept = m_count;
        monitor.setValue(m_count);
        return more;
    }
    std::int16_t finish() override { return m_failed ? 1 : 0; }
    std::int32_t count() const { return m_count; }

private:
    // Returns false so that step can hand the result straight on as the end of the work.
    bool fail(kmcrm::RunMonitor &monitor, const QString &error)
    {
        // The slice's unit is dropped; the slices before it stay listed.
        m_failed = true;
        m_count = m_kept;
        monitor.fail(QStringLiteral("Unable to add record for the view.|") + error);
        return false;
    }

    abc::Context &m_db;
    abc::FileManager &m_rows;
    SelectionValues &m_values;
    std::vector<bool> m_numeric;
    std::vector<std::int16_t> m_types;
    std::array<int, kListed> m_value {};
    std::array<int, kListed> m_number {};
    std::int32_t m_count = 0;
    std::int32_t m_kept = 0;
    bool m_failed = false;
};

// The list keeps the order the window chose: selection order or the two sort columns.
class ViewList : public ui::BrowseClass
{
public:
    using BrowseClass::BrowseClass;
    // A negative current sort is raised to 0, which is selection order.
    int ResetSort(bool force) override { return SetSort(std::max(currentSort(), 0), force); }
};

} // namespace

struct CustomViewWindow::Private {
    Private(Kind k, const Shape &s)
        : kind(k)
        , shape(s)
    {
    }
    Kind kind;
    // Refers to one of the two constants above, so it stays valid for the life of the window.
    const Shape &shape;
    // Init fills either this pointer or companies, by the kind; the other one stays null.
    std::unique_ptr<AnalysisSelection> contacts;
    std::unique_ptr<CCOMPANYCRITERIA> companies;
    // Kept between selections, so that the company profile prompt can start from the last user
    // field criteria.
    kmcrm::UserFieldCriteria companyUsers;
    bool companiesPrimed = false;
    std::unique_ptr<ui::TableRows> rows;
    // Declared after rows, from which it reads, so that it is destroyed first.
    std::unique_ptr<ViewList> list;
    // The listed columns' titles and whether each sorts by value.
    QStringList titles;
    // Empty until the first selection, then kListed entries however many columns were chosen.
    std::vector<bool> numeric;
    QComboBox *primary = nullptr;
    QComboBox *secondary = nullptr;
    QLabel *counter = nullptr;
    std::int32_t count = 0;
};

CustomViewWindow::CustomViewWindow(ui::WindowContext &context, Kind kind)
    : ui::WindowManager(context,
          QString::fromLatin1(kind == Kind::Contacts ? kContacts.procedure : kCompanies.procedure))
    , d(std::make_unique<Private>(kind, kind == Kind::Contacts ? kContacts : kCompanies))
{
    setRemembersPlacement(true);
}

CustomViewWindow::~CustomViewWindow()
{
    // No rows object means that Init never got a table created, so there is none to delete.
    if (!d->rows)
        return;
    // The rows go with the window; the context may open another.
    d->list.reset();
    d->rows.reset();
    abc::Context &db = kmsys::records(context());
    // By now the list and the rows that read the file are gone; the file itself has to be closed
    // before it can be removed.
    Access_WVIEWROW(db).close();
    // A work table left behind is swept at the next start.
    (void)Access_WVIEWROW(db).removeFile();
    db.setFileName(WVIEWROW::info(), QString());
}

// Valid only once Init has run, as both pointers are null before that.
kmcrm::ReportSettings &CustomViewWindow::criteria()
{
    if (d->contacts)
        return d->contacts->criteria();
    return *d->companies;
}

// Valid only after Init has succeeded; the list is created after the work table is open.
ui::BrowseClass &CustomViewWindow::list()
{
    return *d->list;
}

std::int32_t CustomViewWindow::count() const
{
    return d->count;
}

// Returns Notify when the work table cannot be created or opened, and the controls are not built
// then.
rt::Level CustomViewWindow::Init()
{
    setTitle(QString::fromLatin1(d->shape.caption));
    setHelpTopic(QStringLiteral("kestrova.chm::Report/CustomView.htm"));
    abc::Context &db = kmsys::records(context());
    if (d->kind == Kind::Contacts) {
        d->contacts = std::make_unique<AnalysisSelection>(context());
    } else {
        d->companies = std::make_unique<CCOMPANYCRITERIA>(db);
        d->companies->INIT(GV_CSYSTEM);
    }
    // The window's own rows, in its context's work database.
    Access_WVIEWROW(db).close();
    // The name is changed while the file is closed, and create then makes the table under the new
    // name.
    db.useFreshWorkName(WVIEWROW::info());
    if (const store::Error e = Access_WVIEWROW(db).create(); !e.ok()) {
        rt::message(QStringLiteral("Unable to create the view's work file.|") + e.text());
        return rt::Level::Notify;
    }
    d->rows = std::make_unique<ui::TableRows>(Relate_WVIEWROW(db));
    if (!d->rows->openResult().ok())
        return rt::Level::Notify;

    QHBoxLayout *top = addRow();
    addButton(QStringLiteral("SELECT"), QString::fromLatin1(d->shape.select), [this] { selectRecords(); }, top);
    top->addStretch();

    d->list = std::make_unique<ViewList>(*this, *d->rows, *d->rows);
    // The order of these two calls matters: selectRecords asks for sort 0, the selection order,
    // and sortList for sort 1, the key built from the chosen columns.
    d->list->addSortOrder(ui::SortOrder::on(QStringLiteral("PK_SEQ")).locate(ui::LocatorKind::None));
    d->list->addSortOrder(ui::SortOrder::on(QStringLiteral("DYN_IX")).locate(ui::LocatorKind::None));
    const int width = 16 * window()->fontMetrics().averageCharWidth();
    // All twenty columns are created here under placeholder headings; a selection later changes
    // only the headings.
    for (int n = 1; n <= kListed; ++n)
        d->list->addColumn(columnField("Column", n), columnField("VALUE", n), QStringLiteral("@s40"), width);
    d->list->setButtons(false, false, false);
    d->list->setKeepsFormat(false);
    d->list->open();

    QHBoxLayout *sorts = addRow(QStringLiteral("Primary Sort:"));
    d->primary = new QComboBox(window());
    d->primary->setObjectName(QStringLiteral("PRIMARYSORT"));
    d->primary->setMinimumContentsLength(25);
    sorts->addWidget(d->primary);
    sorts->addWidget(new QLabel(QStringLiteral("Secondary Sort:"), window()));
    d->secondary = new QComboBox(window());
    d->secondary->setObjectName(QStringLiteral("SECONDARYSORT"));
    d->secondary->setMinimumContentsLength(25);
    sorts->addWidget(d->secondary);
    sorts->addStretch();
    sorts->addWidget(new QLabel(QString::fromLatin1(d->shape.counter), window()));
    d->counter = new QLabel(QStringLiteral("0"), window());
    d->counter->setObjectName(QStringLiteral("COUNTER"));
    d->counter->setMinimumWidth(60);
    d->counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sorts->addWidget(d->counter);
    // The activated signal comes from the user's choice and not from changes made in code, so
    // refilling the boxes after a selection does not start a sort.
    for (QComboBox *box : { d->primary, d->secondary })
        QObject::connect(box, &QComboBox::activated, window(), [this] { sortList(); });

    QHBoxLayout *buttons = addRow();
    buttons->addStretch();
    // The list's own button row already holds Close and Help.
    addButton(QStringLiteral("GOTO"), QStringLiteral("&Go To"), [this] { goTo(); }, buttons);
    keepAtBottom(buttons);
    window()->resize(window()->size().expandedTo(QSize(900, 560)));
    return rt::Level::Benign;
}

// Prompts, selects, reads the chosen columns and rebuilds the list. A cancelled prompt or a
// selection that cannot be read returns before the rows are cleared, so the last list stays.
void CustomViewWindow::selectRecords()
{
    abc::Context &db = kmsys::records(context());
    const QString title = QString::fromLatin1(d->shape.selectTitle);
    std::unique_ptr<SelectionTables> tables;
    if (d->contacts) {
        // The analyses' selection: the window's criteria object, its last criteria offered again.
        CCONTACTCRITERIA &k = d->contacts->criteria();
        // The outcome is tested only after the tables object has been given its removal function,
        // so that a cancelled selection is covered as well.
        const bool selected = SelectContactsForAnalysis(title, 8, *d->contacts) == 0;
        tables = std::make_unique<SelectionTables>(db.fileNameOf(WKMTMP1::info()), db.fileNameOf(WKMTMP2::info()), k,
            [&k] { k.RUN.removeTables(); });
        if (!selected)
            return;
    } else {
        CCOMPANYCRITERIA &k = *d->companies;
        // Starts as not selected, so a cancelled prompt or an unknown method ends like a failed
        // selection.
        std::int16_t rc = 1;
        const std::int16_t method = GetSelectType(context());
        if (method == 2) {
            // Local to this path: the filter prompt is primed each time, while the profile prompt
            // below keeps its user fields in the window.
            kmcrm::UserFieldCriteria users;
            if (GetCompanyProfileFilter(context(), QString(), title, 8, k, kPromptPrime, users) == 0) {
                k.SETCRITERIA(users);
                rc = applyFilter(context(), k, rt::clip(k.FILTEROID.str()));
            }
        } else if (method == 1
            && GetCompanyProfile(
                   context(), 8, k, QString(), title, d->companiesPrimed ? 0 : kPromptPrime, d->companyUsers)
                == 0) {
            // Set only once a prompt was accepted. A cancelled first prompt is primed again next
            // time, while later ones start from the criteria last used.
            d->companiesPrimed = true;
            k.SETCRITERIA(d->companyUsers);
            k.SETKEY = rt::clip(k.COMPANY_NAME1.str()).isEmpty() ? 1 : 2;
            // WKMTMP5 is one of the two tables handed to SelectionTables below, so the selection
            // has to build it.
            k.BUILDWKMTMP5 = 1;
            rc = selectCompanies(context(), k);
        }
        tables = std::make_unique<SelectionTables>(db.fileNameOf(WKMTMP4::info()), db.fileNameOf(WKMTMP5::info()), k,
            [&k] { k.RUN.removeTables(); });
        if (rc != 0)
            return;
    }

    SelectionValues values(*tables, d->kind == Kind::Companies, { 40, 40, false });
    if (const QString error = values.open(); !error.isEmpty()) {
        rt::message(error);
        return;
    }
    // The chosen columns: the first twenty are listed, every one is still read.
    const int listed = std::min<int>(kListed, int(values.columns().titles.size()));
    d->titles = values.columns().titles.mid(0, listed);
    // Sized for all the columns and not just the listed ones, as ViewFill expects.
    d->numeric.assign(kListed, false);
    std::vector<std::int16_t> types(kListed, 0);
    for (int c = 0; c < listed; ++c) {
        types[size_t(c)] = values.type(size_t(c));
        // Dates and times are not plain numbers as shown, but sort by value as well.
        d->numeric[size_t(c)] = types[size_t(c)] == kmcrm::kFilterDate || types[size_t(c)] == kmcrm::kFilterTime
            || values.isNumber(size_t(c));
    }
    // Columns past the chosen ones get their placeholder back, so that headings of an earlier,
    // wider selection do not remain. With 3 chosen, the fourth reads Column4 again.
    for (int n = 1; n <= kListed; ++n)
        d->list->setColumnHeader(n - 1, n <= listed ? d->titles.at(n - 1) : columnField("Column", n));
    for (QComboBox *box : { d->primary, d->secondary }) {
        box->clear();
        box->addItems(d->titles);
        // Position in the box equals the column's index from 0, which sortList relies on. Without
        // titles the index is -1, and sortList then does nothing.
        box->setCurrentIndex(d->titles.isEmpty() ? -1 : 0);
    }

    abc::FileManager &rows = Access_WVIEWROW(db);
    // The last build's rows that stayed would show again among the new ones.
    if (rows.empty()) {
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to clear the view's work table."), &rows);
        return;
    }
    ViewFill fill(db, values, d->numeric, types);
    runSelection(context(), fill, QStringLiteral("BuildCustomView"));
    // Read whether or not the run came to its end, because slices committed before a failure stay
    // in the table and are listed.
    d->count = fill.count();
    d->counter->setText(QString::number(d->count));
    // A new build shows selection order.
    d->list->SetSort(0, true);
    d->list->resetFromStart();
}

// Builds the dynamic key from the two chosen columns and switches the list to it.
void CustomViewWindow::sortList()
{
    const int first = d->primary->currentIndex();
    const int second = d->secondary->currentIndex();
    if (first < 0 || second < 0)
        return;
    std::vector<store::KeyPart> parts;
    // Indexes 2 and 0, with the first numeric and the second text, give a key on NUMBER3 and then
    // VALUE1.
    for (const int c : { first, second })
        parts.push_back({ columnOf(d->numeric[size_t(c)] ? "NUMBER" : "VALUE", c + 1), false });
    abc::FileManager &rows = Access_WVIEWROW(kmsys::records(context()));
    if (const store::Error e = rows.buildDynamicKey(WVIEWROW::info().keyIndex("DYN_IX"), parts); !e.ok()) {
        rt::message(QStringLiteral("Unable to build index file|") + e.text());
        return;
    }
    // Sort 1 may already be current with a key of other columns, so the change is forced.
    d->list->SetSort(1, true);
    d->list->resetFromStart();
}

void CustomViewWindow::goTo()
{
    if (!kmsys::lookupAccess(d->shape.goToRight))
        return;
    abc::Context &db = kmsys::records(context());
    // Loading the highlighted row puts it in the record buffer, from which the OID is taken next.
    if (d->list->highlighted() < 0 || !d->list->loadHighlighted()) {
        rt::message(QString::fromLatin1(d->shape.noneSelected));
        return;
    }
    const QString oid = rt::clip(WVIEWROW_RECORD(db).OID.str());
    const bool contacts = d->kind == Kind::Contacts;
    abc::FileManager &records = contacts ? Access_KM_CONTACT(db) : Access_KM_COMPANY(db);
    // One error variable carries the failure of either the open or the fetch, so a single message
    // serves both.
    store::Error e = GV_CHKOPEN.OPENFILE(records);
    if (e.ok()) {
        records.clearBuffer();
        if (contacts)
            KM_CONTACT_RECORD(db).OID = oid;
        else
            KM_COMPANY_RECORD(db).OID = oid;
        e = records.fetch("PK_OID");
    }
    if (!e.ok()) {
        rt::message(QString::fromLatin1(d->shape.readError) + e.text());
        return;
    }
    // The profile form opens on this window's context, over the record just read.
    if (const LibraryDispatcher crm = libraryDispatcher(QStringLiteral("kmcrm")))
        crm(QString(), QString(), d->shape.form);
    else
        commandNotAvailable();
}

// Code 206 opens the companies view and any other code the contacts view. The kind is captured by
// value because the function has returned by the time the command is opened.
ReportCommand customViewCommand(std::int16_t code)
{
    ReportCommand command;
    const auto kind = code == 206 ? CustomViewWindow::Kind::Companies : CustomViewWindow::Kind::Contacts;
    command.open = [kind](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<ui::WindowManager> {
        return std::make_unique<CustomViewWindow>(context, kind);
    };
    return command;
}

} // namespace kmrpta
