// The stock reports' selection queues, the period calculation with FIFO value and the stock movement
// work file, over small sets of stock documents with known figures.

#include "trade/objects/stockcalc.h"
#include "reports/kmrptb/stock/stockmovework.h"

#include "tests/support/stockrows.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/rt/messages.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace kmdata;
using kmtrade::CPRODUCTSTOCK;

namespace
{

constexpr std::int32_t kFirst = 80000;
constexpr std::int32_t kLast = 80030;

using stockrows::dec;
using stockrows::insert;

class StockFixture : public stockrows::StockRows
{
protected:
    void product(const char *code, const char *group)
    {
        abc::FileManager &fm = Access_PRODUCT(ctx);
        fm.clearBuffer();
        PRODUCT_RECORD(ctx).PROD_CODE = code;
        PRODUCT_RECORD(ctx).GROUP = group;
        insert(fm);
    }
    void account(const char *code, const char *name)
    {
        abc::FileManager &fm = Access_COMPANY(ctx);
        fm.clearBuffer();
        COMPANY_RECORD(ctx).ACC_CODE = code;
        COMPANY_RECORD(ctx).COMPANYNAME = name;
        insert(fm);
    }
    void stockType(const char *company, const char *code, const char *description)
    {
        abc::FileManager &fm = Access_SYS_ANO(ctx);
        fm.clearBuffer();
        SYS_ANO_RECORD(ctx).COMPANY = company;
        SYS_ANO_RECORD(ctx).SRC_MODULE = code;
        SYS_ANO_RECORD(ctx).DESC = description;
        insert(fm);
    }
    void location(const char *code)
    {
        abc::FileManager &fm = Access_STC_LOC(ctx);
        fm.clearBuffer();
        STC_LOC_RECORD(ctx).LOCATION = code;
        STC_LOC_RECORD(ctx).DESC = QStringLiteral("Store %1").arg(QString::fromUtf8(code));
        insert(fm);
    }
};

// ---- Selection queues

TEST_F(StockFixture, TypesAreTheStockCompanysOwnAndEachInstanceKeepsItsTicks)
{
    stockType("998", "SRO", "Stock return");
    stockType("998", "SRI", "Stock receive");
    stockType("997", "ARB", "Not a stock type");
    location("C");
    location("A");
    location("B");

    CPRODUCTSTOCK first(ctx);
    CPRODUCTSTOCK second(ctx);
    first.INIT();
    second.INIT();
    first.LOADTYPES(true);
    second.LOADTYPES(false);
    ASSERT_EQ(first.QSRC.size(), 2u);
    EXPECT_EQ(first.QSRC[0].code, u"SRI");
    EXPECT_EQ(first.QSRC[0].description, u"Stock receive");
    EXPECT_EQ(first.QSRC[1].code, u"SRO");
    // A second report loading its own unticked list leaves the first one's ticks alone.
    EXPECT_TRUE(first.ISTYPESELECTED(QStringLiteral("SRI")));
    EXPECT_TRUE(first.ISTYPESELECTED(QStringLiteral("SROX"))); // over 3 characters
    EXPECT_FALSE(first.ISTYPESELECTED(QStringLiteral("ARB")));
    EXPECT_FALSE(second.ISTYPESELECTED(QStringLiteral("SRI")));

    first.LOADLOCATIONS();
    ASSERT_EQ(first.STKLOCATIONQ->size(), 3u);
    EXPECT_EQ((*first.STKLOCATIONQ)[0].LOCATION, u"A");
    EXPECT_EQ((*first.STKLOCATIONQ)[2].LOCATION, u"C");
    EXPECT_FALSE(first.ISLOCATIONSELECTED(QStringLiteral("B")));
    (*first.STKLOCATIONQ)[1].MARK = true;
    EXPECT_TRUE(first.ISLOCATIONSELECTED(QStringLiteral("B")));
    EXPECT_FALSE(first.ISLOCATIONSELECTED(QStringLiteral("C")));
    first.KILL();
    second.KILL();
}

// ---- CALCSTOCK

struct Figures {
    const char *bf, *in, *out, *cf, *total, *unit;
};

TEST_F(StockFixture, CalcStockCountsThePeriodAndValuesTheClosingStockFifo)
{
    document(1, "SRI", kFirst + 1); // in, inside the period
    document(2, "SRI", kFirst + 5);
    document(3, "SEO", kFirst + 6); // out, inside
    document(4, "SEO", kFirst - 5); // out, before the first date
    document(5, "SRI", kFirst - 10); // in, before
    document(6, "SRI", kLast + 1); // after the last date

    struct Case {
        const char *name;
        std::function<void()> add;
        const char *low;
        Figures expected;
    };
    const char *range = "B";
    const Case cases[] = {
        { "NONE", [] {}, range, { "0", "0", "0", "0", "0", "0" } },
        { "LATEBAL", [this] { balance("LATEBAL", "C", kLast + 1, 0, "10", "0", "1"); }, range,
            { "0", "0", "0", "0", "0", "0" } },
        { "TYPE1", [this] { balance("TYPE1", "C", kFirst, 1, "10", "0", "1"); }, range, { "0", "0", "0", "0", "0", "0" } },
        // Locations listed in the queue count, marked or not.
        { "LISTED",
            [this] {
                balance("LISTED", "A", kFirst - 1, 0, "4", "0", "2");
                balance("LISTED", "Z", kFirst - 1, 0, "7", "0", "2", "A2");
            },
            "_locq_", { "4", "0", "0", "4", "8", "2" } },
        // 5 units at 10 then 10 (newest) at 20, 3 out: 12 left are the 10 newest and 2/5 of the older.
        { "FIFO",
            [this] {
                line(1, "FIFO", "C", "5", "50");
                line(2, "FIFO", "C", "10", "200");
                line(3, "FIFO", "C", "3", "30");
            },
            range, { "0", "15", "-3", "12", "220", "18.333333" } },
        { "OUTBEFORE", [this] { line(4, "OUTBEFORE", "C", "3"); }, range, { "-3", "0", "0", "-3", "0", "0" } },
        { "OUTINSIDE", [this] { line(3, "OUTINSIDE", "C", "3"); }, range, { "0", "0", "-3", "-3", "0", "0" } },
        // A posted line is dated by its own date and letter: out, before the period, though its
        // document is an inside receipt.
        { "POSTED", [this] { line(1, "POSTED", "C", "2", "0", "Y", "O", kFirst - 1); }, range,
            { "-2", "0", "0", "-2", "0", "0" } },
        { "NOHEADER", [this] { line(99, "NOHEADER", "C", "3", "30"); }, range, { "0", "0", "0", "0", "0", "0" } },
        { "LATE", [this] { line(6, "LATE", "C", "3", "30"); }, range, { "0", "0", "0", "0", "0", "0" } },
        { "OUTSIDERANGE", [this] { line(1, "OUTSIDERANGE", "E", "3", "30"); }, range, { "0", "0", "0", "0", "0", "0" } },
        // A negative opening value counts as nothing.
        { "NEGVALUE", [this] { balance("NEGVALUE", "C", kFirst - 1, 0, "10", "0", "-1"); }, range,
            { "10", "0", "0", "10", "0", "0" } },
        // The opening layer (10 at 5) is the oldest: 12 left are the inside receipt (5 at 12), the one
        // before the period (5 at 8) and 2 of the opening units.
        { "OPENING",
            [this] {
                balance("OPENING", "C", kFirst - 20, 0, "10", "0", "5");
                line(5, "OPENING", "C", "5", "40");
                line(1, "OPENING", "C", "5", "60");
                line(3, "OPENING", "C", "8", "0");
            },
            range, { "15", "5", "-8", "12", "110", "9.166667" } },
        // Only ticked types: the receipt counts, the delivery and a balance of another type do not.
        { "TYPES",
            [this] {
                line(1, "TYPES", "Z", "5", "50");
                line(3, "TYPES", "Z", "2", "0");
                balance("TYPES", "Z", kFirst - 1, 0, "9", "0", "1", "A1", "SEO");
            },
            "_SRCQ_", { "0", "5", "0", "5", "50", "10" } },
    };
    for (const Case &c : cases)
        c.add();

    CPRODUCTSTOCK stock(ctx);
    stock.INIT();
    stock.STKLOCATIONQ->push_back({ QStringLiteral("A"), QString(), false });
    stock.QSRC = { { QStringLiteral("SRI"), QString(), true }, { QStringLiteral("SEO"), QString(), false } };
    stock.COSTING = 3;
    for (const Case &c : cases) {
        const rt::Decimal cf = stock.CALCSTOCK(QStringLiteral("D"), QString::fromUtf8(c.low),
            QString::fromUtf8(c.name), kLast, kFirst);
        const auto &g = stock.BFGRP;
        EXPECT_EQ(cf, dec(c.expected.cf)) << c.name;
        EXPECT_EQ(g.QTY_BF.value(), dec(c.expected.bf)) << c.name;
        EXPECT_EQ(g.QTY_IN.value(), dec(c.expected.in)) << c.name;
        EXPECT_EQ(g.QTY_OUT.value(), dec(c.expected.out)) << c.name;
        EXPECT_EQ(g.QTY_CF.value(), dec(c.expected.cf)) << c.name;
        EXPECT_EQ(g.TOTALFIFO.value(), dec(c.expected.total)) << c.name;
        EXPECT_EQ(g.UNITCOSTFIFO.value(), dec(c.expected.unit)) << c.name;
    }
    EXPECT_TRUE(stock.FILEOPENED);

    // Without FIFO costing only the quantities are figured.
    stock.COSTING = 0;
    stock.CALCSTOCK(QStringLiteral("D"), QStringLiteral("B"), QStringLiteral("FIFO"), kLast, kFirst);
    EXPECT_EQ(stock.BFGRP.QTY_CF.value(), dec("12"));
    EXPECT_TRUE(stock.BFGRP.TOTALFIFO.isZero());
    stock.KILL();
}

// A line never counts differently in the period calculation and in the brought-forward figure, with
// the documents in their lines' database or in another.
class StockAgreement : public StockFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        StockFixture::SetUp();
        if (GetParam()) {
            QDir(dir.path()).mkdir(QStringLiteral("hdr"));
            GV2_FP_STC_HDR = dir.filePath(QStringLiteral("hdr/stc_hdr.tps"));
        }
    }
};

TEST_P(StockAgreement, CalcStockAgreesWithTheBroughtForwardFigure)
{
    document(1, "SRI", kFirst - 3);
    document(2, "SEO", kFirst + 2);
    document(3, "SRO", kFirst + 4); // a return: out, not in
    balance("P", "B", kFirst - 30, 0, "20", "1", "3");
    balance("P", "Q", kFirst - 30, 0, "50", "0", "3", "A2"); // outside the range
    line(1, "P", "B", "7", "70");
    line(2, "P", "C", "4");
    line(3, "P", "D", "1.5");
    line(99, "P", "C", "6", "0", "Y", "I", kFirst + 3);
    line(99, "P", "C", "2"); // no document, not posted
    line(2, "P", "E", "9"); // outside the range

    CPRODUCTSTOCK stock(ctx);
    stock.INIT();
    for (std::int32_t last : { kFirst - 1, kFirst + 2, kLast }) {
        const rt::Decimal cf = stock.CALCSTOCK(QStringLiteral("D"), QStringLiteral("B"), QStringLiteral("P"), last, kFirst);
        abc::Context caller { kmdata::registry() };
        EXPECT_EQ(cf, CALCSTOCKBF(caller, QStringLiteral("D"), last, QStringLiteral("B"), QStringLiteral("P"))) << last;
    }
    EXPECT_EQ(stock.BFGRP.QTY_CF.value(), dec("26.5"));
    // Newest first: the posted receipt (6 at 0), the document's (7 for 70), 13.5 of the opening 19 for 57.
    stock.COSTING = 3;
    stock.CALCSTOCK(QStringLiteral("D"), QStringLiteral("B"), QStringLiteral("P"), kLast, kFirst);
    EXPECT_EQ(stock.BFGRP.TOTALFIFO.value(), dec("110.5"));
    stock.KILL();
}

// A posted line whose document has no code is the document's; one without its document counts only
// where types are not asked for.
TEST_P(StockAgreement, APostedLineWithoutItsDocumentIsNotOneOfADocumentWithoutACode)
{
    document(1, "", kFirst + 1);
    line(1, "P", "C", "3", "30", "Y", "I", kFirst + 1);
    line(98, "P", "C", "4", "40", "Y", "I", kFirst + 1); // no document
    CPRODUCTSTOCK stock(ctx);
    stock.INIT();
    stock.QSRC = { { QString(), QString(), true } };
    for (const auto &[word, in] : { std::pair { "_SRCQ_", "3" }, std::pair { "_ALLLOC_", "7" } }) {
        stock.CALCSTOCK(QString(), QString::fromLatin1(word), QStringLiteral("P"), kLast, kFirst);
        EXPECT_EQ(stock.BFGRP.QTY_IN.value(), dec(in)) << word;
    }
    stock.KILL();
}

INSTANTIATE_TEST_SUITE_P(DocumentsApart, StockAgreement, ::testing::Bool());

// ---- CSTOCKTRANS

class StockMoves : public StockFixture
{
protected:
    report::Progress progress;
    report::RunContext run { progress };
    rt::ScriptedMessages messages;

    void SetUp() override
    {
        StockFixture::SetUp();
        product("P1", "G1");
        account("A1", "Alpha Trading");
        location("L1");
        location("L2");
        document(1, "SRI", kFirst, "A1", "SAM");
        line(1, "P1", "L1", "5", "50", "N", "", 0, "1.005");
        line(1, "NOPROD", "L1", "2", "8");
        line(1, "P1", "L2", "9", "90"); // an unticked location
        document(2, "SEO", kLast, "NOACC");
        line(2, "P1", "L1", "3", "36", "N", "", 0, "0.5");
        document(3, "SRI", kLast + 1, "A1");
        line(3, "P1", "L1", "1", "10");
    }

    // Each row as "product|location|quantity|amount|comm|group|account name".
    QStringList rows()
    {
        abc::FileManager &work = Access_WFILE03(ctx);
        const WFILE03_Record &w = WFILE03_RECORD(ctx);
        QStringList out;
        work.set(work.info().keyIndex("PROD_IX"));
        while (work.next().ok())
            out << QStringList { w.PROD_CODE.str(), w.AREA.str(), w.QNTY.value().toString(2),
                       w.AMOUNT.value().toString(2), w.COMM.value().toString(2), w.GROUP.str(), w.COMPANYNAME.str() }
                       .join(u'|');
        out.sort();
        return out;
    }

    std::unique_ptr<CSTOCKTRANS> builder()
    {
        auto b = std::make_unique<CSTOCKTRANS>(ctx, run);
        b->INIT();
        b->OPENFILES();
        b->LOADTYPES(true);
        b->LOADLOCATIONS();
        (*b->STKLOCATIONQ)[0].MARK = true;
        b->DATE1 = kFirst;
        b->DATE2 = kLast;
        b->CREATEW03 = 1;
        return b;
    }
};

TEST_F(StockMoves, BuildsOneSignedRowALineOfThePeriod)
{
    auto b = builder();
    EXPECT_EQ(b->BUILDWORKFILE(), 0);
    // The document on the last date is in; the next one ends the scan.
    EXPECT_EQ(rows(),
        QStringList({ "NOPROD|L1|2.00|8.00|0.00||Alpha Trading", "P1|L1|-3.00|-36.00|-0.50|G1|",
            "P1|L1|5.00|50.00|1.01|G1|Alpha Trading" }));

    b->SWITCHSIGN = 1;
    EXPECT_EQ(b->BUILDWORKFILE(), 0);
    EXPECT_EQ(rows(),
        QStringList({ "NOPROD|L1|-2.00|-8.00|0.00||Alpha Trading", "P1|L1|-5.00|-50.00|-1.01|G1|Alpha Trading",
            "P1|L1|3.00|36.00|0.50|G1|" }));
    b->KILL();
}

TEST_F(StockMoves, FiltersQueuesAndTotals)
{
    auto b = builder();
    b->SELACCCODE = 1;
    b->ACCCODE1 = QStringLiteral("A1");
    b->ACCCODE2 = QStringLiteral("A1");
    b->SETKEY = 3; // to the end of the file
    b->CREATESTKHEADERQ = 1;
    b->CALCBFQ = 1;
    EXPECT_EQ(b->BUILDWORKFILE(), 0);
    EXPECT_EQ(rows().size(), 3); // documents 1 and 3
    ASSERT_EQ(b->STKHEADERQ.size(), 3u);
    EXPECT_EQ(b->STKHEADERQ[0].I_LOC_EXTENDED.value(), dec("100"));
    EXPECT_EQ(b->STKHEADERQ[0].COMPANYNAME, u"Alpha Trading");
    ASSERT_EQ(b->PRODUCTBFQ.size(), 2u);
    EXPECT_EQ(b->PRODUCTBFQ[0].PROD_CODE, u"NOPROD");
    EXPECT_EQ(b->PRODUCTBFQ[1].QTY.value(), dec("6"));
    ASSERT_EQ(b->ACCPRODBFQ.size(), 2u);
    EXPECT_EQ(b->ACCPRODBFQ[1].ACC_CODE, u"A1");

    // Only the ticked type, and only listed products.
    b->SELACCCODE = 0;
    b->SETKEY = 1;
    b->CREATESTKHEADERQ = 0;
    b->CALCBFQ = 0;
    b->SELSRC = 1;
    b->QSRC.clear();
    b->QSRC.push_back({ QStringLiteral("SEO"), QString(), true });
    EXPECT_EQ(b->BUILDWORKFILE(), 0);
    EXPECT_EQ(rows(), QStringList({ "P1|L1|-3.00|-36.00|-0.50|G1|" }));
    b->SELSRC = 0;
    b->SELPROD_CODE = 1;
    b->PRODSELECTEDQ = { { QStringLiteral("NOPROD"), QString() } };
    EXPECT_EQ(b->BUILDWORKFILE(), 0);
    EXPECT_EQ(rows(), QStringList({ "NOPROD|L1|2.00|8.00|0.00||Alpha Trading" }));
    b->KILL();
}

// A report's own class chooses documents and takes lines itself.
TEST_F(StockMoves, AReportsClassFiltersDocumentsAndTakesLines)
{
    struct SerialNumbers : CSTOCKTRANS {
        using CSTOCKTRANS::CSTOCKTRANS;
        QStringList taken;
        bool FILTERHEADER() override
        {
            return CSTOCKTRANS::FILTERHEADER() || STC_HDR_RECORD(context()).TRAN_NO.value() == rt::Decimal(1);
        }
        std::int16_t TAKELINE() override
        {
            taken << STCITEM_RECORD(context()).PROD_CODE.str();
            return 0;
        }
    };
    SerialNumbers b(ctx, run);
    b.INIT();
    b.OPENFILES();
    b.LOADLOCATIONS();
    (*b.STKLOCATIONQ)[0].MARK = true;
    b.DATE1 = kFirst;
    b.DATE2 = kLast;
    b.CREATEW03 = 1;
    b.SELSERIALNO = 1;
    EXPECT_EQ(b.BUILDWORKFILE(), 0);
    EXPECT_EQ(b.taken, QStringList({ "P1" }));
    EXPECT_TRUE(rows().isEmpty());
    b.KILL();
}

// The question is the progress window's, asked before the run is told: a run still going builds
// every row, and one cancelled (the user answered Yes) ends the build with 1 and nothing to print.
TEST_F(StockMoves, ACancelledRunEndsTheBuild)
{
    auto b = builder();
    EXPECT_EQ(b->BUILDWORKFILE(), 0);
    EXPECT_EQ(rows().size(), 3);
    progress.cancel();
    EXPECT_EQ(b->BUILDWORKFILE(), 1);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(messages.count(), 0);
    b->KILL();
}

TEST_F(StockMoves, BuildIndexGivesTheReportsOrder)
{
    auto b = builder();
    ASSERT_EQ(b->BUILDWORKFILE(), 0);
    for (std::int16_t kind : { 0, 1, 2 })
        EXPECT_EQ(b->BUILDINDEX(kind), -1) << kind;
    abc::FileManager &work = Access_WFILE03(ctx);
    const int key = b->BUILDINDEX(5);
    ASSERT_GE(key, 0);
    work.set(key);
    QStringList accounts;
    while (work.next().ok())
        accounts << WFILE03_RECORD(ctx).ACC_CODE.str();
    EXPECT_EQ(accounts, QStringList({ "A1", "A1", "NOACC" }));
    EXPECT_EQ(messages.count(), 0);

    // A file that cannot be read says so and the report goes on.
    work.close();
    EXPECT_EQ(b->BUILDINDEX(4), -1);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text, u"Unable to build index file.|Report may be not correct.");
    b->KILL();
}

} // namespace
