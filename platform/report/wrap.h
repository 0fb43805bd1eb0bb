#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

class QFontMetricsF;

namespace report
{

// Measures a text's advance in page units.
using TextAdvance = std::function<double(const QString &text)>;

// A multi-line field's lines at `width`: a line a paragraph ("\r\n" or "\n"), each filled word by
// word (words are parted by single blanks), a word wider than the line cut after its longest start
// that fits (one character at least). Trailing blank lines go, the first line stays. A width of
// 0 or less keeps each paragraph whole. A long word in a script set a glyph a character is cut by
// a search that starts from its last cut's length, not by trying every length, so the measuring
// stays near the word's own length; a word of shaped scripts or surrogate pairs is still cut by
// trying every length.
QStringList wrapLines(const QString &text, const TextAdvance &advance, int width);
QStringList wrapLines(const QString &text, const QFontMetricsF &fm, int width);

} // namespace report
