/*
 * Converts between RTF source and QTextDocument in both directions, and fills [[tags]] in a
 * document with values. Reading walks the bytes once: braces push and pop a stack of states,
 * control words change the top state or choose a destination, and text gathers as fragments,
 * paragraphs, cells and rows before a cursor puts it into the document. Header and footer groups
 * are cut out as source and read after the body, since they need its font and colour tables.
 * Writing produces the body first, which fills the font and colour lists, and wrap() then sets the
 * tables in front of it.
 */
#include "platform/office/rtf.h"
#include "platform/office/rtfdocument.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace office
{

namespace
{

// Layout units of QTextDocument are pixels at 96 dots per inch; RTF measures in twips.
constexpr double kTwipsPerPixel = 15.0;
// Deeper groups than this share their parent's state: enough for any real document, and a bound
// on the memory a hostile one can take.
constexpr int kMaxDepth = 200;
// Bounds a control word's number in both directions, so that later arithmetic on an int parameter,
// such as negating it or adding 65536, cannot overflow.
constexpr int kMaxNumber = 1'000'000'000;

// Takes a long long because controlWord passes values beyond int: the digits 99999999999 arrive
// here as 9999999999 and leave as 1000000000.
int clampInt(long long value, int low, int high)
{
    return static_cast<int>(std::clamp<long long>(value, low, high));
}

// The Windows code page of a font's character set.
int codePageOfCharset(int charset)
{
    switch (charset) {
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    // 0 means that the character set names no page of its own; currentCodePage then falls back to
    // the page of the document.
    default:
        return 0;
    }
}

// The converters a document's code pages need, opened once per read.
class Converters
{
public:
    Converters() = default;
    // A copy would hold the same iconv handles and close them a second time, so copying is ruled
    // out. Reader holds one of these and cannot be copied either.
    Converters(const Converters &) = delete;
    Converters &operator=(const Converters &) = delete;
    ~Converters()
    {
        for (const auto &[page, cd] : m_open)
            if (cd != invalid())
                iconv_close(cd);
    }
    // Reset to its initial state; invalid() when the system does not know the code page.
    iconv_t get(int codePage)
    {
        // A failed open is stored as well, so an unknown code page costs one attempt however often
        // its text turns up.
        auto it = m_open.find(codePage);
        if (it == m_open.end()) {
            // Page 10000 is asked for by name, the others as "CP" and their number: 932 becomes
            // "CP932". UTF-16LE is named with its byte order so that no byte order mark is put
            // before the text.
            const QByteArray name = codePage == 10000 ? QByteArray("MACINTOSH") : "CP" + QByteArray::number(codePage);
            it = m_open.emplace(codePage, iconv_open("UTF-16LE", name.constData())).first;
        }
        // Calling iconv without buffers clears the shift state which an earlier text may have left
        // in the shared handle.
        if (it->second != invalid())
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }

private:
    std::map<int, iconv_t> m_open;
};

// Turns the bytes of one run of text into a string. The 1252 family is done by table and UTF-8 by
// Qt; the rest goes through iconv, and a page that iconv does not know is read as Latin-1, so a
// run of bytes still gives text.
QString decodeCodePage(const QByteArray &bytes, int codePage, Converters &converters)
{
    if (codePage == 0 || codePage == 1252 || codePage == 28591) {
        // Windows-1252 differs from Latin-1 only in 0x80..0x9F.
        static const char16_t high[32] = { 0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
            0x0160, 0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178 };
        QString out;
        out.reserve(bytes.size());
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            // Example: byte 0x93 is entry 0x13 of the table and gives U+201C, the opening double
            // quote. Under 28591 the same byte stays U+0093. Bytes that 1252 leaves undefined,
            // such as 0x81, map to themselves.
            out += (b >= 0x80 && b < 0xA0 && codePage != 28591) ? QChar(high[b - 0x80]) : QChar(b);
        }
        return out;
    }
    if (codePage == 65001)
        return QString::fromUtf8(bytes);
    iconv_t cd = converters.get(codePage);
    if (cd == Converters::invalid())
        return QString::fromLatin1(bytes);
    QByteArray in = bytes;
    // Four output bytes for an input byte leave room for two UTF-16 units each; the 8 extra keep
    // the buffer usable for very short input.
    QByteArray out(bytes.size() * 4 + 8, Qt::Uninitialized);
    char *src = in.data();
    size_t srcLeft = in.size();
    char *dst = out.data();
    size_t dstLeft = out.size();
    QString text;
    // A successful call uses up the whole input and ends the loop. A failed one has already
    // converted the good bytes before the trouble spot, and each failure drops one byte, so the
    // loop ends on malformed input too.
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
            // A byte the code page does not know, or a lead byte cut off: show it as unknown.
            const QString done
                = QString::fromUtf16(reinterpret_cast<const char16_t *>(out.constData()), (out.size() - dstLeft) / 2);
            text += done + QChar(QChar::ReplacementCharacter);
            // The finished part has moved into text, so the output buffer starts over; otherwise
            // the last append would repeat it.
            dst = out.data();
            dstLeft = out.size();
            ++src;
            --srcLeft;
            // The byte after the dropped one must be read from the initial state, not as the
            // continuation of a broken sequence.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    text += QString::fromUtf16(reinterpret_cast<const char16_t *>(out.constData()), (out.size() - dstLeft) / 2);
    return text;
}

// Where the text of the current group goes. A group inherits it from its parent, apart from groups
// inside a picture, and a destination word changes it until the group closes.
enum class Dest { Text, Skip, FontTable, ColorTable, Picture, ListText, ParaNumbering, FieldInstruction };

// Groups kept as their source for a read of their own: the tables the header and footer share
// with the body, and the header and footer themselves.
enum class Capture { None, Fonts, Colours, Header, Footer };

// Character properties as RTF states them. The defaults are what \plain returns to: 24 half points
// is 12 point, in the default font and automatic colours.
struct CharState {
    int font = -1; // -1: the default font
    int halfPoints = 24;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int foreground = 0; // colour table index, 0 automatic
    int background = 0;
    int vertical = 0; // 1 superscript, -1 subscript
};

// Paragraph properties in twips, as read. The defaults are what \pard returns to, so table
// membership, tabs and list style last until the next \pard or the end of the group.
struct ParaState {
    Qt::Alignment alignment = Qt::AlignLeft;
    int left = 0, right = 0, first = 0, before = 0, after = 0; // twips
    int lineSpacing = 0;
    bool lineMultiple = false;
    std::vector<int> tabs;
    bool inTable = false;
    int listStyle = 0; // QTextListFormat::Style, 0 none
    int listLevel = 0;
    bool pageBreak = false;
};

// What a brace saves and restores: "{" pushes a copy of the current state and "}" drops it, so
// changes made inside a group end with the group.
struct State {
    Dest dest = Dest::Text;
    CharState chars;
    ParaState para;
    int skipAfterUnicode = 1;
    QString mergeField; // the merge field whose result the group's text is
    Capture capture = Capture::None;
    qsizetype groupStart = 0; // where the group's "{" stands
    qsizetype contentStart = 0; // behind a captured group's destination word
};

// A run of text in one format, or one picture. For a picture text and format stay empty and image
// decides how it is emitted.
struct Fragment {
    QString text;
    QTextCharFormat format;
    QImage image; // a picture when not null
    QSizeF imageSize;
};

// A paragraph while it is being read. Its para is overwritten with each piece of text or picture
// added, so the properties in force at the last of them are the ones used.
struct Paragraph {
    ParaState para;
    std::vector<Fragment> fragments;
    bool empty() const { return fragments.empty(); }
};

struct Font {
    QString name;
    int codePage = 0;
};

// Reads one RTF text into one document. The loop in run() hands braces to openGroup and
// closeGroup, words to handleWord and other bytes to byteText. Paragraphs outside tables are
// emitted at once; table content waits in m_cell and m_row until its row is complete, because the
// number of columns is known only then.
class Reader
{
public:
    // The source is kept by reference and not copied, so it must outlive run(). Temporaries are
    // fine as long as run() is called in the same expression, as readRtfDocument does.
    Reader(const QByteArray &rtf, QTextDocument &document)
        : m_in(rtf)
        , m_doc(document)
        , m_cursor(&document)
    {
    }

    void run();

    // The source of the groups read aside, empty when the document has none.
    QByteArray fonts, colours, header, footer;
    int ansiCodePage() const { return m_ansiCodePage; }

private:
    // Input.
    bool atEnd() const { return m_pos >= m_in.size(); }
    char peek() const { return m_in.at(m_pos); }
    void controlWord();
    void controlSymbol(char c);
    void handleWord(const QByteArray &word, bool hasParam, int param);
    void binaryWord(int param);
    bool unicodeWord(const QByteArray &w, int param);
    bool ownDestinationWord(const QByteArray &w, int param);
    void fontTableWord(const QByteArray &w, int param);
    void colourTableWord(const QByteArray &w, int param);
    void pictureWord(const QByteArray &w, int param);
    void numberingWord(const QByteArray &w, int param);
    bool destinationWord(const QByteArray &w);
    bool documentWord(const QByteArray &w, int param);
    bool specialWord(const QByteArray &w);
    bool characterWord(const QByteArray &w, bool hasParam, int param);
    void paragraphWord(const QByteArray &w, bool hasParam, int param);
    void openGroup();
    void closeGroup();

    // Text.
    State &st() { return m_stack.back(); }
    void byteText(char c);
    void addText(const QString &text);
    void flushBytes();
    int currentCodePage() const;
    QTextCharFormat charFormat() const;
    void endParagraph();
    void endCell();
    void endRow();
    void emitParagraph(const Paragraph &p, QTextCursor &cursor, bool fresh);
    QTextBlockFormat blockFormat(const ParaState &p) const;
    void finishPicture();
    void finishFontEntry();
    void finishColourEntry();
    void finishListText();

    // Held by reference; groupStart and contentStart are offsets into it, so it must not change
    // during the read.
    const QByteArray &m_in;
    qsizetype m_pos = 0;
    QTextDocument &m_doc;
    QTextCursor m_cursor;
    // Never empty: the first entry stands for the level outside the braces, and closeGroup refuses
    // to drop it. st() relies on this.
    std::vector<State> m_stack { State {} };
    int m_overflow = 0; // groups opened beyond kMaxDepth
    int m_skipChars = 0; // fallback characters still to drop after \uN
    // Undecoded text bytes. They wait here so that the bytes of a multi-byte character are decoded
    // together, and are flushed before anything that could change the font or the destination.
    QByteArray m_pendingBytes;
    int m_ansiCodePage = 1252;
    Converters m_converters;
    int m_defaultFont = 0;
    std::map<int, Font> m_fonts;
    int m_fontEntry = 0;
    QByteArray m_fontName;
    // Positive or zero: a character set from \fcharset. Negative: a code page given directly by
    // \cpg, so \cpg1250 is kept as -1250 until finishFontEntry sorts the two apart.
    int m_fontCharset = 0;
    std::vector<QColor> m_colours;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colourSet = false;
    // The picture being read.
    QByteArray m_pictHex;
    QByteArray m_pictBin;
    bool m_pictKnown = false;
    int m_pictW = 0, m_pictH = 0, m_pictGoalW = 0, m_pictGoalH = 0, m_scaleX = 100, m_scaleY = 100;
    QByteArray m_listText;
    // Paragraph and table being built.
    Paragraph m_para;
    // Becomes a table row in endRow. While it holds cells, a paragraph outside the table makes
    // endParagraph write the row first, to keep the order of the text.
    std::vector<std::vector<Paragraph>> m_row; // cells of the row being read
    std::vector<Paragraph> m_cell;
    QTextTable *m_table = nullptr; // the table the next row joins, while nothing came between
    bool m_fresh = true; // the cursor stands in an empty block that the next paragraph can take
    QTextList *m_list = nullptr;
    int m_listStyle = 0;
    int m_images = 0;
    QString m_fieldInstruction;
    // Set when a merge field's instruction has been read and cleared by the first text of its
    // result; if it is still set when the field closes, the name is shown in its place.
    bool m_fieldResultMissing = false;
    bool m_sectionBreak = false; // the next paragraph starts a section on a new page
};

// Drives the whole read. The document is emptied first and the cursor made anew, and at the end
// whatever is still open is closed in order: bytes, groups, paragraph, row.
void Reader::run()
{
    m_doc.clear();
    m_cursor = QTextCursor(&m_doc);
    while (!atEnd()) {
        const char c = m_in.at(m_pos++);
        switch (c) {
        case '{':
            // Pending bytes belong to the font and destination in force before the brace, so they
            // are decoded before the stack changes.
            flushBytes();
            openGroup();
            break;
        case '}':
            flushBytes();
            closeGroup();
            break;
        case '\\':
            if (atEnd())
                break;
            if (std::isalpha(static_cast<unsigned char>(peek())))
                controlWord();
            else
                controlSymbol(m_in.at(m_pos++));
            break;
        case '\r':
        // Bare line ends in the source are layout of the file and not text; a paragraph ends with
        // \par, or with a backslash directly before the line end.
        case '\n':
            break;
        default:
            byteText(c);
        }
    }
    // This order matters: bytes become text, closing groups may add a picture or a field name to
    // the paragraph, the paragraph may belong to a cell, and the row takes the cells. Each
    // closeGroup call lowers the overflow count or the stack by one, so the loop ends.
    flushBytes();
    // An unterminated picture or group still gives what it held.
    while (m_stack.size() > 1 || m_overflow > 0)
        closeGroup();
    if (!m_para.empty())
        endParagraph();
    if (!m_row.empty() || !m_cell.empty())
        endRow();
}

// Pushes a copy of the current state. Beyond the depth limit the group is just counted, so that
// its closing brace is matched to it and not to an outer group.
void Reader::openGroup()
{
    if (static_cast<int>(m_stack.size()) >= kMaxDepth) {
        ++m_overflow;
        return;
    }
    State next = st();
    // A picture's property groups are no part of its data.
    if (next.dest == Dest::Picture)
        next.dest = Dest::Skip;
    // The captured group is the outer one. Inner groups must not inherit the mark, or each of them
    // would be taken for a table or a header when it closes.
    next.capture = Capture::None;
    // The main loop has already stepped past the brace, hence one back.
    next.groupStart = m_pos - 1;
    m_stack.push_back(next);
}

// Ends a group: its state is dropped, and whatever its destination had gathered is handed on with
// the parent's state in force. A picture, for example, takes the paragraph properties of the text
// around it.
void Reader::closeGroup()
{
    // Overflowing groups are the innermost, so their braces are paired off before the stack is
    // touched.
    if (m_overflow > 0) {
        --m_overflow;
        return;
    }
    if (m_stack.size() <= 1)
        return; // a stray closing brace
    // Kept from before the pop, because the steps below compare the destination that ended with
    // the one returned to. Only a real change ends a picture, list text or instruction; a nested
    // group of the same kind does not.
    const Dest ending = st().dest;
    // True at the brace that ends the whole \field group: it carries the name while its parent
    // does not. The inner \fldrslt group has a parent with the name and is passed over. This must
    // happen before the pop, so that the added text still carries the field property.
    if (!st().mergeField.isEmpty() && m_fieldResultMissing && m_stack[m_stack.size() - 2].mergeField.isEmpty()) {
        // A merge field without a shown result still shows where it stands.
        addText(QChar(0xAB) + st().mergeField + QChar(0xBB));
        m_fieldResultMissing = false;
    }
    const State closed = st();
    m_stack.pop_back();
    const Dest parent = st().dest;
    if (closed.capture != Capture::None && st().capture == Capture::None) {
        // The position is already past the closing brace, so the cut includes both braces. For a
        // header or footer the group word is left out: "{\header Hello}" is kept as "{Hello}". The
        // first one of each kind that is found stays.
        const QByteArray whole = m_in.mid(closed.groupStart, m_pos - closed.groupStart);
        if (closed.capture == Capture::Fonts && fonts.isEmpty())
            fonts = whole;
        else if (closed.capture == Capture::Colours && colours.isEmpty())
            colours = whole;
        else if (closed.capture == Capture::Header && header.isEmpty())
            header = '{' + m_in.mid(closed.contentStart, m_pos - closed.contentStart);
        else if (closed.capture == Capture::Footer && footer.isEmpty())
            footer = '{' + m_in.mid(closed.contentStart, m_pos - closed.contentStart);
    }
    if (ending == Dest::FieldInstruction && parent != Dest::FieldInstruction) {
        // The name is put on the \field group, the parent of the instruction, so that the \fldrslt
        // group opened next inherits it and its text is marked as the field's result.
        st().mergeField = mergeFieldName(m_fieldInstruction);
        m_fieldResultMissing = !st().mergeField.isEmpty();
    }
    if (ending == Dest::FontTable)
        finishFontEntry();
    if (ending == Dest::Picture && parent != Dest::Picture)
        finishPicture();
    if (ending == Dest::ListText && parent != Dest::ListText)
        finishListText();
    m_skipChars = 0;
}

// Reads letters, an optional signed number and one optional space. That space is a delimiter and
// no text, so it is consumed here, before the word acts: for \bin the raw data starts right behind
// it.
void Reader::controlWord()
{
    // Text read so far belongs to the state before this word.
    flushBytes();
    const qsizetype start = m_pos;
    while (!atEnd() && std::isalpha(static_cast<unsigned char>(peek())) && m_pos - start < 32)
        ++m_pos;
    const QByteArray word = m_in.mid(start, m_pos - start);
    bool hasParam = false;
    bool negative = false;
    long long value = 0;
    // A minus sign counts as part of the word only when a digit follows; otherwise it is text
    // after the word.
    if (!atEnd() && peek() == '-' && m_pos + 1 < m_in.size()
        && std::isdigit(static_cast<unsigned char>(m_in.at(m_pos + 1)))) {
        negative = true;
        ++m_pos;
    }
    // Further digits are consumed even when the value has reached the limit, so that they do not
    // show up as text. The test before the multiplication keeps the value to ten digits at most.
    while (!atEnd() && std::isdigit(static_cast<unsigned char>(peek()))) {
        hasParam = true;
        if (value < kMaxNumber)
            value = value * 10 + (peek() - '0');
        ++m_pos;
    }
    if (!atEnd() && peek() == ' ')
        ++m_pos;
    const int param = clampInt(negative ? -value : value, -kMaxNumber, kMaxNumber);
    handleWord(word, hasParam, param);
}

void Reader::controlSymbol(char c)
{
    // Hex bytes leave the pending bytes alone: \'82\'a0 in code page 932 is one character, and
    // decoding after the first byte would break it.
    if (c != '\'')
        flushBytes();
    switch (c) {
    case '\'': {
        // With fewer than two characters left the escape is cut off, and the rest of the input is
        // consumed.
        if (m_pos + 2 > m_in.size()) {
            m_pos = m_in.size();
            return;
        }
        bool ok = false;
        const int b = m_in.mid(m_pos, 2).toInt(&ok, 16);
        m_pos += 2;
        if (!ok)
            return;
        if (st().dest == Dest::Picture)
            return;
        byteText(static_cast<char>(b));
        return;
    }
    case '*':
        // An ignorable destination: skipped unless the next word names one we read.
        if (st().dest == Dest::FieldInstruction) {
            st().dest = Dest::Skip;
            return;
        }
        // Looks ahead without moving on: the word itself is read by the main loop afterwards. For
        // the three words let through the destination stays as it is, and the word then sets its
        // own where it has one. In tables and pictures nothing happens here, since their own word
        // handlers decide.
        if (st().dest == Dest::Text || st().dest == Dest::ParaNumbering) {
            qsizetype p = m_pos;
            while (p < m_in.size() && (m_in.at(p) == '\r' || m_in.at(p) == '\n'))
                ++p;
            QByteArray next;
            if (p < m_in.size() && m_in.at(p) == '\\')
                for (++p; p < m_in.size() && std::isalpha(static_cast<unsigned char>(m_in.at(p))) && next.size() < 32;
                     ++p)
                    next += m_in.at(p);
            if (next == "shppict" || next == "pn" || next == "fldinst")
                return;
            st().dest = Dest::Skip;
        }
        return;
    case '~':
        // Given as a made-up word so that it goes through the same character table as \emdash and
        // the like; the underscore keeps it apart from words in the source, which consist of
        // letters.
        handleWord("_nbsp", false, 0);
        return;
    case '-':
        return; // an optional hyphen is not shown
    case '_':
        addText(QString(QChar(0x2011)));
        return;
    case '\r':
    case '\n':
        handleWord("par", false, 0);
        return;
    case '\\':
    case '{':
    case '}':
        byteText(c);
        return;
    case '|':
    case ':':
        return;
    default:
        return;
    }
}

void Reader::handleWord(const QByteArray &w, bool hasParam, int param)
{
    // Each step takes the words it knows and says so; the first that takes a word ends it.
    const State &s = st();
    // Comes before the test for skipped groups: the raw bytes may hold braces and backslashes, and
    // must be stepped over there too.
    if (w == "bin") {
        binaryWord(param);
        return;
    }
    if (s.dest == Dest::Skip)
        return;
    // The order counts: inside a table or picture the word belongs to that destination, and a \f
    // or \red there must not reach the character formatting below.
    if (unicodeWord(w, param) || ownDestinationWord(w, param) || destinationWord(w))
        return;
    if (s.dest == Dest::Picture || s.dest == Dest::ColorTable)
        return;
    if (documentWord(w, param) || specialWord(w) || characterWord(w, hasParam, param))
        return;
    paragraphWord(w, hasParam, param);
}

// Limits the length to what is left of the input and treats a negative one as zero. The bytes are
// stepped over in any destination but kept only in a picture.
void Reader::binaryWord(int param)
{
    // Raw bytes: part of a picture, or skipped; never read past the end.
    const qsizetype n = std::min<qsizetype>(std::max(param, 0), m_in.size() - m_pos);
    if (st().dest == Dest::Picture)
        m_pictBin += m_in.mid(m_pos, n);
    m_pos += n;
}

bool Reader::unicodeWord(const QByteArray &w, int param)
{
    State &s = st();
    // \uN stands for one character in any text destination, with fallback characters after it.
    if (w == "u") {
        int code = param;
        // The number is a signed 16-bit value, so characters from U+8000 up are written negative:
        // -3913 becomes 61623, which is U+F0B7.
        if (code < 0)
            code += 65536;
        flushBytes();
        if (code >= 0 && code <= 0xFFFF && s.dest != Dest::Picture) {
            if (s.dest == Dest::FontTable)
                m_fontName += QString(QChar(code)).toUtf8();
            else
                addText(QString(QChar(static_cast<char16_t>(code))));
        }
        m_skipChars = s.skipAfterUnicode;
        return true;
    }
    if (w == "uc") {
        s.skipAfterUnicode = std::clamp(param, 0, 10);
        return true;
    }
    return false;
}

// The words of the destinations read for themselves: the font and colour tables, a picture, a
// paragraph's numbering, and a list text's tab. Inside the first four every word is theirs.
bool Reader::ownDestinationWord(const QByteArray &w, int param)
{
    switch (st().dest) {
    case Dest::FontTable:
        fontTableWord(w, param);
        return true;
    case Dest::ColorTable:
        colourTableWord(w, param);
        return true;
    case Dest::Picture:
        pictureWord(w, param);
        return true;
    case Dest::ParaNumbering:
        numberingWord(w, param);
        return true;
    case Dest::ListText:
        // The tab between number and text is swallowed here. Other words in a list text go on to
        // the general handlers and change the state of that group alone.
        return w == "tab";
    default:
        return false;
    }
}

// Collects what finishFontEntry needs. Alternative names and the like are skipped, so that their
// text is not appended to the font's own name.
void Reader::fontTableWord(const QByteArray &w, int param)
{
    State &s = st();
    if (w == "f")
        m_fontEntry = param;
    else if (w == "fcharset")
        m_fontCharset = param;
    else if (w == "cpg")
        m_fontCharset = -param;
    else if (w == "panose" || w == "falt" || w == "fname")
        s.dest = Dest::Skip;
}

// Each component marks the entry as set. An entry without any stays unset and becomes the
// automatic colour in finishColourEntry.
void Reader::colourTableWord(const QByteArray &w, int param)
{
    if (w == "red")
        m_red = std::clamp(param, 0, 255), m_colourSet = true;
    else if (w == "green")
        m_green = std::clamp(param, 0, 255), m_colourSet = true;
    else if (w == "blue")
        m_blue = std::clamp(param, 0, 255), m_colourSet = true;
}

void Reader::pictureWord(const QByteArray &w, int param)
{
    // Pictures of the kinds named first are loaded at the end of the group; with one of the
    // others, or no kind at all, finishPicture shows nothing.
    if (w == "pngblip" || w == "jpegblip")
        m_pictKnown = true;
    else if (w == "wmetafile" || w == "emfblip" || w == "macpict" || w == "dibitmap" || w == "wbitmap")
        m_pictKnown = false;
    else if (w == "picw")
        m_pictW = std::clamp(param, 0, 100000);
    else if (w == "pich")
        m_pictH = std::clamp(param, 0, 100000);
    else if (w == "picwgoal")
        m_pictGoalW = std::clamp(param, 0, 1'000'000);
    else if (w == "pichgoal")
        m_pictGoalH = std::clamp(param, 0, 1'000'000);
    else if (w == "picscalex")
        m_scaleX = std::clamp(param, 1, 1000);
    else if (w == "picscaley")
        m_scaleY = std::clamp(param, 1, 1000);
    // Other words (picprop, blipuid ...) say nothing the picture's showing needs.
}

// Turns the paragraph numbering words into a list style. \pnlvlbody and \pndec set decimal only
// where no style is known yet, so "\pnlvlbody\pnlcltr" ends as lower-case letters, and a style
// already taken from the written number is not lost.
void Reader::numberingWord(const QByteArray &w, int param)
{
    State &s = st();
    if (w == "pnlvlblt")
        s.para.listStyle = QTextListFormat::ListDisc;
    else if (w == "pndec" || w == "pnlvlbody")
        s.para.listStyle = s.para.listStyle ? s.para.listStyle : QTextListFormat::ListDecimal;
    else if (w == "pnlcltr")
        s.para.listStyle = QTextListFormat::ListLowerAlpha;
    else if (w == "pnucltr")
        s.para.listStyle = QTextListFormat::ListUpperAlpha;
    else if (w == "pnlcrm")
        s.para.listStyle = QTextListFormat::ListLowerRoman;
    else if (w == "pnucrm")
        s.para.listStyle = QTextListFormat::ListUpperRoman;
    else if (w == "pntxta" || w == "pntxtb")
        s.dest = Dest::Skip;
    else if (w == "pnlvl")
        s.para.listLevel = std::clamp(param - 1, 0, 8);
    // The numbering belongs to the paragraph around it.
    m_stack[m_stack.size() - 2].para.listStyle = s.para.listStyle;
    m_stack[m_stack.size() - 2].para.listLevel = s.para.listLevel;
}

// The words that open a destination, or skip one.
bool Reader::destinationWord(const QByteArray &w)
{
    State &s = st();
    if (w == "fonttbl") {
        s.capture = Capture::Fonts;
        s.dest = Dest::FontTable;
        m_fontName.clear();
        m_fontCharset = 0;
        return true;
    }
    if (w == "colortbl") {
        s.capture = Capture::Colours;
        s.dest = Dest::ColorTable;
        m_colours.clear();
        return true;
    }
    if (w == "pict") {
        s.dest = Dest::Picture;
        m_pictHex.clear();
        m_pictBin.clear();
        m_pictKnown = false;
        m_pictW = m_pictH = m_pictGoalW = m_pictGoalH = 0;
        m_scaleX = m_scaleY = 100;
        return true;
    }
    if (w == "listtext" || w == "pntext") {
        // The bullet or number as written; the list paragraph draws its own.
        s.dest = Dest::ListText;
        m_listText.clear();
        return true;
    }
    if (w == "pn") {
        s.dest = Dest::ParaNumbering;
        return true;
    }
    if (w == "fldinst") {
        // Read for the name of a merge field; nothing else a field names is acted on.
        s.dest = Dest::FieldInstruction;
        m_fieldInstruction.clear();
        return true;
    }
    // Formatting words in an instruction are swallowed, which leaves its plain text, such as
    // "MERGEFIELD Name", for mergeFieldName.
    if (s.dest == Dest::FieldInstruction)
        return true;
    if (m_stack.size() > 1 && s.dest == Dest::Text && s.capture == Capture::None
        && (w == "header" || w == "headerr" || w == "footer" || w == "footerr")) {
        // The first page header and footer, or those of right-hand pages, read aside; the
        // others are skipped.
        s.capture = w.startsWith("header") ? Capture::Header : Capture::Footer;
        // The word and its delimiting space have been consumed by now, so this is the first byte
        // of the content. The group is skipped in this run, and closeGroup cuts it out by its
        // offsets.
        s.contentStart = m_pos;
        s.dest = Dest::Skip;
        return true;
    }
    // Groups whose text must not appear in the body. \nonshppict is among them because it repeats
    // the picture of a \shppict group, which would otherwise show twice. A header or footer word
    // gets here when the capture above did not take it.
    static const char *const skipped[] = { "stylesheet", "info", "header", "footer", "headerl", "headerr", "headerf",
        "footerl", "footerr", "footerf", "footnote", "annotation", "xe", "tc", "txe", "rxe", "nonshppict", "object",
        "objdata", "themedata", "colorschememapping", "latentstyles", "datastore", "listtable", "listoverridetable",
        "rsidtbl", "generator", "mmathPr", "pgdsctbl", "revtbl", "filetbl", "template" };
    for (const char *name : skipped)
        if (w == name) {
            s.dest = Dest::Skip;
            return true;
        }
    return false;
}

bool Reader::documentWord(const QByteArray &w, int param)
{
    // Used for text whose font has no code page of its own. The fonts are looked up when text is
    // formatted, so \deff may stand before the font table.
    if (w == "ansicpg") {
        m_ansiCodePage = std::clamp(param, 0, 65001);
        return true;
    }
    if (w == "deff") {
        m_defaultFont = param;
        return true;
    }
    return false;
}

// Breaks and special characters.
bool Reader::specialWord(const QByteArray &w)
{
    State &s = st();
    if (w == "par") {
        flushBytes();
        if (s.dest == Dest::Text)
            endParagraph();
        return true;
    }
    if (w == "sect") {
        // The next section starts on a new page unless its properties say it is continuous.
        flushBytes();
        if (s.dest == Dest::Text) {
            // Only a paragraph with content is ended here. After a \par nothing is pending, and
            // ending it again would leave an empty paragraph before the new section.
            if (!m_para.empty())
                endParagraph();
            // Only noted here; the next paragraph outside a table takes the mark as a page break,
            // unless \sbknone clears it first.
            m_sectionBreak = true;
        }
        return true;
    }
    if (w == "sbknone") {
        m_sectionBreak = false;
        return true;
    }
    if (w == "page") {
        flushBytes();
        if (s.dest == Dest::Text) {
            endParagraph();
            // After endParagraph, which clears this flag for the paragraph it has just finished;
            // the other way round the break would be lost.
            st().para.pageBreak = true;
        }
        return true;
    }
    if (w == "cell" || w == "nestcell") {
        flushBytes();
        endCell();
        return true;
    }
    if (w == "row" || w == "nestrow") {
        flushBytes();
        endRow();
        return true;
    }
    // Words that stand for one character. They go through addText and so take the current format;
    // \line becomes the line separator U+2028, which breaks the line without ending the paragraph.
    static const std::pair<const char *, char16_t> characters[]
        = { { "tab", u'\t' }, { "line", 0x2028 }, { "emdash", 0x2014 }, { "endash", 0x2013 }, { "bullet", 0x2022 },
              { "lquote", 0x2018 }, { "rquote", 0x2019 }, { "ldblquote", 0x201C }, { "rdblquote", 0x201D },
              { "_nbsp", 0xA0 }, { "emspace", 0x2003 }, { "enspace", 0x2002 }, { "qmspace", 0x2005 } };
    for (const auto &[name, ch] : characters)
        if (w == name) {
            flushBytes();
            addText(QString(QChar(ch)));
            return true;
        }
    return false;
}

// Changes the character properties of the current group. A switch without a number means on: \b is
// bold and \b0 is not.
bool Reader::characterWord(const QByteArray &w, bool hasParam, int param)
{
    const int p = hasParam ? param : 1;
    CharState &c = st().chars;
    if (w == "plain") {
        c = CharState {};
        return true;
    }
    if (w == "f") {
        c.font = param;
        return true;
    }
    if (w == "fs") {
        // Half points: \fs21 is 10.5 point. A bare \fs means 24, which is 12 point.
        c.halfPoints = std::clamp(hasParam ? param : 24, 2, 3276);
        return true;
    }
    if (w == "b") {
        c.bold = p != 0;
        return true;
    }
    if (w == "i") {
        c.italic = p != 0;
        return true;
    }
    if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "ulth" || w == "uldash") {
        c.underline = p != 0;
        return true;
    }
    if (w == "ulnone") {
        c.underline = false;
        return true;
    }
    if (w == "strike" || w == "striked") {
        c.strike = p != 0;
        return true;
    }
    if (w == "cf") {
        c.foreground = std::max(param, 0);
        return true;
    }
    if (w == "cb" || w == "highlight" || w == "chcbpat") {
        // Three words for one property: whichever comes last sets the background, as an index into
        // the colour table like \cf.
        c.background = std::max(param, 0);
        return true;
    }
    if (w == "super") {
        c.vertical = 1;
        return true;
    }
    if (w == "sub") {
        c.vertical = -1;
        return true;
    }
    if (w == "nosupersub") {
        c.vertical = 0;
        return true;
    }
    return false;
}

// The last step for a word; one that nobody knows falls through here without effect, so unknown
// formatting is ignored and its text is kept.
void Reader::paragraphWord(const QByteArray &w, bool hasParam, int param)
{
    const int p = hasParam ? param : 1;
    ParaState &para = st().para;
    if (w == "pard") {
        para = ParaState {};
        return;
    }
    const int twips = std::clamp(param, -31680, 31680);
    if (w == "ql")
        para.alignment = Qt::AlignLeft;
    else if (w == "qc")
        para.alignment = Qt::AlignHCenter;
    else if (w == "qr")
        para.alignment = Qt::AlignRight;
    else if (w == "qj" || w == "qd")
        para.alignment = Qt::AlignJustify;
    else if (w == "li" || w == "lin")
        para.left = twips;
    else if (w == "ri" || w == "rin")
        para.right = twips;
    else if (w == "fi")
        para.first = twips;
    else if (w == "sb")
        para.before = std::max(twips, 0);
    else if (w == "sa")
        para.after = std::max(twips, 0);
    else if (w == "sl")
        para.lineSpacing = twips;
    else if (w == "slmult")
        para.lineMultiple = p != 0;
    else if (w == "tx" || w == "tb") {
        // The count is bounded because the source sets no limit and each paragraph copies the
        // list.
        if (para.tabs.size() < 64)
            para.tabs.push_back(std::clamp(param, 0, 31680));
    } else if (w == "intbl")
        para.inTable = true;
    else if (w == "pagebb")
        para.pageBreak = true;
    else if (w == "ls") {
        if (!para.listStyle)
            para.listStyle = QTextListFormat::ListDisc;
    } else if (w == "ilvl")
        para.listLevel = std::clamp(param, 0, 8);
    else if (w == "trowd") {
        // A row begins. Text still pending outside a table becomes a paragraph of its own now, or
        // it would end up in the first cell.
        flushBytes();
        if (!m_para.empty() && !m_para.para.inTable)
            endParagraph();
    }
}

// The current font decides first, then \ansicpg, then 1252. This is why bytes are flushed before a
// font word takes effect.
int Reader::currentCodePage() const
{
    const auto it = m_fonts.find(m_stack.back().chars.font < 0 ? m_defaultFont : m_stack.back().chars.font);
    if (it != m_fonts.end() && it->second.codePage != 0)
        return it->second.codePage;
    return m_ansiCodePage;
}

void Reader::byteText(char c)
{
    State &s = st();
    if (m_skipChars > 0) {
        --m_skipChars;
        return;
    }
    switch (s.dest) {
    case Dest::Skip:
    case Dest::ParaNumbering:
        return;
    case Dest::ListText:
        // A few characters are enough to tell the kind of list, so the rest is dropped.
        if (m_listText.size() < 32)
            m_listText += c;
        return;
    case Dest::ColorTable:
        if (c == ';')
            finishColourEntry();
        return;
    case Dest::FontTable:
        if (c == ';')
            finishFontEntry();
        else
            m_fontName += c;
        return;
    case Dest::Picture:
        // Line ends and other bytes between the hex digits are ignored, and the amount kept is
        // bounded.
        if (std::isxdigit(static_cast<unsigned char>(c)) && m_pictHex.size() < 64 * 1024 * 1024)
            m_pictHex += c;
        return;
    case Dest::Text:
    case Dest::FieldInstruction:
        m_pendingBytes += c;
        return;
    }
}

// Decodes the pending bytes with the code page in force now, so it must run before the state
// changes. The buffer is emptied first, so no byte is added twice.
void Reader::flushBytes()
{
    if (m_pendingBytes.isEmpty())
        return;
    const QByteArray bytes = std::exchange(m_pendingBytes, QByteArray());
    addText(decodeCodePage(bytes, currentCodePage(), m_converters));
}

// Builds the Qt format from the current state. An index outside the colour table, or an entry
// without a colour, leaves the colour unset, which shows as the default.
QTextCharFormat Reader::charFormat() const
{
    const CharState &c = m_stack.back().chars;
    QTextCharFormat f;
    const auto font = m_fonts.find(c.font < 0 ? m_defaultFont : c.font);
    if (font != m_fonts.end() && !font->second.name.isEmpty())
        f.setFontFamilies({ font->second.name });
    f.setFontPointSize(c.halfPoints / 2.0);
    f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.italic);
    f.setFontUnderline(c.underline);
    f.setFontStrikeOut(c.strike);
    if (c.foreground > 0 && c.foreground < static_cast<int>(m_colours.size()) && m_colours[c.foreground].isValid())
        f.setForeground(m_colours[c.foreground]);
    if (c.background > 0 && c.background < static_cast<int>(m_colours.size()) && m_colours[c.background].isValid())
        f.setBackground(m_colours[c.background]);
    if (c.vertical)
        f.setVerticalAlignment(c.vertical > 0 ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript);
    // Marks the text as the result of a merge field. Because it is part of the format, it also
    // keeps field text apart from plain text around it that looks the same.
    if (!m_stack.back().mergeField.isEmpty())
        f.setProperty(kMergeFieldProperty, m_stack.back().mergeField);
    return f;
}

void Reader::addText(const QString &text)
{
    if (text.isEmpty())
        return;
    State &s = st();
    if (s.dest == Dest::FontTable) {
        m_fontName += text.toUtf8();
        return;
    }
    if (s.dest == Dest::FieldInstruction) {
        if (m_fieldInstruction.size() < 4096)
            m_fieldInstruction += text;
        return;
    }
    if (s.dest != Dest::Text)
        return;
    if (!s.mergeField.isEmpty())
        m_fieldResultMissing = false;
    const QTextCharFormat format = charFormat();
    m_para.para = s.para;
    if (!m_para.fragments.empty() && m_para.fragments.back().image.isNull() && m_para.fragments.back().format == format)
        m_para.fragments.back().text += text;
    else
        m_para.fragments.push_back({ text, format, {}, {} });
}

// Translates twips to pixels at 15 to one: \li720 is a margin of 48 pixels.
QTextBlockFormat Reader::blockFormat(const ParaState &p) const
{
    QTextBlockFormat f;
    f.setAlignment(p.alignment);
    f.setLeftMargin(p.left / kTwipsPerPixel);
    f.setRightMargin(p.right / kTwipsPerPixel);
    f.setTextIndent(p.first / kTwipsPerPixel);
    f.setTopMargin(p.before / kTwipsPerPixel);
    f.setBottomMargin(p.after / kTwipsPerPixel);
    // RTF packs three rules into one number. With \slmult1, 360 is 360/240, or 150 percent; a
    // positive value without it is a minimum height, and a negative one an exact height, so -270
    // is 18 pixels.
    if (p.lineSpacing != 0) {
        if (p.lineMultiple && p.lineSpacing > 0)
            f.setLineHeight(p.lineSpacing * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        else if (p.lineSpacing > 0)
            f.setLineHeight(p.lineSpacing / kTwipsPerPixel, QTextBlockFormat::MinimumHeight);
        else
            f.setLineHeight(-p.lineSpacing / kTwipsPerPixel, QTextBlockFormat::FixedHeight);
    }
    if (!p.tabs.empty()) {
        QList<QTextOption::Tab> tabs;
        for (int t : p.tabs)
            tabs.append(QTextOption::Tab(t / kTwipsPerPixel, QTextOption::LeftTab));
        f.setTabPositions(tabs);
    }
    if (p.pageBreak)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    return f;
}

// Writes one paragraph at the cursor. With fresh set it takes over the empty block already there,
// such as the first of a cell; inserting a block instead would leave an empty paragraph in front.
void Reader::emitParagraph(const Paragraph &p, QTextCursor &cursor, bool fresh)
{
    const QTextBlockFormat block = blockFormat(p.para);
    QTextCharFormat first = p.fragments.empty() ? charFormat() : p.fragments.front().format;
    if (fresh) {
        cursor.setBlockFormat(block);
        cursor.setBlockCharFormat(first);
    } else {
        cursor.insertBlock(block, first);
    }
    for (const Fragment &f : p.fragments) {
        if (!f.image.isNull()) {
            // The running number gives each picture its own resource name, so pictures of one
            // document do not replace one another.
            const QString name = QStringLiteral("rtfimage%1.png").arg(++m_images);
            m_doc.addResource(QTextDocument::ImageResource, QUrl(name), f.image);
            QTextImageFormat image;
            image.setName(name);
            image.setWidth(f.imageSize.width());
            image.setHeight(f.imageSize.height());
            cursor.insertImage(image);
        } else {
            cursor.insertText(f.text, f.format);
        }
    }
}

void Reader::endParagraph()
{
    // A paragraph with content has the properties stored with its last piece; an empty one has
    // none stored and takes those in force now.
    m_para.para = m_para.fragments.empty() ? st().para : m_para.para;
    // Table text is only queued in the cell here, as nothing can be inserted before the row is
    // known.
    if (m_para.para.inTable) {
        m_cell.push_back(std::exchange(m_para, Paragraph {}));
        st().para.pageBreak = false;
        return;
    }
    // Text after a table whose last row lacks its \row: the row is written first, so that it does
    // not land behind this paragraph.
    if (!m_row.empty())
        endRow();
    Paragraph p = std::exchange(m_para, Paragraph {});
    if (std::exchange(m_sectionBreak, false))
        p.para.pageBreak = true;
    emitParagraph(p, m_cursor, m_fresh);
    m_fresh = false;
    // Ordinary text came between, so the next row starts a new table.
    m_table = nullptr;
    // Consecutive paragraphs of one list style make one list.
    if (p.para.listStyle) {
        if (m_list && m_listStyle == p.para.listStyle && p.para.listLevel == 0) {
            m_list->add(m_cursor.block());
        } else {
            QTextListFormat lf;
            lf.setStyle(static_cast<QTextListFormat::Style>(p.para.listStyle));
            lf.setIndent(p.para.listLevel + 1);
            m_list = m_cursor.createList(lf);
            m_listStyle = p.para.listStyle;
        }
    } else {
        m_list = nullptr;
        m_listStyle = 0;
    }
    // A page break applies to one paragraph, unlike the other properties, which carry on until
    // \pard.
    st().para.pageBreak = false;
}

// Closes a cell. An empty one still gets one paragraph and its place in the row, as the cells
// after it would otherwise move one column to the left.
void Reader::endCell()
{
    if (!m_para.empty() || m_cell.empty())
        m_cell.push_back(std::exchange(m_para, Paragraph {}));
    m_row.push_back(std::exchange(m_cell, {}));
}

// Writes the collected cells as one table row. A last cell without its \cell is closed first, so
// its text is not lost, and a row without cells does nothing.
void Reader::endRow()
{
    if (!m_para.empty() || !m_cell.empty())
        endCell();
    if (m_row.empty())
        return;
    const int columns = std::min<int>(static_cast<int>(m_row.size()), 64);
    // A row with as many columns as the one before joins its table; another count starts a new
    // table. Cells past the 64th are not written.
    if (m_table && m_table->columns() == columns) {
        m_table->appendRows(1);
    } else {
        // The table goes after the paragraph the cursor ends; Qt keeps a block before it.
        QTextTableFormat tf;
        tf.setBorder(1);
        tf.setCellPadding(2);
        tf.setCellSpacing(0);
        m_table = m_cursor.insertTable(1, columns, tf);
    }
    const int row = m_table->rows() - 1;
    for (int c = 0; c < columns; ++c) {
        QTextCursor cell = m_table->cellAt(row, c).firstCursorPosition();
        bool fresh = true;
        for (const Paragraph &p : m_row[c]) {
            emitParagraph(p, cell, fresh);
            fresh = false;
        }
    }
    m_row.clear();
    // Qt keeps an empty block behind a table. The cursor moves there and marks it as fresh, so the
    // next paragraph fills it.
    m_cursor.movePosition(QTextCursor::End);
    m_fresh = true;
    m_list = nullptr;
}

// Called at ";" and at the end of each font table group. The second call after "Arial;" finds no
// name and stores nothing, while an entry without a semicolon is still taken up.
void Reader::finishFontEntry()
{
    QByteArray name = m_fontName.trimmed();
    if (name.endsWith(';'))
        name.chop(1);
    if (!name.isEmpty() || !m_fonts.count(m_fontEntry)) {
        Font font;
        font.name = QString::fromUtf8(name);
        font.codePage = m_fontCharset < 0 ? -m_fontCharset : codePageOfCharset(m_fontCharset);
        if (!name.isEmpty())
            m_fonts[m_fontEntry] = font;
    }
    m_fontName.clear();
    m_fontCharset = 0;
}

void Reader::finishListText()
{
    // The written bullet tells the kind of list where no numbering group does.
    ParaState &para = st().para;
    if (para.listStyle)
        return;
    const QByteArray text = m_listText.trimmed();
    const char first = text.isEmpty() ? 0 : text.at(0);
    // Examples: "1." gives numbers, "a)" small letters and "B." capitals. Longer texts that start
    // with a letter, and other signs, count as bullets.
    if (std::isdigit(static_cast<unsigned char>(first)))
        para.listStyle = QTextListFormat::ListDecimal;
    else if (first >= 'a' && first <= 'z' && text.size() <= 3)
        para.listStyle = QTextListFormat::ListLowerAlpha;
    else if (first >= 'A' && first <= 'Z' && text.size() <= 3)
        para.listStyle = QTextListFormat::ListUpperAlpha;
    else
        para.listStyle = QTextListFormat::ListDisc;
}

// Adds an entry at each ";". In "{\colortbl;\red255;}" the first has no components and becomes an
// invalid colour at index 0, the automatic one; index 1 is red.
void Reader::finishColourEntry()
{
    if (m_colours.size() < 4096)
        m_colours.push_back(m_colourSet ? QColor(m_red, m_green, m_blue) : QColor());
    m_red = m_green = m_blue = 0;
    m_colourSet = false;
}

// Decodes the picture and adds it to the paragraph as a fragment. Raw \bin data is preferred to
// hex digits, and data that Qt cannot load adds nothing.
void Reader::finishPicture()
{
    if (!m_pictKnown)
        return;
    QByteArray data = m_pictBin;
    if (data.isEmpty()) {
        // Half a byte at the end, as from a file cut short, is dropped before decoding.
        if (m_pictHex.size() % 2)
            m_pictHex.chop(1);
        data = QByteArray::fromHex(m_pictHex);
    }
    m_pictHex.clear();
    m_pictBin.clear();
    QImage image;
    if (!image.loadFromData(data))
        return;
    // Shown at its goal size where the picture gives one, scaled as told.
    double w = m_pictGoalW > 0 ? m_pictGoalW / kTwipsPerPixel : image.width();
    double h = m_pictGoalH > 0 ? m_pictGoalH / kTwipsPerPixel : image.height();
    w = w * m_scaleX / 100.0;
    // Example: a goal width of 1440 twips is 96 pixels, and \picscalex50 makes it 48. Each side is
    // capped at 5000 when stored.
    h = h * m_scaleY / 100.0;
    m_para.para = st().para;
    m_para.fragments.push_back({ QString(), {}, image, QSizeF(std::min(w, 5000.0), std::min(h, 5000.0)) });
}

// Writing.

class Writer
{
public:
    explicit Writer(const QTextDocument &document)
        : m_main(document)
        , m_doc(document)
    {
    }
    QByteArray run();
    // Sections one after the other, each starting a new page with its own header and footer.
    QByteArray run(const std::vector<const RtfDocument *> &sections);

private:
    int fontIndex(const QString &family);
    int colourIndex(const QColor &colour);
    void writeFrame(QTextFrame *frame);
    void writeTable(QTextTable *table);
    void writeBlock(const QTextBlock &block, bool inTable, bool lastInCell);
    void writeText(const QString &text);
    void writeCharFormat(const QTextCharFormat &f);
    void writeImage(const QTextImageFormat &f);

    QByteArray part(const QTextDocument &document);
    QByteArray wrap(const QByteArray &body);

    const QTextDocument &m_main;
    // The document being written at the moment, which part() switches. Picture resources and the
    // default font are looked up in it, while m_main stays the first body.
    std::reference_wrapper<const QTextDocument> m_doc;
    QByteArray m_body;
    QStringList m_fonts;
    std::vector<QColor> m_colours;
};

// Returns the font's place in the table, adding it when it is new. A text without a family gets
// the default font of the document being written.
int Writer::fontIndex(const QString &family)
{
    const QString name = family.isEmpty() ? m_doc.get().defaultFont().family() : family;
    const qsizetype at = m_fonts.indexOf(name);
    if (at >= 0)
        return static_cast<int>(at);
    m_fonts.append(name);
    return static_cast<int>(m_fonts.size() - 1);
}

// Counts from 1, because index 0 is the automatic colour, which wrap() writes as an empty entry.
// Colours are compared without their transparency, which RTF output here does not carry.
int Writer::colourIndex(const QColor &colour)
{
    const QRgb rgb = colour.rgb();
    for (std::size_t i = 0; i < m_colours.size(); ++i)
        if (m_colours[i].rgb() == rgb)
            return static_cast<int>(i) + 1;
    m_colours.push_back(colour);
    return static_cast<int>(m_colours.size());
}

// The one byte a reader that does not know \uN shows instead (the document declares \uc1): the
// character in the document's code page, Windows-1252, when it has one, else its plain letter,
// else "?". Written as \'hh, so that every reader skips exactly it and nothing after it.
QByteArray codePageFallback(QChar c)
{
    static const char16_t high[32] = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
        0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC,
        0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178 };
    int byte = '?';
    const char16_t u = c.unicode();
    if (u >= 0xA0 && u <= 0xFF) {
        // The zeros in the table are bytes without a character, so U+0000 must not match them.
        // Example: U+20AC is the first entry and gives byte 0x80.
        byte = u;
    } else if (const auto *at = std::find(std::begin(high), std::end(high), u); u != 0 && at != std::end(high)) {
        byte = 0x80 + int(at - std::begin(high));
    } else {
        // A letter with an accent that the page lacks is reduced to its base: U+010D decomposes
        // into "c" and a caron, and is written as \'63.
        const QString d = c.decomposition();
        if (!d.isEmpty() && d.at(0).unicode() < 0x7F && d.at(0).unicode() >= 0x20)
            byte = d.at(0).unicode();
    }
    return "\\'" + QByteArray::number(byte, 16).rightJustified(2, '0');
}

void Writer::writeText(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            m_body += '\\';
            m_body += static_cast<char>(u);
        } else if (u == '\t') {
            m_body += "\\tab ";
        } else if (u == 0x2028 || u == '\n') {
            m_body += "\\line ";
        } else if (u == 0xA0) {
            m_body += "\\~";
        } else if (u >= 0x20 && u < 0x7F) {
            m_body += static_cast<char>(u);
        } else if (u < 0x20 || u == QChar::ObjectReplacementCharacter) {
            continue;
        } else {
            m_body += "\\u" + QByteArray::number(static_cast<qint16>(u)) + codePageFallback(c);
        }
    }
}

// Writes the full format of a run; the caller puts it in a group of its own, so nothing has to be
// switched off again.
void Writer::writeCharFormat(const QTextCharFormat &f)
{
    const QStringList families = f.fontFamilies().toStringList();
    m_body += "\\f" + QByteArray::number(fontIndex(families.isEmpty() ? QString() : families.first()));
    const double points = f.fontPointSize() > 0 ? f.fontPointSize() : m_doc.get().defaultFont().pointSizeF();
    m_body += "\\fs" + QByteArray::number(std::max(2, static_cast<int>(std::lround(points * 2))));
    if (f.fontWeight() >= QFont::DemiBold)
        m_body += "\\b";
    if (f.fontItalic())
        m_body += "\\i";
    if (f.fontUnderline())
        m_body += "\\ul";
    if (f.fontStrikeOut())
        m_body += "\\strike";
    if (f.foreground().style() != Qt::NoBrush)
        m_body += "\\cf" + QByteArray::number(colourIndex(f.foreground().color()));
    if (f.background().style() != Qt::NoBrush)
        m_body += "\\highlight" + QByteArray::number(colourIndex(f.background().color()));
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        m_body += "\\super";
    else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
        m_body += "\\sub";
    // Ends the last control word. Without it a text starting with a digit would be read as part of
    // the number: "\fs24" before "7" would become \fs247.
    m_body += ' ';
}

// Writes the picture as PNG, whatever its source format, with its shown size in twips as the goal:
// 96 pixels become 1440. A picture whose resource cannot be found or decoded is left out.
void Writer::writeImage(const QTextImageFormat &f)
{
    const QVariant resource = m_doc.get().resource(QTextDocument::ImageResource, QUrl(f.name()));
    QImage image = resource.value<QImage>();
    if (image.isNull())
        image = QImage::fromData(resource.toByteArray());
    if (image.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const double w = f.width() > 0 ? f.width() : image.width();
    const double h = f.height() > 0 ? f.height() : image.height();
    m_body += "{\\pict\\pngblip\\picw" + QByteArray::number(image.width()) + "\\pich"
        + QByteArray::number(image.height()) + "\\picwgoal" + QByteArray::number(std::lround(w * kTwipsPerPixel))
        + "\\pichgoal" + QByteArray::number(std::lround(h * kTwipsPerPixel)) + '\n';
    const QByteArray hex = png.toHex();
    // Broken into lines of 128 digits; readers ignore the line ends between them.
    for (qsizetype i = 0; i < hex.size(); i += 128)
        m_body += hex.mid(i, 128) + '\n';
    m_body += '}';
}

QByteArray listBullet(QTextList *list, const QTextBlock &block)
{
    const QTextListFormat::Style style = list->format().style();
    if (style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
        || style == QTextListFormat::ListSquare)
        return "\\u8226*";
    QString text = list->itemText(block);
    QByteArray out;
    for (const QChar c : text)
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'\\' && c != u'{' && c != u'}')
            out += static_cast<char>(c.unicode());
    return out;
}

// Writes one paragraph. It starts with \pard\plain, so nothing carries over from the one before
// and each property has to be stated only where it differs from the default.
void Writer::writeBlock(const QTextBlock &block, bool inTable, bool lastInCell)
{
    const QTextBlockFormat bf = block.blockFormat();
    m_body += "\\pard\\plain";
    if (inTable)
        m_body += "\\intbl";
    const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter)
        m_body += "\\qc";
    else if (a & Qt::AlignRight)
        m_body += "\\qr";
    else if (a & Qt::AlignJustify)
        m_body += "\\qj";
    else
        m_body += "\\ql";
    auto twips = [](double px) { return QByteArray::number(std::lround(px * kTwipsPerPixel)); };
    if (bf.leftMargin() != 0)
        m_body += "\\li" + twips(bf.leftMargin());
    if (bf.rightMargin() != 0)
        m_body += "\\ri" + twips(bf.rightMargin());
    if (bf.textIndent() != 0)
        m_body += "\\fi" + twips(bf.textIndent());
    if (bf.topMargin() != 0)
        m_body += "\\sb" + twips(bf.topMargin());
    if (bf.bottomMargin() != 0)
        m_body += "\\sa" + twips(bf.bottomMargin());
    // The counterpart of blockFormat: 150 percent becomes \sl360\slmult1, and a fixed height of 18
    // pixels becomes \sl-270.
    if (bf.lineHeightType() == QTextBlockFormat::ProportionalHeight && bf.lineHeight() != 100)
        m_body += "\\sl" + QByteArray::number(std::lround(bf.lineHeight() * 240 / 100)) + "\\slmult1";
    else if (bf.lineHeightType() == QTextBlockFormat::MinimumHeight)
        m_body += "\\sl" + twips(bf.lineHeight()) + "\\slmult0";
    else if (bf.lineHeightType() == QTextBlockFormat::FixedHeight)
        m_body += "\\sl-" + twips(bf.lineHeight()) + "\\slmult0";
    for (const QTextOption::Tab &t : bf.tabPositions())
        m_body += "\\tx" + twips(t.position);
    if (bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        m_body += "\\pagebb";
    if (QTextList *list = block.textList()) {
        const QTextListFormat::Style style = list->format().style();
        QByteArray kind = "\\pnlvlblt";
        if (style == QTextListFormat::ListDecimal)
            kind = "\\pnlvlbody\\pndec";
        else if (style == QTextListFormat::ListLowerAlpha)
            kind = "\\pnlvlbody\\pnlcltr";
        else if (style == QTextListFormat::ListUpperAlpha)
            kind = "\\pnlvlbody\\pnucltr";
        else if (style == QTextListFormat::ListLowerRoman)
            kind = "\\pnlvlbody\\pnlcrm";
        else if (style == QTextListFormat::ListUpperRoman)
            kind = "\\pnlvlbody\\pnucrm";
        const int indent = std::max(1, list->format().indent());
        // Without a margin of its own the list's indent becomes one, 360 twips a level, with the
        // first line hanging back by 360 to make room for the number.
        if (bf.leftMargin() == 0)
            m_body += "\\li" + QByteArray::number(indent * 360) + "\\fi-360";
        m_body += "{\\pntext " + listBullet(list, block) + "\\tab}{\\*\\pn" + kind + "\\pnindent360}";
    }
    // A space ends the last control word. Behind a closing brace there is no word to end, and the
    // space would be read as text.
    if (!m_body.endsWith('}'))
        m_body += ' ';
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat f = fragment.charFormat();
        if (f.isImageFormat()) {
            // One picture per replacement character.
            for (int i = 0; i < fragment.text().size(); ++i)
                writeImage(f.toImageFormat());
            continue;
        }
        const QString field = f.property(kMergeFieldProperty).toString();
        if (!field.isEmpty()) {
            // Of the two spaces after \fldinst the first ends the word and the second is text. A
            // name with a space in it is put in quotes, so that it is read as one name.
            m_body += "{\\field{\\*\\fldinst  MERGEFIELD ";
            writeText(field.contains(u' ') ? u'"' + field + u'"' : field);
            m_body += " }{\\fldrslt ";
        }
        m_body += '{';
        writeCharFormat(f);
        writeText(fragment.text());
        m_body += '}';
        if (!field.isEmpty())
            m_body += "}}";
    }
    if (block.text().isEmpty()) {
        // An empty paragraph keeps its size.
        m_body += '{';
        writeCharFormat(block.charFormat());
        m_body += '}';
    }
    // The last paragraph of a cell ends with \cell in place of \par; writing both would add an
    // empty paragraph to the cell.
    m_body += lastInCell ? "\\cell\n" : "\\par\n";
}

// Writes each row in full: its definition with the cell edges, the cells, then \row.
void Writer::writeTable(QTextTable *table)
{
    const int columns = table->columns();
    const QList<QTextLength> widths = table->format().columnWidthConstraints();
    for (int r = 0; r < table->rows(); ++r) {
        m_body += "\\trowd\\trgaph108";
        int edge = 0;
        for (int c = 0; c < columns; ++c) {
            double w = 9000.0 / columns;
            if (c < widths.size() && widths[c].type() == QTextLength::FixedLength)
                w = widths[c].rawValue() * kTwipsPerPixel;
            // \cellx takes the right edge and not the width, so widths are summed: three columns
            // without fixed widths give 3000, 6000 and 9000.
            edge += static_cast<int>(std::lround(w));
            m_body += "\\cellx" + QByteArray::number(edge);
        }
        m_body += '\n';
        for (int c = 0; c < columns; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            // The blocks are collected first, because writeBlock has to know which one is the last
            // of the cell.
            std::vector<QTextBlock> blocks;
            for (auto it = cell.begin(); !it.atEnd(); ++it)
                if (it.currentBlock().isValid())
                    blocks.push_back(it.currentBlock());
            // A cell without blocks is still written, as the row must have as many cells as edges.
            if (blocks.empty()) {
                m_body += "\\pard\\intbl\\cell\n";
                continue;
            }
            for (std::size_t i = 0; i < blocks.size(); ++i)
                writeBlock(blocks[i], true, i + 1 == blocks.size());
        }
        m_body += "\\row\n";
    }
}

// Walks a frame in document order: tables go to writeTable, other frames are entered in turn, and
// blocks are written as paragraphs.
void Writer::writeFrame(QTextFrame *frame)
{
    bool afterTable = false;
    bool first = true;
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame()) {
            if (auto *table = qobject_cast<QTextTable *>(child))
                writeTable(table);
            else
                writeFrame(child);
            afterTable = true;
            first = false;
        } else if (it.currentBlock().isValid()) {
            const QTextBlock block = it.currentBlock();
            // The empty block Qt keeps after a table at the end is no paragraph of its own.
            // So is the one before a table that starts the document.
            auto next = it;
            ++next;
            const bool tableNext = !next.atEnd() && qobject_cast<QTextTable *>(next.currentFrame());
            // Left out are two empty blocks: the last one, when it follows a table, and the first
            // one, when a table follows. Written out, they would return as extra empty paragraphs
            // when the text is read. Other empty blocks are written.
            if (!(block.text().isEmpty() && ((afterTable && next.atEnd()) || (first && tableNext))))
                writeBlock(block, false, false);
            afterTable = false;
            first = false;
        }
    }
}

// Writes one document's content without the enclosing RTF group. The body buffer is handed out and
// left empty, while fonts and colours stay for the next part.
QByteArray Writer::part(const QTextDocument &document)
{
    m_doc = document;
    m_body.clear();
    writeFrame(document.rootFrame());
    m_doc = m_main;
    return std::exchange(m_body, QByteArray());
}

QByteArray Writer::run(const std::vector<const RtfDocument *> &sections)
{
    // The default font is entered first and so gets index 0, which the \deff0 in wrap() refers to.
    fontIndex(m_main.defaultFont().family());
    QByteArray body;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // \sect separates sections, so the first has none. Each section's header and footer must
        // come before its text.
        body += i == 0 ? "\\sectd\n" : "\\sect\\sectd\n";
        if (!sections[i]->header.isEmpty())
            body += "{\\header " + part(sections[i]->header) + "}\n";
        if (!sections[i]->footer.isEmpty())
            body += "{\\footer " + part(sections[i]->footer) + "}\n";
        body += part(sections[i]->body);
    }
    return wrap(body);
}

QByteArray Writer::run()
{
    fontIndex(m_doc.get().defaultFont().family());
    return wrap(part(m_main));
}

// Puts the head and the tables around a finished body. It must be called after all parts are
// written, since writing them is what fills the tables.
QByteArray Writer::wrap(const QByteArray &body)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (int i = 0; i < m_fonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
        QByteArray name;
        for (const QChar c : m_fonts[i]) {
            if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u';' && c != u'\\' && c != u'{' && c != u'}')
                name += static_cast<char>(c.unicode());
            else
                name += "\\u" + QByteArray::number(static_cast<qint16>(c.unicode())) + codePageFallback(c);
        }
        out += name + ";}";
    }
    out += "}\n";
    if (!m_colours.empty()) {
        out += "{\\colortbl;";
        for (const QColor &c : m_colours)
            out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue"
                + QByteArray::number(c.blue()) + ';';
        out += "}\n";
    }
    out += body;
    out += "}\n";
    return out;
}

} // namespace

// Looks only at the start of the text, after blanks and line ends; what follows may still be
// malformed, which the reader copes with.
bool isRtf(const QByteArray &bytes)
{
    qsizetype i = 0;
    while (
        i < bytes.size() && (bytes.at(i) == ' ' || bytes.at(i) == '\r' || bytes.at(i) == '\n' || bytes.at(i) == '\t'))
        ++i;
    return bytes.mid(i, 5) == "{\\rtf";
}

// Replaces the document's content in either case: text that is not RTF leaves it empty and returns
// false. The error pointer may be null; on success the message is cleared.
bool readRtf(const QByteArray &rtf, QTextDocument &document, QString *error)
{
    if (!isRtf(rtf)) {
        document.clear();
        if (error)
            *error = QStringLiteral("The text is not in Rich Text Format.");
        return false;
    }
    Reader reader(rtf, document);
    reader.run();
    if (error)
        error->clear();
    return true;
}

QByteArray writeRtf(const QTextDocument &document)
{
    return Writer(document).run();
}

// Reads the body first, since that run collects the font and colour tables and the code page.
// Header and footer are cleared at the start, so parts of a former document do not remain when the
// text has none.
bool readRtfDocument(const QByteArray &rtf, RtfDocument &document, QString *error)
{
    document.header.clear();
    document.footer.clear();
    if (!isRtf(rtf)) {
        document.body.clear();
        if (error)
            *error = QStringLiteral("The text is not in Rich Text Format.");
        return false;
    }
    Reader reader(rtf, document.body);
    reader.run();
    // A header or footer is read as a document of its own with the body's fonts and colours.
    const QByteArray prologue
        = "{\\rtf1\\ansi\\ansicpg" + QByteArray::number(reader.ansiCodePage()) + reader.fonts + reader.colours;
    // The captured header is a complete group, so the added brace closes the "{\rtf1" of the
    // prologue. The joined text lives until run() returns, as the reader needs.
    if (!reader.header.isEmpty())
        Reader(prologue + reader.header + '}', document.header).run();
    if (!reader.footer.isEmpty())
        Reader(prologue + reader.footer + '}', document.footer).run();
    if (error)
        error->clear();
    return true;
}

QByteArray writeRtfDocument(const std::vector<const RtfDocument *> &sections)
{
    // With no sections an empty document is written, which is still valid RTF; front() must not be
    // called on an empty list.
    if (sections.empty())
        return writeRtf(QTextDocument());
    return Writer(sections.front()->body).run(sections);
}

// Gives an empty string when the text is not RTF or holds nothing; otherwise the text ends with a
// line end.
QString rtfPlainText(const QByteArray &rtf)
{
    QTextDocument document;
    readRtf(rtf, document);
    QString text = document.toPlainText();
    if (!text.isEmpty())
        text += u'\n';
    return text;
}

// Replaces each [[tag]] for which the callback gives a value, leaves the others as they stand, and
// returns the number replaced. A tag must lie within one paragraph, as each block is searched by
// itself.
int mergeTags(QTextDocument &document, const MergeValue &value)
{
    struct Hit {
        int start;
        int length;
        QString text;
    };
    // Find every tag first, then replace from the end: values are never searched again.
    std::vector<Hit> hits;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        qsizetype from = 0;
        while ((from = text.indexOf(QLatin1String("[["), from)) >= 0) {
            const qsizetype end = text.indexOf(QLatin1String("]]"), from + 2);
            if (end < 0)
                break;
            const QString tag = text.mid(from + 2, end - from - 2);
            // A "[[" inside the tag starts the tag afresh.
            const qsizetype inner = tag.lastIndexOf(QLatin1String("[["));
            if (inner >= 0) {
                // Example: in "[[a[[name]]" the tag is first read as "a[[name" with the inner
                // brackets at 1, so the search goes on from 0 + 2 + 1 = 3 and finds "name".
                from += 2 + inner;
                continue;
            }
            if (std::optional<QString> v = value(tag))
                hits.push_back({ static_cast<int>(block.position() + from), static_cast<int>(end + 2 - from), *v });
            from = end + 2;
        }
    }
    // Tables, frames and lists keep their blocks: iterating all blocks covers cells too.
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // Going backwards keeps the stored positions of the earlier tags valid, whatever the length of
    // the values put in behind them.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        // Qt reports the format of the character before the cursor, so one step into the tag gives
        // that of its first bracket, and the value takes it on.
        cursor.setPosition(it->start + 1);
        const QTextCharFormat format = cursor.charFormat();
        cursor.setPosition(it->start);
        cursor.setPosition(it->start + it->length, QTextCursor::KeepAnchor);
        QString text = it->text;
        // A line end in a value becomes a line break within the paragraph. A plain "\n" would
        // split the block, and with it a list item or a table cell's paragraph.
        text.replace(u'\n', QChar(0x2028));
        text.remove(u'\r');
        cursor.insertText(text, format);
    }
    cursor.endEditBlock();
    return static_cast<int>(hits.size());
}

} // namespace office
