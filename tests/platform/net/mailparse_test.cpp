// Reading received mail: the bodies and parts of multiparts whose text holds lines that look like a
// boundary.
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

} // namespace
