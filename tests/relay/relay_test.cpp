// mxrelay's request rules, mail layouts and delivery, in process against dnsmasq and aiosmtpd.
#include "relay/delivery.h"
#include "relay/request.h"
#include "relayfixture.h"

#include "platform/net/mxresolver.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

using relay::RelayRequest;

namespace
{

// Exercises the relay's own functions without starting the program, following a request from raw
// values to delivery. The first tests give value lists to bodyLines() and parseSendRequest(), the
// next turn a RelayRequest into mail text through outgoingMail() and buildMail(), and the last run
// deliverMail() against local DNS and SMTP servers. sendValues() and deliver() supply a good
// request, so each case states only what differs. Refusals and failures come back as text, and an
// empty text from the parser means the request was taken.
QList<QByteArray> sendValues(const QByteArray &timeout = "0", const QByteArray &recipient = "jo@ex.test",
    const QByteArray &body = "Hello", const QList<QByteArray> &attachments = {})
{
    // The order is the protocol: 3 is the time-out, 4 the recipient, 5 the sender, 9 the content
    // type, 10 the subject and 11 the body. Attachments follow from 12 on.
    QList<QByteArray> v { "Send", "42  ", "127.0.0.1", timeout, recipient, "\"Ann Sender\" <ann@kestrova.test>", "",
        "Palu", "", "text/plain", "Greetings", body };
    return v + attachments;
}

TEST(RelayBody, LinesAsTheMailerReadsThem)
{
    // A line break ends a line and does not open another, so "a\r\nb\r\n" is two lines and "\n\n"
    // is two empty ones. An empty body is still one empty line. Blanks and tabs are cut at the end
    // of a line but kept at its start.
    const struct {
        QByteArray body;
        QStringList lines;
    } cases[] = {
        { "a\r\nb", { "a", "b" } },
        { "a\r\nb\r\n", { "a", "b" } },
        { "", { "" } },
        { "  lead  \t\nnext ", { "  lead", "next" } },
        { "\n\n", { "", "" } },
        { "caf\xc3\xa9\n", { QStringLiteral("caf\u00e9") } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(relay::bodyLines(c.body), c.lines) << c.body.toStdString();
    // A line far over the original's 2048-byte buffer stays whole.
    const QByteArray longLine(5000, 'x');
    // The short line after it shows that the split falls exactly at the line break.
    EXPECT_EQ(relay::bodyLines(longLine + "\ny"), (QStringList { QString::fromLatin1(longLine), "y" }));
}

TEST(RelayRequestRules, RefusedRequestsSayWhy)
{
    // An existing folder and a missing name inside it give two absolute paths that are still not
    // files.
    QTemporaryDir dir;
    const QByteArray folder = dir.path().toUtf8();
    // Cutting the list to 11 values drops the body, so twelve is the least a request can have. A
    // time-out of "0" is accepted elsewhere, but an empty one or one with a sign is refused.
    const struct {
        QList<QByteArray> values;
        QByteArray reason;
    } cases[] = {
        { sendValues().mid(0, 11), "The request is incomplete." },
        { sendValues("5s"), "The time-out is not a whole number: 5s" },
        { sendValues("-1"), "The time-out is not a whole number: -1" },
        { sendValues(""), "The time-out is not a whole number: " },
        { sendValues("0", "jo@ex.test, al@ex.test"),
            "The recipient is not one e-mail address: jo@ex.test, al@ex.test" },
        { sendValues("0", "ex.test"), "The recipient is not one e-mail address: ex.test" },
        { sendValues("0", "jo@ex.test\r\nBcc: x@y.test"), "A request line holds a line break." },
        { sendValues("0", "jo@ex.test", "x", { "relative.txt" }), "The attachment is not a file: relative.txt" },
        { sendValues("0", "jo@ex.test", "x", { folder }), "The attachment is not a file: " + folder },
        { sendValues("0", "jo@ex.test", "x", { folder + "/missing" }),
            "The attachment is not a file: " + folder + "/missing" },
    };
    for (const auto &c : cases) {
        // A fresh request for each case, so nothing parsed earlier can affect the result.
        RelayRequest request;
        EXPECT_EQ(relay::parseSendRequest(c.values, request), QString::fromUtf8(c.reason));
    }
    QList<QByteArray> subject = sendValues();
    // Index 10 is the subject. The body may hold line breaks, but in a header value one would
    // start a new header, here a Bcc.
    subject[10] = "Hi\nBcc: x@y.test";
    RelayRequest request;
    EXPECT_EQ(relay::parseSendRequest(subject, request), QStringLiteral("A request line holds a line break."));
}

TEST(RelayRequestRules, TakenRequestKeepsItsLinesAndAttachmentOrder)
{
    QTemporaryDir dir;
    // The names are in reverse alphabetical order, so a sorted list would fail the comparison
    // below.
    const QString first = dir.filePath(QStringLiteral("b.txt"));
    const QString second = dir.filePath(QStringLiteral("a.txt"));
    for (const QString &p : { first, second }) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The files must exist, or the parser would refuse the attachments.
        f.write("data");
    }
    RelayRequest request;
    ASSERT_EQ(relay::parseSendRequest(
                  sendValues("250  ", "jo@ex.test", "a\r\nb", { first.toUtf8(), second.toUtf8() }), request),
        QString());
    EXPECT_EQ(request.reference, QStringLiteral("42"));
    EXPECT_EQ(request.timeoutMs, 250);
    EXPECT_EQ(request.bodyLines, (QStringList { "a", "b" }));
    EXPECT_EQ(request.attachments, (QStringList { first, second }));
    // Parses into the same object again: the two attachments from before must be gone, not added
    // to.
    ASSERT_EQ(relay::parseSendRequest(sendValues(), request), QString());
    EXPECT_TRUE(request.attachments.isEmpty());
    EXPECT_EQ(relay::recipientDomain(QStringLiteral("jo@ex.test")), QStringLiteral("ex.test"));
    // Without an @ the whole text is taken as the domain.
    EXPECT_EQ(relay::recipientDomain(QStringLiteral("ex.test")), QStringLiteral("ex.test"));
}

// The content types of a built mail, outermost first.
QStringList layoutOf(const QByteArray &raw)
{
    // Matches at the start of any line, whatever the case, and stops before parameters such as the
    // character set. A body line starting with Content-Type: would count too, so test bodies must
    // not have one.
    static const QRegularExpression type(QStringLiteral("(?im)^Content-Type: ([a-z]+/[a-z.+-]+)"));
    QStringList types;
    for (auto it = type.globalMatch(QString::fromUtf8(raw)); it.hasNext();)
        types << it.next().captured(1).toLower();
    return types;
}

TEST(RelayMail, PartsFollowContentTypeAndAttachments)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notes.pdf"));
    {
        // The inner block closes the file, so its content is on disk before the mail is built.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
    }
    // HTML alone stays a single part. With an attachment it also gains a plain text version, and
    // both sit in a multipart/alternative inside the multipart/mixed.
    const struct {
        QString contentType;
        bool attach;
        QStringList layout;
    } cases[] = {
        { "text/plain", false, { "text/plain" } },
        { "text/html", false, { "text/html" } },
        { "text/plain", true, { "multipart/mixed", "text/plain", "application/pdf" } },
        { "text/html", true,
            { "multipart/mixed", "multipart/alternative", "text/plain", "text/html", "application/pdf" } },
    };
    for (const auto &c : cases) {
        RelayRequest request;
        request.sender = QStringLiteral("ann@kestrova.test");
        request.recipient = QStringLiteral("jo@ex.test");
        request.contentType = c.contentType;
        request.bodyLines = { QStringLiteral("<p>Hello</p>") };
        if (c.attach)
            request.attachments = { file };
        // The empty second argument names no character set, which leaves the default.
        const net::BuiltMail mail = net::buildMail(relay::outgoingMail(request, QString()));
        ASSERT_TRUE(mail.ok()) << mail.error.toStdString();
        EXPECT_EQ(layoutOf(mail.data), c.layout) << c.contentType.toStdString() << c.attach;
    }
}

TEST(RelayMail, EightBitTextAndHeadersAreEncoded)
{
    RelayRequest request;
    request.sender = QStringLiteral("\"J\u00f6rg\" <jorg@kestrova.test>");
    request.recipient = QStringLiteral("jo@ex.test");
    request.contentType = QStringLiteral("text/plain");
    request.subject = QStringLiteral("Gr\u00fc\u00dfe");
    // One line with a non-ASCII letter and one of 1200 characters, too long to go out unbroken.
    request.bodyLines = { QStringLiteral("Sch\u00f6n"), QString(1200, u'y') };
    const net::BuiltMail mail = net::buildMail(relay::outgoingMail(request, QStringLiteral("iso-8859-1")));
    ASSERT_TRUE(mail.ok());
    // "=?" opens a MIME encoded word, the form a header needs for letters outside ASCII.
    EXPECT_TRUE(mail.data.contains("Subject: =?"));
    EXPECT_TRUE(mail.data.contains("Content-Transfer-Encoding: quoted-printable"));
    EXPECT_TRUE(mail.data.contains("charset=iso-8859-1"));
    // Splitting at \n leaves the \r on each line, so it is counted in the size. The 1200 letters
    // must have been folded to pass.
    for (const QByteArray &line : mail.data.split('\n'))
        EXPECT_LE(line.size(), 1000);
}

struct Outcome {
    QStringList progress;
    // "OK" and the reference, or "Error" and the reason.
    QString answer;
};

// Sends one mail through the servers of the given world and returns when delivery is over, with
// the progress texts in the order they came.
Outcome deliver(const ExchangerWorld &world, const QString &recipient = QStringLiteral("jo@ex.test"), int timeoutMs = 0)
{
    RelayRequest request;
    request.reference = QStringLiteral("42");
    request.dnsServer = QStringLiteral("127.0.0.1");
    request.timeoutMs = timeoutMs;
    request.recipient = recipient;
    request.sender = QStringLiteral("ann@kestrova.test");
    request.contentType = QStringLiteral("text/plain");
    request.subject = QStringLiteral("Greetings");
    request.bodyLines = { QStringLiteral("Hello") };
    relay::DeliverySettings settings;
    settings.dnsPort = world.dns->port();
    settings.smtpPort = world.smtp->port();
    settings.exchangeTimeoutMs = 20000;
    Outcome run;
    // The callback writes into run by reference, so it is valid only during this call.
    run.answer = relay::deliverMail(request, QString(), settings, [&](const QString &t) { run.progress << t; });
    return run;
}

class RelayDeliveryTest : public ::testing::Test
{
protected:
    // The cache is shared by the whole process. An answer kept from an earlier test could stand in
    // for the look-up that this one means to make.
    void SetUp() override { net::MxResolver::clearCache(); }
};

TEST_F(RelayDeliveryTest, FirstExchangerRefusesSecondTakesTheMail)
{
    ExchangerWorld world;
    NEED_WORLD(world);
    const Outcome run = deliver(world);
    EXPECT_EQ(run.answer, QStringLiteral("OK42"));
    // The whole list is compared, so order and wording both count. Attempts are numbered from 0,
    // and mx-a.test fails without a "Connection successful" before mx-b.test is tried.
    const QStringList expected { "Setting up DNS query parameters", "Resolving DNS",
        "Assigning mail message properties", "Attempting to send mail 0", "Trying to sendmail via: mx-a.test",
        "Attempting to connect mx-a.test", "Error sending message mx-a.test", "Attempting to send mail 1",
        "Trying to sendmail via: mx-b.test", "Attempting to connect mx-b.test", "Connection successful",
        "Attempting to disconnect mx-b.test", "Successfully disconnect mx-b.test", "Mail successfully sent." };
    EXPECT_EQ(run.progress, expected);
    ASSERT_EQ(world.smtp->count(), 1);
    const QJsonObject envelope = QJsonDocument::fromJson(world.smtp->envelope(0)).object();
    EXPECT_TRUE(envelope.value(QStringLiteral("tls")).toBool()); // STARTTLS taken when offered
    EXPECT_EQ(envelope.value(QStringLiteral("from")).toString(), QStringLiteral("ann@kestrova.test"));
    EXPECT_TRUE(world.smtp->mail(0).contains("Subject: Greetings"));
}

TEST_F(RelayDeliveryTest, PlainExchangerTakesTheMailInTheClear)
{
    ExchangerWorld world(testsupport::SmtpServer::Mode::Plain);
    NEED_WORLD(world);
    EXPECT_EQ(deliver(world).answer, QStringLiteral("OK42"));
    ASSERT_EQ(world.smtp->count(), 1);
    // A missing "tls" entry reads as false too, so this holds whether the server writes false or
    // leaves it out.
    EXPECT_FALSE(QJsonDocument::fromJson(world.smtp->envelope(0)).object().value(QStringLiteral("tls")).toBool());
}

TEST_F(RelayDeliveryTest, EveryExchangerRefusingGivesTheLastFailure)
{
    // The second argument lists recipients that the server refuses, so here neither exchanger
    // takes the mail.
    ExchangerWorld world(testsupport::SmtpServer::Mode::Plain, { QStringLiteral("jo@ex.test") });
    NEED_WORLD(world);
    const Outcome run = deliver(world);
    EXPECT_TRUE(run.answer.startsWith(QStringLiteral("ErrorThe mail server refused the mail.")))
        << run.answer.toStdString();
    EXPECT_TRUE(run.answer.contains(QStringLiteral("550"))) << run.answer.toStdString();
    // The closing progress text is general; the answer above carries the server's own reply with
    // its 550.
    EXPECT_EQ(run.progress.mid(run.progress.size() - 2),
        (QStringList {
            "Error sending message mx-b.test", "Could not send mail to remote server - please try again later." }));
    EXPECT_EQ(world.smtp->count(), 0);
}

TEST_F(RelayDeliveryTest, LookupFailuresEndTheRequest)
{
    ExchangerWorld world;
    NEED_WORLD(world);
    const Outcome nomx = deliver(world, QStringLiteral("jo@nomx.test"));
    EXPECT_EQ(nomx.answer, QStringLiteral("ErrorThere is no response from the DNS server !"));
    // No exchanger was found, so the list stops before any sending attempt.
    EXPECT_EQ(nomx.progress,
        (QStringList { "Setting up DNS query parameters", "Resolving DNS", "No response from DNS server" }));
    const Outcome unknown = deliver(world, QStringLiteral("jo@unknown.test"));
    EXPECT_EQ(unknown.answer, QStringLiteral("ErrorError resolving domain: Domain name not found"));
    EXPECT_EQ(unknown.progress.last(), QStringLiteral("Error resolving domain"));

    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    // Built by hand because deliver() always uses the DNS port of the world, and this look-up must
    // go to the silent socket.
    RelayRequest request;
    request.dnsServer = QStringLiteral("127.0.0.1");
    request.timeoutMs = 300;
    request.recipient = QStringLiteral("jo@ex.test");
    relay::DeliverySettings settings;
    settings.dnsPort = silent.localPort();
    // An empty callback is allowed: progress is then reported to nobody. The 300 ms time-out of
    // the request ends the wait.
    EXPECT_EQ(relay::deliverMail(request, QString(), settings, {}),
        QStringLiteral("ErrorError resolving domain: Timeout while contacting DNS servers"));
}

} // namespace
