/*
 * Exercises the previewer through its window: buttons are clicked by object name, and the result
 * is read from the status zones and from the previewer object. open() fills the shared previewer
 * with generated pages, initialises it and builds a window on it, in that order. Dialogs that a
 * button would bring up go to the runner set by DialogScript, so the script has to exist before
 * the button is pressed. The tests cover paging and the grid, marks and deletion, printing, the
 * toolbar, and the hand-over of a finished report run.
 */
#include "reports/frame/previewer.h"

#include "platform/report/output.h"
#include "platform/ui/context.h"
#include "platform/report/run.h"
#include "platform/rt/messages.h"
#include "tests/reports/frame/pages_fixture.h"
#include "tests/support/screenfit.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using previewer_test::makePages;

// Answers the previewer's dialogs in place of a user.
class DialogScript
{
public:
    // Takes over the runner for as long as this object lives and restores the earlier one at the
    // end, so a script inside a helper such as grid() can be used while another is in place.
    explicit DialogScript(std::function<int(QDialog &)> answer) { m_old = setPreviewDialogRunner(std::move(answer)); }
    ~DialogScript() { setPreviewDialogRunner(std::move(m_old)); }

private:
    PreviewDialogRunner m_old;
};

// An unknown name records a failure that shows the name and returns null. The tips test checks for
// null; the other callers use the pointer at once, so they depend on the name being right.
template <class T> T *child(QObject &parent, const char *name)
{
    T *found = parent.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class PreviewerTest : public ::testing::Test
{
protected:
    rt::ScriptedMessages messages;
    CRPTPREVIEWER p;

    // Windows opened in one test work on the same p, so a second call replaces the pages beneath
    // the first window as well. Options that affect how the window is built have to be set on p
    // before this call.
    std::unique_ptr<PreviewWindow> open(int pages, const QString &zoom = QStringLiteral("Zoom (100%)"))
    {
        p.IMAGEQUEUE = makePages(pages);
        p.INIT();
        return std::make_unique<PreviewWindow>(p, zoom);
    }
    void press(PreviewWindow &w, const char *name) { child<QPushButton>(w, name)->click(); }
    // The script is local, so the runner is restored as soon as the button press has been handled.
    void grid(PreviewWindow &w, int across, int down)
    {
        DialogScript script([&](QDialog &d) {
            child<QSpinBox>(d, "PAGESACROSS")->setValue(across);
            child<QSpinBox>(d, "PAGESDOWN")->setValue(down);
            return int(QDialog::Accepted);
        });
        press(w, "CHANGEDISPLAY");
    }
};

TEST_F(PreviewerTest, FirstPageOfALongReportShowsWithoutReadingTheOthers)
{
    auto w = open(1000);
    EXPECT_EQ(w->statusZone(5), QStringLiteral("Page 1 of 1000"));
    EXPECT_EQ(w->statusZone(2), QStringLiteral("Zoom (100%)"));
    // Opening a report of 1000 pages reads a single page file, and the jump to the end adds just
    // one more, for a total of 2.
    EXPECT_EQ(p.pageReads(), 1);
    press(*w, "PREVIEWBOTTOM");
    EXPECT_EQ(w->statusZone(5), QStringLiteral("Page 1000 of 1000"));
    EXPECT_EQ(p.pageReads(), 2);
}

TEST_F(PreviewerTest, GridPagesTextsAndMoves)
{
    auto w = open(10);
    grid(*w, 2, 2);
    EXPECT_EQ(p.ZOOMSTATUS, QStringLiteral("No Zoom"));
    // Two across and two down give four pages a screen, so ten pages fall into 1-4, 5-8 and 9-10,
    // the last screen being only partly filled.
    EXPECT_EQ(w->statusZone(5), QStringLiteral("Pages 1-4 of 10"));
    EXPECT_FALSE(child<QPushButton>(*w, "PREVIOUS")->isEnabled());
    // Several cells: single-page commands are off.
    EXPECT_FALSE(child<QPushButton>(*w, "PREVIEWMARK")->isEnabled());
    press(*w, "NEXT");
    EXPECT_EQ(w->statusZone(5), QStringLiteral("Pages 5-8 of 10"));
    press(*w, "NEXT");
    EXPECT_EQ(w->statusZone(5), QStringLiteral("Pages 9-10 of 10"));
    EXPECT_EQ(w->visibleCells(), (QList<int> { 9, 10 }));
    EXPECT_FALSE(child<QPushButton>(*w, "NEXT")->isEnabled());
    press(*w, "PREVIOUS");
    // Going back moves by a whole screen, from first page 9 to first page 5.
    EXPECT_EQ(p.CURRENTPAGE, 5);

    press(*w, "PREVIEWBOTTOM");
    // The last-page button puts page 10 in the first cell, which leaves the grid with one filled
    // cell; it does not go back to the 9-10 screen.
    EXPECT_EQ(w->statusZone(5), QStringLiteral("Page 10 of 10"));
    EXPECT_EQ(w->visibleCells(), (QList<int> { 10 }));

    // A click on the third cell of the grid at page 5 shows page 7 at page width.
    press(*w, "PREVIEWTOP");
    press(*w, "NEXT");
    // Cells count from 1, so with page 5 in the first cell the third one holds 5 + 3 - 1 = 7.
    w->clickPage(3);
    EXPECT_EQ(p.ZOOMSTATUS, QStringLiteral("Page Width"));
    EXPECT_EQ(w->statusZone(5), QStringLiteral("Page 7 of 10"));
    // From the single page, this click leads back to the grid's zoom state.
    w->clickPage(0);
    EXPECT_EQ(p.ZOOMSTATUS, QStringLiteral("No Zoom"));
}

TEST_F(PreviewerTest, OnePageReportAndJump)
{
    auto w = open(1);
    EXPECT_EQ(w->statusZone(5), QStringLiteral("Page 1 of 1"));
    auto w2 = open(6);
    DialogScript script([&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Jump to a Report Page"));
        auto *spin = child<QSpinBox>(d, "PAGE");
        // The largest page accepted follows the report's page count, here 6.
        EXPECT_EQ(spin->maximum(), 6);
        spin->setValue(4);
        return int(QDialog::Accepted);
    });
    press(*w2, "JUMP");
    EXPECT_EQ(w2->statusZone(5), QStringLiteral("Page 4 of 6"));
}

// Maximised on a 1024x768 screen, the previewer shows every button of its toolbar in reach.
TEST_F(PreviewerTest, EveryButtonIsInReachOnASmallScreen)
{
    // Both optional buttons are switched on before the window is built, so the toolbar is measured
    // at its fullest.
    p.SHOWSAVETOTEXT = 1;
    p.SHOWSAVETOIMAGE = 1;
    auto w = open(2);
    w->show();
    // The window has to be shown and its events handled before the frame's size can be read from
    // it.
    QApplication::processEvents();
    // Maximised, its frame fills the screen: the window itself takes what the frame leaves.
    const QRect frame = w->frameGeometry(), inner = w->geometry();
    // Each margin is the thickness of the frame on that side. If the frame starts at y 0 and the
    // inside at y 30, the top margin is 30, and the window is placed 30 lower and made that much
    // shorter.
    w->setGeometry(testsupport::kSmallScreen.marginsRemoved(QMargins(inner.left() - frame.left(),
        inner.top() - frame.top(), frame.right() - inner.right(), frame.bottom() - inner.bottom())));
    QApplication::processEvents();
    EXPECT_EQ(testsupport::beyondRoom(*w, testsupport::kSmallScreen), QStringList());
}

// Every button of the toolbar and the zoom list carry the tips the user reads them by.
TEST_F(PreviewerTest, TheToolbarCarriesItsTips)
{
    p.SHOWSAVETOTEXT = 1;
    p.SHOWSAVETOIMAGE = 1;
    auto w = open(2);
    const std::pair<const char *, const char *> tips[] = {
        { "PRINTBUTTON", "Print The Report" }, { "EXITBUTTON", "Exit Without Printing Report" },
        { "JUMP", "Jump To Page ??" }, { "PREVIEWBOTTOM", "Go To Last Page" }, { "NEXT", "Next Page" },
        { "PREVIOUS", "Previous Page" }, { "PREVIEWTOP", "Go To First Page" },
        { "PRINTSINGLE", "Print Current Page Only" }, { "CHANGEDISPLAY", "Display Thumbnails" },
        { "SAVEASTEXT", "Save pages to text file" }, { "REPORTARCHIVE", "Save pages as report archive" },
        { "SAVETOJPG", "Save pages to picture file" }, { "PREVIEWDELETE", "Delete Page" },
        { "PREVIEWMARK", "Mark / Unmark Page For Printing" }, { "SENDMAIL", "Send email" },
        { "PDFBUTTON", "Save report to PDF" }, { "HTMLBUTTON", "Save report to HTML" }, { "FAXBUTTON", "Send fax" },
        { "ZOOMSTATUS", "Zoom Control" }, { "HELPBUTTON", "Help" },
    };
    for (const auto &[name, tip] : tips)
        if (QWidget *control = child<QWidget>(*w, name))
            EXPECT_EQ(control->toolTip(), QString::fromLatin1(tip)) << name;
}

TEST_F(PreviewerTest, HelpOpensThePreviewersTopic)
{
    struct Recorder : ui::HelpService {
        QStringList topics;
        void showTopic(const QString &topic) override { topics << topic; }
    } recorder;
    ui::HelpService *before = ui::helpService();
    ui::setHelpService(&recorder);
    auto w = open(2);
    press(*w, "HELPBUTTON");
    // The recorder is a local object, so the earlier help service has to be back before the test
    // ends.
    ui::setHelpService(before);
    EXPECT_EQ(recorder.topics, QStringList { QStringLiteral("kestrova.chm::Report\\ReportPreviewer.htm") });
}

TEST_F(PreviewerTest, MarksAndDeletes)
{
    auto w = open(3);
    press(*w, "PREVIEWMARK");
    EXPECT_EQ(w->statusZone(4), QStringLiteral("Marked"));
    EXPECT_EQ(p.PAGEMARKED, 1);
    press(*w, "PREVIEWMARK");
    EXPECT_EQ(w->statusZone(4), QString());
    EXPECT_EQ(p.PAGEMARKED, 0);

    // The path is kept before the deletion, because afterwards index 0 stands for the page that
    // followed.
    const QString first = p.IMAGEQUEUE.file(0);
    press(*w, "PREVIEWDELETE");
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(p.IMAGECOUNT, 2);
    // The marks shrink together with the pages; otherwise a mark would end up on a different page.
    EXPECT_EQ(p.MARKQUEUE.size(), 2);
    EXPECT_EQ(w->statusZone(5), QStringLiteral("Page 1 of 2"));
    // Two more deletions take the count from 2 to 0, and with no page left the delete button is
    // disabled.
    press(*w, "PREVIEWDELETE");
    press(*w, "PREVIEWDELETE");
    EXPECT_EQ(p.IMAGECOUNT, 0);
    EXPECT_FALSE(child<QPushButton>(*w, "PREVIEWDELETE")->isEnabled());
}

// One way of filling in the print dialog and the page numbers that have to come out, in print
// order. The range counts for PRINTRANGE only: PRINTALL is given 1 to 1 and still prints all five
// pages.
struct PrintCase {
    const char *choice;
    int from, to, copies;
    bool collate;
    QList<int> marked;
    QList<int> expected;
};

TEST_F(PreviewerTest, PrintSelectionsWithCopiesAndCollation)
{
    // Collated copies repeat the whole run, 1 to 5 and then 1 to 5 again. Uncollated ones repeat
    // each page in place, so pages 3 to 5 twice give 3, 3, 4, 4, 5, 5.
    const PrintCase cases[] = {
        { "PRINTALL", 1, 1, 2, true, {}, { 1, 2, 3, 4, 5, 1, 2, 3, 4, 5 } },
        { "PRINTRANGE", 3, 5, 2, false, {}, { 3, 3, 4, 4, 5, 5 } },
        { "PRINTMARKED", 1, 1, 1, false, { 2, 4 }, { 2, 4 } },
        { "PRINTUNMARKED", 1, 1, 1, false, { 2, 4 }, { 1, 3, 5 } },
    };
    QTemporaryDir dir;
    for (const PrintCase &c : cases) {
        // Opening afresh also has to drop the marks of the case before. The last two cases both
        // toggle pages 2 and 4, and marks left over would be switched off instead of on.
        auto w = open(5);
        for (int page : c.marked)
            p.toggleMark(page);
        // The marks were set on the previewer and not through the window, so the window is
        // refreshed before its print button is used.
        w->display();
        const QString pdf = dir.filePath(QStringLiteral("%1.pdf").arg(QString::fromLatin1(c.choice)));
        // Printing to a PDF file needs no printer and leaves something whose size can be checked.
        p.printer().setOutputFormat(QPrinter::PdfFormat);
        p.printer().setOutputFileName(pdf);
        DialogScript script([&](QDialog &d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Print Options"));
            EXPECT_EQ(child<QRadioButton>(d, "PRINTMARKED")->isEnabled(), !c.marked.isEmpty());
            child<QRadioButton>(d, c.choice)->click();
            child<QSpinBox>(d, "PAGEFROM")->setValue(c.from);
            child<QSpinBox>(d, "PAGETO")->setValue(c.to);
            child<QSpinBox>(d, "PRINTCOPIES")->setValue(c.copies);
            child<QCheckBox>(d, "PRINTCOLLATE")->setChecked(c.collate);
            return 2; // print and remain in the previewer
        });
        press(*w, "PRINTBUTTON");
        EXPECT_EQ(p.lastPrinted(), c.expected) << c.choice;
        EXPECT_TRUE(QFile(pdf).size() > 0) << c.choice;
        EXPECT_EQ(p.RETURNVALUE, 1);
        press(*w, "EXITBUTTON");
        EXPECT_EQ(p.RETURNVALUE, 1) << "pages were printed while the window was open";
    }
}

TEST_F(PreviewerTest, CancelledPrintPrintsNothing)
{
    auto w = open(2);
    // A result of 0 is a cancelled dialog: nothing is printed, and the return value is still 0
    // after the window is left.
    DialogScript script([](QDialog &) { return 0; });
    press(*w, "PRINTBUTTON");
    EXPECT_TRUE(p.lastPrinted().isEmpty());
    EXPECT_FALSE(w->pagesPrinted());
    press(*w, "EXITBUTTON");
    EXPECT_EQ(p.RETURNVALUE, 0);
}

TEST_F(PreviewerTest, PrintCurrentPageOnly)
{
    QTemporaryDir dir;
    auto w = open(4);
    p.printer().setOutputFormat(QPrinter::PdfFormat);
    p.printer().setOutputFileName(dir.filePath(QStringLiteral("one.pdf")));
    press(*w, "NEXT");
    // No dialog script is in place, as this button prints the page on show without asking.
    press(*w, "PRINTSINGLE");
    EXPECT_EQ(p.lastPrinted(), (QList<int> { 2 }));
    EXPECT_TRUE(w->pagesPrinted());
}

TEST_F(PreviewerTest, ExpandCopiesOfAPageQueue)
{
    report::PageSet pages = makePages(3);
    // With the copy count untouched, the queue comes back as it was.
    EXPECT_EQ(p.EXPANDCOPIES(pages).files(), pages.files());
    p.PRINTCOPIES = 2;
    const QStringList f = pages.files();
    // Copies are made by repeating the paths in the list, so the same page file appears more than
    // once.
    EXPECT_EQ(p.EXPANDCOPIES(pages).files(), (QStringList { f[0], f[0], f[1], f[1], f[2], f[2] }));
    p.PRINTCOLLATE = true;
    EXPECT_EQ(p.EXPANDCOPIES(pages).files(), (QStringList { f[0], f[1], f[2], f[0], f[1], f[2] }));
}

TEST_F(PreviewerTest, FinishedRunIsHandedToThePreviewer)
{
    report::RunResult cancelled;
    cancelled.status = report::RunResult::Status::Cancelled;
    bool shown = false;
    DialogScript script([&](QDialog &d) {
        shown = true;
        // The runner receives the preview window itself as its dialog. Casting to a reference
        // throws if it is anything else, so a wrong dialog cannot go unnoticed.
        auto &w = dynamic_cast<PreviewWindow &>(d);
        EXPECT_EQ(w.previewer().ZOOMSTATUS, QStringLiteral("Zoom (100%)"));
        EXPECT_EQ(w.previewer().USERID, QStringLiteral("ANNA"));
        EXPECT_EQ(w.statusZone(5), QStringLiteral("Page 1 of 2"));
        // isHidden() tells whether the button itself was hidden. isVisible() would be false for
        // both buttons here, because the window is not shown while the script answers for it.
        EXPECT_TRUE(w.findChild<QPushButton *>(QStringLiteral("SAVEASTEXT"))->isHidden());
        EXPECT_FALSE(w.findChild<QPushButton *>(QStringLiteral("SAVETOJPG"))->isHidden());
        return 0;
    });
    previewRunResult(cancelled, QStringLiteral("Sales"), QStringLiteral("ANNA"));
    // The script is already in place for the cancelled run, so the flag staying false proves that
    // no window was brought up.
    EXPECT_FALSE(shown);
    report::RunResult done;
    done.status = report::RunResult::Status::Completed;
    done.pages = makePages(2);
    previewRunResult(done, QStringLiteral("Sales"), QStringLiteral("ANNA"));
    EXPECT_TRUE(shown);
    // The pages leave the run result when they are handed over, so the caller must not count on
    // them afterwards.
    EXPECT_TRUE(done.pages.isEmpty());
}

} // namespace
