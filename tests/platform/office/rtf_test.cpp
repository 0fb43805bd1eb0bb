/*
 * Exercises the RTF reader, the RTF writer and the tag merge, with QTextDocument as the form in
 * between. The round-trip tests build a document, pass it through writeRtf and readRtf and compare
 * text, character looks, block formats, pictures, lists and tables. The reader tests feed literal
 * RTF, fixture letters and cut-off input straight to readRtf and look at what lands in the
 * document. The helpers in the anonymous namespace carry this: one does the write and the read,
 * another flattens the formats so that two documents compare however their text is split into
 * runs. Tests share no state, so they can run in any order.
 */
#include "platform/office/rtf.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

namespace
{

// Drops the result of readRtf, so an input that is refused shows up in the caller as text that
// differs from the expected one.
QString textOf(const QByteArray &rtf)
{
    QTextDocument doc;
    office::readRtf(rtf, doc);
    return doc.toPlainText();
}

// Fills the caller's document, because a QTextDocument cannot be copied or returned by value. The
// check is an EXPECT, since ASSERT cannot be used in a function that returns a value. The RTF is
// returned so that a caller can print it when a comparison fails.
QByteArray roundTrip(const QTextDocument &doc, QTextDocument &back)
{
    const QByteArray rtf = office::writeRtf(doc);
    EXPECT_TRUE(office::readRtf(rtf, back));
    return rtf;
}

// The character formats of a document's text, one entry per character.
struct Look {
    // The first family the format names, or an empty string when it names none, since value(0) on
    // an empty list gives a default QString.
    QString family;
    double points = 0;
    bool bold = false, italic = false, underline = false, strike = false;
    // 0 means that no foreground brush is set. A real colour cannot collide with it: QColor::rgb()
    // is opaque, so black is 0xff000000.
    QRgb colour = 0;
    // Compares the point size exactly, so sizes used in the tests have to be ones RTF can hold.
    // Its \fs counts half points: 9.5 is \fs19.
    bool operator==(const Look &) const = default;
};

// Walks each block and its fragments and repeats a fragment's format for each of its characters.
// Two documents whose runs are cut at different places therefore give equal lists as long as each
// character looks the same. Paragraph ends add no entry, so an index into the result skips them.
std::vector<Look> looks(const QTextDocument &doc)
{
    std::vector<Look> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            const QStringList families = f.fontFamilies().toStringList();
            // A fragment's length counts UTF-16 units, so a character beyond the basic plane gives
            // two entries.
            for (int i = 0; i < it.fragment().length(); ++i)
                out.push_back({ families.value(0), f.fontPointSize(), f.fontWeight() >= QFont::DemiBold, f.fontItalic(),
                    f.fontUnderline(), f.fontStrikeOut(),
                    f.foreground().style() == Qt::NoBrush ? 0 : f.foreground().color().rgb() });
        }
    return out;
}

// Called both to fill the document and to state the expected pixels, so it must give the same
// image each time. The red pixel sits off centre: a mirrored image would have it at x 5 instead of
// 2, or at y 2 instead of 3.
QImage sampleImage()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.setPixel(2, 3, qRgb(255, 0, 0));
    return image;
}

} // namespace

TEST(Rtf, TextRoundTripsThroughEscapesCodePagesAndUnicode)
{
    const QString cases[] = {
        QStringLiteral("plain text"),
        QStringLiteral("braces { } and a \\ backslash \\par not a word"),
        QStringLiteral("Grüße, café, naïve, Œuvre – “quoted” € 10"),
        QStringLiteral("Ελληνικά и кириллица, 日本語"),
        QStringLiteral("emoji \U0001F600 beyond the plane"),
        QStringLiteral("tab\there and a no-break\u00A0space"),
        QStringLiteral("first paragraph\nsecond\n\nafter an empty one"),
        QStringLiteral("ends with an empty paragraph\n"),
        QString(),
    };
    for (const QString &text : cases) {
        QTextDocument doc;
        doc.setPlainText(text);
        QTextDocument back;
        const QByteArray rtf = roundTrip(doc, back);
        // Raw text keeps line separators and no-break spaces as they are.
        EXPECT_EQ(back.toRawText().replace(QChar::ParagraphSeparator, u'\n'), text) << rtf.constData();
        // The cast matters where char is signed: the byte 0xC3 would be -61 there and pass a
        // comparison with 0x80.
        for (const char c : rtf)
            EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "only ASCII is written";
    }
}

TEST(Rtf, CharacterAndParagraphFormatsRoundTrip)
{
    QTextDocument doc;
    QTextCursor cursor(&doc);
    // Each format in this test sets a family and a size, because looks() reads both from the
    // format and an unset size would compare as 0.
    QTextCharFormat plain;
    plain.setFontFamilies({ QStringLiteral("Liberation Serif") });
    plain.setFontPointSize(12);
    cursor.insertText(QStringLiteral("plain "), plain);
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    bold.setFontPointSize(16);
    cursor.insertText(QStringLiteral("bold "), bold);
    QTextCharFormat fancy;
    fancy.setFontFamilies({ QStringLiteral("Liberation Sans") });
    fancy.setFontPointSize(9.5);
    fancy.setFontItalic(true);
    fancy.setFontUnderline(true);
    fancy.setFontStrikeOut(true);
    // The other runs have no foreground, which looks() reports as 0, so the round trip must
    // neither lose this colour nor give the plain text an explicit black.
    fancy.setForeground(QColor(200, 10, 30));
    cursor.insertText(QStringLiteral("fancy"), fancy);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setLeftMargin(48);
    centred.setRightMargin(24);
    // A hanging indent: the first line starts 12 left of the margin, at 48 - 12 = 36. It checks
    // that a negative value survives.
    centred.setTextIndent(-12);
    centred.setTopMargin(8);
    centred.setBottomMargin(4);
    centred.setTabPositions({ QTextOption::Tab(96, QTextOption::LeftTab) });
    // Starts a second paragraph and leaves the first one's block format alone, which is why the
    // block checks below look at lastBlock().
    cursor.insertBlock(centred, plain);
    cursor.insertText(QStringLiteral("centred\tparagraph"), plain);

    QTextDocument back;
    roundTrip(doc, back);
    EXPECT_EQ(back.toPlainText(), doc.toPlainText());
    EXPECT_EQ(looks(back), looks(doc));
    const QTextBlockFormat f = back.lastBlock().blockFormat();
    // The alignment may carry vertical flags as well, so the horizontal part is masked out before
    // comparing.
    EXPECT_EQ(f.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_DOUBLE_EQ(f.leftMargin(), 48);
    EXPECT_DOUBLE_EQ(f.rightMargin(), 24);
    EXPECT_DOUBLE_EQ(f.textIndent(), -12);
    EXPECT_DOUBLE_EQ(f.topMargin(), 8);
    EXPECT_DOUBLE_EQ(f.bottomMargin(), 4);
    // An ASSERT, because first() below needs a list that is not empty.
    ASSERT_EQ(f.tabPositions().size(), 1);
    EXPECT_DOUBLE_EQ(f.tabPositions().first().position, 96);
}

TEST(Rtf, PicturesListsAndTablesRoundTrip)
{
    QTextDocument doc;
    // The pixels live in the document as a resource, and the picture in the text refers to them by
    // this name alone.
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("logo")), sampleImage());
    QTextCursor cursor(&doc);
    cursor.insertText(QStringLiteral("before "));
    QTextImageFormat picture;
    picture.setName(QStringLiteral("logo"));
    // The shown size of 40 by 30 differs from the image's 8 by 6 pixels, so a writer that kept
    // just one of the two would be noticed.
    picture.setWidth(40);
    picture.setHeight(30);
    cursor.insertImage(picture);
    cursor.insertText(QStringLiteral(" after"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("one"));
    // Makes the current paragraph the first item. The insertBlock() that follows carries the list
    // on, so "two" becomes an item of the same list without another createList().
    cursor.createList(QTextListFormat::ListDisc);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("two"));
    cursor.insertBlock(QTextBlockFormat());
    // Takes the new paragraph out of the list if it is still in one; otherwise createList() below
    // would start from an item of the bullet list. remove() returns void, so the other arm has to
    // be void() too.
    cursor.currentList() ? cursor.currentList()->remove(cursor.block()) : void();
    cursor.insertText(QStringLiteral("first"));
    cursor.createList(QTextListFormat::ListDecimal);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("second"));
    cursor.insertBlock(QTextBlockFormat());
    cursor.currentList() ? cursor.currentList()->remove(cursor.block()) : void();
    cursor.insertText(QStringLiteral("table:"));
    QTextTable *table = cursor.insertTable(2, 3);
    // Each cell gets its own text, from r0c0 to r1c2, so swapped rows or columns change the
    // result.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            table->cellAt(r, c).firstCursorPosition().insertText(QStringLiteral("r%1c%2").arg(r).arg(c));

    QTextDocument back;
    const QByteArray rtf = roundTrip(doc, back);
    EXPECT_EQ(back.toPlainText().toStdString(), doc.toPlainText().toStdString()) << rtf.constData();

    // The picture comes back with its pixels and its size.
    QTextBlock first = back.begin();
    // Without this flag the test would pass when no picture came back at all, since the checks in
    // the loop would not run.
    bool found = false;
    for (auto it = first.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat()) {
            const QTextImageFormat f = it.fragment().charFormat().toImageFormat();
            EXPECT_DOUBLE_EQ(f.width(), 40);
            EXPECT_DOUBLE_EQ(f.height(), 30);
            // The lookup goes through the name found in the document that was read, so the reader
            // is free to choose another name than "logo".
            const QImage image = back.resource(QTextDocument::ImageResource, QUrl(f.name())).value<QImage>();
            // QImage's equality also compares the pixel format, and the decoded picture may have
            // another one than the sample.
            EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), sampleImage());
            found = true;
        }
    EXPECT_TRUE(found);

    std::vector<std::pair<QString, int>> lists;
    for (QTextBlock b = back.begin(); b.isValid(); b = b.next())
        if (b.textList())
            lists.push_back({ b.text(), b.textList()->format().style() });
    const std::vector<std::pair<QString, int>> expected = { { QStringLiteral("one"), QTextListFormat::ListDisc },
        { QStringLiteral("two"), QTextListFormat::ListDisc }, { QStringLiteral("first"), QTextListFormat::ListDecimal },
        { QStringLiteral("second"), QTextListFormat::ListDecimal } };
    EXPECT_EQ(lists, expected);

    QTextCursor find(&back);
    find.movePosition(QTextCursor::End);
    QTextTable *read = nullptr;
    // currentTable() is null for a block outside a table, so the loop stops at the first cell of
    // the first table.
    for (QTextBlock b = back.begin(); b.isValid() && !read; b = b.next())
        read = QTextCursor(b).currentTable();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->rows(), 2);
    EXPECT_EQ(read->columns(), 3);
    EXPECT_EQ(read->cellAt(1, 2).firstCursorPosition().block().text(), QStringLiteral("r1c2"));

    // A letter that starts with a table gains no paragraph before it.
    QTextDocument tableFirst;
    // The temporary cursor may go away, as the table belongs to the document. The first cell stays
    // empty, so an empty cell makes the trip as well.
    QTextTable *only = QTextCursor(&tableFirst).insertTable(1, 2);
    only->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("right"));
    QTextDocument again;
    roundTrip(tableFirst, again);
    EXPECT_EQ(again.toPlainText(), tableFirst.toPlainText());
    EXPECT_EQ(again.blockCount(), tableFirst.blockCount());
}

TEST(Rtf, ReadsWhatWordProcessorsWrite)
{
    struct Case {
        const char *rtf;
        QString text;
    };
    const Case cases[] = {
        // Code page 1252 and 1251 through the font's character set, \u with a two-character fallback.
        { R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\froman\fcharset204 Times;}}
{\colortbl ;\red255\green0\blue0;}
{\*\generator Msftedit 5.41;}\viewkind4\uc1\pard\f0\fs20 caf\'e9 \'80 \f1\'cf\'f0\'e8\par
\uc2\u8364\'80\'80 end\par})",
            QStringLiteral("café € При\n€ end") },
        // A double-byte code page: the two bytes of a character come as two escapes.
        { R"({\rtf1\ansi\ansicpg932 \'93\'fa\'96\'7b, \'82\par})", QStringLiteral("日本, \uFFFD") },
        // Ignorable destinations, a field showing its result only, a header, a stylesheet and info.
        { R"({\rtf1\ansi{\stylesheet{\s0 Normal;}}{\info{\title Secret}{\author A}}{\header head\par}
{\*\unknowndest hidden}{\field{\*\fldinst HYPERLINK "file:///etc/passwd"}{\fldrslt shown}}\par})",
            QStringLiteral("shown") },
        // Old-style and Word 97 list paragraphs: the bullet text is not doubled into the text.
        { R"({\rtf1\ansi{\pntext\f1\'b7\tab}{\*\pn\pnlvlblt\pnf1\pnindent0{\pntxtb\'b7}}\fi-720\li720 item\par
\pard{\listtext\pard\plain 1.\tab}\ls2\ilvl0 numbered\par\pard plain\par})",
            QStringLiteral("item\nnumbered\nplain") },
        // A picture in a kind we do not show keeps the text around it.
        { R"({\rtf1 a{\*\shppict{\pict{\*\picprop{\sp{\sn shapeType}{\sv 75}}}\wmetafile8\picw10\pich10 0102abcdef}}b\par})",
            QStringLiteral("ab") },
        { R"({\rtf1 x\line y\tab z\emdash\~\bullet\par})", QStringLiteral("x\ny\tz\u2014 \u2022") },
    };
    // A \par ends its paragraph without opening an empty one at the end of the document, so the
    // expected texts have no trailing line break. toPlainText() turns \line into a line break and
    // the no-break space of \~ into a plain space.
    for (const Case &c : cases)
        EXPECT_EQ(textOf(c.rtf), c.text) << c.rtf;

    // Formats of the first case.
    QTextDocument doc;
    office::readRtf(
        R"({\rtf1\ansi{\fonttbl{\f0\fswiss Arial;}}{\colortbl;\red0\green128\blue0;}\f0\fs30\b\cf1 bold\b0\i it\par})",
        doc);
    // The blank after a control word belongs to the word, so the text is "boldit", six characters.
    // \fs30 is 15 points, and \cf1 takes the entry after the first semicolon. \b0 ends bold before
    // \i starts, while size and colour run on.
    const std::vector<Look> l = looks(doc);
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[0], (Look { QStringLiteral("Arial"), 15, true, false, false, false, qRgb(0, 128, 0) }));
    EXPECT_EQ(l[5], (Look { QStringLiteral("Arial"), 15, false, true, false, false, qRgb(0, 128, 0) }));
}

TEST(Rtf, ReadsLettersAWordProcessorWrote)
{
    // KM_RTF_FIXTURES must be a string literal, because it is joined with the file name at compile
    // time.
    QFile letter(QStringLiteral(KM_RTF_FIXTURES "/letter.rtf"));
    ASSERT_TRUE(letter.open(QIODevice::ReadOnly));
    QTextDocument doc;
    ASSERT_TRUE(office::readRtf(letter.readAll(), doc));
    EXPECT_EQ(doc.toPlainText(),
        QStringLiteral("Dear Mrs. Müller,\nthank you for your order of three espresso machines and one grinder.\n"
                       "Our café prices: € 10 – 20\nFirst bullet\nSecond bullet\nNumbered one\nNumbered two\n"
                       "Кириллица and Ελληνικά.\nKind regards"));
    std::vector<std::pair<QString, int>> lists;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (b.textList())
            lists.push_back({ b.text(), b.textList()->format().style() });
        if (b.text().startsWith(u"Our caf")) {
            EXPECT_EQ(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        }
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // A fragment is a run in one format, so these words form a fragment of their own when
            // they alone are bold.
            if (it.fragment().text() == u"three espresso machines") {
                EXPECT_GE(f.fontWeight(), QFont::Bold);
            }
            if (it.fragment().text() == u"one grinder") {
                EXPECT_TRUE(f.fontItalic());
            }
            EXPECT_EQ(f.fontFamilies().toStringList().value(0), QStringLiteral("Liberation Serif"));
        }
    }
    const std::vector<std::pair<QString, int>> expected
        = { { QStringLiteral("First bullet"), QTextListFormat::ListDisc },
              { QStringLiteral("Second bullet"), QTextListFormat::ListDisc },
              { QStringLiteral("Numbered one"), QTextListFormat::ListDecimal },
              { QStringLiteral("Numbered two"), QTextListFormat::ListDecimal } };
    EXPECT_EQ(lists, expected);

    QFile table(QStringLiteral(KM_RTF_FIXTURES "/table.rtf"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    // Reads into the document that still holds the letter. The check that the text starts with
    // "Before the table" shows that a read replaces the old content and does not append to it.
    ASSERT_TRUE(office::readRtf(table.readAll(), doc));
    QTextTable *read = nullptr;
    for (QTextBlock b = doc.begin(); b.isValid() && !read; b = b.next())
        read = QTextCursor(b).currentTable();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->rows(), 2);
    EXPECT_EQ(read->columns(), 2);
    EXPECT_EQ(read->cellAt(1, 1).firstCursorPosition().block().text(), QStringLiteral("49.90"));
    EXPECT_TRUE(doc.toPlainText().startsWith(QStringLiteral("Before the table")));
    EXPECT_TRUE(doc.toPlainText().endsWith(QStringLiteral("After the table")));
}

TEST(Rtf, MalformedInputNeverCrashesAndKeepsTheTextSoFar)
{
    // Opens 100,000 groups and closes none of them, so a reader that recursed once per group would
    // need a stack that deep.
    QByteArray deep = "{\\rtf1 start";
    for (int i = 0; i < 100000; ++i)
        deep += "{\\b ";
    deep += "deep";
    // A hex escape that ends after the first of its two digits, at the very end of the input.
    QByteArray hexTail = "{\\rtf1 ok\\'4";
    struct Case {
        QByteArray rtf;
        QString startsWith;
    };
    // The cases cover groups left open, closing braces beyond the first group with text after
    // them, a \bin length far larger than the data, numbers too large for 64 bits, tables opened
    // and ended with no table behind them, and a PNG that breaks off after its signature. Each
    // counts as readable: the reader returns true and keeps what it understood.
    const Case cases[] = {
        { "{\\rtf1 unbalanced {\\b bold", QStringLiteral("unbalanced bold") },
        { "{\\rtf1 extra}}}} closing}", QStringLiteral("extra closing") },
        { hexTail, QStringLiteral("ok") },
        { "{\\rtf1 cut \\", QStringLiteral("cut ") },
        { "{\\rtf1 bin {\\pict\\pngblip\\bin999999999 xx}", QStringLiteral("bin ") },
        { "{\\rtf1 big\\fs99999999999999999999\\li-9999999999999\\uc999999999\\u99999999999 num\\par}",
            QStringLiteral("big") },
        { "{\\rtf1 neg\\u-4 \\'zz end}", QStringLiteral("neg") },
        { "{\\rtf1 {\\fonttbl{\\f0 A", QStringLiteral("") },
        { "{\\rtf1 {\\pict\\pngblip 89504e470d0a1a0a0000}after}", QStringLiteral("after") },
        { "{\\rtf1 \\trowd\\cellx100 \\intbl cell\\cell text", QStringLiteral("\ncell") },
        { "{\\rtf1 \\intbl\\cell\\cell\\row\\row\\cell", QString() },
        { deep, QStringLiteral("start") },
    };
    for (const Case &c : cases) {
        QTextDocument doc;
        EXPECT_TRUE(office::readRtf(c.rtf, doc));
        // The message is cut to 80 characters, as the deep case is about 400,000 bytes long.
        EXPECT_TRUE(doc.toPlainText().startsWith(c.startsWith))
            << c.rtf.left(80).constData() << " -> " << doc.toPlainText().left(80).toStdString();
    }
    QTextDocument doc;
    EXPECT_TRUE(office::readRtf(deep, doc));
    // The word stands inside the innermost group, so finding it shows that the reader did not stop
    // at some depth.
    EXPECT_TRUE(doc.toPlainText().endsWith(QStringLiteral("deep")));

    QString error;
    // Input without an RTF opening is refused. The document still holds the text of the deep case
    // at this point and has to be empty afterwards, with the reason in the third argument.
    EXPECT_FALSE(office::readRtf("plain words", doc, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(doc.isEmpty());
}

TEST(Rtf, MergeReplacesTagsAsPlainTextInOnePass)
{
    // std::nullopt means that the tag is unknown and stays in the text, while an empty string
    // replaces the tag with nothing. NAME's value is made of RTF syntax that must arrive as plain
    // characters, and LOOP's value contains a tag that must not be replaced in turn.
    const auto values = [](const QString &tag) -> std::optional<QString> {
        if (tag == u"NAME")
            return QStringLiteral("Ann {\\b Smith} \\par");
        if (tag == u"LOOP")
            return QStringLiteral("[[NAME]] again");
        if (tag == u"EMPTY")
            return QString();
        return std::nullopt;
    };
    struct Case {
        const char *rtf;
        QString text;
        // Counts replaced tags: in the third case LOOP and EMPTY make 2, and UNKNOWN is not
        // counted.
        int replaced;
    };
    // In the second case the tag is split over three runs, N, AM and E, and is still found. In the
    // fourth the inner [[ starts the tag and the outer one stays as text. In the last the tag
    // would span two paragraphs, so nothing is replaced.
    const Case cases[] = {
        { "{\\rtf1 Dear [[NAME]],\\par}", QStringLiteral("Dear Ann {\\b Smith} \\par,"), 1 },
        { "{\\rtf1 Dear [[N{\\b AM}E]]!\\par}", QStringLiteral("Dear Ann {\\b Smith} \\par!"), 1 },
        { "{\\rtf1 [[LOOP]] [[UNKNOWN]] [[EMPTY]]x\\par}", QStringLiteral("[[NAME]] again [[UNKNOWN]] x"), 2 },
        { "{\\rtf1 [[ [[NAME]]\\par}", QStringLiteral("[[ Ann {\\b Smith} \\par"), 1 },
        { "{\\rtf1 [[NAME\\par ]]\\par}", QStringLiteral("[[NAME\n]]"), 0 },
    };
    for (const Case &c : cases) {
        QTextDocument doc;
        office::readRtf(c.rtf, doc);
        EXPECT_EQ(office::mergeTags(doc, values), c.replaced) << c.rtf;
        EXPECT_EQ(doc.toPlainText(), c.text) << c.rtf;
    }

    // Every occurrence of a long letter, in the tag's own format, through a write and read.
    QByteArray rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}}";
    for (int i = 0; i < 2000; ++i)
        rtf += "{\\b [[NAME]]} line " + QByteArray::number(i) + " of a long letter with padding text\\par\n";
    rtf += '}';
    QTextDocument doc;
    office::readRtf(rtf, doc);
    EXPECT_EQ(office::mergeTags(doc, values), 2000);
    QTextDocument back;
    office::readRtf(office::writeRtf(doc), back);
    // The braces and backslashes in the value have to be escaped by the writer: unescaped, they
    // would be read back as a group and a paragraph end and the count would fall short.
    EXPECT_EQ(back.toPlainText().count(QStringLiteral("Ann {\\b Smith} \\par line")), 2000);
    EXPECT_FALSE(back.toPlainText().contains(QStringLiteral("[[")));
    const std::vector<Look> l = looks(back);
    // The tags were bold, so the first letter of the inserted value has to be bold as well.
    EXPECT_TRUE(l.front().bold);
}

// A second reader, which takes each \uN's fallback as the byte it skips: it reads every word whole,
// the characters beyond the code page's and the letter after each of them included.
TEST(Rtf, UnrtfReadsWhatWeWrite)
{
    const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
    if (unrtf.isEmpty())
        GTEST_SKIP() << "unrtf is not installed (scripts/deps.sh installs it)";
    const QString lines[] = {
        QStringLiteral("Dear café owner,"),
        QStringLiteral("Ĳssel & Söhne"),
        QStringLiteral("€5 –x Straße Æble"),
        QStringLiteral("braces {x} and \\ stay."),
        QStringLiteral("Regards"),
    };
    QTextDocument doc;
    doc.setPlainText(QStringList(std::begin(lines), std::end(lines)).join(u'\n'));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("letter.rtf"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(office::writeRtf(doc));
    // Closing flushes the buffered bytes, so the other program finds the whole letter on disk.
    out.close();
    QProcess process;
    process.start(unrtf, { QStringLiteral("--html"), file });
    ASSERT_TRUE(process.waitForFinished(30000));
    QTextDocument read;
    // Qt's HTML parser drops the markup and decodes entities such as the one for &, so the lines
    // can be compared as plain text.
    read.setHtml(QString::fromUtf8(process.readAllStandardOutput()));
    const QString text = read.toPlainText();
    for (const QString &line : lines)
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << " in " << text.toStdString();
}
