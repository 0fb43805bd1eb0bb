/*
 * Turns a numeric command code into a running report. KMRPTB finds the code in a constant table,
 * checks the user's right, takes the procedure from a map seeded from that table, and starts it on
 * a window thread with work tables of its own; code 14 branches off to printStatement and the
 * caller's context. The map can be changed at run time through registerKmrptbCommand, so each
 * access to it is under one mutex, while the table is never changed and needs none. KMRPTB_INIT
 * has to run before the library can be called by its dispatcher name.
 */
#include "reports/kmrptb/kmrptb.h"

#include "data/dictionary/tables/wfile02.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/dictionary/tables/wfile04.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/receivables/bankreports.h"
#include "reports/kmrptb/receivables/debtoractivity.h"
#include "reports/kmrptb/receivables/debtoragedetail.h"
#include "reports/kmrptb/receivables/debtorbalance.h"
#include "reports/kmrptb/forms/debtordocs.h"
#include "reports/kmrptb/receivables/ledgerlists.h"
#include "reports/kmrptb/forms/poform.h"
#include "reports/kmrptb/orders/poreports.h"
#include "reports/kmrptb/forms/quoteform.h"
#include "reports/kmrptb/forms/receipts.h"
#include "reports/kmrptb/forms/salesorderform.h"
#include "reports/kmrptb/forms/shippinglabel.h"
#include "reports/kmrptb/orders/soanalysis.h"
#include "reports/kmrptb/orders/solist.h"
#include "reports/kmrptb/stock/stockcard.h"
#include "reports/kmrptb/stock/stockcheckdo.h"
#include "reports/kmrptb/stock/stockcosting.h"
#include "reports/kmrptb/stock/stockmovement.h"
#include "reports/kmrptb/stock/stockreorder.h"
#include "reports/kmrptb/forms/stockdocform.h"
#include "reports/kmrptb/stock/stockreports.h"
#include "reports/kmrptb/stock/stocktrans.h"
#include "sys/checkaccess.h"
#include "sys/kmsys.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "trade/objects/documentuse.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <map>

namespace
{

LibraryState &state()
{
    // A local static is built on first use, so INIT, KILL and the queries can be called without
    // regard to the order in which other files' statics are set up.
    static LibraryState s("kmrptb");
    return s;
}

// Commands built without their code, or from a kind of their own.
template <ReportCommand (*F)()>
ReportCommand plain(std::int16_t)
{
    // The code is dropped: F needs none, and the parameter is there only to fit the table's build
    // column.
    return F();
}

// The kind is fixed at compile time, so each kind becomes a separate function the table can point
// to, and the code passed in plays no part.
template <LedgerReportKind K>
ReportCommand ledger(std::int16_t)
{
    return ledgerReportCommand(K);
}

template <POReportKind K>
ReportCommand poReport(std::int16_t)
{
    return purchaseOrderReportCommand(K);
}

// Serves codes 402, 404 and 406. Code 405 has a similar name in the table but is built by
// salesOrderSummaryCommand.
template <SOVendorKind K>
ReportCommand soVendor(std::int16_t)
{
    return salesOrderVendorCommand(K);
}

// Guards commands(): a registration may change the map while another thread looks a procedure up.
// Hold it for as long as an iterator into the map is in use.
QMutex &commandsMutex()
{
    static QMutex m;
    return m;
}

// Has to equal the code of the "R_DebCredCombine" row, since KMRPTB compares the command with it
// to leave the thread path.
constexpr std::int16_t kStatement = 14;

// The procedures of the table's rows, and those a caller put in their place.
std::map<std::int16_t, ReportCommand> &commands()
{
    // Seeded once, on the first call. A row without a build function, such as 104, gets no entry,
    // and a missing entry is what "not built" means to the callers. The seed is not run again, so
    // a procedure removed by registerKmrptbCommand stays away until one is registered for its
    // code.
    static std::map<std::int16_t, ReportCommand> table = [] {
        std::map<std::int16_t, ReportCommand> t;
        for (const ReportCommandRow &row : kmrptbCommands())
            if (row.build)
                t[row.code] = row.build(row.code);
        return t;
    }();
    return table;
}

// Null for a code outside the table; callers test it before they read the row.
const ReportCommandRow *rowOf(std::int16_t command)
{
    return findReportCommandRow(kmrptbCommands(), command);
}

// Hands back a copy made under the lock, so the caller can run the procedure after the lock is
// gone even if the entry is replaced or erased meanwhile. A code without an entry gives an empty
// command, which tests false.
ReportCommand procedureOf(std::int16_t command)
{
    QMutexLocker lock(&commandsMutex());
    const auto it = commands().find(command);
    return it != commands().end() ? it->second : ReportCommand {};
}

// Code 14: the account query's statement, on the caller's context, from the work table the caller
// filled. Its name comes with the call, so only a table in the private folder is read.
void printStatement(const ReportCommand &procedure, ReportRun run, const QString &workTable)
{
    // Tested before the name goes into `run`, so a refused name reaches no report: the user sees
    // the message and nothing starts.
    if (!isPrivateWorkTable(workTable)) {
        rt::message(QStringLiteral("The account statement cannot be printed: its work table is not in the "
                                   "program's private temporary folder."),
            rt::kInformationWindow, rt::Icon::Exclamation);
        return;
    }
    run.wfile02 = workTable;
    std::unique_ptr<ui::WindowContext> own;
    // Null when the call does not come from a window context; a temporary one then takes its
    // place, held by `own` until the function returns.
    ui::WindowContext *context = ui::WindowContext::calling();
    if (context) {
        // The caller's rows must be on file before the report's own connection reads them.
        abc::Context &db = kmsys::records(*context);
        // Closed only when the caller's WFILE02 is the very table named; if it stands on another
        // file, it is left open as it was.
        if (db.fileNameOf(kmdata::WFILE02::info()) == workTable)
            kmdata::Access_WFILE02(db).close();
    } else {
        own = std::make_unique<ui::WindowContext>();
        context = own.get();
    }
    // No window means nothing to run. The window is destroyed at the end of this statement, before
    // `own`, so the context it was started on outlives it.
    if (std::unique_ptr<ui::WindowManager> window = startReportCommand(procedure, *context, run))
        window->run();
}

} // namespace

// Each row ties a code to its procedure name, the right it needs and the function that builds it.
// A right of 0 skips the access check, and a null procedure makes the code do nothing and refuse
// registration. To add a report, add its row here at its place in the code order; commands() picks
// the builder up by itself.
const std::vector<ReportCommandRow> &kmrptbCommands()
{
    using S = ReportStrings;
    static const std::vector<ReportCommandRow> rows = {
        { 1, "R_ChartOfAcc", 8505, false, 0, S::None, plain<chartOfAccCommand> },
        { 2, "R_CollectDaily", 8509, false, 0, S::None, ledger<LedgerReportKind::DailyCollection> },
        { 3, "R_DebtorReceiptSummary", 8510, false, 0, S::None, ledger<LedgerReportKind::ReceiptSummary> },
        { 4, "R_DebtorActivity", 8524, false, 0, S::None, plain<debtorActivityCommand> },
        { 5, "R_DebtorBalanceSummary", 8525, false, 0, S::None, plain<debtorBalanceCommand> },
        { 6, "R_DebtorAgeDetail", 8514, false, 0, S::None, plain<debtorAgeDetailCommand> },
        { 7, "R_CashBook", 8530, false, 0, S::None, ledger<LedgerReportKind::BankBook> },
        { 8, "R_ExpenseList", 8545, false, 0, S::None, ledger<LedgerReportKind::ExpenseList> },
        { 9, "R_IncomeStatement1", 8540, false, 0, S::None, ledger<LedgerReportKind::IncomeStatement> },
        { 10, "R_DebtorInvoice", 0, false, 50000, S::Both, plain<debtorInvoiceCommand> },
        { 11, "R_Receipt", 0, false, 50000, S::First, plain<receiptCommand> },
        { 12, "R_PO", 0, false, 50000, S::First, plain<purchaseOrderCommand> },
        { 13, "R_CashBookRecon", 8531, false, 0, S::None, ledger<LedgerReportKind::BankRecon> },
        { 14, "R_DebCredCombine", 0, true, 0, S::Both, plain<debCredCombineCommand> },
        { 15, "R_DebtorInvoiceShippingLabel", 0, false, 50000, S::Both, plain<shippingLabelCommand> },
        { 16, "R_Quotation", 0, false, 50000, S::Second, plain<quotationCommand> },
        { 100, "R_StockCard", 8819, false, 0, S::None, plain<stockCardCommand> },
        { 101, "R_StockBalance", 8820, false, 0, S::None, plain<stockBalanceCommand> },
        { 102, "R_StockTranSummary", 8811, false, 0, S::None, plain<stockTranSummaryCommand> },
        { 103, "R_StockTransaction", 8810, false, 0, S::None, plain<stockTransactionCommand> },
        { 104, nullptr, 0, false, 0, S::None },
        { 105, "R_StockReOrder", 8833, false, 0, S::None, plain<stockReOrderCommand> },
        { 106, "R_ProductPriceAnalysis", 8275, false, 0, S::None, plain<priceAnalysisCommand> },
        { 107, "R_StockCheckDO", 8828, false, 0, S::None, plain<stockCheckDOCommand> },
        { 108, "R_StockAvail", 8835, false, 0, S::None, plain<stockAvailCommand> },
        { 109, "R_InventoryForm", 0, false, 50000, S::Both, plain<stockDocFormCommand> },
        { 110, "R_StockMovementTransaction", 8815, false, 0, S::None, plain<stockMovementByProductCommand> },
        { 111, "R_StockMovementAcc", 8818, false, 0, S::None, plain<stockMovementByAccountCommand> },
        { 112, "R_StockBalanceByGroup", 8821, false, 0, S::None, plain<stockBalanceByGroupCommand> },
        { 113, "R_StockCost", 8840, false, 0, S::None, plain<stockValueCommand> },
        { 114, "R_StockCost2", 8841, false, 0, S::None, plain<stockStatusValueCommand> },
        { 115, "R_StockCost3", 8842, false, 0, S::None, plain<stockGroupStatusValueCommand> },
        { 116, "R_InventoryShipLabel", 0, false, 25000, S::Both, plain<stockLabelCommand> },
        { 300, "R_POList", 9110, false, 0, S::None, poReport<POReportKind::List> },
        { 301, "R_POGrn", 9119, false, 0, S::None, poReport<POReportKind::Received> },
        { 302, "R_POGrn2", 9120, false, 0, S::None, poReport<POReportKind::GoodsReceived> },
        { 400, "R_SalesOrderList", 8340, false, 0, S::None, plain<salesOrderListCommand> },
        { 401, "R_SalesOrderDO", 8341, false, 0, S::None, plain<salesOrderDeliveredCommand> },
        { 402, "R_SO_Vendor", 8342, false, 0, S::None, soVendor<SOVendorKind::Product> },
        { 403, "R_SalesOrder", 0, false, 25000, S::First, plain<salesOrderCommand> },
        { 404, "R_SO_Vendor_ProductCustomer", 8343, false, 0, S::None, soVendor<SOVendorKind::ProductCustomer> },
        { 405, "R_SO_Vendor_CustomerProduct", 8344, false, 0, S::None, plain<salesOrderSummaryCommand> },
        { 406, "R_SO_Vendor_ReqDelDate", 8345, false, 0, S::None, soVendor<SOVendorKind::ReqDelDate> },
        { 407, "R_SO_Invoice", 8346, false, 0, S::None, plain<salesOrderInvoiceCommand> },
        { 500, "R_GLDept", 8506, false, 50000, S::Fixed, plain<glDeptCommand>, "D" },
        { 501, "R_ProductGroup", 8285, false, 50000, S::Fixed, plain<productGroupCommand>, "P" },
    };
    return rows;
}

// The -1 keeps an unknown code apart from one that needs no right: 100 gives 8819, 10 gives 0 and
// 200, which has no row, gives -1.
std::int32_t kmrptbCommandRight(std::int16_t command)
{
    const ReportCommandRow *row = rowOf(command);
    return row ? row->right : -1;
}

// Asks the live map and not the table, so the answer changes when a procedure is registered or
// removed.
bool kmrptbCommandBuilt(std::int16_t command)
{
    return bool(procedureOf(command));
}

// Replaces a procedure already there. The row is checked without the lock because the table is
// constant; only the change to the map needs it. Reports already started hold their own copy and
// are not affected.
bool registerKmrptbCommand(std::int16_t command, ReportCommand procedure)
{
    const ReportCommandRow *row = rowOf(command);
    if (!row || !row->procedure)
        return false;
    QMutexLocker lock(&commandsMutex());
    if (procedure)
        commands()[command] = std::move(procedure);
    else
        commands().erase(command);
    return true;
}

void KMRPTB_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    // The state decides whether this is the first call; on a later one nothing below may run
    // again.
    if (!state().begin(errors, settings))
        return;
    KMDATA_INIT(errors, settings);
    KMSYS_INIT(errors, settings);
    KMRPTA_INIT(errors, settings);
    // Registered last, so a call by name finds the three libraries beneath already started.
    registerLibraryDispatcher(QStringLiteral("kmrptb"), &KMRPTB);
}

void KMRPTB_KILL()
{
    if (!state().end())
        return;
    // The name goes first, so no new call comes in through the dispatcher while the libraries
    // beneath are being ended.
    registerLibraryDispatcher(QStringLiteral("kmrptb"), {});
    KMDATA_KILL();
    KMSYS_KILL();
    KMRPTA_KILL();
}

bool kmrptbInitialised()
{
    return state().initialised();
}

bool kmrptbKilled()
{
    return state().killed();
}

rt::ERRORCLASS *kmrptbErrors()
{
    return state().errors();
}

// The right is tested before the procedure is looked up, so a user without it gets the no-access
// box even for a report that is not built. Code 100 checks right 8819 for the current user; code
// 10 has right 0 and goes straight on.
void KMRPTB(const QString &first, const QString &second, std::int16_t command)
{
    const ReportCommandRow *row = rowOf(command);
    if (!row)
        return commandNotAvailable();
    if (!row->procedure)
        return;
    if (row->right != 0 && !accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), row->right))) {
        OverWrite2(QString(), QString(), noAccessText());
        return;
    }
    const ReportCommand procedure = procedureOf(command);
    if (!procedure)
        return commandNotAvailable();
    // The strings are read once, here: the documents a print names reach the report as its
    // arguments, never through the caller's record buffers.
    ReportRun run = reportRunOf(*row, first, second);
    // Branches off before the thread below, which would give the run a fresh, empty WFILE02 in
    // place of the caller's filled one.
    if (command == kStatement)
        return printStatement(procedure, run, first);
    // Each run has work tables of its own, named on its context and gone with it.
    ui::WindowManager::startThread([procedure, run](ui::WindowContext &context) mutable {
        // Procedure and run are captured by value, because KMRPTB's own variables may be gone
        // while the thread still works.
        abc::Context &db = kmsys::records(context);
        // A document a form left behind half entered is counted by no report.
        kmtrade::tidyReservedDocuments(db);
        // The names must be in `run` before startReportCommand receives it. They are made anew for
        // each run, so two runs of one report do not write into the same tables.
        run.wfile02 = db.useFreshWorkName(kmdata::WFILE02::info());
        run.wfile03 = db.useFreshWorkName(kmdata::WFILE03::info());
        run.wfile04 = db.useFreshWorkName(kmdata::WFILE04::info());
        return startReportCommand(procedure, context, run);
    });
}
