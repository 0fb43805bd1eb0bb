// The mail builder and the SMTP client against aiosmtpd on loopback.
#include "platform/net/mailbuild.h"
#include "platform/net/smtp.h"
#include "smtpserver.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gmime/gmime.h>
#include <gtest/gtest.h>

using testsupport::SmtpServer;

namespace
{

// A parsed mail; the message is unreferenced with the holder.
struct Parsed {
    // Null when the parser finds no message. header() and body() do not check for that.
    GMimeMessage *message = nullptr;
    explicit Parsed(const QByteArray &raw)
    {
        // The stream takes a copy of the bytes, so the holder may be built from a temporary such
        // as net::buildMail(m).data.
        GMimeStream *stream = g_mime_stream_mem_new_with_buffer(raw.constData(), static_cast<size_t>(raw.size()));
        GMimeParser *parser = g_mime_parser_new_with_stream(stream);
        message = g_mime_parser_construct_message(parser, nullptr);
        // These give up only the references held here; the message keeps its own to whatever its
        // parts still read from.
        g_object_unref(parser);
        g_object_unref(stream);
    }
    ~Parsed()
    {
        if (message)
            g_object_unref(message);
    }
    // A missing header and an empty one both come back as an empty string.
    QString header(const char *name) const
    {
        const char *v = g_mime_object_get_header(GMIME_OBJECT(message), name);
        return v ? QString::fromUtf8(v) : QString();
    }
    // The pointer is borrowed from the message and must not be used after the holder is gone. For
    // a mail with a single part it is that part, otherwise the outermost multipart.
    GMimeObject *body() const { return g_mime_message_get_mime_part(message); }
};

// Writing the data wrapper to a stream undoes the transfer encoding (base64, quoted-printable) but
// leaves the charset alone, so the result is the bytes in the part's own charset. The object must
// be a leaf part, not a multipart.
QByteArray contentOf(GMimeObject *object)
{
    GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(object));
    GMimeStream *out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, out);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    // The byte array belongs to the stream, so the bytes are copied before the stream is released.
    QByteArray result(reinterpret_cast<const char *>(bytes->data), static_cast<qsizetype>(bytes->len));
    g_object_unref(out);
    return result;
}

// Gives the bare type without parameters, for example "text/html" without its charset. GMime
// allocates the string for the caller, hence the g_free once it is copied.
QString typeOf(GMimeObject *object)
{
    gchar *t = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object));
    const QString s = QString::fromUtf8(t);
    g_free(t);
    return s;
}

// The file is flushed and closed when f goes out of scope, so the returned path can be read at
// once. It lives only as long as the directory.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// The smallest PNG: an image by its content, whatever its name.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

class SmtpTest : public ::testing::Test
{
protected:
    // GMime needs its initialisation before Parsed or buildMail use it, so this runs once ahead of
    // the first test of the suite.
    static void SetUpTestSuite() { net::initMailLibraries(); }

    // The smallest mail the tests expect to be sent: one recipient, plain ASCII text, no HTML and
    // no files. Each test changes its own copy. The sender has a display name, which the envelope
    // must not carry.
    net::OutgoingMail mail() const
    {
        net::OutgoingMail m;
        m.from = QStringLiteral("Ann Sender <ann@example.com>");
        m.to = QStringLiteral("bob@example.com");
        m.subject = QStringLiteral("Hello");
        m.textBody = QStringLiteral("Plain text.");
        return m;
    }
    net::SmtpSettings settings(const SmtpServer &server) const
    {
        net::SmtpSettings s;
        // Trust in the test server's certificate comes from this file; a test that clears it
        // expects the TLS step to fail.
        s.caFile = server.caFile();
        s.connectTimeoutMs = 3000;
        s.idleTimeoutMs = 5000;
        return s;
    }
    // No user or password is set, so tests that want a login add both themselves.
    net::SmtpAccount account(const SmtpServer &server, net::TlsMode tls = net::TlsMode::StartTls) const
    {
        net::SmtpAccount a;
        a.server = QStringLiteral("127.0.0.1");
        a.port = server.port();
        a.tls = tls;
        return a;
    }
};

TEST_F(SmtpTest, DeliversOverStartTlsWithAuthTextHtmlImagesAndAttachments)
{
    // The three arguments are the connection mode, the logins accepted as "user:password", and the
    // recipients to refuse.
    SmtpServer server({ SmtpServer::Mode::StartTls, { QStringLiteral("ann:s3cret") }, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    QTemporaryDir files;
    net::OutgoingMail m = mail();
    // A semicolon separates addresses, while the comma inside the quotes belongs to Carl's name,
    // so this is two recipients and not three.
    m.cc = QStringLiteral("\"Doe, Carl\" <carl@example.com>; dora@example.com");
    m.bcc = QStringLiteral("hidden@example.com");
    m.replyTo = QStringLiteral("replies@example.com");
    m.organization = QStringLiteral("Palu Ltd");
    m.subject = QStringLiteral("Grüße\r\nBcc: evil@example.com");
    m.htmlBody = QStringLiteral("<p>Hi <img src=\"cid:logo.png\"></p>");
    // The second file is an image by name only. Embedding goes by content, so the related part is
    // expected to hold the page and one image.
    m.embedded = { writeFile(files, QStringLiteral("logo.png"), kPng),
        writeFile(files, QStringLiteral("notes.png"), "not an image") };
    m.attachments = { writeFile(files, QStringLiteral("Prices 2026 ä.txt"), "price list\n") };
    net::SmtpAccount a = account(server);
    a.user = QStringLiteral("ann");
    a.password = QStringLiteral("s3cret");

    const net::SmtpResult r = net::sendMail(a, net::buildMail(m), settings(server));
    ASSERT_TRUE(r.sent()) << r.errorText.toStdString();
    EXPECT_EQ(r.serverCode, 250);
    ASSERT_EQ(server.count(), 1);

    const QJsonObject envelope = QJsonDocument::fromJson(server.envelope(0)).object();
    EXPECT_TRUE(envelope.value(QStringLiteral("tls")).toBool());
    EXPECT_EQ(envelope.value(QStringLiteral("login")).toString(), QStringLiteral("ann"));
    EXPECT_EQ(envelope.value(QStringLiteral("from")).toString(), QStringLiteral("ann@example.com"));
    // The envelope joins To, Cc and Bcc in that order as bare addresses. It is the one place where
    // the hidden recipient may appear; the mail text must not name it.
    EXPECT_EQ(envelope.value(QStringLiteral("to")).toVariant().toStringList(),
        (QStringList { "bob@example.com", "carl@example.com", "dora@example.com", "hidden@example.com" }));

    const QByteArray raw = server.mail(0);
    EXPECT_FALSE(raw.contains("hidden@example.com"));
    EXPECT_FALSE(raw.contains("s3cret"));
    // Checked on the raw bytes, since the parser would decode other encodings to the same name.
    // The space becomes %20, and ä is the single byte E4 in iso-8859-1.
    EXPECT_TRUE(raw.contains("filename*=iso-8859-1''Prices%202026%20%E4.txt")) << "RFC 2231 names";
    Parsed p(raw);
    ASSERT_NE(p.message, nullptr);
    EXPECT_EQ(QString::fromUtf8(g_mime_message_get_subject(p.message)), QStringLiteral("Grüße Bcc: evil@example.com"));
    EXPECT_TRUE(p.header("Bcc").isEmpty());
    EXPECT_EQ(p.header("X-Mailer"), QStringLiteral("Kestrova 5.10"));
    EXPECT_EQ(p.header("Organization"), QStringLiteral("Palu Ltd"));
    EXPECT_EQ(p.header("Reply-To"), QStringLiteral("replies@example.com"));
    EXPECT_FALSE(p.header("Message-Id").isEmpty());
    EXPECT_FALSE(p.header("Date").isEmpty());
    EXPECT_TRUE(p.header("Cc").contains(QStringLiteral("carl@example.com")));

    // The expected nesting is mixed, holding alternative and the attachment; alternative, holding
    // the plain text and related; related, holding the HTML and its image. Plain text stands first
    // because the parts of an alternative go from least to most preferred. The type checks are
    // ASSERTs since the casts below depend on them.
    GMimeObject *mixed = p.body();
    ASSERT_EQ(typeOf(mixed), QStringLiteral("multipart/mixed"));
    GMimeObject *alternative = g_mime_multipart_get_part(GMIME_MULTIPART(mixed), 0);
    ASSERT_EQ(typeOf(alternative), QStringLiteral("multipart/alternative"));
    EXPECT_EQ(contentOf(g_mime_multipart_get_part(GMIME_MULTIPART(alternative), 0)), QByteArray("Plain text."));
    GMimeObject *related = g_mime_multipart_get_part(GMIME_MULTIPART(alternative), 1);
    ASSERT_EQ(typeOf(related), QStringLiteral("multipart/related"));
    ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(related)), 2) << "only the real image is embedded";
    GMimeObject *image = g_mime_multipart_get_part(GMIME_MULTIPART(related), 1);
    // The path given here has another directory than the file that was sent, so the id may depend
    // on the file name alone.
    EXPECT_EQ(QString::fromUtf8(g_mime_object_get_content_id(image)), net::contentIdOf(QStringLiteral("/x/logo.png")));
    EXPECT_EQ(contentOf(image), kPng);
    GMimeObject *attachment = g_mime_multipart_get_part(GMIME_MULTIPART(mixed), 1);
    EXPECT_EQ(QString::fromUtf8(g_mime_part_get_filename(GMIME_PART(attachment))), QStringLiteral("Prices 2026 ä.txt"));
    EXPECT_EQ(contentOf(attachment), QByteArray("price list\n"));
}

TEST_F(SmtpTest, ImplicitTlsDeliversALongBodyWhole)
{
    SmtpServer server({ SmtpServer::Mode::Implicit, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    net::OutgoingMail m = mail();
    QString body;
    for (int i = 0; body.size() < 20000; ++i)
        body += QStringLiteral("line %1 of a long body\n").arg(i);
    body.truncate(20000);
    m.textBody = body;
    // A setting of 1 selects implicit TLS on the test server's port, and port 465 selects it even
    // with a setting of 0.
    ASSERT_EQ(net::tlsModeFor(server.port(), 1), net::TlsMode::Implicit);
    ASSERT_EQ(net::tlsModeFor(465, 0), net::TlsMode::Implicit);
    const net::SmtpResult r
        = net::sendMail(account(server, net::TlsMode::Implicit), net::buildMail(m), settings(server));
    ASSERT_TRUE(r.sent()) << r.errorText.toStdString();
    Parsed p(server.mail(0));
    QByteArray got = contentOf(p.body());
    // Mail travels with CR LF line ends while the body was built with LF, so they are made equal
    // before comparing.
    got.replace("\r\n", "\n");
    // The wire form ends the last line; the body itself did not.
    if (got.endsWith('\n'))
        got.chop(1);
    // The body is ASCII, so bytes and characters count the same. A cut mail shows up here as a
    // short number before the full texts are compared.
    EXPECT_EQ(got.size(), 20000);
    EXPECT_EQ(QString::fromUtf8(got), body);
}

TEST_F(SmtpTest, FailuresFillTheErrorFields)
{
    SmtpServer server({ SmtpServer::Mode::StartTls, {}, { QStringLiteral("nobody@example.com") } });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();

    net::OutgoingMail m = mail();
    m.to = QStringLiteral("nobody@example.com");
    net::SmtpResult r = net::sendMail(account(server), net::buildMail(m), settings(server));
    EXPECT_EQ(r.error, net::SmtpRefused);
    // The server's own code and text are kept beside the client's error value, so a caller can
    // show why the recipient was refused.
    EXPECT_EQ(r.serverCode, 550);
    EXPECT_TRUE(r.serverText.contains(QStringLiteral("Recipient address rejected"))) << r.serverText.toStdString();

    net::SmtpAccount closed = account(server);
    // Nothing listens on this port, so the connection itself fails before any SMTP is spoken.
    closed.port = SmtpServer::closedPort();
    r = net::sendMail(closed, net::buildMail(mail()), settings(server));
    EXPECT_EQ(r.error, net::SmtpUnreachable);
    // Pins the number as well as the name, so that renumbering the errors does not go unnoticed.
    EXPECT_EQ(r.error, -20);

    // A certificate from a CA nobody trusts.
    net::SmtpSettings untrusted = settings(server);
    untrusted.caFile = QString();
    r = net::sendMail(account(server), net::buildMail(mail()), untrusted);
    EXPECT_EQ(r.error, net::SmtpTlsFailed);

    // The flag is set before the call, so the send has to give up although this server would take
    // the mail.
    std::atomic<bool> cancel { true };
    r = net::sendMail(account(server), net::buildMail(mail()), settings(server), &cancel);
    EXPECT_EQ(r.error, net::SmtpAborted);
    // None of the four attempts may have left a mail on the server.
    EXPECT_EQ(server.count(), 0);
}

TEST_F(SmtpTest, NoAuthOverAnUnencryptedConnectionUnlessAllowed)
{
    SmtpServer server({ SmtpServer::Mode::Plain, { QStringLiteral("ann:s3cret") }, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    // The account asks for STARTTLS by default while the server runs in plain mode. With a
    // password to send and no encryption, the client has to stop with SmtpNoEncryption.
    net::SmtpAccount a = account(server);
    a.user = QStringLiteral("ann");
    a.password = QStringLiteral("s3cret");
    net::SmtpResult r = net::sendMail(a, net::buildMail(mail()), settings(server));
    EXPECT_EQ(r.error, net::SmtpNoEncryption);
    EXPECT_FALSE(r.errorText.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(server.count(), 0);

    // Account and server stay the same, so this setting alone turns the refusal into a delivery.
    net::SmtpSettings allow = settings(server);
    allow.allowPlainAuth = true;
    r = net::sendMail(a, net::buildMail(mail()), allow);
    ASSERT_TRUE(r.sent()) << r.errorText.toStdString();
    // Index 0 is this mail because the refused attempt before it stored nothing.
    EXPECT_EQ(QJsonDocument::fromJson(server.envelope(0)).object().value(QStringLiteral("login")).toString(),
        QStringLiteral("ann"));

    // A rejected password has an error of its own, distinct from the missing encryption above.
    a.password = QStringLiteral("wrong");
    r = net::sendMail(a, net::buildMail(mail()), allow);
    EXPECT_EQ(r.error, net::SmtpLoginRefused);
}

TEST_F(SmtpTest, BadRecipientsAndMissingFilesFailTheBuild)
{
    // An empty attachment means none is added, and error is only the start of the expected
    // message.
    struct Case {
        const char *to;
        const char *attachment;
        const char *error;
    } cases[] = {
        { "bob@example.com, not an address", "", "Invalid address: not an address" },
        { "bob@example.com>\r\nRCPT TO:<x@y.z", "", "Invalid address" },
        { "", "", "No recipient." },
        { "bob@example.com", "/no/such/file.pdf", "Attachment not found: /no/such/file.pdf" },
    };
    for (const Case &c : cases) {
        net::OutgoingMail m = mail();
        m.to = QString::fromUtf8(c.to);
        if (*c.attachment)
            m.attachments = { QString::fromUtf8(c.attachment) };
        const net::BuiltMail built = net::buildMail(m);
        // Comparing the start is enough for the second case, whose address holds a line break that
        // would otherwise begin a new SMTP command.
        EXPECT_TRUE(built.error.startsWith(QString::fromUtf8(c.error))) << c.to << " -> " << built.error.toStdString();
        // No server runs in this test: a mail that failed to build is refused with its own error,
        // even with a default account and settings.
        EXPECT_EQ(net::sendMail({}, built, {}).error, net::SmtpBadMail);
    }
    // Both separators count outside quotes, and the empty entry between the two commas is dropped,
    // which leaves three addresses.
    EXPECT_EQ(net::splitAddressList(QStringLiteral("a@b.c; \"X, Y\" <x@y.z>,,c@d.e")),
        (QStringList { "a@b.c", "\"X, Y\" <x@y.z>", "c@d.e" }));
}

TEST_F(SmtpTest, BodiesTakeTheCharsetThatHoldsThemAndEncodeWhenNeeded)
{
    net::OutgoingMail m = mail();
    m.charset = QStringLiteral("iso-8859-1");
    m.textBody = QStringLiteral("Café");
    // iso-8859-1 has é but no €, so the text part can keep the charset asked for while the HTML
    // part has to move to utf-8. The charset is chosen for each part, not for the mail.
    m.htmlBody = QStringLiteral("<p>Price: 5 €</p>");
    Parsed p(net::buildMail(m).data);
    GMimeObject *text = g_mime_multipart_get_part(GMIME_MULTIPART(p.body()), 0);
    GMimeObject *html = g_mime_multipart_get_part(GMIME_MULTIPART(p.body()), 1);
    EXPECT_STREQ(g_mime_object_get_content_type_parameter(text, "charset"), "iso-8859-1");
    // The byte E9 for é lies outside ASCII, so the part needs an encoding; contentOf undoes it and
    // gives the raw byte back.
    EXPECT_EQ(g_mime_part_get_content_encoding(GMIME_PART(text)), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    EXPECT_EQ(contentOf(text), QByteArray("Caf\xe9"));
    EXPECT_STREQ(g_mime_object_get_content_type_parameter(html, "charset"), "utf-8");

    // Pure ASCII needs no encoding. Without HTML or files the body is the text part itself, with
    // no multipart around it.
    Parsed plain(net::buildMail(mail()).data);
    EXPECT_EQ(g_mime_part_get_content_encoding(GMIME_PART(plain.body())), GMIME_CONTENT_ENCODING_7BIT);
}

// The page's own charset declarations name the charset its part is sent in, whichever that is.
TEST_F(SmtpTest, TheHtmlDeclaresTheCharsetItIsSentIn)
{
    // charset is what the mail asks for and sentIn what the part's Content-Type must name; html
    // goes in and declared is the page expected to come out.
    struct Case {
        const char *charset;
        const char *html;
        const char *sentIn;
        const char *declared;
    };
    // Only the declaration inside a meta tag changes: in the second case the paragraph's own
    // "charset=utf-8" stays as written, and so do the tag's capitals. A page without a declaration
    // does not gain one.
    const Case cases[] = {
        { "iso-8859-1", "<html><head><meta charset=\"utf-8\" /></head><body><p>Caf\u00e9</p></body></html>",
            "iso-8859-1", "<html><head><meta charset=\"iso-8859-1\" /></head><body><p>Caf\u00e9</p></body></html>" },
        { "iso-8859-1", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\"><p>charset=utf-8</p>",
            "iso-8859-1", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\"><p>charset=utf-8</p>" },
        // A character the charset lacks sends the page in utf-8, and it says so.
        { "iso-8859-1", "<meta charset='iso-8859-1'><p>5 \u20ac</p>", "utf-8", "<meta charset='utf-8'><p>5 \u20ac</p>" },
        { "utf-8", "<p>No declaration</p>", "utf-8", "<p>No declaration</p>" },
    };
    for (const Case &c : cases) {
        net::OutgoingMail m = mail();
        m.charset = QString::fromLatin1(c.charset);
        m.htmlBody = QString::fromUtf8(c.html);
        Parsed p(net::buildMail(m).data);
        // mail() also sets a text body, so the HTML is the second part of the alternative.
        GMimeObject *html = g_mime_multipart_get_part(GMIME_MULTIPART(p.body()), 1);
        EXPECT_STREQ(g_mime_object_get_content_type_parameter(html, "charset"), c.sentIn) << c.html;
        const QByteArray bytes = contentOf(html);
        // The bytes are decoded in the charset expected of the part; é sent as the single byte E9
        // would not be valid UTF-8.
        const QString text
            = qstrcmp(c.sentIn, "utf-8") == 0 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
        EXPECT_EQ(text.toStdString(), std::string(c.declared));
    }
}

// An HTML mail whose text body is blank goes as HTML alone: an empty plain alternative would show a
// blank mail in a reader that prefers plain text.
TEST_F(SmtpTest, ABlankTextBodyIsNoAlternativeToTheHtml)
{
    net::OutgoingMail m = mail();
    // Spaces alone count as blank, so the root of the mail is the HTML part and not a multipart.
    m.textBody = QStringLiteral("  ");
    m.htmlBody = QStringLiteral("<p>Spring offer</p>");
    Parsed p(net::buildMail(m).data);
    EXPECT_EQ(typeOf(p.body()), QStringLiteral("text/html"));
    // Trimmed because a line end after the page does not matter here.
    EXPECT_EQ(contentOf(p.body()).trimmed(), QByteArray("<p>Spring offer</p>"));
}

} // namespace
