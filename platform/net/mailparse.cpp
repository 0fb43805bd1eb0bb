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

// Splits a mail into its leaf parts taking each multipart's own boundary only, as its sender meant:
// a line inside an inner part that looks like the boundary of an enclosing multipart is text of
// that part. GMime (like most readers) ends the inner part there instead, and what follows up to
// the inner multipart's own end is lost from the body. The split is used only for such a mail, and
// only when every multipart in it is properly closed.
class NestedSplit
{
public:
    explicit NestedSplit(QByteArrayView source)
        : m_src(source)
    {
    }

    // The leaf parts ([begin, end) in the source) when the strict reading applies to this mail.
    bool split()
    {
        m_leaves.clear();
        m_crossed = false;
        return entity(0, {}, {}, 0) >= 0 && m_crossed;
    }
    const std::vector<std::pair<qsizetype, qsizetype>> &leaves() const { return m_leaves; }

private:
    struct Line {
        qsizetype begin;
        qsizetype end; // before CR LF
        qsizetype next;
    };

    Line lineAt(qsizetype pos) const
    {
        qsizetype nl = m_src.indexOf('\n', pos);
        const qsizetype next = nl < 0 ? m_src.size() : nl + 1;
        if (nl < 0)
            nl = m_src.size();
        if (nl > pos && m_src.at(nl - 1) == '\r')
            --nl;
        return { pos, nl, next };
    }

    enum class Delimiter { None, Part, Close };

    Delimiter delimiter(const Line &line, const QByteArray &boundary) const
    {
        if (boundary.isEmpty())
            return Delimiter::None;
        QByteArrayView text = m_src.sliced(line.begin, line.end - line.begin);
        if (!text.startsWith("--") || !text.sliced(2).startsWith(boundary))
            return Delimiter::None;
        text = text.sliced(2 + boundary.size());
        const bool close = text.startsWith("--");
        if (close)
            text = text.sliced(2);
        for (const char c : text)
            if (c != ' ' && c != '\t')
                return Delimiter::None;
        return close ? Delimiter::Close : Delimiter::Part;
    }

    // The boundary of a multipart entity whose headers start at `pos`; `body` is set past them
    // (or to the parent's delimiter that cuts them short).
    QByteArray boundaryOf(qsizetype pos, const QByteArray &parent, qsizetype &body) const
    {
        QByteArray contentType;
        bool inContentType = false;
        while (pos < m_src.size()) {
            const Line line = lineAt(pos);
            if (delimiter(line, parent) != Delimiter::None)
                break;
            pos = line.next;
            const QByteArrayView text = m_src.sliced(line.begin, line.end - line.begin);
            if (text.isEmpty())
                break;
            if (text.front() == ' ' || text.front() == '\t') {
                if (inContentType)
                    contentType.append(text);
                continue;
            }
            inContentType = text.size() > 13 && qstrnicmp(text.data(), "content-type:", 13) == 0;
            if (inContentType)
                contentType = text.sliced(13).toByteArray();
        }
        body = pos;
        if (contentType.isEmpty())
            return QByteArray();
        GMimeContentType *type = g_mime_content_type_parse(nullptr, contentType.constData());
        if (!type)
            return QByteArray();
        QByteArray boundary;
        if (g_mime_content_type_is_type(type, "multipart", "*"))
            boundary = g_mime_content_type_get_parameter(type, "boundary");
        g_object_unref(type);
        return boundary;
    }

    // Scans from `pos` to the next delimiter of `parent` (the end of the source when there is no
    // parent), noting lines that look like an enclosing boundary. -1 when the source ends first
    // although a parent waits for its delimiter.
    qsizetype toParentDelimiter(qsizetype pos, const QByteArray &parent, const QList<QByteArray> &enclosing)
    {
        while (pos < m_src.size()) {
            const Line line = lineAt(pos);
            if (delimiter(line, parent) != Delimiter::None)
                return line.begin;
            for (const QByteArray &b : enclosing)
                m_crossed = m_crossed || delimiter(line, b) != Delimiter::None;
            pos = line.next;
        }
        return parent.isEmpty() ? m_src.size() : -1;
    }

    // The entity at `pos` inside a multipart of boundary `parent`: where the parent's next
    // delimiter line begins, or -1 when a multipart is not closed.
    qsizetype entity(qsizetype pos, const QByteArray &parent, const QList<QByteArray> &enclosing, int depth)
    {
        qsizetype body = pos;
        const QByteArray boundary = boundaryOf(pos, parent, body);
        if (boundary.isEmpty()) {
            const qsizetype end = toParentDelimiter(body, parent, enclosing);
            if (end >= 0) {
                // The line end before a delimiter belongs to the delimiter.
                qsizetype last = end;
                if (!parent.isEmpty() && last > pos && m_src.at(last - 1) == '\n')
                    --last;
                if (!parent.isEmpty() && last > pos && m_src.at(last - 1) == '\r')
                    --last;
                m_leaves.push_back({ pos, std::max(pos, last) });
            }
            return end;
        }
        if (depth > 32)
            return -1;
        QList<QByteArray> outer = enclosing;
        if (!parent.isEmpty())
            outer << parent;
        // The preamble, then the parts up to the closing delimiter.
        qsizetype at = toParentDelimiter(body, boundary, outer);
        if (at < 0 || at >= m_src.size())
            return -1;
        for (;;) {
            const Line line = lineAt(at);
            if (delimiter(line, boundary) == Delimiter::Close)
                return toParentDelimiter(line.next, parent, enclosing);
            at = entity(line.next, boundary, outer, depth + 1);
            if (at < 0 || at >= m_src.size())
                return -1;
        }
    }

    QByteArrayView m_src;
    std::vector<std::pair<qsizetype, qsizetype>> m_leaves;
    bool m_crossed = false;
};

ReceivedMail parse(GMimeStream *stream, bool withParts, QByteArrayView source = {})
{
    ReceivedMail mail;
    GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
    if (!message.p)
        return mail;
    readHeaders(message.p, mail);
    if (!withParts)
        return mail;
    NestedSplit nested(source);
    if (!source.isEmpty() && nested.split()) {
        for (const auto &[begin, end] : nested.leaves()) {
            GRef<GMimeStream> leaf(
                g_mime_stream_mem_new_with_buffer(source.data() + begin, static_cast<size_t>(end - begin)));
            GRef<GMimeParser> leafParser(g_mime_parser_new_with_stream(leaf.p));
            GRef<GMimeObject> part(g_mime_parser_construct_part(leafParser.p, nullptr));
            if (part.p)
                onPart(nullptr, part.p, &mail);
        }
        return mail;
    }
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
    // The mapped file, for the check of the boundaries: read by pages, not copied.
    const uchar *mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
    return parse(stream.p, true,
        mapped ? QByteArrayView(reinterpret_cast<const char *>(mapped), file.size()) : QByteArrayView());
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
