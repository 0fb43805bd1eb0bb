/*
 * Pins down the text helpers by input and expected output: pattern tests, line break removal,
 * replacing, apostrophe doubling and the character check. The functions take fixed-width style
 * arguments, so many rows carry trailing blanks to show where these are ignored and where they are
 * kept. Only the character check raises message boxes, which a ScriptedMessages object collects.
 */
#include "util/textfns.h"

#include "platform/rt/messages.h"

#include <gtest/gtest.h>

TEST(TextTests, ContainsStartsWithEndsWith)
{
    struct Case {
        const char *flag;
        const char *pattern;
        const char *text;
        short contains, starts, ends;
    };
    // Flag "1" ignores case and "0" compares exactly. Trailing blanks of flag, pattern and text do
    // not count, but inner ones do, as in "a c". A blank pattern is contained in nothing, yet
    // every text starts and ends with it.
    const Case cases[] = {
        { "1", "abc", "ABCDEF", 1, 1, 0 },
        { "0", "abc", "ABCDEF", 0, 0, 0 },
        { "1  ", "abc", "ABCDEF", 1, 1, 0 },
        { "1", "DEF   ", "abcdef   ", 1, 0, 1 },
        { "0", "cd", "abcdef", 1, 0, 0 },
        { "0", "   ", "abcdef", 0, 1, 1 },
        { "1", "abcdefg", "abcdef", 0, 0, 0 },
        { "0", "ef", "abcdef   ", 1, 0, 1 }, // ends with looks at the clipped text
        { "0", "a c", "xa cy", 1, 0, 0 },
    };
    for (const Case &c : cases) {
        const QString flag = QString::fromLatin1(c.flag);
        const QString pattern = QString::fromLatin1(c.pattern);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(VQXAPI_EVALUATECONTAIN(flag, pattern, text), c.contains) << c.pattern << " in " << c.text;
        EXPECT_EQ(VQXAPI_EVALUATESTARTWITH(flag, pattern, text), c.starts) << c.pattern << " in " << c.text;
        EXPECT_EQ(VQXAPI_EVALUATEENDWITH(flag, pattern, text), c.ends) << c.pattern << " in " << c.text;
    }
}

TEST(RemoveCrLf, TreatsLineBreaksByModeAndKeepsTheLength)
{
    // 26 characters with three two-character breaks. Mode 0 puts one blank for each break, which
    // leaves 23, and pads with 3; mode 1 drops the breaks, which leaves 20, and pads with 6.
    const QString text = QStringLiteral("one\r\ntwo\r\nthree\r\nlast line");
    EXPECT_EQ(VQXAPI_REMOVECRLF(0, text), QStringLiteral("one two three last line   "));
    EXPECT_EQ(VQXAPI_REMOVECRLF(1, text), QStringLiteral("onetwothreelast line      "));
    EXPECT_EQ(VQXAPI_REMOVECRLF(2, text), QStringLiteral("one\ntwo\nthree\nlast line   "));
    EXPECT_EQ(VQXAPI_REMOVECRLF(3, text), QStringLiteral("one\rtwo\rthree\rlast line   "));
    // An unknown mode gives the text back unchanged.
    EXPECT_EQ(VQXAPI_REMOVECRLF(7, text), text);
    // Mode 4 grows the text and keeps all of its last line.
    EXPECT_EQ(VQXAPI_REMOVECRLF(4, text), QStringLiteral("one<br>two<br>three<br>last line"));
    const QString roomy = text + QString(20, QLatin1Char(' '));
    // Each break grows from 2 to 4 characters, so 46 characters become 52 and the 20 trailing
    // blanks all stay.
    EXPECT_EQ(VQXAPI_REMOVECRLF(4, roomy),
        QStringLiteral("one<br>two<br>three<br>last line") + QString(20, QLatin1Char(' ')));
}

TEST(ReplaceText, ReplacesLeftToRightResumingAfterTheInsert)
{
    EXPECT_EQ(
        VQXAPI_REPLACETEXT(1, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("aaa")), QStringLiteral("bbb"));
    // The "a" inside the inserted "ab" is not searched again; otherwise the replacing would never
    // end.
    EXPECT_EQ(VQXAPI_REPLACETEXT(1, QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("a b")),
        QStringLiteral("ab b"));
    // Mode 1 minds the case, so only the capital A changes.
    EXPECT_EQ(
        VQXAPI_REPLACETEXT(1, QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("aAa")), QStringLiteral("aba"));
    // Mode 0 ignores case and clips both arguments: "&amp;  " is searched as "&amp;" and "&" is
    // put in without its blanks.
    EXPECT_EQ(
        VQXAPI_REPLACETEXT(0, QStringLiteral("&amp;  "), QStringLiteral("&  "), QStringLiteral("R&AMP;D &amp; Co")),
        QStringLiteral("R&D & Co"));
    // Modes 2 and 3 bring their own replacement, a line break and a blank, and ignore the "x".
    EXPECT_EQ(VQXAPI_REPLACETEXT(2, QStringLiteral("<BR>"), QStringLiteral("x"), QStringLiteral("a<br>b")),
        QStringLiteral("a\r\nb"));
    EXPECT_EQ(VQXAPI_REPLACETEXT(3, QStringLiteral("&nbsp;"), QStringLiteral("x"), QStringLiteral("a&NBSP;b")),
        QStringLiteral("a b"));
    EXPECT_EQ(
        VQXAPI_REPLACETEXT(5, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("aaa")), QStringLiteral("aaa"));
    // A blank search text replaces nothing, not even the blank in "a a".
    EXPECT_EQ(VQXAPI_REPLACETEXT(1, QStringLiteral("   "), QStringLiteral("b"), QStringLiteral("a a")),
        QStringLiteral("a a"));
}

TEST(SqlStringFmt, DoublesApostrophes)
{
    // Mode 1 doubles apostrophes and clips the trailing blanks; mode 2 only clips.
    EXPECT_EQ(VQXAPI_SQLSTRINGFMT(1, QStringLiteral("it's Bob's   ")), QStringLiteral("it''s Bob''s"));
    EXPECT_EQ(VQXAPI_SQLSTRINGFMT(2, QStringLiteral("it's  ")), QStringLiteral("it's"));
}

TEST(CheckString, ReportsTheValidSetOnTheFirstBadCharacter)
{
    rt::ScriptedMessages boxes;
    // The blank inside the text is the bad character here. Trailing blanks are accepted, as "A-1.B
    // " shows below.
    EXPECT_EQ(VQXAPI_CHECKSTRING(1, QStringLiteral("ABC 1")), 1);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().title, QStringLiteral("Error"));
    EXPECT_EQ(boxes.last().icon, rt::Icon::Warning);
    EXPECT_EQ(boxes.last().text, QStringLiteral("Valid characters are :ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"));

    EXPECT_EQ(VQXAPI_CHECKSTRING(2, QStringLiteral("A-1.B   ")), 0);
    EXPECT_EQ(VQXAPI_CHECKSTRING(1, QStringLiteral("abc")), 1);
    EXPECT_EQ(VQXAPI_CHECKSTRING(2, QStringLiteral("A#")), 1);
    EXPECT_EQ(boxes.last().text, QStringLiteral("Valid characters are :ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_()/."));
    EXPECT_EQ(VQXAPI_CHECKSTRING(3, QStringLiteral("anything at all")), 0);
    // One box for each of the three refused strings; the two accepted ones add none.
    EXPECT_EQ(boxes.count(), 3);
}
