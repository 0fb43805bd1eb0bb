/*
 * Checks that text is broken into lines that fit a column, between words first and inside a word
 * only when it is wider than the column. Fixed cases use an invented measure with easy numbers; a
 * counting measure bounds the work of cutting one long word; random texts in real fonts are
 * compared with a plain, slow wrapper written out here. wrapLines takes either a measuring
 * function or font metrics, so the rules can also be tested without a font.
 */
#include "platform/report/fonts.h"
#include "platform/report/wrap.h"

#include <QFontMetricsF>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using namespace report;

namespace
{

// Ten units a character, "W" sixty, "i" four, a tab to the next multiple of forty.
double fakeAdvance(const QString &text)
{
    double x = 0;
    for (QChar c : text) {
        // A tab's width depends on where it starts, so a text must be measured whole and not as a
        // sum of its parts: "ab" ends at 20, the tab takes it to 40, and a tab at 40 goes on to
        // 80.
        if (c == u'\t')
            x = (int(x) / 40 + 1) * 40;
        else
            x += c == u'W' ? 60 : c == u'i' ? 4 : 10;
    }
    return x;
}

// Cutting a long word by trying every length from the longest down: the lines the writer always
// gave, kept here to hold the searching cut to them.
QStringList wrapByTrying(const QString &text, const QFontMetricsF &fm, int width)
{
    QStringList out;
    const QStringList paragraphs
        = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n'));
    for (const QString &para : paragraphs) {
        if (width <= 0) {
            out << para;
            continue;
        }
        QString line;
        const QStringList words = para.split(QLatin1Char(' '));
        for (int i = 0; i < words.size(); ++i) {
            QString word = words.at(i);
            // An empty line takes the word without a blank before it, so the empty words that
            // leading blanks split into vanish: "  ab" gives "", "", "ab" and the line "ab".
            QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (fm.horizontalAdvance(candidate) <= width) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty()) {
                out << line;
                line.clear();
            }
            // A single character is never cut, however wide, or the loop could not end.
            while (fm.horizontalAdvance(word) > width && word.size() > 1) {
                // The whole word is known to be too wide, so the search starts one shorter; it
                // stops at 1 so that each pass takes at least one character off.
                int n = int(word.size()) - 1;
                while (n > 1 && fm.horizontalAdvance(word.left(n)) > width)
                    --n;
                out << word.left(n);
                word = word.mid(n);
            }
            // What is left of a cut word stays open for the next words: with "xy abcdefg hi" at 50
            // units, "fg" is joined by "hi".
            line = word;
        }
        out << line;
    }
    // Blank lines go from the end only, and one line is kept even if it is blank, so an empty text
    // still gives a line.
    while (out.size() > 1 && out.back().trimmed().isEmpty())
        out.removeLast();
    return out;
}

} // namespace

TEST(WrapLines, FillsWordsAndCutsWordsWiderThanTheLine)
{
    struct Case {
        const char *name;
        QString text;
        int width;
        QStringList lines;
    };
    // At 50 units a line holds five plain characters. In the case with six blanks, "abcd" and one
    // blank fill 50; the second blank ends the line, and the others leave nothing before "e".
    const Case cases[] = {
        { "words fill the line", QStringLiteral("ab cd ef gh"), 50, { QStringLiteral("ab cd"), QStringLiteral("ef gh") } },
        { "a word of exactly the width stays whole", QStringLiteral("abcde"), 50, { QStringLiteral("abcde") } },
        { "after a line, a word of the width gets its own", QStringLiteral("ab abcde f"), 50,
            { QStringLiteral("ab"), QStringLiteral("abcde"), QStringLiteral("f") } },
        { "a long word is cut at the width", QStringLiteral("abcdefghijkl"), 50,
            { QStringLiteral("abcde"), QStringLiteral("fghij"), QStringLiteral("kl") } },
        { "its rest starts the next line", QStringLiteral("xy abcdefg hi"), 50,
            { QStringLiteral("xy"), QStringLiteral("abcde"), QStringLiteral("fg hi") } },
        { "narrow and wide letters", QStringLiteral("iiiiiiiiiiiiWab"), 50,
            { QStringLiteral("iiiiiiiiiiii"), QStringLiteral("W"), QStringLiteral("ab") } },
        { "a character wider than the line takes one", QStringLiteral("WWa"), 50,
            { QStringLiteral("W"), QStringLiteral("W"), QStringLiteral("a") } },
        { "one character left is not cut", QStringLiteral("W"), 50, { QStringLiteral("W") } },
        { "a tab jumps within the word", QStringLiteral("ab\tcd"), 50, { QStringLiteral("ab\tc"), QStringLiteral("d") } },
        { "blank runs stay inside a line", QStringLiteral("a  b"), 50, { QStringLiteral("a  b") } },
        { "leading blanks go", QStringLiteral("  ab"), 50, { QStringLiteral("ab") } },
        { "a blank run past the width ends the line", QStringLiteral("abcd      e"), 50,
            { QStringLiteral("abcd "), QStringLiteral("e") } },
        { "paragraphs", QStringLiteral("ab\r\ncd\nef"), 50, { QStringLiteral("ab"), QStringLiteral("cd"), QStringLiteral("ef") } },
        { "trailing blank lines go", QStringLiteral("ab\n \n\n"), 50, { QStringLiteral("ab") } },
        { "an empty text is one empty line", QString(), 50, { QString() } },
        { "no width keeps paragraphs whole", QStringLiteral("abcdefghijkl\nx"), 0,
            { QStringLiteral("abcdefghijkl"), QStringLiteral("x") } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(wrapLines(c.text, fakeAdvance, c.width), c.lines) << c.name;
}

TEST(WrapLines, CutsALongWordWithWorkNearItsLength)
{
    // A 1,500-character comment in a column of fifty characters: trying every length measured
    // over a million characters.
    long long measured = 0;
    const TextAdvance counting = [&measured](const QString &text) {
        measured += text.size();
        return fakeAdvance(text);
    };
    QString word;
    for (int i = 0; i < 1500; ++i)
        word += QChar(u'a' + i % 26);
    const QStringList lines = wrapLines(word, counting, 500);
    // 1,500 characters of ten units make 15,000, and 500 go on a line: 30 lines of 50 characters.
    ASSERT_EQ(lines.size(), 30);
    EXPECT_EQ(lines.join(QString()), word);
    // Allows 30,000 measured characters in all, the same as measuring the full word twenty times.
    EXPECT_LT(measured, 20 * word.size());
}

TEST(WrapLines, GivesTheLinesOfTryingEveryLengthInThePageFonts)
{
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(144);
    const QString pieces[] = { QStringLiteral("a"), QStringLiteral("W"), QStringLiteral("i"), QStringLiteral("l"),
        QStringLiteral("m"), QStringLiteral(" "), QStringLiteral("  "), QStringLiteral("\t"), QStringLiteral("AV"),
        QStringLiteral("To"), QStringLiteral("é"), QStringLiteral("1"), QStringLiteral("."), QStringLiteral("-"),
        QStringLiteral("\n"), QStringLiteral("fi"), QStringLiteral("中文"),
        // Half of a surrogate pair measures wider than the pair; marks and Arabic are shaped.
        QStringLiteral("😀"), QStringLiteral("e\u0301"), QStringLiteral("\u0628\u0628\u0644") };
    const FontSpec fonts[] = { FontSpec {}, FontSpec { QStringLiteral("Arial"), 8, fontstyle::kBold, 0 },
        FontSpec { QStringLiteral("Courier New"), 10, 0, 0 },
        FontSpec { QStringLiteral("Times New Roman"), 12, fontstyle::kItalic, 0 } };
    int compared = 0;
    for (const FontSpec &font : fonts) {
        const QFontMetricsF fm(pageFont(font));
        for (int round = 0; round < 30; ++round) {
            QString text;
            const int length = int(random.bounded(1, 12));
            for (int k = 0; k < length; ++k) {
                // Long stretches without a blank make words wider than the line.
                const quint32 pick = random.bounded(int(std::size(pieces)));
                text += pieces[pick];
                // Repeats one letter 5 to 29 times, as the upper bound is excluded.
                if (random.bounded(4) == 0)
                    text += QString(int(random.bounded(5, 30)), QChar(u'a' + random.bounded(26)));
            }
            const QStringList words = text.split(QRegularExpression(QStringLiteral("[ \n]")));
            // Widths of a word itself, one unit less, and some columns; below a character's width
            // (every character a line) only for short texts, as trying every length takes long.
            QList<int> widths { 300, 1000, 2500 };
            if (text.size() < 80)
                widths << 1 << 40;
            for (const QString &w : words) {
                // Widths are added in pairs while fewer than 12 are listed, so a text is tried at
                // 13 at most.
                if (!w.isEmpty() && widths.size() < 12) {
                    widths << int(std::floor(fm.horizontalAdvance(w)));
                    widths << int(std::floor(fm.horizontalAdvance(w))) - 1;
                }
            }
            for (int width : widths) {
                ASSERT_EQ(wrapLines(text, fm, width), wrapByTrying(text, fm, width))
                    << qPrintable(text) << " at " << width;
                ++compared;
            }
        }
    }
    // 120 texts at the three fixed widths make only 360, so passing 500 shows that further widths
    // were tried too.
    EXPECT_GT(compared, 500);
}
