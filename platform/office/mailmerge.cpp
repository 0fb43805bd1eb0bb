/*
 * Fills merge fields in word-processor XML by matching patterns in the text, without building an
 * XML tree. A part is decoded, passed through the replacement of simple fields, then of complex
 * ones, and encoded again. Both passes read the name from the field's instruction, look it up in
 * the current row and put a new run in the field's place. Zip entries are read under a size cap,
 * and whole documents go through DocxDocument.
 */
#include "platform/office/mailmerge.h"
#include "platform/office/docxdocument.h"
#include "platform/office/docxparts.h"
#include "platform/office/mergedata.h"
#include "platform/office/rtfdocument.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <zip.h>

#include <vector>

namespace office
{

// Takes a quoted name whole, or a bare one up to white space or a backslash: MERGEFIELD "First
// Name" \* MERGEFORMAT gives First Name. Any other instruction gives an empty string, which both
// passes take as a field to leave alone.
QString mergeFieldName(const QString &instruction)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*MERGEFIELD\\s+(?:\"([^\"]*)\"|([^\\s\\\\]+))"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(instruction);
    if (!m.hasMatch())
        return QString();
    return (m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)).trimmed();
}

QString xmlEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            // Control characters other than TAB and line ends are not allowed in XML.
            if (c.unicode() >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r')
                out += c;
        }
    }
    return out;
}

QString xmlUnescaped(QString text)
{
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // The ampersand comes last: done first, &amp;lt; would become &lt; and then <, not the literal
    // &lt; it stands for.
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

namespace
{

QString firstRunFormat(const QString &xml)
{
    static const QRegularExpression re(
        QStringLiteral("<w:rPr>.*?</w:rPr>|<w:rPr/>"), QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(xml);
    return m.hasMatch() ? m.captured(0) : QString();
}

// A run with the value: line breaks as breaks, TABs as tabs.
QString valueRun(const QString &format, const QString &value)
{
    QString out = QStringLiteral("<w:r>") + format;
    QString text;
    auto flush = [&] {
        if (!text.isEmpty())
            out += QStringLiteral("<w:t xml:space=\"preserve\">") + xmlEscaped(text) + QStringLiteral("</w:t>");
        text.clear();
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // Drops the CR of a CR LF pair so that the pair gives one break, not two; a lone CR still
        // breaks.
        if (c == u'\r' && i + 1 < value.size() && value.at(i + 1) == u'\n')
            continue;
        if (c == u'\n' || c == u'\r') {
            flush();
            out += QStringLiteral("<w:br/>");
        } else if (c == u'\t') {
            flush();
            out += QStringLiteral("<w:tab/>");
        } else {
            text += c;
        }
    }
    flush();
    return out + QStringLiteral("</w:r>");
}

// Holds references to both lists, so it must not outlive them.
class RowValues
{
public:
    RowValues(const QStringList &fields, const QStringList &row)
        : m_fields(fields)
        , m_row(row)
    {
    }
    // Nullopt means the data has no such field, and callers leave the field standing. An empty
    // string means an empty value or a row too short to reach it, and the field is replaced. Of
    // duplicate names the first wins.
    std::optional<QString> value(const QString &name) const
    {
        for (qsizetype i = 0; i < m_fields.size(); ++i)
            if (m_fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
                return i < m_row.size() ? m_row.at(i) : QString();
        return std::nullopt;
    }

private:
    const QStringList &m_fields;
    const QStringList &m_row;
};

QString mergeSimpleFields(const QString &body, const RowValues &values)
{
    static const QRegularExpression re(
        QStringLiteral("<w:fldSimple\\b[^>]*?\\bw:instr=\"([^\"]*)\"[^>]*?(?:/>|>(.*?)</w:fldSimple>)"),
        QRegularExpression::DotMatchesEverythingOption);
    QString out;
    qsizetype from = 0;
    for (auto it = re.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = mergeFieldName(xmlUnescaped(m.captured(1)));
        const std::optional<QString> value = name.isEmpty() ? std::nullopt : values.value(name);
        // The start offset stays put, so the skipped field is copied unchanged with the next
        // stretch of text.
        if (!value)
            continue;
        out += QStringView(body).mid(from, m.capturedStart(0) - from);
        out += valueRun(firstRunFormat(m.captured(2)), *value);
        from = m.capturedEnd(0);
    }
    out += QStringView(body).mid(from);
    return out;
}

// Walks the runs and tracks nesting: begin marks raise the depth, end marks lower it. The
// outermost field's instruction is gathered between its begin and separate marks, its format taken
// from the begin run.
QString mergeComplexFields(const QString &body, const RowValues &values)
{
    // White space or > must follow the name, which keeps w:rPr from being taken for a run.
    static const QRegularExpression run(
        QStringLiteral("<w:r(?:\\s[^>]*)?>.*?</w:r>"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression instrText(QStringLiteral("<w:instrText(?:\\s[^>]*)?>(.*?)</w:instrText>"),
        QRegularExpression::DotMatchesEverythingOption);
    // Offsets into the body, the end exclusive. Spans are recorded when the depth returns to 0, so
    // they come in order and do not overlap.
    struct Span {
        qsizetype start, end;
        QString text;
    };
    std::vector<Span> spans;
    int depth = 0;
    bool nested = false, inResult = false;
    qsizetype start = 0;
    QString instruction, format;
    for (auto it = run.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString r = m.captured(0);
        if (r.contains(QLatin1String("w:fldCharType=\"begin\""))) {
            if (depth++ == 0) {
                start = m.capturedStart(0);
                format = firstRunFormat(r);
                instruction.clear();
                nested = inResult = false;
            } else {
                nested = true;
            }
            continue;
        }
        // A stray end mark outside a field stops here too, so the depth cannot fall below zero.
        if (depth == 0)
            continue;
        // An instruction may be split over several runs, so its pieces are joined. This precedes
        // the separate check so that a run holding both still adds its text.
        if (depth == 1 && !inResult)
            for (auto t = instrText.globalMatch(r); t.hasNext();)
                instruction += xmlUnescaped(t.next().captured(1));
        if (r.contains(QLatin1String("w:fldCharType=\"separate\"")) && depth == 1)
            inResult = true;
        if (r.contains(QLatin1String("w:fldCharType=\"end\"")) && --depth == 0) {
            const qsizetype end = m.capturedEnd(0);
            const QString name = mergeFieldName(instruction);
            // A field across paragraphs or holding another field is left as it stands.
            if (!nested && !name.isEmpty() && !QStringView(body).mid(start, end - start).contains(u"</w:p>"))
                if (const std::optional<QString> value = values.value(name))
                    spans.push_back({ start, end, valueRun(format, *value) });
        }
    }
    QString out;
    qsizetype from = 0;
    // With spans 10 to 50 and 80 to 120, this copies characters 0 to 9, the first value, 50 to 79
    // and the second value; the rest from 120 follows after the loop.
    for (const Span &s : spans) {
        out += QStringView(body).mid(from, s.start - from);
        out += s.text;
        from = s.end;
    }
    out += QStringView(body).mid(from);
    return out;
}

} // namespace

bool readZipEntry(zip_t *z, const char *name, QByteArray &out)
{
    zip_stat_t st;
    zip_stat_init(&st);
    // The size an entry declares is the template's word: nothing beyond the cap is allocated.
    if (zip_stat(z, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > kMaxZipEntrySize)
        return false;
    zip_file_t *f = zip_fopen(z, name, 0);
    if (!f)
        return false;
    out = QByteArray(qsizetype(st.size), Qt::Uninitialized);
    // An error or a short read gives false. The buffer has been resized by then, so its contents
    // must not be used.
    const bool ok = zip_fread(f, out.data(), st.size) == zip_int64_t(st.size);
    zip_fclose(f);
    return ok;
}

QString mergeDataLine(const QStringList &values)
{
    return mergeDataRecord(values, MergeDataFormat {});
}

std::optional<MergeData> readMergeData(const QString &path, QString *error)
{
    return readMergeData(path, MergeDataFormat {}, error);
}

bool isBinaryWordDocument(const QByteArray &head)
{
    return head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"));
}

QByteArray mergePartXml(const QByteArray &xml, const QStringList &fields, const QStringList &row)
{
    const RowValues values(fields, row);
    // The second pass also scans values the first one inserted; their quotes are escaped, so a
    // value cannot pass for a w:fldCharType mark.
    return mergeComplexFields(mergeSimpleFields(QString::fromUtf8(xml), values), values).toUtf8();
}

QByteArray mergeDocumentXml(const QByteArray &documentXml, const MergeData &data)
{
    DocxDocument document;
    document.setPart(QStringLiteral("word/document.xml"), documentXml);
    return document.merged(data, false).part(QStringLiteral("word/document.xml"));
}

QString mergeDocx(const QString &templatePath, const MergeData &data, const QString &outputPath)
{
    DocxDocument document;
    // A load failure returns before anything is written, so an existing output file stays as it
    // was.
    if (const QString problem = document.load(templatePath); !problem.isEmpty())
        return problem;
    return document.merged(data, false).save(outputPath);
}

} // namespace office
