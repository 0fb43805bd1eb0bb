/*
 * Feeds fixed lines to the CVQXIMEX splitters and compares the whole target list with the expected
 * one. The lists start out filled with a marker text, so an element the splitter fails to
 * overwrite shows up as a mismatch. Delimited lines go through GETLINEVALUE, mostly by way of a
 * small helper; line breaks go through GETLINEVALUE2 and fixed columns through GETLINEVALUE3.
 * Several inputs use surrogate pairs, because lengths are counted in characters and not in UTF-16
 * units.
 */
#include "data/imex.h"

#include <gtest/gtest.h>

namespace {

QList<QString> parse(short mode, const QString &line, int count = 5, int width = 255,
                     const QString &delim = QStringLiteral(","), const QString &qual = QStringLiteral("\""))
{
    // The filler proves that unused elements are cleared: "a,b" into five elements must give three
    // empty texts, not three times "old".
    QList<QString> values(count, QStringLiteral("old"));
    CVQXIMEX().GETLINEVALUE(mode, line, {&values, width}, delim, qual);
    return values;
}

// The expected list needs exactly five elements, the default count of parse(), because comparing
// QLists also compares their sizes.
struct LineCase {
    short mode;
    const char *line;
    QList<QString> expected;
};

TEST(LineParser, DelimitedFieldsAsTheImportsReadThem)
{
    // Mode 1 treats the qualifier as an ordinary character, so a quoted comma still splits. Mode 2
    // drops qualifiers and keeps the delimiters between them; an unclosed one runs to the end of
    // the line. Fields beyond the fifth are discarded, and mode 3 leaves all elements empty.
    const LineCase cases[] = {
        {1, "a,,b", {"a", "", "b", "", ""}},
        {1, "a,b,", {"a", "b", "", "", ""}},
        {1, " x ,y", {"x", "y", "", "", ""}},
        {1, "\"a,b\",c", {"\"a", "b\"", "c", "", ""}},
        {2, "\"Smith, John\",42", {"Smith, John", "42", "", "", ""}},
        {2, "\"a\"\"b\"", {"ab", "", "", "", ""}},
        {2, "x,\"abc,def", {"x", "abc,def", "", "", ""}},
        {2, "\"ab\"cd,e", {"abcd", "e", "", "", ""}},
        {2, "1,2,3,4,5,6,7", {"1", "2", "3", "4", "5"}},
        {3, "a,b", {"", "", "", "", ""}},
        // Characters outside the Basic Multilingual Plane are whole characters.
        {2, "\"\U0001F600,x\",\U0001D11E\U0001D11E", {"\U0001F600,x", "\U0001D11E\U0001D11E", "", "", ""}},
    };
    for (const LineCase &c : cases)
        EXPECT_EQ(parse(c.mode, QString::fromUtf8(c.line)), c.expected) << c.line;
}

TEST(LineParser, FieldsAreCutToTheElementWidthAndTheWorkBuffer)
{
    EXPECT_EQ(parse(1, QStringLiteral("abcdefgh,xy"), 2, 5), (QList<QString>{"abcde", "xy"}));
    // The element width of 1000 is no limit here, so the cut to 255 can only come from the work
    // buffer.
    const QString longField(400, u'z');
    EXPECT_EQ(parse(1, longField, 1, 1000).at(0).size(), 255);

    // The buffer and the width count characters: a surrogate pair is kept whole or left out.
    const QString face = QStringLiteral("\U0001F600");
    // 254 letters plus the first face make 255 characters, though 256 UTF-16 units; the second
    // face no longer fits.
    const QString nearFull = QString(254, u'z') + face + face;
    EXPECT_EQ(parse(1, nearFull, 1, 1000).at(0), QString(254, u'z') + face);
    EXPECT_EQ(parse(1, QStringLiteral("ab") + face + QStringLiteral("cd"), 1, 3).at(0), QStringLiteral("ab") + face);
    QList<QString> lines(2, QStringLiteral("old"));
    CVQXIMEX().GETLINEVALUE2(nearFull + QStringLiteral("\r\nx"), {&lines, 1000}, QStringLiteral("\r\n"));
    EXPECT_EQ(lines, (QList<QString>{QString(254, u'z') + face, "x"}));
}

TEST(LineParser, DelimiterOutsideTheBasicPlaneIsOneCharacter)
{
    const QString sep = QStringLiteral("\U0001F600");
    const QString other = QStringLiteral("\U0001F601"); // same high surrogate, another character
    EXPECT_EQ(parse(1, QStringLiteral("a") + sep + QStringLiteral("b") + other, 3, 255, sep),
        (QList<QString>{"a", QStringLiteral("b") + other, ""}));
}

TEST(LineParser, EmptyDelimiterStandsForABlank)
{
    EXPECT_EQ(parse(1, QStringLiteral("a b"), 2, 255, QString()), (QList<QString>{"a", "b"}));
}

TEST(LineParser, LinesOfATextEndAtCarriageReturns)
{
    // The blank before "two" is dropped, and the fourth element is emptied because the text has
    // only three lines.
    QList<QString> values(4, QStringLiteral("old"));
    CVQXIMEX().GETLINEVALUE2(QStringLiteral("one\r\n two\r\nthree"), {&values, 40}, QStringLiteral("\r\n"));
    EXPECT_EQ(values, (QList<QString>{"one", "two", "three", ""}));

    QList<QString> blank(2, QStringLiteral("old"));
    CVQXIMEX().GETLINEVALUE2(QStringLiteral("   "), {&blank, 40}, QStringLiteral("\r\n"));
    EXPECT_EQ(blank, (QList<QString>{"", ""}));
}

TEST(LineParser, FixedWidthPieces)
{
    QList<QString> values(5, QStringLiteral("old"));
    // Positions 20 to 24 are overwritten, so the 25 characters split into pieces of 10, 10 and 5.
    CVQXIMEX().GETLINEVALUE3(QString(25, u'a').replace(20, 5, QStringLiteral("bcdef")), {&values, 40}, 10);
    EXPECT_EQ(values, (QList<QString>{QString(10, u'a'), QString(10, u'a'), "bcdef", "", ""}));

    // A column holds `width` characters, however many of them are surrogate pairs.
    const QString clef = QStringLiteral("\U0001D11E");
    QList<QString> columns(3, QStringLiteral("old"));
    CVQXIMEX().GETLINEVALUE3(QStringLiteral("a") + clef + QStringLiteral("b") + clef + clef, {&columns, 40}, 2);
    EXPECT_EQ(columns, (QList<QString>{QStringLiteral("a") + clef, QStringLiteral("b") + clef, clef}));
}

TEST(LineParser, ControlCharactersBecomeBlanks)
{
    // The tab and U+0001 each turn into one blank, while the accented letter and the trailing
    // blanks stay, so the length is unchanged.
    QString text = QStringLiteral("a\tb\u00e9\u0001c  ");
    CVQXIMEX().REPLACECONTROLCHAR(text);
    EXPECT_EQ(text, QStringLiteral("a b\u00e9 c  "));
}

TEST(LineParser, RecordTextArraysAreFilledThroughTheAdaptor)
{
    // Elements of three characters cut "abcd" to "abc" without a width being passed.
    std::array<rt::Text<3>, 2> fields;
    CVQXIMEX().GETLINEVALUE(2, QStringLiteral("\"abcd\",e"), fields, QStringLiteral(","), QStringLiteral("\""));
    EXPECT_EQ(fields[0].str(), QStringLiteral("abc"));
    EXPECT_EQ(fields[1].str(), QStringLiteral("e"));
}

} // namespace
