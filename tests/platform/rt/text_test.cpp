/*
 * Pins down the rules of fixed-width text: widths count characters, and trailing blanks carry no
 * meaning. The free functions for cutting, padding, clipping and comparing are tested first,
 * mostly from tables of cases, and then Text<N>, which shows the same rules on assignment, padding
 * and comparison.
 */
#include "platform/rt/text.h"

#include <gtest/gtest.h>

using namespace rt;
using namespace Qt::StringLiterals;

namespace
{

// U+1F600 (a surrogate pair in UTF-16) and U+00E9.
const QString kSmile = QString::fromUtf8("\xF0\x9F\x98\x80");
const QString kEAcute = QString::fromUtf8("\xC3\xA9");

} // namespace

TEST(TextTest, WidthCountsCharactersNotUtf16Units)
{
    // Two smiles and an x are five UTF-16 units but three characters; at width 2 both smiles stay
    // whole, four units in all. A width of 0 or below gives an empty string.
    struct Case {
        QString in;
        int width;
        QString cut;
        QString padded;
    };
    const Case cases[] = {
        { u"abcdef"_s, 3, u"abc"_s, u"abc"_s },
        { u"ab"_s, 4, u"ab"_s, u"ab  "_s },
        { u"ab"_s, 0, QString(), QString() },
        { u"ab"_s, -1, QString(), QString() },
        { kSmile + kSmile + u"x"_s, 2, kSmile + kSmile, kSmile + kSmile },
        { u"a"_s + kSmile + u"b"_s, 1, u"a"_s, u"a"_s },
        { u"a"_s + kSmile, 3, u"a"_s + kSmile, u"a"_s + kSmile + u" "_s },
        { kEAcute + u"t"_s + kEAcute, 2, kEAcute + u"t"_s, kEAcute + u"t"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in.toStdString() + " / " + std::to_string(c.width));
        EXPECT_EQ(cutToWidth(c.in, c.width), c.cut);
        EXPECT_EQ(padToWidth(c.in, c.width), c.padded);
    }
    EXPECT_EQ(charLength(kSmile + u"ab"_s), 3);
    EXPECT_EQ(charLength(QString()), 0);
    // A lone surrogate still counts as one character.
    EXPECT_EQ(charLength(QString(QChar(0xD83D)) + u"a"_s), 2);
}

TEST(TextTest, ClipRemovesOnlyTrailingBlanks)
{
    EXPECT_EQ(clip(u"  ab  "_s), u"  ab"_s);
    EXPECT_EQ(clip(u"   "_s), QString());
    // A tab is not a blank here and stays.
    EXPECT_EQ(clip(u"a\t"_s), u"a\t"_s);
    EXPECT_EQ(clip(QString()), QString());
}

TEST(TextTest, ComparisonsIgnoreTrailingBlanks)
{
    struct Case {
        QString a, b;
        int expected;
    };
    // The last two cases fail if UTF-16 units are compared: the smile begins with unit 0xD83D,
    // which is below 0xFF21, although its code point is above.
    const Case cases[] = {
        { u"abc"_s, u"abc   "_s, 0 },
        { u""_s, u"   "_s, 0 },
        { u"abc"_s, u"abd"_s, -1 },
        { u"ab"_s, u"abc"_s, -1 },
        { u" ab"_s, u"ab"_s, -1 }, // leading blanks count
        { u"Abc"_s, u"abc"_s, -1 }, // case-sensitive
        // Code-point order, as the store's keys: U+FF21 sorts before U+1F600.
        { QString(QChar(0xFF21)), kSmile, -1 },
        { kSmile, QString(QChar(0xFF21)), 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString(c.a + u"|"_s + c.b).toStdString());
        EXPECT_EQ(compareFixed(c.a, c.b), c.expected);
        // Swapping the sides has to flip the result, and the values are exactly -1, 0 and 1, not
        // just any number of that sign.
        EXPECT_EQ(compareFixed(c.b, c.a), -c.expected);
        EXPECT_EQ(equalsFixed(c.a, c.b), c.expected == 0);
    }
}

TEST(TextTest, FixedWidthFieldCutsOnAssignmentAndKeepsClippedValue)
{
    Text<5> t = "Hello, world";
    EXPECT_EQ(t.str(), u"Hello"_s);
    t = u"ab   "_s;
    EXPECT_EQ(t.str(), u"ab"_s);
    EXPECT_EQ(t.padded(), u"ab   "_s);
    EXPECT_TRUE(t == "ab  ");
    EXPECT_TRUE(t == u"ab"_s);
    // Six smiles are twelve units; the field keeps five whole pairs, ten units.
    t = kSmile + kSmile + kSmile + kSmile + kSmile + kSmile;
    EXPECT_EQ(charLength(t.str()), 5);
    t = u"    "_s;
    EXPECT_TRUE(t.isBlank());

    Text<3> a = "ab", b = "ab ";
    EXPECT_TRUE(a == b);
    Text<3> c = "abc";
    EXPECT_TRUE(a < c);
    EXPECT_FALSE(c < a);
}
