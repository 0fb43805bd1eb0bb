#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxbal.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/sys_acc.h"
#include "platform/rt/date.h"
#include "stationsfixture.h"
#include "trade/kmtrade.h"
#include "trade/objects/ledgersteps.h"
#include "trade/objects/posting.h"
#include "trade/objects/products.h"

namespace
{

QString str(const char *text)
{
    return QString::fromLatin1(text);
}

class PostingStations : public StationsTest
{
protected:
    static constexpr int kDocuments = 60;
    static QString number(int i) { return QStringLiteral("INV%1").arg(i, 4, 10, QLatin1Char('0')); }
    static QString debtor(int i) { return QStringLiteral("D%1").arg(i, 4, 10, QLatin1Char('0')); }

    void SetUp() override
    {
        StationsTest::SetUp();
        if (HasFatalFailure())
            return;
        useExampleDatabase();
        KMTRADE_INIT(nullptr, nullptr);
        abc::Context &ctx = *context;
        for (abc::FileManager *f : { &kmdata::Access_LETRANS(ctx), &kmdata::Access_LETXSUB(ctx),
                 &kmdata::Access_GLEDGER(ctx), &kmdata::Access_SYS_ACC(ctx), &kmdata::Access_LETXBAL(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        for (const char *code : { "2020", "4000", "PROFIT" })
            account(str(code), code[0] == 'P' ? "F" : code[0] == '2' ? "L" : "R");
        abc::FileManager &system = kmdata::Access_SYS_ACC(ctx);
        system.clearBuffer();
        kmdata::SYS_ACC_RECORD(ctx).SERIAL_NO = "1";
        kmdata::SYS_ACC_RECORD(ctx).FCHG_GLED = "PROFIT";
        ASSERT_TRUE(system.insert().ok());
        // Invoices of one year, each to a debtor account of its own: 110 = 100 income + 10 tax.
        for (int i = 0; i < kDocuments; ++i) {
            account(debtor(i), "A");
            kmtrade::LedgerDocument doc;
            doc.header.SRC_MODULE = "ARB";
            doc.header.DOC_NO = number(i);
            doc.header.ACC_CODE = "C1";
            doc.header.DOC_DATE = rt::makeDate(2024, 3, 5);
            doc.header.POSTED = "N";
            doc.header.YEAR = 2024;
            doc.header.PERIOD = 3;
            const std::tuple<const QString, const char *, const char *> lines[] = {
                { debtor(i), "D", "110" }, { str("2020"), "C", "10" }, { str("4000"), "C", "100" } };
            std::int16_t item = 0;
            for (const auto &[code, side, amount] : lines) {
                kmdata::LETXSUB_Record les {};
                les.ITEMNO = ++item;
                les.GLED_CODE = code;
                les.DRCR = str(side);
                les.AMOUNT = *rt::Decimal::parse(str(amount));
                les.SRC_MODULE = "ARB";
                doc.lines.push_back(les);
            }
            const kmtrade::LedgerResult r = kmtrade::addLedgerDocument(ctx, doc, QString());
            ASSERT_TRUE(r.ok()) << r.message.toStdString();
        }
    }

    void account(const QString &code, const char *group)
    {
        abc::FileManager &file = kmdata::Access_GLEDGER(*context);
        auto &led = kmdata::GLEDGER_RECORD(*context);
        file.PRIMEFIELDS();
        led.GLED_CODE = code;
        led.ACC_GROUP = str(group);
        ASSERT_TRUE(file.insert().ok());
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

    // "debit/credit" of an account's balance brought forward into 2025, "-" when there is none.
    QString balance(const QString &code)
    {
        abc::FileManager &file = kmdata::Access_LETXBAL(*context);
        auto &leb = kmdata::LETXBAL_RECORD(*context);
        file.clearBuffer();
        leb.GLED_CODE = code;
        leb.YEAR = 2025;
        leb.PERIOD = 0;
        leb.LEVEL = 1;
        if (!file.fetch("GL_DATE_KEY").ok())
            return str("-");
        return kmtrade::plainNumber(leb.DEBIT.value()) + u'/' + kmtrade::plainNumber(leb.CREDIT.value());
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
