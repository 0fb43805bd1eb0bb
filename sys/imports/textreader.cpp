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

ImportRecordReader::ImportRecordReader(QByteArray bytes, QChar separator)
    : m_bytes(std::move(bytes))
    , m_separator(separator)
{
    if (m_bytes.startsWith("\xEF\xBB\xBF"))
        m_pos = 3;
}

bool ImportRecordReader::next(QString &record)
{
    const qsizetype n = m_bytes.size();
    while (m_pos < n) {
        const qsizetype begin = m_pos;
        qsizetype end = m_bytes.indexOf('\n', begin);
        if (end < 0)
            end = n;
        m_pos = end < n ? end + 1 : n;
        ++m_line;
        qsizetype stop = end;
        if (stop > begin && m_bytes.at(stop - 1) == '\r')
            --stop;
        if (stop == begin)
            continue;
        record = decodeImportLine(QByteArrayView(m_bytes).sliced(begin, stop - begin), &m_cp1252);
        m_nul = record.contains(QChar(0));
        if (m_nul)
            record.remove(QChar(0));
        m_unclosed = !m_separator.isNull() && quoteLeftOpen(record, m_separator);
        ++m_count;
        return true;
    }
    return false;
}

bool quoteLeftOpen(const QString &line, QChar separator)
{
    bool quoted = false;
    bool fieldStart = true;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && line.at(i + 1) == u'"')
                    ++i;
                else
                    quoted = false;
            }
        } else if (c == separator) {
            fieldStart = true;
        } else if (c == u'"' && fieldStart) {
            quoted = true;
            fieldStart = false;
        } else if (c != u' ') {
            fieldStart = false;
        }
    }
    return quoted;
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
    return QStringLiteral("Line %1 has a quote that is not closed on the line").arg(line);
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
