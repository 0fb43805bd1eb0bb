/*
 * Writes merge data as lines of quoted texts and parses such lines back into fields and rows. A
 * writer is opened, given the titles first and then the values, and closed; a failed write is
 * remembered and reported at the close. Reading takes the format from the caller, who can have it
 * detected from the start of the text.
 */
#include "platform/office/mergedata.h"

#include "platform/rt/text.h"

#include <vector>

namespace office
{

// Stops at the first blank title, dropping those after it: Name, blank, City gives just Name.
QStringList mergeDataTitles(const QStringList &titles)
{
    QStringList out;
    for (const QString &title : titles) {
        const QString clipped = rt::clip(title);
        if (clipped.trimmed().isEmpty())
            break;
        out << clipped;
    }
    return out;
}

QString mergeDataRecord(const QStringList &texts, const MergeDataFormat &format, int width)
{
    QString line;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // The width counts characters before quotes are doubled; zero or less means no limit.
        QString text = rt::clip(width > 0 ? texts.at(i).left(width) : texts.at(i));
        if (format.hasSeparator() && i > 0 && !format.trailing)
            line += format.separator;
        line += u'"' + text.replace(u'"', QLatin1String("\"\"")) + u'"';
        if (format.hasSeparator() && format.trailing)
            line += format.separator;
    }
    return line;
}

QString MergeDataWriter::open(const QString &path)
{
    m_file.setFileName(path);
    m_failed = false;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return m_file.errorString();
    m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return QString();
}

bool MergeDataWriter::writeLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + "\r\n";
    // Once a write fails, each later line reports failure too, until the file is opened again.
    if (m_file.write(bytes) != bytes.size())
        m_failed = true;
    return !m_failed;
}

bool MergeDataWriter::writeTitles(const QStringList &titles)
{
    return writeLine(mergeDataRecord(mergeDataTitles(titles), m_format));
}

bool MergeDataWriter::writeValues(const QStringList &values, int width)
{
    return writeLine(mergeDataRecord(values, m_format, width));
}

QString MergeDataWriter::close()
{
    // Flushed explicitly because closing ignores flush errors; the message is fetched first
    // because closing clears it.
    const bool flushed = m_file.flush();
    const QString error = m_file.errorString();
    m_file.close();
    return m_failed || !flushed ? error : QString();
}

MergeDataFormat detectMergeDataFormat(const QString &text)
{
    // Titles are field names, which hold no quotes: the first title ends at the second quote.
    MergeDataFormat format;
    // For "Name";"City" the closing quote is at 5, so the character at 6, a semicolon, is the
    // separator. A line end there means a single title, and the default stays.
    const qsizetype close = text.startsWith(u'"') ? text.indexOf(u'"', 1) : -1;
    if (close < 0 || close + 1 >= text.size())
        return format;
    const QChar next = text.at(close + 1);
    if (next == u'"')
        format.separator = QChar();
    else if (next != u'\r' && next != u'\n')
        format.separator = next;
    return format;
}

MergeData parseMergeData(const QString &text, const MergeDataFormat &format)
{
    const bool separated = format.hasSeparator();
    std::vector<QStringList> lines(1);
    QString value;
    bool quoted = false, started = false;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // A line end is supplied past the last character, so a last line without one is still
        // completed.
        const QChar c = i < text.size() ? text.at(i) : QChar(u'\n');
        if (quoted) {
            const bool pair = c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"';
            // With separators a doubled quote is one literal quote; without them "A""B" is two
            // texts, A and B.
            if (pair && separated) {
                value += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
                // Without separators the next quote opens the next text.
                if (!separated) {
                    lines.back() << value;
                    value.clear();
                    started = false;
                }
            } else {
                value += c;
            }
            continue;
        }
        if (c == u'"') {
            // Marking the text as started lets "" at the end of a line count as an empty value.
            quoted = started = true;
        } else if (separated && c == format.separator) {
            lines.back() << value;
            value.clear();
            // A separator that ends the line opens no further text.
            started = false;
        } else if (c == u'\n' || c == u'\r') {
            if (started || !value.isEmpty())
                lines.back() << value;
            value.clear();
            started = false;
            // An empty line is reused, not kept, so blank lines and the LF after a CR add no row.
            if (!lines.back().isEmpty())
                lines.emplace_back();
        } else {
            value += c;
            started = true;
        }
    }
    if (lines.back().isEmpty())
        lines.pop_back();
    MergeData data;
    if (!lines.empty())
        data.fields = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i)
        data.rows << lines[i];
    return data;
}

std::optional<MergeData> readMergeData(const QString &path, const MergeDataFormat &format, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return parseMergeData(QString::fromUtf8(file.readAll()), format);
}

} // namespace office
