#include "platform/report/wrap.h"

#include <QFontMetricsF>

#include <algorithm>

namespace report
{

namespace
{

// The longest start of `word` that fits (one character at least), or 0 when the whole word fits.
// In the word's script a start's advance never shrinks as it grows, so the search steps from `guess` (the last cut of
// the word: its cuts are alike) up or down by doubling steps until one length fits and one does
// not, then halves the gap between them.
qsizetype fittingStart(QStringView word, qsizetype guess, const TextAdvance &advance, int width)
{
    const qsizetype size = word.size();
    const auto fits = [&](qsizetype n) { return advance(word.left(n).toString()) <= width; };
    qsizetype lo = 0; // the longest start known to fit
    qsizetype hi = 0; // the shortest start known not to
    const qsizetype first = std::clamp<qsizetype>(guess, 1, size);
    if (fits(first)) {
        lo = first;
        for (qsizetype step = 1; hi == 0; step *= 2) {
            if (lo == size)
                return 0;
            const qsizetype probe = std::min(size, lo + step);
            (fits(probe) ? lo : hi) = probe;
        }
    } else {
        hi = first;
        for (qsizetype step = 1; lo == 0; step *= 2) {
            if (hi == 1)
                return 1;
            const qsizetype probe = std::max<qsizetype>(1, hi - step);
            (fits(probe) ? lo : hi) = probe;
        }
    }
    while (hi - lo > 1) {
        const qsizetype mid = lo + (hi - lo) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}

// Whether every start of the text measures no wider than a longer one: so in the scripts set a
// glyph a character (Latin, Greek, Cyrillic, Chinese and Japanese, the common signs). Surrogate
// pairs (half a pair shows as a box wider than the whole), joining marks and scripts shaped as a
// whole (Arabic, Indic, Thai, Hangul jamo) may give a start wider than a longer one, so a word in
// them is cut by trying every length, as it always was.
bool growsByCharacter(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x250)
            continue;
        if (c.isSurrogate())
            return false;
        switch (c.script()) {
        case QChar::Script_Latin:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
        case QChar::Script_Common:
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Bopomofo:
            break;
        default:
            return false;
        }
        switch (c.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
            return false;
        default:
            break;
        }
    }
    return true;
}

// Past this many characters a text is first measured by its start alone: a start already wider
// than the line settles it without shaping a long comment whole.
constexpr qsizetype kMeasuredStart = 256;

struct Measured {
    qsizetype length = 0; // the characters measured
    double advance = 0;
};

Measured measure(const QString &text, const TextAdvance &advance, int width)
{
    if (text.size() > kMeasuredStart && growsByCharacter(text)) {
        const double start = advance(text.left(kMeasuredStart));
        if (start > width)
            return Measured { kMeasuredStart, start };
    }
    return Measured { text.size(), advance(text) };
}

} // namespace

QStringList wrapLines(const QString &text, const TextAdvance &advance, int width)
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
        for (const QString &word : words) {
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            Measured measured = measure(candidate, advance, width);
            if (measured.advance <= width) {
                line = candidate;
                continue;
            }
            if (!line.isEmpty()) {
                out << line;
                line.clear();
                measured = measure(word, advance, width);
            }
            // A word wider than the line is cut while more than one character is left; the first
            // cut is guessed from its measured advance, the others from the cut before.
            QStringView rest(word);
            if (measured.advance > width && rest.size() > 1) {
                if (growsByCharacter(rest)) {
                    qsizetype cut = qsizetype(double(measured.length) * width / measured.advance);
                    while (rest.size() > 1) {
                        cut = fittingStart(rest, cut, advance, width);
                        if (cut == 0)
                            break;
                        out << rest.left(cut).toString();
                        rest = rest.mid(cut);
                    }
                } else {
                    while (rest.size() > 1 && advance(rest.toString()) > width) {
                        qsizetype cut = rest.size() - 1;
                        while (cut > 1 && advance(rest.left(cut).toString()) > width)
                            --cut;
                        out << rest.left(cut).toString();
                        rest = rest.mid(cut);
                    }
                }
            }
            line = rest.toString();
        }
        out << line;
    }
    while (out.size() > 1 && out.back().trimmed().isEmpty())
        out.removeLast();
    return out;
}

QStringList wrapLines(const QString &text, const QFontMetricsF &fm, int width)
{
    return wrapLines(text, [&fm](const QString &s) { return fm.horizontalAdvance(s); }, width);
}

} // namespace report
