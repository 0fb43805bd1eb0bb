/*
 * Writes a set of pages straight to a PDF 1.4 file, and answers NeedsPainter when a page holds
 * text it cannot set glyph by glyph. Writer reads the pages one at a time and draws each into a
 * Content, whose operators become a compressed stream in PdfFile; that class buffers the output
 * and records where each object starts. Fonts and pictures are shared by the whole document, and
 * object numbers are reserved ahead so that a page can name objects written after it. The fonts
 * follow the last page, because only then is it known which glyphs each subset must hold.
 */
#include "platform/report/pdfdocument.h"

#include "platform/report/fonts.h"
#include "platform/report/pagefile.h"
#include "platform/report/render.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QRawFont>
#include <QSaveFile>
#include <QTextBoundaryFinder>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <vector>

namespace report
{

namespace
{

// ---- numbers and strings in PDF syntax

void putInt(QByteArray &out, long long v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr - buf);
}

// Three decimals at most, trailing zeros dropped: a thousandth of a page unit is far below a dot.
void putNum(QByteArray &out, double v)
{
    // Rounding to whole thousandths first settles sign and carry in one place: -0.0004 becomes 0
    // and is written "0" without a minus, 2.9996 becomes 3000 and is written "3", and 12.05
    // becomes 12050, written "12" and then ".05".
    long long m = std::llround(v * 1000.0);
    if (m < 0) {
        out += '-';
        m = -m;
    }
    putInt(out, m / 1000);
    if (const int frac = int(m % 1000)) {
        char b[4] = { '.', char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10) };
        int n = 4;
        // frac is not zero here, so a digit other than 0 stops the loop before it reaches the
        // point.
        while (b[n - 1] == '0')
            --n;
        out.append(b, n);
    }
}

void putHex4(QByteArray &out, unsigned v)
{
    static const char kHex[] = "0123456789ABCDEF";
    const char b[4] = { kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15] };
    out.append(b, 4);
}

// A text string as UTF-16 with its byte order mark, in hex: safe for any title.
QByteArray textString(const QString &text)
{
    QByteArray out("<FEFF");
    for (QChar c : text)
        putHex4(out, c.unicode());
    out += '>';
    return out;
}

// ---- TrueType tables

quint16 u16(const QByteArray &d, int at)
{
    // Font tables and JPEG segments are big-endian. A read outside the data gives 0, so the table
    // walks below get zeros from a short table instead of reading past its end; s16 and u32 rest
    // on this too.
    if (at < 0 || at + 2 > d.size())
        return 0;
    return quint16((uchar(d[at]) << 8) | uchar(d[at + 1]));
}

qint16 s16(const QByteArray &d, int at)
{
    return qint16(u16(d, at));
}

quint32 u32(const QByteArray &d, int at)
{
    return (quint32(u16(d, at)) << 16) | u16(d, at + 2);
}

void setU16(QByteArray &d, int at, quint16 v)
{
    // Unlike the readers, the setters check nothing: both bytes must already be there. subset()
    // relies on faceOf() having refused a head table shorter than 54 bytes.
    d[at] = char(v >> 8);
    d[at + 1] = char(v);
}

void setU32(QByteArray &d, int at, quint32 v)
{
    setU16(d, at, quint16(v >> 16));
    setU16(d, at + 2, quint16(v));
}

void appendU16(QByteArray &d, quint16 v)
{
    d += char(v >> 8);
    d += char(v);
}

void appendU32(QByteArray &d, quint32 v)
{
    appendU16(d, quint16(v >> 16));
    appendU16(d, quint16(v));
}

// The sum of the table's big-endian 32-bit words, wrapping at 32 bits. A short last word is filled
// with zeros on the right: the bytes 00 01 02 count as 0x00010200.
quint32 tableChecksum(const QByteArray &d)
{
    quint32 sum = 0;
    for (int i = 0; i < d.size(); i += 4) {
        quint32 word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < d.size() ? uchar(d[i + k]) : 0);
        sum += word;
    }
    return sum;
}

// A face of a font file, with the glyphs the document sets in it. Glyph numbers are kept as the
// file has them (the subset empties the glyphs not used), so a string's codes are its glyph numbers.
struct Face {
    QRawFont raw;
    // Copies of the font file's tables, read by byte offset. os2 and post serve the bold and
    // italic tests, the embedding permission and the descriptor; subset() does not put them in the
    // embedded file.
    QByteArray head, hhea, maxp, hmtx, loca, glyf, cvt, fpgm, prep, os2, post;
    int unitsPerEm = 1000;
    int numGlyphs = 0;
    int numHMetrics = 0;
    bool bold = false;
    bool italic = false;
    int object = 0; // the Type0 font, its object number reserved at first use
    QByteArray resource; // "F1"
    // Also the record of use: a nonzero entry keeps the glyph in the subset and gives it a width
    // and a line in the Unicode map.
    std::vector<char16_t> shows; // per glyph: the character it was set for; 0 when unused
    std::vector<int> latin; // glyph of each character below 0x250, -1 not yet looked up
    QHash<char16_t, quint32> others;

    int advanceUnits(quint32 glyph) const
    {
        if (numHMetrics <= 0)
            return 0;
        // An hmtx entry is four bytes, the advance first. Glyphs past the last entry share its
        // advance: with three entries, glyph 7 reads entry 2 at byte 8.
        const int i = int(std::min<quint32>(glyph, quint32(numHMetrics - 1)));
        return u16(hmtx, i * 4);
    }

    // A failed lookup is kept as glyph 0 in either cache, so a character the font lacks is looked
    // up once.
    quint32 glyphOf(char16_t c)
    {
        if (c < latin.size()) {
            int &g = latin[c];
            if (g < 0)
                g = int(lookUp(c));
            return quint32(g);
        }
        auto it = others.constFind(c);
        if (it == others.constEnd())
            it = others.insert(c, lookUp(c));
        return *it;
    }

private:
    // Gives 0, the missing glyph, when the lookup fails or does not yield exactly one glyph;
    // shape() takes 0 as the reason to refuse the text.
    quint32 lookUp(char16_t c) const
    {
        const QChar ch(c);
        quint32 glyph = 0;
        int n = 1;
        if (!raw.glyphIndexesForChars(&ch, 1, &glyph, &n) || n != 1)
            return 0;
        return glyph;
    }
};

// A face at a size, as a run's font asks for it.
struct SizedFont {
    Face *face = nullptr;
    double size = 0; // page units
    double ascent = 0, descent = 0, leading = 0, underline = 0, thickness = 0;
    bool fakeBold = false;
    bool fakeItalic = false;
};

// Characters set one glyph a character, left to right, by the font's own advances: Latin, Greek,
// Cyrillic and the common punctuation, without combining marks or format characters.
bool settable(char16_t c)
{
    // Control characters and the soft hyphen are refused. The newline is among them, so a text
    // must be split into its paragraphs before shape() sees it, and a tab sends the whole document
    // to the painter.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD)
        return false;
    if (c < 0x250)
        return true;
    // A surrogate is half a character, while glyphs are looked up here one UTF-16 unit at a time.
    if (QChar::isSurrogate(c))
        return false;
    const QChar q(c);
    switch (q.script()) {
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
    case QChar::Script_Common:
        break;
    default:
        return false;
    }
    switch (q.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return false;
    default:
        return q.direction() != QChar::DirR && q.direction() != QChar::DirAL;
    }
}

// The frame of a JPEG file: its component count, or 0 when it is not a baseline or progressive
// JPEG of one or three components that a PDF reader decodes as it is.
int jpegComponents(const QByteArray &data)
{
    if (data.size() < 4 || uchar(data[0]) != 0xFF || uchar(data[1]) != 0xD8)
        return 0;
    // Steps from segment to segment until the first frame header. A segment's length counts its
    // own two bytes but not the two of the marker: a segment at 2 with length 16 is followed by
    // the next one at 20.
    int at = 2;
    while (at + 4 <= data.size()) {
        if (uchar(data[at]) != 0xFF)
            return 0;
        const uchar marker = uchar(data[at + 1]);
        // Extra FF bytes may stand before a marker as filling; moving on by one byte tries the
        // next FF as the marker's start.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const int length = u16(data, at + 2);
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning), which are passed over like any other segment.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2)
                return 0; // lossless and arithmetic-coded frames
            // In a frame header the sample precision is at byte 4, height and width at 5 to 8 and
            // the component count at 9. The precision must be 8 to agree with the
            // /BitsPerComponent 8 in imageDictionary().
            if (at + 10 > data.size() || uchar(data[at + 4]) != 8)
                return 0;
            const int components = uchar(data[at + 9]);
            return components == 1 || components == 3 ? components : 0;
        }
        at += 2 + length;
    }
    return 0;
}

// The file as a row of numbered objects. A number comes from reserve() and its body from one
// begin() and end() pair; pairs must not overlap, because they write to the same buffer. finish()
// comes last, when each reserved number has its body.
class PdfFile
{
public:
    explicit PdfFile(const QString &path)
        : m_file(path)
    {
    }
    ~PdfFile()
    {
        if (m_deflating)
            deflateEnd(&m_z);
    }

    bool open()
    {
        if (!m_file.open(QIODevice::WriteOnly))
            return false;
        m_out.reserve(1 << 20);
        // The four bytes above 127 in the comment line mark the file as binary for programs that
        // would otherwise treat it as text.
        m_out += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
        m_offsets.push_back(0); // object 0
        return true;
    }
    QString errorString() const { return m_file.errorString(); }

    int reserve()
    {
        // -1 stands for a number given out but not written yet; finish() refuses the file while
        // one is left.
        m_offsets.push_back(-1);
        return int(m_offsets.size()) - 1;
    }
    QByteArray &begin(int object)
    {
        // Offsets count from the start of the file: what has been flushed plus what still waits in
        // the buffer.
        m_offsets[object] = m_written + m_out.size();
        putInt(m_out, object);
        m_out += " 0 obj\n";
        return m_out;
    }
    void end()
    {
        m_out += "\nendobj\n";
        if (m_out.size() >= (1 << 20))
            flush();
    }
    // A stream object of its own, compressed.
    void stream(int object, const QByteArray &data, const QByteArray &dictionary = QByteArray())
    {
        rawStream(object, deflated(data), "/Filter /FlateDecode " + dictionary);
    }
    // A stream whose data is already encoded (compressed here, or a JPEG file).
    void rawStream(int object, const QByteArray &data, const QByteArray &dictionary)
    {
        QByteArray &o = begin(object);
        o += "<< /Length ";
        putInt(o, data.size());
        o += ' ';
        o += dictionary;
        o += ">>\nstream\n";
        o += data;
        o += "\nendstream";
        end();
    }

    bool finish(int root, int info)
    {
        // Taken before the table itself is appended, as startxref must give the position of the
        // word "xref".
        const qint64 xref = m_written + m_out.size();
        m_out += "xref\n0 ";
        putInt(m_out, qint64(m_offsets.size()));
        m_out += "\n0000000000 65535 f \n";
        char line[32];
        for (std::size_t i = 1; i < m_offsets.size(); ++i) {
            if (m_offsets[i] < 0)
                return false;
            // A cross-reference entry is exactly 20 bytes, since readers find entry n by
            // multiplying: ten digits, a space, five digits, a space, the letter n, and a space
            // with a newline as the line end.
            std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(m_offsets[i]));
            m_out.append(line, 20);
        }
        m_out += "trailer\n<< /Size ";
        putInt(m_out, qint64(m_offsets.size()));
        m_out += " /Root ";
        putInt(m_out, root);
        m_out += " 0 R /Info ";
        putInt(m_out, info);
        m_out += " 0 R >>\nstartxref\n";
        putInt(m_out, xref);
        m_out += "\n%%EOF\n";
        flush();
        // commit() puts the finished temporary file in the place of the target. After a failed
        // write or a failed compression it is not called, and a file already at the path stays as
        // it was.
        return !m_failed && m_file.commit();
    }
    void cancel() { m_file.cancelWriting(); }

private:
    void flush()
    {
        if (m_file.write(m_out) != m_out.size())
            m_failed = true;
        m_written += m_out.size();
        m_out.resize(0); // keeps its room for the next objects
    }

    QByteArray deflated(const QByteArray &data)
    {
        // One zlib state serves all streams of the file: it is set up for the first and merely
        // reset for the later ones, which spares its large allocation each time.
        if (!m_deflating) {
            m_z = z_stream {};
            if (deflateInit(&m_z, Z_DEFAULT_COMPRESSION) != Z_OK) {
                m_failed = true; // an empty stream would be a broken page, not a saved one
                return QByteArray();
            }
            m_deflating = true;
        } else {
            deflateReset(&m_z);
        }
        // deflateBound() gives the greatest size the output can reach, so a single deflate() call
        // has room to finish; any result but Z_STREAM_END marks the file as failed.
        QByteArray out(int(deflateBound(&m_z, uLong(data.size()))), Qt::Uninitialized);
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        m_z.avail_in = uInt(data.size());
        m_z.next_out = reinterpret_cast<Bytef *>(out.data());
        m_z.avail_out = uInt(out.size());
        if (deflate(&m_z, Z_FINISH) != Z_STREAM_END)
            m_failed = true;
        out.truncate(int(m_z.total_out));
        return out;
    }

    QSaveFile m_file;
    QByteArray m_out;
    qint64 m_written = 0;
    std::vector<qint64> m_offsets;
    z_stream m_z {};
    bool m_deflating = false;
    bool m_failed = false;
};

// The page's drawing operators, with the graphics state they set kept so that each is written only
// when it changes. Runs share one text object until something else is drawn.
class Content
{
public:
    QByteArray ops;

    void fillColor(Rgb c)
    {
        if (changes(m_fill, c)) {
            colour(c);
            ops += " rg\n";
        }
    }
    void strokeColor(Rgb c)
    {
        if (changes(m_stroke, c)) {
            colour(c);
            ops += " RG\n";
        }
    }
    void lineWidth(double w)
    {
        if (changes(m_width, w)) {
            putNum(ops, w);
            ops += " w\n";
        }
    }
    void cap(int c) { setting(m_cap, c, " J\n"); }
    void join(int j) { setting(m_join, j, " j\n"); }
    void beginText()
    {
        if (!m_inText) {
            ops += "BT\n";
            m_inText = true;
        }
    }
    void endText()
    {
        if (m_inText) {
            ops += "ET\n";
            m_inText = false;
        }
    }
    void font(const QByteArray &resource, double size)
    {
        // Tf sets font and size together, so a change in either writes both.
        if (m_font == resource && m_size == size)
            return;
        m_font = resource;
        m_size = size;
        ops += '/';
        ops += resource;
        ops += ' ';
        putNum(ops, size);
        ops += " Tf\n";
    }
    void renderMode(int mode) { setting(m_mode, mode, " Tr\n"); }
    void save()
    {
        // q and Q may not stand inside a text object, so save() and restore() close it first.
        endText();
        ops += "q\n";
    }
    // Q puts back what q saved: what was set in between is no longer known.
    void restore()
    {
        endText();
        ops += "Q\n";
        // The held values are set to marks that differ from ordinary requests, so the next setter
        // writes its operator even for the value Q has just brought back. kUnknown differs from
        // plain black, 0, in its top byte, so black is written again too.
        m_fill = m_stroke = kUnknown;
        m_width = -1;
        m_cap = m_join = m_mode = -1;
        m_font.clear();
        m_size = -1;
    }
    void point(double x, double y)
    {
        putNum(ops, x);
        ops += ' ';
        putNum(ops, y);
        ops += ' ';
    }
    void rect(double x, double y, double w, double h)
    {
        point(x, y);
        point(w, h);
        ops += "re\n";
    }
    void path(const QPainterPath &p)
    {
        for (int i = 0; i < p.elementCount(); ++i) {
            const QPainterPath::Element &e = p.elementAt(i);
            if (e.type == QPainterPath::MoveToElement) {
                point(e.x, e.y);
                ops += "m\n";
            } else if (e.type == QPainterPath::LineToElement) {
                point(e.x, e.y);
                ops += "l\n";
            } else if (e.type == QPainterPath::CurveToElement && i + 2 < p.elementCount()) {
                // Qt keeps a Bézier curve as three elements in a row, two control points and the
                // end point. PDF's c operator takes the same three in that order, so they are
                // written together and the two data elements skipped.
                point(e.x, e.y);
                point(p.elementAt(i + 1).x, p.elementAt(i + 1).y);
                point(p.elementAt(i + 2).x, p.elementAt(i + 2).y);
                ops += "c\n";
                i += 2;
            }
        }
        ops += "h\n";
    }

private:
    static constexpr Rgb kUnknown = 0xFF000000;

    template <class T> static bool changes(T &held, T value)
    {
        if (held == value)
            return false;
        held = value;
        return true;
    }
    // An operator of one whole number, written when its value changes.
    void setting(int &held, int value, const char *op)
    {
        if (changes(held, value)) {
            putInt(ops, value);
            ops += op;
        }
    }

    void colour(Rgb c)
    {
        putNum(ops, ((c >> 16) & 0xFF) / 255.0);
        ops += ' ';
        putNum(ops, ((c >> 8) & 0xFF) / 255.0);
        ops += ' ';
        putNum(ops, (c & 0xFF) / 255.0);
    }

    Rgb m_fill = 0; // a page starts black on both
    Rgb m_stroke = 0;
    // The values a PDF page starts with: width 1, butt caps, mitre joins and filled text, so
    // asking for one of them at the start writes nothing. A font has no such default, hence the
    // size of -1.
    double m_width = 1;
    int m_cap = 0;
    int m_join = 0;
    int m_mode = 0;
    QByteArray m_font;
    double m_size = -1;
    bool m_inText = false;
};

class Writer
{
public:
    explicit Writer(const QString &path)
        : m_file(path)
    {
    }

    Result<PdfWrite> write(const PageSet &pages, const QString &path, const QString &title)
    {
        if (!m_file.open())
            return fileError(QStringLiteral("Unable to create the PDF file "), path, m_file.errorString());
        // Each page names the page tree as its parent, but the tree lists all pages and can be
        // written only after them; its number is therefore reserved before the first page.
        m_catalog = m_file.reserve();
        m_pagesObject = m_file.reserve();
        m_info = m_file.reserve();
        for (int i = 0; i < pages.count(); ++i) {
            Result<Page> page = pages.page(i);
            if (!page.ok()) {
                m_file.cancel();
                return page.error();
            }
            if (!writePage(*page)) {
                // One text that cannot be set gives up the whole file. The cancelled QSaveFile
                // leaves the path untouched, and the caller receives NeedsPainter as a result, not
                // as an error.
                m_file.cancel();
                return PdfWrite::NeedsPainter;
            }
        }
        // Must come after the last page, since shape() adds to the glyphs in use until then, and
        // before finish(), because each face's Type0 number is still without a body.
        writeFonts();
        writeTrailerObjects(title);
        if (!m_file.finish(m_catalog, m_info))
            return fileError(QStringLiteral("Unable to write the PDF file "), path, m_file.errorString());
        return PdfWrite::Written;
    }

private:
    // ---- fonts

    Face *faceOf(const QRawFont &raw)
    {
        const QByteArray head = raw.fontTable("head");
        // The head table holds the font file's checksum and dates and does not depend on the size,
        // so together with the family it names the face: a face used at several sizes is embedded
        // once.
        const QString key = raw.familyName() + QLatin1Char('|') + QString::fromLatin1(head.toHex());
        auto it = m_faceIndex.constFind(key);
        if (it != m_faceIndex.constEnd())
            return m_faces[*it].get();
        auto face = std::make_unique<Face>();
        Face &f = *face;
        f.raw = raw;
        f.head = head;
        f.hhea = raw.fontTable("hhea");
        f.maxp = raw.fontTable("maxp");
        f.hmtx = raw.fontTable("hmtx");
        f.loca = raw.fontTable("loca");
        f.glyf = raw.fontTable("glyf");
        f.cvt = raw.fontTable("cvt ");
        f.fpgm = raw.fontTable("fpgm");
        f.prep = raw.fontTable("prep");
        f.os2 = raw.fontTable("OS/2");
        f.post = raw.fontTable("post");
        // Only static TrueType outlines are subset here (a variable font's glyphs are its default
        // instance), and never a font its maker closed to embedding.
        const bool restricted = f.os2.size() >= 10 && (u16(f.os2, 8) & 0x000F) == 0x0002;
        // The least sizes cover the fields read at fixed offsets from head, hhea and maxp. Fonts
        // with CFF outlines have no glyf table and drop out here as well. nullptr sends the text
        // to the painter.
        if (f.head.size() < 54 || f.hhea.size() < 36 || f.maxp.size() < 6 || f.hmtx.isEmpty() || f.loca.isEmpty()
            || f.glyf.isEmpty() || restricted || !raw.fontTable("fvar").isEmpty())
            return nullptr;
        // At least 16, the smallest value the format allows, which also keeps 0 out of the
        // divisions in shape() and writeFonts().
        f.unitsPerEm = std::max<int>(16, u16(f.head, 18));
        f.numGlyphs = u16(f.maxp, 4);
        // Held to the entries hmtx really contains, so that advanceUnits() does not choose one
        // past the table's end.
        f.numHMetrics = std::min<int>(u16(f.hhea, 34), f.hmtx.size() / 4);
        const int macStyle = u16(f.head, 44);
        const int fsSelection = f.os2.size() >= 64 ? u16(f.os2, 62) : 0;
        // A weight class from 600 up counts as bold even without the macStyle bit. In fsSelection,
        // 0x0201 joins the italic and the oblique bit.
        f.bold = (macStyle & 1) || (f.os2.size() >= 6 && u16(f.os2, 4) >= 600);
        f.italic = (macStyle & 2) || (fsSelection & 0x0201);
        f.shows.assign(std::size_t(f.numGlyphs), 0);
        f.latin.assign(0x250, -1);
        // Reserved only when the face has passed the checks: a number held by a refused face would
        // get no body, and finish() would fail.
        f.object = m_file.reserve();
        f.resource = "F" + QByteArray::number(int(m_faces.size()) + 1);
        m_faceIndex.insert(key, int(m_faces.size()));
        m_faces.push_back(std::move(face));
        return m_faces.back().get();
    }

    // Runs in a row mostly share their font: the last one is kept at hand.
    const SizedFont *fontFor(const FontSpec &spec)
    {
        if (m_lastSpec && *m_lastSpec == spec)
            return m_lastFont;
        m_lastFont = lookUpFont(spec);
        m_lastSpec = spec;
        return m_lastFont;
    }

    const SizedFont *lookUpFont(const FontSpec &spec)
    {
        // Underline and strike-out are drawn by decorate() and colour by setGlyphs(), so none of
        // them is part of the key; runs that differ only in these share one entry.
        const QString key = spec.family + QLatin1Char('|') + QString::number(spec.size) + QLatin1Char('|')
            + QString::number(spec.style & ~(fontstyle::kUnderline | fontstyle::kStrikeOut));
        if (auto it = m_sized.find(key); it != m_sized.end())
            return it->second.face ? &it->second : nullptr;
        const QFont font = pageFont(spec);
        const QRawFont raw = QRawFont::fromFont(font);
        SizedFont s;
        if (raw.isValid())
            s.face = faceOf(raw);
        if (s.face) {
            s.size = raw.pixelSize();
            s.ascent = raw.ascent();
            s.descent = raw.descent();
            s.leading = raw.leading();
            s.underline = raw.underlinePosition();
            s.thickness = std::max(1.0, raw.lineThickness());
            // Set when the face found lacks the weight or slant asked for; setGlyphs() then
            // imitates it by thickening or leaning the glyphs.
            s.fakeBold = spec.bold() && !s.face->bold;
            s.fakeItalic = spec.italic() && !s.face->italic;
        }
        // An entry without a face is stored too, so the refusal of a font is not worked out again
        // for each run.
        const SizedFont &held = m_sized.emplace(key, s).first->second;
        return held.face ? &held : nullptr;
    }

    // The glyphs of a text in the font and their advance in page units, and when asked the advance
    // without trailing spaces; false when the text needs what only the painter can set.
    bool shape(const SizedFont &f, QStringView text, std::vector<quint32> &glyphs, double &advance,
        double *trimmed = nullptr)
    {
        glyphs.clear();
        long long units = 0;
        long long unitsTrimmed = 0;
        Face &face = *f.face;
        for (QChar qc : text) {
            const char16_t c = qc.unicode();
            if (!settable(c))
                return false;
            const quint32 g = face.glyphOf(c);
            // A character the font lacks would show as its missing-glyph sign, so the whole text
            // is refused instead.
            if (g == 0 || g >= quint32(face.numGlyphs))
                return false;
            glyphs.push_back(g);
            units += face.advanceUnits(g);
            // Follows the total up to the last character that is not a space: "ab" with two spaces
            // after it trims to the width of "ab", and a text of spaces alone to 0. A no-break
            // space keeps its width.
            if (c != u' ')
                unitsTrimmed = units;
        }
        // Glyphs are marked after the whole text has passed, so a refused text marks none. Where
        // two characters share a glyph, the first one set stays as what a reader copies from the
        // page.
        for (std::size_t i = 0; i < glyphs.size(); ++i)
            if (face.shows[glyphs[i]] == 0)
                face.shows[glyphs[i]] = text[qsizetype(i)].unicode();
        // With 2048 units to the em and a size of 167, an advance of 1024 units becomes 83.5 page
        // units.
        const double scale = f.size / face.unitsPerEm;
        advance = double(units) * scale;
        if (trimmed)
            *trimmed = double(unitsTrimmed) * scale;
        return true;
    }

    double advanceOf(const SizedFont &f, QStringView text)
    {
        // Gives 0 for a text that cannot be set; breakLines() shapes the same text afterwards and
        // reports the refusal.
        double a = 0;
        shape(f, text, m_scratch, a);
        return a;
    }

    void setGlyphs(Content &c, const SizedFont &f, Rgb color, const std::vector<quint32> &glyphs, double x,
        double baseline)
    {
        c.beginText();
        c.fillColor(color);
        c.font(f.face->resource, f.size);
        // Mode 2 fills and strokes the outlines. A pen of a thirtieth of the size, 4 units at size
        // 120, in the text's own colour makes the strokes heavier.
        if (f.fakeBold) {
            c.renderMode(2);
            c.strokeColor(color);
            c.lineWidth(f.size / 30.0);
        } else {
            c.renderMode(0);
        }
        QByteArray &o = c.ops;
        // draw() turns y downwards for the whole page, so the text matrix turns the glyphs back
        // upright with -1. The 0.2 leans them to the right by a fifth of their height. Tm replaces
        // the earlier position, so runs in one text object do not shift each other.
        o += f.fakeItalic ? "1 0 0.2 -1 " : "1 0 0 -1 ";
        c.point(x, baseline);
        o += "Tm <";
        for (quint32 g : glyphs)
            putHex4(o, g);
        o += "> Tj\n";
    }

    void decorate(Content &c, const SizedFont &f, const FontSpec &spec, double x, double baseline, double advance)
    {
        if (!spec.underline() && !spec.strikeOut())
            return;
        // Rectangles may not be drawn inside a text object. Both bars go into one path and are
        // filled together by the single f at the end.
        c.endText();
        c.fillColor(spec.color);
        if (spec.underline())
            c.rect(x, baseline + f.underline - f.thickness / 2, advance, f.thickness);
        if (spec.strikeOut())
            c.rect(x, baseline - f.ascent / 3 - f.thickness / 2, advance, f.thickness);
        c.ops += "f\n";
    }

    // start counts from the beginning of the run's text, not of the paragraph. length takes in
    // trailing spaces, while width leaves them out.
    struct Line {
        int start = 0;
        int length = 0;
        double width = 0;
    };

    // The lines of a text in a box: its paragraphs, each broken where the text may break when it
    // wraps, trailing spaces not counted.
    bool breakLines(const SizedFont &f, const QString &text, double width, bool wrap, std::vector<Line> &lines)
    {
        lines.clear();
        int start = 0;
        // The test includes the end of the text, so an empty text gives one empty line, and "a"
        // with a newline after it gives two: one at 0 with length 1 and one at 2 with length 0.
        while (start <= text.size()) {
            int end = text.indexOf(QLatin1Char('\n'), start);
            if (end < 0)
                end = int(text.size());
            const QStringView para = QStringView(text).mid(start, end - start);
            if (!wrap) {
                double a = 0, trimmed = 0;
                if (!shape(f, para, m_scratch, a, &trimmed))
                    return false;
                lines.push_back(Line { start, int(para.size()), trimmed });
            } else if (!wrapParagraph(f, text, start, end, width, lines)) {
                return false;
            }
            start = end + 1;
        }
        return true;
    }

    // Fills each line with the pieces between possible breaks and starts a new one when the next
    // piece, without its trailing spaces, would pass the width. In a width of 100, a piece of 60
    // takes another whose trimmed width is 40, but not one of 45. A piece wider than the box
    // stands on a line of its own, uncut.
    bool wrapParagraph(const SizedFont &f, const QString &text, int start, int end, double width, std::vector<Line> &lines)
    {
        const QString para = text.mid(start, end - start);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, para);
        Line line { start, 0, 0 };
        double withSpaces = 0;
        int from = 0;
        for (int to = int(finder.toNextBoundary()); to > 0 && from < para.size(); to = int(finder.toNextBoundary())) {
            const QStringView piece = QStringView(para).mid(from, to - from);
            double a = 0, trimmed = 0;
            if (!shape(f, piece, m_scratch, a, &trimmed))
                return false;
            if (line.length > 0 && withSpaces + trimmed > width) {
                lines.push_back(line);
                line = Line { start + from, 0, 0 };
                withSpaces = 0;
            }
            line.length += int(piece.size());
            // Set before withSpaces takes in the full advance, so the line's width ends at this
            // piece's last visible character while the next piece still starts after the spaces.
            line.width = withSpaces + trimmed;
            withSpaces += a;
            from = to;
        }
        // Pushed even when empty: an empty paragraph takes up the height of a line.
        lines.push_back(line);
        return true;
    }

    bool text(Content &c, const TextRun &run)
    {
        const SizedFont *font = fontFor(run.font);
        if (!font)
            return false;
        const SizedFont &f = *font;
        if (std::find(m_pageFaces.begin(), m_pageFaces.end(), f.face) == m_pageFaces.end())
            m_pageFaces.push_back(f.face);
        QString text = run.text;
        // settable() refuses a carriage return as a control character. A space in its place keeps
        // the text's length.
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        std::vector<quint32> &glyphs = m_glyphs;
        // The short way for a plain line: no q and Q and no matrix of its own, so neighbouring
        // runs stay in one text object. When oneLineStart() gives no start, the run takes the
        // general way below.
        if (!run.wrap && run.angle == 0 && !text.contains(QLatin1Char('\n'))) {
            double advance = 0;
            if (!shape(f, text, glyphs, advance))
                return false;
            if (const std::optional<double> x = oneLineStart(run, advance)) {
                if (!glyphs.empty())
                    setGlyphs(c, f, run.font.color, glyphs, *x, run.box.y + f.ascent);
                decorate(c, f, run.font, *x, run.box.y + f.ascent, advance);
                return true;
            }
        }
        // A run is never cut at the bottom by a box lower than its line: only sideways clipping counts.
        const double lineHeight = f.ascent + f.descent;
        const double height = run.wrap ? run.box.height : std::max<double>(run.box.height, lineHeight);
        double width = run.box.width;
        bool clip = run.clip;
        // Without a width the box becomes as wide as its longest paragraph, so the lines are
        // aligned against each other and there is no edge to clip at.
        if (width <= 0) {
            width = 0;
            for (const QString &para : text.split(QLatin1Char('\n')))
                width = std::max(width, advanceOf(f, para));
            clip = false;
        }
        std::vector<Line> lines;
        if (!breakLines(f, text, width, run.wrap, lines))
            return false;
        c.save();
        if (run.angle != 0) {
            // The angle is in tenths of a degree, 900 being a quarter turn. With y running
            // downwards, the minus sign makes a positive angle turn the text counterclockwise,
            // about the box's top left corner.
            const double rad = -run.angle / 10.0 * std::numbers::pi / 180.0;
            const double cs = std::cos(rad), sn = std::sin(rad);
            c.point(cs, sn);
            c.point(-sn, cs);
        } else {
            c.ops += "1 0 0 1 ";
        }
        c.point(run.box.x, run.box.y);
        c.ops += "cm\n";
        if (clip) {
            c.rect(0, 0, width, height);
            c.ops += "W n\n";
        }
        double top = 0;
        for (const Line &line : lines) {
            const QStringView s = QStringView(text).mid(line.start, line.length);
            double advance = 0;
            // Shaped once more, since breakLines() keeps ranges and widths but no glyphs. Each
            // character has already passed there, so the result need not be tested.
            shape(f, s, glyphs, advance);
            const double x = alignedOffset(run.align, width, line.width);
            if (!glyphs.empty())
                setGlyphs(c, f, run.font.color, glyphs, x, top + f.ascent);
            decorate(c, f, run.font, x, top + f.ascent, line.width);
            top += lineHeight + f.leading;
        }
        c.restore();
        return true;
    }

    // ---- pictures

    // An image's rows packed one after the other, as an image stream holds them.
    static QByteArray packedRows(const QImage &image, int bytesPerPixel)
    {
        QByteArray bytes;
        bytes.reserve(image.width() * image.height() * bytesPerPixel);
        // QImage fills its rows up to a multiple of four bytes, while a PDF image has none of that
        // filling: of an RGB row five pixels wide, 15 of the 16 bytes are taken.
        for (int y = 0; y < image.height(); ++y)
            bytes.append(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * bytesPerPixel);
        return bytes;
    }

    static QByteArray imageDictionary(const QImage &image, const char *colorSpace)
    {
        return "/Type /XObject /Subtype /Image /Width " + QByteArray::number(image.width()) + " /Height "
            + QByteArray::number(image.height()) + " /BitsPerComponent 8 /ColorSpace " + colorSpace + ' ';
    }

    int imageOf(const QByteArray &data)
    {
        // Found by the picture's own bytes, so one that comes back on many pages is stored once.
        // Data that cannot be decoded is remembered as 0, and draw() leaves that picture out.
        if (auto it = m_images.constFind(data); it != m_images.constEnd())
            return *it;
        int object = 0;
        QImage image;
        // A JPEG is decoded as well, although its bytes go into the file unchanged: the dictionary
        // needs the width and height.
        if (image.loadFromData(data) && !image.isNull()) {
            object = m_file.reserve();
            if (const int components = jpegComponents(data)) {
                m_file.rawStream(object, data,
                    imageDictionary(image, components == 1 ? "/DeviceGray" : "/DeviceRGB") + "/Filter /DCTDecode ");
            } else {
                QByteArray mask;
                if (image.hasAlphaChannel()) {
                    // PDF keeps transparency apart from colour: the alpha channel becomes a grey
                    // image of its own, which the colour image names as its /SMask.
                    const QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
                    const int maskObject = m_file.reserve();
                    m_file.stream(maskObject, packedRows(alpha, 1), imageDictionary(alpha, "/DeviceGray"));
                    mask = "/SMask " + QByteArray::number(maskObject) + " 0 R ";
                }
                const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
                m_file.stream(object, packedRows(rgb, 3), imageDictionary(rgb, "/DeviceRGB") + mask);
            }
        }
        m_images.insert(data, object);
        return object;
    }

    // ---- pages

    bool writePage(const Page &page)
    {
        Content c;
        m_pageFaces.clear();
        std::vector<int> images;
        // A page without a size is written blank, at the least size a reader takes.
        if (page.width > 0 && page.height > 0 && !draw(c, page, images))
            return false;

        const int contents = m_file.reserve();
        m_file.stream(contents, c.ops);
        const int pageObject = m_file.reserve();
        QByteArray &o = m_file.begin(pageObject);
        o += "<< /Type /Page /Parent ";
        putInt(o, m_pagesObject);
        o += " 0 R /MediaBox [0 0 ";
        // A page unit is a thousandth of an inch and a PDF point a 72nd, hence 0.072: a width of
        // 8500 gives 612 points.
        putNum(o, std::max(1, page.width) * 0.072);
        o += ' ';
        putNum(o, std::max(1, page.height) * 0.072);
        o += "] /Contents ";
        putInt(o, contents);
        o += " 0 R /Resources << /ProcSet [/PDF /Text /ImageC /ImageB]";
        if (!m_pageFaces.empty()) {
            o += " /Font <<";
            for (const Face *face : m_pageFaces) {
                o += " /";
                o += face->resource;
                o += ' ';
                putInt(o, face->object);
                o += " 0 R";
            }
            o += " >>";
        }
        if (!images.empty()) {
            o += " /XObject <<";
            for (int object : images) {
                // The name is built from the object number, exactly as draw() writes it before Do;
                // the two must stay alike.
                o += " /Im";
                putInt(o, object);
                o += ' ';
                putInt(o, object);
                o += " 0 R";
            }
            o += " >>";
        }
        o += " >> >>";
        m_file.end();
        m_pageObjects.push_back(pageObject);
        return true;
    }

    // The page's operators; false when a text needs the painter. The pictures drawn are added to
    // `images`, the faces set to m_pageFaces.
    bool draw(Content &c, const Page &page, std::vector<int> &images)
    {
        c.ops.reserve(16384);
        // Page units (thousandths of an inch) from the top left, as the pages are laid out.
        c.ops += "0.072 0 0 -0.072 0 ";
        // Moves the origin to the top edge while the matrix turns y over: on a page 11000 high, y
        // 0 lands at 792 points and y 11000 at 0. Everything drawn after this is in page units.
        putNum(c.ops, page.height * 0.072);
        c.ops += " cm\n";
        c.rect(0, 0, page.width, page.height);
        c.ops += "W n\n";

        // What is drawn later covers what came before: boxes lie at the back, then pictures, lines
        // and the text on top.
        for (const BoxItem &b : page.boxes) {
            const bool stroke = b.penWidth > 0;
            if (!stroke && !b.filled)
                continue;
            if (stroke) {
                c.strokeColor(b.color);
                c.lineWidth(b.penWidth);
                // Square caps and bevel joins, the same as a QPen has by default.
                c.cap(2);
                c.join(2);
            }
            if (b.filled)
                c.fillColor(b.fill);
            if (b.rounding > 0) {
                QPainterPath p;
                p.addRoundedRect(QRectF(b.box.x, b.box.y, b.box.width, b.box.height), b.rounding, b.rounding);
                c.path(p);
            } else {
                c.rect(b.box.x, b.box.y, b.box.width, b.box.height);
            }
            c.ops += stroke && b.filled ? "B\n" : stroke ? "S\n" : "f\n";
        }
        for (const PictureItem &pic : page.pictures) {
            const int object = imageOf(pic.data);
            if (object == 0)
                continue;
            if (std::find(images.begin(), images.end(), object) == images.end())
                images.push_back(object);
            c.save();
            // PDF draws an image into a unit square with its first row at the top and y upwards.
            // The negative height, measured from the box's lower edge, sets it upright on a page
            // whose y runs down.
            putNum(c.ops, pic.box.width);
            c.ops += " 0 0 ";
            putNum(c.ops, -pic.box.height);
            c.ops += ' ';
            c.point(pic.box.x, pic.box.y + pic.box.height);
            c.ops += "cm /Im";
            putInt(c.ops, object);
            c.ops += " Do\n";
            c.restore();
        }
        for (const LineItem &l : page.lines) {
            c.strokeColor(l.color);
            c.lineWidth(std::max(1, l.penWidth));
            // Butt caps end the line exactly at its two points, unlike the square caps of the
            // boxes.
            c.cap(0);
            c.join(2);
            c.point(l.x1, l.y1);
            c.ops += "m ";
            c.point(l.x2, l.y2);
            c.ops += "l S\n";
        }
        for (const TextRun &t : page.texts)
            if (!text(c, t))
                return false;
        c.endText();
        return true;
    }

    void writeTrailerObjects(const QString &title)
    {
        QByteArray &pages = m_file.begin(m_pagesObject);
        pages += "<< /Type /Pages /Count ";
        putInt(pages, qint64(m_pageObjects.size()));
        pages += " /Kids [";
        for (std::size_t i = 0; i < m_pageObjects.size(); ++i) {
            if (i % 16 == 0)
                pages += '\n';
            putInt(pages, m_pageObjects[i]);
            pages += " 0 R ";
        }
        pages += "] >>";
        m_file.end();

        QByteArray &catalog = m_file.begin(m_catalog);
        catalog += "<< /Type /Catalog /Pages ";
        putInt(catalog, m_pagesObject);
        catalog += " 0 R >>";
        m_file.end();

        QByteArray &info = m_file.begin(m_info);
        info += "<< /Title ";
        info += textString(title);
        info += " /Creator (Kestrova) /Producer (Kestrova) /CreationDate (D:";
        info += QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
        info += "Z) >>";
        m_file.end();
    }

    // A subset of the face's font file: the glyphs set, the glyphs their composites are made of and
    // glyph 0, under their own numbers; the other glyphs are emptied.
    QByteArray subset(const Face &f)
    {
        // loca holds 16-bit offsets in units of two bytes or, when this field is 1, plain 32-bit
        // offsets: a short entry of 300 means byte 600.
        const bool longLoca = s16(f.head, 50) == 1;
        const int n = f.numGlyphs;
        auto glyphRange = [&](int g, int &from, int &to) {
            if (longLoca) {
                from = int(u32(f.loca, g * 4));
                to = int(u32(f.loca, g * 4 + 4));
            } else {
                from = u16(f.loca, g * 2) * 2;
                to = u16(f.loca, g * 2 + 2) * 2;
            }
            // Offsets outside glyf are drawn back into it, and the end is kept from lying before
            // the start, so a length taken from them is not negative.
            from = std::clamp(from, 0, int(f.glyf.size()));
            to = std::clamp(to, from, int(f.glyf.size()));
        };
        std::vector<bool> keep(std::size_t(n), false);
        std::vector<int> work;
        for (int g = 0; g < n; ++g)
            if (g == 0 || f.shows[std::size_t(g)] != 0) {
                keep[std::size_t(g)] = true;
                work.push_back(g);
            }
        // Parts may themselves be composites, so the search goes on until no new glyph turns up. A
        // glyph is marked before it joins the list, which takes each one up once and ends even
        // when composites name each other.
        while (!work.empty()) {
            const int g = work.back();
            work.pop_back();
            int from = 0, to = 0;
            glyphRange(g, from, to);
            // A glyph starts with ten bytes, its contour count and bounding box; a negative count
            // marks a composite, whose parts follow.
            if (to - from < 10 || s16(f.glyf, from) >= 0)
                continue;
            int at = from + 10;
            for (;;) {
                const quint16 flags = u16(f.glyf, at);
                const quint16 part = u16(f.glyf, at + 2);
                if (part < n && !keep[part]) {
                    keep[part] = true;
                    work.push_back(part);
                }
                // A part's record is its flags and glyph number, two offsets of one byte or, with
                // 0x0001, two bytes each, and then a scale of two, four or eight bytes if a flag
                // says so. 0x0020 announces another part: flags of 0x0021 mean eight bytes with
                // more to come.
                at += 4 + ((flags & 0x0001) ? 4 : 2);
                if (flags & 0x0008)
                    at += 2;
                else if (flags & 0x0040)
                    at += 4;
                else if (flags & 0x0080)
                    at += 8;
                if (!(flags & 0x0020) || at >= to)
                    break;
            }
        }
        QByteArray glyf, loca;
        loca.reserve((n + 1) * 4);
        for (int g = 0; g < n; ++g) {
            // Each glyph gets an entry, kept or not. An emptied one starts where the next one
            // starts and so has length 0, which lets the others keep their numbers; the entry
            // after the loop closes the last glyph.
            appendU32(loca, quint32(glyf.size()));
            if (!keep[std::size_t(g)])
                continue;
            int from = 0, to = 0;
            glyphRange(g, from, to);
            glyf.append(f.glyf.constData() + from, to - from);
            while (glyf.size() % 4)
                glyf += '\0';
        }
        appendU32(loca, quint32(glyf.size()));
        QByteArray head = f.head;
        // The file checksum's field must be 0 while the sums are taken; its value goes in at the
        // end. The 1 at 50 says that loca now has 32-bit offsets, whatever the source font had.
        setU32(head, 8, 0);
        setU16(head, 50, 1);

        // The keys are the four letters of each table name as one number. The map holds them in
        // ascending order, as the font's table directory requires.
        std::map<quint32, QByteArray> tables {
            { 0x68656164, head }, // head
            { 0x68686561, f.hhea },
            { 0x6D617870, f.maxp },
            { 0x686D7478, f.hmtx },
            { 0x6C6F6361, loca },
            { 0x676C7966, glyf },
        };
        // Hinting data and programs that the glyphs' own instructions may call on, copied whole
        // when the font has them.
        if (!f.cvt.isEmpty())
            tables.emplace(0x63767420, f.cvt);
        if (!f.fpgm.isEmpty())
            tables.emplace(0x6670676D, f.fpgm);
        if (!f.prep.isEmpty())
            tables.emplace(0x70726570, f.prep);
        const int count = int(tables.size());
        int power = 1, selector = 0;
        // Finds the largest power of two not above the table count for the directory's search
        // fields: nine tables give 8 and selector 3, so a search range of 128 and a remainder of
        // 16.
        while (power * 2 <= count) {
            power *= 2;
            ++selector;
        }
        QByteArray out;
        appendU32(out, 0x00010000);
        appendU16(out, quint16(count));
        appendU16(out, quint16(power * 16));
        appendU16(out, quint16(selector));
        appendU16(out, quint16(count * 16 - power * 16));
        // The data begins after the 12-byte header and 16 bytes for each table, at 156 for nine.
        // Each size is rounded up to four here just as the second loop fills the data up, so the
        // offsets match.
        quint32 offset = quint32(12 + 16 * count);
        int headOffset = 0;
        for (const auto &[tag, data] : tables) {
            appendU32(out, tag);
            appendU32(out, tableChecksum(data));
            appendU32(out, offset);
            appendU32(out, quint32(data.size()));
            if (tag == 0x68656164)
                headOffset = int(offset);
            offset += quint32((data.size() + 3) & ~3);
        }
        for (const auto &[tag, data] : tables) {
            out += data;
            while (out.size() % 4)
                out += '\0';
        }
        // A font file's words must add up to 0xB1B0AFBA. The field still holds 0 when the sum is
        // taken, so the difference written into it makes up the rest.
        setU32(out, headOffset + 8, 0xB1B0AFBA - tableChecksum(out));
        return out;
    }

    void writeFonts()
    {
        int tagNumber = 0;
        for (const auto &face : m_faces) {
            const Face &f = *face;
            const double scale = 1000.0 / f.unitsPerEm;
            // A subset's name starts with six capitals of its own.
            QByteArray tag(6, 'A');
            // Counts in base 26 from the right: the first face gets AAAAAA, the second AAAAAB and
            // the 27th AAAABA.
            for (int i = 5, v = tagNumber++; i >= 0; --i, v /= 26)
                tag[i] = char('A' + v % 26);
            QByteArray name = f.raw.familyName().toLatin1();
            name.replace(' ', "");
            QByteArray style = (f.bold ? QByteArray("Bold") : QByteArray()) + (f.italic ? "Italic" : "");
            if (!style.isEmpty())
                name += "-" + style;
            // Brackets, slashes, % and # have a meaning in PDF syntax and would cut short or
            // change the name; they become underscores, as do characters outside printable ASCII.
            for (char &ch : name)
                if (ch <= ' ' || ch > '~' || QByteArray("()<>[]{}/%#").contains(ch))
                    ch = '_';
            const QByteArray baseName = tag + "+" + name;

            // The Type0 font under the face's reserved number leads to the CID font, that one to
            // the descriptor and the descriptor to the font file; the Unicode map hangs on the
            // Type0 font.
            const int cidFont = m_file.reserve();
            const int descriptor = m_file.reserve();
            const int fontFile = m_file.reserve();
            const int toUnicode = m_file.reserve();

            QByteArray &t0 = m_file.begin(f.object);
            t0 += "<< /Type /Font /Subtype /Type0 /BaseFont /" + baseName + " /Encoding /Identity-H /DescendantFonts [";
            putInt(t0, cidFont);
            t0 += " 0 R] /ToUnicode ";
            putInt(t0, toUnicode);
            t0 += " 0 R >>";
            m_file.end();

            QByteArray &cid = m_file.begin(cidFont);
            cid += "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + baseName
                + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor ";
            putInt(cid, descriptor);
            cid += " 0 R /CIDToGIDMap /Identity /W [";
            int inLine = 0;
            // Widths are given in thousandths of the em, so 1024 of 2048 units is written as 500.
            // Glyph 0 is passed over because shape() does not set it.
            for (int g = 1; g < f.numGlyphs; ++g) {
                if (f.shows[std::size_t(g)] == 0)
                    continue;
                if (inLine++ % 12 == 0)
                    cid += '\n';
                putInt(cid, g);
                cid += " [";
                putNum(cid, f.advanceUnits(quint32(g)) * scale);
                cid += "] ";
            }
            cid += "] >>";
            m_file.end();

            const double ascent = s16(f.hhea, 4) * scale, descent = s16(f.hhea, 6) * scale;
            // The capital height exists in OS/2 from version 2 on; in older or shorter tables the
            // ascent takes its place.
            const double capHeight = f.os2.size() >= 90 && u16(f.os2, 0) >= 2 ? s16(f.os2, 88) * scale : ascent;
            const bool fixedPitch = f.post.size() >= 16 && u32(f.post, 12) != 0;
            // A signed number with 16 binary places: 0xFFF40000 is -12 degrees.
            const double italicAngle = f.post.size() >= 8 ? qint32(u32(f.post, 4)) / 65536.0 : 0.0;
            QByteArray &d = m_file.begin(descriptor);
            d += "<< /Type /FontDescriptor /FontName /" + baseName + " /Flags ";
            // 32 marks a font of ordinary Latin letters, 1 a fixed pitch and 64 an italic.
            putInt(d, 32 | (fixedPitch ? 1 : 0) | (f.italic ? 64 : 0));
            d += " /FontBBox [";
            for (int at : { 36, 38, 40, 42 }) {
                putNum(d, s16(f.head, at) * scale);
                d += ' ';
            }
            d += "] /ItalicAngle ";
            putNum(d, italicAngle);
            d += " /Ascent ";
            putNum(d, ascent);
            d += " /Descent ";
            putNum(d, descent);
            d += " /CapHeight ";
            putNum(d, capHeight);
            d += " /StemV 80 /FontFile2 ";
            putInt(d, fontFile);
            d += " 0 R >>";
            m_file.end();

            const QByteArray program = subset(f);
            // /Length1 is the size of the font program before compression, which /Length does not
            // tell.
            m_file.stream(fontFile, program, "/Length1 " + QByteArray::number(program.size()) + ' ');
            m_file.stream(toUnicode, toUnicodeMap(f));
        }
    }

    // Tells a reader which character each glyph number stands for, so that text can be searched
    // and copied although the strings hold glyph numbers.
    static QByteArray toUnicodeMap(const Face &f)
    {
        QByteArray map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                         "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                         "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                         "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        std::vector<int> used;
        for (int g = 1; g < f.numGlyphs; ++g)
            if (f.shows[std::size_t(g)] != 0)
                used.push_back(g);
        // A bfchar block may hold 100 entries at most: 250 glyphs make blocks of 100, 100 and 50.
        for (std::size_t i = 0; i < used.size(); i += 100) {
            const std::size_t end = std::min(used.size(), i + 100);
            putInt(map, qint64(end - i));
            map += " beginbfchar\n";
            for (std::size_t k = i; k < end; ++k) {
                map += '<';
                putHex4(map, unsigned(used[k]));
                map += "> <";
                putHex4(map, f.shows[std::size_t(used[k])]);
                map += ">\n";
            }
            map += "endbfchar\n";
        }
        map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        return map;
    }

    PdfFile m_file;
    int m_catalog = 0;
    int m_pagesObject = 0;
    int m_info = 0;
    std::vector<int> m_pageObjects;
    std::vector<std::unique_ptr<Face>> m_faces;
    QHash<QString, int> m_faceIndex;
    std::unordered_map<QString, SizedFont> m_sized; // its values stay where they are
    std::optional<FontSpec> m_lastSpec;
    const SizedFont *m_lastFont = nullptr;
    QHash<QByteArray, int> m_images;
    std::vector<Face *> m_pageFaces;
    // Two buffers kept between runs to spare allocations: m_glyphs holds what is about to be
    // written, m_scratch what is shaped for measuring alone.
    std::vector<quint32> m_glyphs;
    std::vector<quint32> m_scratch;
};

} // namespace

// Each call has a Writer of its own, because its caches hold object numbers that belong to one
// file.
Result<PdfWrite> writeOwnPdf(const PageSet &pages, const QString &path, const QString &title)
{
    Writer writer(path);
    return writer.write(pages, path, title);
}

} // namespace report
