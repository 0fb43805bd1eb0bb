#include "platform/office/mailmerge.h"
#include "platform/office/docxparts.h"
#include "platform/office/mergedata.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <zip.h>

#include <vector>

namespace office
{

namespace
{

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
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// The field name of a MERGEFIELD instruction, or blank for any other field.
QString mergeFieldName(const QString &instruction)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*MERGEFIELD\\s+(?:\"([^\"]*)\"|([^\\s\\\\]+))"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(instruction);
    if (!m.hasMatch())
        return QString();
    return m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
}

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

class RowValues
{
public:
    RowValues(const QStringList &fields, const QStringList &row)
        : m_fields(fields)
        , m_row(row)
    {
    }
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
        if (!value)
            continue;
        out += QStringView(body).mid(from, m.capturedStart(0) - from);
        out += valueRun(firstRunFormat(m.captured(2)), *value);
        from = m.capturedEnd(0);
    }
    out += QStringView(body).mid(from);
    return out;
}

QString mergeComplexFields(const QString &body, const RowValues &values)
{
    static const QRegularExpression run(
        QStringLiteral("<w:r(?:\\s[^>]*)?>.*?</w:r>"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression instrText(QStringLiteral("<w:instrText(?:\\s[^>]*)?>(.*?)</w:instrText>"),
        QRegularExpression::DotMatchesEverythingOption);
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
        if (depth == 0)
            continue;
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
    const bool ok = zip_fread(f, out.data(), st.size) == zip_int64_t(st.size);
    zip_fclose(f);
    return ok;
}

namespace
{

bool readEntry(zip_t *z, const char *name, QByteArray &out)
{
    return readZipEntry(z, name, out);
}

bool replaceEntry(zip_t *z, const char *name, const QByteArray &data)
{
    // libzip reads the buffer at zip_close: it must outlive the archive's changes.
    void *copy = malloc(size_t(data.size()));
    if (!copy)
        return false;
    memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t *src = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
    if (!src) {
        free(copy);
        return false;
    }
    const zip_int64_t index = zip_name_locate(z, name, 0);
    if ((index >= 0 ? zip_file_replace(z, zip_uint64_t(index), src, 0) : zip_file_add(z, name, src, 0)) < 0) {
        zip_source_free(src);
        return false;
    }
    return true;
}

} // namespace

QString mergeDataLine(const QStringList &values)
{
    QStringList quoted;
    quoted.reserve(values.size());
    for (QString v : values)
        quoted << u'"' + v.replace(u'"', QLatin1String("\"\"")) + u'"';
    return quoted.join(u'\t');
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
    return mergeComplexFields(mergeSimpleFields(QString::fromUtf8(xml), values), values).toUtf8();
}

QByteArray mergeDocumentXml(const QByteArray &documentXml, const MergeData &data)
{
    const QString xml = QString::fromUtf8(documentXml);
    const qsizetype bodyTag = xml.indexOf(QLatin1String("<w:body"));
    const qsizetype bodyStart = bodyTag < 0 ? -1 : xml.indexOf(u'>', bodyTag) + 1;
    const qsizetype bodyEnd = xml.lastIndexOf(QLatin1String("</w:body>"));
    if (bodyStart <= 0 || bodyEnd < bodyStart)
        return documentXml;
    // The body's own section properties close the document once, after the last copy.
    qsizetype contentEnd = xml.lastIndexOf(QLatin1String("<w:sectPr"), bodyEnd);
    if (contentEnd < bodyStart
        || xml.indexOf(QLatin1String("</w:p>"), contentEnd) >= 0
            && xml.indexOf(QLatin1String("</w:p>"), contentEnd) < bodyEnd)
        contentEnd = bodyEnd;
    const QString content = xml.mid(bodyStart, contentEnd - bodyStart);
    QString body;
    for (qsizetype r = 0; r < data.rows.size(); ++r) {
        if (r > 0)
            body += QStringLiteral("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");
        const RowValues values(data.fields, data.rows.at(r));
        body += mergeComplexFields(mergeSimpleFields(content, values), values);
    }
    return (xml.left(bodyStart) + body + xml.mid(contentEnd)).toUtf8();
}

QString mergeDocx(const QString &templatePath, const MergeData &data, const QString &outputPath)
{
    QFile source(templatePath);
    if (!source.open(QIODevice::ReadOnly))
        return templatePath + QStringLiteral(": ") + source.errorString();
    const QByteArray head = source.peek(8);
    source.close();
    if (isBinaryWordDocument(head))
        return QStringLiteral("%1 is a binary Word document (.doc), which cannot be merged. Save it as a Word "
                              "document (.docx) and merge that file.")
            .arg(QFileInfo(templatePath).fileName());
    int err = 0;
    zip_t *in = zip_open(QFile::encodeName(templatePath).constData(), ZIP_RDONLY, &err);
    QByteArray document, settings;
    const bool read = in && readEntry(in, "word/document.xml", document);
    const bool hasSettings = in && readEntry(in, "word/settings.xml", settings);
    if (in)
        zip_close(in);
    if (!read)
        return QStringLiteral("%1 is not a Word document that can be merged.").arg(QFileInfo(templatePath).fileName());

    QFile::remove(outputPath);
    if (!QFile::copy(templatePath, outputPath))
        return QStringLiteral("Unable to write %1.").arg(outputPath);
    QFile::setPermissions(outputPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    zip_t *out = zip_open(QFile::encodeName(outputPath).constData(), 0, &err);
    if (!out) {
        QFile::remove(outputPath);
        return QStringLiteral("Unable to write %1.").arg(outputPath);
    }
    bool ok = replaceEntry(out, "word/document.xml", mergeDocumentXml(document, data));
    if (ok && hasSettings) {
        // The merged copy is a plain document: it must not ask for the data source again.
        static const QRegularExpression mailMerge(QStringLiteral("<w:mailMerge>.*?</w:mailMerge>|<w:mailMerge/>"),
            QRegularExpression::DotMatchesEverythingOption);
        ok = replaceEntry(out, "word/settings.xml", QString::fromUtf8(settings).remove(mailMerge).toUtf8());
    }
    if (!ok || zip_close(out) != 0) {
        if (!ok)
            zip_discard(out);
        QFile::remove(outputPath);
        return QStringLiteral("Unable to write %1.").arg(outputPath);
    }
    return QString();
}

} // namespace office
