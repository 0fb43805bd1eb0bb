/*
 * Two lists are laid out and filled here: a landscape one with a line for each chosen account, and
 * a portrait one of companies under country and state headings. The first takes only criteria from
 * its prompt and copies the accounts into a work table when it is prepared; the second is handed
 * tables already selected. Each constructor builds bands whose fields are known by name, and
 * takeRecord sets values under those same names before printing the detail band, so a name changed
 * on one side must change on the other. The command functions at the end join each report to its
 * prompt.
 */
#include "reports/kmrpta/contacts/companylists.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/wfile13.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/codetable.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrpta/contacts/contactlistparts.h"
#include "reports/kmrpta/contacts/contactrun.h"

#include <QDateTime>

using namespace kmdata;

namespace
{
// Both layouts register their detail band under this name and both takeRecord methods print by it.
const QString kDetail = QStringLiteral("detail");
}

struct CompanySummaryListReport::Impl {
    CompanySelectCriteria criteria;
    report::ReportLayout layout;
    // Null until prepare and again after kill. The work table is built, read and removed through
    // this one context.
    std::unique_ptr<abc::Context> db;
    // The selection copies the accounts in code order.
    FileOrderRows rows;
    // Set by prepare. kill leaves the text alone, so afterwards it still holds the name of the
    // removed table.
    QString work;
    rt::Date date = 0;
    rt::Time time = 0;
};

CompanySummaryListReport::CompanySummaryListReport(const CompanySelectCriteria &criteria)
    : d(std::make_unique<Impl>())
{
    d->criteria = criteria;
    // One reading of the clock gives both values, so date and time cannot fall on either side of
    // midnight. The heading therefore shows when the report was created, not when its pages were
    // printed.
    const QDateTime now = QDateTime::currentDateTime();
    d->date = rt::fromQDate(now.date());
    d->time = rt::fromQTime(now.time());

    report::ReportLayout &l = d->layout;
    l.page().orientation = report::Orientation::Landscape;
    const int width = 10500;
    report::Band &head = l.pageHeader(1300);
    head.field(QStringLiteral("COMNAME"), 0, 0, 7500, 220).bold();
    head.text(8300, 0, 600, 200, QStringLiteral("Date:"));
    // Always day/month/year here, whatever the system's date picture.
    head.field(QStringLiteral("RPT_DATE"), 8900, 0, 1600, 200, QStringLiteral("@d6"));
    head.text(8300, 200, 600, 200, QStringLiteral("Time:"));
    head.field(QStringLiteral("RPT_TIME"), 8900, 200, 1600, 200, QStringLiteral("@t4"));
    head.text(8300, 400, 600, 200, QStringLiteral("Page:"));
    head.pageNumber(8900, 400, 800, 200);
    head.field(QStringLiteral("RPT_TITLE"), 0, 260, 7500, 240).bold();
    head.text(0, 560, 1200, 200, QStringLiteral("Account:"));
    head.field(QStringLiteral("HDR1"), 1200, 560, 3500, 200);
    head.text(0, 760, 1200, 200, QStringLiteral("Account Type:"));
    head.field(QStringLiteral("HDR3"), 1200, 760, 2000, 200);
    head.box(0, 1010, width, 250);
    // Left edges of the four columns, shared by headings and detail fields so that they stay
    // aligned.
    const int x[] = { 30, 4130, 6730, 8630 };
    const char *headings[] = { "A/C Code and Name", "Attention", "Telephone", "Fax" };
    // A heading stops 30 short of the next column: the first is 4130 - 30 - 30 = 4070 wide. The
    // last has no neighbour and measures to the body's edge, 10500 - 8630 - 30 = 1840; the test on
    // c also keeps x[c + 1] inside the array.
    for (int c = 0; c < 4; ++c)
        head.text(x[c], 1030, (c < 3 ? x[c + 1] : width) - x[c] - 30, 200, QString::fromLatin1(headings[c])).bold();

    report::Band &detail = l.detail(kDetail, 220);
    detail.field(QStringLiteral("ACC_CODE"), x[0], 10, 950, 200, QStringLiteral("@s10"));
    // Code and name share the first column. The name starts at 1030 and ends at 4080, just before
    // the next column at 4130.
    detail.field(QStringLiteral("COMPANYNAME"), x[0] + 1000, 10, 3050, 200, QStringLiteral("@s40"));
    detail.field(QStringLiteral("CONTACT"), x[1], 10, 2550, 200, QStringLiteral("@s40"));
    detail.field(QStringLiteral("TELEPHONE"), x[2], 10, 1850, 200, QStringLiteral("@s40"));
    detail.field(QStringLiteral("FAX"), x[3], 10, width - x[3], 200, QStringLiteral("@s40"));
    kmrpta::smallFont(l);
}

CompanySummaryListReport::~CompanySummaryListReport() = default;

report::ReportLayout &CompanySummaryListReport::layout()
{
    return d->layout;
}

report::RowSource &CompanySummaryListReport::rows()
{
    return d->rows;
}

QString CompanySummaryListReport::workTable() const
{
    return d->work;
}

// The order matters: the context must exist before the selection is copied into it, and the copy
// must be complete before it is opened for reading. Only the opening can return an error, as the
// build gives back just the table's name.
report::Error CompanySummaryListReport::prepare(report::RunContext &run)
{
    d->db = makeReportContext();
    d->work = buildAccountSelection(*d->db, d->criteria, run);
    return openAccountSelection(*d->db, d->rows, procedureName());
}

// Sets the heading values, which stay the same for the whole run. Of the criteria only account
// type and code range are shown; status, area, sales person and company type narrow the list
// without appearing in the heading.
void CompanySummaryListReport::openReport(report::ReportWriter &w)
{
    const CompanySelectCriteria &c = d->criteria;
    w.set(QStringLiteral("COMNAME"), rt::cutToWidth(reportCompanyName(), 60));
    w.set(QStringLiteral("RPT_TITLE"), QStringLiteral("ACCOUNT SUMMARY LIST "));
    w.set(QStringLiteral("RPT_DATE"), report::Value::date(d->date));
    w.set(QStringLiteral("RPT_TIME"), report::Value::time(d->time));
    w.set(QStringLiteral("HDR3"), accountTypeText(c.ACCOUNTTYPE));
    // The first code is padded to ten characters, so with "A100" and "B200" six blanks come before
    // " to B200". Codes left in the criteria are ignored unless the range is switched on.
    w.set(QStringLiteral("HDR1"),
        c.SELACCCODE == 1 ? rt::cutToWidth(rt::padToWidth(c.ACCCODE1, 10) + QStringLiteral(" to ") + c.ACCCODE2, 40)
                          : QStringLiteral("All"));
}

// Prints the record WFILE13 currently holds in the report's context; it does not move through the
// table itself.
void CompanySummaryListReport::takeRecord(report::ReportWriter &w)
{
    const WFILE13_Record &row = WFILE13_RECORD(*d->db);
    w.set(QStringLiteral("ACC_CODE"), row.ACC_CODE.str());
    w.set(QStringLiteral("COMPANYNAME"), row.COMPANYNAME.str());
    w.set(QStringLiteral("CONTACT"), row.CONTACT.str());
    w.set(QStringLiteral("TELEPHONE"), row.TELEPHONE.str());
    w.set(QStringLiteral("FAX"), row.FAX.str());
    w.print(kDetail);
}

// The table is removed first because that needs the context. The test covers a report that was
// never prepared, and makes a second call do nothing.
void CompanySummaryListReport::kill()
{
    if (d->db)
        removeAccountSelection(*d->db);
    d->db.reset();
}

namespace
{

using kmrpta::SelectionReport;

// R_CompanyProfileByCountryState: the chosen companies under a heading for each country and state.
class CountryStateList : public SelectionReport
{
public:
    explicit CountryStateList(std::unique_ptr<kmrpta::SelectionTables> tables)
        : SelectionReport(shape(), std::move(tables), kmrpta::flowingPage(report::Orientation::Portrait, 500))
    {
        const int width = 7500;
        report::Band &head = standardHeader(900, width);
        head.box(0, 600, width, 250);
        const int x[] = { 30, 3030, 4630, 6030 };
        const char *headings[] = { "Company", "Category", "Group", "Telephone" };
        for (int c = 0; c < 4; ++c)
            head.text(x[c], 620, (c < 3 ? x[c + 1] : width) - x[c] - 30, 200, QString::fromLatin1(headings[c])).bold();
        // The group is keyed on the two separate values. The joined COUNTRYSTATE, which is cut to
        // 80 characters, serves only for display.
        m_layout.group(QStringLiteral("place"), QStringList { QStringLiteral("COUNTRY_NAME"), QStringLiteral("STATE") });
        report::Band &place = m_layout.groupHeader(QStringLiteral("place"), kmrpta::kLine + 80);
        place.text(0, 40, 1300, kmrpta::kLine, QStringLiteral("Country/State:")).bold();
        place.field(QStringLiteral("COUNTRYSTATE"), 1300, 40, 6000, kmrpta::kLine).bold();
        report::Band &detail = m_layout.detail(kDetail, kmrpta::kLine);
        detail.field(QStringLiteral("COMPANY_NAME"), x[0], 0, 2950, kmrpta::kLine);
        detail.field(QStringLiteral("CATEGORYDESC"), x[1], 0, 1550, kmrpta::kLine);
        detail.field(QStringLiteral("GRPDESC"), x[2], 0, 1350, kmrpta::kLine);
        detail.field(QStringLiteral("PHONE1"), x[3], 0, 1450, kmrpta::kLine);
        report::Band &footer = m_layout.reportFooter(300);
        footer.line(0, 20, width, 0);
        footer.text(0, 80, 2000, 200, QStringLiteral("Total No of Records:")).bold();
        footer.field(QStringLiteral("RECCOUNT"), 2000, 80, 1400, 200, QStringLiteral("@n14")).bold().right();
        kmrpta::smallFont(m_layout);
    }

    // The code lookup needs the run's context, which the constructor does not have. takeRecord
    // uses m_codes without a test, so this has to run before the first row.
    report::Error prepareMore(abc::Context &db) override
    {
        m_codes = std::make_unique<CCTRLOBJ>(db);
        return {};
    }

    void takeRecord(report::ReportWriter &w) override
    {
        ++m_count;
        const WKMTMP4_Record &company = WKMTMP4_RECORD(db());
        w.set(QStringLiteral("COMPANY_NAME"), company.COMPANY_NAME.str());
        w.set(QStringLiteral("COUNTRY_NAME"), company.COUNTRY_NAME.str());
        w.set(QStringLiteral("STATE"), company.STATE.str());
        // Clipping the country keeps the comma next to it: "Canada" and "Ontario" give "Canada ,
        // Ontario". With a blank state the comma still prints.
        w.set(QStringLiteral("COUNTRYSTATE"),
            rt::cutToWidth(rt::clip(company.COUNTRY_NAME.str()) + QStringLiteral(" , ") + company.STATE.str(), 80));
        // The record holds codes for group and category, so their descriptions are looked up for
        // every row, under MC2 and MC1, and cut to 30 characters.
        w.set(QStringLiteral("GRPDESC"), rt::cutToWidth(m_codes->GETDESC(QStringLiteral("MC2"), company.GRP.str()), 30));
        w.set(QStringLiteral("CATEGORYDESC"),
            rt::cutToWidth(m_codes->GETDESC(QStringLiteral("MC1"), company.CATEGORY.str()), 30));
        // The head-office phone alone: its extension is not printed.
        w.set(QStringLiteral("PHONE1"), company.PHONE1.str());
        // Set again on every row, so the report footer finds the final count: after 12 rows it
        // holds 12.
        w.set(QStringLiteral("RECCOUNT"), static_cast<int>(m_count));
        w.print(kDetail);
    }

    // The lookup object is released before the base class cleans up, since it was built on the
    // run's context.
    void kill() override
    {
        m_codes.reset();
        SelectionReport::kill();
    }

private:
    // Static because the constructor passes the result to the base class before this object's own
    // members exist.
    static SelectionReport::Shape shape()
    {
        SelectionReport::Shape s = kmrpta::companyShape("R_CompanyProfileByCountryState");
        s.indexFailure = kmrpta::kIndexMayBeWrong;
        s.promptOrder = false;
        // Country and state must lead, matching the group: rows in another order would print the
        // same place heading more than once. Company name then sorts within a place.
        s.fallbackOrder = QStringLiteral("wkmtmp4:country_name, wkmtmp4:state, +wkmtmp4:company_name");
        return s;
    }
    std::unique_ptr<CCTRLOBJ> m_codes;
};

} // namespace

// Null tables give a null report, so a prompt that yields no selection passes straight through to
// the command's caller.
std::unique_ptr<report::ReportProcedure> makeCompanyCountryStateList(std::unique_ptr<kmrpta::SelectionTables> tables)
{
    if (!tables)
        return nullptr;
    return std::make_unique<CountryStateList>(std::move(tables));
}

ReportCommand companySummaryListCommand()
{
    ReportCommand command;
    command.make = [](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        // Fresh criteria for each call, so the prompt opens on the defaults and not on the
        // previous answers. Options 0 keeps the address and notes choices fixed; this list prints
        // neither. Cancel gives no report.
        CompanySelectCriteria criteria;
        if (!GetAccRange(context, QStringLiteral("Account Summary List"), 0, criteria))
            return nullptr;
        return std::make_unique<CompanySummaryListReport>(criteria);
    };
    command.previewTitle = QStringLiteral("Account Summary List");
    return command;
}

ReportCommand companyCountryStateCommand()
{
    ReportCommand command;
    const kmrpta::PromptCall call { 0, 3, QStringLiteral("Company List By Country/State"), true };
    // The call is captured by copy, so the command can be used after this function has returned.
    // The prompt makes the selection here, before the report exists, whereas the summary list
    // builds its own in prepare.
    command.make = [call](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        return makeCompanyCountryStateList(kmrpta::promptCompanies(context, call));
    };
    command.progressTitle = QStringLiteral("Progress...");
    command.previewTitle = call.title;
    return command;
}
