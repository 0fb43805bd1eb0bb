// Receivables documents: their total lines, what settles them and the history's numbers.
#include "tests/support/crmfixture.h"
#include "tests/support/decimals.h"

#include "data/dictionary/tables/wletrans.h"
#include "objects/documents/ardockinds.h"
#include "objects/documents/ardocument.h"
#include "platform/rt/date.h"

using namespace kmdata;

namespace
{

using testsupport::dec;

TEST(DocumentSides, ReceivablesAndPayablesCodesTakeTheirSides)
{
    const struct {
        const char *code;
        const char *ar;
        const char *ap;
    } cases[] = {
        { "ARB", "D", "C" },
        { "ACS", "D", "C" },
        { "ADN", "D", "C" },
        { "ACN", "C", "C" },
        { "ARR", "D", "C" },
        { "ARO", "D", "C" },
        { "ARL", "D", "C" },
        { "ARM", "C", "C" },
        { "CIN", "D", "C" },
        { "CDN", "D", "D" },
        { "CCN", "D", "C" },
        { "CPM", "D", "C" },
        { "CRL", "D", "D" },
        { "CRM", "D", "C" },
        { "ACN  ", "C", "C" },
        { "", "D", "C" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CLEDGERTRAN::ARSIDE(QString::fromLatin1(c.code)), QString::fromLatin1(c.ar)) << c.code;
        EXPECT_EQ(CLEDGERTRAN::APSIDE(QString::fromLatin1(c.code)), QString::fromLatin1(c.ap)) << c.code;
    }
}

class ArDocument : public testsupport::CrmTest
{
protected:
    void SetUp() override
    {
        CrmTest::SetUp();
        GV2_FP_WLETRANS = data() + QStringLiteral("wletrans.tps");
    }

    // A header of the code and number dated `day` of June 2026; its TRAN_NO.
    std::int32_t header(const char *code, const char *number, int day)
    {
        abc::FileManager &fm = opened(Access_LETRANS(*ctx));
        fm.PRIMEFIELDS();
        LETRANS_Record &let = LETRANS_RECORD(*ctx);
        let.SRC_MODULE = code;
        let.DOC_NO = number;
        let.DOC_DATE = rt::makeDate(2026, 6, day);
        EXPECT_TRUE(fm.insert().ok());
        return let.TRAN_NO;
    }
    void line(std::int32_t tranNo, std::int16_t item, const char *code, const char *product, const char *amount,
        const char *foreign = "0")
    {
        abc::FileManager &fm = opened(Access_LETXSUB(*ctx));
        fm.PRIMEFIELDS();
        LETXSUB_Record &les = LETXSUB_RECORD(*ctx);
        les.TRAN_NO = tranNo;
        les.ITEMNO = item;
        les.SRC_MODULE = code;
        les.PROD_CODE = product;
        les.AMOUNT = dec(amount);
        les.FOREIGNAMOUNT = dec(foreign);
        const store::Error e = fm.insert();
        EXPECT_TRUE(e.ok()) << e.text().toStdString();
    }
    // Headers and lines in two databases: the documents are then read line by line.
    void separateTables()
    {
        QDir().mkpath(data() + QStringLiteral("heads/"));
        QDir().mkpath(data() + QStringLiteral("lines/"));
        GV2_FP_LETRANS = data() + QStringLiteral("heads/letrans.tps");
        GV2_FP_LETXSUB = data() + QStringLiteral("lines/letxsub.tps");
        ctx = std::make_unique<abc::Context>(kmdata::registry());
    }
    std::unique_ptr<CARDOCUMENT> make()
    {
        auto d = std::make_unique<CARDOCUMENT>(*ctx);
        EXPECT_EQ(d->INIT(GV_CSYSTEM), 0);
        return d;
    }

    // An invoice of 100.00 (50.00 in its currency) and what points at it: two receipts, a
    // set-off, and lines that settle nothing.
    std::int32_t settledInvoice()
    {
        const std::int32_t invoice = header("ARB", "IV1", 10);
        line(invoice, 1, "ARB", "", "100", "50");
        line(invoice, 11, "ARB", "P1", "100", "50");
        const std::int32_t early = header("ARR", "R1", 12);
        line(early, 1, "ARR", "", "30");
        line(early, 11, "ARB", "IV1", "30", "15");
        // Dated after the reference date; no foreign amount, so its AMOUNT counts in both sums.
        const std::int32_t late = header("ARR", "R2", 20);
        line(late, 11, "ARB", "IV1", "20");
        const std::int32_t setoff = header("ARO", "S1", 11);
        line(setoff, 12, "ARB", "IV1", "10", "5");
        // An item of another invoice whose product code is this invoice's number.
        const std::int32_t other = header("ARB", "IV2", 11);
        line(other, 11, "ARB", "IV1", "999", "999");
        // A fixed line of a receipt, and a receipt line whose header is gone.
        line(early, 2, "ARB", "IV1", "3");
        line(987654, 11, "ARB", "IV1", "7", "7");
        // Another code and another number under the same key.
        line(early, 13, "ADN", "IV1", "40");
        line(early, 14, "ARB", "IV10", "40");
        return invoice;
    }
};

TEST_F(ArDocument, OnlyReceiptAndSetoffLinesSettleADocumentInBothModes)
{
    // Headers and lines in one database, and (read line by line) in two.
    for (const bool apart : { false, true }) {
        SCOPED_TRACE(apart ? "tables apart" : "tables together");
        if (apart)
            separateTables();
        const std::int32_t invoice = settledInvoice();
        auto doc = make();
        rt::Decimal amount, foreign;
        doc->SUMALLOCATED(QStringLiteral("ARB"), QStringLiteral("IV1"), 1, 0, amount, foreign);
        EXPECT_EQ(amount, dec("60"));
        EXPECT_EQ(foreign, dec("40"));
        doc->SUMALLOCATED(QStringLiteral("ARB"), QStringLiteral("IV1"), 2, rt::makeDate(2026, 6, 12), amount, foreign);
        EXPECT_EQ(amount, dec("40"));
        EXPECT_EQ(foreign, dec("20"));
        // Trailing blanks of the number do not matter; a document nothing points at owes its total.
        doc->SUMALLOCATED(QStringLiteral("ARB"), QStringLiteral("IV1   "), 1, 0, amount, foreign);
        EXPECT_EQ(amount, dec("60"));
        doc->SUMALLOCATED(QStringLiteral("ARB"), QStringLiteral("IV9"), 1, 0, amount, foreign);
        EXPECT_TRUE(amount.isZero() && foreign.isZero());

        const ArOutstanding open = doc->outstanding(invoice, QStringLiteral("ARB"), QStringLiteral("IV1"));
        EXPECT_EQ(open.amount, dec("40"));
        EXPECT_EQ(open.foreign, dec("10"));
        EXPECT_FALSE(open.settled());
        const ArOutstanding then
            = doc->outstanding(invoice, QStringLiteral("ARB"), QStringLiteral("IV1"), 2, rt::makeDate(2026, 6, 11));
        EXPECT_EQ(then.amount, dec("90"));
    }
}

TEST_F(ArDocument, TheTotalLineGivesItsAmountsOrNothing)
{
    const std::int32_t foreign = header("ARB", "IV1", 1);
    line(foreign, 1, "ARB", "", "100", "50");
    const std::int32_t base = header("ARB", "IV2", 1);
    line(base, 1, "ARB", "", "80");
    const std::int32_t none = header("ARB", "IV3", 1);
    line(none, 11, "ARB", "P1", "25");
    auto doc = make();
    rt::Decimal amount = dec("1"), foreignAmount = dec("1");
    doc->GETTOTALLINE(foreign, amount, foreignAmount);
    EXPECT_EQ(amount, dec("100"));
    EXPECT_EQ(foreignAmount, dec("50"));
    doc->GETTOTALLINE(base, amount, foreignAmount);
    EXPECT_EQ(foreignAmount, dec("80"));
    doc->GETTOTALLINE(none, amount, foreignAmount);
    EXPECT_TRUE(amount.isZero() && foreignAmount.isZero());
    // A document without a total line and without allocations owes nothing.
    EXPECT_TRUE(doc->outstanding(none, QStringLiteral("ARB"), QStringLiteral("IV3")).settled());
}

TEST_F(ArDocument, TheReportsSumRoundsEachAdditionToCentsAndTheLineAmountIsLineOneOnly)
{
    for (const bool apart : { false, true }) {
        SCOPED_TRACE(apart ? "tables apart" : "tables together");
        if (apart)
            separateTables();
        const std::int32_t invoice = settledInvoice();
        // Three receipts of 0.005 each: 0.01 after every addition gives 0.03; rounding once at the
        // end would give 0.02 (0.015).
        const std::int32_t cents = header("ARR", "R3", 12);
        for (std::int16_t item = 11; item <= 13; ++item)
            line(cents, item, "ARB", "IV5", "0.005");
        auto doc = make();
        // The caller's own position in the ledger lines stays where it was.
        abc::FileManager &lines = opened(Access_LETXSUB(*ctx));
        LETXSUB_RECORD(*ctx).TRAN_NO = invoice;
        LETXSUB_RECORD(*ctx).ITEMNO = 11;
        ASSERT_TRUE(lines.fetch("TRAN_NO_KEY").ok());
        const store::RowId position = lines.position();
        EXPECT_EQ(doc->SUMALLOCATED(QStringLiteral("ARB"), QStringLiteral("IV5"), 1, 0), dec("0.03"));
        EXPECT_EQ(doc->SUMALLOCATED(QStringLiteral("ARB"), QStringLiteral("IV1"), 1, 0), dec("60"));
        // Mode 2 counts an allocation dated on the day, not one of the day after.
        EXPECT_EQ(doc->SUMALLOCATED(QStringLiteral("ARB"), QStringLiteral("IV1"), 2, rt::makeDate(2026, 6, 12)), dec("40"));
        EXPECT_EQ(doc->SUMALLOCATED(QStringLiteral("ARB"), QStringLiteral("IV1"), 2, rt::makeDate(2026, 6, 19)), dec("40"));
        EXPECT_EQ(doc->SUMALLOCATED(QStringLiteral("ARB"), QStringLiteral("IV1"), 2, rt::makeDate(2026, 6, 20)), dec("60"));
        // Only a total line: nothing allocated.
        EXPECT_TRUE(doc->SUMALLOCATED(QStringLiteral("ARB"), QStringLiteral("IV9"), 1, 0).isZero());
        EXPECT_EQ(doc->GETLINEAMOUNT(invoice), dec("100"));
        EXPECT_EQ(doc->GETLINEAMOUNT(invoice + 0.9), dec("100"));
        EXPECT_TRUE(doc->GETLINEAMOUNT(987654).isZero());
        EXPECT_EQ(LETXSUB_RECORD(*ctx).TRAN_NO, invoice);
        EXPECT_EQ(LETXSUB_RECORD(*ctx).ITEMNO, 11);
        EXPECT_EQ(lines.position(), position);
    }
}

TEST_F(ArDocument, ANumberInTheHistoryIsTakenForItsCodeOnly)
{
    abc::FileManager &history = opened(Access_WLETRANS(*ctx));
    history.PRIMEFIELDS();
    WLETRANS_RECORD(*ctx).SRC_MODULE = "ARB";
    WLETRANS_RECORD(*ctx).DOC_NO = "IV000005";
    ASSERT_TRUE(history.insert().ok());
    EXPECT_EQ(DocNoFreeInHistory(*ctx, QStringLiteral("IV000005"), QStringLiteral("ARB")), 0);
    EXPECT_EQ(DocNoFreeInHistory(*ctx, QStringLiteral("IV000005"), QStringLiteral("ACN")), 1);
    EXPECT_EQ(DocNoFreeInHistory(*ctx, QStringLiteral("IV000006"), QStringLiteral("ARB")), 1);
}

} // namespace
