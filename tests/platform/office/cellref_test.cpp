/*
 * Checks the translation between spreadsheet references as text and row and column numbers that
 * start at 0. Column names are converted both ways, whole references are parsed into a CellRange,
 * and ranges are moved and turned back into text. A CellRange lists first row, first column, last
 * row, last column.
 */
#include "platform/office/cellref.h"

#include <gtest/gtest.h>

using office::CellRange;

TEST(CellReferences, ColumnNamesRoundTrip)
{
    // There is no letter for zero: AA is 1 * 26 + 1 - 1 = 26. XFD is the last column.
    const std::pair<int, const char *> cases[] = { { 0, "A" }, { 25, "Z" }, { 26, "AA" }, { 51, "AZ" }, { 52, "BA" },
        { 701, "ZZ" }, { 702, "AAA" }, { 16383, "XFD" } };
    for (const auto &[number, name] : cases) {
        EXPECT_EQ(office::columnName(number), QString::fromLatin1(name));
        EXPECT_EQ(office::columnNumber(QString::fromLatin1(name)), number);
    }
    EXPECT_EQ(office::columnName(16384), QString());
    EXPECT_EQ(office::columnNumber(QStringLiteral("XFE")), std::nullopt);
    EXPECT_EQ(office::columnNumber(QStringLiteral("a")), 0);
}

TEST(CellReferences, RangesAsCallersWriteThem)
{
    struct Case {
        const char *text;
        std::optional<CellRange> expected;
    };
    // Corners may come in either order: "b3:a1" becomes rows 0 to 2 and columns 0 to 1.
    const Case cases[] = {
        { "A1", CellRange::cell(0, 0) },
        { "A1:A1", CellRange::cell(0, 0) },
        { "b3:a1", CellRange { 0, 0, 2, 1 } },
        { "$A$1:$C$2", CellRange { 0, 0, 1, 2 } },
        { "A:Z", CellRange::columns(0, 25) },
        { "A:CV", CellRange::columns(0, 99) },
        { " C ", CellRange::columns(2, 2) },
        { "", std::nullopt },
        { "A1:", std::nullopt },
        { "A:B2", std::nullopt },
        { "1:3", std::nullopt },
        { "A0", std::nullopt },
        { "A1048577", std::nullopt },
        { "A1:B2:C3", std::nullopt },
        { "A1B", std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(office::parseRange(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(CellReferences, MovedRangesStayInsideTheSheet)
{
    const CellRange r { 2, 2, 3, 4 };
    EXPECT_EQ(r.moved(1, -1), (CellRange { 3, 1, 4, 3 }));
    // The move stops at the sheet's edge and the range keeps its two rows and three columns.
    EXPECT_EQ(r.moved(-10, -10), (CellRange { 0, 0, 1, 2 }));
    EXPECT_EQ(CellRange::columns(0, 5).name(), QStringLiteral("A:F"));
    EXPECT_EQ(r.name(), QStringLiteral("C3:E4"));
}
