// Reading received mail: the bodies and parts of multiparts whose text holds lines that look like a
// boundary, and what becomes of forwarded messages, digests and texts after the body.
#include "platform/net/mailparse.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(KM_MAIL_FIXTURES "/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

TEST(MailParse, ALineLikeAnEnclosingBoundaryStaysInTheTextUnlessTheInnerPartIsNeverClosed)
{
    struct Case {
        const char *file;
        QString text;
        QString html;
    };
    const Case cases[] = {
        // The inner multipart is closed by its own boundary: the lines are text.
        { "nested-boundary.eml",
            QStringLiteral("This text quotes the outer boundary at the start of a line:\n------- =_outer \n"
                           "and even its end:\n------- =_outer--\nand goes on to its own end."),
            QStringLiteral("<p>The same in HTML.</p>") },
        // Never closed: the outer boundary ends it, as in any reader.
        { "unclosed-inner.eml", QStringLiteral("First text."), QStringLiteral("<p>Second</p>") },
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        for (const bool crlf : { false, true }) {
            QByteArray source = fixture(c.file);
            if (crlf)
                source.replace("\n", "\r\n");
            const QString path = dir.filePath(QStringLiteral("mail.eml"));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(source);
            out.close();
            const net::ReceivedMail mail = net::parseMailFile(path);
            const auto lf = [](QString s) { return s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); };
            SCOPED_TRACE(std::string(c.file) + (crlf ? " CRLF" : " LF"));
            EXPECT_FALSE(mail.subject.isEmpty());
            EXPECT_EQ(lf(mail.text), c.text);
            EXPECT_EQ(lf(mail.html), c.html);
            ASSERT_EQ(mail.parts.size(), 1u);
            EXPECT_EQ(mail.parts[0].name, QStringLiteral("notes.txt"));
            EXPECT_EQ(mail.parts[0].data, QByteArray("notes"));
        }
    }
}

struct ExpectedPart {
    const char *name;
    const char *holds; // a text the part's bytes hold
};

// Mails of CPython's email test corpus: forwarded messages (message/rfc822), digests, and texts
// after the first. The first text stays the body; each later text and each enclosed message is a
// file of the mail, the message one a mail program opens.
TEST(MailParse, EnclosedMessagesAndLaterTextsBecomeFilesOfTheMail)
{
    struct Case {
        const char *file;
        const char *text; // the body starts with it
        const char *html;
        std::vector<ExpectedPart> parts;
    };
    const Case cases[] = {
        { "msg_02.txt", "Send Ppp mailing list submissions to", "",
            { { "part.txt", "Today's Topics:" }, { "[Ppp] testing #1.eml", "hello" }, { "message.eml", "hello" },
                { "[Ppp] testing #3.eml", "hello" }, { "[Ppp] testing #4.eml", "hello" },
                { "[Ppp] testing #5.eml", "hello" }, { "part.txt", "Ppp mailing list" } } },
        { "msg_10.txt", "This is a 7bit encoded message.", "\u00a1This is a Quoted Printable encoded message!",
            { { "part.txt", "This is a Base64 encoded message." }, { "part.txt", "This is a Base64 encoded message." },
                { "part.txt", "This has no Content-Transfer-Encoding: header." } } },
        { "msg_11.txt", "", "", { { "An enclosed message.eml", "Here is the body of the message." } } },
        { "msg_13.txt", "A text/plain part", "",
            { { "part.txt", "This is the dingus fish." }, { "dingusfish.gif", "GIF87a" } } },
        { "msg_21.txt", "One", "", { { "part.txt", "Two" } } },
        { "msg_28.txt", "", "", { { "ee.eml", "message 1" }, { "ee.eml", "message 2" } } },
        { "msg_33.txt", "part 1", "", { { "part.txt", "part 2" } } },
        { "msg_46.txt", "", "",
            { { "GroupwiseForwardingTest.eml", "Testing email forwarding with Groupwise 1.2.2010" } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const net::ReceivedMail mail = net::parseMailFile(QStringLiteral(KM_MAIL_FIXTURES "/cpython/") + QString::fromLatin1(c.file));
        ASSERT_TRUE(mail.parsed);
        EXPECT_EQ(mail.text.left(QString::fromUtf8(c.text).size()), QString::fromUtf8(c.text));
        EXPECT_EQ(*c.text == 0, mail.text.trimmed().isEmpty());
        EXPECT_EQ(mail.html.trimmed(), QString::fromUtf8(c.html));
        ASSERT_EQ(mail.parts.size(), c.parts.size());
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(mail.parts[i].name, QString::fromUtf8(c.parts[i].name)) << i;
            EXPECT_TRUE(mail.parts[i].data.contains(c.parts[i].holds)) << i << ": " << mail.parts[i].data.toStdString();
            EXPECT_FALSE(mail.parts[i].embedded) << i;
        }
    }
    // An enclosed message is its own source: it reads back as the message it was.
    const net::ReceivedMail digest = net::parseMailFile(QStringLiteral(KM_MAIL_FIXTURES "/cpython/msg_28.txt"));
    ASSERT_EQ(digest.parts.size(), 2u);
    QTemporaryDir dir;
    const QString eml = dir.filePath(QStringLiteral("enclosed.eml"));
    QFile out(eml);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(digest.parts[1].data);
    out.close();
    const net::ReceivedMail enclosed = net::parseMailFile(eml);
    EXPECT_EQ(enclosed.subject, QStringLiteral("ee"));
    EXPECT_EQ(enclosed.from, QStringLiteral("cc@dd.org"));
    EXPECT_EQ(enclosed.text.trimmed(), QStringLiteral("message 2"));
}

TEST(MailParse, AnEmptyEmbeddedPartIsNotKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mail.eml"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("From: ann@example.com\r\nSubject: pictures\r\nMIME-Version: 1.0\r\n"
              "Content-Type: multipart/related; boundary=r\r\n\r\n"
              "--r\r\nContent-Type: text/html\r\n\r\n<img src=\"cid:empty\"><img src=\"cid:dot\">\r\n"
              "--r\r\nContent-Type: image/png\r\nContent-ID: <empty>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
              "--r\r\nContent-Type: image/png\r\nContent-ID: <dot>\r\nContent-Transfer-Encoding: base64\r\n\r\n"
              "iVBORw0KGgo=\r\n--r--\r\n");
    out.close();
    const net::ReceivedMail mail = net::parseMailFile(path);
    ASSERT_EQ(mail.parts.size(), 1u);
    EXPECT_EQ(mail.parts[0].name, QStringLiteral("dot"));
    EXPECT_TRUE(mail.parts[0].embedded);
    EXPECT_EQ(mail.parts[0].data, QByteArray::fromBase64("iVBORw0KGgo="));
}

} // namespace
