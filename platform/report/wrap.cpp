#include "platform/report/wrap.h"

#include <QFontMetricsF>

#include <algorithm>

namespace report
{

namespace
{

// The longest start of `word` that fits (one character at least), or 0 when the whole word fits.
// A start's advance never shrinks as it grows, so the search steps from `guess` (the last cut of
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

// Past this many characters a text is first measured by its start alone: a start already wider
// than the line settles it without shaping a long comment whole.
constexpr qsizetype kMeasuredStart = 256;

struct Measured {
    qsizetype length = 0; // the characters measured
    double advance = 0;
};

Measured measure(const QString &text, const TextAdvance &advance, int width)
{
    if (text.size() > kMeasuredStart) {
        // Never half a surrogate pair: its lone half may measure wider than the pair.
        const qsizetype length = kMeasuredStart - (text.at(kMeasuredStart - 1).isHighSurrogate() ? 1 : 0);
        const double start = advance(text.left(length));
        if (start > width)
            return Measured { length, start };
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
                qsizetype cut = qsizetype(double(measured.length) * width / measured.advance);
                while (rest.size() > 1) {
                    cut = fittingStart(rest, cut, advance, width);
                    if (cut == 0)
                        break;
                    out << rest.left(cut).toString();
                    rest = rest.mid(cut);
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
