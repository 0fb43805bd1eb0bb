// A day's work of one workstation of the office through its windows: contacts, a broadcast to
// the mail sink, a quotation made a customer invoice that is locked and part paid by a receipt,
// and the customer ageing detail that shows what is still owed.
#include "tests/office/officefixture.h"

#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "smtpserver.h"
#include "trade/bank/bankaccounts.h"
#include "trade/ledger/receipts.h"
#include "trade/objects/posting.h"

#include <QDate>
#include <QRegularExpression>
#include <QStandardPaths>

namespace
{

using testsupport::SmtpServer;

// Two readers over the stored ledger through the test's own context, so the checks see what was
// saved and not what the station's windows show. A test takes a document's serial from document()
// and passes it to lines().
class DaysWork : public OfficeTest
{
protected:
    // A document's lines as "ITEMNO/GLED_CODE/DRCR/AMOUNT".
    QStringList lines(std::int32_t tranNo)
    {
        QStringList out;
        abc::FileManager &file = kmdata::Access_LETXSUB(*context);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &les = kmdata::LETXSUB_RECORD(*context);
        file.clearBuffer();
        // The serial is set after the clear, which would blank it, and before setFrom, which
        // positions on it.
        les.TRAN_NO = tranNo;
        file.setFrom(file.info().keyIndex("TRAN_NO_KEY"), 1);
        // Stops at the first row of another document or at the end of the file, so a serial
        // without rows gives an empty list.
        while (file.next().ok() && les.TRAN_NO == tranNo)
            out << QStringLiteral("%1/%2/%3/%4")
                       .arg(les.ITEMNO)
                       .arg(rt::clip(les.GLED_CODE.str()), rt::clip(les.DRCR.str()), les.AMOUNT.value().toString(2));
        return out;
    }

    // Finds the header by code and number together and returns a copy, which a later read into the
    // shared buffer leaves alone. A failed fetch marks the test failed but still returns the
    // buffer.
    kmdata::LETRANS_Record document(const char *code, const QString &number)
    {
        abc::FileManager &file = kmdata::Access_LETRANS(*context);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &let = kmdata::LETRANS_RECORD(*context);
        file.clearBuffer();
        let.SRC_MODULE = QString::fromLatin1(code);
        let.DOC_NO = number;
        EXPECT_TRUE(file.fetch("SRC_MODULE_KEY").ok()) << code << ' ' << number.toStdString();
        return let;
    }
};

TEST_F(DaysWork, ContactsABroadcastAnInvoiceLockedAndPartPaidAndTheAgeingShowsWhatIsOwed)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // Declared before the station, so it is destroyed after it; its port goes to the account step
    // below.
    SmtpServer sink({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(sink.error().isEmpty()) << sink.error().toStdString();
    useExampleDatabase();
    addAccount("C1");
    addProduct("P1", "12.50");
    books();
    addMailingList("Customers", { { "Bo Reed", "bo@list.test" }, { "Cy Hale", "cy@list.test" } });
    addMessage("News", "sales@office.test");

    Station s(*this, QStringLiteral("station1"));
    ASSERT_TRUE(s.ready()) << s.failure().toStdString();

    // Tabs part a step's fields, because names hold spaces.
    for (const char *step : { "addcontact\tDee Park\tdee@office.test", "addcontact\tEli Moss\teli@office.test" }) {
        const QStringList added = s.step(QString::fromLatin1(step));
        EXPECT_TRUE(added.value(0).startsWith(QStringLiteral("id: "))) << added.join(u'\n').toStdString();
    }
    const QStringList listed = s.step("contacts");
    // mid(6) drops "list: "; splitting at the bars compares whole names.
    for (const char *name : { "Dee Park", "Eli Moss" })
        EXPECT_TRUE(listed.value(0).mid(6).split(u'|').contains(QString::fromLatin1(name))) << name;

    const QString port = QString::number(sink.port());
    EXPECT_TRUE(s.step("account\t" + port).isEmpty());
    // The station waits up to 60 seconds for this text, then answers with whatever the status
    // shows.
    EXPECT_EQ(s.step("broadcast\tCustomers\tNews").value(0), QStringLiteral("status: Broadcast mail process done."));
    // One mail for each of the two members of the list.
    EXPECT_EQ(sink.count(), 2);
    s.step("endbroadcast");

    // 4 x 12.50: an invoice of 50.00, locked, then 30.00 of it received.
    const QStringList quoted = s.step("addquote\tC1\tP1\t4\taccepted");
    // A box shown during the step would add a second line to the answer.
    ASSERT_EQ(quoted.size(), 1) << quoted.join(u'\n').toStdString();
    const QStringList invoiced = s.step("invoice\t" + quoted[0].mid(4));
    ASSERT_EQ(invoiced.size(), 2) << invoiced.join(u'\n').toStdString();
    EXPECT_EQ(invoiced[1], QStringLiteral("box: Invoice Generation done.| Press OK button to continue."));
    // "invoice: " is nine characters long, as is "receipt: " below.
    const QString invoiceNo = invoiced[0].mid(9);
    // An empty number would match the start of every line of the report further down.
    ASSERT_FALSE(invoiceNo.isEmpty());
    // 50.00 is debited to 1010 and credited to 3000, so the two sides balance.
    EXPECT_EQ(lines(document("ARB", invoiceNo).TRAN_NO),
        (QStringList { QStringLiteral("1/1010/D/50.00"), QStringLiteral("11/3000/C/50.00") }));

    EXPECT_EQ(s.step("lock\tARB\t" + invoiceNo),
        QStringList { QStringLiteral("box: Locking done.| Press OK button to continue.") });
    EXPECT_EQ(rt::clip(document("ARB", invoiceNo).POSTED.str()), QStringLiteral("Y"));

    // The form pays the account's first open document, here the invoice: 50.00 - 30.00 leaves
    // 20.00.
    const QStringList received = s.step("receipt\tC1\tBANK\t30");
    ASSERT_EQ(received.size(), 1) << received.join(u'\n').toStdString();
    const QString receiptNo = received[0].mid(9);
    EXPECT_EQ(document("ARR", receiptNo).AMOUNT.value().toString(2), QStringLiteral("30.00"));

    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    const QString pdf = dir.filePath(QStringLiteral("ageing.pdf"));
    const QStringList aged = s.step("ageing\tC1\t01/01/2000\t" + today + u'\t' + today + u'\t' + pdf);
    // The step is silent when the PDF was written; a cancelled prompt, an unfinished report or a
    // failed write each answers with a line.
    EXPECT_TRUE(aged.isEmpty()) << aged.join(u'\n').toStdString();
    EXPECT_EQ(s.quit(), 0);

    QProcess text;
    // -layout keeps a row's columns on one text line, which the matching by line needs; "-" sends
    // the text to standard output.
    text.start(pdftotext, { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString pages = QString::fromUtf8(text.readAllStandardOutput());
    // The invoice's row: 20.00 still owed, under "Current" (the month of the last transaction
    // date) and under Total; the account's and the grand totals the same.
    QStringList invoiceRow, totals;
    // Needs a point and two decimals, so dates such as 01/01/2000 are passed over.
    const QRegularExpression amount(QStringLiteral("-?\\d+\\.\\d\\d"));
    const auto amounts = [&](const QString &line) {
        QStringList out;
        for (const QRegularExpressionMatch &m : amount.globalMatch(line))
            out << m.captured();
        return out;
    };
    for (const QString &line : pages.split(u'\n')) {
        if (line.startsWith(invoiceNo))
            invoiceRow = amounts(line);
        // Totals are gathered in page order, one joined string for each line.
        if (line.contains(QStringLiteral("Account total:")) || line.contains(QStringLiteral("Grand total:")))
            totals << amounts(line).join(u' ');
    }
    // Only two amounts are expected because the row leaves its empty periods blank, while the
    // total lines print them as 0.00.
    EXPECT_EQ(invoiceRow, (QStringList { QStringLiteral("20.00"), QStringLiteral("20.00") })) << pages.toStdString();
    // Eight figures: Current, six empty columns, then Total.
    const QString spread = QStringLiteral("20.00 0.00 0.00 0.00 0.00 0.00 0.00 20.00");
    EXPECT_EQ(totals, (QStringList { spread, spread })) << pages.toStdString();
}

} // namespace
