/*
 * Converts between zero-based row and column numbers and the text of spreadsheet references, in
 * both directions. Writing builds column letters into cell names and these into range names;
 * reading splits a text at the colon, parses each side as a corner and joins the two into an
 * ordered range. No state is kept, and a text that cannot be read comes back as nothing.
 */
#include "platform/office/cellref.h"

#include <QStringList>

#include <algorithm>

namespace office
{

QString columnName(int column)
{
    if (column < 0 || column >= kMaxColumns)
        return QString();
    QString name;
    int n = column + 1;
    while (n > 0) {
        // Letters have no zero digit, so one is taken off before each division. Column 27 starts
        // as 28: 27 % 26 gives B, 27 / 26 leaves 1, which gives A, and the name is AB.
        const int rest = (n - 1) % 26;
        name.prepend(QChar(u'A' + rest));
        n = (n - 1) / 26;
    }
    return name;
}

std::optional<int> columnNumber(const QString &letters)
{
    // Three letters reach at most 18278 (ZZZ), so the sum cannot overflow; names past XFD are
    // refused after the loop.
    if (letters.isEmpty() || letters.size() > 3)
        return std::nullopt;
    int n = 0;
    for (const QChar c : letters) {
        const QChar u = c.toUpper();
        if (u < u'A' || u > u'Z')
            return std::nullopt;
        n = n * 26 + (u.unicode() - u'A' + 1);
    }
    if (n > kMaxColumns)
        return std::nullopt;
    return n - 1;
}

QString cellName(int row, int column)
{
    return columnName(column) + QString::number(row + 1);
}

CellRange CellRange::moved(int rows, int columns) const
{
    // The shift is shortened, not refused, so the range keeps its size: row 2 moved by -5 ends at
    // row 0. The range must already lie inside the sheet, or the clamp's bounds could cross.
    const int dr = std::clamp(rows, -firstRow, kMaxRows - 1 - lastRow);
    const int dc = std::clamp(columns, -firstColumn, kMaxColumns - 1 - lastColumn);
    return { firstRow + dr, firstColumn + dc, lastRow + dr, lastColumn + dc };
}

QString CellRange::name() const
{
    if (wholeColumns())
        return columnName(firstColumn) + u':' + columnName(lastColumn);
    if (firstRow == lastRow && firstColumn == lastColumn)
        return cellName(firstRow, firstColumn);
    return cellName(firstRow, firstColumn) + u':' + cellName(lastRow, lastColumn);
}

namespace
{

// One side of a reference: letters, digits, or both (each part may carry a "$").
struct Corner {
    std::optional<int> row;
    std::optional<int> column;
};

std::optional<Corner> parseCorner(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && text.at(i) == u'$')
        ++i;
    const qsizetype lettersStart = i;
    while (i < n && text.at(i).isLetter())
        ++i;
    const QString letters = text.mid(lettersStart, i - lettersStart);
    if (i < n && text.at(i) == u'$') {
        if (letters.isEmpty())
            return std::nullopt;
        ++i;
    }
    const QString digits = text.mid(i);
    Corner c;
    if (!letters.isEmpty()) {
        c.column = columnNumber(letters);
        if (!c.column)
            return std::nullopt;
    }
    if (!digits.isEmpty()) {
        // Seven digits hold the largest row, 1048576, and keep toInt from overflowing.
        if (digits.size() > 7
            || !std::all_of(digits.begin(), digits.end(), [](QChar d) { return d >= u'0' && d <= u'9'; }))
            return std::nullopt;
        const int row = digits.toInt();
        if (row < 1 || row > kMaxRows)
            return std::nullopt;
        c.row = row - 1;
    }
    if (!c.row && !c.column)
        return std::nullopt;
    return c;
}

} // namespace

std::optional<CellRange> parseRange(const QString &text)
{
    const QString t = text.trimmed();
    const QStringList parts = t.split(u':');
    if (parts.size() > 2)
        return std::nullopt;
    const auto a = parseCorner(parts.at(0));
    // A text without a colon has the same corner on both sides, so C becomes all of column C.
    const auto b = parts.size() == 2 ? parseCorner(parts.at(1)) : a;
    if (!a || !b)
        return std::nullopt;
    // Both corners must be of one kind: cells, or whole columns.
    const bool aCell = a->row && a->column;
    const bool bCell = b->row && b->column;
    const bool aColumn = !a->row && a->column;
    const bool bColumn = !b->row && b->column;
    if (aCell && bCell) {
        return CellRange { std::min(*a->row, *b->row), std::min(*a->column, *b->column), std::max(*a->row, *b->row),
            std::max(*a->column, *b->column) };
    }
    if (aColumn && bColumn)
        return CellRange::columns(std::min(*a->column, *b->column), std::max(*a->column, *b->column));
    // Mixed kinds (A1:C) and rows alone (3:5) end here.
    return std::nullopt;
}

} // namespace office
