/*
 * Checks the workbook that SF_SENDTOEXCEL builds from a list of rows and hands to the desktop. The
 * fixture puts a script in place of the desktop's opener, and the script logs the path it is
 * given. A test sends rows, waits for that path in the log, then reads the finished file back and
 * compares its cells. Because the opener runs separately, the log has to be polled before the file
 * can be examined. The opener setting is shared by the whole process and is put back after each
 * test.
 */
#include "sys/services/sendtoexcel.h"

#include "platform/office/desktop.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/ui/window.h"
#include "tests/platform/office/xlsxread.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace
{

const QString kOpener = QStringLiteral("xdg-open");

// Columns are given from 1 as in a sheet, while COLVALUE counts from 0: column 28 goes to index 27
// and is expected in AB. A column must be at least 1, as 0 would wrap to a huge index. Columns not
// named keep the value a new entry has.
EXCELQUEUE row(std::int32_t rowNo, std::initializer_list<std::pair<int, const char *>> cells)
{
    EXCELQUEUE e;
    e.ROWNO = rowNo;
    for (const auto &[column, text] : cells)
        e.COLVALUE[std::size_t(column - 1)] = QString::fromUtf8(text);
    return e;
}

// The desktop's opener is a script that notes each file it is given.
class SendToExcel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_script = m_dir.filePath(QStringLiteral("opener"));
        m_log = m_dir.filePath(QStringLiteral("opened.log"));
        QFile f(m_script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(m_log).toUtf8());
        // Closed so that the whole script is on disk before it can be run, then made executable by
        // its owner.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        rt::setProgramPath(kOpener, m_script);
    }
    void TearDown() override { rt::setProgramPath(kOpener, QString()); }

    // Reads the log at least once, then every 20 ms until count lines are there or the time is up.
    // When nothing is handed over it takes the full waitMs and returns an empty list, which is why
    // the cancel test passes a short wait.
    QStringList opened(int count, int waitMs = 20000) const
    {
        QStringList lines;
        const QDeadlineTimer deadline(waitMs);
        do {
            QFile f(m_log);
            if (f.open(QIODevice::ReadOnly)) {
                lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
                if (lines.size() >= count)
                    break;
            }
            QThread::msleep(20);
        } while (!deadline.hasExpired());
        return lines;
    }

    QTemporaryDir m_dir;
    QString m_script;
    QString m_log;
    rt::ScriptedMessages m_messages;
};

} // namespace

TEST_F(SendToExcel, TheListOpensAsAWorkbookWithTextsNumbersAndNoFormulas)
{
    std::vector<EXCELQUEUE> rows;
    rows.push_back(row(1, { { 1, "Code" }, { 2, "Description" }, { 3, "Balance" }, { 4, "Note" } }));
    // Out of order, and row 2 twice: the later entry's cells win, its blanks leave the earlier ones.
    rows.push_back(row(3, { { 1, "'00457" }, { 2, "Second" }, { 3, "1,234.50" }, { 4, "@SUM(A1)" } }));
    // C2 is sent as 99 here and as -12.50 by the next entry, so the later one stands, while A2 and
    // B2 survive because that entry leaves them blank.
    rows.push_back(row(2, { { 1, "'00123" }, { 2, "First" }, { 3, "99" }, { 4, "=HYPERLINK(\"x\")" } }));
    rows.push_back(row(2, { { 3, "-12.50" }, { 28, "beyond Z, a long value not fitted" } }));
    // Texts that a spreadsheet could take for formulas, and a code whose leading zeros must not be
    // lost.
    rows.push_back(row(4, { { 1, "+1+1" }, { 2, "'=1+1" }, { 3, "0042" } }));
    SF_SENDTOEXCEL(1, rows);

    EXPECT_TRUE(m_messages.texts().isEmpty()) << m_messages.texts().join(u'\n').toStdString();
    const QStringList files = opened(1);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QFileInfo(files.first()).absolutePath(), office::exportFolder()); // kept for the user
    const xlsxread::Sheet sheet = xlsxread::sheet(files.first());
    ASSERT_TRUE(sheet.ok);
    EXPECT_FALSE(sheet.xml.contains("<f>"));

    struct Expected {
        const char *ref;
        bool number;
        const char *value;
    };
    // Only -12.50 becomes a number, read back as -12.5. The thousands comma in 1,234.50 and the
    // leading zeros of 0042 keep them as text. A leading apostrophe is dropped, so '00457 gives
    // 00457 and '=1+1 gives the text =1+1.
    const Expected expected[] = {
        { "A1", false, "Code" },
        { "A2", false, "00123" },
        { "B2", false, "First" },
        { "C2", true, "-12.5" },
        { "D2", false, "=HYPERLINK(\"x\")" },
        { "AB2", false, "beyond Z, a long value not fitted" },
        { "A3", false, "00457" },
        { "C3", false, "1,234.50" },
        { "D3", false, "@SUM(A1)" },
        { "A4", false, "+1+1" },
        { "B4", false, "=1+1" },
        { "C4", false, "0042" },
    };
    for (const Expected &e : expected) {
        const auto it = sheet.cells.find(QString::fromLatin1(e.ref));
        ASSERT_NE(it, sheet.cells.end()) << e.ref;
        EXPECT_EQ(it->second.type == u"n", e.number) << e.ref;
        EXPECT_EQ(it->second.value, QString::fromUtf8(e.value)) << e.ref;
        EXPECT_FALSE(it->second.formula) << e.ref;
    }
    // Row 4 was given no fourth column, and a blank value must not be written as an empty cell.
    EXPECT_EQ(sheet.cells.count(QStringLiteral("D4")), 0u);
    // Only A to Z are fitted.
    EXPECT_GT(sheet.widths.at(2), sheet.widths.at(1));
    EXPECT_EQ(sheet.widths.count(28), 0u);
}

// Both calls still hand over a workbook, so two paths are awaited. With mode 0 the row given is
// ignored.
TEST_F(SendToExcel, AnEmptyListOrAnotherModeOpensAnEmptyWorkbook)
{
    SF_SENDTOEXCEL(1, {});
    SF_SENDTOEXCEL(0, { row(1, { { 1, "not written" } }) });
    const QStringList files = opened(2);
    ASSERT_EQ(files.size(), 2);
    for (const QString &file : files) {
        const xlsxread::Sheet sheet = xlsxread::sheet(file);
        ASSERT_TRUE(sheet.ok) << file.toStdString();
        EXPECT_TRUE(sheet.cells.empty()) << file.toStdString();
    }
}

TEST_F(SendToExcel, AListLongerThanASixteenBitRowCounterReachesItsLastRow)
{
    // Above 32767, the largest value of a signed 16-bit counter.
    constexpr std::int32_t kRows = 40000;
    std::vector<EXCELQUEUE> rows(kRows);
    for (std::int32_t i = 0; i < kRows; ++i) {
        // Row numbers start at 1, because an entry with row number 0 would be left out.
        rows[std::size_t(i)].ROWNO = i + 1;
        rows[std::size_t(i)].COLVALUE[0] = QString::number(i + 1);
        rows[std::size_t(i)].COLVALUE[1] = QStringLiteral("Item %1").arg(i + 1);
    }
    SF_SENDTOEXCEL(1, rows);
    const QStringList files = opened(1);
    ASSERT_EQ(files.size(), 1);
    const xlsxread::Sheet sheet = xlsxread::sheet(files.first());
    ASSERT_TRUE(sheet.ok);
    EXPECT_EQ(sheet.cells.size(), std::size_t(2 * kRows));
    EXPECT_EQ(sheet.cells.at(QStringLiteral("A40000")).value, QStringLiteral("40000"));
    EXPECT_EQ(sheet.cells.at(QStringLiteral("B40000")).value, QStringLiteral("Item 40000"));
}

TEST_F(SendToExcel, CancelledInTheProgressWindowHandsNothingOverAndLeavesNoFile)
{
    // Nothing left where exports go, a hidden part of the file included.
    const auto files = [] { return QDir(office::exportFolder()).entryList(QDir::Files | QDir::Hidden); };
    // The export folder outlives the tests and may hold their earlier workbooks, so the listing is
    // compared with its state before the call, not with an empty one.
    const QStringList before = files();
    {
        ui::ScriptedWindows windows;
        // Presses Cancel from inside the progress window, so the call is interrupted before it
        // returns to the test.
        windows.on(QStringLiteral("SF_SendToExcel"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
        SF_SENDTOEXCEL(1, { row(1, { { 1, "Code" } }), row(2, { { 1, "A1" } }) });
        EXPECT_EQ(windows.opened(), QStringList { QStringLiteral("SF_SendToExcel") });
        EXPECT_EQ(windows.titles(), QStringList { QStringLiteral("Excel Progress...") });
    }
    EXPECT_TRUE(opened(1, 500).isEmpty());
    EXPECT_EQ(files(), before);
}

TEST_F(SendToExcel, RowsWithoutARowNumberAreLeftOutAndTheUserIsTold)
{
    // The entry with row number 0 has no place in the sheet. It is dropped and counted in the one
    // message, while row 1 is still written and handed over.
    SF_SENDTOEXCEL(1, { row(0, { { 1, "lost" } }), row(1, { { 1, "kept" } }) });
    const QStringList files = opened(1);
    ASSERT_EQ(files.size(), 1);
    const xlsxread::Sheet sheet = xlsxread::sheet(files.first());
    EXPECT_EQ(sheet.cells.size(), 1u);
    EXPECT_EQ(sheet.cells.at(QStringLiteral("A1")).value, QStringLiteral("kept"));
    ASSERT_EQ(m_messages.count(), 1);
    EXPECT_TRUE(m_messages.last().text.startsWith(QStringLiteral("1 row(s)")));
}
