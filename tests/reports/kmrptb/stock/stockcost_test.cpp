// The stock costing reports (status and value, group status and value, stock value) and the stock
// movement reports over a small company, their prompts, the spreadsheet and the menu commands.
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/stcmprc.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/frame/previewer.h"
#include "reports/kmrptb/kmrptb.h"
#include "reports/kmrptb/stock/stockcosting.h"
#include "reports/kmrptb/stock/stockmovement.h"
#include "services/sentworkbook.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/platform/office/xlsxread.h"
#include "tests/support/decimals.h"
#include "tests/support/reserveddocument.h"
#include "tests/reports/kmrptb/stock/stockreportfixture.h"
#include "tests/support/stockfixture.h"

#include <QApplication>
#include <QDirIterator>
#include <QTabWidget>

using namespace kmdata;

namespace
{

using testsupport::dec;

using stock_test::kToday;
// The first day of the test period. Most tests count their dates from it, and an opening balance
// falls ten days earlier, on 21 November 2026, so it reads as stock brought forward.
const rt::Date kStart = rt::makeDate(2026, 12, 1);

// Base for the stock costing tests and, through StockMovement, for the movement tests. A test
// first fills the tables with the row helpers, then builds a report from an options struct and
// compares the printed bands with texts worked out by hand. The helpers share the record buffers
// and the document counters, so line() has to follow the document() it belongs to.
class StockCost : public stock_test::StockReportInstallation
{
protected:
    void SetUp() override
    {
        // The list also names tables that only the movement tests fill, COMPANY and SYS_ANO, so
        // StockMovement needs no SetUp of its own.
        setUp({ &Access_PRODUCT(ctx), &Access_STC_BAL(ctx), &Access_STC_LOC(ctx), &Access_STC_HDR(ctx),
            &Access_STCITEM(ctx), &Access_GROUP(ctx), &Access_STCMPRC(ctx), &Access_COMPANY(ctx), &Access_SYS_ANO(ctx) });
        // RM is the base currency the monthly average costs are matched against: a record kept in
        // USD is passed over.
        GV_CSYSTEM.KM.CURRENCY = "RM";
        // The current period supplies the starting dates of the period prompts, 01/12/2026 to
        // 31/12/2026. The stock value prompt starts from today's date instead.
        GV_CSYSTEM.KM.CUR_START_DATE = kStart;
        GV_CSYSTEM.KM.CUR_END_DATE = rt::makeDate(2026, 12, 31);
        GV_SYSOPTION.INVGRP.PRICEDECPLACE = 2;
    }

    // A failed ASSERT inside a helper like this one leaves only the helper, so the test itself
    // goes on and its later expectations may fail as well.
    void group(const char *code, const char *desc)
    {
        Access_GROUP(ctx).PRIMEFIELDS();
        GROUP_RECORD(ctx).TYPE = "P";
        GROUP_RECORD(ctx).GROUP = code;
        GROUP_RECORD(ctx).DESC = desc;
        ASSERT_TRUE(Access_GROUP(ctx).insert().ok());
    }
    // The costs and prices are all different so that a printed figure tells which one was used:
    // average 2, last 3, frPrice 4 and selling price 10. A balance of 14 is thus worth 28.00 at
    // average cost and 140.00 at the selling price.
    void product(const char *code, const char *group, const char *inactive = "")
    {
        rows.product({ .code = code, .group = group, .status = inactive, .costLast = "3", .costAve = "2", .frPrice = "4",
            .price1 = "10" });
    }
    // The default unit cost of 1 matches none of the product's own costs, so a value built from
    // the opening row by mistake would show up at once.
    void opening(
        const char *product, const char *location, const char *qty, const char *cost = "1", rt::Date date = kStart - 10)
    {
        rows.opening({ .product = product, .location = location, .date = date, .in = qty, .cost = cost });
    }
    // A document of one line.
    void move(const char *type, rt::Date date, const char *product, const char *location, const char *qty,
        const char *extended = "0")
    {
        // The header has to come first, because line() attaches to whatever transaction number
        // document() set last.
        document(type, date);
        line(product, location, qty, extended);
    }
    // Writes a header without lines. Several line() calls may follow, and they all belong to it
    // until the next document() call.
    void document(
        const char *type, rt::Date date, const char *account = "", const char *currency = "RM", const char *rate = "1")
    {
        Access_STC_HDR(ctx).PRIMEFIELDS();
        STC_HDR_Record &h = STC_HDR_RECORD(ctx);
        // The counter goes up for each document, including those made through move(), and also
        // forms the document number. The third document of a test is therefore D3, which is how
        // the expected lists name them.
        h.TRAN_NO = ++m_tran;
        h.SRC_MODULE = type;
        h.DOC_NO = QStringLiteral("D%1").arg(m_tran);
        h.DATE = date;
        h.ACC_CODE = account;
        h.CUR = currency;
        h.EX_RATE = dec(rate);
        h.PO_NO = "PO-1";
        ASSERT_TRUE(Access_STC_HDR(ctx).insert().ok());
        // Line numbers restart at 1 for each document, since the next line() raises the counter
        // before using it.
        m_num = 0;
    }
    // A line of the last document.
    void line(const char *product, const char *location, const char *qty, const char *extended = "0")
    {
        // PRIMEFIELDS comes before the fields are set in each of these helpers, so that a field
        // the helper doesn't name carries nothing over from the previous row.
        Access_STCITEM(ctx).PRIMEFIELDS();
        STCITEM_Record &l = STCITEM_RECORD(ctx);
        l.TRAN_NO = m_tran;
        l.NUM = std::int16_t(++m_num);
        // One fixed price for every line, apart from the extended amount. It lets a test see that
        // the price is printed unconverted while the amount is turned into the base currency.
        l.PRICE = dec("1.5");
        l.UNIT = "PCS";
        l.PROD_CODE = product;
        l.LOCATION = location;
        // The quantity is stored as given, and the direction comes from the document type. A
        // delivery (SEO) of 5 is written as 5 and printed as -5.00, so a delivery of -3 is a
        // return that adds 3.
        l.QNTY = dec(qty);
        l.EXTENDED = dec(extended);
        ASSERT_TRUE(Access_STCITEM(ctx).insert().ok());
    }
    // Adds the average cost of one product for one month and one currency. The year, month and
    // currency together decide whether a report picks it up.
    void monthly(const char *product, int year, int month, const char *currency, const char *cost)
    {
        Access_STCMPRC(ctx).PRIMEFIELDS();
        STCMPRC_Record &r = STCMPRC_RECORD(ctx);
        r.PROD_CODE = product;
        r.YR = std::int16_t(year);
        r.MTH = std::int16_t(month);
        r.SRC_MODULE = "SM1";
        r.CUR = currency;
        r.AVE_COST = dec(cost);
        ASSERT_TRUE(Access_STCMPRC(ctx).insert().ok());
    }

    // Two groups: an opening balance without movement (and a blank-location line), a product whose
    // movements net to zero, a negative balance, one with nothing, an inactive one with stock.
    void company()
    {
        rows.location("A");
        rows.location("B");
        group("G1", "Group One");
        product("P1", "G1");
        product("P2", "G1");
        product("P3", "G2"); // G2 is not on file
        product("P4", "G2");
        product("P5", "G2", "Y");
        opening("P1", "A", "10");
        move("SRI", kStart + 2, "P1", "", "4", "8"); // blank location
        // Dated on the first day of the period, while the delivery below is dated on its last.
        // Both must count, which gives P2 5.00 in, -5.00 out and 0.00 carried forward.
        move("SRI", kStart, "P2", "B", "5", "10");
        move("SEO", kToday, "P2", "A", "5", "0");
        // P3 has no opening balance, so it ends at -3 and is listed only where negative quantities
        // are asked for.
        move("SEO", kStart + 1, "P3", "A", "3");
        // P5 holds 1 in stock but is marked inactive, so its absence from a list can only come
        // from the inactive box.
        opening("P5", "A", "1");
        move("SRI", kToday + 1, "P4", "A", "9"); // after the period
    }

    // The range 1 to 15 December, both days included. Everything else keeps the defaults of the
    // options, which leave out negative balances and inactive products.
    StockCostOptions period() const
    {
        StockCostOptions o;
        o.date1 = kStart;
        o.date2 = kToday;
        return o;
    }

    // Each test gets a new fixture object, so its documents start again at D1.
    int m_tran = 0;
    int m_num = 0;
};

// P4 is missing even with both boxes ticked: its one receipt comes after the period, so it has no
// opening, movement or balance to print. P2 stays although it ends at zero, because it moved.
TEST_F(StockCost, StatusAndValueSkipsWhatTheBoxesLeaveOutAndTotalsTheRest)
{
    company();
    // Quantities and values follow from the rows of company(). P1 has 10 brought forward and 4 in
    // at the blank location, so 14, or 10 when the range A to B drops that line. With negative and
    // inactive products kept, the total is 14 + 0 - 3 + 1 = 12, worth 24.00 at the average cost of
    // 2.
    const struct {
        const char *name;
        bool all, negative, inactive;
        QStringList products;
        QStringList bf, in, out, cf;
        const char *grandCf;
        const char *grandValue;
    } cases[] = {
        { "every location", true, false, false, { "P1", "P2" }, { "10.00", "0.00" }, { "4.00", "5.00" },
            { "0.00", "-5.00" }, { "14.00", "0.00" }, "14.00", "28.00" },
        { "locations A to B: the blank one left out", false, false, false, { "P1", "P2" }, { "10.00", "0.00" },
            { "0.00", "5.00" }, { "0.00", "-5.00" }, { "10.00", "0.00" }, "10.00", "20.00" },
        { "negative and inactive kept", true, true, true, { "P1", "P2", "P3", "P5" },
            { "10.00", "0.00", "0.00", "1.00" }, { "4.00", "5.00", "0.00", "0.00" },
            { "0.00", "-5.00", "-3.00", "0.00" }, { "14.00", "0.00", "-3.00", "1.00" }, "12.00", "24.00" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StockCostOptions o = period();
        // The range A to B is filled in for every case. When all locations are asked for it must
        // be ignored, or the receipt at the blank location would be lost.
        o.allLocations = c.all;
        o.loc1 = "A";
        o.loc2 = "B";
        o.includeNegative = c.negative;
        o.includeInactive = c.inactive;
        auto report = makeStockCostReport(StockCostKind::Status, o);
        const report::BandLog log = run(*report);
        EXPECT_EQ(trimmed(log.texts("detail", "PROD_CODE")), c.products);
        EXPECT_EQ(trimmed(log.texts("detail", "QTY_BF")), c.bf);
        EXPECT_EQ(trimmed(log.texts("detail", "QTY_IN")), c.in);
        EXPECT_EQ(trimmed(log.texts("detail", "QTY_OUT")), c.out);
        EXPECT_EQ(trimmed(log.texts("detail", "QTY_CF")), c.cf);
        // The grand total is read from the last report footer printed.
        const report::PrintedBand grand = log.printed("reportFooter").back();
        EXPECT_EQ(grand.text("G_QTY_CF").trimmed(), QString::fromLatin1(c.grandCf));
        EXPECT_EQ(grand.text("G_COSTVALUE").trimmed(), QString::fromLatin1(c.grandValue));
    }
    // The group line names a group that is not on file with a blank description.
    StockCostOptions o = period();
    // Without this G2 would have no line: P3 is negative, P4 has nothing in the period and P5 is
    // inactive. The group's -3.00 comes from P3 alone, at 2 cost and 10 selling.
    o.includeNegative = true;
    auto report = makeStockCostReport(StockCostKind::GroupStatus, o);
    const report::BandLog log = run(*report);
    EXPECT_EQ(trimmed(log.texts("group.footer", "GROUP")), (QStringList { "G1", "G2" }));
    EXPECT_EQ(trimmed(log.texts("group.footer", "GRO_DESC")), (QStringList { "Group One", "" }));
    EXPECT_EQ(trimmed(log.texts("group.footer", "T_QTY_CF")), (QStringList { "14.00", "-3.00" }));
    EXPECT_EQ(trimmed(log.texts("group.footer", "T_SELLINGPRICEVALUE")), (QStringList { "140.00", "-30.00" }));
    EXPECT_EQ(trimmed(log.texts("group.footer", "T_COSTVALUE")), (QStringList { "28.00", "-6.00" }));
    EXPECT_EQ(log.printed("reportFooter").back().text("G_SELLINGPRICEVALUE").trimmed(), QStringLiteral("110.00"));
}

// The status lists come in the order of the group key, groups and codes without regard to case,
// whatever order the codes alone would give.
TEST_F(StockCost, StatusListsComeByGroupWhateverTheOrderOfTheCodes)
{
    // Both groups are on file here, so their descriptions can be compared in the header bands.
    rows.location("A");
    group("G1", "Group One");
    group("G2", "Group Two");
    // By code alone these would run a2, B1, c3, D4, E5 and change group at nearly every row. The
    // mixed case matters too: an order by character code would put E5 before c3 inside G1.
    const std::pair<const char *, const char *> products[] = { { "a2", "G2" }, { "B1", "G1" }, { "c3", "G1" },
        { "D4", "G2" }, { "E5", "G1" } };
    for (const auto &[code, inGroup] : products) {
        product(code, inGroup);
        opening(code, "A", "1");
    }
    // Raises D4 from 1 to 3, so the two groups get different totals: 3.00 for G1 and 1 + 3 = 4.00
    // for G2.
    move("SRI", kStart + 1, "D4", "A", "2");
    auto status = makeStockCostReport(StockCostKind::Status, period());
    const report::BandLog log = run(*status);
    EXPECT_EQ(trimmed(log.texts("detail", "PROD_CODE")), (QStringList { "B1", "c3", "E5", "a2", "D4" }));
    EXPECT_EQ(trimmed(log.texts("detail", "QTY_CF")), (QStringList { "1.00", "1.00", "1.00", "1.00", "3.00" }));
    // Each group heads its products once. A list in code order would open the same group several
    // times.
    EXPECT_EQ(trimmed(log.texts("group.header", "GRO_DESC")), (QStringList { "Group One", "Group Two" }));
    auto groups = makeStockCostReport(StockCostKind::GroupStatus, period());
    const report::BandLog byGroup = run(*groups);
    EXPECT_EQ(trimmed(byGroup.texts("group.footer", "GROUP")), (QStringList { "G1", "G2" }));
    EXPECT_EQ(trimmed(byGroup.texts("group.footer", "T_QTY_CF")), (QStringList { "3.00", "4.00" }));
}

// The balances are the same under every method; only the unit cost and the value change. The
// product's own costs answer for methods 0, 1, 2 and 7, while method 3 works back through the
// receipts from the newest.
TEST_F(StockCost, EachCostingMethodGivesItsUnitCostAndValue)
{
    rows.location("A");
    product("F1", "G1");
    // F2 ends with nothing in stock: 1 in and 1 out. Method 3 then has no batch to price and gives
    // 0.00, while the other methods still print the product's own cost.
    product("F2", "G1"); // more out of stock than came in
    product("F3", "G1"); // returns beyond every batch: the rest uncovered
    // F1 holds 2 + 3 + 4 - 4 = 5. The batches cost 1 each (this opening), 6 / 3 = 2 and 12 / 4 =
    // 3. Counting from the newest, 4 at 3 and 1 at 2 make 14, so the unit cost is 14 / 5 = 2.80
    // and the opening batch isn't reached.
    opening("F1", "A", "2", "1");
    move("SRI", kStart + 1, "F1", "A", "3", "6");
    move("SRI", kStart + 3, "F1", "A", "4", "12");
    move("SEO", kStart + 4, "F1", "A", "4");
    move("SRI", kStart + 1, "F2", "A", "1", "5");
    move("SEO", kStart + 2, "F2", "A", "1");
    move("SRI", kStart + 1, "F3", "A", "2", "8");
    // A delivery of a negative quantity brings stock back, so F3 holds 2 + 3 = 5. Only 2 of them
    // are backed by a receipt, at 8 / 2 = 4. The other 3 count as zero, giving a value of 8.00 and
    // a unit cost of 8 / 5 = 1.60.
    move("SEO", kStart + 2, "F3", "A", "-3");
    const struct {
        int costing;
        QStringList prices;
        QStringList values;
    } cases[] = {
        { 0, { "2.00", "2.00", "2.00" }, { "10.00", "0.00", "10.00" } },
        { 1, { "3.00", "3.00", "3.00" }, { "15.00", "0.00", "15.00" } },
        { 2, { "4.00", "4.00", "4.00" }, { "20.00", "0.00", "20.00" } },
        // F1: 4 of the newest batch at 3, 1 of the one before at 2; F3: 2 at 4, 3 uncovered.
        { 3, { "2.80", "0.00", "1.60" }, { "14.00", "0.00", "8.00" } },
        { 7, { "2.00", "2.00", "2.00" }, { "10.00", "0.00", "10.00" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.costing);
        StockCostOptions o = period();
        o.costing = c.costing;
        auto report = makeStockCostReport(StockCostKind::Status, o);
        const report::BandLog log = run(*report);
        // Checked for every method, since the choice of costing must not touch the quantity.
        EXPECT_EQ(trimmed(log.texts("detail", "QTY_CF")), (QStringList { "5.00", "0.00", "5.00" }));
        EXPECT_EQ(trimmed(log.texts("detail", "COSTPRICE")), c.prices);
        EXPECT_EQ(trimmed(log.texts("detail", "COSTVALUE")), c.values);
    }
}

// The month's cost replaces the product's own cost only when the option is on and a record exists
// for that month in the base currency.
TEST_F(StockCost, TheMonthlyAverageCostIsTheEndMonthsInTheBaseCurrency)
{
    rows.location("A");
    product("M1", "G1");
    product("M2", "G1");
    opening("M1", "A", "2");
    opening("M2", "A", "2");
    monthly("M1", 2026, 12, "RM", "5.5");
    // A dearer record for the month before. A price of 7.00 would show that the wrong month was
    // read.
    monthly("M1", 2026, 11, "RM", "7");
    monthly("M2", 2026, 12, "USD", "9"); // another currency: the product's own cost stays
    for (const bool monthlyCost : { false, true }) {
        SCOPED_TRACE(monthlyCost);
        // The period ends on 15 December, so December is the month whose cost is wanted.
        StockCostOptions o = period();
        o.monthlyAverageCost = monthlyCost;
        auto report = makeStockCostReport(StockCostKind::Status, o);
        const report::BandLog log = run(*report);
        EXPECT_EQ(trimmed(log.texts("detail", "COSTPRICE")),
            monthlyCost ? QStringList({ "5.50", "2.00" }) : QStringList({ "2.00", "2.00" }));
        // The stock value at the first of the month takes that month's cost too.
        o.date1 = kStart;
        // The value report works as at date1 rather than over a period. With 2 of each product in
        // stock, M1 is worth 2 x 5.50 = 11.00 and M2 stays at 2 x 2.00 = 4.00.
        auto value = makeStockCostReport(StockCostKind::Value, o);
        const report::BandLog values = run(*value);
        EXPECT_EQ(trimmed(values.texts("detail", "VAL_COST")),
            monthlyCost ? QStringList({ "11.00", "4.00" }) : QStringList({ "4.00", "4.00" }));
    }
}

// The first half covers the zero balance option on paper, the second the workbook, where product
// codes have to stay text and quantities have to stay numbers.
TEST_F(StockCost, StockValueKeepsZeroBalancesOnlyWhenAskedAndFillsTheSpreadsheet)
{
    company();
    product("=1", "G1"); // a code a spreadsheet would take for a formula
    opening("=1", "A", "2");
    // Leading zeros are lost if a spreadsheet takes the code for a number. Both odd codes sort
    // ahead of P1, which fixes the rows they take in the sheet.
    product("00123", "G1");
    opening("00123", "A", "1");
    for (const bool zero : { false, true }) {
        SCOPED_TRACE(zero);
        // Only date1 is set, so the report covers all groups, products and locations. P3 is left
        // out as negative and P5 as inactive in both passes.
        StockCostOptions o;
        o.date1 = kToday;
        o.includeZero = zero;
        auto report = makeStockCostReport(StockCostKind::Value, o);
        const report::BandLog log = run(*report);
        EXPECT_EQ(trimmed(log.texts("detail", "PROD_CODE")),
            zero ? QStringList({ "00123", "=1", "P1", "P2", "P4" }) : QStringList({ "00123", "=1", "P1" }));
        // The zero rows add nothing, so both passes total 1 + 2 + 14 = 17. P4's receipt of 9 is
        // dated a day later and must not be counted.
        EXPECT_EQ(log.printed("reportFooter").back().text("G_BAL").trimmed(), QStringLiteral("17"));
    }
    // Fresh options, with zero balances left out again. Below the headings the sheet then holds
    // 00123 in row 2, =1 in row 3 and P1 in row 4.
    StockCostOptions o;
    o.date1 = kToday;
    o.sendToExcel = true;
    // The workbook is produced while the report runs, so the whole run sits inside the call that
    // catches the file on its way to the desktop.
    const QString file = fileHandedToDesktop([&] {
        auto report = makeStockCostReport(StockCostKind::Value, o);
        run(*report);
    });
    ASSERT_FALSE(file.isEmpty());
    const xlsxread::Sheet sheet = xlsxread::sheet(file);
    ASSERT_TRUE(sheet.ok);
    // A cell the sheet doesn't hold comes back empty, so a missing one fails its comparison
    // instead of dereferencing the end of the map.
    const auto cell = [&sheet](const char *ref) {
        const auto it = sheet.cells.find(QString::fromLatin1(ref));
        return it == sheet.cells.end() ? xlsxread::Cell() : it->second;
    };
    EXPECT_EQ(cell("A1").value, QStringLiteral("ProductGroup"));
    EXPECT_EQ(cell("K1").value, QStringLiteral("SellingPriceValue"));
    EXPECT_EQ(cell("C2").value, QStringLiteral("00123"));
    // Type "n" marks a number in a workbook. The code must have some other type, or it would be
    // shown as 123.
    EXPECT_NE(cell("C2").type, QStringLiteral("n"));
    EXPECT_EQ(cell("C3").value, QStringLiteral("=1"));
    EXPECT_FALSE(cell("C3").formula);
    EXPECT_EQ(cell("B4").value, QStringLiteral("Group One"));
    EXPECT_EQ(cell("H4").type, QStringLiteral("n"));
    // P1's balance of 14, and in column J its value at the average cost, 14 x 2 = 28. The sheet
    // must agree with the printed report.
    EXPECT_EQ(cell("H4").value.toDouble(), 14.0);
    EXPECT_EQ(cell("J4").value.toDouble(), 28.0);
    for (const auto &[ref, c] : sheet.cells)
        EXPECT_FALSE(c.formula) << ref.toStdString();
    // The file goes to the desktop and so outlives the report, which leaves the test to remove it
    // once it has been read.
    QFile::remove(file);
}

// The prompt stops at the first range that fails, so each press of OK adds one message. The
// message doesn't name the range, and it is the count after each correction that shows the order:
// products, then locations, then dates.
TEST_F(StockCost, ThePeriodPromptStartsAtTheEndCodesAndChecksInItsOrder)
{
    company();
    ui::ScriptedWindows windows;
    ui::WindowContext window;
    rt::ScriptedMessages messages;
    // The script has to be registered before the prompt is called, because it runs while
    // GetStockCost2 is still waiting for the window to close.
    windows.on("GetStockCost2", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Print Stock Status & Value"));
        // The products start at the first and last codes on file, the inactive P5 included.
        EXPECT_EQ(w.fieldText("PROD1"), QStringLiteral("P1"));
        EXPECT_EQ(w.fieldText("PROD2"), QStringLiteral("P5"));
        EXPECT_EQ(w.fieldText("DATE1"), QStringLiteral("01/12/2026"));
        EXPECT_EQ(w.fieldText("DATE2"), QStringLiteral("31/12/2026"));
        EXPECT_FALSE(w.isEnabled("PRODGRP1"));
        EXPECT_FALSE(w.isEnabled("LOCATION1")); // "All" locations
        // Each reversed pair in turn: products, locations, dates.
        w.setFieldText("PROD1", "P5");
        w.setFieldText("PROD2", "P1");
        w.setFieldText("DATE1", "31/12/2026");
        w.setFieldText("DATE2", "01/12/2026");
        // Products and dates are both reversed here, yet only one message appears and the window
        // stays open.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.count(), 1);
        w.setFieldText("PROD1", "P1");
        w.setFieldText("PROD2", "P2");
        // Choosing a range of locations fills in the first and last ones on file.
        EXPECT_TRUE(w.press("LOCATION_SEL"));
        EXPECT_EQ(w.fieldText("LOCATION1"), QStringLiteral("A"));
        EXPECT_EQ(w.fieldText("LOCATION2"), QStringLiteral("B"));
        w.setFieldText("LOCATION1", "B");
        w.setFieldText("LOCATION2", "A");
        // The dates are still reversed, so this second message belongs to the locations, which are
        // checked before them.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_EQ(messages.count(), 2);
        w.setFieldText("LOCATION1", "A");
        // With the locations now A to A, the dates are the only pair left to complain about.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_EQ(messages.count(), 3);
        EXPECT_TRUE(w.isOpen());
        w.setFieldText("DATE1", "01/12/2026");
        w.setFieldText("DATE2", "15/12/2026");
        // Group mode clears the products and checks the groups instead.
        EXPECT_TRUE(w.press("SELREC_1"));
        EXPECT_EQ(w.fieldText("PROD1"), QString());
        EXPECT_FALSE(w.isEnabled("PROD1"));
        // Groups take over from the products as the range to check. G1 to G1 is a valid range of
        // one group.
        w.setFieldText("PRODGRP1", "G1");
        w.setFieldText("PRODGRP2", "G1");
        EXPECT_TRUE(w.press("COSTING_3"));
        EXPECT_TRUE(w.press("AVECOST_1"));
        EXPECT_TRUE(w.press("INCLUDENEGQTY"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    // Filled by the prompt when it is accepted. The expectations after the call make sure that
    // each control reached its own option.
    StockCostOptions o;
    ASSERT_TRUE(GetStockCost2(window, QStringLiteral("Print Stock Status & Value"), o));
    EXPECT_EQ(messages.count(), 3);
    EXPECT_EQ(messages.last().text, QStringLiteral("Ending value lower than starting value."));
    EXPECT_TRUE(o.byGroup);
    EXPECT_EQ(o.grp1, QStringLiteral("G1"));
    EXPECT_FALSE(o.allLocations);
    EXPECT_EQ(o.loc1, QStringLiteral("A"));
    // The typed 15/12/2026 replaces the period's end that the prompt started with.
    EXPECT_EQ(o.date2, kToday);
    EXPECT_EQ(o.costing, 3);
    EXPECT_TRUE(o.monthlyAverageCost);
    EXPECT_TRUE(o.includeNegative);
    EXPECT_FALSE(o.includeInactive);
    // The first script has done its work, so the second call needs one of its own. Cancel makes
    // the prompt return false, which tells the caller not to print.
    windows.on("GetStockCost2", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Cancel")); });
    EXPECT_FALSE(GetStockCost2(window, QStringLiteral("Print Stock Status & Value"), o));
}

// Unlike the period prompt, this one accepts a group range that runs backwards. The report then
// finds no group in it and ends without records.
TEST_F(StockCost, TheValuePromptLeavesAReversedGroupRangeToTheReport)
{
    company();
    ui::ScriptedWindows windows;
    ui::WindowContext window;
    rt::ScriptedMessages messages;
    // company() leaves G2 off the file. It is added so that both ends of the reversed range are
    // real groups.
    group("G2", "Group Two");
    windows.on("GetStockCost", [&](ui::WindowManager &w) {
        // The date starts at today, not at the start or end of the current period.
        EXPECT_EQ(w.fieldText("G_DATE1"), QStringLiteral("15/12/2026"));
        EXPECT_EQ(w.fieldText("G_PROD1"), QStringLiteral("P1"));
        EXPECT_NE(w.control("SELEXCEL"), nullptr);
        EXPECT_NE(w.control("INCLUDEZEROQTY"), nullptr);
        EXPECT_TRUE(w.press("SELREC_1"));
        EXPECT_TRUE(w.isEnabled("G_GRP1"));
        w.setFieldText("G_GRP1", "G2");
        w.setFieldText("G_GRP2", "G1");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    StockCostOptions o;
    ASSERT_TRUE(GetStockCost(window, QStringLiteral("Print Stock Value"), o));
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(o.byGroup);
    EXPECT_EQ(o.date1, kToday);
    auto report = makeStockCostReport(StockCostKind::Value, o);
    // No code can be at or after G2 and at or before G1, so the run must report that there are no
    // records, and the status expected here says so.
    run(*report, report::RunResult::Status::NoRecords);
}

// The menu's path: the dispatcher checks the right, shows the prompt and previews the pages.
TEST_F(StockCost, TheMenuCommandsShowTheirPromptsAndPreviewTheirPages)
{
    company();
    // Each prompt under its own title.
    expectMenuCommandsPreview({ 8840, 8841, 8842 },
        { { 113, "GetStockCost" }, { 114, "GetStockCost2" }, { 115, "GetStockCost2" } },
        [](std::int16_t code, ui::WindowManager &w) {
            // Commands 114 and 115 open the same window, so the title is the only thing here that
            // tells their prompts apart.
            EXPECT_EQ(w.title(),
                code == 113       ? QStringLiteral("Print Stock Value")
                    : code == 114 ? QStringLiteral("Print Stock Status & Value")
                                  : QStringLiteral("Print Product Group Status & Value"));
        });
}

// ---- The stock movement reports

class StockMovement : public StockCost
{
protected:
    // Puts a transaction type on file. The movement prompt offers the types found there, which is
    // why its Select All returns exactly the three added by movements().
    void type(const char *code, const char *desc)
    {
        Access_SYS_ANO(ctx).PRIMEFIELDS();
        SYS_ANO_RECORD(ctx).COMPANY = "998";
        SYS_ANO_RECORD(ctx).SRC_MODULE = code;
        SYS_ANO_RECORD(ctx).DESC = desc;
        ASSERT_TRUE(Access_SYS_ANO(ctx).insert().ok());
    }

    // Documents on both ends of the period, one after it, one of an unmarked type; a foreign
    // amount, a zero quantity, a blank location and a blank account.
    void movements()
    {
        type("SEO", "Delivery Order");
        type("SRI", "Stock In");
        type("SAJ", "Adjustment");
        rows.location("A");
        rows.location("B");
        group("G1", "Group One");
        product("P1", "G1");
        product("P2", "G1");
        Access_COMPANY(ctx).PRIMEFIELDS();
        COMPANY_RECORD(ctx).ACC_CODE = "C1";
        COMPANY_RECORD(ctx).COMPANYNAME = "Customer One";
        ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());
        // D1, on the first day of the period. The amount is multiplied by the rate: 1.0125 x 2 =
        // 2.025, printed as 2.03.
        document("SRI", kStart, "C1", "USD", "2");
        line("P1", "A", "5", "1.0125"); // 2.025 in the base currency
        document("SEO", kToday, "", "RM", "0"); // a rate of 0 counts as 1
        // Deliveries lower the stock, so this line of D2 prints as -2.00 and -3.00. The rate of 0
        // on its header must not turn the amount into zero.
        line("P1", "B", "2", "3");
        line("P2", "", "1", "9"); // blank location: never listed
        // No quantity but an amount of 4. The line is still listed, at 0.00 and -4.00, so amounts
        // without movement reach the totals.
        line("P2", "A", "0", "4");
        // D3 is of a marked type but dated one day after the period, so the date alone keeps it
        // out.
        document("SEO", kToday + 1, "C1");
        line("P1", "A", "1", "1");
        // D4 is the opposite case: inside the period, but of a type that marked() doesn't choose.
        document("SAJ", kStart + 1, "C1");
        line("P1", "A", "7", "7");
    }

    // The options most movement tests start from: 1 to 15 December, deliveries and receipts, both
    // locations. Types and locations are lists of chosen codes, not ranges.
    StockMovementOptions marked() const
    {
        StockMovementOptions o;
        o.title = QStringLiteral("INVENTORY MOVEMENT BY PRODUCT");
        o.date1 = kStart;
        o.date2 = kToday;
        o.types = QStringList { "SEO", "SRI" };
        o.locations = QStringList { "A", "B" };
        return o;
    }
};

// The totals add the amounts as rounded on the lines. For P1 that is 2.03 - 3.00 = -0.97; adding
// 2.025 unrounded would give -0.975 instead.
TEST_F(StockMovement, ByProductListsThePeriodsMarkedLinesInTheBaseCurrency)
{
    movements();
    // Switching the signs turns round the quantity and the amount of lines that moved something.
    // The line with zero quantity keeps its -4.00, so the total becomes -2.03 + 3.00 - 4.00 =
    // -3.03 and not the plain opposite of -4.97.
    const struct {
        const char *name;
        bool switchSign;
        QStringList locations;
        QStringList docs, qty, amount;
        QStringList productQty, productAmount;
        const char *grandAmount;
        const char *locationHeader;
    } cases[] = {
        { "as stored", false, { "A", "B" }, { "D1", "D2", "D2" }, { "5.00", "-2.00", "0.00" },
            { "2.03", "-3.00", "-4.00" }, { "3.00", "0.00" }, { "-0.97", "-4.00" }, "-4.97", "All" },
        { "signs switched", true, { "A", "B" }, { "D1", "D2", "D2" }, { "-5.00", "2.00", "0.00" },
            { "-2.03", "3.00", "-4.00" }, { "-3.00", "0.00" }, { "0.97", "-4.00" }, "-3.03", "All" },
        { "location A alone", false, { "A" }, { "D1", "D2" }, { "5.00", "0.00" }, { "2.03", "-4.00" },
            { "5.00", "0.00" }, { "2.03", "-4.00" }, "-1.97", "Selective" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StockMovementOptions o = marked();
        o.switchSign = c.switchSign;
        // With A alone, D2's line for P1 at B drops out, and the total is 2.03 - 4.00 = -1.97.
        o.locations = c.locations;
        auto report = makeStockMovementReport(StockMovementKind::ByProduct, o);
        const report::BandLog log = run(*report);
        EXPECT_EQ(trimmed(log.texts("detail", "BILL_CODE")), c.docs);
        EXPECT_EQ(trimmed(log.texts("detail", "QNTY")), c.qty);
        EXPECT_EQ(trimmed(log.texts("detail", "AMOUNT")), c.amount);
        EXPECT_EQ(trimmed(log.texts("product.footer", "P_QNTY")), c.productQty);
        EXPECT_EQ(trimmed(log.texts("product.footer", "P_AMOUNT")), c.productAmount);
        EXPECT_EQ(log.printed("reportFooter").back().text("G_AMOUNT").trimmed(), QString::fromLatin1(c.grandAmount));
        const report::PrintedBand head = log.printed("pageHeader").front();
        // The header says All when every location on file is chosen and Selective when some are
        // missing.
        EXPECT_EQ(head.text("LOC_HDR").trimmed(), QString::fromLatin1(c.locationHeader));
        // Each type in the header is followed by a comma, the last one too.
        EXPECT_EQ(head.text("TRAN_HDR").trimmed(), QStringLiteral("SEO,SRI,"));
        EXPECT_EQ(head.text("RPT_TITLE").trimmed(), QStringLiteral("INVENTORY MOVEMENT BY PRODUCT"));
    }
    // The price stays in the document's currency.
    auto report = makeStockMovementReport(StockMovementKind::ByProduct, marked());
    const report::BandLog log = run(*report);
    EXPECT_EQ(trimmed(log.texts("detail", "CUR")), (QStringList { "USD", "RM", "RM" }));
    // The rate of 2 would make this 3.00 if the price were converted along with the amount.
    EXPECT_EQ(trimmed(log.texts("detail", "PRICE")).front(), QStringLiteral("1.50"));
    EXPECT_EQ(trimmed(log.texts("product.header", "PRO_DESC")), (QStringList { "Item P1", "Item P2" }));
}

// A new document another workstation's form holds, of a marked type and dated inside the period,
// moves nothing until its OK; then it moves as any other.
TEST_F(StockMovement, ANewDocumentAnotherFormIsTypingMovesNothingUntilItsOkHasRun)
{
    movements();
    document("SRI", kToday, "C1");
    testsupport::ReservedDocument typing(ctx, Access_STC_HDR(ctx));
    // The line is already in the table while its document is still being typed, so it is the state
    // of the header that has to keep it out.
    line("P1", "A", "4", "4");
    // Builds a new report for every question, so each answer reflects the tables as they stand at
    // that moment.
    const auto moved = [&](const char *band, const char *field) {
        auto report = makeStockMovementReport(StockMovementKind::ByProduct, marked());
        return trimmed(run(*report).texts(band, field));
    };
    EXPECT_EQ(moved("detail", "BILL_CODE"), (QStringList { "D1", "D2", "D2" }));
    EXPECT_EQ(moved("reportFooter", "G_AMOUNT"), QStringList { "-4.97" });
    typing.save();
    // The new document is D5, after the four of movements(). It appears among the lines of P1,
    // before P2's line from D2.
    EXPECT_EQ(moved("detail", "BILL_CODE"), (QStringList { "D1", "D2", "D5", "D2" }));
    // The receipt adds 4 at a rate of 1: -4.97 + 4.00 = -0.97.
    EXPECT_EQ(moved("reportFooter", "G_AMOUNT"), QStringList { "-0.97" });
}

// Lines are grouped by account and then by product, so P1 appears twice: once under the blank
// account from D2 and once under C1 from D1.
TEST_F(StockMovement, ByAccountPutsBlankAccountsFirstAndNamesTheRanges)
{
    movements();
    StockMovementOptions o = marked();
    o.title = QStringLiteral("QUANTITY ANALYSIS BY ACCOUNT");
    // The product range takes effect through this switch. It covers both products, so it changes
    // the header but not the rows.
    o.selProd = true;
    o.prod1 = "P1";
    o.prod2 = "P2";
    auto report = makeStockMovementReport(StockMovementKind::ByAccount, o);
    const report::BandLog log = run(*report);
    EXPECT_EQ(trimmed(log.texts("account.header", "ACC_CODE")), (QStringList { "", "C1" }));
    EXPECT_EQ(trimmed(log.texts("account.header", "COMPANYNAME")), (QStringList { "", "Customer One" }));
    EXPECT_EQ(trimmed(log.texts("detail", "PROD_CODE")), (QStringList { "P1", "P2", "P1" }));
    EXPECT_EQ(trimmed(log.texts("product.footer", "P_QNTY")), (QStringList { "-2.00", "0.00", "5.00" }));
    EXPECT_EQ(trimmed(log.texts("account.footer", "A_QNTY")), (QStringList { "-2.00", "5.00" }));
    // The two accounts together: -2.00 + 5.00 = 3.00.
    EXPECT_EQ(log.printed("reportFooter").back().text("G_QNTY").trimmed(), QStringLiteral("3.00"));
    const report::PrintedBand head = log.printed("pageHeader").front();
    // The first code is padded before "to", so the gap is part of the expected text.
    EXPECT_EQ(head.text("PROD_HDR").trimmed(), QStringLiteral("Product: P1              to P2"));
    EXPECT_EQ(head.text("DEPT_HDR"), QStringLiteral("Department: All"));
    EXPECT_EQ(head.text("ACC_HDR"), QStringLiteral("Account: All"));
    EXPECT_EQ(head.text("PROJ_HDR"), QStringLiteral("Project: All"));
    // Picked products replace the range, in the rows and in the header.
    o.selectedProductsOnly = true;
    // The range P1 to P2 is still set and would let P1 through. P2 gives a single row because its
    // other line has a blank location.
    o.selectedProducts = QStringList { "P2" };
    auto picked = makeStockMovementReport(StockMovementKind::ByAccount, o);
    const report::BandLog selective = run(*picked);
    EXPECT_EQ(trimmed(selective.texts("detail", "PROD_CODE")), (QStringList { "P2" }));
    EXPECT_EQ(selective.printed("pageHeader").front().text("PROD_HDR"), QStringLiteral("Product: Selective"));
}

// Both reports exist before either one runs. If they shared the place where chosen types are kept,
// the second choice would replace the first and D4 would turn up in both.
TEST_F(StockMovement, TwoRunsKeepTheirOwnMarks)
{
    movements();
    StockMovementOptions in = marked();
    in.types = QStringList { "SRI" };
    StockMovementOptions adjust = marked();
    adjust.types = QStringList { "SAJ" };
    auto first = makeStockMovementReport(StockMovementKind::ByProduct, in);
    auto second = makeStockMovementReport(StockMovementKind::ByProduct, adjust);
    const report::BandLog a = run(*first);
    const report::BandLog b = run(*second);
    EXPECT_EQ(trimmed(a.texts("detail", "BILL_CODE")), (QStringList { "D1" }));
    EXPECT_EQ(trimmed(b.texts("detail", "BILL_CODE")), (QStringList { "D4" }));
    EXPECT_EQ(b.printed("pageHeader").front().text("TRAN_HDR").trimmed(), QStringLiteral("SAJ,"));
}

// The messages come one at a time, in this order: a reversed range, no type chosen, no location
// chosen. After each one the window stays open for the correction.
TEST_F(StockMovement, ThePromptChecksRangesThenTypesThenLocations)
{
    movements();
    ui::ScriptedWindows windows;
    ui::WindowContext window;
    rt::ScriptedMessages messages;
    windows.on("GetDateTran2", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Print Inventory Movement By Product"));
        EXPECT_EQ(w.fieldText("G_DATE1"), QStringLiteral("01/12/2026"));
        EXPECT_EQ(w.fieldText("G_DATE2"), QStringLiteral("31/12/2026"));
        // The product fields are closed until a product range is asked for.
        EXPECT_FALSE(w.isEnabled("G_PROD1"));
        EXPECT_FALSE(w.isEnabled("SELECTPRODUCT"));
        auto *tabs = qobject_cast<QTabWidget *>(w.control("TABS"));
        ASSERT_NE(tabs, nullptr);
        tabs->setCurrentIndex(1);
        EXPECT_TRUE(w.press("G_PROD_SEL"));
        w.setFieldText("G_PROD1", "P2");
        w.setFieldText("G_PROD2", "P1");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_EQ(messages.last().text, QStringLiteral("Ending value lower than starting value."));
        // Puts the range right and shortens the period, so the next OK gets past the ranges and
        // reaches the types.
        w.setFieldText("G_PROD1", "P1");
        w.setFieldText("G_DATE2", "15/12/2026");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_EQ(messages.last().text, QStringLiteral("No transaction selected."));
        // The test had moved to the second tab, so being back on the first shows that the failed
        // check turns to the page where the types are chosen.
        EXPECT_EQ(tabs->currentIndex(), 0);
        EXPECT_TRUE(w.press("TYPES_SELECTALL"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_EQ(messages.last().text, QStringLiteral("No location selected."));
        EXPECT_TRUE(w.isOpen());
        EXPECT_TRUE(w.press("LOCATIONS_SELECTALL"));
        // The sign option is set from the third tab.
        tabs->setCurrentIndex(2);
        EXPECT_TRUE(w.press("SWITCHSIGN"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    StockMovementOptions o;
    ASSERT_TRUE(GetDateTran2(window, QStringLiteral("Print Inventory Movement By Product"), o));
    EXPECT_EQ(messages.count(), 3);
    // The types come back in code order, although movements() adds SEO first.
    EXPECT_EQ(o.types, (QStringList { "SAJ", "SEO", "SRI" }));
    EXPECT_EQ(o.locations, (QStringList { "A", "B" }));
    EXPECT_TRUE(o.selProd);
    EXPECT_EQ(o.prod1, QStringLiteral("P1"));
    EXPECT_EQ(o.date2, kToday);
    EXPECT_TRUE(o.switchSign);
    EXPECT_FALSE(o.selectedProductsOnly);
}

// What the private temporary folder holds, its work tables included.
QStringList temporaryFiles()
{
    // Full paths of the files in the folder and below it, so two lists are equal only if the same
    // files are there.
    QStringList files;
    QDirIterator it(rt::privateTempDir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // A directory walk promises no particular order, and the lists are compared element by
    // element.
    files.sort();
    return files;
}

TEST_F(StockMovement, TheWorkTableIsRemovedWhetherTheRunEndsOrIsAborted)
{
    movements();
    // Taken after the tables are filled, so that files of the fixture itself stand in both lists
    // and only what the report leaves behind can make a difference.
    const QStringList before = temporaryFiles();
    auto report = makeStockMovementReport(StockMovementKind::ByAccount, marked());
    run(*report);
    EXPECT_EQ(temporaryFiles(), before);
    // A run cancelled during the build (the user answered Yes): nothing printed, nothing left.
    auto aborted = makeStockMovementReport(StockMovementKind::ByProduct, marked());
    report::BandLog log;
    report::Progress progress;
    // Cancelled before the start, so the build meets the request as soon as it first looks for
    // one. The report is run directly here because the progress object has to be passed in.
    progress.cancel();
    EXPECT_EQ(report::runReport(*aborted, progress, &log).status, report::RunResult::Status::Cancelled);
    EXPECT_EQ(log.count("detail"), 0);
    // The question belongs to the report. The progress window shows this same text when Cancel is
    // pressed.
    EXPECT_EQ(aborted->cancelQuestion(), "Abort process?");
    EXPECT_EQ(temporaryFiles(), before);
}

// Cancel in the progress window asks "Abort process?" before the run is stopped: No lets it go on to
// its pages, and the next Cancel asks again.
TEST_F(StockMovement, NoToAbortProcessLetsTheRunPrintAndEachCancelAsksAgain)
{
    movements();
    const QString clerk = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
    // The menu command checks the rights of the user named in these globals, so the clerk has to
    // be signed in and granted the right before the call.
    GV_CSYSTEM.UP.USERID = "CLERK";
    GV_CSYSTEM.UP.OID = clerk;
    grant(clerk, 8815, QStringLiteral("Yes"), QStringLiteral("Stock report"));
    int previews = 0;
    // Stands in for the preview dialog, which would wait for a user. It counts the calls, and the
    // previous runner is kept so it can be put back.
    PreviewDialogRunner old = setPreviewDialogRunner([&previews](QDialog &) {
        ++previews;
        return 0;
    });
    ui::ScriptedWindows windows;
    windows.on("GetDateTran2", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.press("TYPES_SELECTALL"));
        EXPECT_TRUE(w.press("LOCATIONS_SELECTALL"));
        EXPECT_TRUE(w.press("OK"));
    });
    // This script answers for the progress window, which follows the prompt once that is accepted.
    windows.on(QString(), [&](ui::WindowManager &progress) {
        for (int asked = 1; asked <= 2; ++asked) {
            // The answer has to be waiting before Cancel is pressed, as the question comes up
            // during the press.
            boxes.answer(rt::Button::No);
            EXPECT_TRUE(progress.press("Cancel"));
            EXPECT_EQ(boxes.count(), asked);
            // After a No the button must work again, or the second round couldn't ask.
            EXPECT_TRUE(progress.isEnabled("Cancel"));
        }
        progress.unscripted(); // the run goes on to its end, as the window waits for it
    });
    // Takes the whole path in one call: the prompt, the progress window with its two refusals,
    // then the preview.
    KMRPTB(QString(), QString(), 110);
    // Nothing left over means that both windows really opened and their scripts ran.
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(boxes.texts(), (QStringList { "Abort process?", "Abort process?" }));
    EXPECT_EQ(previews, 1);
    // The replacement refers to the local counter, so it must not stay installed after the test
    // ends.
    setPreviewDialogRunner(std::move(old));
    // The signed-in user is global and would otherwise carry over into whatever test runs next.
    GV_CSYSTEM.UP.USERID.clear();
    GV_CSYSTEM.UP.OID.clear();
}

// Each command is run twice, first cancelled and then accepted, to show that only an accepted
// prompt leads to pages.
TEST_F(StockMovement, TheMenuCommandsShowTheirPromptAndPreviewTheirPages)
{
    movements();
    const QString clerk = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
    GV_CSYSTEM.UP.USERID = "CLERK";
    GV_CSYSTEM.UP.OID = clerk;
    // One right for each of the two commands. Without them the dispatcher would refuse before any
    // prompt appeared.
    for (const int right : { 8815, 8818 })
        grant(clerk, right, QStringLiteral("Yes"), QStringLiteral("Stock report"));
    int previews = 0;
    PreviewDialogRunner old = setPreviewDialogRunner([&previews](QDialog &) {
        ++previews;
        return 0;
    });
    ui::ScriptedWindows windows;
    for (const std::int16_t code : { 110, 111 }) {
        SCOPED_TRACE(code);
        const int before = previews;
        windows.on("GetDateTran2", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Cancel")); });
        KMRPTB(QString(), QString(), code);
        // Cancel at the prompt ends the command without a preview.
        EXPECT_EQ(previews, before);
        windows.on("GetDateTran2", [](ui::WindowManager &w) {
            EXPECT_TRUE(w.press("TYPES_SELECTALL"));
            EXPECT_TRUE(w.press("LOCATIONS_SELECTALL"));
            EXPECT_TRUE(w.press("OK"));
            EXPECT_FALSE(w.isOpen());
        });
        KMRPTB(QString(), QString(), code);
        // Exactly one more preview than before this pass of the loop.
        EXPECT_EQ(previews, before + 1);
        EXPECT_EQ(windows.pending(), 0);
    }
    // No message may appear on either path. If one does, its text is added to the failure.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'|').toStdString();
    setPreviewDialogRunner(std::move(old));
    GV_CSYSTEM.UP.USERID.clear();
    GV_CSYSTEM.UP.OID.clear();
}

} // namespace
