/*
 * Checks the value rules and the in-memory sheet model of the office layer. Typed text is first
 * sorted into numbers and plain text, dates and times are turned into day numbers and format
 * strings, and the resulting values are then put into worksheets, where widths and styles are kept
 * apart from the cell contents. The last part covers how a workbook names its sheets. The tests
 * share no state, so they can run in any order.
 */
#include "platform/office/workbook.h"

#include <gtest/gtest.h>

using office::CellRange;
using office::CellStyle;
using office::CellValue;

// Text counts as a number only if nothing typed would be lost. Fifteen significant digits pass and
// sixteen do not, while a 1 followed by 21 zeros has just one significant digit. A leading zero
// marks a code, as in 007, unless it is the whole integer part, as in 0 or 0.25. Leading spaces
// are skipped, but a space between digits is refused.
TEST(WorkbookValues, OnlyPlainDecimalNumbersAreNumbers)
{
    struct Case {
        const char *text;
        std::optional<double> number;
    };
    const Case cases[] = {
        { "12", 12 },
        { "-3.50", -3.5 },
        { "+.5", 0.5 },
        { "7.", 7 },
        { "0", 0 },
        { "0.25", 0.25 },
        { "  42", 42 },
        { "123456789012345", 123456789012345.0 },
        { "1000000000000000000000", 1e21 }, // trailing zeros are not significant
        // Codes keep their digits.
        { "007", std::nullopt },
        { "1234567890123456", std::nullopt },
        // Not plain decimal numbers.
        { "", std::nullopt },
        { "-", std::nullopt },
        { ".", std::nullopt },
        { "1,234.50", std::nullopt },
        { "1e5", std::nullopt },
        { "12%", std::nullopt },
        { "=1+1", std::nullopt },
        { "+1+1", std::nullopt },
        { "-2+3", std::nullopt },
        { "@SUM(A1)", std::nullopt },
        { "inf", std::nullopt },
        { "0x10", std::nullopt },
        { "1 2", std::nullopt },
    };
    // Comparing optionals keeps a parsed 0 distinct from no number at all.
    for (const Case &c : cases)
        EXPECT_EQ(office::plainDecimalNumber(QString::fromLatin1(c.text)), c.number) << c.text;

    // Text starting with an equals sign stays text and is not turned into a formula.
    EXPECT_EQ(CellValue::fromEntry(QStringLiteral("=1+1")), CellValue::ofText(QStringLiteral("=1+1")));
    // A number typed with places keeps showing them.
    EXPECT_EQ(CellValue::fromEntry(QStringLiteral("2.50")),
        CellValue::ofNumber(2.5, QStringLiteral("#,##0.00"), QStringLiteral("2.50")));
    EXPECT_EQ(CellValue::fromEntry(QStringLiteral("12")), CellValue::ofNumber(12));
    EXPECT_TRUE(CellValue::fromEntry(QString()).isEmpty());
    EXPECT_EQ(CellValue::ofNumber(2.5).shown(), QStringLiteral("2.5"));
    EXPECT_EQ(CellValue::fromEntry(QStringLiteral("2.50")).shown(), QStringLiteral("2.50"));
}

// The number format that shows a date or time as the system's picture shows the sample (2 January
// 2033, a Sunday; 13:04:05), and the day numbers spreadsheets count.
TEST(WorkbookValues, DatesAndTimesBecomeDayNumbersShownAsThePictureShowsThem)
{
    // The sample's day 2, month 1 and year 33 all differ, so each number in the picture can belong
    // to one field only. 2/1/33 has no padding and a short year, giving d/m/yy. A nullptr format
    // means no answer is expected.
    const std::pair<const char *, const char *> dates[] = {
        { "02/01/2033", "dd/mm/yyyy" },
        { "01/02/2033", "mm/dd/yyyy" },
        { "2/1/33", "d/m/yy" },
        { "2033-01-02", "yyyy-mm-dd" },
        { "02.01.2033", "dd.mm.yyyy" },
        { "January 2, 2033", "mmmm d, yyyy" },
        { "Sun 02 Jan 2033", "ddd dd mmm yyyy" },
        { "02/01", nullptr }, // no year
        { "Sonntag, 2. Januar 2033", nullptr }, // a name it does not know
    };
    for (const auto &[shown, format] : dates)
        EXPECT_EQ(office::dateFormatLike(QString::fromLatin1(shown)),
            format ? std::optional<QString>(QString::fromLatin1(format)) : std::nullopt)
            << shown;
    // Hour 13 against 1 separates the 24-hour clock from the 12-hour one. A space before the
    // marker is kept, but its case is not: pm still gives AM/PM.
    const std::pair<const char *, const char *> times[] = {
        { "1:04PM", "h:mmAM/PM" },
        { "01:04 pm", "hh:mm AM/PM" },
        { "13:04", "hh:mm" },
        { "13:04:05", "hh:mm:ss" },
        { "1304", nullptr },
    };
    for (const auto &[shown, format] : times)
        EXPECT_EQ(office::timeFormatLike(QString::fromLatin1(shown)),
            format ? std::optional<QString>(QString::fromLatin1(format)) : std::nullopt)
            << shown;
    // January and February 1900 have 59 days, yet 1 March is 61 because spreadsheets also count a
    // 29 February that did not exist.
    EXPECT_EQ(office::serialOfDay(1900, 3, 1), 61.0);
    EXPECT_EQ(office::serialOfDay(2026, 12, 25), 46381.0);
    EXPECT_EQ(office::serialOfDay(1900, 2, 28), std::nullopt); // before the day that never was
    // An impossible date is refused, not rolled over into March.
    EXPECT_EQ(office::serialOfDay(2026, 2, 30), std::nullopt);
}

TEST(WorkbookValues, ColumnWidthFollowsCharactersAndFont)
{
    const CellStyle plain;
    CellStyle big;
    big.fontSize = 22;
    CellStyle bold;
    bold.bold = true;
    const QString ten = QStringLiteral("abcdefghij");
    EXPECT_DOUBLE_EQ(office::fittedColumnWidth(ten, plain), 10 + office::kColumnPadding);
    // Doubling the count from 10 to 20 shows that font size scales the characters, while the
    // padding is added once, unscaled.
    EXPECT_DOUBLE_EQ(office::fittedColumnWidth(ten, big), 20 + office::kColumnPadding);
    EXPECT_GT(office::fittedColumnWidth(ten, bold), office::fittedColumnWidth(ten, plain));
    // Wide characters count two; the longest line of several counts.
    EXPECT_DOUBLE_EQ(office::fittedColumnWidth(QStringLiteral("日本語"), plain), 6 + office::kColumnPadding);
    EXPECT_DOUBLE_EQ(office::fittedColumnWidth(QStringLiteral("ab\nabcd\nabc"), plain), 4 + office::kColumnPadding);
    // The cap is the final width, with no padding on top.
    EXPECT_DOUBLE_EQ(office::fittedColumnWidth(QString(1000, u'x'), plain), office::kMaxColumnWidth);
}

TEST(Worksheets, AutofitFitsOnlyTheColumnsAskedWithTheValuesOfThatMoment)
{
    office::Worksheet ws(QStringLiteral("Sheet1"));
    ws.setCell(0, 0, CellValue::ofText(QStringLiteral("Code")));
    ws.setCell(1, 0, CellValue::ofText(QStringLiteral("A much longer code")));
    ws.setCell(0, 1, CellValue::ofNumber(1234.5));
    ws.setCell(0, 27, CellValue::ofText(QStringLiteral("beyond Z")));
    // Columns count from 0, so 0 to 25 are A to Z and 27 is AB.
    ws.autofitColumns(0, 25);

    EXPECT_DOUBLE_EQ(*ws.columnWidth(0), 18 + office::kColumnPadding);
    EXPECT_DOUBLE_EQ(*ws.columnWidth(1), 6 + office::kColumnPadding);
    EXPECT_EQ(ws.columnWidth(2), std::nullopt); // no values: width untouched
    EXPECT_EQ(ws.columnWidth(27), std::nullopt); // outside the fitted columns

    // Forty characters would need a wider column than the fitted 18, but a later value does not
    // trigger a new fit.
    ws.setCell(2, 0, CellValue::ofText(QString(40, u'x')));
    EXPECT_DOUBLE_EQ(*ws.columnWidth(0), 18 + office::kColumnPadding);
}

TEST(Worksheets, StylesApplyInOrderAndEmptyingACellKeepsItsStyle)
{
    office::Worksheet ws(QStringLiteral("Sheet1"));
    office::StyleChange bold;
    bold.bold = true;
    office::StyleChange italicNotBold;
    italicNotBold.italic = true;
    // An explicit false clears bold, whereas a field left unset, like italic in the first change,
    // leaves the style as it was.
    italicNotBold.bold = false;
    ws.applyStyle(CellRange::columns(0, 1), bold);
    ws.applyStyle(CellRange::cell(0, 1), italicNotBold);
    // Row 5 holds no value; its style comes from the column.
    EXPECT_TRUE(ws.styleAt(5, 0).bold);
    EXPECT_FALSE(ws.styleAt(0, 1).bold);
    EXPECT_TRUE(ws.styleAt(0, 1).italic);
    // The change to one cell leaves its column's style alone.
    EXPECT_TRUE(ws.columnStyle(1).bold);
    EXPECT_FALSE(ws.styleAt(0, 2).bold);

    ws.setCell(0, 0, CellValue::ofText(QStringLiteral("x")));
    // Setting an empty value removes the cell's entry instead of storing a blank one.
    ws.setCell(0, 0, CellValue());
    EXPECT_TRUE(ws.cells().empty());
    EXPECT_TRUE(ws.styleAt(0, 0).bold);
}

TEST(Worksheets, OverlongTextIsCutToTheFormatsLimit)
{
    office::Worksheet ws(QStringLiteral("Sheet1"));
    // False here means the text was shortened, not refused: the cut text is stored. Text of
    // exactly the limit returns true.
    EXPECT_FALSE(ws.setCell(0, 0, CellValue::ofText(QString(office::kMaxCellText + 5, u'y'))));
    EXPECT_EQ(ws.cell(0, 0).text.size(), office::kMaxCellText);
    EXPECT_TRUE(ws.setCell(0, 1, CellValue::ofText(QString(office::kMaxCellText, u'y'))));
}

TEST(Workbooks, SheetNamesFollowTheFormatsRules)
{
    office::Workbook book;
    ASSERT_EQ(book.sheetCount(), 1);
    EXPECT_EQ(book.sheet(0).name(), QStringLiteral("Sheet1"));
    // The new sheet takes index 0 and pushes Sheet1 to index 1. Its name uses the next number, as
    // Sheet1 is taken.
    EXPECT_EQ(book.insertSheet(0), 0);
    EXPECT_EQ(book.sheet(0).name(), QStringLiteral("Sheet2"));
    EXPECT_EQ(book.sheet(1).name(), QStringLiteral("Sheet1"));

    EXPECT_TRUE(book.renameSheet(0, QStringLiteral("Sales 2024")));
    EXPECT_FALSE(book.renameSheet(1, QStringLiteral("sales 2024"))); // taken, case aside
    EXPECT_TRUE(book.renameSheet(0, QStringLiteral("SALES 2024"))); // its own name
    for (const char *bad : { "", "a/b", "a[1]", "'quoted'", "x?", "0123456789012345678901234567890123" })
        EXPECT_FALSE(book.renameSheet(1, QString::fromLatin1(bad))) << bad;
    // Refused renames leave the old name in place.
    EXPECT_EQ(book.sheet(1).name(), QStringLiteral("Sheet1"));
}
