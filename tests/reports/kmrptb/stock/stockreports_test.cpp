// The stock balance reports, the price analysis and the group list over a small company, and the
// stock prompts driven as a user would.
#include "data/checkopen.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/frame/previewer.h"
#include "reports/kmrptb/kmrptb.h"
#include "trade/objects/stockcalc.h"
#include "reports/kmrptb/stock/stockreports.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/support/decimals.h"
#include "tests/reports/kmrptb/stock/stockreportfixture.h"
#include "tests/support/stockfixture.h"
#include "trade/stock/stockbalance.h"

#include <QApplication>
#include <QWidget>

#include <functional>
#include <limits>

using namespace kmdata;

namespace
{

using testsupport::dec;

using stock_test::everything;
using stock_test::kToday;

// Base of the tests below. Each test fills the opened tables through these helpers, builds a
// report from a StockReportOptions, runs it without a printer and compares the logged bands and
// fields as text. The helpers and the reports share the context's table objects and record
// buffers, so a fetch or insert replaces whatever row was current before.
class StockReports : public stock_test::StockReportInstallation
{
protected:
    void SetUp() override
    {
        // These are the tables that hold the products, movements, locations and groups. The base
        // opens them only after the company's data path and file names are set, so they belong to
        // this test's installation.
        setUp({ &Access_PRODUCT(ctx), &Access_STC_BAL(ctx), &Access_STC_LOC(ctx), &Access_GROUP(ctx),
            &Access_STC_HDR(ctx), &Access_STCITEM(ctx) });
    }

    // The defaults give a product that passes the type and status filters: type N, status N, group
    // G1 and a stored quantity of zero. A test then names only the attribute it is about.
    void product(const char *code, const char *type = "N", const char *status = "N", const char *group = "G1",
        const char *stored = "0")
    {
        rows.product({ .code = code, .type = type, .group = group, .status = status, .unit = "PCS", .stored = stored });
    }
    void group(const char *type, const char *code, const char *desc)
    {
        // The order matters: prime the shared record, fill it through the reference, then insert,
        // because the insert writes what the buffer holds at that moment.
        Access_GROUP(ctx).PRIMEFIELDS();
        GROUP_Record &gro = GROUP_RECORD(ctx);
        gro.TYPE = type;
        gro.GROUP = code;
        gro.DESC = desc;
        ASSERT_TRUE(Access_GROUP(ctx).insert().ok());
    }
    // Reads the running quantity kept in the product row (SYSTEM7), fetched afresh by key so that
    // a value left in the buffer cannot pass for one on file. The row stays current afterwards,
    // which one test uses to look at its other fields. A non-void function cannot use ASSERT, so a
    // failed fetch is reported by EXPECT and the code goes on.
    rt::Decimal stored(const char *code)
    {
        Access_PRODUCT(ctx).clearBuffer();
        PRODUCT_RECORD(ctx).PROD_CODE = code;
        EXPECT_TRUE(Access_PRODUCT(ctx).fetch("PROD_CODE_KEY").ok()) << code;
        return PRODUCT_RECORD(ctx).SYSTEM7.value();
    }

    // The standard fixture: two locations, a blank-location row and one at a retired location.
    void company()
    {
        // Balances at the working date are P1 10 + 2.5 + 4 + 1 = 17.5, P2 3, P3 7 - 2 = 5, P4 1,
        // P5 1 - 1 = 0 and P6 -6.25, which makes 20.25 in all. The expected figures in the tests
        // below derive from these rows, so a changed quantity here must be carried through to
        // them.
        rows.location("A");
        rows.location("B");
        // There is deliberately no row for G2, the group of P4, so the group report has a name it
        // cannot find. D1 has another type and must not mix with the product groups.
        group("P", "G1", "Pens");
        group("P", "G3", "Paper");
        group("D", "D1", "Sales department");
        // The products spread over the types N, T, S and O. Status N prints as active, Y as
        // inactive and C as withheld, while the X of P6 belongs to none of the three status boxes.
        product("P1");
        product("P2", "T");
        product("P3", "S", "Y");
        product("P4", "N", "C", "G2");
        product("P5", "O", "N", "G3");
        product("P6", "N", "X", "G3");
        stock("P1", "A", "10");
        stock("P1", "B", "2.5");
        stock("P1", "", "4"); // blank location
        stock("P1", "ZZ", "1"); // no longer in STC_LOC
        stock("P2", "A", "3");
        stock("P3", "A", "7", "2");
        stock("P4", "B", "1");
        stock("P5", "A", "1", "1"); // zero
        stock("P6", "A", "0", "6.25"); // negative
        // This row separates the two figures kept apart below: the balance as at the working date
        // leaves it out (-6.25), the stored running quantity counts it (-6.25 + 100 = 93.75).
        stock("P6", "A", "100", "0", kToday + 1); // after the working date
    }
};

TEST_F(StockReports, TheBalanceFollowsTheTypeStatusAndBalanceOptionsAndTotalsWhatItPrints)
{
    company();
    // Each case changes one aspect of the full run, and the expected total is the sum of the rows
    // left. Without the text product it is 20.25 - 3 = 17.25; without P3 and P4 it is 20.25 - 5 -
    // 1 = 14.25. Leaving out zero balances drops P5 but keeps the negative P6, so that total stays
    // 20.25.
    const struct {
        const char *name;
        std::function<void(StockReportOptions &)> change;
        QStringList codes;
        QStringList balances;
        const char *total;
        const char *status;
    } cases[] = {
        { "everything", [](StockReportOptions &) {}, { "P1", "P2", "P3", "P4", "P5", "P6" },
            { "17.50", "3.00", "5.00", "1.00", "0.00", "-6.25" }, "20.25",
            "Product status: Active, Inactive, Withhold," },
        { "text off", [](StockReportOptions &o) { o.types[2] = false; }, { "P1", "P3", "P4", "P5", "P6" },
            { "17.50", "5.00", "1.00", "0.00", "-6.25" }, "17.25", "Product status: Active, Inactive, Withhold," },
        { "inactive and withhold off",
            [](StockReportOptions &o) {
                o.statuses[1] = false;
                o.statuses[2] = false;
            },
            { "P1", "P2", "P5", "P6" }, { "17.50", "3.00", "0.00", "-6.25" }, "14.25", "Product status: Active," },
        { "no status box: other letters only",
            [](StockReportOptions &o) {
                // With the three boxes off, P6 still prints: its status X is not governed by a
                // box, so no combination of them filters it out.
                o.statuses = { false, false, false };
            },
            { "P6" }, { "-6.25" }, "-6.25", "Product status:" },
        { "only with balances", [](StockReportOptions &o) { o.onlyWithBalance = true; },
            { "P1", "P2", "P3", "P4", "P6" }, { "17.50", "3.00", "5.00", "1.00", "-6.25" }, "20.25",
            "Product status: Active, Inactive, Withhold," },
        { "locations A to B leave out the blank and retired ones",
            [](StockReportOptions &o) {
                // P1 has stock in four places, of which the range takes 10 at A and 2.5 at B. The
                // blank location sorts before A and ZZ after B, so their 4 and 1 are left out and
                // 12.50 remains.
                o.allLocations = false;
                o.area1 = "A";
                o.area2 = "B";
                o.prod1 = "P1";
                o.prod2 = "P1";
            },
            { "P1" }, { "12.50" }, "12.50", "Product status: Active, Inactive, Withhold," },
        { "blank first product, last P2",
            [](StockReportOptions &o) {
                // A blank lower bound is an open one: the run starts at the first product and ends
                // with P2, giving 17.50 + 3.00 = 20.50.
                o.prod1.clear();
                o.prod2 = "P2";
            },
            { "P1", "P2" }, { "17.50", "3.00" }, "20.50", "Product status: Active, Inactive, Withhold," },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StockReportOptions o = everything();
        c.change(o);
        auto report = makeStockBalanceReport(o);
        const report::BandLog log = run(*report);
        EXPECT_EQ(trimmed(log.texts("detail", "PROD_CODE")), c.codes);
        EXPECT_EQ(trimmed(log.texts("detail", "BAL")), c.balances);
        ASSERT_FALSE(log.printed("pageFooter").empty());
        // The grand total is read from the last page's footer, where the whole run has been added
        // up. The selection texts are read from the first page's header.
        EXPECT_EQ(log.printed("pageFooter").back().text("TOTAL_BAL").trimmed(), QString::fromLatin1(c.total));
        EXPECT_EQ(log.printed("pageHeader").front().text("HDR_PRODSTATUS").trimmed(), QString::fromLatin1(c.status));
        EXPECT_EQ(log.printed("pageHeader").front().text("G_AREA").trimmed(),
            o.allLocations ? QStringLiteral("All") : QStringLiteral("A to B"));
        EXPECT_EQ(log.printed("pageHeader").front().text("G_DATE1").trimmed(), QStringLiteral("15/12/2026"));
    }
}

TEST_F(StockReports, QuantityPlacesFollowTheInventoryOptionAndAnEmptyRunShowsNoRecords)
{
    company();
    // Set after the fixture has put the option at 2 and before the report is made. At no decimal
    // places the 17.5 of P1 prints rounded up, as 18.
    GV_SYSOPTION.INVGRP.QTYDECPLACE = 0;
    StockReportOptions o = everything();
    o.prod1 = o.prod2 = "P1";
    auto report = makeStockBalanceReport(o);
    EXPECT_EQ(trimmed(run(*report).texts("detail", "BAL")), QStringList { "18" });
    o.prod1 = o.prod2 = "P5";
    // P5 has movements, but they cancel out, so nothing is left to print and the run must end as
    // NoRecords instead of completing with an empty page.
    o.onlyWithBalance = true;
    auto none = makeStockBalanceReport(o);
    run(*none, report::RunResult::Status::NoRecords);
}

TEST_F(StockReports, OnlyAnAllLocationsRunAtTheWorkingDateStoresTheRunningQuantity)
{
    company();
    // P5 moved nothing in sum but holds a stale figure.
    Access_PRODUCT(ctx).clearBuffer();
    PRODUCT_RECORD(ctx).PROD_CODE = "P5";
    ASSERT_TRUE(Access_PRODUCT(ctx).fetch("PROD_CODE_KEY").ok());
    // The stale figure is what makes P5 useful: a run that stores must bring it to 0, and a run
    // that does not store must leave it at 5.
    PRODUCT_RECORD(ctx).SYSTEM7 = dec("5");
    ASSERT_TRUE(Access_PRODUCT(ctx).update().ok());
    // Every movement, later ones included: what the balance window's repair stores too.
    const auto running = [this](const char *code) {
        // The string of highest characters and the largest day number act as open upper limits, so
        // neither a location nor a later date cuts the sum short. For P6 this gives 93.75, not the
        // -6.25 of the working date.
        return CALCSTOCKBF(ctx, QString(10, QChar(0xFF)), std::numeric_limits<std::int32_t>::max(), QString(),
            QString::fromLatin1(code));
    };
    // Each of these runs prints a figure that may be only part of the stock, or is not marked as
    // covering all of it. Storing it would overwrite the running quantity, so the products must
    // keep the 0 they were inserted with, and P5 its 5.
    const struct {
        const char *name;
        std::function<void(StockReportOptions &)> change;
    } partial[] = {
        { "one location",
            [](StockReportOptions &o) {
                o.allLocations = false;
                o.area1 = o.area2 = "A";
            } },
        { "back-dated", [](StockReportOptions &o) { o.asAt = kToday - 1; } },
        { "every location by range",
            [](StockReportOptions &o) {
                // This range takes in every location the fixture uses, from the blank one to ZZ,
                // and still nothing may be stored. What decides is the all-locations option, not
                // whether the range happens to cover everything.
                o.allLocations = false;
                o.area1 = "";
                o.area2 = "ZZ";
            } },
    };
    for (const auto &c : partial) {
        SCOPED_TRACE(c.name);
        StockReportOptions o = everything();
        c.change(o);
        auto report = makeStockBalanceReport(o);
        run(*report);
        for (const char *code : { "P1", "P2", "P3", "P4", "P6" })
            EXPECT_TRUE(stored(code).isZero()) << code;
        EXPECT_EQ(stored("P5").toString(2), QStringLiteral("5.00"));
    }

    StockReportOptions o = everything();
    // The two filters differ in their effect on storing. A product left out by its type is skipped
    // altogether, so P2 keeps 0 although it has 3 in stock. One left out for its zero balance is
    // still stored, so P5 goes from 5 to 0.
    o.types[2] = false; // P2 is a text product: neither printed nor stored
    o.onlyWithBalance = true;
    auto report = makeStockBalanceReport(o);
    run(*report);
    EXPECT_EQ(stored("P1").toString(2), QStringLiteral("17.50"));
    EXPECT_TRUE(stored("P2").isZero());
    // The same run prints -6.25 for P6, the balance at the working date, but stores 93.75 because
    // the running quantity includes tomorrow's 100.
    EXPECT_EQ(stored("P6").toString(2), QStringLiteral("93.75"));
    EXPECT_EQ(stored("P6"), running("P6"));
    EXPECT_EQ(stored("P1"), running("P1"));
    EXPECT_TRUE(stored("P5").isZero()); // not printed, stored all the same
    // The stock balance window's rule finds nothing left to mend.
    for (const char *code : { "P1", "P3", "P4", "P5", "P6" }) {
        // The repair is checked twice: it must return the quantity already stored, and the row
        // read back must be unchanged. P2 is missing from the list because the run did not store
        // it, so its 0 does not match its stock of 3.
        const rt::Decimal before = stored(code);
        EXPECT_EQ(kmtrade::repairStockQuantity(ctx, QString::fromLatin1(code)), before) << code;
        EXPECT_EQ(stored(code), before) << code;
    }
    // The other fields stay as they are on file.
    stored("P1");
    // The call above is made for its fetch, which brings P1 into the shared buffer. Storing the
    // quantity must not have blanked or replaced the fields the report had no reason to touch.
    EXPECT_EQ(PRODUCT_RECORD(ctx).DESC.str().trimmed(), QStringLiteral("Item P1"));
    EXPECT_EQ(PRODUCT_RECORD(ctx).UNIT.str().trimmed(), QStringLiteral("PCS"));
}

TEST_F(StockReports, TheGroupReportTotalsEachGroupAndLooksUpItsName)
{
    company();
    StockReportOptions o = everything();
    // The range takes in the three groups in use. G1 holds P1 to P3, G2 only P4, and G3 holds P5
    // and P6, which gives the three, one and two detail bands between header and footer below.
    o.grp1 = "G1";
    o.grp2 = "G3";
    auto report = makeStockBalanceByGroupReport(o);
    const report::BandLog log = run(*report);
    EXPECT_EQ(log.sequence(),
        (QStringList { "productGroup.header", "detail", "detail", "detail", "productGroup.footer",
            "productGroup.header", "detail", "productGroup.footer", "productGroup.header", "detail", "detail",
            "productGroup.footer" }));
    EXPECT_EQ(trimmed(log.texts("productGroup.header", "GROUP")), (QStringList { "G1", "G2", "G3" }));
    // G2 is not in the group table: its name prints blank.
    EXPECT_EQ(trimmed(log.texts("productGroup.header", "GRO_DESC")), (QStringList { "Pens", "", "Paper" }));
    // Each footer must start again from zero: 17.5 + 3 + 5 = 25.50, then 1.00, then 0 - 6.25 =
    // -6.25. The page footer adds the groups up to 20.25.
    EXPECT_EQ(trimmed(log.texts("productGroup.footer", "GROUP_BAL")), (QStringList { "25.50", "1.00", "-6.25" }));
    EXPECT_EQ(log.printed("pageFooter").back().text("TOTAL_BAL").trimmed(), QStringLiteral("20.25"));
    // This run covers all locations at the working date, which makes the plain balance report
    // store its figures. The group report must not, so the quantities are still 0.
    for (const char *code : { "P1", "P4", "P6" })
        EXPECT_TRUE(stored(code).isZero()) << code;

    // In G3 the zero balance of P5 drops out and the negative one of P6 stays, so the option means
    // "not zero", not "above zero".
    o.grp1 = o.grp2 = "G3";
    o.onlyWithBalance = true;
    auto withBalance = makeStockBalanceByGroupReport(o);
    EXPECT_EQ(trimmed(run(*withBalance).texts("detail", "PROD_CODE")), QStringList { "P6" });
}

TEST(PriceLevels, ProfitMarginAndMarkUpRoundHalfAwayFromZeroAndZeroPriceOrCostGiveZero)
{
    // Profit is price less cost at two places. Margin is that profit as a percentage of the price,
    // mark-up as a percentage of the cost: for 10 and 8, 2.00 / 10 = 20.0 and 2.00 / 8 = 25.0. The
    // ratios use the rounded profit: for 3 and 2.005 the mark-up is 1.00 / 2.005 = 49.9, where the
    // unrounded 0.995 would give 49.6. A zero divisor gives 0.0 instead of a division.
    const struct {
        const char *price, *cost, *profit, *margin, *markup;
    } cases[] = {
        { "10", "8", "2.00", "20.0", "25.0" }, { "0", "8", "-8.00", "0.0", "-100.0" },
        { "10", "0", "10.00", "100.0", "0.0" }, { "0", "0", "0.00", "0.0", "0.0" },
        { "3", "2.005", "1.00", "33.3", "49.9" }, // 0.995 rounds up to 1.00 before the ratios
        { "100", "1", "99.00", "99.0", "9900.0" }, { "1.005", "0", "1.01", "100.5", "0.0" },
        { "6", "7.005", "-1.01", "-16.8", "-14.4" }, // half away from zero below 0
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.price) + " / " + c.cost);
        const PriceLevelFigures f = priceLevelFigures(dec(c.price), dec(c.cost));
        EXPECT_EQ(f.profit.toString(2), QString::fromLatin1(c.profit));
        EXPECT_EQ(f.margin.toString(1), QString::fromLatin1(c.margin));
        EXPECT_EQ(f.markup.toString(1), QString::fromLatin1(c.markup));
    }
}

TEST_F(StockReports, ThePriceAnalysisPrintsEachSetLevelAgainstTheChosenCost)
{
    // Inserts a type N product of group G1, then fetches it again to add the five price levels and
    // the costs. The ASSERT inside leaves only the lambda; the test itself carries on.
    const auto priced = [this](const char *code, const char *status, std::array<const char *, 5> prices,
                            const char *last, const char *average, const char *fixed) {
        product(code, "N", status, "G1");
        Access_PRODUCT(ctx).clearBuffer();
        PRODUCT_RECORD(ctx).PROD_CODE = code;
        ASSERT_TRUE(Access_PRODUCT(ctx).fetch("PROD_CODE_KEY").ok());
        PRODUCT_Record &pro = PRODUCT_RECORD(ctx);
        for (std::size_t n = 0; n < 5; ++n)
            pro.PRICE[n] = dec(prices[n]);
        pro.COST_LAST = dec(last);
        pro.FRCOST_AVE = dec(average);
        // A cost that differs from the others on purpose. The average-cost run below must take
        // FRCOST_AVE: for A2 that gives 0 - 2 = -2.00, while this field would give -1.00.
        pro.COST_AVE = dec("1");
        pro.FRPRICE = dec(fixed);
        ASSERT_TRUE(Access_PRODUCT(ctx).update().ok());
    };
    // A1 leaves level 2 at zero between two set levels, A2 has no price at all, and A3 has a
    // mark-up too large for its column.
    priced("A1", " ", { "10", "0", "12", "0", "0" }, "8", "5", "4");
    priced("A2", "Y", { "0", "0", "0", "0", "0" }, "2", "2", "2");
    priced("A3", "N", { "100000", "0", "0", "0", "0" }, "1", "1", "1");

    StockReportOptions o = everything();
    o.priceStatus = u'P'; // a blank status counts as active
    auto last = makePriceAnalysisReport(o);
    report::BandLog log = run(*last);
    // Level 1 has its own band, which prints even at a zero price, as A2 shows further down. The
    // other levels print only when set, so A1 gets one extra band for level 3 and A3 none. A2 is
    // missing here because it is inactive.
    EXPECT_EQ(log.sequence(), (QStringList { "level1", "level", "level1" }));
    EXPECT_EQ(trimmed(log.texts("level1", "PROD_CODE")), (QStringList { "A1", "A3" }));
    EXPECT_EQ(trimmed(log.texts("level", "LEVEL")), QStringList { "#3" });
    // Level 3 of A1 against the last purchase cost: 12 - 8 = 4.00, and 4 / 8 = 50.0 percent
    // mark-up.
    EXPECT_EQ(trimmed(log.texts("level", "GP")), QStringList { "4.00" });
    EXPECT_EQ(trimmed(log.texts("level", "MU")), QStringList { "50.0" });
    EXPECT_EQ(log.printed("pageHeader").front().text("COST_STR1").trimmed(), QStringLiteral("Last Purchase"));
    EXPECT_EQ(log.printed("pageHeader").front().text("COST_STR2").trimmed(), QStringLiteral("Price"));
    // Beyond the column's digits the picture shows its overflow marks, never a wrapped figure.
    EXPECT_EQ(log.texts("level1", "MU").value(1).trimmed(), QStringLiteral("######"));
    // The margin of A3 still fits its column: 99999 / 100000 is 99.999 percent, which rounds to
    // 100.0.
    EXPECT_EQ(trimmed(log.texts("level1", "MG")).value(1), QStringLiteral("100.0"));

    o.priceStatus = u'I';
    o.cost = 2;
    auto average = makePriceAnalysisReport(o);
    log = run(*average);
    EXPECT_EQ(trimmed(log.texts("level1", "PROD_CODE")), QStringList { "A2" });
    // With no price the whole cost is lost: profit 0 - 2 = -2.00 and mark-up -2 / 2 = -100.0. The
    // margin would divide by the zero price and prints 0.0.
    EXPECT_EQ(trimmed(log.texts("level1", "GP")), QStringList { "-2.00" });
    EXPECT_EQ(trimmed(log.texts("level1", "MG")), QStringList { "0.0" });
    EXPECT_EQ(trimmed(log.texts("level1", "MU")), QStringList { "-100.0" });
    EXPECT_EQ(log.printed("pageHeader").front().text("COST_STR1").trimmed(), QStringLiteral("Average Cost"));

    o.priceStatus = u'A';
    o.cost = 3;
    o.prod1 = o.prod2 = "A1";
    auto fixed = makePriceAnalysisReport(o);
    log = run(*fixed);
    EXPECT_EQ(trimmed(log.texts("level1", "COST1")), QStringList { "4.00" });
    EXPECT_EQ(log.printed("pageHeader").front().text("COST_STR2").trimmed(), QStringLiteral("Fix Cost"));
    // A1 is of type N, the first type option. With that off, the one product in the range is
    // filtered out and the run has no records.
    o.types[0] = false;
    auto noNormal = makePriceAnalysisReport(o);
    run(*noNormal, report::RunResult::Status::NoRecords);
}

TEST_F(StockReports, TheGroupListShowsOneKindInCodeOrderUnderItsTitle)
{
    // PB goes in before PA, so the expected order can come only from the code and not from the
    // order of entry.
    group("P", "PB", "Brushes");
    group("P", "PA", "Art");
    group("D", "D1", "Sales");
    group("J", "J1", "Project one");
    // The last two cases separate how rows and title are chosen. Trailing blanks make no
    // difference to either. "Jx" still lists the rows of J, but it matches no title as a whole and
    // falls back to the product one.
    const struct {
        const char *kind, *title;
        QStringList codes;
    } cases[] = {
        { "P", "PRODUCT GROUP LIST", { "PA", "PB" } },
        { "D", "GL DEPARTMENT LIST", { "D1" } },
        { "J  ", "GL PROJECT LIST", { "J1" } },
        { "Jx", "PRODUCT GROUP LIST", { "J1" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        auto report = makeProductGroupReport(QString::fromLatin1(c.kind));
        const report::BandLog log = run(*report);
        EXPECT_EQ(trimmed(log.texts("detail", "GROUP")), c.codes);
        EXPECT_EQ(log.printed("pageHeader").front().text("RPT_TITLE").trimmed(), QString::fromLatin1(c.title));
    }
    // No group of kind G is on file, so its title is asked for directly; the report of that kind
    // ends as NoRecords below.
    EXPECT_EQ(productGroupListTitle("G"), QStringLiteral("GL GROUP LIST"));
    auto none = makeProductGroupReport("G");
    run(*none, report::RunResult::Status::NoRecords);
}

// The prompts, answered through the real lookups.
class StockPrompts : public StockReports
{
protected:
    void SetUp() override
    {
        // The tables must be open before the company is written. Its codes are needed before a
        // prompt appears, since the opening ranges and the lookups read them.
        StockReports::SetUp();
        company();
    }
    ui::ScriptedWindows windows;
    ui::WindowContext window;

    // Gives the object name of the control that holds the window's focus, or an empty string if
    // none does. Asking the window, not the application, also works when the window is not the
    // active one on the desktop.
    static QString focused(ui::WindowManager &w)
    {
        QWidget *f = w.window()->focusWidget();
        return f ? f->objectName() : QString();
    }
};

TEST_F(StockPrompts, TheBalancePromptOpensAtTheFullRangesAndChecksCodesAndPairs)
{
    // Each case types into a freshly opened prompt and presses OK once. The columns say which
    // lookup must open, how it is answered, whether the prompt then closes, and otherwise which
    // message is shown and which field has the focus.
    const struct {
        const char *name;
        std::function<void(ui::WindowManager &)> type;
        const char *lookup; // the selection window that opens, if any
        bool pick; // its answer: select the row it stands on, or close
        bool closes;
        const char *message;
        const char *focus;
    } cases[] = {
        { "defaults", [](ui::WindowManager &) {}, nullptr, false, true, nullptr, nullptr },
        { "blank first code", [](ui::WindowManager &w) { w.setFieldText("G_PROD1", ""); }, nullptr, false, true,
            nullptr, nullptr },
        { "unknown code picked", [](ui::WindowManager &w) { w.setFieldText("G_PROD2", "P3X"); }, "Valid_Product", true,
            true, nullptr, nullptr },
        { "unknown code, lookup closed", [](ui::WindowManager &w) { w.setFieldText("G_PROD2", "P3X"); },
            "Valid_Product", false, false, nullptr, "G_PROD2" },
        { "reversed products",
            [](ui::WindowManager &w) {
                w.setFieldText("G_PROD1", "P4");
                w.setFieldText("G_PROD2", "P2");
            },
            nullptr, false, false, "Ending value lower than starting value.", "G_PROD1" },
        { "reversed locations",
            [](ui::WindowManager &w) {
                // The location fields are disabled while all locations are chosen, so the range
                // option has to be pressed before they are filled.
                EXPECT_TRUE(w.press("G_AREA_SEL"));
                w.setFieldText("G_AREA1", "B");
                w.setFieldText("G_AREA2", "A");
            },
            nullptr, false, false, "Ending value lower than starting value.", "G_AREA1" },
        { "reversed with an unknown code: OK checks the pair before looking up",
            [](ui::WindowManager &w) {
                // P9X is both unknown and above P2, so this case gets the pair message and the
                // lookup. Closing the lookup leaves the prompt open on the first code.
                w.setFieldText("G_PROD1", "P9X");
                w.setFieldText("G_PROD2", "P2");
            },
            "Valid_Product", false, false, "Ending value lower than starting value.", "G_PROD1" },
        { "unknown location, lookup closed",
            [](ui::WindowManager &w) {
                EXPECT_TRUE(w.press("G_AREA_SEL"));
                w.setFieldText("G_AREA1", "AA");
            },
            "Valid_Location", false, false, nullptr, "G_AREA1" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rt::ScriptedMessages messages;
        // New scripts and messages for each case keep the counts and the list of opened windows
        // free of the case before.
        ui::ScriptedWindows scripts;
        bool closed = false;
        scripts.on("GetProduct2", [&](ui::WindowManager &w) {
            // The opening state is checked before each case types: the first and last product on
            // file, the working date, and all locations, hence the disabled field. Since this
            // holds in every round, what an earlier case typed must not carry over.
            EXPECT_EQ(w.title(), QStringLiteral("Inventory Balance"));
            EXPECT_EQ(w.fieldText("G_PROD1"), QStringLiteral("P1"));
            EXPECT_EQ(w.fieldText("G_PROD2"), QStringLiteral("P6"));
            EXPECT_EQ(w.fieldText("G_DATE1"), QStringLiteral("15/12/2026"));
            EXPECT_FALSE(w.isEnabled("G_AREA1"));
            c.type(w);
            if (c.lookup)
                scripts.on(c.lookup, [&c](ui::WindowManager &lookup) {
                    // Select takes whichever row the lookup stands on, which replaces the unknown
                    // code. Cancelling leaves the code unresolved, so the prompt cannot be
                    // accepted.
                    if (c.pick)
                        EXPECT_TRUE(lookup.press("Select"));
                    else
                        lookup.post(ui::RequestCancelled);
                });
            EXPECT_TRUE(w.press("OK"));
            closed = !w.isOpen();
            if (!closed) {
                // A refused prompt stays open on the field to correct. It is then cancelled so
                // that GetProduct2 can return, with false as its answer.
                EXPECT_EQ(focused(w), QString::fromLatin1(c.focus));
                EXPECT_TRUE(w.press("Cancel"));
            }
        });
        StockReportOptions o;
        const bool accepted = GetProduct2(window, QStringLiteral("Inventory Balance"), o);
        EXPECT_EQ(accepted, c.closes);
        EXPECT_EQ(closed, c.closes);
        if (c.lookup)
            EXPECT_TRUE(scripts.opened().contains(QString::fromLatin1(c.lookup)));
        else
            EXPECT_EQ(scripts.opened(), QStringList { "GetProduct2" });
        EXPECT_EQ(messages.count(), c.message ? 1 : 0);
        if (c.message)
            EXPECT_EQ(messages.last().text, QString::fromLatin1(c.message));
        // The accepted cases leave the locations and the date alone, so these must come back as
        // the defaults. An unknown code must never reach the options, even when OK succeeded by
        // way of the lookup.
        if (accepted) {
            EXPECT_TRUE(o.allLocations);
            EXPECT_EQ(o.asAt, kToday);
            EXPECT_NE(o.prod2, QStringLiteral("P3X"));
        }
    }
}

TEST_F(StockPrompts, TheGroupPromptLooksUpBlankGroupsAndStartsFromTheLastRanges)
{
    rt::ScriptedMessages messages;
    // A blank group is not on file, so its lookup opens; closing it keeps the prompt.
    windows.on("GetProductGroup", [&](ui::WindowManager &w) {
        // Blank is an error here, unlike the first product code of the balance prompt, where it
        // means an open start. The first group is looked up first, so the focus returns to G_GRP1.
        w.setFieldText("G_GRP1", "");
        w.setFieldText("G_GRP2", "");
        EXPECT_TRUE(w.press("G_AREA_SEL"));
        w.setFieldText("G_AREA1", "A");
        w.setFieldText("G_AREA2", "B");
        windows.on("Valid_Group", [](ui::WindowManager &lookup) { EXPECT_TRUE(lookup.press("Close")); });
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(focused(w), QStringLiteral("G_GRP1"));
        // The same window is now answered properly, which shows that a refused OK leaves it usable
        // and keeps the locations already typed.
        w.setFieldText("G_GRP1", "G1");
        w.setFieldText("G_GRP2", "G3");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    StockReportOptions o;
    ASSERT_TRUE(GetProductGroup(window, QStringLiteral("Print Inventory Balance By Group"), o));
    EXPECT_EQ(o.grp1, QStringLiteral("G1"));
    EXPECT_EQ(o.grp2, QStringLiteral("G3"));
    EXPECT_FALSE(o.allLocations);
    EXPECT_EQ(o.area1, QStringLiteral("A"));

    // A report built from those answers keeps them while the next prompt is answered otherwise.
    auto first = makeStockBalanceByGroupReport(o);
    windows.on("GetProductGroup", [&](ui::WindowManager &w) {
        // The second call gets a fresh options object, so these values come from ranges the prompt
        // itself remembers, not from its caller.
        EXPECT_EQ(w.fieldText("G_GRP1"), QStringLiteral("G1"));
        EXPECT_EQ(w.fieldText("G_GRP2"), QStringLiteral("G3"));
        EXPECT_TRUE(w.press("G_AREA_SEL"));
        EXPECT_EQ(w.fieldText("G_AREA1"), QStringLiteral("A"));
        // Only the first group changes. With the remembered G3 as the end, this is a valid range
        // of one group.
        w.setFieldText("G_GRP1", "G3");
        EXPECT_TRUE(w.press("OK"));
    });
    StockReportOptions second;
    ASSERT_TRUE(GetProductGroup(window, QStringLiteral("Print Inventory Balance By Group"), second));
    EXPECT_EQ(second.grp1, QStringLiteral("G3"));
    // The first report is run only now, after the second prompt has changed the remembered range.
    // It must still select and print G1 to G3, so it may not read the prompt's remembered values
    // while running.
    const report::BandLog log = run(*first);
    EXPECT_EQ(log.printed("pageHeader").front().text("G_GRP").trimmed(), QStringLiteral("G1 to G3"));
    EXPECT_EQ(log.printed("pageHeader").front().text("G_AREA").trimmed(), QStringLiteral("A to B"));
    EXPECT_EQ(trimmed(log.texts("productGroup.header", "GROUP")), (QStringList { "G1", "G2", "G3" }));
}

TEST_F(StockPrompts, ThePriceAnalysisPromptHandsOnStatusTypesAndCost)
{
    windows.on("GetProduct3", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Price Analysis"));
        // This prompt has no location fields at all, which a null control shows; a disabled one
        // would still be found.
        EXPECT_EQ(w.control("G_AREA1"), nullptr);
        // Inactive is chosen by its own button, the third type is switched off from its default of
        // on, and the third cost basis is picked. These must come back as 'I', a false third entry
        // in types, and cost 3.
        EXPECT_TRUE(w.press("G_TYPE_I"));
        EXPECT_TRUE(w.press("G_OPT_3")); // Text off
        EXPECT_TRUE(w.press("G_OPT_5_3"));
        EXPECT_TRUE(w.press("OK"));
    });
    StockReportOptions o;
    ASSERT_TRUE(GetProduct3(window, QStringLiteral("Price Analysis"), o));
    EXPECT_EQ(o.priceStatus, u'I');
    EXPECT_EQ(o.cost, 3);
    EXPECT_EQ(o.types, (std::array<bool, 4> { true, true, false, true }));
    // Cancel must be reported as false, since that result is how a caller tells that there is
    // nothing to print.
    windows.on("GetProduct3", [&](ui::WindowManager &w) { EXPECT_TRUE(w.press("Cancel")); });
    EXPECT_FALSE(GetProduct3(window, QStringLiteral("Price Analysis"), o));
}

// The menu's path: the dispatcher checks the right, shows the prompt and previews the pages.
TEST_F(StockReports, TheFourMenuCommandsShowTheirPromptsAndPreviewTheirPages)
{
    company();
    // The group list (501) has no prompt.
    expectMenuCommandsPreview({ 8820, 8821, 8275, 8285 },
        { { 101, "GetProduct2" }, { 112, "GetProductGroup" }, { 106, "GetProduct3" }, { 501, nullptr } },
        [](std::int16_t code, ui::WindowManager &w) {
            // Only the group prompt is filled in, because a blank group would open a lookup that
            // has no script here. Typing both ends also keeps the test independent of the ranges
            // the prompt remembers. The other two prompts are accepted as they open.
            if (code == 112) {
                w.setFieldText("G_GRP1", "G1");
                w.setFieldText("G_GRP2", "G3");
            }
        });
}

} // namespace
