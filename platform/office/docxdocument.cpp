/*
 * Holds a Word document as a list of named zip entries in memory and edits its XML as text with
 * regular expressions, not through an XML tree. Loading fills the list, converting an old binary
 * document first; the edits read a part, rewrite it and put it back; saving writes the list to a
 * new archive. Merging leaves the loaded template alone and returns a second document whose body
 * repeats the content once a row, with headers and footers of each row's own where the body's
 * section names them.
 */
#include "platform/office/docxdocument.h"

#include "platform/office/docxparts.h"
#include "platform/office/wordconvert.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

#include <cstdlib>
#include <cstring>

namespace office
{

namespace
{

// Bounds on what a template may make us hold, beyond each entry's own cap.
constexpr zip_int64_t kMaxEntries = 4096;
constexpr qsizetype kMaxTotalSize = 256 * 1024 * 1024;

const QString kDocumentPart = QStringLiteral("word/document.xml");

bool isHeaderOrFooter(const QString &name)
{
    // Anchored at both ends and without further slashes, so word/header1.xml matches and
    // word/_rels/header1.xml.rels does not.
    static const QRegularExpression re(QStringLiteral("^word/(header|footer)[^/]*\\.xml$"));
    return re.match(name).hasMatch();
}

// Splits a run's text at every occurrence found: the pieces around each stay runs of their own in
// the run's format, and each occurrence becomes what `replacement` makes of it in that format.
using RunReplacement = std::function<QString(const QString &runFormat)>;
QString replaceInRuns(const QString &xml, const QRegularExpression &find, const RunReplacement &replacement, int &count)
{
    // The guarded dots keep a match inside one run: group 1 is what comes before the text, group 3
    // the text and group 4 what follows it. Each run is searched by itself, so an occurrence must
    // lie within one run's text.
    static const QRegularExpression run(
        QStringLiteral("<w:r(?:\\s[^>]*)?>((?:(?!</w:r>).)*?)<w:t(\\s[^>]*)?>([^<]*)</w:t>((?:(?!</w:r>).)*?)</w:r>"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression format(
        QStringLiteral("<w:rPr>.*?</w:rPr>|<w:rPr/>"), QRegularExpression::DotMatchesEverythingOption);
    QString out;
    qsizetype from = 0;
    for (auto it = run.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A run with more than a format and one text (a tab, a break, a field character) is left.
        if (!m.captured(4).trimmed().isEmpty() || m.captured(1).contains(QLatin1String("<w:fldChar")))
            continue;
        // Matched on the unescaped text, so the pattern sees a plain & and the hit positions count
        // in this text, not in the XML.
        const QString text = xmlUnescaped(m.captured(3));
        QList<QRegularExpressionMatch> hits;
        for (auto h = find.globalMatch(text); h.hasNext();) {
            const QRegularExpressionMatch hit = h.next();
            // An empty match, as x* gives between other letters, would put in a replacement where
            // nothing was found.
            if (hit.capturedLength() > 0)
                hits << hit;
        }
        if (hits.isEmpty())
            continue;
        const QRegularExpressionMatch f = format.match(m.captured(1));
        const QString rPr = f.hasMatch() ? f.captured(0) : QString();
        auto textRun = [&](const QString &piece) -> QString {
            return piece.isEmpty() ? QString()
                                   : QStringLiteral("<w:r>") + rPr + QStringLiteral("<w:t xml:space=\"preserve\">")
                    + xmlEscaped(piece) + QStringLiteral("</w:t></w:r>");
        };
        QString replaced;
        qsizetype at = 0;
        // With NAME as the pattern, "Dear NAME," becomes a run with "Dear ", the replacement, and
        // a run with the comma; a piece of no length makes no run.
        for (const QRegularExpressionMatch &hit : hits) {
            replaced += textRun(text.mid(at, hit.capturedStart() - at));
            replaced += replacement(rPr);
            at = hit.capturedEnd();
            ++count;
        }
        replaced += textRun(text.mid(at));
        // Skipped runs are not copied one by one: `from` stays at the end of the last replaced
        // run, so they come along with the next gap or the final remainder.
        out += QStringView(xml).mid(from, m.capturedStart(0) - from);
        out += replaced;
        from = m.capturedEnd(0);
    }
    out += QStringView(xml).mid(from);
    return out;
}

// The body of document.xml: what lies before the copies, the content copied a row, the body's
// own section properties, and what follows them.
struct BodyParts {
    QString head, content, sectPr, tail;
};

// The four pieces joined in order give the input again, which lets the merge rebuild the part
// around its copies. Nothing comes back when the body's start or end tag is missing.
std::optional<BodyParts> splitBody(const QString &xml)
{
    const qsizetype bodyTag = xml.indexOf(QLatin1String("<w:body"));
    // A tag without its closing bracket makes this -1 + 1 = 0, which the check below refuses like
    // a missing tag.
    const qsizetype bodyStart = bodyTag < 0 ? -1 : xml.indexOf(u'>', bodyTag) + 1;
    const qsizetype bodyEnd = xml.lastIndexOf(QLatin1String("</w:body>"));
    if (bodyStart <= 0 || bodyEnd < bodyStart)
        return std::nullopt;
    qsizetype sect = xml.lastIndexOf(QLatin1String("<w:sectPr"), bodyEnd);
    const qsizetype paraAfter = sect < 0 ? -1 : xml.indexOf(QLatin1String("</w:p>"), sect);
    // Section properties with a paragraph end between them and the body's end sit inside that
    // paragraph and close an earlier section, so they stay in the content and sectPr comes out
    // empty.
    if (sect < bodyStart || (paraAfter >= 0 && paraAfter < bodyEnd))
        sect = bodyEnd;
    return BodyParts { xml.left(bodyStart), xml.mid(bodyStart, sect - bodyStart), xml.mid(sect, bodyEnd - sect),
        xml.mid(bodyEnd) };
}

// One copy of the content for a row; with `suppress`, a paragraph whose fields were all filled and
// that shows nothing but blanks afterwards is left out.
QString mergeContent(const QString &content, const QStringList &fields, const QStringList &row, bool suppress)
{
    static const QRegularExpression paragraph(
        QStringLiteral("<w:p(?:\\s[^>]*)?>.*?</w:p>"), QRegularExpression::DotMatchesEverythingOption);
    QString out;
    qsizetype from = 0;
    for (auto it = paragraph.globalMatch(content); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // What lies between paragraphs, such as the tags of a table, must be carried over in its
        // place, or the copy would no longer be well formed.
        out += office::mergePartXml(QStringView(content).mid(from, m.capturedStart(0) - from).toUtf8(), fields, row);
        from = m.capturedEnd(0);
        const QString p = m.captured(0);
        if (!p.contains(QLatin1String("MERGEFIELD"))) {
            out += p;
            continue;
        }
        const QString merged = QString::fromUtf8(office::mergePartXml(p.toUtf8(), fields, row));
        // A paragraph that was blank in the template never gets here, since it holds no field; one
        // with a field still unfilled is kept too.
        if (suppress && !merged.contains(QLatin1String("MERGEFIELD")) && docxText(merged.toUtf8()).trimmed().isEmpty())
            continue;
        out += merged;
    }
    out += QString::fromUtf8(office::mergePartXml(QStringView(content).mid(from).toUtf8(), fields, row));
    return out;
}

// Ends the section with the copy's last paragraph, whose properties take the section's; a
// paragraph of its own when the copy ends in a table.
QString closeSection(const QString &copies, const QString &sectPr)
{
    const qsizetype end = copies.lastIndexOf(QLatin1String("</w:p>"));
    const qsizetype table = copies.lastIndexOf(QLatin1String("</w:tbl>"));
    static const QRegularExpression paragraphStart(QStringLiteral("<w:p(?:\\s[^>]*)?>"));
    QRegularExpressionMatch start;
    const qsizetype at = end < 0 ? -1 : copies.lastIndexOf(paragraphStart, end, &start);
    // A new paragraph is also needed when the last one already closes a section. That happens when
    // a row's only paragraph was suppressed: the last one is then the previous row's, and it would
    // end up with two sets of section properties.
    if (at < 0 || table > end || copies.mid(at, end - at).contains(QLatin1String("<w:sectPr")))
        return copies + QStringLiteral("<w:p><w:pPr>") + sectPr + QStringLiteral("</w:pPr></w:p>");
    const qsizetype propsEnd = copies.indexOf(QLatin1String("</w:pPr>"), at);
    // Seven is the length of the opening properties tag, which must follow the paragraph's own tag
    // directly; the section then goes in as the last of these properties.
    if (copies.mid(at + start.capturedLength(), 7) == QLatin1String("<w:pPr>") && propsEnd >= 0 && propsEnd < end)
        return copies.left(propsEnd) + sectPr + copies.mid(propsEnd);
    const qsizetype inside = at + start.capturedLength();
    return copies.left(inside) + QStringLiteral("<w:pPr>") + sectPr + QStringLiteral("</w:pPr>") + copies.mid(inside);
}

} // namespace

QString docxText(const QByteArray &xml)
{
    static const QRegularExpression piece(QStringLiteral(
        "<w:t(?:\\s[^>]*)?>([^<]*)</w:t>|<w:tab/>|</w:p>|<w:br/>|<w:instrText[^>]*>[^<]*</w:instrText>"));
    QString out;
    for (auto it = piece.globalMatch(QString::fromUtf8(xml)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString all = m.captured(0);
        // The tab tag begins with the same characters as the text tag, hence the second test.
        // Field instructions match the pattern but fit no branch, so they add nothing to the text.
        if (all.startsWith(QLatin1String("<w:t")) && !all.startsWith(QLatin1String("<w:tab")))
            out += xmlUnescaped(m.captured(1));
        else if (all == QLatin1String("<w:tab/>"))
            out += u'\t';
        else if (all == QLatin1String("</w:p>") || all == QLatin1String("<w:br/>"))
            out += u'\n';
    }
    return out;
}

QString DocxDocument::load(const QString &path)
{
    // Cleared first, so that a failed load leaves an empty document and not the previous one.
    m_entries.clear();
    const QString name = QFileInfo(path).fileName();
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return path + QStringLiteral(": ") + source.errorString();
    const QByteArray head = source.peek(8);
    source.close();
    if (isBinaryWordDocument(head)) {
        // Held in memory once read: the converted file may go with its folder.
        const ConvertedDocument converted = convertBinaryWordDocument(path);
        if (!converted.error.isEmpty())
            return converted.error;
        QFile result(converted.path);
        // The result is checked before the recursive call: an output that was still binary would
        // be converted again without end.
        if (!result.open(QIODevice::ReadOnly) || isBinaryWordDocument(result.peek(8)))
            return QStringLiteral("%1 could not be converted from a binary Word document (.doc).").arg(name);
        result.close();
        if (const QString problem = load(converted.path); !problem.isEmpty())
            return QStringLiteral("%1 was converted from a binary Word document (.doc), but: %2").arg(name, problem);
        return QString();
    }
    const QString broken = QStringLiteral("%1 is not a Word document that can be merged.").arg(name);
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return broken;
    const zip_int64_t count = zip_get_num_entries(z, 0);
    qsizetype total = 0;
    bool ok = count > 0 && count <= kMaxEntries;
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        const char *entry = zip_get_name(z, zip_uint64_t(i), 0);
        if (!entry) {
            ok = false;
            break;
        }
        // Folder entries have no data to hold, and so they are not written back on save either.
        if (QByteArray(entry).endsWith('/'))
            continue;
        QByteArray data;
        // The total grows only after a successful read, and the loop ends with the entry that
        // passes the limit.
        ok = readZipEntry(z, entry, data) && (total += data.size()) <= kMaxTotalSize;
        if (ok)
            m_entries.emplace_back(QString::fromUtf8(entry), data);
    }
    zip_close(z);
    if (!ok || part(kDocumentPart).isEmpty()) {
        m_entries.clear();
        return broken;
    }
    return QString();
}

QString DocxDocument::save(const QString &path) const
{
    const QString failed = QStringLiteral("Unable to write %1.").arg(path);
    // ZIP_EXCL refuses an existing file, so the old one goes first; it is gone even if the save
    // then fails.
    QFile::remove(path);
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &err);
    if (!z)
        return failed;
    bool ok = true;
    for (const auto &[name, data] : m_entries) {
        // libzip reads the buffer at zip_close and frees it then.
        void *copy = std::malloc(size_t(std::max<qsizetype>(data.size(), 1)));
        // At least one byte is asked for, since malloc(0) may return null and an empty entry would
        // then look like a lack of memory.
        if (!copy) {
            ok = false;
            break;
        }
        std::memcpy(copy, data.constData(), size_t(data.size()));
        zip_source_t *src = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
        // Until the source exists the buffer must be freed here; afterwards freeing the source
        // frees the buffer, and once the entry is added the archive owns the source.
        if (!src) {
            std::free(copy);
            ok = false;
            break;
        }
        if (zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            ok = false;
            break;
        }
    }
    if (!ok) {
        zip_discard(z);
        QFile::remove(path);
        return failed;
    }
    if (zip_close(z) != 0) {
        // A failed close leaves the archive open, so it still has to be discarded.
        zip_discard(z);
        QFile::remove(path);
        return failed;
    }
    // The file is written by the close, so its rights, read and write for the owner alone, are set
    // last.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return QString();
}

// An absent part and an empty one look the same to the caller.
QByteArray DocxDocument::part(const QString &name) const
{
    for (const auto &[n, data] : m_entries)
        if (n == name)
            return data;
    return QByteArray();
}

void DocxDocument::setPart(const QString &name, const QByteArray &data)
{
    // Replaced in place, so the entries keep their order; a new part goes to the end.
    for (auto &[n, d] : m_entries)
        if (n == name) {
            d = data;
            return;
        }
    m_entries.emplace_back(name, data);
}

QStringList DocxDocument::headerFooterParts() const
{
    QStringList out;
    for (const auto &[name, data] : m_entries)
        if (isHeaderOrFooter(name))
            out << name;
    return out;
}

int DocxDocument::addMergeField(const QString &text, const QString &field, bool headersToo, const FindOptions &options)
{
    const QString name = field.trimmed();
    if (text.isEmpty() || name.isEmpty())
        return 0;
    const QRegularExpression find = findExpression(text, options);
    if (!find.isValid())
        return 0;
    // A name with a blank needs quotes, or the field's name would end at the first word: First
    // name gives MERGEFIELD "First name".
    const QString instr = QStringLiteral(" MERGEFIELD ")
        + (name.contains(u' ') ? QStringLiteral("\"%1\"").arg(name) : name) + QStringLiteral(" ");
    const RunReplacement mergeField = [&](const QString &rPr) -> QString {
        // The text shown until a merge fills the field is its name between « and », in the format
        // of the run it replaces.
        return QStringLiteral("<w:fldSimple w:instr=\"") + xmlEscaped(instr) + QStringLiteral("\"><w:r>") + rPr
            + QStringLiteral("<w:t>") + xmlEscaped(QChar(0xAB) + name + QChar(0xBB))
            + QStringLiteral("</w:t></w:r></w:fldSimple>");
    };
    int count = 0;
    QStringList parts { kDocumentPart };
    if (headersToo)
        parts += headerFooterParts();
    for (const QString &p : parts)
        setPart(p, replaceInRuns(QString::fromUtf8(part(p)), find, mergeField, count).toUtf8());
    return count;
}

DocxDocument DocxDocument::merged(const MergeData &data, bool suppressBlankLines) const
{
    // Parts are read from this object and written to `out`, so each row starts from the template's
    // unfilled fields.
    DocxDocument out = *this;
    const QString xml = QString::fromUtf8(part(kDocumentPart));
    const std::optional<BodyParts> body = splitBody(xml);
    if (!body)
        return out;
    const QString rels = QString::fromUtf8(part(QStringLiteral("word/_rels/document.xml.rels")));
    QString newRels = rels, types = QString::fromUtf8(part(QStringLiteral("[Content_Types].xml")));
    // The headers and footers the section names: relationship id -> part.
    static const QRegularExpression reference(
        QStringLiteral("<w:(?:header|footer)Reference\\b[^>]*?\\br:id=\"([^\"]+)\"[^>]*/>"));
    QHash<QString, QString> targets;
    for (auto it = reference.globalMatch(body->sectPr); it.hasNext();) {
        const QString id = it.next().captured(1);
        const QRegularExpression rel(
            QStringLiteral("<Relationship\\b[^>]*?\\bId=\"%1\"[^>]*>").arg(QRegularExpression::escape(id)));
        const QRegularExpressionMatch r = rel.match(rels);
        static const QRegularExpression target(QStringLiteral("\\bTarget=\"([^\"]+)\""));
        // An id without a relationship leaves an empty text here, which matches nothing, and is
        // skipped.
        const QRegularExpressionMatch t = target.match(r.captured(0));
        if (t.hasMatch() && isHeaderOrFooter(QStringLiteral("word/") + t.captured(1)))
            targets.insert(id, t.captured(1));
    }
    // Sections are used only when a header or footer was found and both lists can take new
    // entries. Otherwise the copies share the body's own section properties and are parted by page
    // breaks.
    const bool sections = !targets.isEmpty() && rels.contains(QLatin1String("</Relationships>"))
        && types.contains(QLatin1String("</Types>"));

    QString copies;
    for (qsizetype r = 0; r < data.rows.size(); ++r) {
        const QStringList &row = data.rows.at(r);
        const bool last = r + 1 == data.rows.size();
        if (!sections && r > 0)
            copies += QStringLiteral("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");
        copies += mergeContent(body->content, data.fields, row, suppressBlankLines);
        if (!sections)
            continue;
        // This copy's section: its own headers and footers, filled from its row.
        QString sectPr = body->sectPr;
        for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
            // For the second row, header1.xml under rId7 becomes m2_header1.xml under
            // rIdMerge2_rId7, so the rows' copies do not collide.
            const QString target = QStringLiteral("m%1_").arg(r + 1) + it.value();
            const QString id = QStringLiteral("rIdMerge%1_").arg(r + 1) + it.key();
            const QString source = QStringLiteral("word/") + it.value();
            out.setPart(QStringLiteral("word/") + target, mergePartXml(part(source), data.fields, row));
            const QString sourceRels = QStringLiteral("word/_rels/") + it.value() + QStringLiteral(".rels");
            // Ids inside a header are looked up in its own relationship file, so pictures or links
            // there need that file under the copy's name too.
            if (!part(sourceRels).isEmpty())
                out.setPart(QStringLiteral("word/_rels/") + target + QStringLiteral(".rels"), part(sourceRels));
            const QString type
                = it.value().startsWith(QLatin1String("header")) ? QStringLiteral("header") : QStringLiteral("footer");
            newRels.insert(newRels.lastIndexOf(QLatin1String("</Relationships>")),
                QStringLiteral("<Relationship Id=\"%1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                               "relationships/%2\" Target=\"%3\"/>")
                    .arg(id, type, target));
            types.insert(types.lastIndexOf(QLatin1String("</Types>")),
                QStringLiteral("<Override PartName=\"/word/%1\" ContentType=\"application/"
                               "vnd.openxmlformats-officedocument.wordprocessingml.%2+xml\"/>")
                    .arg(target, type));
            sectPr.replace(QStringLiteral("r:id=\"%1\"").arg(it.key()), QStringLiteral("r:id=\"%1\"").arg(id));
        }
        if (!last) {
            // Every section but the body's last one closes in a paragraph of its own.
            static const QRegularExpression type(QStringLiteral("<w:type\\b[^>]*/>"));
            // An old type is removed first, so that the section has just the one that starts a new
            // page.
            sectPr.remove(type);
            sectPr.replace(QRegularExpression(QStringLiteral("^<w:sectPr([^>]*)>")),
                QStringLiteral("<w:sectPr\\1><w:type w:val=\"nextPage\"/>"));
            copies = closeSection(copies, sectPr);
        } else {
            copies += sectPr;
        }
    }
    // With sections the last row's properties already stand at the end of the copies, so the
    // original ones are left out. Without rows nothing was copied, and the body keeps only its
    // section properties.
    const QString tail = sections && !data.rows.isEmpty() ? QString() : body->sectPr;
    out.setPart(kDocumentPart, (body->head + copies + tail + body->tail).toUtf8());
    if (sections && !data.rows.isEmpty()) {
        out.setPart(QStringLiteral("word/_rels/document.xml.rels"), newRels.toUtf8());
        out.setPart(QStringLiteral("[Content_Types].xml"), types.toUtf8());
    }
    const QByteArray settings = part(QStringLiteral("word/settings.xml"));
    if (!settings.isEmpty()) {
        // The merged copy is a plain document: it must not ask for the data source again.
        static const QRegularExpression mailMerge(QStringLiteral("<w:mailMerge>.*?</w:mailMerge>|<w:mailMerge/>"),
            QRegularExpression::DotMatchesEverythingOption);
        out.setPart(QStringLiteral("word/settings.xml"), QString::fromUtf8(settings).remove(mailMerge).toUtf8());
    }
    return out;
}

int DocxDocument::replaceText(const QString &target, const QString &text)
{
    if (target.isEmpty())
        return 0;
    // Escaped, so that a dot or bracket in the target stands for itself; headers and footers are
    // left alone.
    return replaceMatches(
        QRegularExpression(QRegularExpression::escape(target), QRegularExpression::CaseInsensitiveOption), text, false);
}

int DocxDocument::replaceMatches(const QRegularExpression &find, const QString &text, bool headersToo)
{
    // Apart from the XML escaping the text goes in as it is: \1 is not filled with a captured
    // group.
    const RunReplacement plain = [&](const QString &rPr) -> QString {
        return QStringLiteral("<w:r>") + rPr + QStringLiteral("<w:t xml:space=\"preserve\">") + xmlEscaped(text)
            + QStringLiteral("</w:t></w:r>");
    };
    int count = 0;
    QStringList parts { kDocumentPart };
    if (headersToo)
        parts += headerFooterParts();
    for (const QString &p : parts)
        setPart(p, replaceInRuns(QString::fromUtf8(part(p)), find, plain, count).toUtf8());
    return count;
}

namespace
{

// The element with that attribute set to the value.
QString withAttribute(QString element, const QString &name, int value)
{
    const QRegularExpression existing(QStringLiteral("\\sw:%1=\"[^\"]*\"").arg(name));
    const QString attribute = QStringLiteral(" w:%1=\"%2\"").arg(name).arg(value);
    if (existing.match(element).hasMatch())
        return element.replace(existing, attribute);
    // A new attribute goes before the closing slash, so the element must be self-closing.
    return element.insert(element.lastIndexOf(QLatin1String("/>")), attribute);
}

// Gives a section's properties the element `name`, made by `make` from the one it holds (blank
// when none): in its place, else after the elements the schema puts before it.
QString withSectionElement(const QString &sectPr, const QString &name, const QStringList &before,
    const std::function<QString(const QString &old)> &make)
{
    const QRegularExpression own(QStringLiteral("<w:%1\\b[^>]*/>").arg(name));
    if (const QRegularExpressionMatch m = own.match(sectPr); m.hasMatch())
        return sectPr.left(m.capturedStart()) + make(m.captured()) + sectPr.mid(m.capturedEnd());
    // Starts just inside the opening tag and moves past the last of the earlier elements found.
    // With a header reference followed by a type, a new pgSz lands after the type.
    qsizetype at = sectPr.indexOf(u'>') + 1;
    for (const QString &e : before) {
        const QRegularExpression earlier(QStringLiteral("<w:%1\\b(?:[^>]*/>|.*?</w:%1>)").arg(e),
            QRegularExpression::DotMatchesEverythingOption);
        for (auto it = earlier.globalMatch(sectPr); it.hasNext();)
            at = std::max(at, it.next().capturedEnd());
    }
    return sectPr.left(at) + make(QString()) + sectPr.mid(at);
}

// Every section's properties of the document part edited; a body without any gets one.
QString editSections(const QString &xml, const std::function<QString(const QString &sectPr)> &edit)
{
    static const QRegularExpression section(
        QStringLiteral("<w:sectPr\\b[^>]*/>|<w:sectPr\\b.*?</w:sectPr>"), QRegularExpression::DotMatchesEverythingOption);
    QString out;
    qsizetype from = 0;
    bool any = false;
    for (auto it = section.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString sectPr = m.captured();
        // A self-closing element has no inside to insert into, so it is opened up before the edit.
        if (sectPr.endsWith(QLatin1String("/>")))
            sectPr = sectPr.chopped(2) + QStringLiteral("></w:sectPr>");
        out += QStringView(xml).mid(from, m.capturedStart() - from);
        out += edit(sectPr);
        from = m.capturedEnd();
        any = true;
    }
    out += QStringView(xml).mid(from);
    const qsizetype bodyEnd = out.lastIndexOf(QLatin1String("</w:body>"));
    // Placed last in the body, where the format expects the properties of the final section.
    if (!any && bodyEnd >= 0)
        out.insert(bodyEnd, edit(QStringLiteral("<w:sectPr></w:sectPr>")));
    return out;
}

const QStringList kBeforePageSize = { QStringLiteral("headerReference"), QStringLiteral("footerReference"),
    QStringLiteral("footnotePr"), QStringLiteral("endnotePr"), QStringLiteral("type") };

} // namespace

void DocxDocument::setPageSize(int width, int height, bool landscape)
{
    const auto edit = [&](const QString &sectPr) {
        return withSectionElement(sectPr, QStringLiteral("pgSz"), kBeforePageSize, [&](const QString &old) {
            QString e = old.isEmpty() ? QStringLiteral("<w:pgSz/>") : old;
            // Removed in either case, so that a page turned back to upright keeps no landscape
            // mark.
            e.remove(QRegularExpression(QStringLiteral("\\sw:orient=\"[^\"]*\"")));
            // Width and height are those of the upright page and are swapped for landscape: 11906
            // by 16838 gives w 16838 and h 11906.
            e = withAttribute(withAttribute(e, QStringLiteral("w"), landscape ? height : width), QStringLiteral("h"),
                landscape ? width : height);
            return landscape ? e.insert(e.lastIndexOf(QLatin1String("/>")), QStringLiteral(" w:orient=\"landscape\"")) : e;
        });
    };
    setPart(kDocumentPart, editSections(QString::fromUtf8(part(kDocumentPart)), edit).toUtf8());
}

void DocxDocument::setPageMargins(int top, int bottom, int left, int right)
{
    const QStringList before = kBeforePageSize + QStringList { QStringLiteral("pgSz") };
    const auto edit = [&](const QString &sectPr) {
        return withSectionElement(sectPr, QStringLiteral("pgMar"), before, [&](const QString &old) {
            // The schema also requires header, footer and gutter, so a new element starts with
            // them; an existing one keeps its own values.
            QString e = old.isEmpty() ? QStringLiteral("<w:pgMar w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>") : old;
            e = withAttribute(e, QStringLiteral("top"), top);
            e = withAttribute(e, QStringLiteral("right"), right);
            e = withAttribute(e, QStringLiteral("bottom"), bottom);
            return withAttribute(e, QStringLiteral("left"), left);
        });
    };
    setPart(kDocumentPart, editSections(QString::fromUtf8(part(kDocumentPart)), edit).toUtf8());
}

QStringList DocxDocument::headerFooterTexts() const
{
    QStringList out;
    // The texts come in the order of the entries, not in the order in which sections use them.
    for (const QString &p : headerFooterParts())
        out << docxText(part(p));
    return out;
}

QString DocxDocument::bodyText() const
{
    return docxText(part(kDocumentPart));
}

} // namespace office
