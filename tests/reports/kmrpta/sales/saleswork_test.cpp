// The sales work file: the lines it writes, the documents and lines it leaves out, the latest
// transacted prices, the month titles and the summary rows.
#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "platform/store/connection.h"
#include "platform/store/table.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/sales/saleswork.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/support/decimals.h"
#include "tests/support/rawsql.h"
#include "tests/support/salesfixture.h"
#include "trade/objects/productstock.h"

#include <sqlite3.h>

#include <functional>

using namespace kmdata;

namespace
{

using testsupport::dec;

rt::Date ymd(int y, int m, int d)
{
    return rt::makeDate(y, m, d);
}

// A text copy of one work record. Amounts and quantities are kept as strings with two decimals, so
// a test compares them as "-100.00" and sees sign and scale at once.
struct WorkRow {
    QString prod, salesman, bill, acc, area, comtype, group, vendor, cur, module, serial;
    QString amount, qnty;
    rt::Date date = 0;
};

class SalesWork : public Installation
{
protected:
    // The base set-up comes first because install() is used for the data path. Company, path and
    // home currency are in place before SETALLFILENAME runs, and the tables are opened before the
    // first record is added.
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.CURRENCY = "RM";
        SETALLFILENAME();
        m_folder = rt::createTempDir(QStringLiteral("saleswork"));
        m_paths.add(m_folder);
        // The work table lives in a folder made for this one test. The name w3.tmp is repeated in
        // the raw SQL of the unreadable prices test, so the two must change together.
        ctx.setFileName(WFILE03::info(), m_folder + QStringLiteral("/w3.tmp"));
        for (abc::FileManager *fm : { &Access_LETRANS(ctx), &Access_LETXSUB(ctx), &Access_COMPANY(ctx), &Access_PRODUCT(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        // Master records shared by the tests. The two accounts differ in area and type, and the
        // two products in group, type and vendor, so a filter on one of these fields can tell them
        // apart.
        company("C001", "Kedai Ah Seng", "NORTH", "RET");
        company("C002", "Syarikat Dua", "SOUTH", "WHO");
        product("P1", "G1", "N", "V1");
        product("P2", "G2", "S", "V2");
    }

    void company(const char *code, const char *name, const char *area, const char *type)
    {
        records.company({ .code = code, .name = name, .area = area, .type = type });
    }
    void product(const char *code, const char *group, const char *type, const char *vendor)
    {
        records.product({ .code = code, .group = group, .vendor = vendor, .type = type });
    }
    // Adds a document with a blank currency and keeps its number in m_tran as well as returning
    // it. The next call overwrites m_tran, so a test that adds lines to an earlier document must
    // hold on to the returned number.
    int document(const char *source, const char *number, rt::Date date, const char *acc = "C001",
        const char *salesman = "ALI")
    {
        m_tran = records.document(
            { .source = source, .number = number, .acc = acc, .date = date, .salesman = salesman, .cur = "" });
        return m_tran;
    }
    // The amount is given without a sign; drcr carries the side, "C" unless the test says
    // otherwise. Items from 6 up are the ones the tests use for sales lines.
    void line(int tran, int item, const char *prod, const char *amount, const char *qnty = "1", const char *drcr = "C")
    {
        records.line({ .item = item, .prod = prod, .amount = amount, .qnty = qnty, .drcr = drcr, .tran = tran });
    }

    // The work table in record order.
    std::vector<WorkRow> rows()
    {
        std::vector<WorkRow> out;
        abc::FileManager &work = Access_WFILE03(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(work).ok());
        // A reference to the record buffer that each get() below fills again, which is why the
        // loop copies the fields out as text before it moves on.
        const auto &w = WFILE03_RECORD(ctx);
        std::int64_t n = 0;
        EXPECT_TRUE(work.records(n).ok());
        // Record ids can have gaps once prices have been thinned out, so an id that fails to read
        // is skipped. With ids 1 and 2 gone and n at 4, the loop reads 3 to 6 and stops at four
        // rows. The limit of n + 1000 ends it if the count is never reached.
        for (store::RowId id = 1; std::int64_t(out.size()) < n && id < n + 1000; ++id) {
            if (!work.get(id).ok())
                continue;
            out.push_back({ w.PROD_CODE.str(), w.SALESMAN.str(), w.BILL_CODE.str(), w.ACC_CODE.str(), w.AREA.str(),
                w.COMTYPE.str(), w.GROUP.str(), w.VENDOR_CODE.str(), w.CUR.str(), w.SRC_MODULE.str(),
                w.SERIALNO.str(), w.AMOUNT.value().toString(2), w.QNTY.value().toString(2), w.DATE });
        }
        return out;
    }
    // Shortens each row to bill and amount, such as "IV01:10.00", in record order. A comparison
    // with an expected list therefore checks the order of the rows as well as which ones are
    // there.
    QStringList bills()
    {
        QStringList b;
        for (const WorkRow &r : rows())
            b << r.bill + u':' + r.amount;
        return b;
    }
    // INIT has to come before BUILDWORKFILE, and the caller sets dates and filters before both. A
    // test that must act between the two steps calls them itself.
    std::int16_t build(CSALESWORKFILE &file)
    {
        EXPECT_EQ(file.INIT(), 0);
        return file.BUILDWORKFILE();
    }

    // Declared before run, which is built from it; members are initialised in the order they are
    // declared.
    report::Progress progress;
    report::RunContext run { progress };
    rt::TempPaths m_paths;
    QString m_folder;
    sales_test::SalesRecords records { ctx };
    int m_tran = 0;
};

TEST_F(SalesWork, WritesSalesLinesWithDebitSidesNegatedAndItsOwnFieldsOnly)
{
    const int cn = document("ACN", "CN01", ymd(2024, 3, 2));
    line(cn, 1, "", "999"); // items 1 to 5 are not sales lines
    // The debit side turns both figures round: amount 100 and quantity 2 are expected as -100.00
    // and -2.00. The credit line after it keeps its sign, although both belong to the same ACN
    // document.
    line(cn, 6, "P1", "100", "2", "D");
    line(cn, 7, "P2", "40", "1", "C");
    document("ARR", "RC01", ymd(2024, 3, 3)); // a receipt is no sales document
    line(m_tran, 6, "P1", "5");
    // Neither the account NOBODY nor the product PX has a master record. The line must still be
    // written, only with the looked-up fields blank.
    const int iv = document("ARB", "IV01", ymd(2024, 3, 4), "NOBODY");
    line(iv, 6, "PX", "7");
    // A value left in the work table's buffer never reaches a record.
    WFILE03_RECORD(ctx).SERIALNO = "left over";

    CSALESWORKFILE file(ctx, run);
    file.DATE1 = ymd(2024, 3, 1);
    file.DATE2 = ymd(2024, 3, 31);
    file.TYPE1 = 4;
    ASSERT_EQ(build(file), 0);
    const std::vector<WorkRow> r = rows();
    // Five lines were added and three remain: items 6 and 7 of CN01 and item 6 of IV01. Item 1 and
    // the receipt's line are left out.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].amount, "-100.00");
    EXPECT_EQ(r[0].qnty, "-2.00");
    EXPECT_EQ(r[0].group, "G1");
    EXPECT_EQ(r[0].vendor, "V1");
    EXPECT_EQ(r[0].area, "NORTH");
    EXPECT_EQ(r[0].comtype, "RET");
    EXPECT_EQ(r[0].cur, "RM"); // blank currency: the home one
    EXPECT_EQ(r[0].module, "ACN");
    EXPECT_EQ(r[1].amount, "40.00");
    EXPECT_EQ(r[1].qnty, "1.00");
    // A document of a missing account and a line of a missing product: blank area, group, vendor.
    EXPECT_EQ(r[2].bill, "IV01");
    EXPECT_EQ(r[2].area, "");
    EXPECT_EQ(r[2].group, "");
    for (const WorkRow &w : r)
        EXPECT_EQ(w.serial, "");
}

TEST_F(SalesWork, DocumentAndLineFiltersLeaveOutWhatTheReportDidNotAskFor)
{
    document("ARB", "IV01", ymd(2024, 3, 1));
    line(m_tran, 6, "P1", "10");
    document("ADN", "DN01", ymd(2024, 3, 2));
    line(m_tran, 6, "P1", "20");
    document("ACN", "CN01", ymd(2024, 3, 3));
    // A credit side on an ACN document, so the cases below expect 30.00 and not -30.00: the sign
    // follows the side of the line, not the kind of document.
    line(m_tran, 6, "P1", "30");
    document("ACS", "CS01", ymd(2024, 3, 4), "C002", "BOB");
    // P2 is the product of type S, in group G2 and from vendor V2. This line is thus the one
    // dropped without service products, and the only one kept by the vendor and group cases.
    line(m_tran, 6, "P2", "40");
    // A zero amount on a document that also has a real one. It shows that zero lines are written
    // by default and that line filters work on single lines, while document filters take both
    // lines or neither.
    line(m_tran, 7, "P1", "0");
    document("ARB", "IV02", ymd(2024, 3, 5), "MISSING");
    line(m_tran, 6, "P1", "50");
    // One day past DATE2, so IV03 must be missing from the expected list of every case.
    document("ARB", "IV03", ymd(2024, 4, 1)); // after the period
    line(m_tran, 6, "P1", "60");

    const struct {
        const char *what;
        // Changes only the filter under test. The area range N to NZ takes in NORTH but not SOUTH,
        // and the sales person range B to BOB includes its upper end.
        std::function<void(CSALESWORKFILE &)> set;
        QStringList expected;
    } cases[] = {
        { "document types 1, 0, 0, 1", [](CSALESWORKFILE &f) { f.TRANTYPE = { 1, 0, 0, 1 }; },
            { "IV01:10.00", "CS01:40.00", "CS01:0.00", "IV02:50.00" } },
        { "zero amounts skipped", [](CSALESWORKFILE &f) { f.SELZEROAMOUNT = "S"; },
            { "IV01:10.00", "DN01:20.00", "CN01:30.00", "CS01:40.00", "IV02:50.00" } },
        // The lines of a document whose account is missing pass an area range.
        { "area range", [](CSALESWORKFILE &f) { f.SELAREA = "S", f.AREA1 = "N", f.AREA2 = "NZ"; },
            { "IV01:10.00", "DN01:20.00", "CN01:30.00", "IV02:50.00" } },
        { "sales person range", [](CSALESWORKFILE &f) { f.SELSALESMAN = "S", f.SALESMAN1 = "B", f.SALESMAN2 = "BOB"; },
            { "CS01:40.00", "CS01:0.00" } },
        { "account list", [](CSALESWORKFILE &f) {
             // The flag and the list work together here: the flag is set and C002 is the one
             // account put on the list, so both lines of CS01 stay and the other documents go.
             f.SELACC_CODE = 1;
             f.ACCSELECTEDQ.push_back({ QStringLiteral("C002"), QString() });
         },
            { "CS01:40.00", "CS01:0.00" } },
        { "product types without service", [](CSALESWORKFILE &f) { f.PRODTYPE = { 1, 0, 1, 1 }; },
            { "IV01:10.00", "DN01:20.00", "CN01:30.00", "CS01:0.00", "IV02:50.00" } },
        { "vendor", [](CSALESWORKFILE &f) { f.SELVENDOR = "S", f.VENDOR1 = "V2"; }, { "CS01:40.00" } },
        { "product group", [](CSALESWORKFILE &f) { f.SELPRODGRP = "S", f.PRODGRP1 = "G2", f.PRODGRP2 = "G9"; },
            { "CS01:40.00" } },
    };
    for (const auto &c : cases) {
        // A new object for each case keeps the filters of one from reaching the next. The work
        // table is the same one throughout, so the exact lists also show that each build starts
        // without the rows of the build before.
        CSALESWORKFILE file(ctx, run);
        file.DATE1 = ymd(2024, 3, 1);
        file.DATE2 = ymd(2024, 3, 31);
        c.set(file);
        ASSERT_EQ(build(file), 0) << c.what;
        EXPECT_EQ(bills(), c.expected) << c.what;
    }
}

TEST_F(SalesWork, LineCopiesKeepTheLinesOwnSigns)
{
    document("ACN", "CN01", ymd(2024, 3, 2));
    line(m_tran, 6, "P1", "100", "2", "D");
    CSALESWORKFILE file(ctx, run);
    file.DATE1 = ymd(2024, 3, 1);
    file.DATE2 = ymd(2024, 3, 31);
    file.CREATEITEMQ = 1;
    ASSERT_EQ(build(file), 0);
    ASSERT_EQ(file.ARINVITEMQ.size(), 1u);
    EXPECT_EQ(file.ARINVITEMQ[0].CRE_INV, "CN01");
    EXPECT_EQ(file.ARINVITEMQ[0].ACC_NAME, "Kedai Ah Seng");
    // The copy holds 100 although the line is a debit, where a work row would carry -100.00. Code
    // that sums these copies has to apply the side itself.
    EXPECT_EQ(file.ARINVITEMQ[0].LOCAL_EXT, dec("100"));
    EXPECT_EQ(file.ARINVITEMQ[0].NUM, 6);
}

// The read a line at a time (for line copies, or a slice the set statement could not write) writes
// what the set statement writes: accounts and products found as their keys compare codes, a product
// by the first fifteen characters of the line's code, and no record for a blank code.
TEST_F(SalesWork, TheReadALineAtATimeWritesWhatTheSetStatementWrites)
{
    // An account whose code is blank. Document IV02 below has a blank account code too, and its
    // row must not pick up WEST and PRO from this record.
    company("", "Prospect without an account", "WEST", "PRO");
    // The code is exactly fifteen characters long, so the line code LONGPRODUCTCODE-XL finds it
    // once it is cut to fifteen.
    product("LONGPRODUCTCODE", "G3", "N", "V3");
    // The lower case code must find account C001, yet the row keeps the code as the document has
    // it: c001 beside the area NORTH.
    document("ARB", "IV01", ymd(2024, 3, 1), "c001");
    line(m_tran, 6, "p2", "10");
    line(m_tran, 7, "LONGPRODUCTCODE-XL", "11");
    document("ARB", "IV02", ymd(2024, 3, 2), "");
    line(m_tran, 6, "", "12");
    // Builds the same documents with or without line copies, which selects the way of reading: 0
    // for the set statement, 1 for a line at a time.
    const auto built = [&](std::uint8_t copies) {
        CSALESWORKFILE file(ctx, run);
        file.DATE1 = ymd(2024, 3, 1);
        file.DATE2 = ymd(2024, 3, 31);
        file.CREATEITEMQ = copies;
        EXPECT_EQ(build(file), 0);
        std::vector<QStringList> out;
        for (const WorkRow &r : rows())
            out.push_back({ r.prod, r.bill, r.acc, r.area, r.comtype, r.group, r.vendor, r.amount });
        return out;
    };
    const std::vector<QStringList> set = built(0);
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set[0], (QStringList { "p2", "IV01", "c001", "NORTH", "RET", "G2", "V2", "10.00" }));
    EXPECT_EQ(set[1], (QStringList { "LONGPRODUCTCODE", "IV01", "c001", "NORTH", "RET", "G3", "V3", "11.00" }));
    EXPECT_EQ(set[2], (QStringList { "", "IV02", "", "", "", "", "", "12.00" }));
    // The first result was checked field by field above, so equality here proves the second way of
    // reading right as well, row order included.
    EXPECT_EQ(built(1), set);
}

TEST_F(SalesWork, LatestTransactedPricesKeepTheFirstThreeOfAnAccountsRun)
{
    // Each amount equals the day of its document, so the expected list shows directly which dates
    // were kept.
    for (int d = 1; d <= 5; ++d) {
        document("ARB", qPrintable(QStringLiteral("IV0%1").arg(d)), ymd(2024, 3, d));
        line(m_tran, 6, "P1", qPrintable(QString::number(d)));
    }
    // A single price for another account. It must survive, because the count of three starts again
    // when the account changes.
    document("ARB", "IV09", ymd(2024, 3, 9), "C002");
    line(m_tran, 6, "P1", "9");
    CSALESWORKFILE file(ctx, run);
    file.DATE1 = ymd(2024, 3, 1);
    file.DATE2 = ymd(2024, 3, 31);
    file.TP = 10;
    file.SELTRANSPRICE = "3";
    ASSERT_EQ(build(file), 0);
    // The key runs by date descending within product and account: the three latest stay.
    EXPECT_EQ(bills(), (QStringList { "IV03:3.00", "IV04:4.00", "IV05:5.00", "IV09:9.00" }));
}

// Prices that cannot be read for the thinning all stay, and the user is told: the report then lists
// older prices beside the latest.
TEST_F(SalesWork, LatestPricesThatCannotBeReadAllStayAndTheUserIsTold)
{
    for (int d = 1; d <= 3; ++d) {
        document("ARB", qPrintable(QStringLiteral("IV0%1").arg(d)), ymd(2024, 3, d));
        line(m_tran, 6, "P1", qPrintable(QString::number(d)));
    }
    CSALESWORKFILE file(ctx, run);
    file.DATE1 = ymd(2024, 3, 1);
    file.DATE2 = ymd(2024, 3, 31);
    file.TP = 10;
    file.SELTRANSPRICE = "1";
    rt::ScriptedMessages boxes;
    // The work table goes away as the thinning starts to read it.
    std::string broken = "not reached";
    // The rename hangs on the exact progress text. If that wording changes in the build, this test
    // stops at the check on broken.
    progress.setObserver([&](int, const QString &text) {
        if (text == QStringLiteral("Process transacted price section"))
            broken = testsupport::rawSql(m_folder + u'/', QStringLiteral("ALTER TABLE \"w3.tmp\" RENAME TO w3_away"));
    });
    build(file);
    // The observer refers to the local variable broken, while progress belongs to the fixture and
    // outlives it, so the observer is taken off before the test ends.
    progress.setObserver({});
    ASSERT_EQ(broken, "");
    // The table gets its name back so that bills() can read what the build left in it.
    ASSERT_EQ(testsupport::rawSql(m_folder + u'/', QStringLiteral("ALTER TABLE w3_away RENAME TO \"w3.tmp\"")), "");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].text.startsWith(QStringLiteral(
        "Unable to read the prices to keep the latest. The report lists every price, older ones too.|")))
        << boxes.shown()[0].text.toStdString();
    // With one price to keep, a thinning that worked would have left only IV03. All three rows
    // show that nothing was removed.
    EXPECT_EQ(bills(), (QStringList { "IV01:1.00", "IV02:2.00", "IV03:3.00" }));
}

TEST_F(SalesWork, MonthTitlesRunFromTheFirstMonthToTheLastAtMostTwelve)
{
    CSALESWORKFILE file(ctx, run);
    // The days play no part: 15 March to 10 May gives three titles, and the remaining nine places
    // are blank.
    file.DATE1 = ymd(2024, 3, 15);
    file.DATE2 = ymd(2024, 5, 10);
    file.SETMONTHTITLES();
    EXPECT_EQ(QStringList(file.BR.MTH_STR.begin(), file.BR.MTH_STR.end()),
        (QStringList { "2024/03", "2024/04", "2024/05", "", "", "", "", "", "", "", "", "" }));
    // November 2023 to February 2025 spans sixteen months. Twelve titles fit, so the last one, at
    // index 11, is October 2024.
    file.DATE1 = ymd(2023, 11, 1);
    file.DATE2 = ymd(2025, 2, 1);
    file.SETMONTHTITLES();
    EXPECT_EQ(file.BR.MTH_STR[0], "2023/11");
    EXPECT_EQ(file.BR.MTH_STR[2], "2024/01");
    EXPECT_EQ(file.BR.MTH_STR[11], "2024/10");
    file.DATE2 = file.DATE1; // one month: at least one title
    file.SETMONTHTITLES();
    EXPECT_EQ(file.BR.MTH_STR[0], "2023/11");
    // This place held a title from the sixteen-month call just before, so a blank here shows that
    // old titles are cleared on each call.
    EXPECT_EQ(file.BR.MTH_STR[1], "");
}

TEST_F(SalesWork, SummaryRowsBySalesPersonWithMonthsTypesAndTotals)
{
    document("ARB", "IV01", ymd(2024, 3, 1), "C001", "BOB");
    line(m_tran, 6, "P1", "10", "1");
    document("ACN", "CN01", ymd(2024, 4, 1), "C001", "BOB");
    line(m_tran, 6, "P1", "3", "1", "D");
    document("ACS", "CS01", ymd(2024, 3, 9), "C002", "ALI");
    line(m_tran, 6, "P2", "7", "2");
    line(m_tran, 7, "P2", "0", "0"); // amount and quantity 0: passed over
    // The titles start at March 2024 and the twelfth is February 2025, so June 2025 has no month
    // of its own.
    document("ARB", "IV02", ymd(2025, 6, 1), "C002", "ALI"); // past the twelfth title
    line(m_tran, 6, "P2", "100", "1");

    CSALESWORKFILE file(ctx, run);
    file.DATE1 = ymd(2024, 3, 1);
    file.DATE2 = ymd(2025, 6, 30);
    ASSERT_EQ(build(file), 0);
    file.BUILDSUMMARY(5);
    ASSERT_EQ(file.SALES2Q.size(), 2u);
    // The walk is a function that hands out the next row at each call and a null pointer after the
    // last. It gives ALI before BOB, although BOB's documents were added first.
    const auto bySalesPerson = file.summaryWalk();
    const SALES2QUEUE *first = bySalesPerson();
    const SALES2QUEUE *second = bySalesPerson();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(bySalesPerson(), nullptr);
    const SALES2QUEUE &ali = *first;
    const SALES2QUEUE &bob = *second;
    EXPECT_EQ(ali.FIELD1, "ALI");
    EXPECT_EQ(bob.FIELD1, "BOB");
    // ALI has 7 from the cash sale and 100 from the later invoice, with quantities 2 and 1. Index
    // 12 of the monthly amounts holds the sum of the twelve months, so it stays at 7 while the
    // total is 107.
    EXPECT_EQ(ali.AMOUNT, dec("107"));
    EXPECT_EQ(ali.QNTY, dec("3"));
    EXPECT_EQ(ali.AMT_CS, dec("7"));
    EXPECT_EQ(ali.AMT_INV, dec("100"));
    EXPECT_EQ(ali.AMT_MONTHLY[0], dec("7"));
    EXPECT_EQ(ali.AMT_MONTHLY[12], dec("7")); // the later invoice counts in the totals only
    // BOB's invoice of 10 less the debit line of 3 gives 7. Both months have a title, so here the
    // monthly sum equals the total, and 107 + 7 makes the grand total of 114.
    EXPECT_EQ(bob.AMOUNT, dec("7"));
    EXPECT_EQ(bob.AMT_CN, dec("-3"));
    EXPECT_EQ(bob.AMT_MONTHLY[0], dec("10"));
    EXPECT_EQ(bob.AMT_MONTHLY[1], dec("-3"));
    EXPECT_EQ(bob.AMT_MONTHLY[12], dec("7"));
    EXPECT_EQ(file.BR.TOT_AMOUNT, dec("114"));

    // Rows accumulate over calls; kind 99 takes the key from the fields named by number.
    file.SALES2Q.clear();
    file.BUILDSUMMARY(99, 13, 1, 0); // ACC_CODE, PROD_CODE
    ASSERT_EQ(file.SALES2Q.size(), 2u);
    const auto accounts = [&file] {
        QStringList out;
        const auto walk = file.summaryWalk();
        while (const SALES2QUEUE *q = walk())
            out << q->FIELD1 + u'/' + q->FIELD2 + u'=' + q->AMOUNT.toString(0);
        return out;
    };
    EXPECT_EQ(accounts(), (QStringList { "C001/P1=7", "C002/P2=107" }));
    file.BUILDSUMMARY(99, 13, 1, 0);
    // The second call finds the same keys and adds to their rows: 7 becomes 14 and 107 becomes
    // 214, with still two rows.
    EXPECT_EQ(accounts(), (QStringList { "C001/P1=14", "C002/P2=214" }));
}

// The printed order of the summary rows comes from a key on their work table: texts compared as
// the summary's keys compare (case counting, so capitals first), numbers by value, and rows equal
// on the key in the order they were made.
TEST_F(SalesWork, SummaryRowsReadInTheOrderOfTheirKeyWithEqualRowsAsMade)
{
    CSALESWORKFILE file(ctx, run);
    // Each entry is FIELD1, FIELD2 and the amount. The two B rows tie on name and amount but
    // differ in FIELD2, which makes their order visible when FIELD2 is not part of the key.
    const char *made[][3]
        = { { "bob", "2", "10" }, { "B", "1", "30" }, { "a", "9", "20" }, { "B", "0", "30" }, { "Carl", "5", "-5" } };
    for (const auto &m : made) {
        SALES2QUEUE q;
        q.FIELD1 = QString::fromLatin1(m[0]);
        q.FIELD2 = QString::fromLatin1(m[1]);
        q.AMOUNT = dec(m[2]);
        file.SALES2Q.push_back(q);
    }
    const auto positive = [](const SALES2QUEUE &q) { return q.AMOUNT.sign() > 0; };
    const struct {
        // A minus before a field name turns its order round: -AMOUNT gives 30, 30, 20, 10, -5.
        // Compared as text, -5 would not reliably come last.
        std::vector<const char *> fields;
        // An empty function keeps all rows. The last case passes a test on the sign, which drops
        // Carl with -5.
        std::function<bool(const SALES2QUEUE &)> keep;
        QStringList printed;
    } cases[] = {
        { { "FIELD1", "FIELD2" }, {}, { "B/0", "B/1", "Carl/5", "a/9", "bob/2" } },
        { { "FIELD1" }, {}, { "B/1", "B/0", "Carl/5", "a/9", "bob/2" } },
        { { "-AMOUNT", "FIELD1" }, {}, { "B/1", "B/0", "a/9", "bob/2", "Carl/5" } },
        { { "FIELD1", "FIELD2" }, positive, { "B/0", "B/1", "a/9", "bob/2" } },
    };
    for (const auto &c : cases) {
        QStringList printed;
        const auto walk = file.summaryWalk(c.fields, c.keep);
        while (const SALES2QUEUE *q = walk())
            printed << q->FIELD1 + u'/' + q->FIELD2;
        EXPECT_EQ(printed, c.printed) << c.fields.front();
    }
    EXPECT_EQ(file.SALES2Q.size(), 5u); // the rows stay where they were made
}

TEST_F(SalesWork, AFailedAppendMakesTheBuildAnswerOne)
{
    document("ARB", "IV01", ymd(2024, 3, 1));
    line(m_tran, 6, "P1", "10");
    line(m_tran, 7, "P1", "11");
    document("ARB", "IV02", ymd(2024, 3, 2));
    line(m_tran, 6, "P1", "12");
    rt::ScriptedMessages messages;
    CSALESWORKFILE file(ctx, run);
    file.DATE1 = ymd(2024, 3, 1);
    file.DATE2 = ymd(2024, 3, 31);
    // INIT is called here and not through build(), because the trigger has to be placed after the
    // table is set up and before the first row is written.
    ASSERT_EQ(file.INIT(), 0);
    // Every write to the work table fails, as on a full disk.
    store::Table *work = Access_WFILE03(ctx).table();
    // The table name contains a dot, so the statement needs its quoted form. RAISE(ABORT) makes
    // the insert fail with an error, which is what the build then has to report.
    store::Stmt trigger = work->connection()->prepare("CREATE TRIGGER refuse BEFORE INSERT ON " + work->quotedName()
        + " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    ASSERT_TRUE(trigger);
    ASSERT_EQ(trigger.step(), SQLITE_DONE);
    const std::int16_t result = file.BUILDWORKFILE();
    EXPECT_EQ(result, 1);
    // One box a document: the rest of its lines are left out, the next document is tried.
    ASSERT_EQ(messages.count(), 2);
    EXPECT_TRUE(messages.last().text.startsWith(
        QStringLiteral("Unable to add record for report generation.(wfile03)|File error =")));
    EXPECT_EQ(messages.last().title, "Process Error");
}


TEST_F(SalesWork, ProductPriceResetShowsFivePricesAndClearsThemOnlyWhenAsked)
{
    kmtrade::CPRODUCTSTOCK stock(ctx);
    // Index 4 is the fifth price. It is set before LOADPRICES, so finding 2.5 afterwards shows
    // that neither the load nor RESETPRICES(0) touched it.
    stock.MINSELLPRICE[4] = dec("2.5");
    EXPECT_EQ(stock.LOADPRICES(QStringLiteral("P1")), 0);
    stock.RESETPRICES(0);
    EXPECT_EQ(stock.IXPRICE, 5);
    EXPECT_EQ(stock.MINSELLPRICE[4].value(), dec("2.5"));
    stock.RESETPRICES(1);
    for (const auto &price : stock.MINSELLPRICE)
        EXPECT_TRUE(price.isZero());
}

} // namespace
