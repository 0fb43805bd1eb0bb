/*
 * Defines the lookups and update forms for three kinds of code record that share one table and are
 * told apart by TYPE1, and fills a queue with the tax codes. The member functions describe each
 * lookup as data: key range, columns, rights and form. The Valid_ functions join such a
 * description to the table's rows and run it, and the lookup's form callback leads back to the
 * matching Update function on the same context. The SYSTEM fields change meaning with the type:
 * SYSTEM1 is a tax kind, a term's days or the end of a first band.
 */
#include "sys/lookups/salescodes.h"

#include "data/dictionary/tables/a_acctrl.h"
#include "data/dictionary/tables/acctrl.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <map>

namespace kmsys
{

// Kinds other than 0 and 1 still give a text with the number in it, so 7 reads "Tax type not
// define(7)" and the row can be traced to its record.
QString taxKindText(int kind)
{
    if (kind == 0)
        return QStringLiteral("Single tax rate");
    if (kind == 1)
        return QStringLiteral("Consolidated tax");
    return QStringLiteral("Tax type not define(") + QString::number(kind) + QStringLiteral(")");
}

int bandStart(int previousEnd, int shown)
{
    // An end of 30 makes the next band start at 31. An end of 0 gives nothing to count on from, so
    // the start already on show is handed back.
    return previousEnd != 0 ? previousEnd + 1 : shown;
}

// Describes a lookup over the "TAX" records only. It sets no form and no insert, change or delete
// rights, unlike the two members below.
LookupMember taxCodeMember()
{
    LookupMember m;
    m.procedure = QStringLiteral("Valid_TaxCode");
    m.title = [](std::int32_t) { return QStringLiteral("Select A Tax Code"); };
    m.tabs = { QStringLiteral("By &Tax Code") };
    m.orders = { ui::SortOrder::on(QStringLiteral("PK_TYPE1"))
                     .range({ QStringLiteral("TAX") })
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("CODESTR"))
                     .typedOnList() };
    // The Type column names no field, because its text is worked out per row from SYSTEM1. A blank
    // or unreadable SYSTEM1 turns into 0 and so shows as "Single tax rate".
    m.columns = { { QStringLiteral("Tax Code"), QStringLiteral("CODESTR"), QStringLiteral("@s10") },
        { QStringLiteral("Type"), QString(), QStringLiteral("@s30"),
            [](const ui::RowView &row) { return taxKindText(row.text(QStringLiteral("SYSTEM1")).toInt()); } },
        { QStringLiteral("Description"), QStringLiteral("DESC1"), QStringLiteral("@s40") },
        { QStringLiteral("Tax rate"), QStringLiteral("SYSTEM9"), QStringLiteral("@n8.2") } };
    m.selectAlways = true;
    m.fixedSize = true;
    return m;
}

// The range on "SCR" must match the type that UpdateCreditTermWindow writes into TYPE1, or a newly
// added term would not appear in this list.
LookupMember creditTermMember()
{
    LookupMember m;
    m.procedure = QStringLiteral("Valid_CreditTerm");
    m.title = [](std::int32_t) { return QStringLiteral("Credit Term"); };
    m.tabs = { QStringLiteral("B&y Term ") };
    m.orders = { ui::SortOrder::on(QStringLiteral("PK_TYPE1"))
                     .range({ QStringLiteral("SCR") })
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("CODESTR"), QStringLiteral("@s10")) };
    m.columns = { { QStringLiteral("Term"), QStringLiteral("CODESTR"), QStringLiteral("@s10") },
        { QStringLiteral("Description"), QStringLiteral("DESC1"), QStringLiteral("@s40") },
        { QStringLiteral("Term Days"), QStringLiteral("SYSTEM1"), QStringLiteral("@n-7") } };
    m.insert = m.change = m.del = true;
    m.insertRight = 2591;
    m.changeRight = 2592;
    m.deleteRight = 2593;
    // The form gets the lookup's own context, so it works on the same record buffers as the list
    // that opened it.
    m.form = [](ui::WindowContext &c) { UpdateCreditTerm(c); };
    m.fixedSize = true;
    return m;
}

// The range on "SCC" must match the type that UpdateCollectionCommWindow writes. SYSTEM1 to
// SYSTEM4 hold the ends of the first four bands and SYSTEM6 to SYSTEM10 the rates of all five, so
// band 2 is the pair SYSTEM2 and SYSTEM7.
LookupMember collectionCommMember()
{
    LookupMember m;
    m.procedure = QStringLiteral("Valid_CollectionComm");
    m.title = [](std::int32_t) { return QStringLiteral("Collection Commission"); };
    m.tabs = { QStringLiteral("B&y Code") };
    m.orders = { ui::SortOrder::on(QStringLiteral("PK_TYPE1"))
                     .range({ QStringLiteral("SCC") })
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("CODESTR"), QStringLiteral("@s10")) };
    m.columns = { { QStringLiteral("Code"), QStringLiteral("CODESTR"), QStringLiteral("@s10") },
        { QStringLiteral("Description"), QStringLiteral("DESC1"), QStringLiteral("@s40") },
        // Each band's end and rate stand under the band's heading; the last band has its rate only.
        { QString(), QStringLiteral("SYSTEM1"), QStringLiteral("@n4"), {}, QStringLiteral("Days 1") },
        { QString(), QStringLiteral("SYSTEM6"), QStringLiteral("@n-14.2"), {}, QStringLiteral("Days 1") },
        { QString(), QStringLiteral("SYSTEM2"), QStringLiteral("@n4"), {}, QStringLiteral("Days  2") },
        { QString(), QStringLiteral("SYSTEM7"), QStringLiteral("@n-14.2"), {}, QStringLiteral("Days  2") },
        { QString(), QStringLiteral("SYSTEM3"), QStringLiteral("@n4"), {}, QStringLiteral("Days  3") },
        { QString(), QStringLiteral("SYSTEM8"), QStringLiteral("@n-14.2"), {}, QStringLiteral("Days  3") },
        { QString(), QStringLiteral("SYSTEM4"), QStringLiteral("@n4"), {}, QStringLiteral("Days 4") },
        { QString(), QStringLiteral("SYSTEM9"), QStringLiteral("@n-16.2"), {}, QStringLiteral("Days 4") },
        { QStringLiteral("Days 5"), QStringLiteral("SYSTEM10"), QStringLiteral("@n6.2") } };
    m.fixedSize = true;
    m.insert = m.change = m.del = true;
    m.insertRight = 2601;
    m.changeRight = 2602;
    m.deleteRight = 2603;
    m.form = [](ui::WindowContext &c) { UpdateCollectionComm(c); };
    return m;
}

} // namespace kmsys

// Rebuilds the queue by reading the tax records in key order. It reads through the A_ACCTRL buffer
// of the given context, so a record that a tax lookup left there is overwritten and must be used
// or copied before this call.
void CREATETAXQ(abc::Context &db, TAXQUEUE &queue)
{
    queue.clear();
    abc::FileManager &codes = kmdata::Access_A_ACCTRL(db);
    auto &rec = kmdata::A_ACCTRL_RECORD(db);
    codes.clearBuffer();
    // With the rest of the buffer cleared, the type alone decides where the read starts: at the
    // front of the tax codes.
    rec.TYPE1 = "TAX";
    codes.setFrom(codes.info().keyIndex("PK_TYPE1"), 1);
    // The key runs on into other types after the last tax code, so the type is checked on each
    // record. With no tax codes the first check fails and the queue stays empty.
    while (codes.next().ok() && rt::clip(rec.TYPE1.str()) == u"TAX") {
        TaxQueueEntry row;
        // Only the first three characters count in the queue, so codes such as "GST1" and "GST2"
        // both become "GST" and stand there as two entries.
        row.code = rec.CODESTR.str().left(3);
        // The queue's rate holds 4 places in 9 digits.
        row.rate = rec.SYSTEM9.value();
        row.description = rec.DESC1.str();
        row.kind = rec.SYSTEM1;
        row.description2 = rec.DESC4.str();
        // In order of the queue's code: the cut code may sort other than the whole one.
        const auto at = std::upper_bound(queue.begin(), queue.end(), row,
            [](const TaxQueueEntry &a, const TaxQueueEntry &b) { return a.code < b.code; });
        // The upper bound puts an entry after those with an equal code, so entries whose cut codes
        // coincide keep the order in which they were read.
        queue.insert(at, row);
    }
}

namespace
{

using kmsys::LookupForm;

// Term days and the first band's end are bytes: a larger number is refused where it is typed.
class SalesCodeForm : public LookupForm
{
public:
    // The type is kept for PrimeFields, which stamps it on a new record. Derived forms pass the
    // same type that their lookup uses as its range.
    SalesCodeForm(ui::WindowContext &context, const QString &procedure, ui::TableRows &rows, const QString &type)
        : LookupForm(context, procedure, rows)
        , m_type(type)
    {
    }

protected:
    void PrimeFields() override
    {
        ui::RecordAccess &rec = file().record();
        // The type puts the new record in the range of its lookup. The OID is drawn only when the
        // buffer has none, so an identifier already there is not replaced.
        rec.setText(QStringLiteral("TYPE1"), m_type);
        if (rt::clip(rec.text(QStringLiteral("OID"))).isEmpty())
            rec.setText(QStringLiteral("OID"), GV_CSYSTEM.GETOID(2).str());
    }

    // Watches an entry that holds days up to 255.
    void limitToByte(QWidget *entry)
    {
        // An entry that is not a line edit, or a null one, is left unwatched, so the result of
        // addField can be passed in unchecked.
        auto *edit = qobject_cast<QLineEdit *>(entry);
        if (!edit)
            return;
        // The entry is also listed for Init and TakeCompleted, so this must be called before
        // SalesCodeForm::Init, which takes the first texts from the list.
        m_bytes.push_back(edit);
        QObject::connect(edit, &QLineEdit::editingFinished, edit, [this, edit] {
            if (edit->isReadOnly())
                return;
            // A fitting text becomes the one to fall back on. After 30 is accepted, typing 300
            // brings the message and puts 30 back.
            if (byteFits(edit)) {
                m_lastFit[edit] = edit->text();
                return;
            }
            refuseByte(edit);
            edit->setText(m_lastFit[edit]);
        });
    }

    // Derived forms add their fields first and call this last, because the entries get their
    // starting texts in the base Init.
    rt::Level Init() override
    {
        const rt::Level level = LookupForm::Init();
        // Without these first texts, a number refused on the very first edit would be replaced by
        // an empty entry.
        for (QLineEdit *edit : m_bytes)
            m_lastFit[edit] = edit->text();
        return level;
    }

    rt::Level TakeCompleted() override
    {
        // The check runs again here because editingFinished comes only on Enter or when the focus
        // leaves, and a save can be asked for before either. A form that only views skips it, so
        // an old record can always be looked at.
        if (request() != ui::ViewRecord)
            for (QLineEdit *edit : m_bytes)
                if (!byteFits(edit)) {
                    refuseByte(edit);
                    // Returning here leaves the base TakeCompleted uncalled, so nothing is stored
                    // while a number is out of range.
                    return rt::Level::Notify;
                }
        return LookupForm::TakeCompleted();
    }

private:
    static bool byteFits(QLineEdit *edit)
    {
        // The picture leaves room for three digits, so 256 to 999 can be typed and have to be
        // caught by value.
        const auto value = rt::deformatNumber(edit->text(), QStringLiteral("@n_3"));
        // A text that gives no number passes, which lets the entry be left blank. Otherwise 0 and
        // 255 pass, and -1 and 256 do not.
        return !value || (value->sign() >= 0 && value->toLongLong() <= 255);
    }

    static void refuseByte(QLineEdit *edit)
    {
        rt::message(
            QStringLiteral("The number of days must be from 0 to 255."), rt::kInformationWindow, rt::Icon::Exclamation);
        edit->setFocus();
    }

    QString m_type;
    // The forms' widgets are only referred to here; they belong to the window.
    std::vector<QLineEdit *> m_bytes;
    // The last text of each watched entry that fitted, kept as text so that it goes back just as
    // it was shown.
    std::map<QLineEdit *, QString> m_lastFit;
};

class UpdateCreditTermWindow : public SalesCodeForm
{
public:
    UpdateCreditTermWindow(ui::WindowContext &context, ui::TableRows &rows)
        : SalesCodeForm(context, QStringLiteral("UpdateCreditTerm"), rows, QStringLiteral("SCR"))
    {
    }

    rt::Level Init() override
    {
        setRecordName(QStringLiteral("Credit Term"));
        addField(QStringLiteral("Term code:"), QStringLiteral("CODESTR"), QStringLiteral("@s10"));
        addField(QStringLiteral("Description:"), QStringLiteral("DESC1"), QStringLiteral("@s40"));
        // The days are the one number on this form with a byte limit, so this is the only entry
        // watched.
        limitToByte(addField(QStringLiteral("Term Days:"), QStringLiteral("SYSTEM1"), QStringLiteral("@n_3")));
        return SalesCodeForm::Init();
    }
};

// Lays the scale out as a grid of five bands. Only the ends and rates are stored; the starts are
// read-only entries worked out from the ends by showStarts.
class UpdateCollectionCommWindow : public SalesCodeForm
{
public:
    UpdateCollectionCommWindow(ui::WindowContext &context, ui::TableRows &rows)
        : SalesCodeForm(context, QStringLiteral("UpdateCollectionComm"), rows, QStringLiteral("SCC"))
    {
    }

    rt::Level Init() override
    {
        setRecordName(QStringLiteral("Collection Commission"));
        addField(QStringLiteral("Collection Commission Code:"), QStringLiteral("CODESTR"), QStringLiteral("@s10"));
        addField(QStringLiteral("Description:"), QStringLiteral("DESC1"), QStringLiteral("@s40"));
        auto *grid = new QGridLayout;
        grid->addWidget(new QLabel(QStringLiteral("Days invoice amount collected"), window()), 0, 0, 1, 4);
        grid->addWidget(new QLabel(QStringLiteral("Commission rate %"), window()), 0, 5);
        const char *ends[] = { "SYSTEM1", "SYSTEM2", "SYSTEM3", "SYSTEM4" };
        const char *endPictures[] = { "@n_3", "@n3", "@n_3", "@n_3" };
        const char *rates[] = { "SYSTEM6", "SYSTEM7", "SYSTEM8", "SYSTEM9", "SYSTEM10" };
        // Bands count from 0 here but the grid rows and SYSTEM numbers from 1, row 0 being the
        // headings. The first band has a fixed start of 1, and the last has a start but no end.
        for (int band = 0; band < 5; ++band) {
            const int row = band + 1;
            if (band == 0) {
                grid->addWidget(new QLabel(QStringLiteral("1"), window()), row, 0);
            } else {
                auto *start = new QLineEdit(window());
                // Bands 1 to 3 are named START2 to START4 and the last one ABOVE. They go into
                // m_starts in that order, which showStarts relies on.
                start->setObjectName(band == 4 ? QStringLiteral("ABOVE") : QStringLiteral("START%1").arg(band + 1));
                start->setReadOnly(true);
                start->setFocusPolicy(Qt::NoFocus);
                start->setAlignment(Qt::AlignRight);
                m_starts.push_back(start);
                if (band == 4)
                    grid->addWidget(new QLabel(QStringLiteral("Above"), window()), row, 0);
                grid->addWidget(start, row, 1);
            }
            if (band < 4) {
                grid->addWidget(
                    new QLabel(band == 0 ? QStringLiteral("to") : QStringLiteral("days to"), window()), row, 2);
                // addField binds the entry to its record field but puts it in a form row, so take
                // lifts it out before the grid can place it.
                QWidget *end = take(
                    addField(QString(), QString::fromLatin1(ends[band]), QString::fromLatin1(endPictures[band])));
                grid->addWidget(end, row, 3);
                // Connected before showStarts below, and Qt calls slots in the order of
                // connection. A refused first end is therefore put back before the next start is
                // worked out from it.
                if (band == 0)
                    limitToByte(end);
                if (auto *edit = qobject_cast<QLineEdit *>(end))
                    QObject::connect(edit, &QLineEdit::editingFinished, edit, [this] { showStarts(); });
            }
            grid->addWidget(new QLabel(QStringLiteral("days"), window()), row, 4);
            grid->addWidget(
                take(addField(QString(), QString::fromLatin1(rates[band]), QStringLiteral("@n6.2"))), row, 5);
        }
        layout()->insertLayout(1, grid);
        // The base Init comes after the whole grid is built, so that every bound entry exists when
        // the record is shown.
        const rt::Level level = SalesCodeForm::Init();
        // The starts need the ends already in their entries, so they are worked out only after an
        // Init that went well.
        if (level == rt::Level::Benign)
            showStarts();
        return level;
    }

    // Proposes ends of 30, 60, 90 and 120 days for a new scale, which show as starts of 31, 61 and
    // 91 and an "Above" of 120. The rates get no proposal.
    void PrimeFields() override
    {
        SalesCodeForm::PrimeFields();
        ui::RecordAccess &rec = file().record();
        rec.setText(QStringLiteral("SYSTEM1"), QStringLiteral("30"));
        rec.setText(QStringLiteral("SYSTEM2"), QStringLiteral("60"));
        rec.setText(QStringLiteral("SYSTEM3"), QStringLiteral("90"));
        rec.setText(QStringLiteral("SYSTEM4"), QStringLiteral("120"));
    }

private:
    // Moves an entry from the form's rows into the grid.
    QWidget *take(QWidget *entry)
    {
        // The entry's row may be in any form layout of the window, so all are searched; an entry
        // found in none is returned as it was.
        for (QFormLayout *rows : window()->findChildren<QFormLayout *>()) {
            if (rows->indexOf(entry) < 0)
                continue;
            // takeRow removes the row without deleting anything and leaves its layout items to the
            // caller. The label is deleted with its item, while deleting the field's item leaves
            // the entry alive for the grid.
            const QFormLayout::TakeRowResult taken = rows->takeRow(entry);
            if (taken.labelItem) {
                delete taken.labelItem->widget();
                delete taken.labelItem;
            }
            delete taken.fieldItem;
            break;
        }
        return entry;
    }

    // Counts bands from 1, as the field names do. A blank end reads as 0, which bandStart takes as
    // no end.
    int endShown(int band) const
    {
        const auto value = rt::deformatNumber(fieldText(QStringLiteral("SYSTEM%1").arg(band)), QStringLiteral("@n_3"));
        return value ? int(value->toLongLong()) : 0;
    }

    // A start follows the end before it; an end of 0 leaves the start shown as it was.
    void showStarts()
    {
        // Entry i is the start of band i + 2 and follows end i + 1. If the second end is cleared,
        // the third start keeps its old number instead of falling to 1.
        for (int i = 0; i < 3; ++i) {
            QLineEdit *start = m_starts[size_t(i)];
            const int shown = start->text().trimmed().toInt();
            start->setText(QString::number(kmsys::bandStart(endShown(i + 1), shown)));
        }
        // The last band shows the fourth end itself, not one more, since its label says "Above":
        // 120 reads as above 120.
        m_starts[3]->setText(fieldText(QStringLiteral("SYSTEM4")).trimmed());
    }

    std::vector<QLineEdit *> m_starts;
};

} // namespace

namespace
{

// Builds a lookup on the given table without running it, so the caller decides when it runs.
std::unique_ptr<kmsys::LookupWindow> tableLookup(
    ui::WindowContext &context, kmsys::LookupMember member, abc::RelationManager &table)
{
    auto rows = std::make_shared<ui::TableRows>(table);
    ui::TableRows &r = *rows;
    // The window gets the shared pointer besides the two references, because the local one ends
    // when this function returns.
    auto window = std::make_unique<kmsys::LookupWindow>(context, std::move(member), r, r, rows);
    // A table that did not open still gives a window, one told to refuse, so callers can run the
    // result without a null check.
    if (!r.openResult().ok())
        window->refuse();
    return window;
}

// Tax codes are picked, never kept here: Select and Cancel whatever the request.
class ValidTaxCodeWindow : public kmsys::LookupWindow
{
public:
    using LookupWindow::LookupWindow;

    rt::Level Init() override
    {
        // The buttons are set after the base Init so that nothing done there can undo it.
        const rt::Level level = LookupWindow::Init();
        if (QWidget *close = control(QStringLiteral("Close")))
            close->setVisible(false);
        if (QWidget *cancel = control(QStringLiteral("Cancel")))
            cancel->setVisible(true);
        return level;
    }
};

} // namespace

// Works on A_ACCTRL, where the other two lookups use ACCTRL, so picking a tax code leaves a term
// or scale in the ACCTRL buffer as it was.
void Valid_TaxCode(ui::WindowContext &context)
{
    auto rows = std::make_shared<ui::TableRows>(kmdata::Relate_A_ACCTRL(kmsys::records(context)));
    ui::TableRows &r = *rows;
    ValidTaxCodeWindow window(context, kmsys::taxCodeMember(), r, r, rows);
    if (!r.openResult().ok())
        window.refuse();
    window.run();
}

std::unique_ptr<ui::WindowManager> makeValid_CreditTerm(ui::WindowContext &context)
{
    return tableLookup(context, kmsys::creditTermMember(), kmdata::Relate_ACCTRL(kmsys::records(context)));
}

void Valid_CreditTerm(ui::WindowContext &context)
{
    // The temporary window lives until the end of this statement, so it is still there for the
    // whole of run.
    makeValid_CreditTerm(context)->run();
}

std::unique_ptr<ui::WindowManager> makeValid_CollectionComm(ui::WindowContext &context)
{
    return tableLookup(context, kmsys::collectionCommMember(), kmdata::Relate_ACCTRL(kmsys::records(context)));
}

void Valid_CollectionComm(ui::WindowContext &context)
{
    makeValid_CollectionComm(context)->run();
}

void UpdateCreditTerm(ui::WindowContext &context)
{
    // The rows are declared before the window that refers to them, so they are destroyed after it.
    ui::TableRows rows(kmdata::Relate_ACCTRL(kmsys::records(context)));
    UpdateCreditTermWindow window(context, rows);
    window.run();
}

void UpdateCollectionComm(ui::WindowContext &context)
{
    ui::TableRows rows(kmdata::Relate_ACCTRL(kmsys::records(context)));
    UpdateCollectionCommWindow window(context, rows);
    window.run();
}
