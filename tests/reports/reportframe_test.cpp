// The report run frame: a report from its menu command through the progress window, Cancel, the
// "No Records" notice and the previewer; the prompt conventions.

#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/rt/errorclass.h"
#include "reports/kmrpta.h"
#include "sys/kmsys.h"
#include "reports/frame/previewer.h"
#include "reports/frame/reportframe.h"
#include "shell/router.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QRadioButton>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{

// What a run did to its procedure, kept apart from it: the frame deletes the procedure when the
// run ends, and the test looks afterwards.
struct RunSeen {
    // Set by the worker in takeRecord and polled by the test, which may sit on another thread;
    // hence the atomics.
    std::atomic<bool> reachedHold { false };
    // Set by the clean-up that prepare registers, so it stays false if the run never got as far as
    // prepare.
    std::atomic<bool> cleanedUp { false };
    std::atomic<bool> killed { false };
};

// A report over numbered rows. With `holdAt` the worker waits at that row until the run is
// cancelled, so a test can cancel it half-way.
class CountingReport : public report::ReportProcedure
{
public:
    // The rows are numbered from 1, so the default holdAt of -1 matches none and the report runs
    // straight through.
    CountingReport(int rows, int holdAt = -1)
        : m_holdAt(holdAt)
    {
        std::vector<int> list;
        for (int i = 1; i <= rows; ++i)
            list.push_back(i);
        m_rows = report::ListSource<int>(std::move(list));
        m_layout.detail(QStringLiteral("detail"), 200).field(QStringLiteral("N"), 0, 0, 2000, 200);
    }
    QString procedureName() const override { return QStringLiteral("R_Counting"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::Error prepare(report::RunContext &run) override
    {
        // Kept for the wait in takeRecord, which has no run context of its own. The run must
        // therefore call prepare before it hands over rows.
        m_progress = &run.progress();
        // Captures its own copy of the shared pointer, so the flag can be set even if the clean-up
        // runs after the report is destroyed.
        run.onCleanup([seen = seen] { seen->cleanedUp = true; });
        return {};
    }
    report::RowSource &rows() override { return m_rows; }
    void takeRecord(report::ReportWriter &w) override
    {
        if (m_rows.current() == m_holdAt) {
            seen->reachedHold = true;
            // Ends on cancellation alone. A test that sets holdAt has to cancel the run, or the
            // worker waits here for good.
            while (!m_progress->isCancelled())
                QThread::msleep(2);
        }
        // The held row is still set and printed after the cancel; stopping the run is left to the
        // caller.
        w.set(QStringLiteral("N"), QString::number(m_rows.current()));
        w.print(QStringLiteral("detail"));
        ++printed;
    }
    void kill() override { seen->killed = true; }

    // A test that wants to look at the flags after the run copies this pointer while it still has
    // the report in hand.
    const std::shared_ptr<RunSeen> seen = std::make_shared<RunSeen>();
    std::atomic<int> printed { 0 };

private:
    int m_holdAt;
    report::ReportLayout m_layout;
    report::ListSource<int> m_rows;
    // Null until prepare has run, and not owned here.
    report::Progress *m_progress = nullptr;
};

// Waits up to ten seconds for the condition and keeps handling events meanwhile, since the
// progress window can change only if its events are processed. The condition is asked once more at
// the end, so a timeout shows as false.
bool waitFor(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return condition();
}

// Names the folders under the spool root, so that a test can compare the state before and after a
// run.
QStringList spoolFolders()
{
    return QDir(report::SpoolFolder::root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// A report command that makes its report without a prompt.
ReportCommand reportOf(std::function<std::unique_ptr<report::ReportProcedure>()> make)
{
    ReportCommand command;
    // Holds a copy of the maker and ignores the context and the run, so the same command can be
    // called again.
    command.make = [make](ui::WindowContext &, const ReportRun &) { return make(); };
    return command;
}

class ReportFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KMRPTA_INIT(nullptr, nullptr);
        // A built-in administrator passes every right.
        GV_CSYSTEM.UP.USERID = "KORBEL";
        // Replaces the preview dialog with a recorder, so no test waits for someone to close it.
        // It notes the page text, the window state and the zoom. The function holds `this`, which
        // is why TearDown must put the old runner back before the fixture goes away.
        m_oldRunner = setPreviewDialogRunner([this](QDialog &d) {
            // The runner takes any QDialog, so one that is not a preview is passed over without
            // being recorded.
            if (auto *w = dynamic_cast<PreviewWindow *>(&d)) {
                previews << w->statusZone(5);
                maximised = w->windowState().testFlag(Qt::WindowMaximized);
                zoom = w->statusZone(2);
            }
            return 0;
        });
    }
    void TearDown() override
    {
        setPreviewDialogRunner(std::move(m_oldRunner));
        // Registering an empty command removes the test's maker, which captures local variables of
        // a finished test.
        registerReportCommand(kCommand, {});
        GV_CSYSTEM.UP.USERID.clear();
    }

    // A report of the table whose procedure is not built here (marketing plans).
    static constexpr std::int16_t kCommand = 16;
    // Takes the messages in place of real boxes, so a test can count and read them.
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    QStringList previews;
    bool maximised = false;
    QString zoom;

private:
    PreviewDialogRunner m_oldRunner;
};

TEST_F(ReportFrame, AMenuCommandRunsItsReportThroughProgressIntoTheMaximisedPreview)
{
    CountingReport *made = nullptr;
    registerReportCommand(kCommand, reportOf([&] {
        auto r = std::make_unique<CountingReport>(30);
        made = r.get();
        return r;
    }));
    // The library name is in capitals here and in small letters in the other tests; both must
    // reach the same command.
    RunMenuCommand(QStringLiteral("KMRPTA"), kCommand);
    // The progress window goes by the report's procedureName, which is also the name scripts are
    // attached to.
    EXPECT_EQ(windows.opened(), QStringList { QStringLiteral("R_Counting") });
    EXPECT_EQ(windows.titles(), QStringList { QStringLiteral("Report Progress...") });
    ASSERT_EQ(previews.size(), 1);
    EXPECT_TRUE(previews.first().startsWith(QStringLiteral("Page 1 of"))) << previews.first().toStdString();
    EXPECT_TRUE(maximised);
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(ReportFrame, CancelHalfWayShowsNothingAndLeavesNothingBehind)
{
    // Taken before the run, so folders already there from elsewhere do not disturb the comparison
    // at the end.
    const QStringList before = spoolFolders();
    std::shared_ptr<RunSeen> seen;
    registerReportCommand(kCommand, reportOf([&] {
        // 40 rows with a stop at row 20 leave the run in the middle when Cancel is pressed, which
        // is why the percentage must lie between 0 and 100.
        auto r = std::make_unique<CountingReport>(40, 20);
        // Copied now, because the report belongs to the frame once this function returns.
        seen = r->seen;
        return r;
    }));
    bool cancelOffered = false;
    int shownPercent = 0;
    windows.on(QStringLiteral("R_Counting"), [&](ui::WindowManager &w) {
        auto &progress = dynamic_cast<ReportProgressWindow &>(w);
        ASSERT_TRUE(waitFor([&] { return seen && seen->reachedHold.load(); }));
        // The worker may reach row 20 before the window has shown any progress, so the displayed
        // text is waited for separately.
        ASSERT_TRUE(waitFor([&] { return w.fieldText(QStringLiteral("PCTTEXT")) != QStringLiteral("0%"); }));
        shownPercent = progress.percent();
        cancelOffered = w.isEnabled(QStringLiteral("Cancel"));
        EXPECT_TRUE(w.press(QStringLiteral("Cancel")));
        // Cancel only asks the worker to stop. The window closes some time later, so this is
        // waited for and not checked at once.
        EXPECT_TRUE(waitFor([&] { return !w.isOpen(); }));
    });
    RunMenuCommand(QStringLiteral("kmrpta"), kCommand);
    EXPECT_TRUE(cancelOffered);
    EXPECT_GT(shownPercent, 0);
    EXPECT_LT(shownPercent, 100);
    EXPECT_TRUE(previews.isEmpty());
    EXPECT_TRUE(messages.texts().isEmpty());
    // The procedure was ended and its clean-ups ran; no page files remain.
    ASSERT_TRUE(seen);
    // The flags can still be read although the report itself is gone.
    EXPECT_TRUE(seen->killed.load());
    EXPECT_TRUE(seen->cleanedUp.load());
    EXPECT_EQ(spoolFolders(), before);
}

TEST_F(ReportFrame, NoRecordsShowsOnlyTheNoticeAndACancelledPromptNothing)
{
    // A report with no rows still opens its progress window, then ends with the notice in place of
    // a preview.
    registerReportCommand(kCommand, reportOf([] { return std::make_unique<CountingReport>(0); }));
    RunMenuCommand(QStringLiteral("kmrpta"), kCommand);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().title, QStringLiteral("No Records"));
    EXPECT_EQ(messages.last().text, QStringLiteral("There are no records available to process."));
    EXPECT_TRUE(previews.isEmpty());

    // A prompt that comes back cancelled makes no report: no progress window at all.
    registerReportCommand(kCommand, reportOf([] { return std::unique_ptr<report::ReportProcedure>(); }));
    RunMenuCommand(QStringLiteral("kmrpta"), kCommand);
    // The one window is from the run before. The null report added neither a window nor a message.
    EXPECT_EQ(windows.opened().size(), 1);
    EXPECT_EQ(messages.count(), 1);
}

// A prompt with two ranges, as the reports' prompts are built.
class TwoRanges : public ReportPrompt
{
public:
    explicit TwoRanges(ui::WindowContext &c)
        : ReportPrompt(c, QStringLiteral("GetTwoRanges"), QStringLiteral("Sales journal"))
    {
    }
    rt::Level Init() override
    {
        // The base class comes first, so that the window is set up before ranges are added to it.
        ReportPrompt::Init();
        addRange(QStringLiteral("ACC"), QStringLiteral("Account:"));
        // The last argument makes this a date range, compared by date. The prefix names the
        // controls: DATE1, DATE2, DATE_SEL and DATE_ALL.
        addRange(QStringLiteral("DATE"), QStringLiteral("Date:"), true);
        return rt::Level::Benign;
    }
};

TEST_F(ReportFrame, PromptRangesFollowAllAndSelectedAndRefuseAnEndBeforeTheStart)
{
    ui::WindowContext context;
    TwoRanges prompt(context);
    windows.on(QStringLiteral("GetTwoRanges"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Sales journal"));
        // The result starts as cancelled (1) and becomes 0 when OK is accepted, so a prompt left
        // in another way needs no handling of its own.
        EXPECT_EQ(prompt.result(), 1);
        EXPECT_FALSE(w.isEnabled(QStringLiteral("ACC1")));
        EXPECT_TRUE(w.press(QStringLiteral("ACC_SEL")));
        EXPECT_TRUE(w.isEnabled(QStringLiteral("ACC1")));
        // M100 to A100 runs backwards, so OK must show the message and leave the window open.
        w.setFieldText(QStringLiteral("ACC1"), QStringLiteral("M100"));
        w.setFieldText(QStringLiteral("ACC2"), QStringLiteral("A100"));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.last().text, QStringLiteral("Ending value lower than starting value."));
        EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));
        // All clears and disables the range again; then OK passes.
        EXPECT_TRUE(w.press(QStringLiteral("ACC_ALL")));
        EXPECT_TRUE(w.fieldText(QStringLiteral("ACC1")).isEmpty());
        EXPECT_EQ(prompt.rangeOption(QStringLiteral("ACC")), QStringLiteral("A"));
        // Dates compare as dates, not as their text.
        const int before = messages.count();
        EXPECT_TRUE(w.press(QStringLiteral("DATE_SEL")));
        // As text "01/02/2027" comes before "12/12/2026" and would pass. As dates the start is the
        // later one, so OK must refuse it.
        w.setFieldText(QStringLiteral("DATE1"), QStringLiteral("01/02/2027"));
        w.setFieldText(QStringLiteral("DATE2"), QStringLiteral("12/12/2026"));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_TRUE(w.isOpen());
        // Exactly one further message: the account range was set back to All and must not be
        // reported again.
        EXPECT_EQ(messages.count(), before + 1);
        w.setFieldText(QStringLiteral("DATE2"), QStringLiteral("12/12/2027"));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_FALSE(w.isOpen());
    });
    prompt.run();
    EXPECT_EQ(prompt.result(), 0);

    // Closed any other way, the prompt counts as cancelled.
    TwoRanges closed(context);
    windows.on(QStringLiteral("GetTwoRanges"), [](ui::WindowManager &w) { w.press(QString()); });
    closed.run();
    EXPECT_EQ(closed.result(), 1);
}

} // namespace

namespace
{

TEST(ReportLibrary, StartsOnceChainingToTheDataAndSystemLibrariesAndRegistersItsDispatcher)
{
    KMRPTA_INIT(nullptr, nullptr);
    rt::ERRORCLASS *own = kmrptaErrors();
    ASSERT_NE(own, nullptr);
    ASSERT_NE(kmrptaSettings(), nullptr);
    rt::ERRORCLASS other;
    // The library is already started, so this second call with another error object must leave the
    // first one in place.
    KMRPTA_INIT(&other, nullptr);
    EXPECT_EQ(kmrptaErrors(), own);
    EXPECT_TRUE(kmdataInitialised());
    EXPECT_TRUE(kmsysInitialised());
    EXPECT_TRUE(bool(libraryDispatcher(QStringLiteral("kmrpta"))));
}

} // namespace

namespace
{

TEST(PreviewerDialogs, RunAsFrameworkWindowsThatScriptsAnswer)
{
    ui::ScriptedWindows windows;
    QDialog dialog;
    // The object name is what the script below is attached to, so the two must agree.
    dialog.setObjectName(QStringLiteral("SaveToPdf"));
    dialog.setWindowTitle(QStringLiteral("Save All Pages to PDF File"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *name = new QLineEdit(&dialog);
    name->setObjectName(QStringLiteral("FILENAME"));
    auto *save = new QPushButton(QStringLiteral("Save"), &dialog);
    save->setObjectName(QStringLiteral("SAVE"));
    layout->addWidget(name);
    layout->addWidget(save);
    // Ties the button to accept(), which is what turns the scripted press of SAVE into the result
    // Accepted.
    QObject::connect(save, &QPushButton::clicked, &dialog, &QDialog::accept);

    windows.on(QStringLiteral("SaveToPdf"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Save All Pages to PDF File"));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("FILENAME"), QStringLiteral("june.pdf")));
        EXPECT_TRUE(w.press(QStringLiteral("SAVE")));
        EXPECT_FALSE(w.isOpen());
    });
    EXPECT_EQ(runPreviewDialog(dialog), int(QDialog::Accepted));
    // The text was entered through the framework window but lands in the dialog's own field, where
    // the caller reads it after the run.
    EXPECT_EQ(name->text(), QStringLiteral("june.pdf"));
    // The dialog is its caller's again, and closing the window otherwise answers Rejected.
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    // The same dialog can be run again. SAVE is not what ends it this time, so the answer is
    // Rejected.
    EXPECT_EQ(runPreviewDialog(dialog), int(QDialog::Rejected));
    EXPECT_EQ(windows.opened(), (QStringList { QStringLiteral("SaveToPdf"), QStringLiteral("SaveToPdf") }));
}

} // namespace

namespace
{

TEST(PreviewerDialogs, ThePreviewWindowRunsMaximisedAsAFrameworkWindow)
{
    ui::ScriptedWindows windows;
    rt::ScriptedMessages messages;
    CountingReport report(5);
    report::Progress progress;
    // Runs the report directly, without the frame and its progress window, to get a result for the
    // previewer.
    report::RunResult result = report::runReport(report, progress);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    bool maximised = false;
    QString page;
    windows.on(QStringLiteral("PreviewWindow"), [&](ui::WindowManager &w) {
        maximised = w.window()->windowState().testFlag(Qt::WindowMaximized);
        EXPECT_EQ(w.title(), QStringLiteral("Report Preview"));
        // The preview is a child inside the framework window, so the state is asked of the outer
        // window and the page text of the inner one.
        auto *preview = w.window()->findChild<PreviewWindow *>();
        ASSERT_NE(preview, nullptr);
        page = preview->statusZone(5);
        EXPECT_TRUE(w.press(QStringLiteral("EXITBUTTON")));
        EXPECT_FALSE(w.isOpen());
    });
    previewRunResult(result, QString());
    EXPECT_TRUE(maximised);
    EXPECT_TRUE(page.startsWith(QStringLiteral("Page 1 of")));
    // One window in the list shows that the preview opened through the framework, and just once.
    EXPECT_EQ(windows.opened(), QStringList { QStringLiteral("PreviewWindow") });
}

} // namespace
