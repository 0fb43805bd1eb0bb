#include "stationsfixture.h"
#include "trade/objects/posting.h"

namespace
{

QString str(const char *text)
{
    return QString::fromLatin1(text);
}

class PostingStations : public LedgerStationsTest
{
protected:
    static constexpr int kDocuments = 60;

    void SetUp() override
    {
        LedgerStationsTest::SetUp();
        if (HasFatalFailure())
            return;
        // Invoices of one year, each to a debtor account of its own: 110 = 100 income + 10 tax.
        for (int i = 0; i < kDocuments; ++i) {
            const std::tuple<const QString, const char *, const char *> lines[] = {
                { debtor(i), "D", "110" }, { str("2020"), "C", "10" }, { str("4000"), "C", "100" } };
            std::vector<kmdata::LETXSUB_Record> records;
            std::int16_t item = 0;
            for (const auto &[code, side, amount] : lines) {
                kmdata::LETXSUB_Record les {};
                les.ITEMNO = ++item;
                les.GLED_CODE = code;
                les.DRCR = str(side);
                les.AMOUNT = *rt::Decimal::parse(str(amount));
                records.push_back(les);
            }
            addInvoice(i, records);
            ASSERT_FALSE(HasFatalFailure());
        }
    }

    QString posted(const QString &docNo)
    {
        abc::FileManager &file = kmdata::Access_LETRANS(*context);
        auto &let = kmdata::LETRANS_RECORD(*context);
        file.clearBuffer();
        let.SRC_MODULE = "ARB";
        let.DOC_NO = docNo;
        return file.fetch("SRC_MODULE_KEY").ok() ? rt::clip(let.POSTED.str()) : QString();
    }
};

// Two stations locking the same range at once: each invoice is locked by one of them, once, and
// the balances brought forward count it once.
TEST_F(PostingStations, TheSameDocumentsLockedFromTwoStationsPostOnce)
{
    const QStringList args { str("ARB"), number(0), number(kDocuments - 1), str("0") };
    QStringList out;
    const auto [a, b] = office.runTwo(program("kmtrade_posting_worker"), args, args, &out);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].trimmed().toInt() + out[1].trimmed().toInt(), kDocuments);
    for (int i = 0; i < kDocuments; ++i) {
        EXPECT_EQ(posted(number(i)), str("Y")) << i;
        EXPECT_EQ(balance(debtor(i)), str("110/0")) << i;
    }
    EXPECT_EQ(balance(str("2020")), QStringLiteral("0/%1").arg(10 * kDocuments));
    EXPECT_EQ(balance(str("PROFIT")), QStringLiteral("0/%1").arg(100 * kDocuments));
}

// Two stations unlocking the same locked range at once: each invoice is unposted by one of them,
// once, and its balances brought forward are taken out once, not twice.
TEST_F(PostingStations, TheSameDocumentsUnlockedFromTwoStationsUnpostOnce)
{
    kmtrade::PostingRange range;
    range.firstNo = number(0);
    range.lastNo = number(kDocuments - 1);
    kmtrade::PostingRun lock(*context, kmtrade::PostingMode::Lock, { str("ARB") }, range);
    while (lock.step()) { }
    ASSERT_EQ(lock.count(), kDocuments);
    ASSERT_EQ(balance(str("2020")), QStringLiteral("0/%1").arg(10 * kDocuments));

    // Each pauses between documents, so that both have read the range before either is done.
    const QStringList args { str("unlock"), str("ARB"), number(0), number(kDocuments - 1), str("10") };
    QStringList out;
    const auto [a, b] = office.runTwo(worker(), args, args, &out);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].trimmed().toInt() + out[1].trimmed().toInt(), kDocuments);
    for (int i = 0; i < kDocuments; ++i) {
        EXPECT_EQ(posted(number(i)), str("N")) << i;
        EXPECT_EQ(balance(debtor(i)), str("0/0")) << i;
    }
    EXPECT_EQ(balance(str("2020")), str("0/0"));
    EXPECT_EQ(balance(str("PROFIT")), str("0/0"));
}

} // namespace
