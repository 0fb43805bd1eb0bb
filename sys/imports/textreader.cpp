#include "sys/imports/textreader.h"

#include <QStringDecoder>

namespace kmsys
{

namespace
{

// Code page 1252's characters for bytes 0x80 to 0x9F; the five it leaves undefined keep their value.
constexpr char16_t kCp1252High[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
    0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
    0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

} // namespace

QString decodeImportLine(QByteArrayView bytes, bool *cp1252)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    const bool other = utf8.hasError();
    if (cp1252)
        *cp1252 = other;
    if (!other)
        return text;
    text.resize(bytes.size());
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

namespace
{

// How far the quoted values of a separated record have got, line by line.
class QuoteScan
{
public:
    explicit QuoteScan(QChar separator)
        : m_separator(separator)
    {
    }

    // Reads one more line of the record (the first with `first`). False when a quoted value that
    // came from an earlier line closes on this one without ending its field: then it was no value
    // that ran on, but a quote that never closed.
    bool add(const QString &line, bool first)
    {
        bool carried = m_quoted && !first;
        bool fieldStart = true;
        bool mustEnd = false;
        const qsizetype n = line.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = line.at(i);
            if (m_quoted) {
                if (c == u'"') {
                    if (i + 1 < n && line.at(i + 1) == u'"') {
                        ++i;
                    } else {
                        m_quoted = false;
                        mustEnd = carried;
                        carried = false;
                    }
                }
            } else if (mustEnd) {
                if (c == m_separator) {
                    mustEnd = false;
                    fieldStart = true;
                } else if (c != u' ') {
                    return false;
                }
            } else if (c == m_separator) {
                fieldStart = true;
            } else if (c == u'"' && fieldStart) {
                m_quoted = true;
                fieldStart = false;
            } else if (c != u' ') {
                fieldStart = false;
            }
        }
        return true;
    }

    // A quoted value runs over the end of the lines read.
    bool open() const { return m_quoted; }

private:
    QChar m_separator;
    bool m_quoted = false;
};

} // namespace

ImportRecordReader::ImportRecordReader(QByteArray bytes, QChar separator)
    : m_bytes(std::move(bytes))
    , m_separator(separator)
{
    if (m_bytes.startsWith("\xEF\xBB\xBF"))
        m_pos = 3;
}

bool ImportRecordReader::readLine(QString &line)
{
    const qsizetype n = m_bytes.size();
    if (m_pos >= n)
        return false;
    const qsizetype begin = m_pos;
    qsizetype end = m_bytes.indexOf('\n', begin);
    if (end < 0)
        end = n;
    m_pos = end < n ? end + 1 : n;
    ++m_read;
    qsizetype stop = end;
    if (stop > begin && m_bytes.at(stop - 1) == '\r')
        --stop;
    bool cp1252 = false;
    line = decodeImportLine(QByteArrayView(m_bytes).sliced(begin, stop - begin), &cp1252);
    if (cp1252 && m_cp1252Line == 0)
        m_cp1252Line = m_read;
    if (line.contains(QChar(0))) {
        line.remove(QChar(0));
        if (m_nulLine == 0)
            m_nulLine = m_read;
    }
    return true;
}

bool ImportRecordReader::next(QString &record)
{
    m_unclosed = false;
    do {
        // An empty line between records says nothing of them.
        m_cp1252Line = 0;
        m_nulLine = 0;
        if (!readLine(record))
            return false;
    } while (record.isEmpty());
    m_line = m_lastLine = m_read;
    ++m_count;
    if (m_separator.isNull())
        return true;
    QuoteScan quotes(m_separator);
    quotes.add(record, true);
    if (!quotes.open())
        return true;

    // The quoted value runs on: the record is read on to where it closes.
    const qsizetype afterFirst = m_pos;
    const qint64 cp1252First = m_cp1252Line;
    const qint64 nulFirst = m_nulLine;
    QString whole = record;
    QString line;
    while (m_read - m_line + 1 < kMaxRecordLines && readLine(line)) {
        whole += u'\n';
        whole += line;
        if (!quotes.add(line, false))
            break;
        if (!quotes.open()) {
            record = whole;
            m_lastLine = m_read;
            return true;
        }
    }
    // Never closed: the first line alone, and the lines after it read again as they stand.
    m_pos = afterFirst;
    m_read = m_line;
    m_cp1252Line = cp1252First;
    m_nulLine = nulFirst;
    m_unclosed = true;
    return true;
}

QString cp1252LineNote(qint64 line)
{
    return QStringLiteral("Line %1 is not UTF-8: read as Windows-1252.").arg(line);
}

QString nulLineNote(qint64 line)
{
    return QStringLiteral("Line %1 holds NUL characters: read without them.").arg(line);
}

QString unclosedQuoteReason(qint64 line)
{
    return QStringLiteral("Line %1 has a quote that is not closed").arg(line);
}

QString lineBreakReason(qint64 first, qint64 last, const QString &field)
{
    if (field.isEmpty())
        return QStringLiteral("Lines %1-%2 hold a value with a line break, which no field of the import can hold")
            .arg(first)
            .arg(last);
    return QStringLiteral("Lines %1-%2 hold a value with a line break for %3, which holds one line")
        .arg(first)
        .arg(last)
        .arg(field);
}

QString cutValueNote(qint64 line, const QString &field, int width)
{
    return QStringLiteral("Line %1: the value for %2 is cut to its %3 characters.").arg(line).arg(field).arg(width);
}

QStringList splitImportRecord(const QString &record, QChar separator, int columns, int width)
{
    QStringList fields;
    const qsizetype n = record.size();
    qsizetype i = 0;
    while (fields.size() < columns) {
        QString value;
        while (i < n && record.at(i) == u' ')
            ++i;
        if (i < n && record.at(i) == u'"') {
            for (++i; i < n; ++i) {
                const QChar c = record.at(i);
                if (c == u'"') {
                    if (i + 1 < n && record.at(i + 1) == u'"') {
                        value += u'"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += c;
            }
        }
        // After a closing quote, or in an unquoted field, the text runs to the separator.
        while (i < n && record.at(i) != separator)
            value += record.at(i++);
        qsizetype lead = 0;
        while (lead < value.size() && value.at(lead) == u' ')
            ++lead;
        fields.append(value.mid(lead, width));
        if (i >= n)
            break;
        ++i; // the separator
        if (i >= n && fields.size() < columns) {
            fields.append(QString());
            break;
        }
    }
    return fields;
}

QString fixedImportField(const QString &line, int start, int end)
{
    if (start < 1 || end < start || start > line.size())
        return QString();
    return line.mid(start - 1, std::min<qsizetype>(end, line.size()) - (start - 1));
}

} // namespace kmsys
