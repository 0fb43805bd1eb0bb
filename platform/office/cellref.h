#pragma once

#include <QString>

#include <optional>

// Cell and range references as spreadsheets write them ("B3", "A1:F20", "A:Z", "$C$2").
// Rows and columns count from 0 here; the texts count from 1 and name columns with letters.
namespace office
{

inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384; // A to XFD

// "A" for 0, "Z" for 25, "AA" for 26 ... an empty text outside 0 .. kMaxColumns - 1.
QString columnName(int column);
// The column of a name of letters ("a" and "A" alike); nothing for an empty or unknown name.
std::optional<int> columnNumber(const QString &letters);
// "B3" for row 2, column 1.
QString cellName(int row, int column);

struct CellRange {
    int firstRow = 0;
    int firstColumn = 0;
    int lastRow = 0;
    int lastColumn = 0;

    // Every row of the columns ("A:F").
    bool wholeColumns() const { return firstRow == 0 && lastRow == kMaxRows - 1; }
    bool contains(int row, int column) const
    {
        return row >= firstRow && row <= lastRow && column >= firstColumn && column <= lastColumn;
    }
    qint64 cellCount() const { return qint64(lastRow - firstRow + 1) * (lastColumn - firstColumn + 1); }
    // The same range moved by whole rows and columns, kept inside the sheet.
    CellRange moved(int rows, int columns) const;
    // "A1:F20", "B3" for one cell, "A:F" for whole columns.
    QString name() const;
    bool operator==(const CellRange &) const = default;

    static CellRange cell(int row, int column) { return { row, column, row, column }; }
    static CellRange columns(int first, int last) { return { 0, first, kMaxRows - 1, last }; }
};

// Reads "B3", "A1:F20", "A:F", "C", "$A$1:$B$2" (blanks around the text are ignored; the corners
// may come in any order). Nothing for any other text or for a reference outside the sheet.
std::optional<CellRange> parseRange(const QString &text);

} // namespace office
