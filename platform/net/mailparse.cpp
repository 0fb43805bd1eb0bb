#include "platform/net/mailparse.h"

#include "platform/net/gobjectref.h"
#include "platform/net/mailbuild.h"

#include <QFile>

#include <unistd.h>

#include <gmime/gmime.h>

namespace net
{

namespace
{

QString fromGChar(char *text)
{
    const QString s = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return s;
}

QString header(GMimeObject *object, const char *name)
{
    const char *value = g_mime_object_get_header(object, name);
    if (!value)
        return QString();
    // Values are unfolded and their encoded words decoded by GMime.
    return cleanHeaderText(fromGChar(g_mime_utils_header_decode_text(nullptr, value)));
}

QString addresses(InternetAddressList *list)
{
    if (!list || internet_address_list_length(list) == 0)
        return QString();
    return cleanHeaderText(fromGChar(internet_address_list_to_string(list, nullptr, FALSE)));
}

QByteArray content(GMimePart *part)
{
    GMimeDataWrapper *wrapper = g_mime_part_get_content(part);
    if (!wrapper)
        return QByteArray();
    GRef<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(wrapper, stream.p);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.p));
    return QByteArray(reinterpret_cast<const char *>(bytes->data), static_cast<qsizetype>(bytes->len));
}

void onPart(GMimeObject *, GMimeObject *object, gpointer user)
{
    auto *mail = static_cast<ReceivedMail *>(user);
    if (!GMIME_IS_PART(object))
        return;
    GMimePart *part = GMIME_PART(object);
    GMimeContentType *type = g_mime_object_get_content_type(object);
    const char *fileName = g_mime_part_get_filename(part);
    const bool attachment = g_mime_part_is_attachment(part) || (fileName && *fileName);
    const bool text = type && g_mime_content_type_is_type(type, "text", "plain");
    const bool html = type && g_mime_content_type_is_type(type, "text", "html");
    if (!attachment && GMIME_IS_TEXT_PART(object)
        && ((text && mail->text.isEmpty()) || (html && mail->html.isEmpty()))) {
        // Converted from the part's charset to UTF-8.
        const QString body = fromGChar(g_mime_text_part_get_text(GMIME_TEXT_PART(object)));
        (text ? mail->text : mail->html) = body;
        return;
    }
    if (!attachment && (text || html))
        return;
    ReceivedPart p;
    p.name = fileName ? QString::fromUtf8(fileName) : QString();
    const char *contentId = g_mime_object_get_content_id(object);
    p.embedded = !g_mime_part_is_attachment(part) && contentId && *contentId;
    if (p.name.isEmpty())
        p.name = contentId ? QString::fromUtf8(contentId) : QStringLiteral("part");
    p.data = content(part);
    mail->parts.push_back(std::move(p));
}

void readHeaders(GMimeMessage *message, ReceivedMail &mail)
{
    GMimeObject *object = GMIME_OBJECT(message);
    mail.parsed = true;
    mail.from = addresses(g_mime_message_get_from(message));
    mail.to = addresses(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO));
    mail.cc = addresses(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_CC));
    mail.replyTo = addresses(g_mime_message_get_reply_to(message));
    const char *subject = g_mime_message_get_subject(message);
    mail.subject = cleanHeaderText(subject ? QString::fromUtf8(subject) : QString());
    mail.organization = header(object, "Organization");
    mail.date = header(object, "Date");
    const char *id = g_mime_message_get_message_id(message);
    mail.messageId = cleanHeaderText(id ? QString::fromUtf8(id) : QString());
    mail.autoSubmitted = header(object, "Auto-Submitted");
    mail.precedence = header(object, "Precedence");
    mail.listId = header(object, "List-Id");
    mail.hasReturnPath = g_mime_object_get_header(object, "Return-Path") != nullptr;
    mail.returnPath = header(object, "Return-Path");
}

ReceivedMail parse(GMimeStream *stream, bool withParts)
{
    ReceivedMail mail;
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
    if (!message.p)
        return mail;
    readHeaders(message.p, mail);
    if (withParts)
        g_mime_message_foreach(message.p, &onPart, &mail);
    return mail;
}

} // namespace

QString cleanHeaderText(const QString &text)
{
    QString s = text;
    for (QChar &c : s)
        if (c.unicode() < 32 || c.unicode() == 127)
            c = u' ';
    return s.trimmed();
}

ReceivedMail parseMailFile(const QString &path)
{
    initMailLibraries();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReceivedMail();
    // The stream reads the file itself: the mail is not held in memory as a whole.
    GMimeStream *fs = g_mime_stream_fs_new(dup(file.handle()));
    if (!fs)
        return ReceivedMail();
    GRef<GMimeStream> stream(fs);
    return parse(stream.p, true);
}

ReceivedMail parseMailHeaders(const QByteArray &headers)
{
    initMailLibraries();
    QByteArray data = headers;
    if (!data.endsWith("\r\n\r\n") && !data.endsWith("\n\n"))
        data += "\r\n\r\n";
    GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(data.constData(), static_cast<size_t>(data.size())));
    return parse(stream.p, false);
}

} // namespace net
