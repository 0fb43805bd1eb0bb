/*
 * Turns an outgoing mail's fields into a finished message plus an SMTP envelope of sender and
 * recipients. Address lists are split and checked first, filling the headers and the envelope in
 * one pass; then the text, the page with its pictures, and the attachments are nested into one
 * MIME tree, which is written out with CRLF line ends. Failures are returned as a message in the
 * result's error field, and the data stays empty then, because the bytes are filled in last. GMime
 * objects are counted by hand: adding a part to a parent takes a reference of its own, so the
 * local one is dropped right after.
 */
#include "platform/net/mailbuild.h"
#include "platform/net/gobjectref.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUuid>

#include <curl/curl.h>
#include <gmime/gmime.h>

#include <mutex>

namespace net
{

namespace
{

// Header values are one line: CR and LF would start a header of the caller's choosing.
QByteArray headerValue(const QString &value)
{
    // A run of breaks becomes a single space, so a value folded as "A\r\n\r\nB" comes out as "A B"
    // and not with a gap per character.
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    QString v = value;
    v.replace(breaks, QStringLiteral(" "));
    return v.trimmed().toUtf8();
}

// Reduces the three line-end styles to LF, which sevenBitSafe counts by and buildMail later
// expands to CRLF. The pair CRLF has to go first: with lone CR replaced before it, "a\r\nb" would
// become "a\n\nb" and gain an empty line.
QByteArray normalisedLines(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    return t.toUtf8();
}

// The body in `charset` when every character fits, else in utf-8.
QPair<QByteArray, QByteArray> encodedBody(const QByteArray &utf8, const QString &charset)
{
    // The result is a pair of bytes and the charset they are really in; callers must label the
    // part with the second value, not with the charset they asked for. A blank request or utf-8 in
    // any letter case skips the conversion.
    const QByteArray wanted = charset.trimmed().toLatin1();
    if (!wanted.isEmpty() && wanted.compare("utf-8", Qt::CaseInsensitive) != 0) {
        gsize written = 0;
        GError *error = nullptr;
        gchar *converted
            = g_convert(utf8.constData(), utf8.size(), wanted.constData(), "UTF-8", nullptr, &written, &error);
        if (converted) {
            // The length comes from the converter because charsets such as UTF-16 contain zero
            // bytes, at which a plain C string would end.
            QByteArray out(converted, static_cast<qsizetype>(written));
            g_free(converted);
            return { out, wanted };
        }
        // Reached when a character has no place in the charset, such as the euro sign in
        // iso-8859-1, or when the charset name is unknown. The error is dropped since utf-8 can
        // carry the text anyway.
        g_clear_error(&error);
    }
    return { utf8, QByteArrayLiteral("utf-8") };
}

// 7bit only for ASCII text whose lines stay within the SMTP line limit.
bool sevenBitSafe(const QByteArray &body)
{
    // Counts the characters since the last LF, not the LF itself: a line of 998 passes, the 999th
    // character fails the body. A zero byte or one with the high bit set fails it at once.
    qsizetype line = 0;
    for (char c : body) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0')
            return false;
        line = c == '\n' ? 0 : line + 1;
        if (line > 998)
            return false;
    }
    return true;
}

// The page's own charset declarations (<meta charset=...>, and the http-equiv Content-Type's
// "charset=") made to name `charset`: a reader that trusts the page then reads it in the charset
// the part is sent in.
QString withDeclaredCharset(const QString &html, const QString &charset)
{
    static const QRegularExpression meta(QStringLiteral("<meta\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    // Group 1 keeps everything up to the value, including an opening quote, so the author's
    // spelling survives and just the charset name is swapped.
    static const QRegularExpression declared(
        QStringLiteral("(\\bcharset\\s*=\\s*[\"']?)[A-Za-z0-9._:+-]+"), QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype done = 0;
    for (auto tags = meta.globalMatch(html); tags.hasNext();) {
        const QRegularExpressionMatch tag = tags.next();
        for (auto names = declared.globalMatch(tag.captured()); names.hasNext();) {
            const QRegularExpressionMatch name = names.next();
            // The inner match counts from the start of its tag, so the tag's own offset is added
            // to get a position in the page. For <meta charset="koi8-r"> the text up to the tag is
            // copied, then charset=" from group 1, then the new name; the closing quote follows
            // with the next copy.
            const qsizetype at = tag.capturedStart() + name.capturedStart();
            out += QStringView(html).mid(done, at - done);
            out += name.captured(1);
            out += charset;
            done = at + name.capturedLength();
        }
    }
    // A replacement lies behind "<meta", so its end is above zero; zero therefore means nothing
    // was replaced and the page can go back unchanged.
    if (done == 0)
        return html;
    out += QStringView(html).mid(done);
    return out;
}

// Builds a text part whose bytes, charset label and, for a page, own declarations agree. The
// caller owns the returned reference.
GMimeObject *textPart(const char *subtype, const QString &text, const QString &charset)
{
    // The first encoding settles which charset is used, and the page is rewritten to name that
    // one. With iso-8859-1 asked for and a euro sign in the text, this yields utf-8, and the page
    // then declares utf-8 as well.
    QPair<QByteArray, QByteArray> encoded = encodedBody(normalisedLines(text), charset);
    if (qstrcmp(subtype, "html") == 0) {
        // Declarations are ASCII: the page that fitted the charset still fits it.
        const QString declared = withDeclaredCharset(text, QString::fromLatin1(encoded.second));
        if (declared != text)
            encoded = encodedBody(normalisedLines(declared), QString::fromLatin1(encoded.second));
    }
    const auto &[bytes, cs] = encoded;
    GMimeTextPart *part = g_mime_text_part_new_with_subtype(subtype);
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
    // The content is handed over unencoded; the encoding set on the part further down is applied
    // when the message is written.
    GMimeDataWrapper *content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(GMIME_PART(part), content);
    g_object_unref(content);
    g_object_unref(stream);
    g_mime_text_part_set_charset(part, cs.constData());
    g_mime_part_set_content_encoding(
        GMIME_PART(part), sevenBitSafe(bytes) ? GMIME_CONTENT_ENCODING_7BIT : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    return GMIME_OBJECT(part);
}

// A part holding a file's bytes, base64; null with `error` set when it cannot be read.
GMimePart *filePart(const QString &path, const QString &mimeType, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Attachment not found: %1").arg(path);
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    // Splits at the first slash, so "image/svg+xml" gives "image" and "svg+xml".
    const QByteArray type = mimeType.section(u'/', 0, 0).toLatin1();
    const QByteArray subtype = mimeType.section(u'/', 1).toLatin1();
    GMimePart *part = g_mime_part_new_with_type(type.constData(), subtype.constData());
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size()));
    GMimeDataWrapper *content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, content);
    g_object_unref(content);
    g_object_unref(stream);
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    return part;
}

// Checks each address and adds it to the header list and, when given, to the envelope. It stops at
// the first bad one, leaving the earlier ones in both, so a caller has to give up on false. An
// empty text adds nothing and succeeds.
bool addAddresses(InternetAddressList *list, const QString &text, QList<QByteArray> *envelope, QString &error)
{
    for (const QString &item : splitAddressList(text)) {
        const QString address = checkedAddress(item);
        if (address.isEmpty()) {
            error = QStringLiteral("Invalid address: %1").arg(QString::fromUtf8(headerValue(item)));
            return false;
        }
        QString name = item.trimmed();
        const qsizetype open = name.lastIndexOf(u'<');
        // A display name exists only when something stands before the last "<"; a bare address or
        // one starting with "<" gets none.
        name = open > 0 ? name.left(open).trimmed() : QString();
        if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
            name = name.mid(1, name.size() - 2);
        // The name is free text and is flattened to one line here; the address needs no such step,
        // as checkedAddress admits no line break.
        const QByteArray n = headerValue(name);
        const QByteArray a = address.toUtf8();
        InternetAddress *mailbox = internet_address_mailbox_new(n.isEmpty() ? nullptr : n.constData(), a.constData());
        internet_address_list_add(list, mailbox);
        g_object_unref(mailbox);
        if (envelope)
            envelope->append(a);
    }
    return true;
}

} // namespace

void initMailLibraries()
{
    // Callers may come from several threads, and the global set-up of both libraries must run
    // once, before other use of them.
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        g_mime_init();
    });
}

// The directory is dropped: "a/logo.png" gives "logo.png", and the page shows that picture by
// referring to "cid:logo.png".
QString contentIdOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Splits at commas and semicolons outside quotes and angle brackets: "B, A" <x>; y gives two
// items, "B, A" <x> and y. Blank items vanish, so doubled or trailing separators do no harm. After
// an unclosed quote the rest stays one item.
QStringList splitAddressList(const QString &list)
{
    QStringList out;
    QString current;
    bool quoted = false;
    int angle = 0;
    for (QChar c : list) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u'<')
            ++angle;
        else if (!quoted && c == u'>' && angle > 0)
            --angle;
        if (!quoted && angle == 0 && (c == u',' || c == u';')) {
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

// Returns the bare address, or an empty string when it is not acceptable. With brackets, the last
// "<" counts and ">" must be the final character: for "N <x>" the size is 5 and the bracket at 2,
// so one character from position 3 is taken.
QString checkedAddress(const QString &recipient)
{
    QString text = recipient.trimmed();
    const qsizetype open = text.lastIndexOf(u'<');
    if (open >= 0) {
        if (!text.endsWith(u'>'))
            return {};
        text = text.mid(open + 1, text.size() - open - 2).trimmed();
    }
    // One mailbox: a local part and a dotted domain, nothing that SMTP or a header would read as syntax.
    static const QRegularExpression mailbox(
        QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~.-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    if (text.size() > 254 || !mailbox.match(text).hasMatch() || text.startsWith(u'.')
        || text.contains(QStringLiteral("..")) || text.section(u'@', 0, 0).endsWith(u'.'))
        return {};
    return text;
}

BuiltMail buildMail(const OutgoingMail &mail)
{
    initMailLibraries();
    BuiltMail built;
    GRef<GMimeMessage> message(g_mime_message_new(TRUE));

    QList<QByteArray> fromAddress;
    // Exactly one sender is required, since the envelope and the message id are both built from
    // it; an empty field fails here too.
    if (splitAddressList(mail.from).size() != 1) {
        built.error = QStringLiteral("Invalid address: %1").arg(QString::fromUtf8(headerValue(mail.from)));
        return built;
    }
    if (!addAddresses(g_mime_message_get_from(message.p), mail.from, &fromAddress, built.error)
        || !addAddresses(
            g_mime_message_get_addresses(message.p, GMIME_ADDRESS_TYPE_TO), mail.to, &built.recipients, built.error)
        || !addAddresses(
            g_mime_message_get_addresses(message.p, GMIME_ADDRESS_TYPE_CC), mail.cc, &built.recipients, built.error))
        return built;
    {
        // Blind copies go to the envelope only.
        InternetAddressList *bcc = internet_address_list_new();
        const bool ok = addAddresses(bcc, mail.bcc, &built.recipients, built.error);
        g_object_unref(bcc);
        if (!ok)
            return built;
    }
    if (!mail.replyTo.trimmed().isEmpty()
        && !addAddresses(g_mime_message_get_reply_to(message.p), mail.replyTo, nullptr, built.error))
        return built;
    // Tested after To, Cc and Bcc together, so a mail with blind copies alone is accepted.
    if (built.recipients.isEmpty()) {
        built.error = QStringLiteral("No recipient.");
        return built;
    }
    built.envelopeFrom = fromAddress.value(0);

    const QByteArray subject = headerValue(mail.subject);
    g_mime_message_set_subject(message.p, subject.constData(), "utf-8");
    if (const QByteArray org = headerValue(mail.organization); !org.isEmpty())
        g_mime_object_set_header(message.obj(), "Organization", org.constData(), "utf-8");
    g_mime_object_set_header(message.obj(), "X-Mailer", "Kestrova 5.10", nullptr);
    GDateTime *now = g_date_time_new_now_local();
    g_mime_message_set_date(message.p, now);
    g_date_time_unref(now);
    // checkedAddress lets through exactly one "@", so the rest after it is the whole domain.
    const QByteArray domain = built.envelopeFrom.mid(built.envelopeFrom.indexOf('@') + 1);
    const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' + domain;
    g_mime_message_set_message_id(message.p, id.constData());

    GMimeObject *body = textPart("plain", mail.textBody, mail.charset);
    if (!mail.htmlBody.isEmpty()) {
        GMimeObject *html = textPart("html", mail.htmlBody, mail.charset);
        // Only regular files with image content are embedded; anything else stays out of the mail.
        QList<GMimePart *> images;
        QMimeDatabase types;
        for (const QString &path : mail.embedded) {
            const QFileInfo info(path);
            // The type is read from the content, so a text file renamed to .png is not taken for a
            // picture.
            const QString type = types.mimeTypeForFile(info, QMimeDatabase::MatchContent).name();
            if (!info.isFile() || !type.startsWith(QStringLiteral("image/")))
                continue;
            // A picture that cannot be read is left out and the mail still goes; an attachment
            // that cannot be read stops the build.
            QString ignored;
            if (GMimePart *image = filePart(path, type, ignored)) {
                g_mime_part_set_content_id(image, contentIdOf(path).toUtf8().constData());
                GMimeContentDisposition *inl = g_mime_content_disposition_new();
                g_mime_content_disposition_set_disposition(inl, GMIME_DISPOSITION_INLINE);
                g_mime_object_set_content_disposition(GMIME_OBJECT(image), inl);
                g_object_unref(inl);
                g_mime_part_set_filename(image, contentIdOf(path).toUtf8().constData());
                images << image;
            }
        }
        if (!images.isEmpty()) {
            GMimeMultipart *related = g_mime_multipart_new_with_subtype("related");
            // The page goes in first because readers take the first part of a related group as its
            // root.
            g_mime_multipart_add(related, html);
            g_object_unref(html);
            for (GMimePart *image : images) {
                g_mime_multipart_add(related, GMIME_OBJECT(image));
                g_object_unref(image);
            }
            html = GMIME_OBJECT(related);
        }
        // A blank text body is no alternative: a reader that prefers plain text would show an empty mail.
        if (mail.plainAlternative && !mail.textBody.trimmed().isEmpty()) {
            GMimeMultipart *alternative = g_mime_multipart_new_with_subtype("alternative");
            // Plain text precedes the page: in an alternative group the last form a reader can
            // show is the preferred one.
            g_mime_multipart_add(alternative, body);
            g_object_unref(body);
            g_mime_multipart_add(alternative, html);
            g_object_unref(html);
            body = GMIME_OBJECT(alternative);
        } else {
            g_object_unref(body);
            body = html;
        }
    }
    // The finished tree is at its deepest mixed(alternative(text, related(page, pictures)),
    // attachments), and levels without content are not created.
    if (!mail.attachments.isEmpty()) {
        GMimeMultipart *mixed = g_mime_multipart_new_with_subtype("mixed");
        g_mime_multipart_add(mixed, body);
        g_object_unref(body);
        body = GMIME_OBJECT(mixed);
        QMimeDatabase types;
        for (const QString &path : mail.attachments) {
            const QFileInfo info(path);
            if (!info.isFile()) {
                built.error = QStringLiteral("Attachment not found: %1").arg(path);
                // The body is now the mixed group, so this one release also frees the parts
                // already added to it.
                g_object_unref(body);
                return built;
            }
            GMimePart *part = filePart(path, types.mimeTypeForFile(info).name(), built.error);
            if (!part) {
                g_object_unref(body);
                return built;
            }
            g_mime_part_set_filename(part, info.fileName().toUtf8().constData());
            g_mime_multipart_add(mixed, GMIME_OBJECT(part));
            g_object_unref(part);
        }
    }
    g_mime_message_set_mime_part(message.p, body);
    g_object_unref(body);

    GMimeFormatOptions *options = g_mime_format_options_clone(nullptr);
    // LF output is needed for the loop below: with CRLF here each line would end in two CRs.
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_UNIX);
    gchar *text = g_mime_object_to_string(message.obj(), options);
    g_mime_format_options_free(options);
    // Reading up to the first zero byte loses nothing, as the bodies are 7bit without zeros,
    // quoted-printable or base64.
    QByteArray unix(text);
    g_free(text);
    // Every line end on the wire is CRLF; the parts were written with LF alone.
    built.data.reserve(unix.size() + unix.count('\n'));
    for (char c : unix) {
        if (c == '\n')
            built.data.append('\r');
        built.data.append(c);
    }
    return built;
}

} // namespace net
