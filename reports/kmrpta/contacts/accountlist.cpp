/*
 * Prints a list of accounts chosen by the user, one block for each company and its notes when
 * asked for. GetAccRange fills a CompanySelectCriteria, and CCOMPANYSELECT copies the companies
 * that match it into a WFILE13 work table. CompanyListReport does this in prepare(), prints each
 * work record in takeRecord() and removes the table in kill(). Records travel through the buffers
 * of one context: NEXTCOMPANY() loads a company, VALIDATECOMPANY() judges it there, and the copy
 * reads the same buffer. The table has to be filled before its rows are opened, as they are
 * counted at that point.
 */
#include "reports/kmrpta/contacts/accountlist.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/wfile13.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"
#include "reports/kmrpta/sales/salesoptions.h"
#include "sys/lookups/areas.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/products.h"
#include "sys/records.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <vector>

using namespace kmdata;

namespace
{

// The names of the two detail bands: the layout creates the bands under them and takeRecord()
// prints by them, so both must use the same constants.
const QString kDetail = QStringLiteral("detail");
const QString kNotes = QStringLiteral("notes");
// The length notes are cut to before they go into the work table.
constexpr int kNotesWidth = 400;

// The statuses in the order of ACCOUNTSTATUS; blank counts as active.
const char *const kStatusLetters[] = { "N", "Y", "B", "C", "R" };

} // namespace

// The caller sets SELGRP itself before BUILDSELECTION(), which reads the criteria for each
// company.
CCOMPANYSELECT::CCOMPANYSELECT(abc::Context &db)
    : m_db(db)
{
}

void CCOMPANYSELECT::INIT()
{
    // No result is passed on from here; BUILDSELECTION() tests again whether the company table is
    // open.
    GV_CHKOPEN.openShown(Access_COMPANY(m_db));
}

// Returns 0 to keep the company in the buffer and 1 to drop it. It reads nothing, so NEXTCOMPANY()
// must have loaded a record.
std::int16_t CCOMPANYSELECT::VALIDATECOMPANY() const
{
    const COMPANY_Record &com = COMPANY_RECORD(m_db);
    const QString status = com.SYSTEM1.isBlank() ? QStringLiteral("N") : com.SYSTEM1.str();
    // A status is dropped only when its own box is off: with the second switch at 0, companies of
    // status "Y" go. A letter not in the list matches no switch and passes this test.
    for (std::size_t s = 0; s < 5; ++s)
        if (SELGRP.ACCOUNTSTATUS[s] == 0 && status == QLatin1String(kStatusLetters[s]))
            return 1;
    // A company marked as both debtor and creditor passes under either type. Any other type, such
    // as the prompt's "A", skips both tests.
    if (SELGRP.ACCOUNTTYPE == u"D" && !(com.DEBTOR_COM == "Y"))
        return 1;
    if (SELGRP.ACCOUNTTYPE == u"C" && !(com.CREDITOR_COM == "Y"))
        return 1;
    // Both ends belong to the range: "A10" to "A20" keeps "A10" and "A20" themselves. A range that
    // is not switched on lets each value pass, whatever its ends hold.
    const auto outside = [](std::int16_t on, const QString &value, const QString &first, const QString &last) {
        return on == 1 && (rt::compareFixed(value, first) < 0 || rt::compareFixed(value, last) > 0);
    };
    if (outside(SELGRP.SELACCCODE, com.ACC_CODE.str(), SELGRP.ACCCODE1, SELGRP.ACCCODE2)
        || outside(SELGRP.SELAREA, com.AREA.str(), SELGRP.AREA1, SELGRP.AREA2)
        || outside(SELGRP.SELSALESMAN, com.SALESMAN.str(), SELGRP.SALESMAN1, SELGRP.SALESMAN2)
        || outside(SELGRP.SELCOMTYPE, com.COM_TYPE.str(), SELGRP.COMTYPE1, SELGRP.COMTYPE2))
        return 1;
    return 0;
}

// 0 when a company was read; 1 at the end of the table and also when the read fails, so the
// caller's loop ends in both cases.
std::int16_t CCOMPANYSELECT::NEXTCOMPANY()
{
    return Access_COMPANY(m_db).next().ok() ? 0 : 1;
}

// Fills a new work table with the matching companies. run may be null; then there is no progress
// text and no way to cancel.
std::int16_t CCOMPANYSELECT::BUILDSELECTION(report::RunContext *run)
{
    abc::FileManager &companies = Access_COMPANY(m_db);
    abc::FileManager &work = Access_WFILE13(m_db);
    // Closed before the name changes, since the table may still be open under the name of an
    // earlier run.
    work.close();
    m_db.useFreshWorkName(WFILE13::info());
    (void)work.removeFile(); // a fresh name has no table yet: nothing of another run's is read
    if (store::Error e = GV_CHKOPEN.OPENFILE(work); !e.ok()) {
        rt::message(e.text(), QStringLiteral("Process Error"), rt::Icon::Exclamation);
        return 0;
    }
    // INIT() normally opened the table already; this covers a call without it or an open that
    // failed there.
    if (!companies.isOpen() && !GV_CHKOPEN.OPENFILE(companies).ok())
        return 0;

    // Every field of the work record takes the company's field of the same name.
    std::vector<std::pair<int, int>> copied;
    const abc::TableInfo &to = WFILE13::info();
    const abc::TableInfo &from = COMPANY::info();
    // The pairs of columns are worked out once, so the loop over the companies copies by number
    // without looking up names. Work fields the company table lacks, and fields with more than one
    // element, are left out, as a pair stands for one column only.
    for (int f = 0; f < to.fieldCount; ++f) {
        const int source = from.fieldIndex(to.fields[f].name);
        if (source >= 0 && to.fields[f].dim == 1 && from.fields[source].dim == 1)
            copied.emplace_back(to.fields[f].firstColumn, from.fields[source].firstColumn);
    }
    // Both tables must have a NOTES field, because the index found is used directly.
    const int notesFrom = from.fields[from.fieldIndex("NOTES")].firstColumn;
    const int notesTo = to.fields[to.fieldIndex("NOTES")].firstColumn;

    // The whole fill is one transaction, so the rows are committed together after the loop.
    store::Transaction fill(m_db.session());
    const COMPANY_Record &com = COMPANY_RECORD(m_db);
    // Companies are copied in account code order. openAccountSelection() names no key for the
    // rows, so the order of the list rests on this walk.
    companies.set(from.keyIndex("ACC_CODE_KEY"));
    while (NEXTCOMPANY() == 0) {
        // A cancel only ends the copying: the rows inserted so far are still committed below.
        if (run && run->isCancelled())
            break;
        if (VALIDATECOMPANY() != 0)
            continue;
        if (run)
            run->progress().setText(rt::cutToWidth(
                QStringLiteral("Process ") + com.ACC_CODE.padded() + u' ' + com.COMPANYNAME.str(), 50));
        // Cleared for each company, so that fields with no counterpart do not keep values from the
        // one before.
        work.clearBuffer();
        for (const auto &[t, s] : copied)
            work.setColumn(t, companies.column(s));
        // Has to follow the general copy, which may have put the uncut notes into the same column.
        work.setColumn(notesTo, rt::cutToWidth(store::asText(companies.column(notesFrom)), kNotesWidth));
        // The first insert that fails ends the loop, so one fault shows one message and not one
        // for each remaining company.
        if (store::Error e = work.insert(); !e.ok()) {
            rt::message(WorkTableBuild::messageText(worktable::kAddWfile03, e.text()), worktable::kAddWfile03.title,
                rt::Icon::Exclamation);
            break;
        }
    }
    if (store::Error e = fill.commit()) {
        rt::message(e.text(), QStringLiteral("Process Error"), rt::Icon::Exclamation);
        return 1;
    }
    return 0;
}

// Builds six lines: three of address, the city, the state with the postcode, and the country.
// Blank parts keep their line, so the country is on the sixth line whatever is missing. State "ST"
// and postcode "12345" give "ST", two spaces, then "12345" padded to ten characters.
QString accountAddressBlock(const QString &address1, const QString &address2, const QString &address3,
    const QString &city, const QString &state, const QString &postcode, const QString &country)
{
    const QString crlf = QStringLiteral("\r\n");
    QString block = rt::clip(address1) + crlf + rt::clip(address2) + crlf + rt::clip(address3) + crlf + rt::clip(city)
        + crlf + rt::clip(state) + QStringLiteral("  ") + rt::padToWidth(postcode, 10) + crlf + rt::clip(country);
    // The limit applies to the whole block, line breaks included, so very long parts cost the end
    // of the block, the country first.
    return rt::cutToWidth(block, 300);
}

// Returns the name the work table got in this context. The context keeps that name, which is how
// openAccountSelection() and removeAccountSelection() find the same table later; they must be
// given the same db.
QString buildAccountSelection(abc::Context &db, const CompanySelectCriteria &criteria, report::RunContext &run)
{
    CCOMPANYSELECT select(db);
    // The criteria have to be in place before BUILDSELECTION() tests the first company against
    // them.
    select.SELGRP = criteria;
    select.INIT();
    select.BUILDSELECTION(&run);
    return db.fileNameOf(WFILE13::info());
}

report::Error openAccountSelection(abc::Context &db, FileOrderRows &rows, const QString &procedure)
{
    abc::FileManager &work = Access_WFILE13(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(work); !e.ok())
        return report::makeError(e.text(), procedure);
    // Starts at zero, the value that stands when the count below fails.
    std::int64_t count = 0;
    (void)work.records(count); // a count that fails shows no rows
    // The rows keep a pointer to the table object of this context, so the context must live as
    // long as the rows are read.
    rows.reset(&work, count);
    return {};
}

// Works on the table the context's current name stands for, so it must come before that name or
// the context changes. The table is closed first, then removed.
void removeAccountSelection(abc::Context &db)
{
    abc::FileManager &work = Access_WFILE13(db);
    work.close();
    // A work table left behind is swept at the next start.
    (void)work.removeFile();
}

QString accountTypeText(const QString &type)
{
    // A type other than "D" and "C" reads as "All", in line with VALIDATECOMPANY(), which filters
    // on those two only.
    return type == u"D" ? QStringLiteral("Debtor") : type == u"C" ? QStringLiteral("Creditor") : QStringLiteral("All");
}

struct CompanyListReport::Impl {
    CompanySelectCriteria criteria;
    report::ReportLayout layout;
    // The report's own context, from prepare() to kill(). The fresh work name is set in it, so
    // other users of WFILE13 keep theirs.
    std::unique_ptr<abc::Context> db;
    // Declared after db and therefore destroyed before it, as the rows point at a table of that
    // context.
    FileOrderRows rows;
    // A copy of the name, so workTable() can still give it after kill() has dropped the context.
    QString work;
    // Country names by code, read once.
    QHash<QString, QString> countries;
    rt::Date date = 0;
    rt::Time time = 0;
};

// Copies the criteria and lays out the page; no table is touched before prepare().
CompanyListReport::CompanyListReport(const CompanySelectCriteria &criteria)
    : d(std::make_unique<Impl>())
{
    d->criteria = criteria;
    // Date and time come from one reading of the clock, so a run around midnight cannot print the
    // date of one day with the time of the other. Each page shows these same values.
    const QDateTime now = QDateTime::currentDateTime();
    d->date = rt::fromQDate(now.date());
    d->time = rt::fromQTime(now.time());

    report::ReportLayout &l = d->layout;
    const int width = 8000;
    report::Band &head = l.pageHeader(1300);
    // The field names here must match those that openReport() and takeRecord() set, since the
    // values are joined to the controls by name.
    head.field(QStringLiteral("COMNAME"), 0, 0, 5500, 220).bold();
    head.text(5900, 0, 600, 200, QStringLiteral("Date:"));
    // The control is given a name as well because openReport() looks it up to set its date
    // picture.
    head.field(QStringLiteral("RPT_DATE"), 6500, 0, 1500, 200).withName(QStringLiteral("RPT_DATE"));
    head.text(5900, 200, 600, 200, QStringLiteral("Time:"));
    head.field(QStringLiteral("RPT_TIME"), 6500, 200, 1500, 200, QStringLiteral("@t4"));
    head.text(5900, 400, 600, 200, QStringLiteral("Page"));
    head.pageNumber(6500, 400, 800, 200);
    head.field(QStringLiteral("RPT_TITLE"), 0, 260, 5500, 240).bold();
    head.text(0, 560, 1200, 200, QStringLiteral("Account:"));
    head.field(QStringLiteral("ACC_RANGE"), 1200, 560, 3500, 200);
    head.text(0, 760, 1200, 200, QStringLiteral("Account Type:"));
    head.field(QStringLiteral("ACC_TYPE"), 1200, 760, 2000, 200);
    head.box(0, 1010, width, 250);
    head.text(30, 1030, 3000, 200, QStringLiteral("A/C Code and Name")).bold();
    head.text(3630, 1030, 1700, 200, QStringLiteral("Sales Person")).bold();
    head.text(5430, 1030, 2500, 200, QStringLiteral("Telephone/Fax/Email")).bold();

    report::Band &detail = l.detail(kDetail, 1300);
    detail.field(QStringLiteral("ACC_CODE"), 30, 50, 1000, 200, QStringLiteral("@s10"));
    detail.field(QStringLiteral("COMPANYNAME"), 1050, 50, 2500, 200, QStringLiteral("@s40"));
    // Wraps because the address arrives as one text with line breaks. It starts at 250 and is 1000
    // high, which ends it at 1250, inside the band's 1300.
    detail.field(QStringLiteral("ADDRESS"), 1050, 250, 2500, 1000).wrapping();
    detail.field(QStringLiteral("SALESMAN"), 3630, 50, 1700, 200, QStringLiteral("@s15"));
    detail.text(3630, 250, 850, 200, QStringLiteral("Sales area:"));
    detail.field(QStringLiteral("AREA"), 4480, 250, 900, 200, QStringLiteral("@s10"));
    detail.text(3630, 450, 850, 200, QStringLiteral("Customer:"));
    detail.field(QStringLiteral("DEBTOR_COM"), 4480, 450, 300, 200);
    detail.text(3630, 650, 850, 200, QStringLiteral("Vendor"));
    detail.field(QStringLiteral("CREDITOR_COM"), 4480, 650, 300, 200);
    detail.field(QStringLiteral("TELEPHONE"), 5430, 50, 2550, 200, QStringLiteral("@s40"));
    detail.field(QStringLiteral("FAX"), 5430, 250, 2550, 200, QStringLiteral("@s40"));
    detail.text(5430, 450, 1050, 200, QStringLiteral("Credit term:"));
    detail.field(QStringLiteral("CREDIT_TERM"), 6500, 450, 1000, 200, QStringLiteral("@n5"));
    detail.text(5430, 650, 1050, 200, QStringLiteral("Credit limits:"));
    detail.field(QStringLiteral("CREDIT_LIMIT"), 6500, 650, 1400, 200, QStringLiteral("@n15.2"));
    detail.text(5430, 850, 1050, 200, QStringLiteral("Discount:"));
    detail.field(QStringLiteral("DISCOUNT"), 6500, 850, 1000, 200, QStringLiteral("@n7.2"));

    // A band of its own, so that takeRecord() can leave the notes out without leaving a gap in the
    // account's block.
    report::Band &notes = l.detail(kNotes, 320);
    notes.text(30, 0, 1000, 200, QStringLiteral("Notes:"));
    notes.field(QStringLiteral("NOTES"), 1050, 0, width - 1100, 200).wrapping();
    // The line is part of the notes band, so a list without notes has no line between accounts.
    notes.line(0, 260, width, 0);
    // Must stay after the last control is added: a control added later would miss this font size.
    for (report::Band &band : l.bands())
        for (report::Control &control : band.controls())
            control.font.size = 8;
}

CompanyListReport::~CompanyListReport() = default;

report::ReportLayout &CompanyListReport::layout()
{
    return d->layout;
}

report::RowSource &CompanyListReport::rows()
{
    return d->rows;
}

QString CompanyListReport::workTable() const
{
    return d->work;
}

// The context comes first, as the other steps work in it, and the rows are opened last, once the
// table is filled.
report::Error CompanyListReport::prepare(report::RunContext &run)
{
    d->db = makeReportContext();
    d->work = buildAccountSelection(*d->db, d->criteria, run);
    abc::FileManager &countries = Access_HV_COUNTRY(*d->db);
    // A country table that cannot be opened does not stop the report; the addresses then print
    // without a country name.
    if (GV_CHKOPEN.OPENFILE(countries).ok()) {
        const HV_COUNTRY_Record &hvc = HV_COUNTRY_RECORD(*d->db);
        countries.set(countries.info().keyIndex("PK_COUNTRY_CODE"));
        // Codes are stored in upper case and takeRecord() looks them up in upper case, so "my" and
        // "MY" find the same name.
        while (countries.next().ok())
            d->countries.insert(hvc.COUNTRY_CODE.str().toUpper(), hvc.COUNTRY_NAME.str());
    }
    return openAccountSelection(*d->db, d->rows, procedureName());
}

// Sets the values of the page header. They depend on the criteria and the start time only, so once
// for the run is enough.
void CompanyListReport::openReport(report::ReportWriter &w)
{
    d->layout.control(QStringLiteral("RPT_DATE"))->picture = GV_CSYSTEM.datePicture();
    const CompanySelectCriteria &c = d->criteria;
    w.set(QStringLiteral("COMNAME"), rt::cutToWidth(reportCompanyName(), 60));
    w.set(QStringLiteral("RPT_TITLE"), QStringLiteral("ACCOUNT LIST BY A/C CODE"));
    w.set(QStringLiteral("RPT_DATE"), report::Value::date(d->date));
    w.set(QStringLiteral("RPT_TIME"), report::Value::time(d->time));
    w.set(QStringLiteral("ACC_TYPE"), accountTypeText(c.ACCOUNTTYPE));
    // The codes are shown only when the range was switched on. Both are padded to ten characters,
    // so "A1" is followed by eight spaces before " to ".
    w.set(QStringLiteral("ACC_RANGE"),
        c.SELACCCODE == 1 ? rt::padToWidth(c.ACCCODE1, 10) + QStringLiteral(" to ") + rt::padToWidth(c.ACCCODE2, 10)
                          : QStringLiteral("All"));
}

// Prints the work record that the row source has just loaded into the buffer of d->db.
void CompanyListReport::takeRecord(report::ReportWriter &w)
{
    const WFILE13_Record &row = WFILE13_RECORD(*d->db);
    // A code that is not in the list gives an empty text, so the last line of the address stays
    // blank.
    const QString country = d->countries.value(row.COUNTRY.str().toUpper());
    w.set(QStringLiteral("ACC_CODE"), row.ACC_CODE.str());
    w.set(QStringLiteral("COMPANYNAME"), row.COMPANYNAME.str());
    w.set(QStringLiteral("ADDRESS"),
        accountAddressBlock(row.ADDRESS1.str(), row.ADDRESS2.str(), row.ADDRESS3.str(), row.CITY.str(),
            row.STATE.str(), row.POSTCODE.str(), country));
    w.set(QStringLiteral("TELEPHONE"), row.TELEPHONE.str());
    w.set(QStringLiteral("FAX"), row.FAX.str());
    w.set(QStringLiteral("SALESMAN"), row.SALESMAN.str());
    w.set(QStringLiteral("AREA"), row.AREA.str());
    w.set(QStringLiteral("DEBTOR_COM"), row.DEBTOR_COM.str());
    w.set(QStringLiteral("CREDITOR_COM"), row.CREDITOR_COM.str());
    w.set(QStringLiteral("CREDIT_TERM"), QString::number(row.CREDIT_TERM));
    // The record holds a double; it becomes a decimal with two places here to suit the field's
    // two-decimal picture.
    w.set(QStringLiteral("CREDIT_LIMIT"), rt::Decimal::fromDouble(row.CREDIT_LIMIT, 2));
    w.set(QStringLiteral("DISCOUNT"), rt::Decimal::fromDouble(row.DISCOUNT, 2));
    // The values must be set before this call, which prints the band with what the fields hold at
    // that moment.
    w.print(kDetail);
    // Printed straight after the account's own band, so the notes follow the company they belong
    // to.
    if (d->criteria.PRTNOTES == 1) {
        w.set(QStringLiteral("NOTES"), row.NOTES.str());
        w.print(kNotes);
    }
}

void CompanyListReport::kill()
{
    // The work table goes when the run ends, however it ends.
    if (d->db)
        removeAccountSelection(*d->db);
    // Comes after the removal, which needs the table name held in this context. The rows must not
    // be read from here on.
    d->db.reset();
}

namespace
{

// Asks for account type, statuses, four code ranges and print options on two tabs. Init() builds
// the controls, acceptAll() checks the entries and takeAnswers() writes them into the caller's
// criteria.
class AccountRangePrompt : public ReportPrompt
{
public:
    // The criteria are held by reference and must outlive the prompt. An empty title is replaced
    // by a general one.
    AccountRangePrompt(ui::WindowContext &context, const QString &title, std::int32_t options, CompanySelectCriteria &criteria)
        : ReportPrompt(context, QStringLiteral("GetAccRange"),
            title.isEmpty() ? QStringLiteral("Print Company Details") : title)
        , m_options(options)
        , m_criteria(criteria)
    {
    }

    rt::Level Init() override
    {
        // The base class goes first because the code below uses its window and layout; a level
        // other than Benign ends the set-up here.
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        ui::WindowContext &c = context();
        QWidget *parent = window();
        auto *tabs = new QTabWidget(parent);
        auto *first = new QWidget(tabs);
        auto *more = new QWidget(tabs);
        auto *firstLayout = new QVBoxLayout(first);
        auto *moreLayout = new QVBoxLayout(more);
        tabs->addTab(first, QStringLiteral("&Selection Criteria"));
        tabs->addTab(more, QStringLiteral("&More Selection"));

        auto *type = new QHBoxLayout;
        type->addWidget(new QLabel(QStringLiteral("Account type:"), first));
        auto *types = new QButtonGroup(first);
        const char *typeTexts[] = { "All", "Debtor", "Creditor" };
        const char *typeValues[] = { "A", "D", "C" };
        // The order All, Debtor, Creditor is the index order of m_types, and takeAnswers() repeats
        // it in its own list of letters. A change in one place needs the same change in the other.
        for (int t = 0; t < 3; ++t) {
            auto *b = new QRadioButton(QString::fromLatin1(typeTexts[t]), first);
            b->setObjectName(QStringLiteral("ACCOUNTTYPE_") + QString::fromLatin1(typeValues[t]));
            b->setChecked(t == 0);
            // The button group makes the choices exclusive, so with "All" checked at the start
            // exactly one is on.
            types->addButton(b);
            type->addWidget(b);
            m_types.push_back(b);
        }
        type->addStretch(1);
        firstLayout->addLayout(type);

        auto *status = new QGroupBox(QStringLiteral("Account Status:"), first);
        auto *statusRow = new QHBoxLayout(status);
        const char *statusTexts[] = { "Active", "InActive", "Blacklisted", "Closed", "Rejected" };
        // The boxes follow the order of kStatusLetters, because box s ends up in ACCOUNTSTATUS[s].
        // The object names count from 1, so the first box is ACCOUNTSTATUS_1. All start checked,
        // which drops no status.
        for (int s = 0; s < 5; ++s) {
            auto *box = new QCheckBox(QString::fromLatin1(statusTexts[s]), status);
            box->setObjectName(QStringLiteral("ACCOUNTSTATUS_%1").arg(s + 1));
            box->setChecked(true);
            statusRow->addWidget(box);
            m_status.push_back(box);
        }
        firstLayout->addWidget(status);

        // A layout can have only one parent, so the row is taken out of the prompt's own layout
        // before it is added to the tab's.
        const auto move = [this](Range &r, QVBoxLayout *to) {
            layout()->removeItem(r.row);
            to->addLayout(r.row);
        };
        // The ranges of the first tab each stand in a group that carries their caption.
        const auto grouped = [this, first, firstLayout](Range &r) {
            layout()->removeItem(r.row);
            QString caption;
            // The first item of a row is its caption label. The text moves to the group's title
            // and the label is deleted; otherwise the caption would appear twice.
            if (QLayoutItem *item = r.row->itemAt(0))
                if (auto *label = qobject_cast<QLabel *>(item->widget())) {
                    caption = label->text();
                    r.row->removeWidget(label);
                    delete label;
                }
            auto *box = new QGroupBox(caption, first);
            box->setObjectName(r.name + QStringLiteral("GROUP"));
            auto *inner = new QVBoxLayout(box);
            inner->addLayout(r.row);
            firstLayout->addWidget(box);
        };
        grouped(addRange(QStringLiteral("ACCCODE"), QStringLiteral("Account Code:"),
            tableCodeLookup(c, Access_COMPANY, "ACC_CODE_KEY", "ACC_CODE",
                [](ui::WindowContext &w) { Valid_Company(w, QString()); })));
        grouped(addRange(QStringLiteral("AREA"), QStringLiteral("Area:"),
            tableCodeLookup(c, Access_DB_AREA, "AREA_KEY", "AREA", [](ui::WindowContext &w) { Valid_Area(w); })));
        grouped(addRange(QStringLiteral("SALESMAN"), QStringLiteral("Sales Person:"),
            tableCodeLookup(c, Access_PERSON, "ID_NO_KEY", "ID_NO", [](ui::WindowContext &w) { Valid_Salesman(w); })));
        // This range goes to the second tab and keeps its caption label. The "E" is given both to
        // the look-up and to the selection window, so the two work on the same groups.
        move(addRange(QStringLiteral("COMTYPE"), QStringLiteral("Account Type:"),
                 tableCodeLookup(
                     c, Access_GROUP, "GROUP_KEY", "GROUP",
                     [](ui::WindowContext &w) { Valid_Group(w, QStringLiteral("E")); }, QStringLiteral("E"))),
            moreLayout);
        // Account and area codes take ten characters, the width to which the report header pads
        // the account codes.
        for (const Range *r : { range(QStringLiteral("ACCCODE")), range(QStringLiteral("AREA")) }) {
            r->from->setMaxLength(10);
            r->to->setMaxLength(10);
        }
        range(QStringLiteral("SALESMAN"))->from->setMaxLength(15);
        range(QStringLiteral("SALESMAN"))->to->setMaxLength(15);
        range(QStringLiteral("COMTYPE"))->from->setMaxLength(5);
        range(QStringLiteral("COMTYPE"))->to->setMaxLength(5);

        m_notes = new QCheckBox(QStringLiteral("Print Notes"), first);
        m_notes->setObjectName(QStringLiteral("PRTNOTES"));
        // Bit 2 of the options enables the notes box and bit 1 the address box. The account list
        // passes 2: notes can be chosen, while the address box is greyed but stays checked, so
        // PRTADDRESS still comes out as 1.
        m_notes->setEnabled((m_options & 2) != 0);
        m_address = new QCheckBox(QStringLiteral("Print Address"), first);
        m_address->setObjectName(QStringLiteral("PRTADDRESS"));
        m_address->setChecked(true);
        m_address->setEnabled((m_options & 1) != 0);
        auto *prints = new QHBoxLayout;
        prints->addWidget(m_notes);
        prints->addWidget(m_address);
        prints->addStretch(1);
        firstLayout->addLayout(prints);
        firstLayout->addStretch(1);
        moreLayout->addStretch(1);
        // Index 0 puts the tabs above whatever the base class has already placed in the layout.
        layout()->insertWidget(0, tabs);
        window()->resize(620, 420);
        return rt::Level::Benign;
    }

protected:
    // Returning false refuses the answers; the focus is then on the entry to correct. The look-ups
    // come before the order check, so codes picked here are compared as well.
    bool acceptAll() override
    {
        // Account types are looked up while Selected, a blank one too.
        const Range *types = range(QStringLiteral("COMTYPE"));
        // Blank entries are looked at only while the range is switched on, and only when the
        // look-up has no record for a blank code.
        if (types->active())
            for (QLineEdit *entry : { types->from, types->to })
                if (entry->text().trimmed().isEmpty() && !types->lookup.exists(QString())) {
                    const std::optional<QString> picked = types->lookup.pick(QString());
                    // Leaving the selection window without a choice refuses the answers, as the
                    // entry would still be blank.
                    if (!picked) {
                        entry->setFocus();
                        return false;
                    }
                    entry->setText(*picked);
                }
        // Character order with a blank end included: a start before a blank end is refused.
        for (const char *name : { "ACCCODE", "AREA", "SALESMAN", "COMTYPE" }) {
            // Ranges that are not switched on are skipped, since VALIDATECOMPANY() ignores their
            // ends too.
            const Range *r = range(QLatin1String(name));
            if (r->active() && rt::compareFixed(r->from->text().trimmed(), r->to->text().trimmed()) > 0) {
                rt::message(QStringLiteral("Ending value lower than starting value."));
                r->from->setFocus();
                r->from->selectAll();
                return false;
            }
        }
        return true;
    }

    void takeAnswers() override
    {
        CompanySelectCriteria &c = m_criteria;
        // The criteria use 1 for a status to keep and 0 for one to drop.
        for (std::size_t s = 0; s < 5; ++s)
            c.ACCOUNTSTATUS[s] = m_status[s]->isChecked() ? 1 : 0;
        const char *typeValues[] = { "A", "D", "C" };
        // One button is checked at any time, so the loop sets the type once.
        for (std::size_t t = 0; t < 3; ++t)
            if (m_types[t]->isChecked())
                c.ACCOUNTTYPE = QString::fromLatin1(typeValues[t]);
        const PromptAnswers a = answers();
        // A range has three answers: its bare name holds "S" when it is switched on, and the name
        // with 1 and 2 holds the ends. For AREA these are "AREA", "AREA1" and "AREA2". The ends
        // are copied even when the range is off; only the switch decides whether they count.
        const auto take = [&a](const QString &name, std::int16_t &on, QString &first, QString &last) {
            on = a.text(name) == u"S" ? 1 : 0;
            first = rt::clip(a.text(name + u'1'));
            last = rt::clip(a.text(name + u'2'));
        };
        take(QStringLiteral("ACCCODE"), c.SELACCCODE, c.ACCCODE1, c.ACCCODE2);
        take(QStringLiteral("AREA"), c.SELAREA, c.AREA1, c.AREA2);
        take(QStringLiteral("SALESMAN"), c.SELSALESMAN, c.SALESMAN1, c.SALESMAN2);
        take(QStringLiteral("COMTYPE"), c.SELCOMTYPE, c.COMTYPE1, c.COMTYPE2);
        c.PRTNOTES = m_notes->isChecked() ? 1 : 0;
        c.PRTADDRESS = m_address->isChecked() ? 1 : 0;
    }

private:
    std::int32_t m_options;
    CompanySelectCriteria &m_criteria;
    // Filled by Init() in the order of the type letters. The buttons belong to the window through
    // their Qt parents, so these pointers own nothing.
    std::vector<QRadioButton *> m_types;
    std::vector<QCheckBox *> m_status;
    QCheckBox *m_notes = nullptr;
    QCheckBox *m_address = nullptr;
};

} // namespace

// True when the prompt ended with result 0, which means the answers were accepted. On false the
// caller should not go on with the criteria.
bool GetAccRange(ui::WindowContext &context, const QString &title, std::int32_t options, CompanySelectCriteria &criteria)
{
    AccountRangePrompt prompt(context, title, options, criteria);
    prompt.run();
    return prompt.result() == 0;
}

ReportCommand companyListCommand()
{
    ReportCommand command;
    command.make = [](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        CompanySelectCriteria criteria;
        // A prompt that was not accepted gives no report procedure.
        if (!GetAccRange(context, QStringLiteral("Account List By A/C Code"), 2, criteria))
            return nullptr;
        // The report takes its own copy of the criteria, so the local one may go out of scope
        // here.
        return std::make_unique<CompanyListReport>(criteria);
    };
    command.previewTitle = QStringLiteral("Account List By A/C Code");
    command.zoom = QStringLiteral("Zoom (100%)");
    return command;
}
