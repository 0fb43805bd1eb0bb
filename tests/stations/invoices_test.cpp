#include "stationsfixture.h"

#include <QDateTime>

#include <map>

namespace
{

QString latin(const char *text)
{
    return QString::fromLatin1(text);
}

// Customer invoices saved through the form's steps from two stations at once.
class InvoiceStations : public LedgerStationsTest
{
protected:
    // A moment both stations reach after their start: ms since the epoch.
    static QString meetingAt() { return QString::number(QDateTime::currentMSecsSinceEpoch() + 2000); }

    struct Stored {
        std::map<QString, int> numbers; // how many invoices carry each number
        int invoices = 0;
        rt::Decimal totals; // the total lines' amounts
        int unbalanced = 0;
    };

    Stored stored()
    {
        Stored out;
        abc::FileManager &headers = kmdata::Access_LETRANS(*context);
        auto &let = kmdata::LETRANS_RECORD(*context);
        std::vector<std::int64_t> serials;
        headers.set(0);
        while (headers.next().ok())
            if (rt::clip(let.SRC_MODULE.str()) == u"ARB") {
                ++out.invoices;
                ++out.numbers[rt::clip(let.DOC_NO.str())];
                serials.push_back(let.TRAN_NO);
            }
        abc::FileManager &lines = kmdata::Access_LETXSUB(*context);
        auto &les = kmdata::LETXSUB_RECORD(*context);
        for (std::int64_t serial : serials) {
            lines.clearBuffer();
            les.TRAN_NO = std::int32_t(serial);
            les.ITEMNO = 1;
            if (lines.fetch("TRAN_NO_KEY").ok())
                out.totals += les.AMOUNT.value();
            if (!kmtrade::storedImbalance(*context, serial).isZero())
                ++out.unbalanced;
        }
        return out;
    }
};

// Each station enters invoices with the series' numbers: every invoice has a number of its own,
// none is lost, and each total line is the exact sum of its invoice's lines.
TEST_F(InvoiceStations, TwoStationsSavingInvoicesGetNumbersOfTheirOwn)
{
    constexpr int perStation = 40;
    const QStringList args { latin("invoices"), QString::number(perStation) };
    const auto [a, b] = office.runTwo(worker(), args, args);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    const Stored s = stored();
    EXPECT_EQ(s.invoices, 2 * perStation);
    EXPECT_EQ(int(s.numbers.size()), 2 * perStation);
    EXPECT_EQ(s.totals, rt::Decimal(60 * 2 * perStation));
    EXPECT_EQ(s.unbalanced, 0);
}

// Both stations type the same numbers at once: each number is saved once, the other station's
// save is refused as a duplicate and keeps nothing of itself.
TEST_F(InvoiceStations, ATypedNumberIsSavedByOneStationOnly)
{
    constexpr int numbers = 30;
    // Both save the same number at the same moment.
    const QStringList args { latin("typedinvoices"), QString::number(numbers), latin("T"), meetingAt(), latin("100") };
    QStringList out;
    const auto [a, b] = office.runTwo(worker(), args, args, &out);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].trimmed().toInt() + out[1].trimmed().toInt(), numbers);
    Stored s = stored();
    EXPECT_EQ(s.invoices, numbers);
    for (int i = 0; i < numbers; ++i)
        EXPECT_EQ(s.numbers[latin("T") + QString::number(i)], 1) << i;
    EXPECT_EQ(s.unbalanced, 0);
}

// One station saves each invoice again with a tax while the other posts it at the same moment: the
// save either comes before the post, which then counts it, or is refused; a posted invoice is never
// changed, so the balances brought forward match the stored totals.
class PostedInvoiceStations : public InvoiceStations
{
protected:
    static constexpr int kDocuments = 30;

    void SetUp() override
    {
        InvoiceStations::SetUp();
        if (HasFatalFailure())
            return;
        // Invoices of 100 to a debtor account each, without tax.
        for (int i = 0; i < kDocuments; ++i) {
            const std::tuple<std::int16_t, QString, const char *> lines[] = { { 1, debtor(i), "D" },
                { 11, latin("4000"), "C" } };
            std::vector<kmdata::LETXSUB_Record> records;
            for (const auto &[item, code, side] : lines) {
                kmdata::LETXSUB_Record les {};
                les.ITEMNO = item;
                les.GLED_CODE = code;
                les.DRCR = latin(side);
                les.AMOUNT = 100;
                les.FOREIGNAMOUNT = 100;
                les.QNTY = 1;
                records.push_back(les);
            }
            addInvoice(i, records);
            ASSERT_FALSE(HasFatalFailure());
        }
    }

    // The stored total line of an invoice, as its balance would read.
    QString total(int i)
    {
        abc::FileManager &headers = kmdata::Access_LETRANS(*context);
        auto &let = kmdata::LETRANS_RECORD(*context);
        headers.clearBuffer();
        let.SRC_MODULE = "ARB";
        let.DOC_NO = number(i);
        if (!headers.fetch("SRC_MODULE_KEY").ok())
            return latin("?");
        abc::FileManager &lines = kmdata::Access_LETXSUB(*context);
        auto &les = kmdata::LETXSUB_RECORD(*context);
        lines.clearBuffer();
        les.TRAN_NO = let.TRAN_NO;
        les.ITEMNO = 1;
        if (!lines.fetch("TRAN_NO_KEY").ok())
            return latin("?");
        return rt::clip(let.POSTED.str()) + u' ' + kmtrade::plainNumber(les.AMOUNT.value()) + latin("/0");
    }
};

TEST_F(PostedInvoiceStations, ASaveNeverChangesAPostedInvoice)
{
    const QString at = meetingAt();
    const QStringList saves { latin("taxsaves"), QString::number(kDocuments), at, latin("100") };
    const QStringList posts { latin("postat"), QString::number(kDocuments), at, latin("100") };
    const auto [a, b] = office.runTwo(worker(), saves, posts);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    for (int i = 0; i < kDocuments; ++i)
        EXPECT_EQ(total(i).toStdString(), "Y " + balance(debtor(i)).toStdString()) << i;
}

} // namespace
