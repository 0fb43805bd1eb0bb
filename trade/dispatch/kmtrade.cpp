/*
 * Maps numbered commands to the trade windows and starts and ends the library around them. The
 * command table gives a code its access right and its window factory; KMTRADE looks the code up,
 * checks the right and opens the window in a thread of its own. KMTRADE_INIT starts the data,
 * system and report libraries, then registers KMTRADE as the dispatcher and sets the hooks through
 * which other modules reach trade functions. KMTRADE_KILL withdraws the dispatcher and ends those
 * libraries, so commands by library name work between the two calls.
 */
#include "trade/kmtrade.h"

#include "data/dictionary/tables/wfile02.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrptb/kmrptb.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/kmsys.h"
#include "sys/lookups/pricematrix.h"
#include "sys/overwrite.h"
#include "trade/objects/accounts.h"
#include "trade/stock/averagecost.h"
#include "trade/setup/codetables.h"
#include "trade/accounts/companydata.h"
#include "trade/bank/bankaccounts.h"
#include "trade/bank/bankbookwindows.h"
#include "trade/ledger/postingwindows.h"
#include "trade/ledger/invoicewindows.h"
#include "trade/ledger/receiptwindows.h"
#include "trade/setup/holidays.h"
#include "trade/products/labels.h"
#include "trade/sales/generateinv.h"
#include "trade/sales/generatewindows.h"
#include "trade/sales/salesorderwindows.h"
#include "trade/purchases/purchasewindows.h"
#include "trade/queries/customerquerywindows.h"
#include "trade/setup/numberseries.h"
#include "trade/objects/products.h"
#include "trade/objects/productstock.h"
#include "trade/stock/stockbalance.h"
#include "trade/stock/stockcodes.h"
#include "trade/stock/stockdocwindows.h"
#include "trade/sales/quotewindows.h"
#include "trade/jobs/jobwindows.h"
#include "trade/jobs/runjobs.h"
#include "trade/plans/planperform.h"
#include "trade/plans/planwindows.h"
#include "trade/favourites/favouritetools.h"
#include "trade/favourites/favouritewindows.h"
#include "data/terms.h"
#include "sys/databases.h"
#include "trade/objects/posting.h"

#include <functional>
#include <map>

namespace
{

LibraryState &state()
{
    static LibraryState s("kmtrade");
    return s;
}

using Factory = ui::WindowManager::Factory;

// One row of the command table. A right of 0 makes KMTRADE open the window without asking
// CHECKACCESS2.
struct Command {
    std::int32_t right;
    // Empty while the command's window is not part of this build.
    Factory window;
};

// The lambda fills the map once, on the first call. The map is const from then on, so an iterator
// from find() is not upset by later calls.
const std::map<std::int16_t, Command> &commands()
{
    static const std::map<std::int16_t, Command> table = [] {
        std::map<std::int16_t, Command> t;
        // The number series editor names every document number: it has a right of its own.
        const std::pair<std::int16_t, std::int32_t> rights[] = { { 1, 0 }, { 2, 2510 }, { 3, 0 }, { 4, 2520 },
            { 5, 2540 }, { 6, 3100 }, { 7, 3260 }, { 8, 3160 }, { 9, 3220 }, { 10, 0 }, { 11, 0 }, { 12, 10302 },
            { 13, 4010 }, { 14, 4050 }, { 15, 4100 }, { 16, 4200 }, { 17, 4420 }, { 18, 7325 }, { 19, 4410 }, { 20, 0 },
            { 21, 4600 }, { 22, 0 }, { 23, 4440 }, { 30, 3000 }, { 40, 3300 }, { 100, 7300 }, { 200, 7305 },
            { 201, 7315 }, { 202, 7320 }, { 250, 7310 }, { 300, 2430 }, { 301, 2440 }, { 302, 257 }, { 303, 7130 },
            { 304, 0 }, { 350, 1600 }, { 351, 0 }, { 400, 220 }, { 401, 1700 }, { 402, 7065 }, { 403, 0 }, { 500, 0 },
            { 501, 0 }, { 502, 0 } };
        // Every listed code gets its row here with an empty window, and the lines below fill the
        // windows in. Code 351 gets none, so KMTRADE answers it with commandNotAvailable.
        for (const auto &[code, right] : rights)
            t[code] = Command { right, {} };
        // A code must stand in the rights list as well as here: t[code] creates a missing row with
        // a right of 0, which would open the window to every user.
        t[3].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseStockLocation(c); };
        t[4].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseProduct(c); };
        // Three codes share one browse window and differ in the group type: 10 passes "P", 11 "D"
        // and 22 "E". The type is captured as a QString of its own because the lambda outlives
        // this loop.
        for (const auto &[code, type] : { std::pair { 10, "P" }, std::pair { 11, "D" }, std::pair { 22, "E" } })
            t[std::int16_t(code)].window = [type = QString::fromLatin1(type)](
                                               ui::WindowContext &c) { return kmtrade::makeBrowseGroup(c, type); };
        t[12].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseAutoNo(c); };
        for (const auto &[code, document] :
            { std::pair { 6, "ARB" }, std::pair { 7, "ACS" }, std::pair { 8, "ADN" }, std::pair { 9, "ACN" } })
            t[std::int16_t(code)].window = [document = QString::fromLatin1(document)](ui::WindowContext &c) {
                return kmtrade::makeBrowseArInvoice(c, document);
            };
        t[13].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseBank(c); };
        t[14].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseTranCategory(c); };
        t[16].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseBankRegister(c); };
        t[15].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseArReceipt(c, QStringLiteral("ARR")); };
        t[17].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseStockMovement(c); };
        t[19].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseInventoryCode(c); };
        t[20].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseArea(c); };
        t[1].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseLabels(c); };
        t[18].window = [](ui::WindowContext &c) { return kmtrade::makeQ_InventoryBalance(c); };
        t[23].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseMonthlyAverageStockPrice(c); };
        t[21].window = [](ui::WindowContext &c) { return kmtrade::makeBrowsePurchaseOrder(c); };
        t[201].window = [](ui::WindowContext &c) { return kmtrade::makeQ_SupplierPO(c); };
        t[200].window = [](ui::WindowContext &c) { return kmtrade::makeQ_Prod_AR_Sales(c); };
        t[202].window = [](ui::WindowContext &c) { return kmtrade::makeQSalesOrderByPO(c); };
        t[250].window = [](ui::WindowContext &c) { return kmtrade::makeQ_AccountBal(c); };
        t[400].window = [](ui::WindowContext &c) { return kmtrade::makeUserCompanyData(c); };
        t[401].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseHolidays(c); };
        t[402].window = [](ui::WindowContext &c) { return kmtrade::makeViewHolidaysCountry(c); };
        t[2].window = [](ui::WindowContext &c) { return kmtrade::makeBrowsePerson(c); };
        t[5].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseCompany(c); };
        t[100].window = [](ui::WindowContext &c) { return kmtrade::makeQ_CompanyType(c); };
        t[403].window = [](ui::WindowContext &c) { return kmtrade::makeViewCompany(c); };
        t[40].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseQuote(c); };
        t[30].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseSalesOrder(c); };
        t[500].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseScheduler(c); };
        t[501].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseRedirectMsgJob(c); };
        // KMTRADE handles 502 before it would use this factory, but the row must still be filled:
        // an empty one would make the command unavailable.
        t[502].window = [](ui::WindowContext &c) { return kmtrade::makeRunScheduledJob1(c); };
        t[350].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseMarketingPLan(c); };
        t[300].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseWebFavorites(c); };
        t[301].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseWebFavorites2(c); };
        t[302].window = [](ui::WindowContext &c) { return kmtrade::makeImportFavorite(c); };
        t[303].window = [](ui::WindowContext &c) { return kmtrade::makeQ_WebFavorite(c); };
        t[304].window = [](ui::WindowContext &c) { return kmtrade::makeBrowseWebFavorites3(c); };
        return t;
    }();
    return table;
}

} // namespace

// Must run on the new window's context before its factory does, so that whatever the factory opens
// finds WFILE02 and WFILE03 under their fresh names.
void nameTradeWorkFiles(ui::WindowContext &context)
{
    abc::Context &db = kmsys::records(context);
    db.useFreshWorkName(kmdata::WFILE02::info());
    db.useFreshWorkName(kmdata::WFILE03::info());
}

void KMTRADE_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    // A false answer from begin() skips the whole start-up, the four libraries included.
    // KMTRADE_KILL asks end() in the same way.
    if (!state().begin(errors, settings))
        return;
    KMDATA_INIT(errors, settings);
    KMSYS_INIT(errors, settings);
    KMRPTA_INIT(errors, settings);
    KMRPTB_INIT(errors, settings);
    registerLibraryDispatcher(QStringLiteral("kmtrade"), &KMTRADE);
    kmtrade::setSalesOrderItemPicker(&kmtrade::GetSOItemforDO);
    kmtrade::setCustomerTransactionWindow(&kmtrade::GenerateInvoice);
    // Lock comes first and unlock second. Both have the same type, so swapped arguments would
    // still compile and Lock would unpost.
    kmtrade::setBankPosting(&kmtrade::ARPost, &kmtrade::ArUnPost);
    kmtrade::registerMarketingPlanPerform(true);
    // Every database has its chart before its first document, whichever window the user opens first.
    kmsys::setDatabaseSetUp(QStringLiteral("chart"), [](abc::Context &db) {
        // The hook returns nothing, so the user is told of a failure here and the caller does not
        // learn of it.
        if (const store::Error e = kmtrade::seedDatabaseChart(db))
            GV_CTERMS.showError(QStringLiteral("Unable to add the posting accounts."), e);
    });
    // The price matrix shows the product's quantity-break tiers as this library keeps them.
    setPriceBreakLoader([](abc::Context &db, const QString &product) {
        PriceBreaks breaks;
        kmtrade::CPRODUCTSTOCK stock(db);
        // On a non-zero result the breaks go back as constructed, with no tier copied.
        if (stock.LOADPRICEBREAKS(product) != 0)
            return breaks;
        // Four tiers, each with five prices and one quantity: t = 1 copies SELLPRICEBREAK[1][0] to
        // [1][4] into price[1], and SELLPRICEQTYBREAK[1] into quantity[1].
        for (std::size_t t = 0; t < 4; ++t) {
            for (std::size_t l = 0; l < 5; ++l)
                breaks.price[t][l] = stock.SELLPRICEBREAK[t][l].value();
            breaks.quantity[t] = stock.SELLPRICEQTYBREAK[t].value();
        }
        return breaks;
    });
}

void KMTRADE_KILL()
{
    if (!state().end())
        return;
    // The dispatcher goes first, so no new command comes in by name while the hooks and then the
    // libraries are taken down.
    registerLibraryDispatcher(QStringLiteral("kmtrade"), {});
    kmtrade::setSalesOrderItemPicker(nullptr);
    kmtrade::setCustomerTransactionWindow(nullptr);
    kmtrade::setBankPosting(nullptr, nullptr);
    kmtrade::registerMarketingPlanPerform(false);
    kmsys::setDatabaseSetUp(QStringLiteral("chart"), {});
    KMDATA_KILL();
    KMSYS_KILL();
    KMRPTA_KILL();
    KMRPTB_KILL();
}

bool kmtradeInitialised()
{
    return state().initialised();
}

bool kmtradeKilled()
{
    return state().killed();
}

// Answers -1 for a code outside the table, to be kept apart from 0, a command that needs no right:
// 13 gives 4010, 20 gives 0, 99 gives -1.
std::int32_t kmtradeCommandRight(std::int16_t command)
{
    const auto it = commands().find(command);
    return it == commands().end() ? -1 : it->second.right;
}

// False for an unknown code and also for a listed one without a factory, such as 351, so a known
// right does not mean that the window exists.
bool kmtradeCommandBuilt(std::int16_t command)
{
    const auto it = commands().find(command);
    return it != commands().end() && bool(it->second.window);
}

void KMTRADE(const QString &, const QString &, std::int16_t command)
{
    const auto it = commands().find(command);
    if (it == commands().end() || !it->second.window)
        return commandNotAvailable();
    // The account view of a lookup shows the lookup's account and holds the lookup until it closes.
    if (command == 403)
        if (ui::WindowContext *caller = ui::WindowContext::calling()) {
            // With no calling window, 403 falls through and opens in a thread like an ordinary
            // command. Both 403 and 502 have a right of 0; a right given to either would have to
            // be checked ahead of these branches, because they return before the check below.
            kmtrade::ViewCompanyOn(*caller);
            return;
        }
    // One run window per database: a second request brings this program's own to the front.
    if (command == 502) {
        kmtrade::RunScheduledJob1();
        return;
    }
    // Right 0 skips the query. Otherwise the OID in GV_CSYSTEM.UP is tested against the right,
    // 4010 for command 13, and a refusal shows a message and starts no thread.
    if (it->second.right != 0 && !accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), it->second.right))) {
        OverWrite2(QString(), QString(), noAccessText());
        return;
    }
    // Each window has its own work tables, so a second window never renames the first one's.
    ui::WindowManager::startThread([factory = it->second.window](ui::WindowContext &context) {
        // The names come first and the factory second. `factory` is a copy held by the closure, so
        // nothing here depends on the locals of the KMTRADE call.
        nameTradeWorkFiles(context);
        return factory(context);
    });
}
