/*
 * Turns the bytes of a vCard file into cards in three layers. readPhysical takes one line from the
 * file, readLogical joins folded lines into one, and next gathers the lines between BEGIN and END,
 * which parseLine splits into group, name, parameters and decoded value. To see where a logical
 * line ends, readLogical must read one line too far, and it keeps that line in m_pending for its
 * next call. Backslash escapes stay in the stored value and are resolved only by text() and
 * components(), since splitting at semicolons has to tell escaped ones apart.
 */
#include "sys/imports/vcardreader.h"

#include "platform/rt/lines.h"

#include <QStringDecoder>

namespace kmsys
{

namespace
{

// Properties kept of one card: a file that never closes its card stops growing it here.
constexpr std::size_t kMaxProperties = 5000;

bool startsWithBlank(const QByteArray &line)
{
    return !line.isEmpty() && (line.front() == ' ' || line.front() == '\t');
}

// Looks only before the first colon, so the words "quoted-printable" inside a value do not count.
bool isQuotedPrintable(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    return colon > 0 && line.left(colon).toUpper().contains("QUOTED-PRINTABLE");
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Turns each "=" with two hex digits into one byte: "=C3" gives 12 * 16 + 3 = 195. An "=" followed
// by anything else is kept as it stands, so malformed input loses no text.
QByteArray decodeQuotedPrintable(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '=' && i + 2 < in.size()) {
            const int hi = hexValue(in.at(i + 1));
            const int lo = hexValue(in.at(i + 2));
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        if (c == '=' && i == in.size() - 1)
            break; // a soft break at the very end
        out += c;
    }
    return out;
}

// Tries the named charset first, then UTF-8, then Latin-1, which has a character for each byte and
// so cannot fail. An unknown charset name, or one that does not fit the bytes, falls through to
// the next step.
QString decodeCharset(const QByteArray &bytes, const QString &charset)
{
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) {
            QString s = decoder.decode(bytes);
            if (!decoder.hasError())
                return s;
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8.decode(bytes);
    // Text that is no UTF-8 was written in the sender's 8-bit code page.
    return utf8.hasError() ? QString::fromLatin1(bytes) : s;
}

// Splits at `separator` outside double quotes.
QList<QByteArray> splitOutsideQuotes(const QByteArray &text, char separator)
{
    QList<QByteArray> out;
    QByteArray current;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == separator && !quoted) {
            out << current;
            current.clear();
            continue;
        }
        current += c;
    }
    // Added even when empty, so the list has at least one entry and parseLine can take
    // head.front() unchecked.
    out << current;
    return out;
}

// "\n" and "\N" become a line break and any other escaped character stands for itself, so "a\,b"
// gives "a,b". A lone backslash at the very end is kept.
QString unescape(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar n = value.at(++i);
            out += (n == u'n' || n == u'N') ? QChar(u'\n') : n;
            continue;
        }
        out += c;
    }
    return out;
}

// The line is upper-cased before comparing, so `what` must be given in upper case.
bool isCardLine(const QByteArray &line, const char *what)
{
    return line.trimmed().toUpper() == what;
}

} // namespace

QStringList VCardProperty::types() const
{
    QStringList out;
    for (const auto &[key, value] : params)
        if (key == u"TYPE")
            for (const QString &t : value.split(u',', Qt::SkipEmptyParts))
                out << t.trimmed().remove(u'"').toUpper();
    return out;
}

// Gives the first match only. Keys are stored in upper case and compared exactly, so the caller
// must pass upper case.
QString VCardProperty::param(const QString &key) const
{
    for (const auto &[k, v] : params)
        if (k == key)
            return v;
    return QString();
}

QString VCardProperty::text() const
{
    return unescape(value);
}

// Splits before resolving escapes: "Doe\;Jr;John" gives "Doe;Jr" and "John", where resolving first
// would give three parts. An empty value gives one empty part.
QStringList VCardProperty::components() const
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == u'\\') {
            ++i;
            continue;
        }
        if (value.at(i) == u';') {
            out << unescape(QStringView(value).sliced(start, i - start));
            start = i + 1;
        }
    }
    out << unescape(QStringView(value).sliced(start));
    return out;
}

// The pointer leads into `properties` and is no longer good once that vector changes.
const VCardProperty *VCard::first(const QString &name) const
{
    for (const VCardProperty &p : properties)
        if (p.name == name)
            return &p;
    return nullptr;
}

bool VCardReader::open(const QString &path)
{
    m_file.setFileName(path);
    m_hasPending = false;
    return m_file.open(QIODevice::ReadOnly);
}

bool VCardReader::readPhysical(QByteArray &line)
{
    const bool first = m_file.pos() == 0;
    if (!rt::readLineInto(m_file, m_buffer, kMaxLine, line))
        return false;
    // A byte-order mark some address books write before the first card.
    if (first && line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    // No line feed means an overlong line or the last line of the file; for the latter the loop
    // ends at once.
    if (!line.endsWith('\n')) {
        // The rest of an overlong line is passed over.
        char c = 0;
        while (m_file.getChar(&c) && c != '\n') { }
    }
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return true;
}

// Joins continuation lines: "NOTE:Hel" and " lo" give "NOTE:Hello". The first line that does not
// continue this one is held back in m_pending. False comes only when there is no line left to
// start with.
bool VCardReader::readLogical(QByteArray &line)
{
    if (m_hasPending) {
        line = std::move(m_pending);
        m_hasPending = false;
    } else if (!readPhysical(line)) {
        return false;
    }
    QByteArray next;
    while (readPhysical(next)) {
        // At the limit, further folded lines are still read but dropped; otherwise they would be
        // taken for properties of their own.
        if (line.size() >= kMaxLine) {
            if (startsWithBlank(next))
                continue;
        } else if (startsWithBlank(next)) {
            // Only the one blank that marks the fold goes; further blanks belong to the value.
            line += next.mid(1);
            continue;
        } else if (line.endsWith('=') && isQuotedPrintable(line)) {
            // 2.1's soft line break of a quoted-printable value.
            line.chop(1);
            line += next;
            continue;
        }
        m_pending = std::move(next);
        m_hasPending = true;
        break;
    }
    // Text is joined on only while the line is below the limit, so the last piece may have carried
    // it past.
    if (line.size() > kMaxLine)
        line.truncate(kMaxLine);
    return true;
}

// The name ends at the first colon outside double quotes, so a quoted parameter may hold colons. A
// line with no such colon, or with nothing before it, is refused.
bool VCardReader::parseLine(const QByteArray &line, VCardProperty &property)
{
    property = VCardProperty();
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == '"')
            quoted = !quoted;
        else if (line.at(i) == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return false;
    const QList<QByteArray> head = splitOutsideQuotes(line.left(colon), ';');
    QByteArray name = head.front().trimmed();
    // "item1.TEL" gives group "item1" and name "TEL".
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0) {
        property.group = QString::fromLatin1(name.left(dot));
        name = name.mid(dot + 1);
    }
    if (name.isEmpty())
        return false;
    property.name = QString::fromLatin1(name).toUpper();
    QString encoding;
    QString charset;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QByteArray &p = head.at(i);
        const qsizetype eq = p.indexOf('=');
        QString key = QString::fromLatin1(eq < 0 ? p : p.left(eq)).trimmed().toUpper();
        QString value = eq < 0 ? QString() : QString::fromUtf8(p.mid(eq + 1)).trimmed();
        if (eq < 0) {
            // 2.1 writes its encodings and types as bare words.
            if (key == u"QUOTED-PRINTABLE" || key == u"BASE64" || key == u"B" || key == u"8BIT" || key == u"7BIT") {
                value = key;
                key = QStringLiteral("ENCODING");
            } else {
                value = key;
                key = QStringLiteral("TYPE");
            }
        }
        // Without its quotes, a value such as "work,voice" can be split at the comma by types().
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        if (key == u"ENCODING")
            encoding = value.toUpper();
        else if (key == u"CHARSET")
            charset = value;
        property.params.emplace_back(key, value);
    }
    QByteArray raw = line.mid(colon + 1);
    // The transfer encoding is undone before the charset, because the charset describes the bytes
    // that come out of it.
    if (encoding == u"QUOTED-PRINTABLE")
        raw = decodeQuotedPrintable(raw);
    else if (encoding == u"B" || encoding == u"BASE64")
        raw = QByteArray::fromBase64(raw);
    property.value = decodeCharset(raw, charset);
    return true;
}

VCardReader::Result VCardReader::next(VCard &card, QString &problem)
{
    QByteArray line;
    // Up to the card's start: whatever stands between cards is not contact data.
    bool started = false;
    while (!started) {
        if (!readLogical(line))
            return Result::End;
        started = isCardLine(line, "BEGIN:VCARD");
    }
    // Cleared only once a start is found, so at End the caller's card is left as it was.
    card = VCard();
    while (readLogical(line)) {
        if (isCardLine(line, "END:VCARD"))
            return Result::Card;
        if (isCardLine(line, "BEGIN:VCARD")) {
            // The card has no end: the one that starts here is read on the next call.
            m_pending = line;
            m_hasPending = true;
            problem = QStringLiteral("Card without END:VCARD");
            return Result::Broken;
        }
        VCardProperty property;
        // A line that does not parse is skipped and does not break the card. Past kMaxProperties
        // the lines are still read, so that END:VCARD is found, but no longer kept.
        if (!parseLine(line, property) || card.properties.size() >= kMaxProperties)
            continue;
        // The version is stored here and also stays among the properties.
        if (property.name == u"VERSION")
            card.version = property.value.trimmed();
        card.properties.push_back(std::move(property));
    }
    // The card keeps what was read so far; the next call finds no more lines and returns End.
    problem = QStringLiteral("The file ends inside a card");
    return Result::Broken;
}

// Uses a QFile of its own, so counting does not move a reader's position. Broken cards count too,
// as only their BEGIN lines are looked at; a file that does not open gives 0.
qint64 VCardReader::countCards(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 n = 0;
    QByteArray buffer;
    QByteArray line;
    while (rt::readLineInto(file, buffer, kMaxLine, line)) {
        if (line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        if (isCardLine(line, "BEGIN:VCARD"))
            ++n;
    }
    return n;
}

} // namespace kmsys
