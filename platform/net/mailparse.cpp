#include "platform/net/mailparse.h"
#include "platform/net/mailfile.h"

#include "platform/net/gobjectref.h"
#include "platform/net/mailbuild.h"
#include "platform/rt/lines.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocale>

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

// The walk over a mail's parts: the first text and the first HTML part are its bodies, every
// other part a file of it.
struct PartWalk {
    ReceivedMail *mail = nullptr;
    bool text = false;
    bool html = false;
};

// A forwarded or digested message (message/rfc822) as a file the mail program opens: its own
// source, named by the sender's file name or by its subject.
void addMessagePart(PartWalk &walk, GMimeObject *object)
{
    GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (!inner)
        return;
    ReceivedPart p;
    GRef<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, stream.p);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.p));
    p.data = QByteArray(reinterpret_cast<const char *>(bytes->data), static_cast<qsizetype>(bytes->len));
    if (p.data.trimmed().isEmpty())
        return;
    const char *fileName = g_mime_object_get_content_disposition_parameter(object, "filename");
    if (!fileName || !*fileName)
        fileName = g_mime_object_get_content_type_parameter(object, "name");
    if (fileName && *fileName) {
        p.name = cleanHeaderText(QString::fromUtf8(fileName));
    } else {
        const char *subject = g_mime_message_get_subject(inner);
        p.name = cleanHeaderText(subject ? QString::fromUtf8(subject) : QString()).left(80).trimmed();
    }
    if (p.name.isEmpty())
        p.name = QStringLiteral("message");
    if (!p.name.endsWith(QLatin1String(".eml"), Qt::CaseInsensitive))
        p.name += QLatin1String(".eml");
    walk.mail->parts.push_back(std::move(p));
}

void onPart(GMimeObject *, GMimeObject *object, gpointer user)
{
    auto &walk = *static_cast<PartWalk *>(user);
    ReceivedMail *mail = walk.mail;
    if (GMIME_IS_MESSAGE_PART(object)) {
        addMessagePart(walk, object);
        return;
    }
    if (!GMIME_IS_PART(object))
        return;
    GMimePart *part = GMIME_PART(object);
    GMimeContentType *type = g_mime_object_get_content_type(object);
    const char *fileName = g_mime_part_get_filename(part);
    const bool attachment = g_mime_part_is_attachment(part) || (fileName && *fileName);
    const bool text = type && g_mime_content_type_is_type(type, "text", "plain");
    const bool html = type && g_mime_content_type_is_type(type, "text", "html");
    if (!attachment && GMIME_IS_TEXT_PART(object) && ((text && !walk.text) || (html && !walk.html))) {
        // Converted from the part's charset to UTF-8.
        const QString body = fromGChar(g_mime_text_part_get_text(GMIME_TEXT_PART(object)));
        (text ? mail->text : mail->html) = body;
        (text ? walk.text : walk.html) = true;
        return;
    }
    ReceivedPart p;
    p.name = fileName ? QString::fromUtf8(fileName) : QString();
    const char *contentId = g_mime_object_get_content_id(object);
    p.embedded = !g_mime_part_is_attachment(part) && contentId && *contentId;
    if (!attachment && (text || html) && GMIME_IS_TEXT_PART(object)) {
        // A text after the body (the next part of a digest, a second text of a mixed mail) is a
        // file of the mail, in UTF-8 as the body is.
        p.data = fromGChar(g_mime_text_part_get_text(GMIME_TEXT_PART(object))).toUtf8();
        if (p.name.isEmpty())
            p.name = html ? QStringLiteral("part.html") : QStringLiteral("part.txt");
    } else {
        p.data = content(part);
    }
    if (p.name.isEmpty())
        p.name = contentId ? QString::fromUtf8(contentId) : QStringLiteral("part");
    // An empty inline part is nothing to show or keep.
    if (p.data.isEmpty() && (p.embedded || !attachment))
        return;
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
    PartWalk walk { &mail };
    NestedSplit nested(source);
    if (!source.isEmpty() && nested.split()) {
        for (const auto &[begin, end] : nested.leaves()) {
            GRef<GMimeStream> leaf(
                g_mime_stream_mem_new_with_buffer(source.data() + begin, static_cast<size_t>(end - begin)));
            GRef<GMimeParser> leafParser(g_mime_parser_new_with_stream(leaf.p));
            GRef<GMimeObject> part(g_mime_parser_construct_part(leafParser.p, nullptr));
            if (part.p)
                onPart(nullptr, part.p, &walk);
        }
        return mail;
    }
    g_mime_message_foreach(message.p, &onPart, &walk);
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

namespace
{

// The bodies only: attachments of an imported message are not kept.
void onBody(GMimeObject *, GMimeObject *object, gpointer user)
{
    auto *mail = static_cast<ReceivedMail *>(user);
    if (!GMIME_IS_TEXT_PART(object))
        return;
    GMimePart *part = GMIME_PART(object);
    const char *fileName = g_mime_part_get_filename(part);
    if (g_mime_part_is_attachment(part) || (fileName && *fileName))
        return;
    GMimeContentType *type = g_mime_object_get_content_type(object);
    const bool text = type && g_mime_content_type_is_type(type, "text", "plain");
    const bool html = type && g_mime_content_type_is_type(type, "text", "html");
    if ((text && mail->text.isEmpty()) || (html && mail->html.isEmpty()))
        (text ? mail->text : mail->html) = fromGChar(g_mime_text_part_get_text(GMIME_TEXT_PART(object)));
}

int importanceOf(GMimeObject *object)
{
    const QString importance = header(object, "Importance").toLower();
    if (importance == u"high")
        return 2;
    if (importance == u"low")
        return 0;
    const QString priority = header(object, "X-Priority");
    if (!priority.isEmpty()) {
        const int p = priority.left(1).toInt();
        if (p == 1 || p == 2)
            return 2;
        if (p == 4 || p == 5)
            return 0;
    }
    return 1;
}

QString senderNameOf(GMimeMessage *message)
{
    InternetAddressList *from = g_mime_message_get_from(message);
    if (!from || internet_address_list_length(from) == 0)
        return QString();
    InternetAddress *first = internet_address_list_get_address(from, 0);
    const char *name = internet_address_get_name(first);
    if (name && *name)
        return cleanHeaderText(QString::fromUtf8(name));
    if (INTERNET_ADDRESS_IS_MAILBOX(first))
        if (const char *addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(first)))
            return cleanHeaderText(QString::fromUtf8(addr));
    return addresses(from);
}

// "From sender Tue Dec 15 08:50:47 2026": the date the mbox wrote, as local time.
QDateTime markerDate(const QString &marker)
{
    const QStringList words = marker.simplified().split(u' ');
    if (words.size() < 5)
        return QDateTime();
    const QString tail = words.mid(words.size() - 5).join(u' ');
    return QLocale::c().toDateTime(tail, QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
}

} // namespace

struct MailFileReader::Private {
    QFile file; // the parser's stream
    QFile raw; // read again for the digest of each message
    GMimeStream *stream = nullptr;
    GMimeParser *parser = nullptr;
    bool mbox = true;
    bool done = false;
    QString path;

    ~Private()
    {
        if (parser)
            g_object_unref(parser);
        if (stream)
            g_object_unref(stream);
    }

    QByteArray digest(qint64 begin, qint64 end)
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (begin < 0 || end <= begin || !raw.seek(begin))
            return QByteArray();
        qint64 left = end - begin;
        while (left > 0) {
            const QByteArray chunk = raw.read(std::min<qint64>(left, 1 << 16));
            if (chunk.isEmpty())
                break;
            hash.addData(chunk);
            left -= chunk.size();
        }
        return hash.result().toHex();
    }
};

MailFileReader::MailFileReader()
    : d(std::make_unique<Private>())
{
}

MailFileReader::~MailFileReader() = default;

bool MailFileReader::open(const QString &path, bool mbox)
{
    initMailLibraries();
    d = std::make_unique<Private>();
    d->mbox = mbox;
    d->path = path;
    d->file.setFileName(path);
    d->raw.setFileName(path);
    if (!d->file.open(QIODevice::ReadOnly) || !d->raw.open(QIODevice::ReadOnly))
        return false;
    // The stream reads the file by buffers: an mbox is never held whole.
    d->stream = g_mime_stream_fs_new(dup(d->file.handle()));
    if (!d->stream)
        return false;
    d->parser = g_mime_parser_new_with_stream(d->stream);
    g_mime_parser_set_format(d->parser, mbox ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
    return true;
}

MailFileReader::Result MailFileReader::next(FileMessage &message, QString &problem)
{
    if (!d->parser || d->done || g_mime_parser_eos(d->parser))
        return Result::End;
    const gint64 before = g_mime_parser_tell(d->parser);
    GRef<GMimeMessage> parsed(g_mime_parser_construct_message(d->parser, nullptr));
    const gint64 after = g_mime_parser_tell(d->parser);
    if (!d->mbox)
        d->done = true;
    if (!parsed.p) {
        // Nothing more can be read after a part the parser could not make a message of.
        d->done = true;
        if (before == 0 && d->mbox)
            problem = QStringLiteral("The file is no mbox file (it does not start with a \"From \" line)");
        else if (after > before || !d->mbox)
            problem = QStringLiteral("Unreadable message at byte ") + QString::number(before);
        return problem.isEmpty() ? Result::End : Result::Broken;
    }
    message = FileMessage();
    GMimeMessage *m = parsed.p;
    GMimeObject *object = GMIME_OBJECT(m);
    readHeaders(m, message.mail);
    message.bcc = addresses(g_mime_message_get_addresses(m, GMIME_ADDRESS_TYPE_BCC));
    message.senderName = senderNameOf(m);
    message.importance = importanceOf(object);
    if (GDateTime *date = g_mime_message_get_date(m))
        message.date = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date)).toLocalTime();
    else if (d->mbox)
        message.date = markerDate(fromGChar(g_mime_parser_get_mbox_marker(d->parser)));
    if (d->mbox) {
        g_mime_message_foreach(m, &onBody, &message.mail);
    } else {
        // A single file gets the careful split of nested parts as a received mail does.
        const ReceivedMail whole = parseMailFile(d->path);
        message.mail.text = whole.text;
        message.mail.html = whole.html;
    }
    const gint64 begin = d->mbox ? g_mime_parser_get_headers_begin(d->parser) : 0;
    message.digest = d->digest(begin, d->mbox ? after : d->raw.size());
    return Result::Message;
}

qint64 MailFileReader::position() const
{
    return d->parser ? qint64(g_mime_parser_tell(d->parser)) : 0;
}

qint64 MailFileReader::size() const
{
    return d->raw.size();
}

qint64 MailFileReader::countMessages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 n = 0;
    bool lineStart = true;
    QByteArray buffer;
    QByteArray line;
    while (rt::readLineInto(file, buffer, 1 << 16, line)) {
        if (lineStart && line.startsWith("From "))
            ++n;
        lineStart = line.endsWith('\n');
    }
    return n;
}

} // namespace net
