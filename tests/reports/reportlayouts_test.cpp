// The layouts of every report the three report libraries print, and of the print forms: each
// control inside its band and the page, no two texts of a band on one another, no text cut by its
// box. The reports are found through the libraries' command tables, the forms through the
// standard form types, so a report or form added later is checked too, or the test says it is not.
#include "objects/filters/criteria.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysform.h"
#include "data/dictionary/tables/sysstdfm.h"
#include "data/system.h"
#include "platform/report/run.h"
#include "platform/rt/text.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/accountlist.h"
#include "reports/kmrpta/contacts/companylists.h"
#include "reports/kmrpta/contacts/contactreports.h"
#include "reports/kmrpta/contacts/contactrun.h"
#include "reports/kmrpta/exports/exportaccounts.h"
#include "reports/kmrpta/marketing/leadquantityreport.h"
#include "reports/kmrpta/analysis/leadsourcereport.h"
#include "reports/kmrpta/marketing/planlabels.h"
#include "reports/kmrpta/marketing/planreports.h"
#include "reports/kmrpta/products/productlists.h"
#include "reports/kmrpta/contacts/quicksearchreports.h"
#include "reports/kmrpta/sales/salesgroup.h"
#include "reports/kmrpta/sales/salesjournal.h"
#include "reports/kmrpta/sales/salesmonthly.h"
#include "reports/kmrpta/sales/salesprices.h"
#include "reports/kmrpta/sales/salesproduct.h"
#include "reports/kmrpta/sales/salessummary.h"
#include "reports/kmrpta/sales/salestopten.h"
#include "reports/kmrpta/sales/salestwolevel.h"
#include "reports/kmrpta/sales/salesvendor.h"
#include "reports/kmrptb/receivables/bankreports.h"
#include "reports/kmrptb/receivables/debtoractivity.h"
#include "reports/kmrptb/receivables/debtoragedetail.h"
#include "reports/kmrptb/receivables/debtorbalance.h"
#include "reports/kmrptb/forms/debtordocs.h"
#include "reports/kmrptb/kmrptb.h"
#include "reports/kmrptb/receivables/ledgerlists.h"
#include "reports/kmrptb/forms/poform.h"
#include "reports/kmrptb/orders/poreports.h"
#include "reports/kmrptb/forms/printforms.h"
#include "reports/kmrptb/forms/quoteform.h"
#include "reports/kmrptb/forms/receipts.h"
#include "reports/kmrptb/forms/salesorderform.h"
#include "reports/kmrptb/forms/shippinglabel.h"
#include "reports/kmrptb/orders/soanalysis.h"
#include "reports/kmrptb/orders/solist.h"
#include "reports/kmrptb/stock/stockcard.h"
#include "reports/kmrptb/stock/stockcheckdo.h"
#include "reports/kmrptb/stock/stockcosting.h"
#include "reports/kmrptb/forms/stockdocform.h"
#include "reports/kmrptb/stock/stockmovement.h"
#include "reports/kmrptb/stock/stockreorder.h"
#include "reports/kmrptb/stock/stockreports.h"
#include "reports/kmrptb/stock/stocktrans.h"
#include "reports/kmrptc/activityreports.h"
#include "reports/kmrptc/daycalendar.h"
#include "reports/kmrptc/kmrptc.h"
#include "reports/kmrptc/opportunityreports.h"
#include "reports/kmrptc/todolist.h"
#include "sys/lookups/printforms.h"
#include "sys/setallfilename.h"
#include "tests/reports/layoutcheck.h"
#include "sysfixture.h"

#include <functional>
#include <map>
#include <set>

using namespace kmdata;
using namespace kmrpta;

namespace
{

// A report built but not run, with the word that tells it from the others of its command. The name
// stays empty where a command prints a single report; the sample owns the report, so its layout
// lives as long as the sample does.
struct Sample {
    QString name;
    std::unique_ptr<report::ReportProcedure> report;
};
using Samples = std::vector<Sample>;
using Maker = std::function<Samples()>;

// Wraps the usual case, a command with a single report. It takes a pointer to the concrete class
// and moves it into one to the base, so the makers can pass whatever their factory returns.
template <class P> Samples one(const QString &name, std::unique_ptr<P> report)
{
    // Filled by push_back, because a braced initializer list copies its elements and a unique_ptr
    // cannot be copied.
    Samples s;
    s.push_back({ name, std::unique_ptr<report::ReportProcedure>(std::move(report)) });
    return s;
}

// For commands that print one of several reports: each is added under its own name, so a fault
// says which variant it lies in.
void add(Samples &to, const QString &name, std::unique_ptr<report::ReportProcedure> report)
{
    to.push_back({ name, std::move(report) });
}

// How one library's commands print: the reports built as their prompts' defaults build them, and
// the commands that open a window printing nothing of its own.
struct Catalogue {
    // Used only to begin the failure messages, such as "kmrptb 100" and the procedure's name.
    const char *library;
    // A reference to the library's own command table: copying a Catalogue copies the maps below
    // but not the rows.
    const std::vector<ReportCommandRow> &rows;
    // Asked for each row's code; a row it denies is skipped by the test.
    bool (*built)(std::int16_t);
    // Keyed by command code. The makers run only when the test reaches the row, so filling the
    // catalogue constructs no report.
    std::map<int, Maker> reports;
    // Codes the test passes over. This set is looked at before the reports map, so a code put in
    // both would never have its report checked.
    std::set<int> windows;
};

// Builds a new set of tables at each call, since the unique_ptr is handed on to the report being
// made and cannot be shared between two. The callback does nothing.
std::unique_ptr<kmrpta::SelectionTables> selection()
{
    return std::make_unique<kmrpta::SelectionTables>(
        QStringLiteral("rows"), QStringLiteral("userrows"), kmcrm::ReportSettings {}, [] { });
}

// Adapts a factory that takes the sales options to the plain Maker signature, calling it with both
// structures at their defaults. It accepts a function or a lambda and captures it by value, so a
// lambda made inside a loop outlives the loop.
template <class Make> Maker sales(Make make)
{
    return [make] { return one(QString(), make(SalesOptions {}, RPTOPTIONGRP {})); };
}

// Must be kept in step with the library's command table: the test fails on a built row that has
// neither a report nor a window here, and on a report whose code the table lacks.
Catalogue kmrptaCatalogue()
{
    Catalogue c { "kmrpta", kmrptaCommands(), &kmrptaCommandBuilt, {}, {} };
    // The code is captured by value, because the maker runs long after the loop variable is gone.
    for (const int code : { 1, 2, 6, 9 })
        c.reports[code] = [code] {
            return one(QString(), makeQuickSearchReport(std::int16_t(code), QStringLiteral("heading"), QString()));
        };
    for (const int code : { 3, 4, 5, 7, 8, 10, 11, 12, 13, 19, 50, 51, 52, 53, 70, 71, 72, 73, 74 })
        c.reports[code] = [code] { return one(QString(), makeContactReport(std::int16_t(code), selection())); };
    c.reports[54] = [] { return one(QString(), makeCompanyCountryStateList(selection())); };
    c.reports[15] = [] { return one(QString(), makePlanLabelReport(PlanLabelRun {})); };
    c.reports[16] = [] { return one(QString(), makeMktPlanReport(PlanRanges {})); };
    c.reports[17] = [] { return one(QString(), makeMktPlanByDateReport(PlanRanges {})); };
    c.reports[18] = [] { return one(QString(), makeLeadQuantityReport({}, QString(), QStringLiteral("title"))); };
    // The sales by contact and the lead analysis print the lead source report.
    for (const int code : { 203, 204, 422 })
        c.reports[code] = [] { return one(QString(), makeLeadSourceReport({}, QString())); };
    c.reports[108] = [] { return one(QString(), std::make_unique<AccountExport>(CompanySelectCriteria {})); };
    c.reports[304] = [] { return one(QString(), std::make_unique<CompanyListReport>(CompanySelectCriteria {})); };
    c.reports[305] = [] { return one(QString(), std::make_unique<CompanySummaryListReport>(CompanySelectCriteria {})); };
    // Pairs of command code and list kind: the codes do not follow the order of the kinds, so 306
    // is a summary while 303 to 305 are something else.
    const std::pair<int, ProductList> lists[] = { { 300, ProductList::Summary }, { 301, ProductList::Detail },
        { 302, ProductList::VendorLastPrice }, { 303, ProductList::SellingPrice }, { 306, ProductList::SummaryByDesc },
        { 307, ProductList::StockTake } };
    // The init capture makes a copy of the kind; a structured binding cannot be captured by its
    // bare name in C++17.
    for (const auto &[code, list] : lists)
        c.reports[code] = [list = list] { return one(QString(), makeProductList(list, ProductChoice {}, ProductGroupSelection {})); };
    // One command, four journal types: each letter gives its own report and names its sample, so
    // all four layouts are checked for the one row.
    c.reports[400] = [] {
        Samples s;
        for (const char *type : { "I", "D", "C", "S" }) {
            JournalChoice choice;
            choice.type = QString::fromLatin1(type);
            add(s, QString::fromLatin1(type), makeSalesJournal(choice));
        }
        return s;
    };
    // Commands 401 and 460 share one factory and differ only in its last argument.
    c.reports[401] = [] { return one(QString(), makeSalesJournalSummary(JournalChoice {}, false)); };
    c.reports[460] = [] { return one(QString(), makeSalesJournalSummary(JournalChoice {}, true)); };
    c.reports[402] = sales(makeSalesComSummary);
    c.reports[408] = sales(makeSalesSalesmanSummary);
    c.reports[425] = sales(makeSalesComTypeSummary);
    c.reports[404] = sales(makeSalesByProduct);
    c.reports[405] = sales(makeSalesByGroup);
    c.reports[412] = sales(makeSalesByValue);
    c.reports[426] = sales(makeSalesTopTen);
    c.reports[409] = sales(makeSalesPrices);
    c.reports[424] = sales(makeSalesGroupProductCustomer);
    // Here the factory needs the code too, so an inner lambda binds it and leaves the two option
    // arguments for sales() to supply. The map's keys are int, hence the cast to the 16-bit code
    // the factory takes.
    for (const int code : { 410, 411, 413, 414, 417, 420, 423 })
        c.reports[code] = sales([code](const SalesOptions &o, const RPTOPTIONGRP &r) {
            return makeSalesMonthly(std::int16_t(code), o, r);
        });
    for (const int code : { 403, 406, 407, 415, 416 })
        c.reports[code] = sales([code](const SalesOptions &o, const RPTOPTIONGRP &r) {
            return makeSalesTwoLevel(std::int16_t(code), o, r);
        });
    for (const int code : { 418, 419, 421, 427 })
        c.reports[code] = sales([code](const SalesOptions &o, const RPTOPTIONGRP &r) {
            return makeSalesLineListing(std::int16_t(code), o, r);
        });
    // Criteria runs, exports, the document merge, the plan assignment and the analysis windows.
    c.windows = { 100, 101, 102, 103, 104, 105, 106, 107, 130, 200, 201, 202, 205, 206, 207 };
    return c;
}

// Filled like the catalogue above, but the document forms are entered as windows, since they need
// a stored print form before they can be checked and the second test gives them one.
Catalogue kmrptbCatalogue()
{
    Catalogue c { "kmrptb", kmrptbCommands(), &kmrptbCommandBuilt, {}, {} };
    c.reports[1] = [] { return one(QString(), makeChartOfAccReport()); };
    const std::pair<int, LedgerReportKind> ledgers[] = { { 2, LedgerReportKind::DailyCollection },
        { 3, LedgerReportKind::ReceiptSummary }, { 7, LedgerReportKind::BankBook }, { 8, LedgerReportKind::ExpenseList },
        { 9, LedgerReportKind::IncomeStatement }, { 13, LedgerReportKind::BankRecon } };
    for (const auto &[code, kind] : ledgers)
        c.reports[code] = [kind = kind] { return one(QString(), std::make_unique<LedgerReport>(kind, LedgerReportOptions {})); };
    c.reports[4] = [] { return one(QString(), std::make_unique<DebtorActivityReport>(ActivityOptions {})); };
    c.reports[5] = [] { return one(QString(), std::make_unique<DebtorBalanceReport>(BalanceSummaryOptions {})); };
    // The only ledger report here whose options are changed before it is built: both column counts
    // are set to 7, the rest keep their defaults.
    c.reports[6] = [] {
        AgeingOptions options;
        options.columns = options.defaultColumns = 7;
        return one(QString(), std::make_unique<DebtorAgeDetailReport>(options, DebtorRange {}, QString()));
    };
    c.reports[14] = [] { return one(QString(), makeDebCredCombineReport(QString(), QString())); };
    // The document forms (10, 11, 12, 15, 16, 109, 116, 403) are checked with their forms below.
    for (const int code : { 10, 11, 12, 15, 16, 109, 116, 403 })
        c.windows.insert(code);
    // The enumerator's value serves as the command code, so these enumerators must keep the
    // numbers of the command table. A changed value would leave the old row without a report and
    // the new key without a row, and the test would report both.
    for (const POReportKind kind : { POReportKind::List, POReportKind::Received, POReportKind::GoodsReceived })
        c.reports[int(kind)] = [kind] { return one(QString(), makePurchaseOrderReport(kind, POReportOptions {})); };
    c.reports[400] = [] { return one(QString(), makeSalesOrderListReport(SOListOptions {})); };
    c.reports[401] = [] { return one(QString(), makeSalesOrderDeliveredReport(SODeliveredOptions {})); };
    // Keyed by the enumerator's value, as with the purchase order kinds above.
    for (const SOVendorKind kind : { SOVendorKind::Product, SOVendorKind::ProductCustomer, SOVendorKind::ReqDelDate })
        c.reports[int(kind)] = [kind] {
            return one(QString(), std::make_unique<SalesOrderVendorReport>(kind, SALESORDERCRITERIA {}));
        };
    c.reports[405] = [] { return one(QString(), std::make_unique<SalesOrderSummaryReport>(SALESORDERCRITERIA {})); };
    c.reports[407] = [] { return one(QString(), std::make_unique<SalesOrderInvoiceReport>(SALESORDERCRITERIA {})); };
    c.reports[100] = [] { return one(QString(), makeStockCardReport(StockCardOptions {})); };
    c.reports[101] = [] { return one(QString(), makeStockBalanceReport(StockReportOptions {})); };
    c.reports[112] = [] { return one(QString(), makeStockBalanceByGroupReport(StockReportOptions {})); };
    c.reports[106] = [] { return one(QString(), makePriceAnalysisReport(StockReportOptions {})); };
    c.reports[105] = [] { return one(QString(), makeStockReOrderReport(StockReportOptions {})); };
    c.reports[108] = [] { return one(QString(), makeStockAvailReport(StockReportOptions {})); };
    c.reports[102] = [] { return one(QString(), makeStockTranSummaryReport(StockTranOptions {})); };
    c.reports[103] = [] { return one(QString(), makeStockTransactionReport(StockTranOptions {})); };
    c.reports[107] = [] { return one(QString(), makeStockCheckDOReport(DeliveryCheckOptions {})); };
    c.reports[110] = [] { return one(QString(), makeStockMovementReport(StockMovementKind::ByProduct, StockMovementOptions {})); };
    c.reports[111] = [] { return one(QString(), makeStockMovementReport(StockMovementKind::ByAccount, StockMovementOptions {})); };
    // Three commands print one report class of the same factory, told apart by the kind.
    const std::pair<int, StockCostKind> costs[] = { { 113, StockCostKind::Value }, { 114, StockCostKind::Status },
        { 115, StockCostKind::GroupStatus } };
    for (const auto &[code, kind] : costs)
        c.reports[code] = [kind = kind] { return one(QString(), makeStockCostReport(kind, StockCostOptions {})); };
    c.reports[500] = [] { return one(QString(), makeGLDeptReport(QStringLiteral("D"))); };
    c.reports[501] = [] { return one(QString(), makeProductGroupReport(QStringLiteral("P"))); };
    return c;
}

Catalogue kmrptcCatalogue()
{
    Catalogue c { "kmrptc", kmrptcCommands(), &kmrptcCommandBuilt, {}, {} };
    const std::pair<int, ActivityReportKind> activities[] = { { 1, ActivityReportKind::ByDate },
        { 2, ActivityReportKind::ByContact }, { 3, ActivityReportKind::ByProject } };
    for (const auto &[code, kind] : activities)
        c.reports[code] = [kind = kind] {
            ActivityReportRun run;
            run.kind = kind;
            return one(QString(), makeActivityReport(run));
        };
    // Builds a calendar of the given kind with the rest of the run at its defaults. Both commands
    // below capture this lambda by value, since it is local to the function and the makers outlive
    // it.
    auto calendar = [](DayCalendarKind kind) {
        DayCalendarRun run;
        run.kind = kind;
        return makeDayCalendar(run);
    };
    // The chooser starts one of the three calendars.
    c.reports[20] = [calendar] {
        Samples s;
        add(s, QStringLiteral("24 hours"), calendar(DayCalendarKind::Hours24));
        add(s, QStringLiteral("12 hours"), calendar(DayCalendarKind::Hours12));
        add(s, QStringLiteral("9 hours"), calendar(DayCalendarKind::Hours9));
        return s;
    };
    // This command prints the 12 hours calendar directly, so that layout is checked under both
    // codes.
    c.reports[21] = [calendar] { return one(QString(), calendar(DayCalendarKind::Hours12)); };
    c.reports[50] = [] { return one(QString(), makeToDoList(QStringLiteral("CLERK"))); };
    // Unlike the order kinds of the other library, these are mapped to their codes by hand: ByName
    // to 100, the other to 101. A third kind added to the loop would overwrite 101.
    for (const OpportunityReportKind kind : { OpportunityReportKind::ByName, OpportunityReportKind::ByContact })
        c.reports[kind == OpportunityReportKind::ByName ? 100 : 101] = [kind] {
            OpportunityReportRun run;
            run.kind = kind;
            return one(QString(), makeOpportunityReport(run));
        };
    return c;
}

// Gives each test a fresh set-up installation with the three libraries initialised and a company
// chosen, which the factories and the form files of the tests rely on.
class ReportLayouts : public Installation
{
protected:
    void SetUp() override
    {
        // Comes first: install(), used below for the data path, belongs to the base fixture.
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        KMRPTB_INIT(nullptr, nullptr);
        KMRPTC_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        // The folder carries the same eight-digit number as the company set above; change both
        // together.
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.FM.DT = "@d6";
        // Called last, once the company and its data path are in place.
        SETALLFILENAME();
    }

    // Turns the checker's list of faults into one failure, each fault on its own indented line. It
    // is an EXPECT, so one bad layout does not keep the others from being checked.
    static void expectFits(const QString &what, report::ReportLayout &layout)
    {
        const QStringList faults = layoutcheck::faults(layout);
        EXPECT_TRUE(faults.isEmpty()) << what.toStdString() << ":\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
    }
};

// Compares table and catalogue in both directions: each built row that is no window must have a
// maker, and each maker must have a row. Only then does a fitting layout mean the libraries are
// covered.
TEST_F(ReportLayouts, EveryReportOfTheThreeLibrariesFitsItsBandsAndPage)
{
    for (Catalogue c : { kmrptaCatalogue(), kmrptbCatalogue(), kmrptcCatalogue() }) {
        std::set<int> codes;
        for (const ReportCommandRow &row : c.rows) {
            // Noted before the skip below, so a maker for a row that is not built yet still counts
            // as known to the table.
            codes.insert(row.code);
            // Three kinds of row have nothing to lay out here: those without a procedure, those
            // the library says are not built, and those listed as windows.
            if (!row.procedure || !c.built(row.code) || c.windows.count(row.code))
                continue;
            const QString what = QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(c.library)).arg(row.code).arg(
                QString::fromLatin1(row.procedure));
            const auto maker = c.reports.find(row.code);
            // A missing maker fails the test but the loop goes on, so one run names every command
            // that still has to be added.
            if (maker == c.reports.end()) {
                ADD_FAILURE() << what.toStdString() << " prints a report this test does not build";
                continue;
            }
            Samples samples = maker->second();
            // An empty list would otherwise pass unnoticed, as the loop below would check nothing.
            ASSERT_FALSE(samples.empty()) << what.toStdString();
            for (Sample &s : samples) {
                ASSERT_NE(s.report, nullptr) << what.toStdString() << " " << s.name.toStdString();
                // The sample's name is appended, giving for instance "kmrptc 20", the procedure
                // and "24 hours".
                expectFits(what + u' ' + s.name, s.report->layout());
            }
        }
        // Nothing here that the table no longer has.
        for (const auto &[code, maker] : c.reports)
            EXPECT_TRUE(codes.count(code)) << c.library << " has no command " << code;
    }
}

// The standard forms of every form type, as a new form is made: their fields on the page and
// apart, and applied to the report that prints the type.
TEST_F(ReportLayouts, EveryStandardPrintFormFitsThePageAndItsReport)
{
    using Maker = std::function<std::unique_ptr<report::ReportProcedure>(const PrintFormChoice &)>;
    // Makes the maker for one debtor document source. Only the pointer is captured, which is
    // enough because the callers pass string literals, and those last for the whole program.
    auto debtor = [](const char *source) -> Maker {
        return [source](const PrintFormChoice &form) {
            return makeDebtorInvoiceReport(QString::fromLatin1(source), DebtorDocOptions {}, form);
        };
    };
    // Keyed by form type, not by command code. Types 19 and 22 share the receipt report; the form
    // choice passed in tells them apart.
    const std::map<int, Maker> reports = {
        { 10, debtor("ARB") },
        { 11, debtor("ADN") },
        { 12, debtor("ACN") },
        { 13, debtor("ACS") },
        { 17, [](const PrintFormChoice &form) { return makePurchaseOrderReport(form); } },
        { 18, [](const PrintFormChoice &form) { return makeSalesOrderReport(SalesOrderRange {}, form); } },
        { 19, [](const PrintFormChoice &form) { return makeReceiptReport(form); } },
        { 22, [](const PrintFormChoice &form) { return makeReceiptReport(form); } },
        { 30, [](const PrintFormChoice &form) { return makeStockDocFormReport(StockDocSelection {}, form); } },
        { 40, [](const PrintFormChoice &form) { return makeQuotationReport(form); } },
        { 51,
            [](const PrintFormChoice &form) {
                return makeShippingLabelReport(QStringLiteral("ARB"), DebtorDocOptions {}, 1, form);
            } },
        { 52, [](const PrintFormChoice &form) { return makeStockLabelReport(StockDocSelection {}, form); } },
    };
    // Types no report of this build prints yet: their fields are still checked on the page.
    const std::set<int> unprinted = { 14, 15 };

    abc::FileManager &types = Access_SYSSTDFM(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(types).ok());
    // The types are copied out first, so the checks below do not depend on the file's position or
    // on its record buffer.
    std::vector<std::pair<std::int16_t, QString>> standard;
    // Sets the starting point once; each successful next() then fills the record read in the loop
    // body, and the first failure ends the loop.
    types.set(0);
    while (types.next().ok())
        standard.emplace_back(SYSSTDFM_RECORD(ctx).FORMTYPE, SYSSTDFM_RECORD(ctx).FORMNAME.str());
    // Guards against a file that is empty or cut short, for which the loop below would pass
    // without checking enough. The floor matches the types known here: 12 with a report and 2
    // unprinted make 14.
    ASSERT_GE(standard.size(), 14u);
    for (const auto &[type, typeName] : standard) {
        const QString what = QStringLiteral("form type %1 %2").arg(type).arg(typeName);
        // Adds the form type to the bare assertions below, which carry no message of their own.
        SCOPED_TRACE(what.toStdString());
        // The same name serves every type, since the type is passed along with it whenever the
        // form is added, read or chosen.
        const QString name = QStringLiteral("LAYOUT CHECK");
        // A false result means success here. Type 30 is the one type that is given a further code.
        ASSERT_FALSE(addStandardForm(ctx, type, name, type == 30 ? QStringLiteral("SEO") : QString()));
        const std::optional<std::vector<FormRecord>> records = readPrintForm(ctx, type, name);
        ASSERT_TRUE(records.has_value());
        // The fields themselves on a letter page, as the designer places them: each section apart.
        std::map<int, std::unique_ptr<report::ReportLayout>> sections;
        // Takes only records with stat 1, of kind 1, 2 or 5, whose name does not start with an
        // underscore; the rest are not placed and so not checked.
        for (const FormRecord &r : *records) {
            if (r.stat != 1 || r.name.startsWith(u'_') || (r.kind != 1 && r.kind != 2 && r.kind != 5))
                continue;
            // The map creates an empty pointer for a section seen for the first time, and the
            // reference lets the next lines fill it in place. Fields of different sections thus
            // never count as lying on one another.
            std::unique_ptr<report::ReportLayout> &section = sections[r.section];
            if (!section) {
                section = std::make_unique<report::ReportLayout>();
                section->pageForm().name = QStringLiteral("section %1").arg(r.section);
            }
            // Only kind 2 brings its own text. The other kinds get an empty one, so it is their
            // box that is checked for place and overlap.
            report::Control &c = section->pageFormBand()->text(r.x, r.y, r.width, r.height, r.kind == 2 ? r.textLine : QString());
            c.name = rt::clip(r.name);
            // The record's typeface, size and style are laid over the control's default font. This
            // has to happen before the check, as whether a text is cut depends on its font.
            c.font = printFormFont(c.font, r.typeface, r.fontSize, r.fontStyle, r.fontColor);
        }
        for (const auto &[number, section] : sections)
            expectFits(what + QStringLiteral(" (its standard fields)"), *section);
        // Left only after the fields were checked on the page, so an unprinted type skips just the
        // half that needs a report.
        if (unprinted.count(type))
            continue;
        const auto maker = reports.find(type);
        if (maker == reports.end()) {
            ADD_FAILURE() << what.toStdString() << " has no report in this test";
            continue;
        }
        // Points the report at the form stored above; type and name must match those it was added
        // with.
        PrintFormChoice choice;
        choice.formType = type;
        choice.formName = name;
        std::unique_ptr<report::ReportProcedure> report = maker->second(choice);
        // The makers return the base class, while applying a form belongs to PrintFormReport. The
        // cast gives null if a factory returns some other report.
        auto *form = dynamic_cast<PrintFormReport *>(report.get());
        ASSERT_NE(form, nullptr);
        // Must come before the check, because the form changes the layout that is then examined.
        // As above, false is success.
        ASSERT_FALSE(form->applyChosenForm(ctx));
        expectFits(what, report->layout());
    }
}

// Finds a heading by its exact text, which is all that identifies it here. The first match in band
// order wins, and null means there is none. The pointer leads into the layout, so the report must
// stay alive while it is used.
const report::Control *textControl(report::ReportLayout &layout, const QString &text)
{
    for (report::Band &band : layout.bands())
        for (const report::Control &c : band.controls())
            if (c.kind == report::ControlKind::Text && c.text == text)
                return &c;
    return nullptr;
}

// Headings stand over their columns: the group balance's "Balance" ends where its figures end, and
// the items delivered show "Del. Date" under "Confirmed", over the confirmed date.
TEST_F(ReportLayouts, HeadingsStandOverTheirColumns)
{
    // Kept in a local for the whole test, because the two controls found below belong to its
    // layout.
    auto group = makeStockBalanceByGroupReport(StockReportOptions {});
    const report::Control *balance = textControl(group->layout(), QStringLiteral("Balance"));
    // Looked up by control name, since a figure has no fixed text to search for.
    const report::Control *figures = group->layout().control(QStringLiteral("BAL"));
    ASSERT_NE(balance, nullptr);
    ASSERT_NE(figures, nullptr);
    // Needed together with the next check: equal right edges say where the boxes end, and only
    // right alignment puts the end of the word there too.
    EXPECT_EQ(balance->align, report::Align::Right);
    EXPECT_EQ(balance->at.right(), figures->at.right());

    auto delivered = makeSalesOrderDeliveredReport(SODeliveredOptions {});
    const report::Control *confirmed = textControl(delivered->layout(), QStringLiteral("Confirmed"));
    const report::Control *date = textControl(delivered->layout(), QStringLiteral("Del. Date"));
    const report::Control *value = delivered->layout().control(QStringLiteral("CONFIRMED"));
    ASSERT_NE(confirmed, nullptr);
    ASSERT_NE(date, nullptr) << "the items delivered have no \"Del. Date\" heading";
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(date->at.x, confirmed->at.x);
    // The second heading may start exactly where the first ends, but not higher: with the first
    // ending at 20, a start at 20 passes and 19 fails.
    EXPECT_GE(date->at.y, confirmed->at.bottom());
    // With the next line this tests that heading and value overlap sideways, each starting before
    // the other ends. A heading from 100 to 140 over a value from 120 to 170 passes; if the value
    // began at 140 they would only touch, and the second check would fail.
    EXPECT_LT(date->at.x, value->at.right());
    EXPECT_GT(date->at.right(), value->at.x);
}

} // namespace
