/*
 * Dispatches this library's numbered report commands. A sorted table gives each code its access
 * right, the way its two strings are handed on and the builder of its procedure. KMRPTA finds the
 * row, checks the right, copies the procedure from a shared map, turns the strings into a
 * ReportRun and starts the procedure on a new window thread or on the caller's context. The map is
 * filled from the table on first use and changed by registerReportCommand, so both go through one
 * mutex. KMRPTA_INIT must run first to register the dispatcher and start the libraries below;
 * KMRPTA_KILL undoes both.
 */
#include "reports/kmrpta.h"

#include "data/dictionary/tables/wfile02.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/dictionary/tables/wfile04.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/errors.h"
#include "platform/report/run.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/inifile.h"
#include "platform/rt/tempfiles.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/frame/previewer.h"
#include "reports/frame/reportarchive.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrpta/contacts/accountlist.h"
#include "reports/kmrpta/contacts/companylists.h"
#include "reports/kmrpta/analysis/contactanalyses.h"
#include "reports/kmrpta/contacts/contactreports.h"
#include "reports/kmrpta/analysis/customview.h"
#include "reports/kmrpta/analysis/flaggraph.h"
#include "reports/kmrpta/analysis/leadanalysiswindow.h"
#include "reports/kmrpta/marketing/leadquantityreport.h"
#include "reports/kmrpta/analysis/maillistanalysis.h"
#include "reports/kmrpta/marketing/planassign.h"
#include "reports/kmrpta/marketing/planlabels.h"
#include "reports/kmrpta/marketing/planreports.h"
#include "reports/kmrpta/contacts/criteriaselect.h"
#include "reports/kmrpta/exports/docmerge.h"
#include "reports/kmrpta/exports/exportaccounts.h"
#include "reports/kmrpta/exports/exportcontacts.h"
#include "reports/kmrpta/contacts/quicksearchreports.h"
#include "reports/kmrpta/analysis/responseanalysis.h"
#include "reports/kmrpta/products/productlists.h"
#include "reports/kmrpta/sales/salesjournal.h"
#include "reports/kmrpta/sales/salesmonthly.h"
#include "reports/kmrpta/sales/salesproduct.h"
#include "reports/kmrpta/sales/salessummary.h"
#include "reports/kmrpta/sales/salestopten.h"
#include "reports/kmrpta/sales/salestwolevel.h"
#include "reports/kmrpta/sales/salesvendor.h"
#include "reports/kmrpta/sales/salesprices.h"
#include "reports/kmrpta/sales/salesgroup.h"
#include "reports/kmrpta/analysis/salescontact.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/kmsys.h"
#include "sys/overwrite.h"
#include "trade/objects/documentuse.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <map>

namespace
{

// A command built without its code.
template <ReportCommand (*F)()>
ReportCommand plain(std::int16_t)
{
    // The table's builder column takes a function of the code, so a builder without parameters is
    // wrapped here and the code dropped. Builders shared by several rows, such as
    // productListCommand, are entered directly and receive the code.
    return F();
}

// One state for the whole process, built on the first call, so that init, kill and the accessors
// below see the same object whatever the order in which the program's statics are built.
LibraryState &state()
{
    static LibraryState s("kmrpta");
    return s;
}

// Guards commands(), which one thread may read through KMRPTA while another registers a procedure.
// The mutex is not recursive: a holder must release it before running a procedure that could
// dispatch another command.
QMutex &commandsMutex()
{
    static QMutex m;
    return m;
}

// The procedures of the table's rows, and those a caller put in their place.
std::map<std::int16_t, ReportCommand> &commands()
{
    // The lambda runs once, on the first call, and asks the rows' builders for their procedures. A
    // row without a builder gets no entry: its code is still known and has a right, but KMRPTA
    // answers it as not available. Callers hold commandsMutex() for as long as they use the
    // returned reference.
    static std::map<std::int16_t, ReportCommand> table = [] {
        std::map<std::int16_t, ReportCommand> t;
        for (const ReportCommandRow &row : kmrptaCommands())
            if (row.build)
                t[row.code] = row.build(row.code);
        return t;
    }();
    return table;
}

const ReportCommandRow *rowOf(std::int16_t command)
{
    return findReportCommandRow(kmrptaCommands(), command);
}

} // namespace

// A binary search, so the rows must be in ascending order of code. For command 14 the search stops
// at the row of 15, the codes differ and the answer is null; for 500 it runs to the end, which is
// null too. The pointer leads into `rows` and is good for as long as that vector is unchanged.
const ReportCommandRow *findReportCommandRow(const std::vector<ReportCommandRow> &rows, std::int16_t command)
{
    const auto it = std::lower_bound(
        rows.begin(), rows.end(), command, [](const ReportCommandRow &r, std::int16_t c) { return r.code < c; });
    return it != rows.end() && it->code == command ? &*it : nullptr;
}

// Turns the caller's two strings into what the procedure receives, by the row's rule. Fields a
// rule does not set keep the defaults of ReportRun, and the work-file names are left for KMRPTA to
// fill in.
ReportRun reportRunOf(const ReportCommandRow &row, const QString &first, const QString &second)
{
    ReportRun run;
    switch (row.strings) {
    case ReportStrings::None:
        break;
    case ReportStrings::Both:
        run.first = first;
        run.second = second;
        break;
    case ReportStrings::First:
        run.first = first;
        break;
    // The second string moves to the first place and the caller's first is dropped: code 200
    // called with "a" and "b" runs with first "b" and second unset.
    case ReportStrings::Second:
        run.first = second;
        break;
    // As above, with the number set as well: the document merge of code 107 gets the caller's
    // second string as first, and number 1.
    case ReportStrings::SecondAndOne:
        run.first = second;
        run.number = 1;
        break;
    // The caller's strings are ignored and the row's own are used. Codes 203 and 422 share
    // salesContactCommand and differ in what they pass here: second is "1" for one and "3" for the
    // other.
    case ReportStrings::Fixed:
        run.first = QString::fromLatin1(row.fixedFirst);
        run.second = QString::fromLatin1(row.fixedSecond);
        break;
    }
    return run;
}

// Starts either kind of procedure. One with `open` gives back a window that has not run yet, which
// the caller must run; one with `make` is run to its end here and gives null. Null therefore means
// there is no window left to run, whether the report was shown or its prompt was cancelled.
std::unique_ptr<ui::WindowManager> startReportCommand(
    const ReportCommand &procedure, ui::WindowContext &context, const ReportRun &run)
{
    // `open` is tested first, so a procedure that sets it is treated as a window even if `make` is
    // set too.
    if (procedure.open)
        return procedure.open(context, run);
    std::unique_ptr<report::ReportProcedure> report = procedure.make(context, run);
    // A null report means the procedure stopped before there was anything to print, so no frame is
    // opened.
    if (report) {
        ReportFrameOptions options;
        // An empty progress title or zoom leaves the frame's default in place, while the preview
        // title is passed on even when empty.
        if (!procedure.progressTitle.isEmpty())
            options.progressTitle = procedure.progressTitle;
        options.previewTitle = procedure.previewTitle;
        if (!procedure.zoom.isEmpty())
            options.zoom = procedure.zoom;
        runReportFrame(*report, options);
    }
    return nullptr;
}

// Points a context at this run's work tables. It has to be called on the context that will read
// them, before they are opened there, since the names differ from run to run.
void ReportRun::nameWorkFiles(abc::Context &db) const
{
    db.setFileName(kmdata::WFILE02::info(), wfile02);
    db.setFileName(kmdata::WFILE03::info(), wfile03);
    // KMRPTA fills in the names of WFILE02 and WFILE03 but not this one, so an empty name leaves
    // the context's own WFILE04 as it was.
    if (!wfile04.isEmpty())
        db.setFileName(kmdata::WFILE04::info(), wfile04);
}

// The rows must stay in ascending order of code, because the lookup is a binary search; a row out
// of place would make codes near it unreachable. A right of 0 skips the access check. The true or
// false after it is `direct`: true runs the command on the caller's context, false on a new
// thread. The two strings at the end of a row matter to ReportStrings::Fixed alone.
const std::vector<ReportCommandRow> &kmrptaCommands()
{
    using S = ReportStrings;
    // The data-writing criteria runs (101, 104, 105, 130) and the linked-document merge, which
    // writes contact data to a file, carry the rights of the buttons that call them, so that every
    // caller is checked here once.
    static const std::vector<ReportCommandRow> rows = {
        { 1, "R_ContactSearchByEmail", 0, true, 0, S::Both, quickSearchReportCommand },
        { 2, "R_ContactSearchByPhone", 0, true, 0, S::Both, quickSearchReportCommand },
        { 3, "R_ContactPhones", 8015, false, 0, S::None, kmrpta::contactReportCommand },
        { 4, "R_ContactPhonesAddress", 8016, false, 0, S::None, kmrpta::contactReportCommand },
        { 5, "R_ContactDetail", 8017, false, 0, S::None, kmrpta::contactReportCommand },
        { 6, "R_ContactSearchContact", 0, true, 0, S::Both, quickSearchReportCommand },
        { 7, "R_ContactPhoneList1", 8011, false, 0, S::None, kmrpta::contactReportCommand },
        { 8, "R_ContactPhoneList2", 8012, false, 0, S::None, kmrpta::contactReportCommand },
        { 9, "R_ContactSearchDuplicate", 0, true, 0, S::Both, quickSearchReportCommand },
        { 10, "R_ContactMailLabel", 8034, false, 0, S::None, kmrpta::contactReportCommand },
        { 11, "R_ContactCustom1", 8024, false, 0, S::None, kmrpta::contactReportCommand },
        { 12, "R_ContactCustom2", 8025, false, 0, S::None, kmrpta::contactReportCommand },
        { 13, "R_ContactCustom3", 8026, false, 0, S::None, kmrpta::contactReportCommand },
        { 15, "R_MktPlanMailLabel", 0, true, 0, S::Both, plain<kmrpta::planLabelCommand> },
        { 16, "R_MktPlan", 8210, false, 0, S::None, plain<kmrpta::mktPlanCommand> },
        { 17, "R_MktPlanByDate", 8215, false, 0, S::None, plain<kmrpta::mktPlanByDateCommand> },
        { 18, "R_MktLead", 8201, false, 0, S::None, plain<kmrpta::leadQuantityCommand> },
        { 19, "R_ContactNotes", 8020, false, 0, S::None, kmrpta::contactReportCommand },
        { 50, "R_CompanyProfileDetail", 8071, false, 0, S::None, kmrpta::contactReportCommand },
        { 51, "R_CompanyProfileCustom1", 8075, false, 0, S::None, kmrpta::contactReportCommand },
        { 52, "R_CompanyProfileCustom2", 8076, false, 0, S::None, kmrpta::contactReportCommand },
        { 53, "R_CompanyProfileCustom3", 8077, false, 0, S::None, kmrpta::contactReportCommand },
        { 54, "R_CompanyProfileByCountryState", 8083, false, 0, S::None, plain<companyCountryStateCommand> },
        { 70, "R_ContactListByCompany", 8027, false, 0, S::None, kmrpta::contactReportCommand },
        { 71, "R_ContactListByState", 8028, false, 0, S::None, kmrpta::contactReportCommand },
        { 72, "R_ContactPhoneList3", 8013, false, 0, S::None, kmrpta::contactReportCommand },
        { 73, "R_ContactLastActivity", 8032, false, 0, S::None, kmrpta::contactReportCommand },
        { 74, "R_ContactLeadSource", 8030, false, 0, S::None, kmrpta::contactReportCommand },
        { 100, "CreateMailListUseCriteria", 8033, false, 50000, S::Both, kmrpta::criteriaCommand },
        { 101, "MarkContactUseCriteria", 1016, false, 50000, S::None, kmrpta::criteriaCommand },
        { 102, "ExportToExcel", 270, false, 50000, S::None, kmrpta::exportCommand },
        { 103, "ExportContactText", 271, false, 50000, S::None, kmrpta::exportCommand },
        { 104, "CreateMemberUseCriteria", 1155, false, 50000, S::Both, kmrpta::criteriaCommand },
        { 105, "MarketingPlanAssign", 1613, false, 50000, S::Both, plain<kmrpta::marketingPlanAssignCommand> },
        { 106, "ExportCompanyProfileToExcel", 272, false, 0, S::None, kmrpta::exportCommand },
        { 107, "MAILMERGEDOCLINK", 271, true, 0, S::SecondAndOne, plain<kmrpta::docMergeCommand> },
        { 108, "ExportExcelCustomerVendor", 274, false, 0, S::None, plain<kmrpta::accountExportCommand> },
        { 130, "MarkCompanyUseCriteria", 1105, false, 50000, S::None, kmrpta::criteriaCommand },
        { 200, "Q_AnalysisResponse", 0, false, 50000, S::Second, plain<kmrpta::responseAnalysisCommand> },
        { 201, "Q_AnalysisContact", 7210, false, 50000, S::None, kmrpta::contactAnalysisCommand },
        { 202, "Q_AnalysisEmailList", 7220, false, 50000, S::None, plain<kmrpta::mailListAnalysisCommand> },
        { 203, "R_Sales_Contact", 7230, false, 50000, S::Fixed, salesContactCommand, "", "1" },
        { 204, "Q_LeadAnalysis", 7240, false, 50000, S::Fixed, plain<kmrpta::leadAnalysisCommand>, "MF1" },
        { 205, "Q_ContactCustomView1", 7025, false, 50000, S::None, kmrpta::customViewCommand },
        { 206, "Q_CompanyCustomView1", 7035, false, 50000, S::None, kmrpta::customViewCommand },
        { 207, "ViewFlagGraph", 7250, false, 50000, S::None, plain<kmrpta::flagGraphCommand> },
        { 300, "R_ProductSummary", 8271, false, 0, S::None, productListCommand },
        { 301, "R_ProductDetail", 8273, false, 0, S::None, productListCommand },
        { 302, "R_ProductVendorLastPrice", 8280, false, 0, S::None, productListCommand },
        { 303, "R_ProductSellingPrice", 8274, false, 0, S::None, productListCommand },
        { 304, "R_Company_List", 8301, false, 0, S::None, plain<companyListCommand> },
        { 305, "R_Company_List_Summary", 8302, false, 0, S::None, plain<companySummaryListCommand> },
        { 306, "R_ProductSummaryByDesc", 8272, false, 0, S::None, productListCommand },
        { 307, "R_StockTakeSheet", 8830, false, 0, S::None, productListCommand },
        { 400, "R_SalesJournal", 8360, false, 0, S::None, salesJournalCommand },
        { 401, "R_SalesJournalSummary", 8361, false, 0, S::None, salesJournalCommand },
        { 402, "R_Sales_Com_Summary", 8401, false, 0, S::None, salesSummaryCommand },
        { 403, "R_Sales_ComProd", 8402, false, 0, S::None, salesTwoLevelCommand },
        { 404, "R_Sales_Prod", 8404, false, 0, S::None, salesProductCommand },
        { 405, "R_Sales_Group", 8405, false, 0, S::None, salesProductCommand },
        { 406, "R_Sales_SalesmanCom", 8408, false, 0, S::None, salesTwoLevelCommand },
        { 407, "R_Sales_SalesmanProd", 8409, false, 0, S::None, salesTwoLevelCommand },
        { 408, "R_Sales_Salesman_Summary", 8410, false, 0, S::None, salesSummaryCommand },
        { 409, "R_Sales_TransactedPrice", 8412, false, 0, S::None, plain<salesPricesCommand> },
        { 410, "R_SalesCompanyMth", 8440, false, 0, S::None, salesMonthlyCommand },
        { 411, "R_SalesCompanyProdMth", 8441, false, 0, S::None, salesMonthlyCommand },
        { 412, "R_Sales_By_Value", 8420, false, 0, S::None, salesProductCommand },
        { 413, "R_SalesSalesmanMth", 8442, false, 0, S::None, salesMonthlyCommand },
        { 414, "R_SalesProductMth", 8443, false, 0, S::None, salesMonthlyCommand },
        { 415, "R_Sales_AreaCom", 8416, false, 0, S::None, salesTwoLevelCommand },
        { 416, "R_Sales_AreaProd", 8415, false, 0, S::None, salesTwoLevelCommand },
        { 417, "R_SalesAreaMth", 8450, false, 0, S::None, salesMonthlyCommand },
        { 418, "R_Sales_VendorProduct", 8421, false, 0, S::None, salesLineListingCommand },
        { 419, "R_Sales_VendorCustomer", 8422, false, 0, S::None, salesLineListingCommand },
        { 420, "R_SalesVendorMth", 8451, false, 0, S::None, salesMonthlyCommand },
        { 421, "R_Sales_VendorArea", 8423, false, 0, S::None, salesLineListingCommand },
        { 422, "R_Sales_Contact", 8204, false, 50000, S::Fixed, salesContactCommand, "", "3" },
        { 423, "R_SalesProductCompanyMth", 8444, false, 0, S::None, salesMonthlyCommand },
        { 424, "R_Sales_GroupProdCust", 8406, false, 0, S::None, plain<salesGroupProductCustomerCommand> },
        { 425, "R_Sales_ComType_Summary", 8417, false, 0, S::None, salesSummaryCommand },
        { 426, "R_ARTop10Company", 8460, false, 0, S::None, plain<salesTopTenCommand> },
        { 427, "R_Sales_CustomerDetail", 8403, false, 0, S::None, salesLineListingCommand },
        { 460, "R_SalesJournalSummary2", 8362, false, 0, S::None, salesJournalCommand },
    };
    // The vector is built once and not changed afterwards, so the row pointers handed out from it
    // stay valid and threads can read it without the mutex.
    return rows;
}

// Tells a caller which right a command needs without running it: 270 for code 102, 0 for code 1,
// which needs none, and -1 for a code that has no row.
std::int32_t kmrptaCommandRight(std::int16_t command)
{
    const ReportCommandRow *row = rowOf(command);
    return row ? row->right : -1;
}

// Looks in the map and not in the table, so the answer follows registerReportCommand: it turns
// false once a procedure has been taken out, although the row and its right remain.
bool kmrptaCommandBuilt(std::int16_t command)
{
    QMutexLocker lock(&commandsMutex());
    return commands().count(command) > 0;
}

// Starts the libraries in order, data before system before contacts, and registers the dispatcher
// after them, so that a command arriving through it finds them started.
void KMRPTA_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    // When the state declines to begin, nothing below is repeated: neither the other libraries'
    // starts nor the registrations. KMRPTA_KILL has the matching test.
    if (!state().begin(errors, settings))
        return;
    // The reports' file managers report through the same error object as every other library's.
    KMDATA_INIT(errors, settings);
    KMSYS_INIT(errors, settings);
    // The contacts library links this one, so it is reached through the programs' start registry.
    initLibrary(QStringLiteral("kmcrm"), errors, settings);
    registerLibraryDispatcher(QStringLiteral("kmrpta"), &KMRPTA);
    // The system library's printer set-up and reports archive commands open this library's windows.
    registerKmsysCommand(501, [](const QString &) { printerSetup(); });
    registerKmsysCommand(505, [](const QString &) { SF_Messaging(); });
}

// Undoes KMRPTA_INIT. The dispatcher and the two system commands are withdrawn before the
// libraries they depend on are ended, so keep that order; an empty function is what clears a
// registration.
void KMRPTA_KILL()
{
    if (!state().end())
        return;
    registerLibraryDispatcher(QStringLiteral("kmrpta"), {});
    registerKmsysCommand(501, {});
    registerKmsysCommand(505, {});
    KMDATA_KILL();
    KMSYS_KILL();
    killLibrary(QStringLiteral("kmcrm"));
}

bool kmrptaInitialised()
{
    return state().initialised();
}

bool kmrptaKilled()
{
    return state().killed();
}

rt::ERRORCLASS *kmrptaErrors()
{
    return state().errors();
}

rt::INICLASS *kmrptaSettings()
{
    return state().settings();
}

// Puts a procedure in place of a row's own, or takes it out when the one given is empty. Taking
// out does not bring the built-in procedure back: the command is then answered as not available.
// The result is false when the code has no row, because the right and the string rule come from
// there.
bool registerReportCommand(std::int16_t command, ReportCommand procedure)
{
    if (!rowOf(command))
        return false;
    // The lock starts after the row test, which reads the constant table and needs none.
    QMutexLocker lock(&commandsMutex());
    if (procedure)
        commands()[command] = std::move(procedure);
    else
        commands().erase(command);
    return true;
}

// The entry point of every report command. The checks run in order: known code, access right,
// procedure present. No work table is named and no thread started until the three have passed.
void KMRPTA(const QString &first, const QString &second, std::int16_t command)
{
    // Every library answers a command it does not know the same way: it says so.
    const ReportCommandRow *row = rowOf(command);
    if (!row)
        return commandNotAvailable();
    // Checked before the procedure is looked up, so a user without the right gets the no-access
    // message even for a command whose procedure was taken out.
    if (row->right != 0 && !accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), row->right))) {
        OverWrite2(QString(), QString(), noAccessText());
        return;
    }
    // The procedure is copied under the lock and run after it is released. Running it inside would
    // block other dispatches for as long as the report is open, and would deadlock if the report
    // dispatched a command itself.
    ReportCommand procedure;
    {
        QMutexLocker lock(&commandsMutex());
        const auto it = commands().find(command);
        if (it != commands().end())
            procedure = it->second;
    }
    if (!procedure)
        return commandNotAvailable();
    ReportRun run = reportRunOf(*row, first, second);

    // The caller returns as soon as the thread is started, so the procedure and the run are
    // captured by value. The lambda is mutable because it writes the work-file names into its own
    // copy of the run.
    if (!row->direct) {
        // The work tables belong to the new context and go with it.
        ui::WindowManager::startThread([procedure, run](ui::WindowContext &context) mutable {
            abc::Context &db = kmsys::records(context);
            // A document a form left behind half entered is counted by no report.
            kmtrade::tidyReservedDocuments(db);
            // Fresh names keep two reports open at the same time from writing into each other's
            // work tables.
            run.wfile02 = db.useFreshWorkName(kmdata::WFILE02::info());
            run.wfile03 = db.useFreshWorkName(kmdata::WFILE03::info());
            // The window or null goes back to the thread that started this; a report made by
            // `make` has already been shown by then.
            return startReportCommand(procedure, context, run);
        });
        return;
    }

    // On the caller's context, whose own work tables keep their names: the run's are in a folder of
    // its own, removed when it returns.
    rt::TempPaths workFiles;
    if (const QString folder = rt::createTempDir(QStringLiteral("kmrpta")); !folder.isEmpty()) {
        workFiles.add(folder);
        run.wfile02 = rt::freshWorkTableName(QStringLiteral("WFILE02"), folder);
        run.wfile03 = rt::freshWorkTableName(QStringLiteral("WFILE03"), folder);
    }
    // Declared after workFiles and so destroyed before it: a context made here is gone by the time
    // the folder with its work tables is removed. Keep the two in this order.
    std::unique_ptr<ui::WindowContext> own;
    ui::WindowContext *context = ui::WindowContext::calling();
    // A thread with no window context of its own, for example one with no window open, gets a
    // temporary one for the length of this call.
    if (!context) {
        own = std::make_unique<ui::WindowContext>();
        context = own.get();
    }
    kmtrade::tidyReservedDocuments(kmsys::records(*context));
    // A direct command holds its caller until the window is closed. The window is destroyed at the
    // end of this statement, before the context it was built on.
    if (std::unique_ptr<ui::WindowManager> window = startReportCommand(procedure, *context, run))
        window->run();
}
