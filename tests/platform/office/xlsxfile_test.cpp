/*
 * Saves small workbooks with office::writeXlsx and reads the file back through the xlsxread
 * helpers, so the checks look at the XML in the package and not at the workbook in memory.
 * writeXlsx returns an empty string on success and a message on failure, so a save that later
 * checks depend on is asserted first. Cells are addressed from zero when written and by reference
 * when read back: row 4, column 4 becomes "E5".
 */
#include "platform/office/xlsxfile.h"

#include "platform/office/workbook.h"
#include "tests/platform/office/xlsxread.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using office::CellRange;
using office::CellValue;

namespace
{

// The temporary folder is made anew for each test and removed with it, so the tests can share the
// default file name without meeting another test's output.
class XlsxFile : public ::testing::Test
{
protected:
    QString path(const QString &name = QStringLiteral("out.xlsx")) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(XlsxFile, TextsAreStringsNumbersAreNumbersAndNothingIsAFormula)
{
    office::Workbook book;
    office::Worksheet &ws = book.sheet(0);
    ws.setCell(0, 0, CellValue::ofText(QStringLiteral("Product description")));
    ws.setCell(0, 1, CellValue::ofText(QStringLiteral("Price")));
    // fromEntry picks the type from what was typed: "12.50" becomes a number and reads back as
    // 12.5, while "007" stays text so that its zeros survive.
    ws.setCell(1, 0, CellValue::fromEntry(QStringLiteral("007")));
    ws.setCell(1, 1, CellValue::fromEntry(QStringLiteral("12.50")));
    // These three start like formulas. They must come back as shared strings with the same
    // characters.
    ws.setCell(2, 0, CellValue::fromEntry(QStringLiteral("=1+1")));
    ws.setCell(2, 1, CellValue::fromEntry(QStringLiteral("-2+3")));
    ws.setCell(3, 0, CellValue::fromEntry(QStringLiteral("@SUM(A1:A2)")));
    ws.setCell(3, 1, CellValue::fromEntry(QStringLiteral("Łódź & <Co>")));
    // This text already looks like an escape. 0x0041 is "A", so the writer has to escape the text
    // itself or a reader would decode it.
    ws.setCell(4, 0, CellValue::fromEntry(QStringLiteral("a_x0041_b")));
    ws.setCell(4, 1, CellValue::fromEntry(QStringLiteral("  tab\there")));
    ws.autofitColumns(0, 1);
    ASSERT_EQ(office::writeXlsx(book, path()), QString());

    const xlsxread::Sheet sheet = xlsxread::sheet(path());
    ASSERT_TRUE(sheet.ok);
    struct Expect {
        const char *ref;
        const char *type;
        QString value;
    };
    const Expect expected[] = {
        { "A1", "s", QStringLiteral("Product description") },
        { "B1", "s", QStringLiteral("Price") },
        { "A2", "s", QStringLiteral("007") },
        { "B2", "n", QStringLiteral("12.5") },
        { "A3", "s", QStringLiteral("=1+1") },
        { "B3", "s", QStringLiteral("-2+3") },
        { "A4", "s", QStringLiteral("@SUM(A1:A2)") },
        { "B4", "s", QStringLiteral("Łódź & <Co>") },
        { "A5", "s", QStringLiteral("a_x0041_b") }, // not read as "aAb"
        { "B5", "s", QStringLiteral("  tab\there") },
    };
    for (const Expect &e : expected) {
        const auto it = sheet.cells.find(QString::fromLatin1(e.ref));
        // Stops the test before the iterator of a missing cell is dereferenced below.
        ASSERT_NE(it, sheet.cells.end()) << e.ref;
        EXPECT_EQ(it->second.type, QString::fromLatin1(e.type)) << e.ref;
        EXPECT_EQ(it->second.value, e.value) << e.ref;
        EXPECT_FALSE(it->second.formula) << e.ref;
    }
    // The loop looks at the listed cells; this search covers the whole sheet.
    EXPECT_FALSE(sheet.xml.contains("<f>"));
    // Widths were written: column A holds the longest text.
    ASSERT_TRUE(sheet.widths.count(1) && sheet.widths.count(2));
    // autofitColumns(0, 1) counts from zero, the file from 1, so these are columns A and B.
    // "Product description" has 19 characters, which the fitted width must exceed.
    EXPECT_GT(sheet.widths.at(1), sheet.widths.at(2));
    EXPECT_GT(sheet.widths.at(1), 19.0);
}

TEST_F(XlsxFile, FontsAlignmentSheetsAndPageSetupReachTheFile)
{
    office::Workbook book;
    book.renameSheet(0, QStringLiteral("Stock"));
    book.insertSheet(1);
    office::Worksheet &ws = book.sheet(0);
    office::StyleChange heading;
    heading.bold = true;
    heading.fontName = QStringLiteral("Arial");
    heading.fontSize = 14;
    // The colour is given as RGB and is expected in the styles with an opaque alpha in front:
    // 0xFF0000 becomes "FFFF0000".
    heading.fontColor = std::optional<quint32>(0xFF0000);
    heading.alignment = office::HorizontalAlignment::Center;
    // The range spans A1 to C1 but only A1 gets a text, so C1 must be written for its style alone.
    ws.applyStyle(CellRange { 0, 0, 0, 2 }, heading);
    ws.setCell(0, 0, CellValue::ofText(QStringLiteral("Title")));
    ws.footer = { QStringLiteral("Page & more"), office::HorizontalAlignment::Right };
    ws.page.landscape = true;
    ws.page.paperSize = 9;
    book.sheet(1).setCell(4, 4, CellValue::ofNumber(5));
    ASSERT_EQ(office::writeXlsx(book, path()), QString());

    const auto workbookXml = xlsxread::entry(path(), "xl/workbook.xml");
    ASSERT_TRUE(workbookXml);
    EXPECT_TRUE(workbookXml->contains("name=\"Stock\""));
    EXPECT_TRUE(workbookXml->contains("name=\"Sheet2\""));

    const auto styles = xlsxread::entry(path(), "xl/styles.xml");
    ASSERT_TRUE(styles);
    EXPECT_TRUE(styles->contains("<b/>"));
    EXPECT_TRUE(styles->contains("Arial"));
    EXPECT_TRUE(styles->contains("FFFF0000"));
    EXPECT_TRUE(styles->contains("horizontal=\"center\""));

    const xlsxread::Sheet first = xlsxread::sheet(path(), 1);
    EXPECT_NE(first.cells.at(QStringLiteral("A1")).style, 0);
    EXPECT_NE(first.cells.at(QStringLiteral("C1")).style, 0); // a styled blank
    EXPECT_TRUE(first.xml.contains("orientation=\"landscape\""));
    // "&R" selects the right-hand section. A literal ampersand in a footer is doubled, then XML
    // turns each one into "&amp;", so "Page & more" ends up as "Page &amp;&amp; more".
    EXPECT_TRUE(first.xml.contains("&amp;RPage &amp;&amp; more"));
    EXPECT_EQ(xlsxread::sheet(path(), 2).cells.at(QStringLiteral("E5")).value, QStringLiteral("5"));
}

TEST_F(XlsxFile, AFailedWriteLeavesNoPartBehindAndAGoodOneReplacesTheFile)
{
    office::Workbook book;
    book.sheet(0).setCell(0, 0, CellValue::ofText(QStringLiteral("first")));
    ASSERT_EQ(office::writeXlsx(book, path()), QString());

    office::Workbook second;
    second.sheet(0).setCell(0, 0, CellValue::ofText(QStringLiteral("second")));
    // A folder that does not exist, and a folder in the way of the file.
    EXPECT_FALSE(office::writeXlsx(second, m_dir.filePath(QStringLiteral("missing/out.xlsx"))).isEmpty());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("taken/inner")));
    EXPECT_FALSE(office::writeXlsx(second, path(QStringLiteral("taken"))).isEmpty());
    // Hidden files are listed too, so a temporary file with a dot name left by a failed save would
    // show up here.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("out.xlsx") });
    // Both failed saves must leave the first workbook readable as it was.
    EXPECT_EQ(xlsxread::sheet(path()).cells.at(QStringLiteral("A1")).value, QStringLiteral("first"));

    ASSERT_EQ(office::writeXlsx(second, path()), QString());
    EXPECT_EQ(xlsxread::sheet(path()).cells.at(QStringLiteral("A1")).value, QStringLiteral("second"));
}
