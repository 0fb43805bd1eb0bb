#include "data/excel.h"

#include "platform/office/workbook.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/rt/registry.h"
#include "platform/rt/tempfiles.h"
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

// The desktop's opener replaced by a script that notes each file it is given.
class Excel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_script = m_dir.filePath(QStringLiteral("opener"));
        m_log = m_dir.filePath(QStringLiteral("opened.log"));
        QFile f(m_script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(m_log).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        rt::setProgramPath(kOpener, m_script);
    }
    void TearDown() override { rt::setProgramPath(kOpener, QString()); }

    // The files the opener was given, once `count` of them arrived.
    QStringList opened(int count) const
    {
        QStringList lines;
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            QFile f(m_log);
            if (f.open(QIODevice::ReadOnly)) {
                lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
                if (lines.size() >= count)
                    break;
            }
            QThread::msleep(20);
        }
        return lines;
    }

    static void startVisible(CVQXEXCEL &xl)
    {
        xl.INIT();
        xl.SHOWEXCEL(1);
        xl.CREATEDOCUMENT();
    }

    QTemporaryDir m_dir;
    QString m_script;
    QString m_log;
    rt::ScriptedMessages m_messages;
};

} // namespace

TEST_F(Excel, ATypicalExportEndsAsAnXlsxOpenedWithTheDesktopsProgram)
{
    QStringList handed;
    {
        CVQXEXCEL xl;
        xl.CONSTRUCT();
        xl.WOLE = 2;
        startVisible(xl);
        xl.CALCULATION(-4135);
        const char *titles[] = { "ProductCode", "Description", "Price", "Formula?" };
        for (short c = 1; c <= 4; ++c)
            xl.ASSIGNCELLVALUE(1, 1, c, QString::fromLatin1(titles[c - 1]));
        xl.ASSIGNCELLVALUE(1, 2, 1, QStringLiteral("'00123   "));
        xl.ASSIGNCELLVALUE(1, 2, 2, QStringLiteral("Blue widget, large     "));
        xl.ASSIGNCELLVALUE(1, 2, 3, QStringLiteral("1234.50"));
        xl.ASSIGNCELLVALUE(1, 2, 4, QStringLiteral("=1+1"));
        xl.ASSIGNCELLVALUE(QStringLiteral("  x  "), 1, 3, 2); // the value-first order of some callers
        xl.ASSIGNCELLVALUE(1, 3, 28, QStringLiteral("beyond column Z"));
        xl.CALCULATION(-4105);
        xl.COLUMNSELECT(1, QStringLiteral("A:Z"));
        xl.AUTOFITCOLUMN();
        xl.RANGESELECT(QStringLiteral("A1:A1"));
        EXPECT_EQ(xl.RANGEOBJECT, "1");
        xl.MINIMIZE();
        handed = xl.handedOverFiles();
    }
    EXPECT_TRUE(m_messages.texts().isEmpty()) << m_messages.texts().join(u'\n').toStdString();
    ASSERT_EQ(handed.size(), 1);
    const QString file = handed.first();
    // Kept where the user finds it (no documents folder here: home), never the private temporary folder.
    EXPECT_EQ(QFileInfo(file).absolutePath(), QDir::homePath());
    EXPECT_TRUE(file.endsWith(QStringLiteral(".xlsx")));
    EXPECT_EQ(opened(1), QStringList { file });

    const xlsxread::Sheet sheet = xlsxread::sheet(file);
    ASSERT_TRUE(sheet.ok);
    const auto cell = [&](const char *ref) { return sheet.cells.at(QString::fromLatin1(ref)); };
    EXPECT_EQ(cell("A1").value, QStringLiteral("ProductCode"));
    EXPECT_EQ(cell("A2").type, QStringLiteral("s"));
    EXPECT_EQ(cell("A2").value, QStringLiteral("00123"));
    EXPECT_EQ(cell("B2").value, QStringLiteral("Blue widget, large"));
    EXPECT_EQ(cell("C2").type, QStringLiteral("n"));
    EXPECT_EQ(cell("C2").value, QStringLiteral("1234.5"));
    EXPECT_EQ(xlsxread::numberFormatOf(file, cell("C2")), QStringLiteral("#,##0.00")); // shown as typed
    EXPECT_EQ(cell("D2").type, QStringLiteral("s"));
    EXPECT_EQ(cell("D2").value, QStringLiteral("=1+1"));
    EXPECT_EQ(cell("B3").value, QStringLiteral("  x"));
    EXPECT_FALSE(sheet.xml.contains("<f>"));
    // A to Z are fitted; column AB is not, though it holds a value.
    for (int c : { 1, 2, 3, 4 })
        EXPECT_TRUE(sheet.widths.count(c)) << c;
    EXPECT_GT(sheet.widths.at(2), sheet.widths.at(3));
    EXPECT_FALSE(sheet.widths.count(28));
}

TEST_F(Excel, AWorkbookIsHandedOverOnceAndAtTheLatestWhenTheObjectEnds)
{
    QStringList handed;
    {
        CVQXEXCEL xl;
        startVisible(xl);
        xl.ASSIGNCELLVALUE(1, 1, 1, QStringLiteral("a"));
        xl.MINIMIZE();
        xl.MINIMIZE(); // already minimised: nothing more
        ASSERT_EQ(xl.handedOverFiles().size(), 1);
        // Written after the hand-over: it goes over again when the object ends.
        xl.ASSIGNCELLVALUE(1, 2, 1, QStringLiteral("b"));
        handed = xl.handedOverFiles();
    }
    ASSERT_EQ(handed.size(), 1);
    const QStringList files = opened(2);
    ASSERT_EQ(files.size(), 2);
    // Each hand-over starts the opener on its own: the two may note their files in either order.
    const QString last = files.at(0) == handed.first() ? files.at(1) : files.at(0);
    const xlsxread::Sheet sheet = xlsxread::sheet(last);
    ASSERT_TRUE(sheet.ok);
    ASSERT_TRUE(sheet.cells.count(QStringLiteral("A2")));
    EXPECT_EQ(sheet.cells.at(QStringLiteral("A2")).value, QStringLiteral("b"));

    {
        // A report that never minimises: its workbook is handed over when it ends.
        CVQXEXCEL xl;
        startVisible(xl);
        xl.CALCULATION(-4135);
        xl.ASSIGNCELLVALUE(1, 1, 1, QStringLiteral("ProductGroup"));
    }
    EXPECT_EQ(opened(3).size(), 3);

    {
        // An empty workbook still opens; an invisible spreadsheet never does.
        CVQXEXCEL shown;
        startVisible(shown);
        CVQXEXCEL hidden;
        hidden.INIT();
        hidden.CREATEDOCUMENT();
        hidden.ASSIGNCELLVALUE(1, 1, 1, QStringLiteral("x"));
        hidden.MINIMIZE();
        EXPECT_TRUE(hidden.handedOverFiles().isEmpty());
    }
    EXPECT_EQ(opened(4).size(), 4);
    EXPECT_TRUE(m_messages.texts().isEmpty());
}

// An opener that cannot start, or a desktop that knows no program for a workbook (the opener would
// start and open nothing): either way the box says where the workbook is.
TEST_F(Excel, WithoutADesktopProgramTheUserIsToldWhereTheWorkbookIs)
{
    const QString query = m_dir.filePath(QStringLiteral("mime-query"));
    QFile f(query);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Knows the kind of an .xlsx file and no program for it, as xdg-mime answers then.
    f.write("#!/bin/sh\n[ \"$2\" = filetype ] && echo "
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet\nexit 0\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const struct {
        const char *opener; // empty: the test's own, which notes what it is given
        const char *mimeQuery;
        const char *told;
    } cases[] = {
        { "no-such-opener", "", "no-such-opener" },
        { "", "mime-query", "No program is set to open this kind of file." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.told);
        m_messages.clear();
        if (*c.opener)
            rt::setProgramPath(kOpener, m_dir.filePath(QString::fromLatin1(c.opener)));
        rt::setProgramPath(QStringLiteral("xdg-mime"), *c.mimeQuery ? query : QString());
        QString file;
        {
            CVQXEXCEL xl;
            startVisible(xl);
            xl.ASSIGNCELLVALUE(1, 1, 1, QStringLiteral("kept"));
            xl.MINIMIZE();
            ASSERT_EQ(xl.handedOverFiles().size(), 1);
            file = xl.handedOverFiles().first();
        }
        rt::setProgramPath(QStringLiteral("xdg-mime"), QString());
        rt::setProgramPath(kOpener, m_script);
        ASSERT_EQ(m_messages.count(), 1);
        const rt::MessageRequest shown = m_messages.last();
        EXPECT_TRUE(shown.text.contains(file)) << shown.text.toStdString();
        EXPECT_TRUE(shown.text.contains(QString::fromLatin1(c.told))) << shown.text.toStdString();
        EXPECT_EQ(shown.title, rt::kInformationWindow);
        EXPECT_EQ(xlsxread::sheet(file).cells.at(QStringLiteral("A1")).value, QStringLiteral("kept"));
    }
    // The opener was never started on a workbook nothing would open.
    EXPECT_FALSE(QFileInfo::exists(m_log));
}

// The documents folder when there is one, else home, or the folder the user set; a crash or the
// next start never takes the workbook away, and a second export never writes over the first.
TEST_F(Excel, WorkbooksAreKeptInTheDocumentsFolderOrTheOneTheUserChose)
{
    const auto exported = [] {
        CVQXEXCEL xl;
        startVisible(xl);
        xl.ASSIGNCELLVALUE(1, 1, 1, QStringLiteral("kept"));
        xl.MINIMIZE();
        return xl.handedOverFiles().value(0);
    };
    const QString documents = QDir::home().filePath(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(documents));
    const QString first = exported();
    const QString second = exported();
    EXPECT_EQ(QFileInfo(first).absolutePath(), documents);
    EXPECT_NE(first, second);
    rt::removeStaleTempFiles(); // as the next start after a crash does
    EXPECT_TRUE(QFileInfo::exists(first));

    const QTemporaryDir chosen;
    rt::Registry(QStringLiteral("Folders")).setValue(QStringLiteral("Exports"), chosen.path());
    EXPECT_EQ(QFileInfo(exported()).absolutePath(), QDir(chosen.path()).absolutePath());
    rt::Registry(QStringLiteral("Folders")).remove(QStringLiteral("Exports"));
    QDir(documents).removeRecursively();
    EXPECT_TRUE(m_messages.texts().isEmpty()) << m_messages.texts().join(u'\n').toStdString();
}

TEST_F(Excel, CellsOverwriteAndBadArgumentsAreReportedOnceUnlessSwitchedOff)
{
    CVQXEXCEL xl;
    startVisible(xl);
    xl.ASSIGNCELLVALUE(1, 2, 1, QStringLiteral("first"));
    xl.ASSIGNCELLVALUE(1, 2, 2, QStringLiteral("kept"));
    xl.ASSIGNCELLVALUE(1, 2, 1, QStringLiteral("second"));
    xl.ASSIGNCELLVALUE(1, 2, 3, QStringLiteral("   ")); // blank: empties, and there was nothing
    const office::Worksheet &ws = xl.activeWorkbook()->sheet(0);
    EXPECT_EQ(ws.cell(1, 0).text, QStringLiteral("second"));
    EXPECT_EQ(ws.cell(1, 1).text, QStringLiteral("kept"));
    EXPECT_EQ(ws.cells().size(), 2u);

    xl.ASSIGNCELLVALUE(2, 1, 1, QStringLiteral("x"));
    xl.ASSIGNCELLVALUE(2, 1, 2, QStringLiteral("y"));
    xl.ASSIGNCELLVALUE(1, 0, 1, QStringLiteral("z"));
    xl.RANGESELECT(QStringLiteral("A1:"));
    EXPECT_EQ(xl.RANGEOBJECT, "");
    EXPECT_EQ(m_messages.texts(),
        (QStringList { QStringLiteral("The workbook has no sheet 2."),
            QStringLiteral("Row 0, column 1 is outside the sheet."), QStringLiteral("\"A1:\" is not a cell range.") }));
    EXPECT_EQ(xl.errors().size(), 4);

    xl.REPORTERROR(0);
    xl.COLUMNSELECT(QStringLiteral("A:"), 1);
    EXPECT_EQ(m_messages.count(), 3);
    EXPECT_EQ(xl.errors().size(), 5);
    EXPECT_EQ(ws.cells().size(), 2u);
    xl.QUIT();
}

namespace
{
// Counts the formatting calls that FORMATCELL makes through the overridable methods.
class CountingExcel : public CVQXEXCEL
{
public:
    QStringList calls;
    void FONTNAME(const QString &name) override
    {
        calls << QStringLiteral("name");
        CVQXEXCEL::FONTNAME(name);
    }
    void FONTSIZE(short size) override
    {
        calls << QStringLiteral("size");
        CVQXEXCEL::FONTSIZE(size);
    }
    void FONTCOLOR(short colour) override
    {
        calls << QStringLiteral("colour");
        CVQXEXCEL::FONTCOLOR(colour);
    }
    void FONTBOLD(qint32 on) override
    {
        calls << QStringLiteral("bold");
        CVQXEXCEL::FONTBOLD(on);
    }
    void FONTITALIC(qint32 on) override
    {
        calls << QStringLiteral("italic");
        CVQXEXCEL::FONTITALIC(on);
    }
    void HORIZONTALALIGNMENT(quint8 a) override
    {
        calls << QStringLiteral("align");
        CVQXEXCEL::HORIZONTALALIGNMENT(a);
    }
};
} // namespace

TEST_F(Excel, FormattingGoesToTheSelectionThroughTheOverridableMethods)
{
    CountingExcel xl;
    startVisible(xl);
    xl.RANGESELECT(QStringLiteral("A1:C1"));
    xl.FORMATCELL(QStringLiteral("Arial"), 14, 3, 1, 0, 3);
    EXPECT_EQ(xl.calls.join(u','), QStringLiteral("name,size,bold,italic,colour,align"));
    xl.calls.clear();
    xl.RANGESELECT(QStringLiteral("B2"));
    xl.FORMATCELL(QStringLiteral("   "), 10, -4105, 2, 1, 0);
    EXPECT_EQ(xl.calls.join(u','), QStringLiteral("size,bold,italic,colour"));

    const office::Worksheet &ws = xl.activeWorkbook()->sheet(0);
    const office::CellStyle title = ws.styleAt(0, 2);
    EXPECT_EQ(title.fontName, QStringLiteral("Arial"));
    EXPECT_EQ(title.fontSize, 14);
    EXPECT_EQ(title.fontColor, std::optional<quint32>(0xFF0000));
    EXPECT_TRUE(title.bold);
    EXPECT_EQ(title.alignment, office::HorizontalAlignment::Center);
    const office::CellStyle b2 = ws.styleAt(1, 1);
    EXPECT_FALSE(b2.bold); // 2 is neither on nor off
    EXPECT_TRUE(b2.italic);
    EXPECT_EQ(b2.fontColor, std::nullopt);
    EXPECT_TRUE(m_messages.texts().isEmpty());
    xl.QUIT();
}

TEST_F(Excel, SheetsFilesAndFormulasAsAFileCanHoldThem)
{
    CVQXEXCEL xl;
    startVisible(xl);
    xl.CHANGESHEETNAME(1, QString(40, u'n'));
    EXPECT_EQ(xl.activeWorkbook()->sheet(0).name(), QString(31, u'n'));
    xl.ADDSHEET();
    EXPECT_EQ(xl.COUNTSHEET(), 2);
    EXPECT_EQ(xl.activeWorkbook()->sheet(0).name(), QStringLiteral("Sheet2"));

    xl.SELECTSHEET(2);
    xl.ASSIGNCELLFORMULA(2, 1, 1, QStringLiteral("=SUM(R1C2:R3C2)"));
    EXPECT_EQ(xl.READCELLVALUE(QStringLiteral("A1")), QStringLiteral("=SUM(R1C2:R3C2)"));
    xl.ASSIGNCELLVALUE(2, 1, 2, QStringLiteral("7"));
    xl.MOVERIGHT(1);
    EXPECT_EQ(xl.READCELLVALUE(), QStringLiteral("7"));
    xl.SETFOOTER(QStringLiteral("Say \"hi\""), 4, QString(), 0, 0, 0, 0);

    const QString saved = m_dir.filePath(QStringLiteral("saved.xlsx"));
    xl.SAVEAS(saved);
    const xlsxread::Sheet second = xlsxread::sheet(saved, 2);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.cells.at(QStringLiteral("A1")).type, QStringLiteral("s"));
    EXPECT_FALSE(second.xml.contains("<f>"));
    EXPECT_TRUE(second.xml.contains("&amp;RSay &quot;hi&quot;") || second.xml.contains("&amp;RSay \"hi\""));

    xl.OPENDOCUMENT(saved);
    xl.ADDCHART(4, 1, QStringLiteral("Chart"));
    xl.EXECUTEMACRO(QStringLiteral("Auto_Open"));
    EXPECT_EQ(m_messages.count(), 3);
    EXPECT_EQ(xl.COUNTSHEET(), 2); // the open workbook is still the active one

    // Unchanged since it was saved: the saved file itself is handed over.
    xl.MINIMIZE();
    EXPECT_EQ(xl.handedOverFiles(), QStringList { saved });
}

TEST_F(Excel, AStreamedWorkbookTakesWholeRowsInOrderAndRefusesTheRest)
{
    CVQXEXCEL xl;
    xl.INIT();
    xl.SHOWEXCEL(1);
    xl.STREAMDOCUMENT();
    EXPECT_TRUE(xl.STREAMROW(1, { { 1, QStringLiteral("Code") }, { 2, QStringLiteral("Amount") } }));
    EXPECT_TRUE(xl.STREAMROW(3, { { 1, QStringLiteral("'007") }, { 2, QStringLiteral("12.50") } }));
    // A row not after the last one, a cell written singly and a save would all lose or
    // misplace data in a file written as it goes: each is refused and reported.
    EXPECT_FALSE(xl.STREAMROW(2, { { 1, QStringLiteral("late") } }));
    xl.ASSIGNCELLVALUE(1, 5, 1, QStringLiteral("single"));
    xl.SAVEAS(m_dir.filePath(QStringLiteral("elsewhere.xlsx")));
    EXPECT_EQ(m_messages.count(), 2) << m_messages.texts().join(u'\n').toStdString();
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("elsewhere.xlsx"))));
    EXPECT_TRUE(xl.STREAMROW(4, { { 2, QStringLiteral("=1+1") } }));
    xl.COLUMNSELECT(1, QStringLiteral("A:A"));
    xl.AUTOFITCOLUMN();
    xl.MINIMIZE();
    EXPECT_FALSE(xl.STREAMROW(5, { { 1, QStringLiteral("after the hand-over") } }));

    ASSERT_EQ(xl.handedOverFiles().size(), 1);
    const xlsxread::Sheet sheet = xlsxread::sheet(xl.handedOverFiles().first());
    ASSERT_TRUE(sheet.ok);
    EXPECT_EQ(sheet.cells.size(), 5u);
    EXPECT_EQ(sheet.cells.at(QStringLiteral("A3")).value, QStringLiteral("007"));
    EXPECT_NE(sheet.cells.at(QStringLiteral("A3")).type, QStringLiteral("n"));
    EXPECT_EQ(sheet.cells.at(QStringLiteral("B3")).type, QStringLiteral("n"));
    EXPECT_EQ(sheet.cells.at(QStringLiteral("B4")).value, QStringLiteral("=1+1"));
    EXPECT_FALSE(sheet.xml.contains("<f>"));
    EXPECT_EQ(sheet.widths.count(1), 1u);
    EXPECT_EQ(sheet.widths.count(2), 0u);
}
