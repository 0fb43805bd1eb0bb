// docpad: the command line, loading, editing and saving a letter, faults during a save, printing.

#include "platform/ui/programstart.h"
#include "tests/support/realboxes.h"
#include "tools/docpadeditor.h"

#include "platform/office/rtf.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "reports/frame/previewer.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace docpad;

namespace
{

// Fonts with and without a family, colours, a paragraph with tab stops, bold and italic runs.
const QByteArray kLetter = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\froman Times New Roman;}}"
                           "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}"
                           "\\pard\\tx1440\\tx2880\\f0\\fs20 Dear\\tab {\\b Sir}\\tab {\\i and} "
                           "{\\cf1 red} {\\f1\\cf2 navy}\\par"
                           "\\pard Second line\\par}";

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// the caller.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file closes on return, so the bytes are on disk before a window loads them. A failed open
// ends only this helper, not the test that called it.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Gives the format of the first match of the word. A cursor reports the format of the character
// before it, so it is set one past the start: for a word at 5 it stands at 6 and describes
// character 5. At the start itself it could describe the run before the word.
QTextCharFormat formatAt(QTextDocument &doc, const QString &word)
{
    QTextCursor c = doc.find(word);
    EXPECT_FALSE(c.isNull()) << word.toStdString();
    QTextCursor at(&doc);
    at.setPosition(c.selectionStart() + 1);
    return at.charFormat();
}

// Each test gets its own folder and a letter path with a space in it, but no file until the test
// writes one. Messages are caught by the scripted presenter, so tests can count and read them.
class Docpad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("my letter.rtf"));
    }
    // The fault hook is global, and one left set would make the saves of later tests fail.
    void TearDown() override { setSaveFaultForTests({}); }

    // The command line that makes the window load the file. The quotes are part of the argument
    // and the parser takes them off.
    CommandLine kv(const QString &path) const
    {
        return parseCommandLine({ QStringLiteral("sys=kv"), QStringLiteral("rtf=\"%1\"").arg(path) });
    }
    // Hidden files are listed too, so a temporary file left by a save cannot go unnoticed.
    QStringList filesInDir() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
    QString file;
    rt::ScriptedMessages messages;
};

// Each row gives the arguments, the three values read from them, the resulting window title and
// whether the file is to be loaded.
TEST(DocpadCommandLine, ReadsNamesInAnyCaseAndOrder)
{
    struct Case {
        QStringList args;
        QString wt, rtf, sys, title;
        bool loads;
    };
    const QString t = kTitle;
    // The rows fix these rules: the first of two equal names wins, words without a name are
    // skipped, and only the first equals sign splits, so /a=b.rtf stays whole. WT is cut from 50
    // to 40 characters; its trailing spaces are kept in the value but not in the title. Loading
    // needs both a path and sys=kv in any case.
    const QList<Case> cases {
        { { "sys=kv", "rtf=\"/tmp/a b.rtf\"" }, "", "/tmp/a b.rtf", "kv", "Kestrova " + t, true },
        { { "RTF=/x.rtf", "SYS=KV" }, "", "/x.rtf", "KV", "Kestrova " + t, true },
        { { "Wt=Letter  ", "sYs=Kv", "rtf=/x.rtf" }, "Letter  ", "/x.rtf", "Kv", "Letter " + t, true },
        { { "rtf=/x.rtf" }, "", "/x.rtf", "", t, false },
        { { "wt=Letter", "sys=other", "rtf=/x.rtf" }, "Letter", "/x.rtf", "other", t, false },
        { { "sys=kv" }, "", "", "kv", "Kestrova " + t, false },
        { { "rtf=/first.rtf", "rtf=/second.rtf", "junk", "=x" }, "", "/first.rtf", "", t, false },
        { { "rtf=/a=b.rtf", "wt=" + QString(50, 'W') }, QString(40, 'W'), "/a=b.rtf", "", t, false },
        { {}, "", "", "", t, false },
    };
    for (const Case &c : cases) {
        const CommandLine line = parseCommandLine(c.args);
        // Names the failing row by its arguments, since all rows share the same checks.
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(line.WT, c.wt);
        EXPECT_EQ(line.Rtf, c.rtf);
        EXPECT_EQ(line.Sys, c.sys);
        EXPECT_EQ(windowTitle(line), c.title);
        EXPECT_EQ(line.loads(), c.loads);
    }
}

// Takes a letter through load, edit, save and a second load. Formats set here and formats that
// were already in the file are both checked, so a writer that loses either kind fails.
TEST_F(Docpad, EditedLetterReadsBackWithItsTextAndFormats)
{
    writeAll(file, kLetter);
    EditRTFDocument window(kv(file));
    EXPECT_EQ(window.windowTitle(), "Kestrova " + kTitle);
    QTextDocument *doc = window.document();
    EXPECT_TRUE(doc->toPlainText().startsWith("Dear\tSir\tand red navy"));
    EXPECT_EQ(window.statusFile(), "my letter.rtf");
    EXPECT_EQ(window.statusChanged(), "");
    EXPECT_FALSE(window.action("Undo")->isEnabled());

    // Type a word at the end and make it bold and underlined, the first word italic and Verdana.
    QTextEdit *edit = window.editor();
    edit->moveCursor(QTextCursor::End);
    edit->insertPlainText(QStringLiteral("Yours"));
    EXPECT_TRUE(doc->isUndoRedoEnabled());
    EXPECT_TRUE(doc->isUndoAvailable());
    EXPECT_TRUE(window.action("Undo")->isEnabled());
    // Extending the selection back over the typed text makes the next four calls format it.
    // Second, earlier in the same paragraph, must stay plain and is checked for that below.
    edit->moveCursor(QTextCursor::StartOfWord, QTextCursor::KeepAnchor);
    window.setBold(true);
    window.setUnderline(true);
    window.setTextColour(QColor(0x008000));
    window.setHighlight(QColor(0xFFFF00));
    edit->moveCursor(QTextCursor::Start);
    edit->moveCursor(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    window.setItalic(true);
    window.setFontName(QStringLiteral("Verdana"));
    window.setFontSize(14);
    // Moving without an anchor drops the selection, so alignment and indents go to the last
    // paragraph only.
    edit->moveCursor(QTextCursor::End);
    window.setAlignment(Qt::AlignHCenter);
    window.applyIndents(0.5, 0.25, -0.25);
    EXPECT_EQ(window.statusChanged(), "Changed");
    EXPECT_EQ(window.statusLine(), "Line 2");

    ASSERT_TRUE(window.saveAndExit());
    EXPECT_EQ(window.exitCode(), 0);
    EXPECT_EQ(messages.count(), 0);
    // The letter must be the only file left, so a save cleans up whatever it wrote beside it.
    EXPECT_EQ(filesInDir(), QStringList { "my letter.rtf" });

    // Reading into a new document proves that the formats are in the file and not just in the
    // editor's memory.
    QTextDocument back;
    ASSERT_TRUE(office::readRtf(readAll(file), back));
    EXPECT_EQ(back.toPlainText(), doc->toPlainText());
    EXPECT_TRUE(formatAt(back, "Sir").font().bold());
    EXPECT_TRUE(formatAt(back, "and").font().italic());
    EXPECT_EQ(formatAt(back, "red").foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(formatAt(back, "navy").foreground().color(), QColor(0, 0, 128));
    EXPECT_EQ(formatAt(back, "navy").fontFamilies().toStringList().value(0), "Times New Roman");
    const QTextCharFormat dear = formatAt(back, "Dear");
    EXPECT_TRUE(dear.font().italic());
    EXPECT_EQ(dear.fontFamilies().toStringList().value(0), "Verdana");
    EXPECT_EQ(dear.fontPointSize(), 14);
    const QTextCharFormat yours = formatAt(back, "Yours");
    EXPECT_TRUE(yours.font().bold());
    EXPECT_TRUE(yours.font().underline());
    EXPECT_EQ(yours.foreground().color(), QColor(0x008000));
    EXPECT_EQ(yours.background().color(), QColor(0xFFFF00));
    EXPECT_FALSE(formatAt(back, "Second").font().bold());

    const QTextBlockFormat first = back.begin().blockFormat();
    ASSERT_EQ(first.tabPositions().size(), 2);
    EXPECT_NEAR(first.tabPositions()[0].position, 96, 1); // 1440 twips, one inch
    EXPECT_NEAR(first.tabPositions()[1].position, 192, 1);
    const QTextBlockFormat last = back.lastBlock().blockFormat();
    EXPECT_EQ(last.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // Indents are given in inches and read back at 96 to the inch: 0.5 gives 48, 0.25 gives 24 and
    // -0.25 gives -24. The tolerance of 1 allows for rounding on the way through the file.
    EXPECT_NEAR(last.leftMargin(), 48, 1);
    EXPECT_NEAR(last.rightMargin(), 24, 1);
    EXPECT_NEAR(last.textIndent(), -24, 1);
}

// Tab stops may be typed in any order and parted by commas, semicolons or spaces. The first one
// read back is the smallest, 0.5 inch or 48, although 2 was typed first.
TEST_F(Docpad, TabStopsAndListsSurviveASave)
{
    EditRTFDocument window(kv(file));
    window.editor()->insertPlainText(QStringLiteral("one\ntwo"));
    window.editor()->selectAll();
    window.applyTabStops(*parseTabStops(QStringLiteral("2, 0.5;1")));
    window.setList(true, QTextListFormat::ListDecimal);
    ASSERT_TRUE(window.saveAndExit());
    QTextDocument back;
    ASSERT_TRUE(office::readRtf(readAll(file), back));
    const QTextBlock b = back.begin();
    ASSERT_NE(b.textList(), nullptr);
    EXPECT_EQ(b.textList()->format().style(), QTextListFormat::ListDecimal);
    ASSERT_EQ(b.blockFormat().tabPositions().size(), 3);
    EXPECT_NEAR(b.blockFormat().tabPositions()[0].position, 48, 1);

    QString error;
    EXPECT_FALSE(parseTabStops(QStringLiteral("1 x"), &error));
    EXPECT_EQ(error, "\"x\" is not a tab position from 0 to 22 inches.");
    // 23 lies past the limit of 22 inches and gives no result, while an empty text gives a valid
    // list without stops. Callers must keep these two apart.
    EXPECT_FALSE(parseTabStops(QStringLiteral("23")));
    EXPECT_TRUE(parseTabStops(QString())->isEmpty());
}

// The edit is real, so an unchanged file shows that this exit does not save. It still counts as a
// success, with code 0 and no message.
TEST_F(Docpad, ExitWithoutSaveLeavesTheFileByteForByte)
{
    writeAll(file, kLetter);
    EditRTFDocument window(kv(file));
    window.editor()->insertPlainText(QStringLiteral("changed "));
    window.exitWithoutSave();
    EXPECT_EQ(window.exitCode(), 0);
    EXPECT_EQ(readAll(file), kLetter);
    EXPECT_EQ(messages.count(), 0);
}

// Without sys the path is still the target of a save, although nothing is read from it. The old
// letter is therefore replaced by what was typed, not added to.
TEST_F(Docpad, WithoutSysNothingIsLoadedButSaveWritesTheFile)
{
    writeAll(file, kLetter);
    EditRTFDocument window(parseCommandLine({ "rtf=" + file }));
    EXPECT_EQ(window.windowTitle(), kTitle);
    EXPECT_TRUE(window.document()->isEmpty());
    window.editor()->insertPlainText(QStringLiteral("Fresh"));
    ASSERT_TRUE(window.saveAndExit());
    EXPECT_EQ(office::rtfPlainText(readAll(file)), "Fresh\n");
}

// A save that fails must keep the old bytes, leave no extra file and report exit code 1, and the
// window must stay able to save again.
TEST_F(Docpad, AFailedSaveLeavesTheOldFileAndTellsTheCaller)
{
    writeAll(file, kLetter);
    // Rights for the owner alone give the retry something to lose: a file made anew with default
    // rights could let others read it.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EditRTFDocument window(kv(file));
    window.editor()->insertPlainText(QStringLiteral("lost? "));
    // A hook that returns false makes the save fail; an empty hook, set further down, lets it
    // through again.
    setSaveFaultForTests([] { return false; });
    EXPECT_FALSE(window.saveAndExit());
    EXPECT_EQ(window.exitCode(), 1);
    EXPECT_TRUE(messages.last().text.startsWith("Unable to save the document to " + file));
    EXPECT_EQ(readAll(file), kLetter);
    EXPECT_EQ(filesInDir(), QStringList { "my letter.rtf" });

    // The user tries again once the fault is gone: saved, exit 0, the file keeps its rights.
    setSaveFaultForTests({});
    ASSERT_TRUE(window.saveAndExit());
    EXPECT_EQ(window.exitCode(), 0);
    EXPECT_TRUE(office::rtfPlainText(readAll(file)).startsWith("lost? Dear"));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mask keeps just the group and other bits, and none of them may be set after the save.
    EXPECT_EQ(QFile::permissions(file) & others, QFileDevice::Permissions());
}

// docpad starts as every program of the suite does: a failed save is a box the user sees.
TEST_F(Docpad, AFailedSaveIsShownToTheUser)
{
    writeAll(file, kLetter);
    // The presenter and the quit setting are shared by the whole process and startProgram may
    // change them, so both are noted first and restored at the end.
    rt::MessagePresenter *before = rt::messagePresenter();
    const bool quitOnLast = QApplication::quitOnLastWindowClosed();
    ui::startProgram();
    {
        // The inner block ends the boxes and the window before the old presenter is put back.
        testsupport::RealBoxes boxes;
        EditRTFDocument window(kv(file));
        window.editor()->insertPlainText(QStringLiteral("lost? "));
        setSaveFaultForTests([] { return false; });
        EXPECT_FALSE(window.saveAndExit());
        ASSERT_EQ(boxes.texts().size(), 1);
        EXPECT_TRUE(boxes.texts().at(0).startsWith("Unable to save the document to " + file));
        // The fixture's scripted presenter must have received nothing, which shows that the
        // message went to a real box.
        EXPECT_TRUE(messages.shown().isEmpty());
    }
    rt::setMessagePresenter(before);
    QApplication::setQuitOnLastWindowClosed(quitOnLast);
}

// Ends the process in the middle of a save and checks that the old letter is whole and stands
// alone in its folder.
TEST_F(Docpad, ACrashDuringSaveLeavesTheOldFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying save runs in a new run of this program, which sets this test up again in a folder of
    // its own: it is told this run's file, so that what it leaves behind is what is read back here.
    static constexpr char kShared[] = "KM_DOCPAD_CRASH_FILE";
    // The variable tells the two runs apart. It is empty in the first run, which writes the letter
    // and publishes its path; the new run inherits it and so takes the other branch.
    const QString shared = qEnvironmentVariable(kShared);
    if (shared.isEmpty()) {
        writeAll(file, kLetter);
        qputenv(kShared, file.toLocal8Bit());
    } else {
        // The new run ends through _exit, which skips destructors, so its own unused folder has to
        // be removed by hand here.
        dir.remove();
    }
    const QString target = shared.isEmpty() ? file : shared;
    EXPECT_EXIT(
        {
            QTextDocument doc;
            doc.setPlainText(QStringLiteral("half written"));
            setSaveFaultForTests([] {
                // Leaves at once without unwinding or flushing, as a crash would. The return below
                // it only satisfies the hook's type.
                _exit(9);
                return true;
            });
            saveRtfFile(target, doc);
        },
        ::testing::ExitedWithCode(9), "");
    // Only the first run gets this far. The variable is cleared so that a repeated run of the test
    // starts as a first run again.
    qunsetenv(kShared);
    EXPECT_EQ(readAll(file), kLetter);
    EXPECT_EQ(filesInDir(), QStringList { "my letter.rtf" });
}

// A file that is not RTF gives one message and a window that will not save. The disabled button
// and the refusal of saveAndExit are checked separately, because the method can be called without
// the button.
TEST_F(Docpad, AFileThatIsNotRtfIsRefusedAndLeftAlone)
{
    // The length of 10 is given because the second sample starts with a zero byte, which would
    // otherwise end the string at once.
    for (const QByteArray &bad : { QByteArray("Dear Sir, plain text"), QByteArray("\x00\x01\x02garbage", 10) }) {
        writeAll(file, bad);
        messages.clear();
        EditRTFDocument window(kv(file));
        EXPECT_EQ(messages.count(), 1);
        EXPECT_TRUE(messages.last().text.contains("cannot be edited"));
        EXPECT_EQ(messages.last().title, "Error");
        EXPECT_FALSE(window.findChild<QPushButton *>("Save and exit")->isEnabled());
        window.editor()->insertPlainText(QStringLiteral("typed"));
        EXPECT_FALSE(window.saveAndExit());
        window.exitWithoutSave();
        // Code 2 marks a file that could not be edited, apart from 0 for a normal exit and 1 for a
        // failed save.
        EXPECT_EQ(window.exitCode(), 2);
        EXPECT_EQ(readAll(file), bad);
    }
}

TEST_F(Docpad, ALetterLargerThanTheOldBufferLoadsAndSavesWhole)
{
    QByteArray big = "{\\rtf1\\ansi ";
    // Grows the letter past 2,200,000 bytes, well over the 2,048,000 checked at the end. The marks
    // at both ends show that neither the load nor the save cuts it short.
    while (big.size() < 2'200'000)
        big += "A long letter line that goes on and on.\\par\n";
    big += "The very end.\\par}";
    writeAll(file, big);
    EditRTFDocument window(kv(file));
    ASSERT_TRUE(window.document()->toPlainText().endsWith("The very end."));
    window.editor()->moveCursor(QTextCursor::Start);
    window.editor()->insertPlainText(QStringLiteral("Start. "));
    ASSERT_TRUE(window.saveAndExit());
    const QString text = office::rtfPlainText(readAll(file));
    EXPECT_TRUE(text.startsWith("Start. A long"));
    EXPECT_TRUE(text.endsWith("The very end.\n"));
    EXPECT_GT(readAll(file).size(), 2'048'000);
}

// The first window must be gone before the INI is read and the second one opened. The size is then
// taken from the file through the same settings object.
TEST_F(Docpad, TheWindowKeepsItsPlaceInItsSettingsFile)
{
    const QString ini = dir.filePath(QStringLiteral("docpad.INI"));
    rt::INICLASS settings(ini, rt::INICLASS::Storage::IniFile);
    {
        EditRTFDocument window(kv(file), &settings);
        window.setGeometry(40, 50, 700, 500);
        window.exitWithoutSave();
    }
    EXPECT_EQ(rt::readIni(ini, "EditRTFDocument", "Width"), "700");
    EditRTFDocument again(kv(file), &settings);
    EXPECT_EQ(again.geometry().size(), QSize(700, 500));
    EXPECT_TRUE(settingsFile().endsWith("/docpad.INI"));
}

// A path without a file is a new letter and not an error: no message appears, and the save creates
// a valid RTF file.
TEST_F(Docpad, MissingFileStartsEmptyAndSaveCreatesIt)
{
    EditRTFDocument window(kv(file));
    EXPECT_TRUE(window.document()->isEmpty());
    EXPECT_EQ(messages.count(), 0);
    window.editor()->insertPlainText(QStringLiteral("New"));
    ASSERT_TRUE(window.saveAndExit());
    EXPECT_TRUE(office::isRtf(readAll(file)));
}

TEST_F(Docpad, FindAndReplace)
{
    EditRTFDocument window(kv(file));
    QTextEdit *edit = window.editor();
    edit->setPlainText(QStringLiteral("cat Cat cat\ncatalogue"));
    // Starting at the end forces the first search to wrap to 0. The next one passes over Cat at 4,
    // because case counts, and stops at 8.
    edit->moveCursor(QTextCursor::End);
    ASSERT_TRUE(findNext(*edit, "cat", QTextDocument::FindCaseSensitively)); // wraps round
    EXPECT_EQ(edit->textCursor().selectionStart(), 0);
    ASSERT_TRUE(findNext(*edit, "cat", QTextDocument::FindCaseSensitively));
    EXPECT_EQ(edit->textCursor().selectionStart(), 8);
    EXPECT_FALSE(findNext(*edit, "dog", {}));
    // Case does not count here but whole words do, so the three words change and catalogue stays.
    EXPECT_EQ(replaceAll(*edit, "cat", "dog", QTextDocument::FindWholeWords), 3);
    EXPECT_EQ(edit->toPlainText(), "dog dog dog\ncatalogue");
    // A single undo brings back all three words, so the replacements must form one undo step.
    edit->undo();
    EXPECT_EQ(edit->toPlainText(), "cat Cat cat\ncatalogue");
    // The text holds five letters a, three in the short words and two in catalogue. Each
    // replacement contains the search text, so the search has to go on behind what it has just
    // inserted.
    EXPECT_EQ(replaceAll(*edit, "a", "aa", QTextDocument::FindCaseSensitively), 5); // no endless loop
}

// The print file is used up by the call: its pages are laid out and the file is deleted, so the
// result must not depend on it afterwards.
TEST_F(Docpad, PrintLaysTheDocumentOutAndRemovesTheFile)
{
    const QString print = dir.filePath(QStringLiteral("w123456.rtf"));
    writeAll(print, "{\\rtf1{\\fonttbl{\\f0\\fnil Arial;}}\\f0 Printed letter\\par}");
    report::Result<report::PageSet> pages = rtfPrintPages(print);
    ASSERT_TRUE(pages.ok());
    EXPECT_FALSE(QFile::exists(print));
    ASSERT_EQ(pages.value().count(), 1);
    const report::Page page = pages.value().page(0).value();
    ASSERT_FALSE(page.texts.empty());
    EXPECT_TRUE(page.texts.front().text.contains("Printed"));
    EXPECT_GE(page.texts.front().box.x, 1000);
    EXPECT_GE(page.texts.front().box.y, 1000);
    EXPECT_EQ(page.texts.front().font.family, "Arial");

    // The same path is used again, now without a file. The result carries an error instead of
    // pages.
    const report::Result<report::PageSet> missing = rtfPrintPages(print);
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().text.startsWith("Unable to open rtf file for printing.|"));
}

TEST_F(Docpad, PrintPreviewLeavesNoTemporaryFile)
{
    writeAll(file, kLetter);
    EditRTFDocument window(kv(file));
    int previews = 0;
    // Replaces the modal dialog, which would wait for a user. It counts the call and answers as if
    // the preview had been closed.
    const auto old = setPreviewDialogRunner([&](QDialog &) {
        ++previews;
        return int(QDialog::Rejected);
    });
    const QString temp = rt::privateTempDir();
    // The folder may already hold such files, so the list is compared with its earlier state and
    // not with an empty one.
    const QStringList before = QDir(temp).entryList({ "w*.rtf" }, QDir::Files);
    window.printPreview();
    // The runner is put back before the checks, since the lambda refers to a local counter.
    setPreviewDialogRunner(old);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(QDir(temp).entryList({ "w*.rtf" }, QDir::Files), before);
    EXPECT_EQ(readAll(file), kLetter);
    // Previewing must not mark the letter as changed, nor touch the file on disk.
    EXPECT_FALSE(window.document()->isModified());
}

} // namespace
