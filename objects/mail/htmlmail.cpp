/*
 * Prepares HTML mail bodies in three ways: it turns local pictures into "cid:" references for
 * embedding, turns "cid:" references back into temporary picture files for display, and reduces
 * HTML to plain text. The two picture paths share one working state: the body goes into EMAILBODY,
 * PARSETAGS fills ALLTAGQ from it, PARSEATTRIBUTES fills ATTRIBUTEQ from those tags, and the
 * references are then rewritten in EMAILBODY. That order matters, and both entry points clear the
 * queues first. The display path also keeps the image bytes in memory for imageFor. The text path
 * leaves the queues alone and runs the body through repeated REPLACEHTMLELEMENT passes.
 */
#include "objects/mail/htmlmail.h"

#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_recmath.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

using namespace kmdata;
using kmcrm::sameKey;

namespace
{

// Maps one character at a time so the result has the same length as the input. QString::toUpper
// may lengthen text ("ß" becomes "SS"), and then a position found in the upper-cased copy would no
// longer fit the original, which the parsing here relies on.
QString upperEach(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        c = c.toUpper();
    return out;
}

// A stored part name made into a plain file name: letters, digits, ".", "-" and "_" only, so it
// neither leaves the folder nor needs escaping in the body.
QString plainFileName(const QString &name)
{
    // Backslashes become slashes first so that one search finds the last folder separator of
    // either kind: "..\mail\my logo.png" is cut to "my logo.png" and ends as "my_logo.png".
    // Without a separator lastIndexOf gives -1, and mid(0) keeps the whole name.
    QString base = name;
    base.replace(u'\\', u'/');
    base = base.mid(base.lastIndexOf(u'/') + 1);
    QString out;
    // The limit below 0x80 is needed because isLetterOrNumber also accepts letters outside ASCII;
    // "é" becomes "_".
    for (QChar c : base)
        out += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'.' || c == u'-' || c == u'_' ? c : u'_';
    // Leading dots go, so ".png" becomes "png". A name of dots alone comes back empty, which the
    // caller covers by putting its own prefix in front.
    while (out.startsWith(u'.'))
        out.remove(0, 1);
    return out;
}

// The end of a "cid:" reference: a quote, a blank or the tag's end.
qsizetype referenceEnd(const QString &body, qsizetype from)
{
    // With no terminator the reference runs to the end of the body, so the result is at most
    // body.size() and can be used directly as an end position.
    qsizetype i = from;
    while (i < body.size()) {
        const QChar c = body[i];
        if (c == u'"' || c == u'\'' || c == u'>' || c.isSpace())
            break;
        ++i;
    }
    return i;
}

// Tests for "cid:" at `at` in any case. The view is cut at the end of the string, so a shorter
// rest compares unequal and needs no length check.
bool startsCid(const QString &s, qsizetype at = 0)
{
    return QStringView(s).mid(at, 4).compare(u"cid:", Qt::CaseInsensitive) == 0;
}

} // namespace

CHTMLMAIL::CHTMLMAIL(abc::Context &context)
    : BizObject(context)
{
}

// The HTML returned by SHOWEMBEDDEDIMAGES points at temporary files that are deleted here, so it
// can be shown from those files only while this object lives.
CHTMLMAIL::~CHTMLMAIL()
{
    DELETEIMAGEFILES();
}

// Appends one Tag for each stretch of EMAILBODY from `openText` through the next `closeText`,
// filed under the upper-cased `tagName`. It adds to ALLTAGQ without clearing it, so a caller
// starting on a new body empties the queue first.
void CHTMLMAIL::PARSETAGS(const QString &openText, const QString &tagName, const QString &closeText)
{
    EMAILBODYLEN = rt::clip(EMAILBODY).size();
    EMAILBODY_UPPER = upperEach(EMAILBODY.left(EMAILBODYLEN));
    const QString open = upperEach(rt::clip(openText));
    const QString close = upperEach(rt::clip(closeText));
    const QString name = upperEach(rt::clip(tagName));
    // An empty marker would be found at every position and match nothing useful.
    if (open.isEmpty() || close.isEmpty())
        return;
    CURRENTPOSITION = 0;
    while (CURRENTPOSITION < EMAILBODYLEN) {
        // The search runs on the upper-cased copy but the tag is cut from EMAILBODY at the same
        // positions, so LINESTR keeps the case of file names. A tag without its closing text ends
        // the scan.
        const qsizetype start = EMAILBODY_UPPER.indexOf(open, CURRENTPOSITION);
        if (start < 0)
            return;
        CURRENTPOSITION = start + open.size();
        const qsizetype end = EMAILBODY_UPPER.indexOf(close, CURRENTPOSITION);
        if (end < 0)
            return;
        CURRENTPOSITION = end + close.size();
        kmcrm::insertSorted(ALLTAGQ, Tag { name, EMAILBODY.mid(start, CURRENTPOSITION - start), newOid() },
            [](const Tag &a, const Tag &b) { return a.NAME < b.NAME; });
    }
}

// Reads one attribute from the tags already in ALLTAGQ under `tagName`, so PARSETAGS has to run
// first. Each result carries its tag's OID in SOID, which is how MAKECIDREFS pairs the two queues.
void CHTMLMAIL::PARSEATTRIBUTES(const QString &tagName, const QString &attributeName)
{
    const QString tag = upperEach(rt::clip(tagName));
    const QString attribute = upperEach(rt::clip(attributeName));
    QStringList owners;
    for (const Tag &t : ALLTAGQ)
        if (t.NAME == tag)
            owners.append(t.OID);
    // Drops what was collected before for these tags, whatever the attribute, so repeating a call
    // does not double the entries.
    std::erase_if(ATTRIBUTEQ, [&](const Attribute &a) { return owners.contains(a.SOID); });

    // Two spellings are looked for, "SRC=" and "SRC =", and blanks after the equals sign are
    // skipped below.
    for (const QString &pattern : QStringList { attribute + u'=', attribute + QStringLiteral(" =") }) {
        for (const Tag &t : ALLTAGQ) {
            if (t.NAME != tag)
                continue;
            const QString line = rt::clip(t.LINESTR);
            const qsizetype at = upperEach(line).indexOf(pattern);
            if (at < 0)
                continue;
            qsizetype start = at + pattern.size();
            while (start < line.size() && line[start].isSpace())
                ++start;
            // For <img src="a b.png"> the pattern is found at 5, the quote stands at 9, and the
            // value runs from 10 up to the closing quote at 17, giving a b.png with its blank. -1
            // means no end is known yet.
            qsizetype end = -1;
            const QChar quote = start < line.size() ? line[start] : QChar();
            if (quote == u'"' || quote == u'\'') {
                ++start;
                end = line.indexOf(quote, start);
            }
            // Reached for an unquoted value and also when the closing quote is missing; the value
            // then ends at a blank, ">" or a double quote.
            if (end < 0) {
                end = start;
                while (end < line.size() && !line[end].isSpace() && line[end] != u'>' && line[end] != u'"')
                    ++end;
            }
            kmcrm::insertSorted(ATTRIBUTEQ, Attribute { t.OID, attribute, line.mid(start, end - start) },
                [](const Attribute &a, const Attribute &b) {
                    return a.SOID != b.SOID ? a.SOID < b.SOID : a.ATTRNAME < b.ATTRNAME;
                });
        }
    }
}

// Gives the absolute path an image source names, or an empty string when it is not a local file,
// as with "http:", "cid:" or a relative path. The "file:" form goes through QUrl, which decodes
// percent escapes; a bare path is taken literally.
QString CHTMLMAIL::localPath(const QString &src)
{
    const QString value = src.trimmed();
    if (value.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QUrl url(value);
        // A "file:" URL may name a host; only an empty one or "localhost" means this machine.
        if (!url.isValid() || !(url.host().isEmpty() || sameKey(url.host(), QStringLiteral("localhost"))))
            return QString();
        const QString path = url.toLocalFile();
        return QDir::isAbsolutePath(path) ? path : QString();
    }
    // A path, not an address: no scheme before it.
    if (!value.startsWith(u'/'))
        return QString();
    return value;
}

// Decides by the first bytes of the file and not by its extension, so a text file named "x.png" is
// not embedded.
bool CHTMLMAIL::isLocalImageFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isReadable())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(16);
    // The patterns holding zero bytes are given with their length. As plain C strings they would
    // stop at the first zero; the one that starts with zero would be empty and match every file.
    // The last test skips the four bytes between "RIFF" and "WEBP".
    return head.startsWith("GIF87a") || head.startsWith("GIF89a") || head.startsWith("\x89PNG\r\n\x1a\n")
        || head.startsWith("\xff\xd8\xff") || head.startsWith("BM") || head.startsWith(QByteArray("II*\0", 4))
        || head.startsWith(QByteArray("MM\0*", 4)) || head.startsWith(QByteArray("\0\0\1\0", 4))
        || (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP");
}

// Returns the body with its local pictures referenced by "cid:", and adds the files to attach to
// `embedded` in the order their ids were given out. `embedded` is appended to, not cleared. With
// nothing to embed the input comes back as it was.
QString CHTMLMAIL::EMBEDPICTURES(const QString &html, QStringList &embedded)
{
    EMAILBODY = html;
    ALLTAGQ.clear();
    ATTRIBUTEQ.clear();
    PARSETAGS(QStringLiteral("<img"), QStringLiteral("IMG"), QStringLiteral(">"));
    PARSEATTRIBUTES(QStringLiteral("IMG"), QStringLiteral("SRC"));
    MAKECIDREFS();
    if (CIDFILES.empty())
        return html;
    for (const EmbeddedFile &f : CIDFILES)
        embedded << f.PATH;
    return EMAILBODY;
}

// Rewrites EMAILBODY in place and lists in CIDFILES each file once with its id. Tag and attribute
// names are compared in upper case because the parsers store them so.
void CHTMLMAIL::MAKECIDREFS()
{
    CIDFILES.clear();
    for (const Tag &t : ALLTAGQ) {
        if (t.NAME != QStringLiteral("IMG"))
            continue;
        for (const Attribute &a : ATTRIBUTEQ) {
            if (a.SOID != t.OID || a.ATTRNAME != QStringLiteral("SRC"))
                continue;
            const QString value = rt::clip(a.ATTRIBUTE);
            if (value.isEmpty())
                continue;
            // Searched afresh for each attribute because earlier replacements shift the text. When
            // one picture is used twice, the first attribute rewrites the first occurrence and the
            // second finds the one that remains.
            const qsizetype at = EMAILBODY.indexOf(value);
            if (at < 0)
                continue;
            const QString path = localPath(value);
            if (!isLocalImageFile(path))
                continue;
            // Pictures of the same name from different folders get ids of their own.
            const QString name = QFileInfo(path).fileName();
            QString cid = name;
            // Tries ids until one is free or already belongs to this very path. /a/logo.png gets
            // "logo.png" and /b/logo.png gets "2_logo.png"; a second use of /b/logo.png passes
            // over "logo.png", meets its own "2_logo.png" and reuses it without a new entry.
            for (int n = 2;; ++n) {
                const auto same = std::find_if(
                    CIDFILES.begin(), CIDFILES.end(), [&](const EmbeddedFile &f) { return f.CID == cid; });
                if (same == CIDFILES.end()) {
                    CIDFILES.push_back({ cid, path });
                    break;
                }
                if (same->PATH == path)
                    break;
                cid = QString::number(n) + u'_' + name;
            }
            EMAILBODY.replace(at, value.size(), QStringLiteral("cid:") + cid);
        }
    }
}

// Cuts from the first "<body" through the first "</body>", tags included; 7 is the length of
// "</BODY>". In "<html><body>Hi</body></html>" start is 6 and end is 14, so 15 characters are
// taken. If either tag is missing or they stand in the wrong order, the whole text is returned.
QString CHTMLMAIL::GETBODYPART(const QString &html)
{
    const QString upper = upperEach(html);
    const qsizetype start = upper.indexOf(QStringLiteral("<BODY"));
    const qsizetype end = upper.indexOf(QStringLiteral("</BODY>"));
    if (start < 0 || end < start)
        return html;
    return html.mid(start, end + 7 - start);
}

// Writes the message's stored parts to temporary files and puts their paths where the body has
// "cid:" references. Three passes match parts to references, from the strictest to the loosest, so
// that a sure match is made before a guess can take its reference. `source` picks the table, 0 or
// 1; with another value no parts are read and the body comes back unchanged.
QString CHTMLMAIL::SHOWEMBEDDEDIMAGES(
    const QString &html, const QString &messageOid, const QString &folder, std::uint8_t source)
{
    struct Part {
        QString EMBEDFILE;
        QString path;
        // Set once the part's path stands in the body, so that the later passes leave the part
        // out.
        bool MARK = false;
    };
    std::vector<Part> parts;
    CIDIMAGEFILEQ.clear();
    m_byPath.clear();
    m_byCid.clear();

    struct Stored {
        QString name;
        QByteArray blob;
    };
    std::vector<Stored> stored;
    // Generic over the table because both record types carry the same fields. The walk starts at
    // the message's key and ends at the first row of another message; rows of another TYPE1 are
    // passed over without ending it.
    auto read = [&](abc::FileManager &fm, auto &row) {
        if (!openTable(fm))
            return;
        fm.clearBuffer();
        row.SOID = messageOid;
        row.TYPE1 = "E";
        fm.setFrom(fm.info().keyIndex("DK_SOID"));
        while (fm.next().ok() && sameKey(row.SOID, messageOid))
            if (sameKey(row.TYPE1, QStringLiteral("E")))
                stored.push_back({ row.FILE_ATTACH, row.FILE_BLOB });
    };
    if (source == 0)
        read(Access_KM_RECMATH(context()), KM_RECMATH_RECORD(context()));
    else if (source == 1)
        read(Access_KM_PMBOXF(context()), KM_PMBOXF_RECORD(context()));

    for (const Stored &s : stored) {
        rt::FileError error;
        // The folder is made only when there is a part to write, and is kept for later calls until
        // DELETEIMAGEFILES removes it.
        if (m_imageDir.isEmpty())
            m_imageDir = rt::createTempDir(QStringLiteral("mailimages"), &error,
                rt::clip(folder).isEmpty() ? QString() : QFileInfo(rt::clip(folder)).absoluteFilePath());
        QString path;
        QString why = error.text();
        if (!m_imageDir.isEmpty()) {
            // NewOnly makes the open fail on an existing file instead of overwriting it. Only that
            // clash is worth another random name, so any other failure ends the attempts at once.
            for (int attempt = 0; attempt < 20 && path.isEmpty(); ++attempt) {
                const QString name = QStringLiteral("Img%1").arg(QRandomGenerator::global()->bounded(1, 1000000))
                    + plainFileName(s.name);
                QFile f(m_imageDir + u'/' + name);
                if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                    // The write may only fill a buffer, so flush is needed to bring out a failure
                    // such as a full disk while it can still be reported.
                    if (f.write(s.blob) == s.blob.size() && f.flush()) {
                        path = f.fileName();
                    } else {
                        // The error text is taken before close, which resets it. The partly
                        // written file is then removed.
                        why = f.errorString();
                        f.close();
                        f.remove();
                        break;
                    }
                } else if (f.error() != QFileDevice::OpenError || !QFileInfo::exists(f.fileName())) {
                    why = f.errorString();
                    break;
                }
            }
        }
        // A part that could not be written is reported and skipped; the remaining parts are still
        // handled.
        if (path.isEmpty()) {
            rt::message(QStringLiteral("Unable to process embedded image.|") + why, rt::kInformationWindow);
            continue;
        }
        CIDIMAGEFILEQ.append(path);
        parts.push_back({ s.name, path });
        m_byPath.insert(path, s.blob);
        // Among parts of the same name the first answers for the "cid:" name; the others are still
        // reachable by path.
        if (!m_byCid.contains(s.name))
            m_byCid.insert(s.name, s.blob);
    }

    EMAILBODY = html;
    ALLTAGQ.clear();
    ATTRIBUTEQ.clear();
    if (parts.empty())
        return EMAILBODY;
    PARSETAGS(QStringLiteral("<img"), QStringLiteral("img"), QStringLiteral(">"));
    PARSEATTRIBUTES(QStringLiteral("img"), QStringLiteral("src"));

    // References by the part's own stored name.
    for (const Attribute &a : ATTRIBUTEQ) {
        const QString value = rt::clip(a.ATTRIBUTE);
        if (!startsCid(value))
            continue;
        // The loop goes on after a match, so two parts of the same name take successive
        // occurrences of the same reference. A part referenced twice is found again when the
        // second attribute comes round.
        for (Part &p : parts) {
            if (p.EMBEDFILE != value.mid(4))
                continue;
            const qsizetype at = EMAILBODY.indexOf(value);
            if (at >= 0) {
                EMAILBODY.replace(at, value.size(), p.path);
                p.MARK = true;
            }
        }
    }
    // Any "cid:" reference that names the part, in any case.
    for (Part &p : parts) {
        // An empty name would be found at every position, so such a part waits for the last pass.
        if (p.MARK || p.EMBEDFILE.isEmpty())
            continue;
        const QString name = upperEach(p.EMBEDFILE);
        // Made anew for each part because a replacement shifts the positions. Within one part the
        // loop stops right after replacing, so the old copy is not used again.
        const QString upper = upperEach(EMAILBODY);
        for (qsizetype at = upper.indexOf(name); at >= 0; at = upper.indexOf(name, at + 1)) {
            if (at >= 4 && startsCid(EMAILBODY, at - 4)) {
                EMAILBODY.replace(at - 4, 4 + name.size(), p.path);
                p.MARK = true;
                break;
            }
        }
    }
    // The parts still unplaced take the remaining "cid:" references in order.
    for (Part &p : parts) {
        if (p.MARK)
            continue;
        // Each replacement removes a reference, so the next part finds the following one: with
        // "cid:001" and "cid:002" left, the first unplaced part takes 001 and the second 002.
        const qsizetype at = upperEach(EMAILBODY).indexOf(QStringLiteral("CID:"));
        if (at < 0)
            break;
        const qsizetype end = referenceEnd(EMAILBODY, at + 4);
        EMAILBODY.replace(at, end - at, p.path);
        p.MARK = true;
    }
    return EMAILBODY;
}

// Supplies picture bytes from memory for the names the shown body can contain: a "cid:" name, a
// "file:" URL or the bare path SHOWEMBEDDEDIMAGES puts in, which has no scheme. Everything else
// gives an empty array, so nothing is fetched from elsewhere, and after DELETEIMAGEFILES so does
// every name.
QByteArray CHTMLMAIL::imageFor(const QUrl &name) const
{
    if (name.scheme().compare(QLatin1String("cid"), Qt::CaseInsensitive) == 0)
        return m_byCid.value(name.path());
    if (name.isLocalFile())
        return m_byPath.value(name.toLocalFile());
    if (name.scheme().isEmpty())
        return m_byPath.value(name.path());
    return QByteArray();
}

void CHTMLMAIL::DELETEIMAGEFILES()
{
    m_byPath.clear();
    m_byCid.clear();
    for (const QString &path : CIDIMAGEFILEQ)
        QFile::remove(path);
    // The folder goes only when it is empty. If a file could not be deleted, m_imageDir keeps its
    // value so that a later call can try again.
    if (!m_imageDir.isEmpty() && QDir(m_imageDir).isEmpty()) {
        QDir().rmdir(m_imageDir);
        m_imageDir.clear();
    }
}

// Each mode is one pass over the text: removals and insertions are marked against the upper-cased
// input and the result is built once at the end, so a long body costs no more than its length.
QString CHTMLMAIL::REPLACEHTMLELEMENT(const QString &text, const QString &replacement, const QString &tagName,
    std::int16_t mode, std::int16_t count, qint64 size)
{
    // Blank text is returned as it is; on every other way out the result is upper-cased and, with
    // `size` at 0 or more, cut to that length.
    if (rt::clip(text).isEmpty())
        return text;
    const QString upper = upperEach(size >= 0 ? text.left(size) : text);
    const qsizetype n = upper.size();
    const QString name = upperEach(rt::clip(tagName));

    if (mode == 103 && name.isEmpty()) {
        QString out;
        out.reserve(n);
        qsizetype i = 0;
        // With no tag name everything from "<" to the next ">" is dropped. An unclosed "<" stops
        // the loop and the rest is kept: "A<B>C<D" gives "AC<D".
        while (i < n) {
            const qsizetype lt = upper.indexOf(u'<', i);
            if (lt < 0)
                break;
            const qsizetype gt = upper.indexOf(u'>', lt + 1);
            if (gt < 0)
                break;
            out += QStringView(upper).mid(i, lt - i);
            i = gt + 1;
        }
        out += QStringView(upper).mid(i);
        return out;
    }

    const QString open = u'<' + name;
    const QString close = QStringLiteral("</") + name + u'>';
    if (!upper.contains(open))
        return upper;
    // The paired modes act only on a tag that still has a closing tag after it. Mode 2 strips the
    // attributes and keeps the tag; mode 3 removes the opening and closing tags but keeps what is
    // between them; mode 4 does the same and puts the first `count` characters of `replacement`
    // where the closing tag stood. Modes 101 and 103 remove the single tag.
    const bool paired = mode == 2 || mode == 3 || mode == 4;
    std::vector<qsizetype> closes;
    if (paired)
        for (qsizetype at = upper.indexOf(close); at >= 0; at = upper.indexOf(close, at + close.size()))
            closes.push_back(at);
    std::size_t nextClose = 0;
    const qsizetype lastGt = upper.lastIndexOf(u'>');
    const QString after = mode == 4 && count != 0 ? replacement.left(count) : QString();

    std::vector<char> removed(std::size_t(n), 0);
    QHash<qsizetype, QString> inserted; // text put in before a position
    auto remove
        = [&](qsizetype from, qsizetype to) { std::fill(removed.begin() + from, removed.begin() + to, char(1)); };

    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype at = upper.indexOf(open, pos);
        if (at < 0)
            break;
        const qsizetype nameEnd = at + open.size();
        // The name must be followed by a blank or ">", otherwise "<B" would also match "<BODY" and
        // "<BR". Mode 103 leaves this test out and takes every tag that begins with the name.
        if (mode != 103 && (nameEnd >= n || (upper[nameEnd] != u' ' && upper[nameEnd] != u'>'))) {
            pos = nameEnd;
            continue;
        }
        if (!paired) { // 101 and 103 with a name: the tag up to its first ">"
            // With no ">" left the tag is unclosed and stays in the text; this also keeps the
            // search below from returning -1.
            if (nameEnd > lastGt) {
                pos = nameEnd;
                continue;
            }
            const qsizetype gt = upper.indexOf(u'>', nameEnd);
            remove(at, gt + 1);
            pos = gt + 1;
            continue;
        }
        // Passes over closing tags that lie before this opening tag or were already used by an
        // earlier one. The index only moves forward, because the opening tags are visited in
        // order.
        while (nextClose < closes.size() && (closes[nextClose] < nameEnd || removed[std::size_t(closes[nextClose])]))
            ++nextClose;
        if (nextClose == closes.size())
            break;
        const qsizetype closeAt = closes[nextClose];
        if (mode == 2) {
            // A closing tag is known to follow, and it contains a ">", so this search succeeds.
            // For a tag without attributes gt equals nameEnd and nothing is removed.
            const qsizetype gt = upper.indexOf(u'>', nameEnd);
            remove(nameEnd, gt);
            pos = gt + 1;
            continue;
        }
        // Modes 3 and 4 take only a bare tag, so the attributes have to be stripped with mode 2
        // beforehand.
        if (upper[nameEnd] != u'>') {
            pos = nameEnd;
            continue;
        }
        remove(at, nameEnd + 1);
        remove(closeAt, closeAt + close.size());
        if (!after.isEmpty())
            inserted.insert(closeAt, after);
        pos = nameEnd + 1;
    }

    QString out;
    out.reserve(n + inserted.size() * after.size());
    for (qsizetype i = 0; i < n; ++i) {
        // The insertion is looked up before the removal test because it sits at the first position
        // of a removed closing tag. In mode 4 with a tab, "<TD>A</TD><TD>B</TD>" becomes A, tab,
        // B, tab.
        if (!inserted.isEmpty()) {
            const auto it = inserted.constFind(i);
            if (it != inserted.constEnd())
                out += *it;
        }
        if (!removed[std::size_t(i)])
            out += upper[i];
    }
    return out;
}

// Reduces HTML to text by running the body through one tag pass after another. The tag passes
// upper-case the text, so the result is upper case apart from the replacements put in for
// entities. A negative `size` means the whole input.
QString CHTMLMAIL::HTMLTOTEXT(const QString &html, qint64 size)
{
    static const char *const keptTags[] = { "address", "BLOCKQUOTE", "DEL", "DIV", "H1", "H2", "H3", "H4", "H5", "H6",
        "INS", "p", "pre", "a", "object", "sub", "sup", "span", "dir", "dl", "dt", "dd", "li", "menu", "ol", "ul", "b",
        "big", "i", "s", "small", "STRIKE", "TT", "u", "strong", "em", "center" };
    static const char *const tableTags[]
        = { "table", "caption", "colgroup", "col", "thead", "tfoot", "tbody", "tr", "td" };
    static const char *const singleTags[] = { "br", "hr", "img", "li", "param" };
    static const std::pair<const char *, const char *> entities[] = { { "&amp;", "&" }, { "&nbsp;", " " },
        { "&bull;", " *" }, { "&hellip;", "..." }, { "&lsaquo;", "<" }, { "&rsaquo;", ">" }, { "&trade;", "(tm)" },
        { "&frasl;", "/" }, { "&lt;", "<" }, { "&gt;", ">" }, { "&copy;", "(c)" }, { "&reg;", "(r)" } };

    const QString tab(u'\t');
    auto element
        = [&](const QString &t, const char *tag, std::int16_t mode, const QString &r = QString(),
              std::int16_t count = 0) { return REPLACEHTMLELEMENT(t, r, QString::fromLatin1(tag), mode, count, size); };

    QString text = GETBODYPART(size >= 0 ? html.left(size) : html);
    // Line breaks and tabs become blanks because the tag passes accept only a blank or ">" after a
    // tag name; "<table" followed by a line break would be missed. It also leaves the tabs set for
    // table cells as the only ones.
    for (QChar &c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    text = element(text, "body", 2);
    text = element(text, "body", 3);
    for (const char *tag : { "script", "style", "font" })
        text = element(text, tag, 2);
    if (text.contains(QStringLiteral("<table"), Qt::CaseInsensitive)) {
        for (const char *tag : tableTags)
            text = element(text, tag, 2);
        // Comes after the attributes are stripped, since mode 4 matches only a bare "<TD>". Each
        // cell's text is then followed by a tab.
        text = element(text, "td", 4, tab, 1);
        text = element(text, "th", 2);
    }
    for (const char *tag : keptTags)
        text = element(text, tag, 2);
    for (const char *tag : singleTags)
        text = element(text, tag, 101);
    text = element(text, "font", 2);
    text = element(text, "", 103);
    // Entities are decoded only after all tags are gone; otherwise "&lt;b&gt;" would turn into a
    // tag and be removed. The comparison ignores case because the text is upper-cased by now.
    for (const auto &[entity, plain] : entities)
        text.replace(QLatin1String(entity), QLatin1String(plain), Qt::CaseInsensitive);
    return rt::clip(text);
}
