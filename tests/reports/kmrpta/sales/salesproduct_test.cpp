// The sales analyses by product, by product group and by sales value, on one sales fixture: a
// credit note, a product and an account not on file, a line without product or sales person and
// a product with only zero lines.
#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/product.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/sales/salesoptions.h"
#include "reports/kmrpta/sales/salesproduct.h"
#include "reports/kmrpta/sales/salestopten.h"
#include "reports/kmrpta/sales/salestwolevel.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "../platform/office/xlsxread.h"
#include "tests/reports/goldenpdf.h"
#include "tests/support/salesfixture.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kmdata;

namespace
{

// Shared ground for the sales analyses by product, group, value, two keys and top/bottom ten.
// SetUp files six March 2024 sales that net to 200.00 in amount (100 - 30 + 60 + 60 + 0 + 10) and
// 5.5 in quantity (2 - 1 + 0.5 + 1 + 0 + 3). Many expected totals and shares below rest on these
// two sums, so a change to one sale here moves figures in many tests.
class SalesByProduct : public Installation
{
protected:
    void SetUp() override
    {
        // The order matters: the company's path is set before SETALLFILENAME, the files are opened
        // after it, and records are written only once their files are open.
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.FM.DT = "@d6";
        GV_CSYSTEM.KM.CUR_START_DATE = rt::makeDate(2024, 3, 1);
        GV_CSYSTEM.KM.CUR_END_DATE = rt::makeDate(2024, 3, 31);
        GV_SYSOPTION.ARGRP.QTYDECPLACE = 2;
        SETALLFILENAME();
        for (abc::FileManager *fm : { &Access_LETRANS(ctx), &Access_LETXSUB(ctx), &Access_COMPANY(ctx),
                 &Access_PRODUCT(ctx), &Access_PERSON(ctx), &Access_GROUP(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_DB_AREA(ctx)).ok());
        // No person record is filed, so ALI and BOB print without a name wherever a sales person
        // heads a group.
        sales.company({ .code = "C001", .name = "Zeta Trading", .area = "N" });
        sales.company({ .code = "C002", .name = "Alpha Store", .area = "S" });
        sales.area("N", "North");
        sales.group("P", "G1", "Hardware");
        sales.group("P", "G2", "Software");
        sales.product({ .code = "P1", .desc = "Widget", .group = "G1" });
        sales.product({ .code = "P2", .desc = "Gadget", .group = "G2" });
        sales.product({ .code = "P3", .desc = "Idle", .group = "G1" });
        // C003 and PX are not on file.
        sale("ARB", "IV01", "C001", "ALI", "P1", "2", "100");
        // The D side turns the line negative: C001's P1 nets to 2 - 1 = 1 in quantity and 100 - 30
        // = 70 in amount.
        sale("ACN", "CN01", "C001", "ALI", "P1", "1", "30", "D");
        sale("ARB", "IV02", "C002", "BOB", "P2", "0.5", "60");
        // Blank sales person and product are keys like others: the sale sorts first under them and
        // still counts in the totals.
        sale("ACS", "CS01", "C003", "", "", "1", "60");
        // The analysis by product leaves P3 out, while the group and two-level analyses print it
        // as a line of zeros.
        sale("ARB", "IV03", "C002", "ALI", "P3", "0", "0");
        sale("ARB", "IV04", "C001", "BOB", "PX", "3", "10");
        // Both ends belong to the range: a test that sets the two dates to the same day still gets
        // that day's sales.
        options.DATE1 = rt::makeDate(2024, 3, 1);
        options.DATE2 = rt::makeDate(2024, 3, 31);
    }
    void TearDown() override
    {
        // The option outlives the fixture object, so a value left at 2 or 3 would change the
        // quantities of tests that run later in the same process.
        GV_SYSOPTION.ARGRP.QTYDECPLACE = 0;
        Installation::TearDown();
    }

    // One line of a March 2024 document.
    void sale(const char *source, const char *number, const char *acc, const char *salesman, const char *prod,
        const char *qnty, const char *amount, const char *drcr = "C", int day = 10)
    {
        // Year and period are fixed at 2024 and 3, so only the day may vary; a date in another
        // month would disagree with its period.
        sales.sale({ .source = source, .number = number, .acc = acc, .date = rt::makeDate(2024, 3, day),
            .amount = amount, .drcr = drcr, .prod = prod, .qnty = qnty, .salesman = salesman, .year = 2024,
            .period = 3 });
    }

    report::BandLog run(SalesAnalysis &report)
    {
        // The log records the printed bands, and the tests read their fields back by band and
        // field name. A run that does not complete is reported here, but its log is still
        // returned.
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(report, progress, &log).status, report::RunResult::Status::Completed);
        return log;
    }
    static QStringList trimmed(QStringList texts)
    {
        // Works on its own copy of the list, cutting the padding around printed values. Tests for
        // which the spaces matter compare the raw texts instead.
        for (QString &t : texts)
            t = t.trimmed();
        return texts;
    }

    SalesOptions options;
    RPTOPTIONGRP record;
    sales_test::SalesRecords sales { ctx };
};

TEST_F(SalesByProduct, ProductLinesNetCreditNotesAndShareTheRoundedTotals)
{
    // The shares are taken on the totals 5.5 and 200: 1 / 5.5 = 18.18, 0.5 / 5.5 = 9.09 and 3 /
    // 5.5 = 54.55 for quantity, 60 / 200 = 30, 70 / 200 = 35 and 10 / 200 = 5 for amount. PX has
    // no product record but keeps its line, with a blank description.
    const auto report = makeSalesByProduct(options, record);
    const report::BandLog log = run(*report);
    // The line without a product sums under a blank code; the zero-only product has no line.
    EXPECT_EQ(trimmed(log.texts("detail", "PROD_CODE")), (QStringList { "", "P1", "P2", "PX" }));
    EXPECT_EQ(trimmed(log.texts("detail", "DESC")), (QStringList { "", "Widget", "Gadget", "" }));
    EXPECT_EQ(trimmed(log.texts("detail", "QNTY")), (QStringList { "1.00", "1.00", "0.50", "3.00" }));
    EXPECT_EQ(trimmed(log.texts("detail", "QNTY_PCT")), (QStringList { "18.18", "18.18", "9.09", "54.55" }));
    EXPECT_EQ(trimmed(log.texts("detail", "AMOUNT")), (QStringList { "60.00", "70.00", "60.00", "10.00" }));
    EXPECT_EQ(trimmed(log.texts("detail", "AMOUNT_PCT")), (QStringList { "30.00", "35.00", "30.00", "5.00" }));
    EXPECT_EQ(trimmed(log.texts("reportFooter", "TOT_QNTY")), QStringList { "5.50" });
    EXPECT_EQ(trimmed(log.texts("reportFooter", "AMOUNT")), QStringList { "200.00" });
}

TEST_F(SalesByProduct, TheDecimalsOptionSetsEveryQuantity)
{
    struct Case {
        int places;
        QStringList lines;
        QString total;
    };
    for (const Case &c : { Case { 0, { "1", "1", "1", "3" }, "6" }, Case { 3, { "1.000", "1.000", "0.500", "3.000" }, "5.500" } }) {
        // Set before the report is made, so the test holds whether the option is read when the
        // report is made or when it runs.
        GV_SYSOPTION.ARGRP.QTYDECPLACE = std::uint8_t(c.places);
        const auto product = makeSalesByProduct(options, record);
        const report::BandLog log = run(*product);
        EXPECT_EQ(trimmed(log.texts("detail", "QNTY")), c.lines) << c.places;
        EXPECT_EQ(trimmed(log.texts("reportFooter", "TOT_QNTY")), QStringList { c.total }) << c.places;
    }
}

TEST_F(SalesByProduct, SharesAreZeroWhenTheTotalsAreZero)
{
    // A range of the 20th alone shuts out the fixture's sales of the 10th, so only the two below
    // count: 10 - 10 and 1 - 1 both give a total of zero.
    options.DATE1 = options.DATE2 = rt::makeDate(2024, 3, 20);
    sale("ARB", "IV05", "C001", "ALI", "P1", "1", "10", "C", 20);
    sale("ACN", "CN02", "C002", "ALI", "P2", "1", "10", "D", 20);
    const auto product = makeSalesByProduct(options, record);
    const report::BandLog log = run(*product);
    // The lines themselves are not zero, one being 10 and the other -10, so each share would
    // divide by zero; 0.00 is expected instead.
    EXPECT_EQ(trimmed(log.texts("detail", "AMOUNT_PCT")), (QStringList { "0.00", "0.00" }));
    EXPECT_EQ(trimmed(log.texts("detail", "QNTY_PCT")), (QStringList { "0.00", "0.00" }));
    const auto value = makeSalesByValue(options, record);
    EXPECT_EQ(trimmed(run(*value).texts("detail", "AMOUNT_PCT")), (QStringList { "0.00", "0.00" }));
}

TEST_F(SalesByProduct, ByValueRanksOnAmountThenAccountAndNamesMissingAccounts)
{
    // A fourth customer with a negative total and no account record brings the total down to 200 -
    // 5 = 195.
    sale("ACN", "CN09", "C004", "ALI", "P1", "1", "5", "D");
    const auto report = makeSalesByValue(options, record);
    const report::BandLog log = run(*report);
    EXPECT_EQ(log.texts("detail", "RANK"), (QStringList { "1)", "2)", "3)", "4)" }));
    EXPECT_EQ(trimmed(log.texts("detail", "ACC_CODE")), (QStringList { "C001", "C002", "C003", "C004" }));
    QStringList names;
    // Read without trimming, because the text for a missing account begins with a space.
    for (const report::PrintedBand &b : log.printed("detail"))
        names << b.value(QStringLiteral("DESC")).text();
    EXPECT_EQ(names, (QStringList { "Zeta Trading", "Alpha Store", " A/C name not found", " A/C name not found" }));
    // C001 has 100 - 30 + 10 = 80. C002 and C003 tie at 60, go by account code and still take
    // separate ranks, 2 and 3.
    EXPECT_EQ(trimmed(log.texts("detail", "AMOUNT")), (QStringList { "80.00", "60.00", "60.00", "-5.00" }));
    // 80 / 195 = 41.03 and 60 / 195 = 30.77; the comparison covers the three positive lines.
    EXPECT_EQ(trimmed(log.texts("detail", "AMOUNT_PCT")).mid(0, 3), (QStringList { "41.03", "30.77", "30.77" }));
    EXPECT_EQ(trimmed(log.texts("reportFooter", "AMOUNT")), QStringList { "195.00" });
    EXPECT_EQ(trimmed(log.texts("reportFooter", "CUSTOMERS")), QStringList { "4" });
}

TEST_F(SalesByProduct, ByGroupPrintsAProductLineAtEachBreakWithGroupAndGrandTotals)
{
    const auto report = makeSalesByGroup(options, record);
    const report::BandLog log = run(*report);
    // The group comes from the product record, so the sale without a product and the one of PX,
    // which has no record, meet under the blank group, printed first.
    EXPECT_EQ(trimmed(log.texts("GROUP.header", "GROUP")), (QStringList { "", "G1", "G2" }));
    EXPECT_EQ(trimmed(log.texts("GROUP.header", "GRO_DESC")), (QStringList { "", "Hardware", "Software" }));
    // The zero-only product prints its line of zeros.
    EXPECT_EQ(trimmed(log.texts("PROD_CODE.footer", "PROD_CODE")), (QStringList { "", "PX", "P1", "P3", "P2" }));
    EXPECT_EQ(trimmed(log.texts("PROD_CODE.footer", "PRO_DESC")), (QStringList { "", "", "Widget", "Idle", "Gadget" }));
    EXPECT_EQ(trimmed(log.texts("PROD_CODE.footer", "PROD_QNTY")), (QStringList { "1.00", "3.00", "1.00", "0.00", "0.50" }));
    EXPECT_EQ(trimmed(log.texts("PROD_CODE.footer", "PROD_AMOUNT")),
        (QStringList { "60.00", "10.00", "70.00", "0.00", "60.00" }));
    // The blank group adds 60 + 10 = 70 and 1 + 3 = 4, G1 adds 70 + 0 = 70 and 1 + 0 = 1, and G2
    // has P2 alone.
    EXPECT_EQ(trimmed(log.texts("GROUP.footer", "GROUP_AMOUNT")), (QStringList { "70.00", "70.00", "60.00" }));
    EXPECT_EQ(trimmed(log.texts("GROUP.footer", "GROUP_QNTY")), (QStringList { "4.00", "1.00", "0.50" }));
    EXPECT_EQ(trimmed(log.texts("reportFooter", "GRAND_AMOUNT")), QStringList { "200.00" });
    EXPECT_EQ(trimmed(log.texts("reportFooter", "GRAND_QNTY")), QStringList { "5.50" });
}

// Area S and account C003 are not on file; C003 has no area, the cash sale no sales person.
TEST_F(SalesByProduct, TwoLevelAnalysesPrintALinePerSecondKeyWithSubtotalsAndGrandTotals)
{
    // heads, headNames and subAmounts hold one entry per first key. The line lists run on through
    // all groups in print order: for 406 the first entry belongs to the blank sales person, the
    // next two to ALI and the last two to BOB.
    struct Case {
        std::int16_t code;
        QStringList heads, headNames, lines, lineNames, lineQnty, lineAmounts, subAmounts;
    };
    // The keys are sales person and customer for 406, sales person and product for 407, customer
    // and product for 403, area and customer for 415, area and product for 416. In 406 ALI's 70 +
    // 0 and BOB's 10 + 60 both make a subtotal of 70; in 415 area N has all of C001, 70 + 10 = 80.
    const Case cases[] = {
        { 406, { "", "ALI", "BOB" }, { "", "", "" }, { "C003", "C001", "C002", "C001", "C002" },
            { "", "Zeta Trading", "Alpha Store", "Zeta Trading", "Alpha Store" }, { "1.00", "1.00", "0.00", "3.00", "0.50" },
            { "60.00", "70.00", "0.00", "10.00", "60.00" }, { "60.00", "70.00", "70.00" } },
        { 407, { "", "ALI", "BOB" }, { "", "", "" }, { "", "P1", "P3", "P2", "PX" }, { "", "Widget", "Idle", "Gadget", "" },
            { "1.00", "1.00", "0.00", "0.50", "3.00" }, { "60.00", "70.00", "0.00", "60.00", "10.00" },
            { "60.00", "70.00", "70.00" } },
        { 403, { "C001", "C002", "C003" }, { "Zeta Trading", "Alpha Store", "" }, { "P1", "PX", "P2", "P3", "" },
            { "Widget", "", "Gadget", "Idle", "" }, { "1.00", "3.00", "0.50", "0.00", "1.00" },
            { "70.00", "10.00", "60.00", "0.00", "60.00" }, { "80.00", "60.00", "60.00" } },
        { 415, { "", "N", "S" }, { "", "North", "" }, { "C003", "C001", "C002" }, { "", "Zeta Trading", "Alpha Store" },
            { "1.00", "4.00", "0.50" }, { "60.00", "80.00", "60.00" }, { "60.00", "80.00", "60.00" } },
        { 416, { "", "N", "S" }, { "", "North", "" }, { "", "P1", "PX", "P2", "P3" }, { "", "Widget", "", "Gadget", "Idle" },
            { "1.00", "1.00", "3.00", "0.50", "0.00" }, { "60.00", "70.00", "10.00", "60.00", "0.00" },
            { "60.00", "80.00", "60.00" } },
    };
    for (const Case &c : cases) {
        const auto report = makeSalesTwoLevel(c.code, options, record);
        // Stops the test before run would dereference a null report.
        ASSERT_NE(report, nullptr) << c.code;
        const report::BandLog log = run(*report);
        EXPECT_EQ(trimmed(log.texts("FIRST.header", "FIRST")), c.heads) << c.code;
        EXPECT_EQ(trimmed(log.texts("FIRST.header", "FIRST_NAME")), c.headNames) << c.code;
        // A line is printed in the footer of its second key, not in a detail band, because its
        // sums are complete only when that key ends.
        EXPECT_EQ(trimmed(log.texts("SECOND.footer", "SECOND")), c.lines) << c.code;
        EXPECT_EQ(trimmed(log.texts("SECOND.footer", "SECOND_NAME")), c.lineNames) << c.code;
        EXPECT_EQ(trimmed(log.texts("SECOND.footer", "LINE_QNTY")), c.lineQnty) << c.code;
        EXPECT_EQ(trimmed(log.texts("SECOND.footer", "LINE_AMOUNT")), c.lineAmounts) << c.code;
        EXPECT_EQ(trimmed(log.texts("FIRST.footer", "SUB_AMOUNT")), c.subAmounts) << c.code;
        EXPECT_EQ(trimmed(log.texts("reportFooter", "GRAND_AMOUNT")), QStringList { "200.00" }) << c.code;
        EXPECT_EQ(trimmed(log.texts("reportFooter", "GRAND_QNTY")), QStringList { "5.50" }) << c.code;
    }
}

TEST_F(SalesByProduct, TheDecimalsOptionSetsEveryTwoLevelQuantity)
{
    // Each area here has a single customer, so subtotals equal lines; C001's 4.000 is 2 - 1 + 3.
    GV_SYSOPTION.ARGRP.QTYDECPLACE = 3;
    const auto report = makeSalesTwoLevel(415, options, record);
    const report::BandLog log = run(*report);
    EXPECT_EQ(trimmed(log.texts("SECOND.footer", "LINE_QNTY")), (QStringList { "1.000", "4.000", "0.500" }));
    EXPECT_EQ(trimmed(log.texts("FIRST.footer", "SUB_QNTY")), (QStringList { "1.000", "4.000", "0.500" }));
    EXPECT_EQ(trimmed(log.texts("reportFooter", "GRAND_QNTY")), QStringList { "5.500" });
}

// The texts of one list's ten rows, up to the last filled one.
QStringList topTenList(const report::BandLog &log, const char *what, int list)
{
    QStringList texts;
    // The one detail band has a field for each list and rank, such as ACC_2_10 for rank 10 of list
    // 2. value(0) gives an empty text when nothing was printed under that name.
    for (int rank = 1; rank <= 10; ++rank)
        texts << log.texts("detail", QStringLiteral("%1_%2_%3").arg(QLatin1String(what)).arg(list).arg(rank)).value(0);
    // Only blanks at the end go. A blank between filled ranks stays, so index 0 is always rank 1
    // and the lists of different fields line up.
    while (!texts.isEmpty() && texts.last().trimmed().isEmpty())
        texts.removeLast();
    return texts;
}

// Quantities add up as whole numbers, each line's sum rounded half away from zero: C002's 0.5 is 1,
// and C006's 0.4 and 0.4 make 0, which leaves it out of both quantity lists.
TEST_F(SalesByProduct, TopAndBottomTenPassOverZeroValuesAndRoundQuantitiesAtEveryLine)
{
    // C004 nets to -1 and -5, C005 to zero in both, and C006 to 4 in amount.
    sale("ACN", "CN04", "C004", "ALI", "P1", "1", "5", "D");
    sale("ARB", "IV05", "C005", "ALI", "P1", "1", "10");
    sale("ACN", "CN05", "C005", "ALI", "P1", "1", "10", "D");
    sale("ARB", "IV06", "C006", "ALI", "P1", "0.4", "2");
    sale("ARB", "IV07", "C006", "ALI", "P1", "0.4", "2");
    const auto report = makeSalesTopTen(options, record);
    const report::BandLog log = run(*report);
    ASSERT_EQ(log.count("detail"), 1);
    const auto codes = [&](int list) {
        QStringList out;
        // Split at spaces, "1. C001       Zeta Trading" has the rank as part 0 and the account
        // code as part 1.
        for (const QString &t : topTenList(log, "ACC", list))
            out << t.section(u' ', 1, 1);
        return out;
    };
    // The net zero customer C005 stands in no list; equal totals keep account order.
    EXPECT_EQ(codes(1), (QStringList { "C001", "C002", "C003", "C004" }));
    EXPECT_EQ(codes(2), (QStringList { "C001", "C002", "C003", "C006", "C004" }));
    EXPECT_EQ(codes(3), (QStringList { "C004", "C002", "C003", "C001" }));
    EXPECT_EQ(codes(4), (QStringList { "C004", "C006", "C002", "C003", "C001" }));
    EXPECT_EQ(trimmed(topTenList(log, "QTY", 1)), (QStringList { "4.00", "1.00", "1.00", "-1.00" }));
    // C006 earns its place by amount, 2 + 2 = 4, but its quantity is zero and prints as a blank.
    EXPECT_EQ(trimmed(topTenList(log, "QTY", 2)), (QStringList { "4.00", "1.00", "1.00", "", "-1.00" }));
    EXPECT_EQ(trimmed(topTenList(log, "AMT", 4)), (QStringList { "-5.00", "4.00", "60.00", "60.00", "80.00" }));
    EXPECT_EQ(topTenList(log, "ACC", 1).value(0), QStringLiteral("1. C001       Zeta Trading"));
    // Without an account record the text ends at the code, with no padding behind it.
    EXPECT_EQ(topTenList(log, "ACC", 1).value(3), QStringLiteral("4. C004"));
}

TEST_F(SalesByProduct, TopTenStopsAtTenAndRankTenIsOneCharacterLonger)
{
    // D01 to D11 sell 100 to 1100, all above the fixture's best of 80. D11 therefore ranks first,
    // D02 with 200 ranks tenth and D01 with 100 falls off.
    for (int c = 1; c <= 11; ++c)
        sale("ARB", "IV", qPrintable(QStringLiteral("D%1").arg(c, 2, 10, QLatin1Char('0'))), "ALI", "P1", "1",
            qPrintable(QString::number(c * 100)));
    const auto report = makeSalesTopTen(options, record);
    const QStringList top = topTenList(run(*report), "ACC", 2);
    ASSERT_EQ(top.size(), 10);
    EXPECT_EQ(top[0], QStringLiteral("1. D11"));
    EXPECT_EQ(top[9], QStringLiteral("10. D02"));
}

TEST_F(SalesByProduct, TopTenWithoutSalesPrintsItsListsOnce)
{
    // No sale is dated the 28th, so the report has no customer to rank but must still print its
    // one detail band, with every rank blank.
    options.DATE1 = options.DATE2 = rt::makeDate(2024, 3, 28);
    const auto report = makeSalesTopTen(options, record);
    const report::BandLog log = run(*report);
    EXPECT_EQ(log.count("detail"), 1);
    EXPECT_TRUE(topTenList(log, "ACC", 1).isEmpty());
    EXPECT_TRUE(trimmed(topTenList(log, "QTY", 3)).isEmpty());
}

// One report of each family read back from its printed pages.
TEST_F(SalesByProduct, PagesReadAsTheGoldenPages)
{
    // The report is a unique_ptr, which cannot be copied: that is why the entries sit in a plain
    // array and the loop takes them by reference.
    struct Golden {
        std::unique_ptr<SalesAnalysis> report;
        const char *file;
    };
    // Sets the title on a copy, so that the fixture's record stays without one.
    const auto titled = [&](const char *title) {
        RPTOPTIONGRP r = record;
        r.RPT_TITLE = QString::fromLatin1(title);
        return r;
    };
    Golden goldens[] = {
        { makeSalesTwoLevel(415, options, titled("SALES ANALYSIS - AREA/CUSTOMER")), "sales_area_customer.pdf.txt" },
        { makeSalesByProduct(options, titled("SALES ANALYSIS - PRODUCT")), "sales_by_product.pdf.txt" },
        { makeSalesTopTen(options, titled("TOP/BOTTOM 10 CUSTOMER")), "sales_top_ten.pdf.txt" }
    };
    for (Golden &g : goldens) {
        report::Progress progress;
        // No log is passed here; the printed pages in the result are what is compared.
        const report::RunResult result = report::runReport(*g.report, progress);
        ASSERT_EQ(result.status, report::RunResult::Status::Completed) << g.file;
        std::optional<QString> pages = pdfLayoutText(result.pages);
        // The skip leaves the whole test at the first report, since the others need the same tool.
        if (!pages)
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        expectGoldenText(clockMasked(*pages), QStringLiteral(KM_REPORTS_GOLDEN_DIR "/") + QString::fromLatin1(g.file));
    }
}

TEST_F(SalesByProduct, TheMenuCommandsAreBuiltAndACancelledPromptMakesNoReport)
{
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
    for (const std::int16_t code : { 403, 404, 405, 406, 407, 412, 415, 416, 426 }) {
        EXPECT_TRUE(kmrptaCommandBuilt(code)) << code;
        // 426 is the top ten, 404, 405 and 412 are the one-level analyses, and the remaining five
        // codes have two levels.
        const ReportCommand command = code == 426 ? salesTopTenCommand()
            : code == 404 || code == 405 || code == 412 ? salesProductCommand(code)
                                                        : salesTwoLevelCommand(code);
        // The script for the prompt is set before the command that opens it: first Cancel, which
        // must give a null report, then OK.
        windows.on(QStringLiteral("GetSales"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
        EXPECT_EQ(command.make(context, ReportRun()), nullptr) << code;
        windows.on(QStringLiteral("GetSales"), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
        std::unique_ptr<report::ReportProcedure> report = command.make(context, ReportRun());
        ASSERT_NE(report, nullptr) << code;
        report::BandLog log;
        report::Progress progress;
        EXPECT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed) << code;
        // OK is pressed without a change, so the prompt's default dates must reach the fixture's
        // sales of 10 March for a detail band to appear.
        EXPECT_GT(log.count("detail"), 0) << code;
    }
}

} // namespace

namespace
{

class SalesByProductSheets : public SalesByProduct
{
protected:
    void SetUp() override
    {
        // After the common setup, a script that does nothing takes the place of xdg-open, so that
        // a finished workbook starts no desktop program.
        SalesByProduct::SetUp();
        const QString script = m_dir.filePath(QStringLiteral("opener"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        f.close();
        // A newly written file has no execute right, and without it the script could not be
        // started.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        rt::setProgramPath(QStringLiteral("xdg-open"), script);
        // "A" here makes a run write its workbook besides the pages.
        options.ALL_12 = "A";
    }
    void TearDown() override
    {
        // Drops the script's path before the temporary folder that holds it goes away with the
        // fixture.
        rt::setProgramPath(QStringLiteral("xdg-open"), QString());
        SalesByProduct::TearDown();
    }
    // The sheet's cells row by row from row 4, each row's cells joined by "|".
    QStringList sheetRows(SalesAnalysis &report)
    {
        run(report);
        // Anything but exactly one workbook gives a single telling row, so the caller's comparison
        // fails readably instead of the read below failing on a missing file.
        if (!report.spreadsheet() || report.spreadsheet()->handedOverFiles().size() != 1)
            return { QStringLiteral("no workbook") };
        const xlsxread::Sheet s = xlsxread::sheet(report.spreadsheet()->handedOverFiles().first());
        m_title = s.cells.count(QStringLiteral("A2")) ? s.cells.at(QStringLiteral("A2")).value : QString();
        QStringList rows;
        // Row 4 holds the headings, so they come back as the first entry. The loop ends at the
        // first row with no cell at all in A to F; a missing cell within a row reads as blank, so
        // each row has five bars.
        for (int r = 4;; ++r) {
            QStringList cells;
            bool any = false;
            for (char c = 'A'; c <= 'F'; ++c) {
                const auto it = s.cells.find(QStringLiteral("%1%2").arg(QLatin1Char(c)).arg(r));
                cells << (it == s.cells.end() ? QString() : it->second.value);
                any = any || it != s.cells.end();
            }
            if (!any)
                break;
            rows << cells.join(u'|');
        }
        return rows;
    }
    QTemporaryDir m_dir;
    QString m_title;
};

TEST_F(SalesByProductSheets, TwoLevelSheetsSkipEntriesWithNothingSold)
{
    // ALI's sale and return to C002 net to nothing: a line of zeros on the page, no row in the sheet.
    sale("ARB", "IV08", "C002", "ALI", "P2", "1", "10");
    sale("ACN", "CN08", "C002", "ALI", "P2", "1", "10", "D");
    const auto person = makeSalesTwoLevel(406, options, record);
    EXPECT_EQ(sheetRows(*person), (QStringList { "Sales Person|Customer||Amount|Quantity|", "|C003||60|1|",
                                      "ALI|C001|Zeta Trading|70|1|", "BOB|C001|Zeta Trading|10|3|",
                                      "BOB|C002|Alpha Store|60|0.5|" }));
    // The whole title is compared, spaces included: 406 has two spaces before the dates, 415 has
    // none.
    EXPECT_EQ(m_title, QStringLiteral("Sales By Sales Person/Customer  01/03/2024 to 31/03/2024"));
    const auto area = makeSalesTwoLevel(415, options, record);
    EXPECT_EQ(sheetRows(*area), (QStringList { "Area||Customer||Amount|Quantity", "||C003||60|1",
                                    "N|North|C001|Zeta Trading|80|4", "S||C002|Alpha Store|60|0.5" }));
    EXPECT_EQ(m_title, QStringLiteral("Sales By Area/Customer01/03/2024 to 31/03/2024"));
    const auto pageLog = run(*makeSalesTwoLevel(406, options, record));
    // Entry 2 is ALI's line for C002, after the blank person's C003 and ALI's C001.
    EXPECT_EQ(trimmed(pageLog.texts("SECOND.footer", "LINE_AMOUNT")).value(2), QStringLiteral("0.00"));
}

TEST_F(SalesByProductSheets, TheGroupSheetListsProductsByGroupWithoutZeroProducts)
{
    const auto report = makeSalesByGroup(options, record);
    // P3 with its zeros is the product left out. The first two data rows have no group: the sale
    // without a product, then PX, whose code is known but not its name.
    EXPECT_EQ(sheetRows(*report), (QStringList { "Product Group||Product||Amount|Quantity", "||||60|1",
                                      "||PX||10|3", "G1|Hardware|P1|Widget|70|1", "G2|Software|P2|Gadget|60|0.5" }));
    EXPECT_EQ(m_title, QStringLiteral("Sales By Product Group01/03/2024 to 31/03/2024"));
}

} // namespace
