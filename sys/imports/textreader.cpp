#include "sys/imports/textreader.h"

#include "util/charsets.h"

#include <QStringDecoder>

namespace kmsys
{

QString decodeImportText(const QByteArray &bytes)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    if (bytes.startsWith(bom))
        return QString::fromUtf8(bytes.mid(bom.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    if (std::optional<QString> cp1252 = decodeCharset(bytes, QStringLiteral("windows-1252")))
        return *cp1252;
    // The five bytes that code page leaves undefined.
    return QString::fromLatin1(bytes);
}

ImportRecordReader::ImportRecordReader(QString text, QChar separator)
    : m_text(std::move(text))
    , m_separator(separator)
{
}

bool ImportRecordReader::next(QString &record)
{
    const qsizetype n = m_text.size();
    while (m_pos < n) {
        const qsizetype begin = m_pos;
        qsizetype end = n;
        bool quoted = false;
        bool fieldStart = true;
        qsizetype i = begin;
        for (; i < n; ++i) {
            const QChar c = m_text.at(i);
            if (quoted) {
                if (c == u'"') {
                    if (i + 1 < n && m_text.at(i + 1) == u'"')
                        ++i;
                    else
                        quoted = false;
                }
                continue;
            }
            if (c == u'\n') {
                end = i;
                break;
            }
            if (m_separator.isNull())
                continue;
            if (c == m_separator) {
                fieldStart = true;
            } else if (c == u'"' && fieldStart) {
                quoted = true;
                fieldStart = false;
            } else if (c != u' ') {
                fieldStart = false;
            }
        }
        m_pos = i < n ? i + 1 : n;
        qsizetype stop = end;
        if (stop > begin && m_text.at(stop - 1) == u'\r')
            --stop;
        if (stop == begin)
            continue;
        record = m_text.mid(begin, stop - begin);
        ++m_count;
        return true;
    }
    return false;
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
                // A quoted line break keeps one form whatever the file's line ends are.
                if (c == u'\r' && i + 1 < n && record.at(i + 1) == u'\n')
                    continue;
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
