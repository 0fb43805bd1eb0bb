// The stock card, re-order list, stock availability, outstanding delivery orders and transaction listings over a small company, its prompt and its menu command.
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/output.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/frame/previewer.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/kmrptb.h"
#include "trade/objects/stockcalc.h"
#include "reports/kmrptb/stock/stockcard.h"
#include "reports/kmrptb/stock/stockcheckdo.h"
#include "reports/kmrptb/stock/stockreorder.h"
#include "reports/kmrptb/stock/stockreports.h"
#include "reports/kmrptb/stock/stocktrans.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/support/decimals.h"
#include "tests/support/heldrows.h"

#include <functional>
#include "tests/support/refusedrows.h"
#include "tests/support/reserveddocument.h"
#include "tests/reports/kmrptb/stock/stockreportfixture.h"
#include "tests/support/stockfixture.h"
#include "trade/objects/doclinks.h"

#include <QApplication>
#include <QDialog>
#include <QRegularExpression>
#include <QLineEdit>

#include <limits>

using namespace kmdata;

namespace
{

using testsupport::dec;

using stock_test::everything;
using stock_test::kToday;

// Fixture for the stock reports, the stock card and their prompts. Its helpers write rows through
// the Access objects on ctx: prime the record, fill the fields a test cares about, insert. A test
// then fills an options struct or lets a scripted prompt fill it, makes the report from it, runs
// it, and reads the printed texts back by band and field. Expected figures in the tests are sums
// over the rows these helpers wrote, so a changed helper value moves expectations in several
// tests.
class StockLists : public stock_test::StockReportInstallation
{
protected:
    void SetUp() override
    {
        // The list covers the stock files as well as orders, purchase orders, receivables and
        // document types, because one fixture serves all the listings. The accesses are those of
        // ctx, the same context the helpers below write through.
        setUp({ &Access_PRODUCT(ctx), &Access_STC_BAL(ctx), &Access_STC_LOC(ctx), &Access_STC_HDR(ctx),
            &Access_STCITEM(ctx), &Access_COMPANY(ctx), &Access_ORDER(ctx), &Access_ORDITEM(ctx), &Access_PURORD(ctx),
            &Access_PUITEM(ctx), &Access_LETRANS(ctx), &Access_SYS_ANO(ctx) });
    }

    // The costs and the price are the same for each product made here. They carry more or fewer
    // than two decimals on purpose: the re-order price test expects 1.2345, 1.1 and 2.5 to print
    // as 1.23, 1.10 and 2.50.
    void product(const char *code, const char *minStock, const char *minOrder = "0", const char *vendor = "")
    {
        rows.product({ .code = code, .minStock = minStock, .minOrder = minOrder, .vendor = vendor, .costLast = "1.2345",
            .costAve = "1.1", .price1 = "2.5" });
    }
    // COMPANYNAME is not set here, only the short name the re-order list prints as vendor; a test
    // that needs the full name has to update the row afterwards. A failed ASSERT in a helper like
    // this one leaves only the helper, so the calling test still runs on.
    void account(const char *code, const char *shortName)
    {
        Access_COMPANY(ctx).PRIMEFIELDS();
        COMPANY_RECORD(ctx).ACC_CODE = code;
        COMPANY_RECORD(ctx).SHORTNAME = shortName;
        ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());
    }

    // An approved sales order and an open purchase order, one line each, dated `date`.
    void salesOrder(int tranNo, const char *product, const char *location, const char *qty, rt::Date date = kToday)
    {
        // Header and line are tied by the same TRAN_NO, and the line is always number 1, so one
        // call gives one product at one location. A second line needs a second order with another
        // number.
        Access_ORDER(ctx).PRIMEFIELDS();
        ORDER_Record &o = ORDER_RECORD(ctx);
        o.TRAN_NO = tranNo;
        o.SALES_NO = QString::number(tranNo);
        o.SALES_DT = date;
        o.SYSTEM7 = 0;
        ASSERT_TRUE(Access_ORDER(ctx).insert().ok());
        Access_ORDITEM(ctx).PRIMEFIELDS();
        ORDITEM_Record &l = ORDITEM_RECORD(ctx);
        l.TRAN_NO = tranNo;
        l.NUM = 1;
        l.PROD_CODE = product;
        l.LOCATION = location;
        l.QNTY = dec(qty);
        ASSERT_TRUE(Access_ORDITEM(ctx).insert().ok());
    }
    void purchaseOrder(int tranNo, const char *product, const char *location, const char *qty, rt::Date date = kToday)
    {
        Access_PURORD(ctx).PRIMEFIELDS();
        PURORD_Record &o = PURORD_RECORD(ctx);
        o.TRAN_NO = tranNo;
        o.PO_NO = QString::number(tranNo);
        // The module code and the CLR flag below are what make this an open purchase order; the
        // date is left to the caller so that a test can put an order after the report's date.
        o.SRC_MODULE = "POR";
        o.PO_DT = date;
        o.CLR = "N";
        ASSERT_TRUE(Access_PURORD(ctx).insert().ok());
        Access_PUITEM(ctx).PRIMEFIELDS();
        PUITEM_Record &l = PUITEM_RECORD(ctx);
        l.TRAN_NO = tranNo;
        l.NUM = 1;
        l.PROD_CODE = product;
        l.LOCATION = location;
        l.QNTY = dec(qty);
        ASSERT_TRUE(Access_PUITEM(ctx).insert().ok());
    }

    // Returns the number its key gave it.
    int document(int tranNo, const char *code, const char *docNo, const char *account, rt::Date date)
    {
        // The insert below is checked with EXPECT, not ASSERT, because a fatal assertion cannot be
        // used in a function that returns a value. Salesman and order number are fixed, as no test
        // here compares them.
        Access_STC_HDR(ctx).PRIMEFIELDS();
        STC_HDR_Record &h = STC_HDR_RECORD(ctx);
        h.TRAN_NO = tranNo;
        h.SRC_MODULE = code;
        h.DOC_NO = docNo;
        h.ACC_CODE = account;
        h.DATE = date;
        h.SALESMAN = "SAM";
        h.PO_NO = "PO-7";
        EXPECT_TRUE(Access_STC_HDR(ctx).insert().ok());
        // Callers that pass this result on to itemLine follow whatever number the key gave.
        // transactions() and the delivery order test instead write their lines under the numbers
        // they asked for, so those rest on the documents being inserted in the order 1, 2, 3 and
        // so on.
        return int(h.TRAN_NO.value().toLongLong());
    }
    // A line with a product but no quantity or location set: enough for the delivery order test,
    // which asks only whether a line exists and whether it is linked to an invoice.
    void stockLine(int tranNo, int num)
    {
        Access_STCITEM(ctx).PRIMEFIELDS();
        STCITEM_RECORD(ctx).TRAN_NO = tranNo;
        STCITEM_RECORD(ctx).NUM = std::int16_t(num);
        STCITEM_RECORD(ctx).PROD_CODE = "R1";
        ASSERT_TRUE(Access_STCITEM(ctx).insert().ok());
    }
    // The company code decides whether a row counts as a stock document type: the tests expect
    // types stored under 998 to load and one under 997 to be passed over, even with the same
    // module code.
    void type(const char *company, const char *code, const char *desc)
    {
        Access_SYS_ANO(ctx).PRIMEFIELDS();
        SYS_ANO_RECORD(ctx).COMPANY = company;
        SYS_ANO_RECORD(ctx).SRC_MODULE = code;
        SYS_ANO_RECORD(ctx).DESC = desc;
        ASSERT_TRUE(Access_SYS_ANO(ctx).insert().ok());
    }
    // The extended amount is given by the caller and not worked out from the fixed price of 1.5,
    // so 2 units can carry 3.005. That lets a test see that the stored amount is printed and how
    // it rounds. Each line made here lies at location A.
    void itemLine(int tranNo, int num, const char *product, const char *qty, const char *extended)
    {
        Access_STCITEM(ctx).PRIMEFIELDS();
        STCITEM_Record &l = STCITEM_RECORD(ctx);
        l.TRAN_NO = tranNo;
        l.NUM = std::int16_t(num);
        l.PROD_CODE = product;
        l.QNTY = dec(qty);
        l.PRICE = dec("1.5");
        l.EXTENDED = dec(extended);
        l.LOCATION = "A";
        ASSERT_TRUE(Access_STCITEM(ctx).insert().ok());
    }
    // A line posted with its own date and direction letter.
    void postedLine(int tranNo, int num, const char *product, const char *qty, rt::Date own, const char *letter)
    {
        // Inserts an ordinary line first and then updates it, relying on the record still being in
        // the STCITEM buffer; no other STCITEM access may come between. The extended amount is 0,
        // which is why such a line shows 0.00 as its amount on the stock card.
        itemLine(tranNo, num, product, qty, "0");
        STCITEM_RECORD(ctx).POSTED = "Y";
        STCITEM_RECORD(ctx).SYSTEM6 = own;
        STCITEM_RECORD(ctx).SYSTEM1 = letter;
        ASSERT_TRUE(Access_STCITEM(ctx).update().ok());
    }

    // Three delivery orders, one without lines, and a stock-in document between them.
    void transactions()
    {
        type("998", "SEO", "Delivery Order");
        type("998", "SRI", "Stock In");
        // Shares its code with the first row but sits under another company, so a loader that
        // ignored the company would return three types instead of two, or the wrong description
        // for SEO.
        type("997", "SEO", "Not a stock type");
        // The document numbers run against the dates: D300 is the oldest and D100 follows it, so
        // sorting by date and sorting by number give different lists. D200 is used twice, once for
        // each type, which shows up a listing that forgets to filter on the type.
        document(1, "SEO", "D300", "C1", kToday - 2);
        document(2, "SEO", "D100", "C1", kToday - 1);
        document(3, "SRI", "D200", "C1", kToday - 1);
        document(4, "SEO", "D200", "C1", kToday);
        // 3.005 is chosen for its third decimal: it prints as 3.01 on the listing, and with the
        // -1.5 of the next line the summary adds up to 1.505, printed as 1.51.
        itemLine(1, 1, "R1", "2", "3.005");
        itemLine(1, 2, "R2", "-1", "-1.5");
        itemLine(3, 1, "R1", "9", "9");
        itemLine(4, 1, "R3", "4", "6");
    }

    // A receivables document of `account` made from delivery order `doNo` (blank: none).
    std::int64_t invoice(int tranNo, const char *account, const char *doNo)
    {
        Access_LETRANS(ctx).PRIMEFIELDS();
        LETRANS_Record &l = LETRANS_RECORD(ctx);
        l.TRAN_NO = tranNo;
        l.ACC_CODE = account;
        l.DOC_NO = QStringLiteral("I%1").arg(tranNo);
        l.SRC_MODULE = "INV";
        l.DO_NO = doNo;
        EXPECT_TRUE(Access_LETRANS(ctx).insert().ok());
        return l.TRAN_NO; // numbered by its key
    }

    // Re-order cases: minimum 0 at balance 0, a positive balance, equal, below, negative, one
    // location's balance alone, a later movement left out, a vendor not on file.
    void company()
    {
        rows.location("A");
        rows.location("B");
        account("V1", "Vendor One");
        // R0 gets no stock row at all further down, so its balance of 0 comes from the absence of
        // movements.
        product("R0", "0", "0", "V1"); // balance 0, minimum 0: listed
        product("R1", "0"); // positive, minimum 0: not listed
        product("R2", "5", "12", "V1"); // equal: listed
        product("R3", "5", "0", "GONE"); // below, vendor not on file: listed, empty vendor
        product("R4", "0"); // negative: listed
        product("R5", "4"); // 3 at A and 3 at B: listed only for one location
        product("R6", "1"); // 0 as at today, 9 the day after: listed
        // The two amounts after the location are quantity in and quantity out: R2 has 7 in and 2
        // out, so 5, exactly its minimum, and R4 has 0 in and 1.5 out, so -1.5.
        stock("R1", "A", "1");
        stock("R2", "A", "7", "2");
        stock("R3", "B", "2");
        stock("R4", "A", "0", "1.5");
        stock("R5", "A", "3");
        stock("R5", "B", "3");
        // Dated the day after kToday, so R6 stands at 0 against its minimum of 1 today and at 9
        // tomorrow, and leaves the list when the date moves by one day.
        stock("R6", "A", "9", "0", kToday + 1);
    }
};

// A product is listed when its balance at the date, over the chosen locations, is not above its
// minimum. For R5 with a minimum of 4, both locations give 3 + 3 = 6 and it stays off the list,
// while location A alone gives 3 and it is listed. R3 stays listed for location A, but its balance
// drops from 2 to 0 because its stock lies at B.
TEST_F(StockLists, TheReOrderListShowsProductsAtOrBelowTheirMinimumStock)
{
    company();
    // The three string lists run in parallel: entry n of codes, balances and vendors belongs to
    // the nth printed line. A product added to company() may need an entry in all three lists of
    // several cases.
    const struct {
        const char *name;
        std::function<void(StockReportOptions &)> change;
        QStringList codes;
        QStringList balances;
        QStringList vendors;
    } cases[] = {
        { "every location", [](StockReportOptions &) {}, { "R0", "R2", "R3", "R4", "R6" },
            { "0.00", "5.00", "2.00", "-1.50", "0.00" }, { "Vendor One", "Vendor One", "", "", "" } },
        { "location A alone",
            [](StockReportOptions &o) {
                // The range only takes effect once allLocations is off; setting the areas alone
                // would leave the report on every location.
                o.allLocations = false;
                o.area1 = o.area2 = "A";
            },
            { "R0", "R2", "R3", "R4", "R5", "R6" }, { "0.00", "5.00", "0.00", "-1.50", "3.00", "0.00" },
            { "Vendor One", "Vendor One", "", "", "", "" } },
        { "as at the day after", [](StockReportOptions &o) { o.asAt = kToday + 1; }, { "R0", "R2", "R3", "R4" },
            { "0.00", "5.00", "2.00", "-1.50" }, { "Vendor One", "Vendor One", "", "" } },
        { "products R2 to R3",
            [](StockReportOptions &o) {
                o.prod1 = "R2";
                o.prod2 = "R3";
            },
            { "R2", "R3" }, { "5.00", "2.00" }, { "Vendor One", "" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts again from the full selection for each case, so that one case's change does not
        // carry into the next.
        StockReportOptions o = everything();
        c.change(o);
        auto report = makeStockReOrderReport(o);
        const report::BandLog log = run(*report);
        EXPECT_EQ(trimmed(log.texts("detail", "PROD_CODE")), c.codes);
        EXPECT_EQ(trimmed(log.texts("detail", "BAL")), c.balances);
        EXPECT_EQ(trimmed(log.texts("detail", "SHORTNAME")), c.vendors);
        const report::PrintedBand head = log.printed("pageHeader").front();
        EXPECT_EQ(head.text("RPT_TITLE").trimmed(), QStringLiteral("STOCK REORDER"));
        // The header names the locations the figures were taken over: All, or the two ends of the
        // range even when they are the same.
        EXPECT_EQ(head.text("G_AREA").trimmed(), o.allLocations ? QStringLiteral("All") : QStringLiteral("A to A"));
    }
}

TEST_F(StockLists, ReOrderPricesKeepTwoPlacesWhileQuantitiesFollowTheInventoryPlaces)
{
    company();
    // Set before the report is made and run. The setting reaches the balance, minimum stock and
    // minimum order, so 5 prints as 5.000 and 12 as 12.000, while the costs and the price keep two
    // places.
    GV_SYSOPTION.INVGRP.QTYDECPLACE = 3;
    StockReportOptions o = everything();
    o.prod1 = o.prod2 = "R2";
    auto report = makeStockReOrderReport(o);
    const report::BandLog log = run(*report);
    EXPECT_EQ(trimmed(log.texts("detail", "COST_LAST")), QStringList { "1.23" });
    EXPECT_EQ(trimmed(log.texts("detail", "COST_AVE")), QStringList { "1.10" });
    EXPECT_EQ(trimmed(log.texts("detail", "PRICE")), QStringList { "2.50" });
    EXPECT_EQ(trimmed(log.texts("detail", "BAL")), QStringList { "5.000" });
    EXPECT_EQ(trimmed(log.texts("detail", "MIN_STOCK")), QStringList { "5.000" });
    EXPECT_EQ(trimmed(log.texts("detail", "MIN_ORDER")), QStringList { "12.000" });
    EXPECT_EQ(log.printed("pageHeader").front().text("G_DATE1").trimmed(), QStringLiteral("15/12/2026"));
    // Nothing at or below its minimum: the "No Records" run.
    o.prod1 = o.prod2 = "R1";
    // R1 has a balance of 1 against a minimum of 0, so this selection leaves nothing to print. The
    // second argument of run names the status it should end with.
    auto none = makeStockReOrderReport(o);
    run(*none, report::RunResult::Status::NoRecords);
}

// Balance is on hand less committed, and available is that balance plus what is on order: with 10
// on hand, 4 committed and 3 on order, 6 and 9. Neither stops at zero, so 12 committed against 10
// gives -2. This needs no database, hence a plain TEST without the fixture.
TEST(StockAvailability, KeepsFourPlacesAndDerivesBalanceAndAvailable)
{
    // The last case tells the order of rounding. Rounded first, 0.00004 becomes 0 and 0.00005
    // becomes 0.0001, so available is 1.0001; rounding only the sum of 1 - 0.00004 + 0.00005 =
    // 1.00001 would give 1.0000.
    const struct {
        const char *committed, *onOrder, *onHand, *balance, *available;
    } cases[] = {
        { "4", "3", "10", "6.0000", "9.0000" },
        { "12", "0", "10", "-2.0000", "-2.0000" }, // committed above on hand
        { "0", "0", "0", "0.0000", "0.0000" },
        { "0.00004", "0.00005", "1", "1.0000", "1.0001" }, // each kept to four places first
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.committed);
        const StockAvailability a = stockAvailability(dec(c.committed), dec(c.onOrder), dec(c.onHand));
        EXPECT_EQ(a.balance.toString(4), QString::fromLatin1(c.balance));
        EXPECT_EQ(a.available.toString(4), QString::fromLatin1(c.available));
    }
}

// For A1 over every location, 10 + 5 = 15 is on hand and 4 + 1 = 5 committed, so the balance is
// 10; the 3 on order make 13 available. The order for 7 is dated a day late and left out. For
// location A the figures are 10, 4 and 6, yet the 3 ordered for B still count, giving 9.
TEST_F(StockLists, AvailabilityPrintsEveryProductWithOnOrderAtEveryLocation)
{
    rows.location("A");
    rows.location("B");
    product("A1", "0");
    product("A2", "0"); // nothing anywhere: zeros
    product("A3", "0"); // committed above on hand
    stock("A1", "A", "10");
    stock("A1", "B", "5");
    salesOrder(1, "A1", "A", "4");
    salesOrder(2, "A1", "B", "1");
    purchaseOrder(1, "A1", "B", "3");
    purchaseOrder(2, "A1", "A", "7", kToday + 1); // after the date
    stock("A3", "A", "1");
    salesOrder(3, "A3", "A", "3");
    // Sales and purchase quantities have their own decimal settings. With 1 and 0 here the
    // committed column prints 5.0 and the on-order column 3, while on hand, balance and available
    // stay at two places.
    GV_SYSOPTION.ORDERPROGRP.SOQTYDECPLACE = 1;
    GV_SYSOPTION.ORDERPROGRP.POQTYDECPLACE = 0;
    const struct {
        const char *name;
        bool all;
        QStringList onHand, committed, onOrder, available, balance;
    } cases[] = {
        { "every location", true, { "15.00", "0.00", "1.00" }, { "5.0", "0.0", "3.0" }, { "3", "0", "0" },
            { "13.00", "0.00", "-2.00" }, { "10.00", "0.00", "-2.00" } },
        { "location A: the purchase order at B still counts", false, { "10.00", "0.00", "1.00" },
            { "4.0", "0.0", "3.0" }, { "3", "0", "0" }, { "9.00", "0.00", "-2.00" }, { "6.00", "0.00", "-2.00" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StockReportOptions o = everything();
        o.allLocations = c.all;
        // Set in both cases, though the first has allLocations on: its expected 15.00 for A1 also
        // shows that the range is ignored then.
        o.area1 = o.area2 = "A";
        auto report = makeStockAvailReport(o);
        const report::BandLog log = run(*report);
        // Unlike the re-order list this one leaves no product out: A2, which has neither stock nor
        // orders, prints a line of zeros.
        EXPECT_EQ(trimmed(log.texts("detail", "PROD_CODE")), (QStringList { "A1", "A2", "A3" }));
        EXPECT_EQ(trimmed(log.texts("detail", "BAL")), c.onHand);
        EXPECT_EQ(trimmed(log.texts("detail", "COMM_QTY")), c.committed);
        EXPECT_EQ(trimmed(log.texts("detail", "ON_ORDER")), c.onOrder);
        EXPECT_EQ(trimmed(log.texts("detail", "AVAIL_QTY")), c.available);
        EXPECT_EQ(trimmed(log.texts("detail", "BAL2")), c.balance);
        EXPECT_EQ(log.printed("pageHeader").front().text("RPT_TITLE").trimmed(), QStringLiteral("STOCK AVAILABILITY"));
    }
}

TEST_F(StockLists, OutstandingDeliveryOrdersFollowTheMatchingRule)
{
    account("C1", "One");
    // The account helper does not set the full name this report prints, so the row is read back by
    // its code and updated. The buffer is cleared first so that nothing but the key value is in it
    // before the fetch.
    Access_COMPANY(ctx).clearBuffer();
    COMPANY_RECORD(ctx).ACC_CODE = "C1";
    ASSERT_TRUE(Access_COMPANY(ctx).fetch("ACC_CODE_KEY").ok());
    COMPANY_RECORD(ctx).COMPANYNAME = "Customer One";
    ASSERT_TRUE(Access_COMPANY(ctx).update().ok());
    const rt::Date first = kToday - 14, last = kToday;
    document(1, "SEO", "D1", "C1", first); // invoiced by its header; lines all linked
    document(2, "SEO", "D2", "C1", last); // another account's invoice names it; two of three lines linked
    document(3, "SEO", "D3", "C2", kToday - 3); // no lines, no invoice; account not on file
    document(4, "SRI", "D4", "C1", kToday - 2); // not a delivery order
    document(5, "SEO", "D5", "C1", first - 1); // before the range
    document(6, "SEO", "D6", "C1", last + 1); // after it
    document(7, "SEO", "D7", "C1", kToday - 1); // one line, its invoice deleted: a stale link
    invoice(101, "c1", "D1"); // the account as its key compares it
    invoice(102, "C9", "D2");
    // The number the key gave is kept because the line links below must point at an existing
    // receivables document. Its delivery order number is blank, so it settles nothing by its
    // header, only through the links.
    const std::int64_t billed = invoice(103, "C1", "");
    stockLine(1, 1);
    stockLine(1, 2);
    stockLine(2, 1);
    stockLine(2, 2);
    stockLine(2, 3);
    stockLine(7, 1);
    for (const auto &[tran, num] : { std::pair { 1, 1 }, { 1, 2 }, { 2, 1 }, { 2, 3 } })
        ASSERT_TRUE(kmtrade::writeDocumentLink(ctx, rt::Decimal(tran), std::int16_t(num), billed, 1).ok());
    // No receivables document 999 was written, so the link leads nowhere, and D7 is expected to
    // count as not invoiced under both rule 0 and rule 1.
    ASSERT_TRUE(kmtrade::writeDocumentLink(ctx, rt::Decimal(7), 1, 999, 1).ok());
    // Rule 0 goes by the invoice header: D1 drops out, while D2 stays because the invoice naming
    // it is for account C9. Rule 1 goes by lines and lists an order with at least one line lacking
    // a live link, so D3, without lines, drops out too. Rule 2 lists each delivery order in the
    // range, invoiced or not. In all three the order is by date, which puts D2 last.
    const struct {
        int rule;
        QStringList docs;
    } cases[] = {
        { 0, { "D3", "D7", "D2" } },
        { 1, { "D7", "D2" } },
        { 2, { "D1", "D3", "D7", "D2" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule);
        auto report = makeStockCheckDOReport({ first, last, c.rule });
        const report::BandLog log = run(*report);
        EXPECT_EQ(trimmed(log.texts("detail", "DOC_NO")), c.docs);
        // The names do not depend on the rule, so one case is enough. D3 comes first and belongs
        // to C2, which is not on file: it is listed with an empty name and not skipped.
        if (c.rule == 0)
            EXPECT_EQ(trimmed(log.texts("detail", "COMPANYNAME")), (QStringList { "", "Customer One", "Customer One" }));
        const report::PrintedBand head = log.printed("pageHeader").front();
        EXPECT_EQ(head.text("RPT_TITLE").trimmed(), QStringLiteral("OUTSTANDING D/O"));
        EXPECT_EQ(head.text("G_DATE1").trimmed(), QStringLiteral("01/12/2026"));
    }
    // The latest document is dated one day after kToday, so this range of five to nine days after
    // it holds none.
    auto none = makeStockCheckDOReport({ kToday + 5, kToday + 9, 0 });
    run(*none, report::RunResult::Status::NoRecords);
}

TEST_F(StockLists, TheDeliveryOrderPromptRefusesReversedDatesAndTakesTheRule)
{
    ui::ScriptedWindows windows;
    ui::WindowContext window;
    rt::ScriptedMessages messages;
    // The script is registered before the prompt is opened and runs while it is shown, so what it
    // leaves in the fields is what the call further down returns in its options.
    windows.on("GetDateDOCheck", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Outstanding Delivery Order"));
        w.setFieldText("G_DATE1", "15/12/2026");
        w.setFieldText("G_DATE2", "14/12/2026");
        // press reports that the button could be pressed, not that the entry was accepted; the
        // window staying open is what shows the refusal.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        // Makes both dates the same day, which is accepted: only an end before the start is
        // refused.
        w.setFieldText("G_DATE2", "15/12/2026");
        EXPECT_TRUE(w.press("G_OPT_1_1"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    DeliveryCheckOptions o;
    ASSERT_TRUE(GetDateDOCheck(window, QStringLiteral("Outstanding Delivery Order"), o));
    // One message in all: the first OK raised it and the second went through silently.
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text, QStringLiteral("Ending value lower than starting value."));
    EXPECT_EQ(o.date1, kToday);
    EXPECT_EQ(o.date2, kToday);
    EXPECT_EQ(o.rule, 1);
}

TEST_F(StockLists, TransactionsListOneTypeByDateOrByDocumentNumber)
{
    transactions();
    StockTranOptions o;
    // The types have to be loaded before the description can be looked up. The code itself is left
    // at its starting value, and the runs below list SEO documents with it.
    o.types = LoadStockTranTypes(ctx);
    ASSERT_EQ(o.types.size(), 2u);
    EXPECT_EQ(o.types[0].code.trimmed(), QStringLiteral("SEO"));
    o.typeDesc = GetStockTranTypeDesc(o.types, "SEO");
    EXPECT_EQ(o.typeDesc.trimmed(), QStringLiteral("Delivery Order"));
    // The range covers D300 and D100. The SEO document D200 is dated kToday and falls outside it,
    // and the stock-in D200 is inside but of the other type.
    o.date1 = kToday - 2;
    o.date2 = kToday - 1;
    {
        auto report = makeStockTransactionReport(o);
        const report::BandLog log = run(*report);
        // D100 has no lines but still prints its document band, which is why the sequence ends on
        // a document with no detail after it.
        EXPECT_EQ(log.sequence(), (QStringList { "document", "detail", "detail", "document" }));
        EXPECT_EQ(trimmed(log.texts("document", "DOC_NO")), (QStringList { "D300", "D100" }));
        EXPECT_EQ(trimmed(log.texts("detail", "QNTY")), (QStringList { "2.00", "-1.00" }));
        EXPECT_EQ(trimmed(log.texts("detail", "EXTENDED")), (QStringList { "3.01", "-1.50" }));
        const report::PrintedBand head = log.printed("pageHeader").front();
        EXPECT_EQ(head.text("STR").trimmed(), QStringLiteral("Delivery Order"));
        EXPECT_EQ(head.text("HDR1").trimmed(), QStringLiteral("Date: 13/12/2026 to 14/12/2026"));
    }
    // By document number the dates are not applied.
    o.order = 1;
    // D300 lies above this range. The SEO document D200 is now listed although its date is still
    // outside date1 and date2, and its one line for R3 is the only detail.
    o.doc1 = "D100";
    o.doc2 = "D250";
    // The price column stays but prints blank; the quantities are not affected.
    o.printPrice = false;
    {
        auto report = makeStockTransactionReport(o);
        const report::BandLog log = run(*report);
        EXPECT_EQ(trimmed(log.texts("document", "DOC_NO")), (QStringList { "D100", "D200" }));
        EXPECT_EQ(trimmed(log.texts("detail", "PROD_CODE")), QStringList { "R3" });
        EXPECT_EQ(trimmed(log.texts("detail", "PRICE")), QStringList { "" });
        EXPECT_EQ(log.printed("pageHeader").front().text("HDR1").trimmed(), QStringLiteral("Doc No: D100 to D250"));
    }
    // The summary adds every line as stored, in and out alike.
    o.order = 0;
    // D300 has 2 - 1 = 1 as quantity and 3.005 - 1.5 = 1.505 as amount; D100 has no lines and
    // shows zeros. printPrice is still off from the run above, and the summary prints its amounts
    // all the same.
    auto summary = makeStockTranSummaryReport(o);
    const report::BandLog log = run(*summary);
    EXPECT_EQ(trimmed(log.texts("detail", "DOC_NO")), (QStringList { "D300", "D100" }));
    EXPECT_EQ(trimmed(log.texts("detail", "QTY")), (QStringList { "1.00", "0.00" }));
    EXPECT_EQ(trimmed(log.texts("detail", "AMT")), (QStringList { "1.51", "0.00" }));
}

TEST_F(StockLists, TheTransactionPromptStartsAtDeliveryOrdersAndSwitchesItsRanges)
{
    transactions();
    ui::ScriptedWindows windows;
    ui::WindowContext window;
    rt::ScriptedMessages messages;
    StockTranOptions o;
    o.types = LoadStockTranTypes(ctx);
    o.printPrice = false;
    // Together with printPrice off this makes the choice the caller's: the prompt shows the box
    // disabled, and the value has to come back unchanged at the end.
    o.priceFixed = true;
    windows.on("GetDate", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText("TYPE").trimmed(), QStringLiteral("Delivery Order"));
        EXPECT_FALSE(w.isEnabled("PRINT_PRICE"));
        EXPECT_TRUE(w.isEnabled("G_DATE1"));
        EXPECT_FALSE(w.isEnabled("DOC1"));
        // Switching to document numbers swaps which range can be edited; the dates keep their
        // values but are no longer checked.
        EXPECT_TRUE(w.press("ORDER_1"));
        EXPECT_FALSE(w.isEnabled("G_DATE1"));
        // Reversed dates no longer matter; reversed document numbers do.
        w.setFieldText("G_DATE1", "15/12/2026");
        w.setFieldText("G_DATE2", "01/12/2026");
        w.setFieldText("DOC1", "D9");
        w.setFieldText("DOC2", "D1");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        // Both ends are now D1, an accepted range of one document. The dates are still reversed,
        // so the single message counted below came from the document numbers alone.
        w.setFieldText("DOC1", "D1");
        // The prompt is given the description; on OK it comes back as the matching code, SRI, from
        // the list of types loaded above.
        w.setFieldText("TYPE", "Stock In");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    ASSERT_TRUE(GetDate(window, QStringLiteral("Inventory Transaction Summary"), o));
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(o.order, 1);
    EXPECT_EQ(o.typeCode.trimmed(), QStringLiteral("SRI"));
    EXPECT_EQ(o.typeDesc.trimmed(), QStringLiteral("Stock In"));
    EXPECT_EQ(o.doc1, QStringLiteral("D1"));
    EXPECT_FALSE(o.printPrice);
}

// K1 starts with the 10 from before the period. S1 brings 4 in, giving 14, the opening row 3,
// giving 17, S3 takes 1 out, giving 16, and S2 takes 2 out, giving 14. With K2's 5 the grand total
// is 19. Limited to accounts C1 to OPEN, S3 is missing and K1 closes at 15, so the total is 20.
TEST_F(StockLists, TheStockCardBringsForwardListsThePeriodAndClosesAtTheCalculatedStock)
{
    rows.location("A");
    account("C1", "Customer");
    product("K1", "0");
    product("K2", "0"); // brought forward only
    product("K3", "0"); // nothing: skipped
    stock("K1", "A", "10", "0", kToday - 10);
    stock("K1", "A", "3", "0", kToday - 3); // an opening row inside the period
    stock("K1", "A", "50", "0", kToday + 1); // after it
    stock("K2", "A", "5");
    itemLine(document(11, "SRI", "S1", "C1", kToday - 5), 1, "K1", "4", "8"); // on the first day
    // Dated before the period, its posted line inside it.
    postedLine(document(12, "SEO", "S2", "C1", kToday - 8), 1, "K1", "2", kToday - 1, "O");
    itemLine(document(13, "SEO", "S3", "ZZ", kToday - 2), 1, "K1", "1", "3"); // an account outside C1 to OPEN
    // The blank entry in the middle of docs is the opening row, which has no document number and
    // is kept even when accounts are limited. The blank at the end has no counterpart in balances,
    // so docs is one entry longer.
    const struct {
        const char *name;
        bool allAccounts;
        QStringList docs;
        QStringList balances;
        const char *grand;
    } cases[] = {
        { "every account", true, { "S1", "", "S3", "S2", "" }, { "14.00", "17.00", "16.00", "14.00" }, "19.00" },
        { "accounts C1 to OPEN", false, { "S1", "", "S2", "" }, { "14.00", "17.00", "15.00" }, "20.00" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StockCardOptions o;
        o.date1 = kToday - 5;
        o.date2 = kToday;
        o.allAccounts = c.allAccounts;
        o.acc1 = "C1";
        o.acc2 = "OPEN";
        auto report = makeStockCardReport(o);
        const report::BandLog log = run(*report);
        // A product gets a header when it has stock brought forward or movements; K3 has neither
        // and does not appear.
        EXPECT_EQ(trimmed(log.texts("product.header", "PROD_CODE")), (QStringList { "K1", "K2" }));
        EXPECT_EQ(trimmed(log.texts("product.header", "BF")), (QStringList { "10.00", "5.00" }));
        QStringList docs = trimmed(log.texts("detail", "BILL_CODE"));
        docs << QString(); // K2's empty band
        EXPECT_EQ(docs, c.docs);
        EXPECT_EQ(trimmed(log.texts("detail", "BAL")), c.balances);
        EXPECT_EQ(log.printed("pageFooter").back().text("GT").trimmed(), QString::fromLatin1(c.grand));
        if (c.allAccounts) {
            // The closing balance is the calculated stock at the period's end.
            abc::Context caller { kmdata::registry() };
            EXPECT_EQ(CALCSTOCKBF(caller, QString(10, QChar(0xFF)), kToday, QString(), "K1").toString(2),
                c.balances.back());
            // Each row fills one side and prints 0.00 on the other. The opening row counts as
            // quantity in, so the footer total is 4 + 3 = 7; the 10 brought forward is not part of
            // it.
            EXPECT_EQ(trimmed(log.texts("detail", "QTY_IN")), (QStringList { "4.00", "3.00", "0.00", "0.00" }));
            EXPECT_EQ(trimmed(log.texts("detail", "QTY_OUT")), (QStringList { "0.00", "0.00", "1.00", "2.00" }));
            EXPECT_EQ(trimmed(log.texts("product.footer", "P_QTY_IN")), (QStringList { "7.00", "0.00" }));
            EXPECT_EQ(trimmed(log.texts("detail", "AMOUNT")), (QStringList { "8.00", "0.00", "3.00", "0.00" }));
        }
    }
    // A run with prices off and the other choices at their starting values: the amounts turn
    // blank, while the quantities print as before.
    StockCardOptions o;
    o.date1 = kToday - 5;
    o.date2 = kToday;
    o.printPrice = false;
    auto report = makeStockCardReport(o);
    const report::BandLog log = run(*report);
    EXPECT_EQ(trimmed(log.texts("detail", "AMOUNT")), (QStringList { "", "", "", "" }));
    EXPECT_EQ(trimmed(log.texts("detail", "QTY_IN")), (QStringList { "4.00", "3.00", "0.00", "0.00" }));
}

// A new stock document another workstation's form holds, of the chosen type and dated inside the
// ranges, is listed nowhere and moves nothing on the card until its OK; then it is as any other.
TEST_F(StockLists, ANewDocumentAnotherFormIsTypingIsListedOnlyOnceItsOkHasRun)
{
    rows.location("A");
    account("C1", "Customer");
    product("K1", "0");
    itemLine(document(1, "SEO", "S1", "C1", kToday - 1), 1, "K1", "2", "3");
    const int typed = document(2, "SEO", "S2", "C1", kToday);
    // Made directly after document(), with the header access that has just written S2. The item
    // line below goes through another access, so the header record is not touched again until
    // save().
    testsupport::ReservedDocument typing(ctx, Access_STC_HDR(ctx));
    // A line under it counts no more than its header: the card reads lines by product.
    itemLine(typed, 1, "K1", "5", "7.5");
    StockCardOptions card;
    card.date1 = kToday - 5;
    card.date2 = kToday;
    // The type is not set here; both documents are SEO, which the starting options select.
    StockTranOptions byDate;
    byDate.date1 = kToday - 5;
    byDate.date2 = kToday;
    StockTranOptions byNumber = byDate;
    byNumber.order = 1;
    byNumber.doc1 = "S1";
    byNumber.doc2 = "S9";
    // Each entry holds a function and not a finished report, because each listing is run twice,
    // before and after the save, and each run needs a new report. The functions take the option
    // structs by reference, so these must outlive the table.
    const struct {
        const char *name;
        std::function<std::unique_ptr<report::ReportProcedure>()> report;
        const char *band;
        const char *field;
    } runs[] = {
        { "stock card", [&] { return makeStockCardReport(card); }, "detail", "BILL_CODE" },
        { "outstanding delivery orders", [] { return makeStockCheckDOReport({ kToday - 5, kToday, 2 }); }, "detail",
            "DOC_NO" },
        { "transactions by date", [&] { return makeStockTransactionReport(byDate); }, "document", "DOC_NO" },
        { "transactions by number", [&] { return makeStockTransactionReport(byNumber); }, "document", "DOC_NO" },
        { "transaction summary", [&] { return makeStockTranSummaryReport(byDate); }, "detail", "DOC_NO" },
    };
    // The optional field reads another column of the same band. It is used for the card's balance
    // through runs[0], so the stock card has to stay the first entry.
    const auto listed = [&](const auto &r, const char *field = nullptr) {
        auto report = r.report();
        return trimmed(run(*report).texts(r.band, field ? field : r.field));
    };
    for (const auto &r : runs)
        EXPECT_EQ(listed(r), QStringList { "S1" }) << r.name;
    // There is no opening stock, so S1's 2 units out leave -2. The held document's 5 units appear
    // only after the save, when the balance goes on to -7.
    EXPECT_EQ(listed(runs[0], "BAL"), QStringList { "-2.00" });
    typing.save();
    for (const auto &r : runs)
        EXPECT_EQ(listed(r), (QStringList { "S1", "S2" })) << r.name;
    EXPECT_EQ(listed(runs[0], "BAL"), (QStringList { "-2.00", "-7.00" }));
}

// A movement the card cannot add to its work table ends the run with its message, the driver's text
// and the work table's file; nothing is previewed.
TEST_F(StockLists, TheStockCardEndsOnAMovementItCannotAddSayingWhichFile)
{
    rows.location("A");
    product("K1", "0");
    stock("K1", "A", "10", "0", kToday - 10);
    // The runner is shared by the whole process. It is replaced so that no dialog opens, and any
    // preview is counted as a failure; the empty runner set further down takes it away again for
    // later tests.
    setPreviewDialogRunner([](QDialog &) {
        ADD_FAILURE() << "nothing is previewed";
        return 0;
    });
    rt::ScriptedMessages messages;
    {
        // Lives only in this block, so that work rows are refused for this run and accepted again
        // once it ends.
        const testsupport::RefusedWorkRows refused("wstock_");
        StockCardOptions o;
        o.date1 = kToday - 5;
        o.date2 = kToday;
        auto report = makeStockCardReport(o);
        EXPECT_EQ(runReportFrame(*report).status, report::RunResult::Status::Failed);
    }
    setPreviewDialogRunner({});
    ASSERT_EQ(messages.count(), 1);
    const QString text = messages.last().text;
    const QString message = QStringLiteral("Unable to add record for report generation.|File error =|");
    EXPECT_TRUE(text.startsWith(message)) << text.toStdString();
    // The fixed message holds characters with a special meaning in an expression, so it is
    // compared above as plain text and skipped here by its length. After it must come some driver
    // text without a bar, then a bar and the path of a .tps file whose name starts with wstock_
    // and a number.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^.{%1}[^|]+\\|File=\\S*wstock_\\d+_\\w+\\.tps$").arg(message.size()),
        QRegularExpression::CaseInsensitiveOption)))
        << text.toStdString();
    EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));
}

// Cancel while the card gathers its movements asks "Abort process?": No goes on to the pages, Yes
// ends the run with nothing shown. The box shows the document being read.
TEST_F(StockLists, CancelDuringTheCardAsksAbortProcessAndNoGoesOnToItsPages)
{
    rows.location("A");
    account("C1", "Customer");
    product("K1", "0");
    product("K2", "0");
    // Two movements on different days, so that a run held at the first shows S1 in the progress
    // window and still has work left.
    itemLine(document(11, "SRI", "S1", "C1", kToday - 5), 1, "K1", "4", "8");
    itemLine(document(12, "SRI", "S2", "C1", kToday - 4), 1, "K2", "1", "2");
    const QString clerk = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
    GV_CSYSTEM.UP.USERID = "CLERK";
    GV_CSYSTEM.UP.OID = clerk;
    // The report is started through the menu dispatcher, so the signed-on user needs the right for
    // it; 8819 is the right that goes with report 100.
    grant(clerk, 8819, QStringLiteral("Yes"), QStringLiteral("Stock report"));
    int previews = 0;
    // The runner in place before is kept and put back at the end. This one shows nothing and only
    // counts.
    PreviewDialogRunner old = setPreviewDialogRunner([&previews](QDialog &) {
        ++previews;
        return 0;
    });
    // The second value is how many previews the answer should add: No lets the run go on to its
    // one preview, Yes ends it with none.
    const struct {
        rt::Button answer;
        int previews;
    } cases[] = { { rt::Button::No, 1 }, { rt::Button::Yes, 0 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.previews);
        const int before = previews;
        boxes.clear();
        // Made anew in each round, since release() lets the held run go and the next round needs
        // one that stops again.
        testsupport::HeldWorkRows held("wstock_");
        ui::ScriptedWindows windows;
        windows.on("GetStock", [](ui::WindowManager &w) {
            w.setFieldText("G_DATE1", rt::FORMAT(std::int32_t(kToday - 5), QStringLiteral("@d6")));
            w.setFieldText("G_DATE2", rt::FORMAT(std::int32_t(kToday), QStringLiteral("@d6")));
            EXPECT_TRUE(w.press("OK"));
        });
        // Registered before the dispatcher is called, because that call shows the prompt and then
        // this progress window before it returns.
        windows.on("R_StockCard", [&](ui::WindowManager &progress) {
            EXPECT_EQ(progress.title(), QStringLiteral("Report Pre-processing"));
            // Waits until the run has stopped at its work row. Without this the text checked below
            // might not have been set yet, or the run might already be over.
            held.waitReached();
            QCoreApplication::processEvents(); // the text the run told before it was held
            EXPECT_EQ(progress.fieldText("USERSTRING"), QStringLiteral("Processing: 10/12/2026 S1"));
            // The answer has to be in place before Cancel is pressed, as the question comes up in
            // the course of that press.
            boxes.answer(c.answer);
            EXPECT_TRUE(progress.press("Cancel"));
            // Released only after Cancel was pressed and answered; the other way round the run
            // could finish before the question was asked.
            held.release();
            progress.unscripted();
        });
        KMRPTB(QString(), QString(), 100);
        EXPECT_EQ(windows.pending(), 0);
        EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("Abort process?") });
        // Compared with the count at the start of the round, because the counter runs on over both
        // answers.
        EXPECT_EQ(previews, before + c.previews);
    }
    setPreviewDialogRunner(std::move(old));
    // The signed-on user is global state and would otherwise stay in force for tests that run
    // later.
    GV_CSYSTEM.UP.USERID.clear();
    GV_CSYSTEM.UP.OID.clear();
}

// The card as its prompt starts takes every document, one without an account too, and every
// location, the blank one too: it closes at the stock on hand.
TEST_F(StockLists, TheCardAsItsPromptStartsClosesAtTheStockOnHand)
{
    rows.location("A");
    rows.location("B");
    account("C1", "Customer");
    account("V1", "Vendor");
    product("K1", "0");
    stock("K1", "", "20"); // the product's default location
    itemLine(document(21, "SRI", "IN1", "C1", kToday - 4), 1, "K1", "2", "3");
    itemLine(document(22, "SAO", "ADJ1", "", kToday - 2), 1, "K1", "5", "0"); // an adjustment out
    ui::ScriptedWindows windows;
    ui::WindowContext window;
    rt::ScriptedMessages messages;
    // The script enters only the dates and leaves the other ranges as the prompt opened them. What
    // is tested is that those starting ranges exclude nothing.
    windows.on("GetStock", [&](ui::WindowManager &w) {
        w.setFieldText("G_DATE1", rt::FORMAT(std::int32_t(kToday - 5), QStringLiteral("@d6")));
        w.setFieldText("G_DATE2", rt::FORMAT(std::int32_t(kToday), QStringLiteral("@d6")));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    StockCardOptions o;
    ASSERT_TRUE(GetStock(window, QStringLiteral("Stock Card"), o));
    auto report = makeStockCardReport(o);
    // Run directly with a log, not through the fixture's run, because the finished pages are
    // needed as well as the bands.
    report::BandLog log;
    report::Progress progress;
    const report::RunResult result = report::runReport(*report, progress, &log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    // The 20 at the blank location are brought forward, the 2 received give 22 and the adjustment
    // of 5 out gives 17, the same figure the calculation returns below.
    EXPECT_EQ(trimmed(log.texts("product.header", "BF")), QStringList { "20.00" });
    EXPECT_EQ(trimmed(log.texts("detail", "BILL_CODE")), (QStringList { "IN1", "ADJ1" }));
    EXPECT_EQ(trimmed(log.texts("detail", "BAL")), (QStringList { "22.00", "17.00" }));
    abc::Context caller { kmdata::registry() };
    EXPECT_EQ(CALCSTOCKBF(caller, QString(10, QChar(0xFF)), kToday, QString(), "K1").toString(2), "17.00");
    // The log tells which bands were printed; the text of the pages also shows that the document
    // without an account reached the paper.
    const auto text = report::pagesToText(result.pages);
    ASSERT_TRUE(text.ok());
    EXPECT_TRUE(text.value().contains(QStringLiteral("ADJ1"))) << text.value().toStdString();
    EXPECT_EQ(messages.count(), 0);
}

// The balance at a date and at a later one from one pass is what the calculation gives at each:
// opening rows and lines on either side of the dates, posted lines by their own dates, lines
// without their documents, locations in and out of the range.
TEST_F(StockLists, TheStockAtTwoDatesIsTheCalculatedStockAtEach)
{
    rows.location("A");
    rows.location("B");
    product("K1", "0");
    // By these rows location A holds 10 + 4 - 2 = 12 at kToday and 12 - 1.5 + 6 = 16.5 three days
    // later. Location B has nothing until the day after that, when 3 in and 1 out leave 2.
    stock("K1", "A", "10", "0", kToday - 10);
    stock("K1", "B", "3", "1", kToday + 4); // only after the first date
    itemLine(document(11, "SRI", "S1", "C1", kToday - 5), 1, "K1", "4", "8");
    itemLine(document(12, "SEO", "S2", "C1", kToday + 2), 1, "K1", "1.5", "3"); // out, only after it
    postedLine(document(13, "SEO", "S3", "C1", kToday + 9), 1, "K1", "2", kToday - 1, "O"); // posted before it
    postedLine(99, 1, "K1", "6", kToday + 3, "I"); // its document gone
    itemLine(98, 1, "K1", "7", "0"); // unposted, its document gone: never counts
    // From a blank to the highest possible code, then B alone, where the stock is 0 at the first
    // date, then A alone. The second value is the upper end, passed before the lower one in the
    // calls below.
    const struct {
        const char *low;
        const char *high;
    } ranges[] = { { "", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF" }, { "B", "B" }, { "A", "A" } };
    for (const auto &r : ranges) {
        const QString high = QString::fromLatin1(r.high), low = QString::fromLatin1(r.low);
        // The later date is tried equal to the first one, in the middle of the movements, and at
        // the largest date value, which takes in all that is dated.
        for (const std::int32_t later : { kToday, kToday + 3, std::numeric_limits<std::int32_t>::max() }) {
            SCOPED_TRACE(QString(low + QStringLiteral(" ") + QString::number(later)).toStdString());
            abc::Context caller { kmdata::registry() };
            const auto [at, then] = stockAtTwoDates(caller, high, kToday, later, low, QStringLiteral("K1"));
            // Both results are compared with the single-date calculation and not with fixed
            // figures, so the two must be kept in step when the rules for counting change.
            EXPECT_EQ(at, CALCSTOCKBF(caller, high, kToday, low, QStringLiteral("K1")));
            EXPECT_EQ(then, CALCSTOCKBF(caller, high, later, low, QStringLiteral("K1")));
        }
    }
}

// A line whose document is gone: a posted one counts by its own date and letter unless an account
// range asks for the document's account; an unposted one never counts.
TEST_F(StockLists, TheStockCardCountsAPostedLineWithoutItsDocumentOnlyForEveryAccount)
{
    rows.location("A");
    product("K1", "0");
    stock("K1", "A", "10", "0", kToday - 10);
    // No document 99 or 98 is ever inserted, so these lines have no header to give an account,
    // date or type.
    postedLine(99, 1, "K1", "6", kToday - 1, "I");
    itemLine(98, 1, "K1", "7", "0");
    for (const bool all : { true, false }) {
        SCOPED_TRACE(all);
        StockCardOptions o;
        o.date1 = kToday - 5;
        o.date2 = kToday;
        o.allAccounts = all;
        // Even a range that starts at the blank account does not take in a line without its
        // document: the total is then 10, against 10 + 6 = 16 for every account.
        o.acc1 = "";
        o.acc2 = "OPEN";
        auto report = makeStockCardReport(o);
        const report::BandLog log = run(*report);
        EXPECT_EQ(trimmed(log.texts("detail", "QTY_IN")), all ? QStringList { "6.00" } : QStringList {});
        EXPECT_EQ(log.printed("pageFooter").back().text("GT").trimmed(), QString::fromLatin1(all ? "16.00" : "10.00"));
    }
}

// The stock card's prompt starts at the first and last products, and from a blank account and location
// to the last, checks accounts, locations, products and then dates, looks an unknown code up and takes
// a blank one.
TEST_F(StockLists, TheStockCardPromptStartsAtTheFirstAndLastCodesAndLooksUpUnknownOnes)
{
    company();
    // A second account, so that the range can be entered reversed as V1 to A1; it is added after
    // V1 but sorts before it.
    account("A1", "First");
    ui::ScriptedWindows windows;
    ui::WindowContext window;
    rt::ScriptedMessages messages;
    // Gives the name of the entry that has the focus, or an empty string when none has, so a lost
    // focus shows as a failed comparison and not a crash.
    const auto focused = [](ui::WindowManager &w) {
        QWidget *f = w.window()->focusWidget();
        return f ? f->objectName() : QString();
    };
    windows.on("GetStock", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Stock Card"));
        // It opens on its first field, the first date, which shows the user's date format while blank.
        EXPECT_EQ(focused(w), QStringLiteral("G_DATE1"));
        EXPECT_EQ(qobject_cast<QLineEdit *>(w.control("G_DATE2"))->placeholderText(), QStringLiteral("DD/MM/YYYY"));
        // Products start at the first code on file, but accounts and locations at a blank, so that
        // documents and stock without one are taken in as well.
        const std::pair<const char *, const char *> starts[]
            = { { "G_PROD1", "R0" }, { "G_PROD2", "R6" }, { "G_ID_NO1", "" }, { "G_ID_NO2", "V1" },
                  { "G_AREA1", "" }, { "G_AREA2", "B" } };
        for (const auto &[field, value] : starts) {
            EXPECT_EQ(w.fieldText(QString::fromLatin1(field)), QString::fromLatin1(value)) << field;
            EXPECT_TRUE(w.isVisible(QString::fromLatin1(field) + QStringLiteral("_LOOKUP"))) << field;
        }
        EXPECT_FALSE(w.isVisible(QStringLiteral("G_PROD_ALL")));
        // Accounts, products and dates are all reversed at once. Each OK reports the first fault
        // and moves the focus to it, so correcting one at a time brings out the order of the
        // checks, with three messages in total.
        w.setFieldText("G_ID_NO1", "V1");
        w.setFieldText("G_ID_NO2", "A1");
        w.setFieldText("G_PROD1", "R6");
        w.setFieldText("G_PROD2", "R0");
        w.setFieldText("G_DATE1", "15/12/2026");
        w.setFieldText("G_DATE2", "01/12/2026");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(focused(w), QStringLiteral("G_ID_NO1"));
        w.setFieldText("G_ID_NO1", "A1");
        w.setFieldText("G_ID_NO2", "V1");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_EQ(focused(w), QStringLiteral("G_PROD1"));
        w.setFieldText("G_PROD1", "R0");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_EQ(focused(w), QStringLiteral("G_DATE1"));
        EXPECT_EQ(messages.count(), 3);
        w.setFieldText("G_DATE1", "01/12/2026");
        w.setFieldText("G_DATE2", "15/12/2026");
        // A code not on file opens its selection; cancelled, the prompt stays at that entry.
        const auto opened = windows.opened().size();
        w.setFieldText("G_PROD2", "NOPE");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_GT(windows.opened().size(), opened);
        EXPECT_EQ(focused(w), QStringLiteral("G_PROD2"));
        w.setFieldText("G_PROD2", "R4");
        w.setFieldText("G_AREA1", "");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    StockCardOptions o;
    ASSERT_TRUE(GetStock(window, QStringLiteral("Stock Card"), o));
    EXPECT_FALSE(o.allProducts);
    // R4 replaced the unknown code and is now the upper end; the accounts come back in their
    // corrected order and the blank first location is kept as blank.
    EXPECT_EQ(o.prod1, QStringLiteral("R0"));
    EXPECT_EQ(o.prod2, QStringLiteral("R4"));
    EXPECT_EQ(o.acc1, QStringLiteral("A1"));
    EXPECT_EQ(o.acc2, QStringLiteral("V1"));
    EXPECT_EQ(o.area1, QString());
    EXPECT_EQ(o.area2, QStringLiteral("B"));
    EXPECT_EQ(stockCardCommand().progressTitle, QStringLiteral("Report Pre-processing"));
}

TEST_F(StockLists, TheProductDatePromptAsksRangesAndADateOnly)
{
    company();
    ui::ScriptedWindows windows;
    ui::WindowContext window;
    rt::ScriptedMessages messages;
    windows.on("GetProductDate", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Stock Reorder"));
        EXPECT_EQ(w.fieldText("G_PROD1"), QStringLiteral("R0"));
        EXPECT_EQ(w.fieldText("G_PROD2"), QStringLiteral("R6"));
        EXPECT_EQ(w.fieldText("G_DATE1"), QStringLiteral("15/12/2026"));
        EXPECT_EQ(w.control("G_TYPE_1"), nullptr); // no balances choice
        EXPECT_EQ(w.control("G_OPT_1"), nullptr); // no product types
        // R4 to R2 is reversed and refused. Setting the first product to R2 then gives a range of
        // one product, which is accepted, so one message is counted.
        w.setFieldText("G_PROD1", "R4");
        w.setFieldText("G_PROD2", "R2");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        w.setFieldText("G_PROD1", "R2");
        // Choosing the selection comes before the two location codes and is what turns
        // allLocations off in the result.
        EXPECT_TRUE(w.press("G_AREA_SEL"));
        w.setFieldText("G_AREA1", "B");
        w.setFieldText("G_AREA2", "B");
        w.setFieldText("G_DATE1", "16/12/2026");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    StockReportOptions o;
    ASSERT_TRUE(GetProductDate(window, QStringLiteral("Stock Reorder"), o));
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(o.prod1, QStringLiteral("R2"));
    EXPECT_EQ(o.prod2, QStringLiteral("R2"));
    EXPECT_FALSE(o.allLocations);
    EXPECT_EQ(o.area1, QStringLiteral("B"));
    EXPECT_EQ(o.asAt, kToday + 1);
    // The prompt is opened a second time to check that Cancel is reported to the caller as false.
    windows.on("GetProductDate", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Cancel")); });
    EXPECT_FALSE(GetProductDate(window, QStringLiteral("Stock Reorder"), o));
}

// Without a caller's title each prompt shows its own caption.
TEST_F(StockLists, ThePromptsKeepTheirOwnCaptionWithoutACallersTitle)
{
    company();
    ui::ScriptedWindows windows;
    ui::WindowContext window;
    rt::ScriptedMessages messages;
    StockReportOptions product;
    StockCardOptions card;
    StockTranOptions tran;
    const struct {
        const char *procedure;
        const char *caption;
        std::function<bool()> open;
    } prompts[] = {
        { "GetProduct2", "Print Product Summary", [&] { return GetProduct2(window, QString(), product); } },
        { "GetProduct3", "Print Product Summary", [&] { return GetProduct3(window, QString(), product); } },
        { "GetProductDate", "Print Product Summary", [&] { return GetProductDate(window, QString(), product); } },
        { "GetStock", "Print Stock Card", [&] { return GetStock(window, QString(), card); } },
        { "GetDate", "Print Inventory Transaction Movement", [&] { return GetDate(window, QString(), tran); } },
    };
    for (const auto &p : prompts) {
        QString shown;
        // The title is copied out while the window is open and compared after it has closed; each
        // prompt is cancelled, so no options need to be filled in.
        windows.on(QString::fromLatin1(p.procedure), [&shown](ui::WindowManager &w) {
            shown = w.title();
            w.press("Cancel");
        });
        EXPECT_FALSE(p.open()) << p.procedure;
        EXPECT_EQ(shown, QString::fromLatin1(p.caption)) << p.procedure;
    }
}

// The menu's path: the dispatcher checks the right, shows the prompt and previews the pages.
TEST_F(StockLists, TheMenuCommandsShowTheirPromptsAndPreviewTheirPages)
{
    company();
    transactions();
    account("C1", "Customer"); // the documents' account: the stock card starts at the accounts on file
    // The two lists go together by position: right 8833 with report 105, and so on to 8819 with
    // report 100. A report added to one needs its partner at the same place in the other.
    expectMenuCommandsPreview({ 8833, 8835, 8828, 8810, 8811, 8819 },
        { { 105, "GetProductDate" }, { 108, "GetProductDate" }, { 107, "GetDateDOCheck" }, { 103, "GetDate" },
            { 102, "GetDate" }, { 100, "GetStock" } },
        [](std::int16_t code, ui::WindowManager &w) {
            // Reports 105 and 108 use the product and date prompt, which already starts at a
            // usable date. The others are given the whole of December 2026, which covers the
            // documents transactions() writes around kToday.
            if (code != 105 && code != 108) {
                w.setFieldText("G_DATE1", "01/12/2026");
                w.setFieldText("G_DATE2", "31/12/2026");
            }
        });
}

} // namespace
