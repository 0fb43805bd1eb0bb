// The send service against aiosmtpd on loopback: its answer fields and its window.
#include "mail/kmpost.h"
#include "mail/send/sendsmtp.h"
#include "platform/net/mailparse.h"
#include "platform/net/smtp.h"
#include "platform/rt/messages.h"
#include "platform/rt/registry.h"
#include "smtpserver.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using testsupport::SmtpServer;

namespace
{

// The tests fill a SENDSMTPGRP, pass it to SENDEMAILSMTP and read the answer from the same group,
// so one variable holds both request and result. The settings that are not in the group, the
// time-outs and the CA file, reach the service through the Mail registry key, which lives for one
// test.
class SendSmtp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KMPOST_INIT(nullptr, nullptr);
        // These limits end a send that would otherwise hang. They are set before the test body
        // runs, so a test may still lower one for itself.
        m_key.setValue(QStringLiteral("SmtpConnectTimeoutMs"), 3000);
        m_key.setValue(QStringLiteral("SmtpIdleTimeoutMs"), 5000);
    }
    // Dropping the whole key keeps a lowered time-out, or the CA path of a server that is gone,
    // from reaching the next test.
    void TearDown() override { m_key.removeKey(); }

    // The server must be running already, since its port and CA file are read here. The CA path
    // goes to the registry and not into the returned group, so the latest call decides it for any
    // send that follows. No login is filled in; a test that wants one adds it.
    SENDSMTPGRP request(const SmtpServer &server)
    {
        m_key.setValue(QStringLiteral("SmtpCaFile"), server.caFile());
        SENDSMTPGRP g;
        g.SMTP_SERVER = "127.0.0.1";
        g.SMTP_PORT = server.port();
        g.FROMADDR = "Ann Sender <ann@example.com>";
        g.TOADDR = "bob@example.com";
        g.SUBJECT = "Quotation";
        g.TEXTBODY = "Please find the quotation.";
        g.CHARSET = "utf-8";
        return g;
    }

    rt::Registry m_key { QStringLiteral("Mail") };
};

TEST_F(SendSmtp, DeliversOverStartTlsWithAuthAndClearsTheAnswerFields)
{
    // The second argument lists the logins the server accepts, as user:password; the third lists
    // the recipients it treats specially, here none.
    SmtpServer server({ SmtpServer::Mode::StartTls, { QStringLiteral("ann:s3cret") }, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    SENDSMTPGRP g = request(server);
    g.SMTP_USER = "ann";
    g.SMTP_PASSWORD = "s3cret";
    // An SMTP line may hold 998 characters, so 20000 without a break arrive whole only if the
    // encoding folds them.
    g.TEXTBODY = QString(20000, u'x');
    // Stale failure values: a successful send has to overwrite both, or the caller would read an
    // old error.
    g.RETSTATUS = 1;
    g.ERRSTR = "left from before";
    g.SHOWPROGRESS = 0;
    bool shown = false;
    // SENDEMAILSMTP returns only when the send is over, so the look-out has to run inside it. A
    // zero-interval timer fires on each pass of the event loop, and shown stays true once set, so
    // a window that was up only briefly still counts.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            shown = shown || (w->objectName() == QStringLiteral("SendEmailSmtp") && w->isVisible());
    });
    watch.start(0);
    SENDEMAILSMTP(g);
    watch.stop();
    EXPECT_FALSE(shown) << "SHOWPROGRESS 0 shows no window";
    EXPECT_EQ(g.RETSTATUS, 0) << g.ERRSTR.str().toStdString();
    EXPECT_TRUE(g.ERRSTR.str().isEmpty());
    ASSERT_EQ(server.count(), 1);
    EXPECT_TRUE(server.envelope(0).contains("\"tls\": true"));
    EXPECT_TRUE(server.mail(0).contains("Kestrova 5.10"));
    // One long line: quoted-printable, whose soft breaks are taken out again.
    QByteArray body = server.mail(0).mid(server.mail(0).indexOf("\r\n\r\n") + 4);
    body.replace("=\r\n", "");
    // trimmed() takes off the line break that ends the mail; the text is all x, so no part of it
    // can go with it.
    EXPECT_EQ(body.trimmed(), QByteArray(20000, 'x')) << "the body is not cut";
}

// The single send and the mail client's build their mail as a broadcast does: an HTML page sent in
// ISO-8859-1 declares ISO-8859-1.
TEST_F(SendSmtp, AnHtmlMailDeclaresTheCharsetItIsSentIn)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    SENDSMTPGRP g = request(server);
    g.CHARSET = "iso-8859-1";
    // The page claims utf-8 while the mail goes out in ISO-8859-1. The é shows the difference: one
    // byte, E9, in ISO-8859-1 and two, C3 A9, in UTF-8, so a wrong label would garble it.
    g.HTMLBODY = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>Café</body></html>");
    SENDEMAILSMTP(g);
    EXPECT_EQ(g.RETSTATUS, 0) << g.ERRSTR.str().toStdString();
    ASSERT_EQ(server.count(), 1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sent.eml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(server.mail(0));
    // Closing flushes the buffered bytes, so the parser, which opens the file by its path, sees
    // the whole mail.
    f.close();
    EXPECT_EQ(net::parseMailFile(path).html.trimmed().toStdString(),
        "<html><head><meta charset=\"iso-8859-1\"></head><body>Café</body></html>");
}

// Recipient lists longer than the request's old widths go whole: none is dropped without a word.
TEST_F(SendSmtp, LongRecipientListsReachTheServerWhole)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    const auto list = [](const char *who, int n) {
        QStringList l;
        for (int i = 0; i < n; ++i)
            l << QStringLiteral("%1%2@many.example.com").arg(QLatin1String(who)).arg(i);
        return l.join(QStringLiteral(", "));
    };
    SENDSMTPGRP g = request(server);
    g.TOADDR = list("to", 30);
    g.CC = list("cc", 60);
    g.BCC = list("bcc", 60);
    SENDEMAILSMTP(g);
    EXPECT_EQ(g.RETSTATUS, 0) << g.ERRSTR.str().toStdString();
    ASSERT_EQ(server.count(), 1);
    for (const char *last : { "to29@many.example.com", "cc59@many.example.com", "bcc59@many.example.com" })
        EXPECT_TRUE(server.envelope(0).contains(last)) << last;
}

TEST_F(SendSmtp, ARefusedRecipientAndAnUnreachableServerFillTheErrorFields)
{
    SmtpServer server({ SmtpServer::Mode::StartTls, {}, { QStringLiteral("nobody@example.com") } });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    SENDSMTPGRP g = request(server);
    g.TOADDR = "nobody@example.com";
    SENDEMAILSMTP(g);
    EXPECT_EQ(g.RETSTATUS, 1);
    EXPECT_EQ(g.SERVERERRORNUM, 550);
    EXPECT_TRUE(g.SERVERERRORDESC.str().startsWith(QStringLiteral("5.1.1")))
        << g.SERVERERRORDESC.str().toStdString();
    EXPECT_NE(g.NETTALKERRORNUM, 0);
    // ERRSTR joins its parts with asterisks: the server's number padded to ten digits, so 550
    // becomes 0000000550, then the server's text, and at the end the client's own description.
    EXPECT_TRUE(g.ERRSTR.str().startsWith(QStringLiteral("0000000550*5.1.1"))) << g.ERRSTR.str().toStdString();
    EXPECT_TRUE(g.ERRSTR.str().endsWith(u'*' + g.NETTALKERRORDESC.str()));

    // A new group, so the 550 of the first send cannot pass for an answer to the second.
    g = request(server);
    g.SMTP_PORT = SmtpServer::closedPort();
    SENDEMAILSMTP(g);
    EXPECT_EQ(g.RETSTATUS, 1);
    // The closed port gives net::SmtpUnreachable in the case table below; callers see it as -20.
    EXPECT_EQ(g.NETTALKERRORNUM, -20);
    EXPECT_EQ(g.SERVERERRORNUM, 0);
}

// What a failure leaves: the mail may go again only when it certainly did not reach the server.
// The server's reply is shown once, its number apart from its text, and only when the server
// refused: a failure on the client's side (no connection, a time-out, no encryption) carries no reply.
TEST_F(SendSmtp, OnlyAFailureBeforeTheServerTookTheDataLeavesTheMailUndelivered)
{
    // Two of the cases wait this time-out out in full, so it is cut from five seconds to one.
    m_key.setValue(QStringLiteral("SmtpIdleTimeoutMs"), 1000);
    // A bare address is refused at RCPT. The prefixes make the server fall silent instead,
    // stallrcpt: at the recipient and stalldata: after the data; the mail itself is addressed
    // without the prefix.
    SmtpServer server({ SmtpServer::Mode::Plain, {},
        { QStringLiteral("nobody@example.com"), QStringLiteral("stallrcpt:slow@example.com"),
            QStringLiteral("stalldata:late@example.com") } });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    struct Case {
        const char *to;
        bool reachable;
        std::int32_t error;
        // 1 means the mail may be sent again. A time-out alone does not decide it: slow@ gives 1
        // and late@ gives 0 with the same error number.
        std::int16_t undelivered;
        std::int32_t serverNum = 0;
        const char *serverDesc = ""; // how the reply text starts; blank: no reply at all
        bool login = false;
    };
    const Case cases[] = {
        { "bob@example.com", true, net::SmtpOk, 0 },
        { "nobody@example.com", true, net::SmtpRefused, 1, 550, "5.1.1" }, // refused at RCPT
        { "bob@example.com", false, net::SmtpUnreachable, 1 },
        { "slow@example.com", true, net::SmtpTimedOut, 1 }, // no answer to RCPT: no data went
        { "late@example.com", true, net::SmtpTimedOut, 0 }, // no answer to the data: it may be there
        { "bob@example.com", true, net::SmtpNoEncryption, 1, 0, "", true }, // the EHLO was no refusal
    };
    for (const Case &c : cases) {
        SENDSMTPGRP g = request(server);
        g.TOADDR = c.to;
        if (!c.reachable)
            g.SMTP_PORT = SmtpServer::closedPort();
        // The login alone makes this row fail: the first row reaches the same plain server without
        // one and succeeds. With a login the send stops before the password would cross an
        // unencrypted connection.
        if (c.login) {
            g.SMTP_USER = "ann";
            g.SMTP_PASSWORD = "s3cret";
        }
        SENDEMAILSMTP(g);
        EXPECT_EQ(g.NETTALKERRORNUM, c.error) << c.to << " " << g.NETTALKERRORDESC.str().toStdString();
        EXPECT_EQ(g.UNDELIVERED, c.undelivered) << c.to;
        if (c.error == net::SmtpOk)
            continue;
        const QString desc = g.SERVERERRORDESC.str();
        EXPECT_EQ(g.SERVERERRORNUM, c.serverNum) << c.to << " " << desc.toStdString();
        if (*c.serverDesc)
            EXPECT_TRUE(desc.startsWith(QString::fromLatin1(c.serverDesc))) << desc.toStdString();
        else
            EXPECT_TRUE(desc.isEmpty()) << c.to << " " << desc.toStdString();
    }
}

TEST_F(SendSmtp, QuittingTheShownWindowAbortsTheSend)
{
    // A server that takes the connection and never greets.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    rt::ScriptedMessages boxes;
    // The answers are used in order: No to the first attempt to close, Yes to the second.
    boxes.answer(rt::Button::No).answer(rt::Button::Yes);
    SENDSMTPGRP g;
    g.SMTP_SERVER = "127.0.0.1";
    g.SMTP_PORT = silent.serverPort();
    g.FROMADDR = "ann@example.com";
    g.TOADDR = "bob@example.com";
    g.SHOWPROGRESS = 1;
    g.RETSTATUS = 0;
    bool sawWindow = false;
    int closes = 0;
    QTimer closer;
    // The timer runs inside the blocked send. After No the window is still visible, so the next
    // tick finds it and closes it again; after Yes the send ends. Ticks 150 ms apart come well
    // before the five-second idle limit, so the result is an abort and not a time-out.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("SendEmailSmtp") && w->isVisible()) {
                sawWindow = true;
                EXPECT_EQ(w->windowTitle(), QStringLiteral("Sending Email"));
                EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("SENDTOSTRING"))->text(),
                    QStringLiteral("Send to bob@example.com"));
                EXPECT_FALSE(w->findChild<QPushButton *>(QStringLiteral("EMAILSEND"))->isEnabled());
                ++closes;
                w->close();
            }
    });
    closer.start(150);
    SENDEMAILSMTP(g);
    closer.stop();
    EXPECT_TRUE(sawWindow);
    // One close would mean that No had ended the send as well.
    EXPECT_EQ(closes, 2) << "No keeps the window and the send";
    EXPECT_EQ(boxes.last().text, QStringLiteral("The email is still being sent.|Are you sure you want to quit?"));
    EXPECT_EQ(boxes.last().title, QStringLiteral("Email Sending"));
    EXPECT_EQ(g.RETSTATUS, 1);
    EXPECT_EQ(g.NETTALKERRORNUM, -27);
    EXPECT_TRUE(g.NETTALKERRORDESC.str().contains(QStringLiteral("aborted")));
}

} // namespace
