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
#include "platform/rt/inifile.h"
#include "reports/kmrpta.h"
#include "sys/kmsys.h"
#include "reports/frame/previewer.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/workfigures.h"
#include "reports/frame/worktable.h"
#include "shell/router.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/wfile02.h"
#include "data/dictionary/tables/wledger.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/tempfiles.h"
#include "platform/store/collation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTest>
#include <QPushButton>
#include <QVBoxLayout>
#include <QRadioButton>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace
{

// What a run did to its procedure, kept apart from it: the frame deletes the procedure when the
// run ends, and the test looks afterwards.
struct RunSeen {
    // Set by takeRecord on the run's worker thread while the test polls it from its own, hence the
    // atomics.
    std::atomic<bool> reachedHold { false };
    // Set by the clean-up that prepare registers with the run, so it stays false if the run never
    // got as far as preparing.
    std::atomic<bool> cleanedUp { false };
    // Set by kill, the call by which the frame ends a procedure.
    std::atomic<bool> killed { false };
};

// A report over numbered rows. With `holdAt` the worker waits at that row until the run is
// cancelled, so a test can cancel it half-way.
class CountingReport : public report::ReportProcedure
{
public:
    // Rows are numbered from 1, so the default holdAt of -1 matches none and the report runs
    // through. With rows at 0 the source is empty and the run has no records.
    CountingReport(int rows, int holdAt = -1)
        : m_holdAt(holdAt)
    {
        std::vector<int> list;
        for (int i = 1; i <= rows; ++i)
            list.push_back(i);
        m_rows = report::ListSource<int>(std::move(list));
        m_layout.detail(QStringLiteral("detail"), 200).field(QStringLiteral("N"), 0, 0, 2000, 200);
    }
    // The progress window opens under this name, so it is also the name a test gives to windows.on
    // to script that window.
    QString procedureName() const override { return QStringLiteral("R_Counting"); }
    report::ReportLayout &layout() override { return m_layout; }
    // Keeps the run's progress for the hold in takeRecord and registers the clean-up. The clean-up
    // captures its own shared pointer, not the procedure, so it can run after the procedure is
    // deleted. The empty error lets the run go on.
    report::Error prepare(report::RunContext &run) override
    {
        m_progress = &run.progress();
        run.onCleanup([seen = seen] { seen->cleanedUp = true; });
        return {};
    }
    report::RowSource &rows() override { return m_rows; }
    void takeRecord(report::ReportWriter &w) override
    {
        // The held row is not dropped: once the cancel releases the loop, the row is still printed
        // and counted. A hold at row 300 therefore ends with printed at 300.
        if (m_rows.current() == m_holdAt) {
            seen->reachedHold = true;
            // Ends only on a cancel, so a test that sets holdAt must cancel the run or the worker
            // never returns.
            while (!m_progress->isCancelled())
                QThread::msleep(2);
        }
        w.set(QStringLiteral("N"), QString::number(m_rows.current()));
        w.print(QStringLiteral("detail"));
        ++printed;
    }
    void kill() override { seen->killed = true; }

    // Shared so that a test can copy it when the procedure is made and read it after the frame has
    // deleted the procedure.
    const std::shared_ptr<RunSeen> seen = std::make_shared<RunSeen>();
    // Counted on the worker thread and read by the test, hence atomic.
    std::atomic<int> printed { 0 };

private:
    int m_holdAt;
    report::ReportLayout m_layout;
    report::ListSource<int> m_rows;
    // Null until prepare has run, which comes before the first row is taken.
    report::Progress *m_progress = nullptr;
};

// Waits up to ten seconds while processing events. A plain sleep would not do: the worker's
// progress and the closing of windows reach the test through the event loop. The condition is read
// once more at the end, so one that comes true right at the limit still counts.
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

// Names of the page folders now on disk. Tests compare the list before and after a run, so folders
// that were there already do no harm.
QStringList spoolFolders()
{
    return QDir(report::SpoolFolder::root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// A report command that makes its report without a prompt.
ReportCommand reportOf(std::function<std::unique_ptr<report::ReportProcedure>()> make)
{
    ReportCommand command;
    // The maker is copied into the command, which outlives this call. It gets neither the context
    // nor the run, and a null result stands for a cancelled prompt.
    command.make = [make](ui::WindowContext &, const ReportRun &) { return make(); };
    return command;
}

// Runs reports through their menu command with messages, windows and the previewer all scripted.
// The preview runner notes what the window would have shown and closes it at once, so tests read
// previews, maximised and zoom after the run.
class ReportFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KMRPTA_INIT(nullptr, nullptr);
        // A built-in administrator passes every right.
        GV_CSYSTEM.UP.USERID = "KORBEL";
        // Replaces the showing of the preview for the length of a test. It reads the window's
        // state before anything is displayed, and the 0 it returns closes the dialog. The earlier
        // runner is kept for TearDown.
        m_oldRunner = setPreviewDialogRunner([this](QDialog &d) {
            if (auto *w = dynamic_cast<PreviewWindow *>(&d)) {
                previews << w->statusZone(5);
                maximised = w->windowState().testFlag(Qt::WindowMaximized);
                zoom = w->statusZone(2);
            }
            return 0;
        });
    }
    // Undoes the three global changes: the runner, which points at this fixture, the command,
    // which is replaced by an empty one, and the signed-in user.
    void TearDown() override
    {
        setPreviewDialogRunner(std::move(m_oldRunner));
        registerReportCommand(kCommand, {});
        GV_CSYSTEM.UP.USERID.clear();
    }

    // A report of the table whose procedure is not built here (marketing plans).
    static constexpr std::int16_t kCommand = 16;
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
    // The library name is written in capitals here and in small letters in the tests below; both
    // must find the same command.
    RunMenuCommand(QStringLiteral("KMRPTA"), kCommand);
    // A single window is opened through the framework, the progress window. The preview goes
    // through the runner and so does not appear in this list.
    EXPECT_EQ(windows.opened(), QStringList { QStringLiteral("R_Counting") });
    EXPECT_EQ(windows.titles(), QStringList { QStringLiteral("Report Progress...") });
    ASSERT_EQ(previews.size(), 1);
    EXPECT_TRUE(previews.first().startsWith(QStringLiteral("Page 1 of"))) << previews.first().toStdString();
    EXPECT_TRUE(maximised);
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(ReportFrame, CancelHalfWayShowsNothingAndLeavesNothingBehind)
{
    // Taken before the run, so that the comparison at the end sees only what this run left behind.
    const QStringList before = spoolFolders();
    std::shared_ptr<RunSeen> seen;
    registerReportCommand(kCommand, reportOf([&] {
        auto r = std::make_unique<CountingReport>(40, 20);
        // The maker runs inside RunMenuCommand. The script below captures seen by reference and so
        // finds it filled by the time the window opens.
        seen = r->seen;
        return r;
    }));
    bool cancelOffered = false;
    int shownPercent = 0;
    // Registered before the command runs, since the script is called while the progress window is
    // open and RunMenuCommand returns only afterwards.
    windows.on(QStringLiteral("R_Counting"), [&](ui::WindowManager &w) {
        auto &progress = dynamic_cast<ReportProgressWindow &>(w);
        // First the worker must stand at row 20 of 40, then the window must have caught up and
        // show more than 0%. Without the second wait the percentage could still be read as 0.
        ASSERT_TRUE(waitFor([&] { return seen && seen->reachedHold.load(); }));
        ASSERT_TRUE(waitFor([&] { return w.fieldText(QStringLiteral("PCTTEXT")) != QStringLiteral("0%"); }));
        shownPercent = progress.percent();
        cancelOffered = w.isEnabled(QStringLiteral("Cancel"));
        EXPECT_TRUE(w.press(QStringLiteral("Cancel")));
        // The press only asks for the cancel. The worker has to leave its hold and the window has
        // to hear of it before it closes, which needs the events that waitFor processes.
        EXPECT_TRUE(waitFor([&] { return !w.isOpen(); }));
    });
    RunMenuCommand(QStringLiteral("kmrpta"), kCommand);
    EXPECT_TRUE(cancelOffered);
    // Strictly between the two ends: some rows had been counted, and the cancel came before the
    // report was through.
    EXPECT_GT(shownPercent, 0);
    EXPECT_LT(shownPercent, 100);
    EXPECT_TRUE(previews.isEmpty());
    EXPECT_TRUE(messages.texts().isEmpty());
    // The procedure was ended and its clean-ups ran; no page files remain.
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->killed.load());
    EXPECT_TRUE(seen->cleanedUp.load());
    EXPECT_EQ(spoolFolders(), before);
}

TEST_F(ReportFrame, ThePreviewerShowsTheFirstPagesWhileTheRunGoesOnAndItsCancelStopsTheRun)
{
    const QStringList before = spoolFolders();
    // Some fifty rows a page: the run holds at row 300 with its first pages made.
    CountingReport report(400, 300);
    const std::shared_ptr<RunSeen> seen = report.seen;
    bool going = false;
    bool printOffered = true;
    QString firstShown;
    int pagesWhileHeld = 0;
    bool printOfferedAfter = false;
    // The runner this returns is the fixture's recording one and is not kept here, because
    // TearDown puts back the one saved before it.
    setPreviewDialogRunner([&](QDialog &d) {
        // Other dialogs are answered with 0, so only the preview window gets the script.
        auto *w = dynamic_cast<PreviewWindow *>(&d);
        if (!w)
            return 0;
        // These three values are read as soon as the window opens, before waitFor processes any
        // events, so they show how the preview starts.
        going = w->runGoing();
        firstShown = w->statusZone(5);
        printOffered = w->findChild<QPushButton *>(QStringLiteral("PRINTBUTTON"))->isEnabled();
        // The later pages come in while the window is open.
        EXPECT_TRUE(waitFor([&] {
            // Three things must hold together: the worker stands at its hold, more than one page
            // is in, and the window has as many pages as the run has made. Without the last, a
            // page could still arrive after the count is noted. liveRun is tested first because it
            // may be null.
            return seen->reachedHold.load() && w->previewer().liveRun() && w->previewer().IMAGECOUNT > 1
                && w->previewer().IMAGECOUNT == w->previewer().liveRun()->pageCount();
        }));
        // The worker is held, so this number stays put until the cancel and can be compared
        // afterwards.
        pagesWhileHeld = w->previewer().IMAGECOUNT;
        EXPECT_EQ(w->statusZone(5), QStringLiteral("Page 1 of %1").arg(pagesWhileHeld));
        EXPECT_TRUE(w->runGoing());
        w->findChild<QPushButton *>(QStringLiteral("CANCELRUN"))->click();
        // The cancel takes effect on the worker thread, so the state after it is read only once
        // the run has really ended.
        EXPECT_TRUE(waitFor([&] { return !w->runGoing(); }));
        // The pages made stay to be printed.
        printOfferedAfter = w->findChild<QPushButton *>(QStringLiteral("PRINTBUTTON"))->isEnabled();
        // Cancelling neither drops pages already made nor adds a last, half-filled one.
        EXPECT_EQ(w->previewer().IMAGECOUNT, pagesWhileHeld);
        return 0;
    });
    // Returns only when the preview script has returned and the run is over, so the flags and the
    // counter below are final.
    const ReportFrameResult result = runReportFrame(report);
    EXPECT_TRUE(going);
    EXPECT_TRUE(firstShown.startsWith(QStringLiteral("Page 1 of"))) << firstShown.toStdString();
    // Printing waits for the end of the run: refused while pages still come in, offered after the
    // cancel.
    EXPECT_FALSE(printOffered);
    EXPECT_TRUE(printOfferedAfter);
    EXPECT_EQ(result.status, report::RunResult::Status::Cancelled);
    // Row 300 was printed after its release and row 301 was never taken: a cancel is obeyed
    // between rows, not within one.
    EXPECT_EQ(report.printed.load(), 300);
    EXPECT_TRUE(seen->killed.load());
    EXPECT_TRUE(seen->cleanedUp.load());
    EXPECT_EQ(spoolFolders(), before);
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(ReportFrame, NoRecordsShowsOnlyTheNoticeAndACancelledPromptNothing)
{
    // No rows at all: the progress window opens, but the notice takes the place of the preview.
    registerReportCommand(kCommand, reportOf([] { return std::make_unique<CountingReport>(0); }));
    RunMenuCommand(QStringLiteral("kmrpta"), kCommand);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().title, QStringLiteral("No Records"));
    EXPECT_EQ(messages.last().text, QStringLiteral("There are no records available to process."));
    EXPECT_TRUE(previews.isEmpty());

    // A prompt that comes back cancelled makes no report: no progress window at all.
    registerReportCommand(kCommand, reportOf([] { return std::unique_ptr<report::ReportProcedure>(); }));
    RunMenuCommand(QStringLiteral("kmrpta"), kCommand);
    // The one window is the progress window of the first, empty run. The cancelled prompt added
    // neither a window nor a message to the counts.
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
    // The base sets up the prompt first, then each range adds its controls, named after the
    // prefix: ACC gives ACC1, ACC2, ACC_ALL and ACC_SEL.
    rt::Level Init() override
    {
        ReportPrompt::Init();
        addRange(QStringLiteral("ACC"), QStringLiteral("Account:"));
        // The last argument marks a date range, which makes OK compare the two entries as dates.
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
        // The result is 1, cancelled, from the start and turns to 0 only when OK passes. Closing
        // the window in any other way needs no handling for that reason.
        EXPECT_EQ(prompt.result(), 1);
        // A range starts at All with its entries disabled, and ACC_SEL enables them.
        EXPECT_FALSE(w.isEnabled(QStringLiteral("ACC1")));
        EXPECT_TRUE(w.press(QStringLiteral("ACC_SEL")));
        EXPECT_TRUE(w.isEnabled(QStringLiteral("ACC1")));
        w.setFieldText(QStringLiteral("ACC1"), QStringLiteral("M100"));
        // A100 comes before M100, so the range ends before it starts and OK must leave the window
        // open.
        w.setFieldText(QStringLiteral("ACC2"), QStringLiteral("A100"));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.last().text, QStringLiteral("Ending value lower than starting value."));
        EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));
        // All clears and disables the range again; then OK passes.
        EXPECT_TRUE(w.press(QStringLiteral("ACC_ALL")));
        EXPECT_TRUE(w.fieldText(QStringLiteral("ACC1")).isEmpty());
        // A stands for All, the option that the press has just set.
        EXPECT_EQ(prompt.rangeOption(QStringLiteral("ACC")), QStringLiteral("A"));
        // Dates compare as dates, not as their text.
        const int before = messages.count();
        EXPECT_TRUE(w.press(QStringLiteral("DATE_SEL")));
        // As text 01/02/2027 comes before 12/12/2026 and the pair would pass. As dates it lies in
        // the following year, so OK must refuse it.
        w.setFieldText(QStringLiteral("DATE1"), QStringLiteral("01/02/2027"));
        w.setFieldText(QStringLiteral("DATE2"), QStringLiteral("12/12/2026"));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_TRUE(w.isOpen());
        // Exactly one message more: the account range, back at All, raises no complaint of its
        // own.
        EXPECT_EQ(messages.count(), before + 1);
        w.setFieldText(QStringLiteral("DATE2"), QStringLiteral("12/12/2027"));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_FALSE(w.isOpen());
    });
    prompt.run();
    EXPECT_EQ(prompt.result(), 0);

    // Closed any other way, the prompt counts as cancelled.
    TwoRanges closed(context);
    // A script for the same window name takes the place of the one before. Pressing an empty name
    // closes the window without any button.
    windows.on(QStringLiteral("GetTwoRanges"), [](ui::WindowManager &w) { w.press(QString()); });
    closed.run();
    EXPECT_EQ(closed.result(), 1);
}

} // namespace

namespace
{

// Runs in the shared test process, where other tests may have started the library already. It
// therefore checks only what holds either way: the library has its own objects, and a later start
// does not exchange them.
TEST(ReportLibrary, StartsOnceChainingToTheDataAndSystemLibrariesAndRegistersItsDispatcher)
{
    KMRPTA_INIT(nullptr, nullptr);
    rt::ERRORCLASS *own = kmrptaErrors();
    ASSERT_NE(own, nullptr);
    ASSERT_NE(kmrptaSettings(), nullptr);
    rt::ERRORCLASS other;
    // A start with another error object after the first changes nothing: the library keeps the one
    // it has.
    KMRPTA_INIT(&other, nullptr);
    EXPECT_EQ(kmrptaErrors(), own);
    EXPECT_TRUE(kmdataInitialised());
    EXPECT_TRUE(kmsysInitialised());
    EXPECT_TRUE(bool(libraryDispatcher(QStringLiteral("kmrpta"))));
}

// A stand-in for the contacts library, as a program registers it: it tells its start and end and
// keeps the objects it was started with.
struct StandInContacts {
    // A static inside the function, so the state is made at its first use, whatever the order in
    // which other statics are set up.
    static LibraryState &state()
    {
        static LibraryState s("kmcrm");
        return s;
    }
    // The objects of the first start, for the tests to compare. Null means either not started or
    // started with nulls; state tells the two apart.
    static inline rt::ERRORCLASS *errors = nullptr;
    static inline rt::INICLASS *settings = nullptr;
    // begin answers true only for the start that counts, so a second start does not overwrite the
    // objects noted by the first.
    static void init(rt::ERRORCLASS *e, rt::INICLASS *s)
    {
        if (state().begin(e, s)) {
            errors = e;
            settings = s;
        }
    }
    static void kill() { state().end(); }
};

// Each case runs in a fresh process, where nothing has started yet: kmsys already runs (or has
// ended), without the contacts library, so that only the report library's own calls reach it.
QStringList traced(const std::function<void()> &calls, bool systemEnded = false)
{
    KMSYS_INIT(nullptr, nullptr);
    // For the case of an end without a start: the system library has already ended and so cannot
    // end the contacts library itself.
    if (systemEnded)
        KMSYS_KILL();
    registerLibraryStart(QStringLiteral("kmcrm"), &StandInContacts::init, &StandInContacts::kill);
    QStringList bodies;
    // Notes each start by the library's name and each end by the name with a tilde, in the order
    // they happen. The callback writes to a local list, so it is removed again before the list is
    // returned.
    LibraryState::setStartTrace(
        [&](const QString &library, bool init) { bodies << (init ? QString() : QStringLiteral("~")) + library; });
    calls();
    LibraryState::setStartTrace({});
    return bodies;
}

// Started twice, the second time with other objects: nothing changes the second time.
bool secondStartChangesNothing()
{
    rt::ERRORCLASS errors, other;
    const QString key = QStringLiteral("Software\\Palu Software\\Kestrova");
    rt::INICLASS settings(key, rt::INICLASS::Storage::Registry);
    rt::INICLASS otherSettings(key, rt::INICLASS::Storage::Registry);
    // Both starts happen inside one trace, so a second start that did any work would show up as a
    // repeated name.
    const QStringList bodies = traced([&] {
        KMRPTA_INIT(&errors, &settings);
        KMRPTA_INIT(&other, &otherSettings);
    });
    // The order goes to the error output, so that a failing child process shows what it saw and
    // not just its exit code.
    fprintf(stderr, "%s\n", qPrintable(bodies.join(u' ')));
    // Each library starts once, the report library before the contacts library, and both keep the
    // first pair of objects.
    return bodies == QStringList { QStringLiteral("kmrpta"), QStringLiteral("kmcrm") } && kmrptaErrors() == &errors
        && kmrptaSettings() == &settings && StandInContacts::errors == &errors
        && StandInContacts::settings == &settings && kmdataInitialised();
}

// Started with nulls: the library keeps its own objects and still chains, passing the nulls on.
bool startWithNullsKeepsTheOwnObjects()
{
    // Read before the start: the library has objects of its own even then, and they must still be
    // the ones in use afterwards.
    rt::ERRORCLASS *own = kmrptaErrors();
    rt::INICLASS *ownSettings = kmrptaSettings();
    const QStringList bodies = traced([] { KMRPTA_INIT(nullptr, nullptr); });
    fprintf(stderr, "%s\n", qPrintable(bodies.join(u' ')));
    return bodies == QStringList { QStringLiteral("kmrpta"), QStringLiteral("kmcrm") } && own && ownSettings
        && kmrptaErrors() == own && kmrptaSettings() == ownSettings && StandInContacts::state().initialised()
        && !StandInContacts::errors && !StandInContacts::settings && kmdataInitialised() && kmsysInitialised();
}

// Ended without a start: the ends still chain, once.
bool endWithoutStartChainsOnce()
{
    // Two ends in a row must give one entry for each library: the second finds the library ended
    // and does not chain again.
    const QStringList bodies = traced(
        [] {
            KMRPTA_KILL();
            KMRPTA_KILL();
        },
        true);
    fprintf(stderr, "%s\n", qPrintable(bodies.join(u' ')));
    return bodies == QStringList { QStringLiteral("~kmrpta"), QStringLiteral("~kmcrm") } && kmrptaKilled()
        && kmdataKilled();
}

TEST(ReportLibrary, StartAndEndActOnceAndChainToTheDataSystemAndContactsLibraries)
{
    // This style runs the test program anew for each child instead of only forking it, so the
    // static state of the libraries is fresh in each case.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's exit code carries the answer back, 0 for true. The empty pattern accepts
    // whatever the child wrote to its error output.
    EXPECT_EXIT(std::exit(secondStartChangesNothing() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(startWithNullsKeepsTheOwnObjects() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(endWithoutStartChainsOnce() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace
{

// Runs an ordinary dialog through the framework. Object names do the work of window and control
// names, so a script can fill in and press what it finds under them.
TEST(PreviewerDialogs, RunAsFrameworkWindowsThatScriptsAnswer)
{
    ui::ScriptedWindows windows;
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("SaveToPdf"));
    dialog.setWindowTitle(QStringLiteral("Save All Pages to PDF File"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *name = new QLineEdit(&dialog);
    name->setObjectName(QStringLiteral("FILENAME"));
    auto *save = new QPushButton(QStringLiteral("Save"), &dialog);
    save->setObjectName(QStringLiteral("SAVE"));
    layout->addWidget(name);
    layout->addWidget(save);
    QObject::connect(save, &QPushButton::clicked, &dialog, &QDialog::accept);

    windows.on(QStringLiteral("SaveToPdf"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Save All Pages to PDF File"));
        EXPECT_TRUE(w.setFieldText(QStringLiteral("FILENAME"), QStringLiteral("june.pdf")));
        EXPECT_TRUE(w.press(QStringLiteral("SAVE")));
        EXPECT_FALSE(w.isOpen());
    });
    // The script has typed and pressed SAVE by the time this returns, so accept, connected to the
    // button, gives the answer.
    EXPECT_EQ(runPreviewDialog(dialog), int(QDialog::Accepted));
    // The entry is still there with its text: running the dialog as a framework window neither
    // deletes it nor empties it.
    EXPECT_EQ(name->text(), QStringLiteral("june.pdf"));
    // The dialog is its caller's again, and closing the window otherwise answers Rejected.
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    // The script answered one opening only. This run opens the same window with no SAVE pressed
    // and so ends as Rejected, though the run before was accepted.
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
    // Run directly, without the frame, so no progress window opens and the preview is the only
    // window in the list at the end.
    report::RunResult result = report::runReport(report, progress);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    bool maximised = false;
    QString page;
    windows.on(QStringLiteral("PreviewWindow"), [&](ui::WindowManager &w) {
        maximised = w.window()->windowState().testFlag(Qt::WindowMaximized);
        EXPECT_EQ(w.title(), QStringLiteral("Report Preview"));
        // The preview sits inside the framework's window as a child, which is why it is searched
        // for there and not obtained by casting the window.
        auto *preview = w.window()->findChild<PreviewWindow *>();
        ASSERT_NE(preview, nullptr);
        page = preview->statusZone(5);
        EXPECT_TRUE(w.press(QStringLiteral("EXITBUTTON")));
        EXPECT_FALSE(w.isOpen());
    });
    previewRunResult(result, QString());
    EXPECT_TRUE(maximised);
    EXPECT_TRUE(page.startsWith(QStringLiteral("Page 1 of")));
    EXPECT_EQ(windows.opened(), QStringList { QStringLiteral("PreviewWindow") });
}

} // namespace

namespace
{

// ---------------------------------------------------------------------------------------------
// Prompts: date pairs, looked-up codes, answers as values

// A prompt with a date pair and a looked-up account range, as the debtor reports build theirs.
class DatesAndAccounts : public ReportPrompt
{
public:
    // The lookup is kept as a member because Init needs it later, after construction. Remembering
    // answers is off unless asked for, so one test's entries do not become the next one's
    // defaults.
    DatesAndAccounts(ui::WindowContext &c, CodeLookup lookup, bool remember = false)
        : ReportPrompt(c, QStringLiteral("GetAccAR"), QStringLiteral("Customer Ageing Detail"))
        , m_lookup(std::move(lookup))
    {
        setRemembersAnswers(remember);
    }
    // The date pair has no All or Selected choice and always applies. The account range has one,
    // and the lookup passed with it adds the lookup buttons beside its entries.
    rt::Level Init() override
    {
        ReportPrompt::Init();
        addDatePair(QStringLiteral("DATE"), QStringLiteral("Date:"));
        addRange(QStringLiteral("ACC"), QStringLiteral("Account:"), m_lookup);
        return rt::Level::Benign;
    }

private:
    CodeLookup m_lookup;
};

// Stands in for the customer file: which codes exist, and what a user would pick in the selection
// window.
struct Accounts {
    QStringList onFile { QStringLiteral("C001"), QStringLiteral("C900") };
    QStringList picks; // answers of the selection window, in order; none left: cancelled
    // The value each selection was opened at, noted even when it is then cancelled, so tests can
    // see both that it opened and where it started.
    QStringList startedAt;
    // Gives two functions, one that tells whether a code is on file and one that runs the
    // selection. Both hold a pointer to this object, so it must outlive the prompt that uses them;
    // the tests declare it first.
    CodeLookup lookup()
    {
        return { [this](const QString &code) { return onFile.contains(code); },
            [this](const QString &start) -> std::optional<QString> {
                startedAt << start;
                if (picks.isEmpty())
                    return std::nullopt;
                return picks.takeFirst();
            } };
    }
};

class Prompts : public ::testing::Test
{
protected:
    // Sets the globals that prompts take their date format and starting dates from: December 2026,
    // shown day first, so that 1 December reads 01/12/2026.
    void SetUp() override
    {
        GV_CSYSTEM.FM.DT = "@d6";
        GV_CSYSTEM.KM.CUR_START_DATE = rt::makeDate(2026, 12, 1);
        GV_CSYSTEM.KM.CUR_END_DATE = rt::makeDate(2026, 12, 31);
    }
    // The globals are shared with other tests, so the period and the format are emptied again.
    void TearDown() override
    {
        GV_CSYSTEM.FM.DT = "";
        GV_CSYSTEM.KM.CUR_START_DATE = 0;
        GV_CSYSTEM.KM.CUR_END_DATE = 0;
    }
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    ui::WindowContext context;
};

TEST_F(Prompts, DatePairsStartAtThePeriodAndRefuseAnEndBeforeTheStartEqualDatesPass)
{
    Accounts accounts;
    DatesAndAccounts prompt(context, accounts.lookup());
    windows.on(QStringLiteral("GetAccAR"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText(QStringLiteral("DATE1")), QStringLiteral("01/12/2026"));
        EXPECT_EQ(w.fieldText(QStringLiteral("DATE2")), QStringLiteral("31/12/2026"));
        EXPECT_NE(w.control(QStringLiteral("DATE1_CAL")), nullptr);
        EXPECT_NE(w.control(QStringLiteral("DATE2_CAL")), nullptr);
        // The account range starts at All, its entries and lookup buttons off.
        EXPECT_FALSE(w.isEnabled(QStringLiteral("ACC1_LOOKUP")));
        // 2 January 2027 is after the untouched end, 31 December 2026, so OK refuses the pair and
        // leaves the typed date in place.
        w.setFieldText(QStringLiteral("DATE1"), QStringLiteral("02/01/2027"));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.last().text, QStringLiteral("Ending value lower than starting value."));
        EXPECT_EQ(w.fieldText(QStringLiteral("DATE1")), QStringLiteral("02/01/2027"));
        // The same day at both ends is a valid range of one day.
        w.setFieldText(QStringLiteral("DATE1"), QStringLiteral("31/12/2026"));
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_FALSE(w.isOpen());
    });
    prompt.run();
    EXPECT_EQ(prompt.result(), 0);
    // Only the one refusal was shown, so the pair of equal dates passed without a message.
    EXPECT_EQ(messages.count(), 1);
    // Read after the window has closed: the answers hold values of their own and do not depend on
    // the controls.
    const PromptAnswers a = prompt.answers();
    EXPECT_EQ(a.date(QStringLiteral("DATE1")), rt::makeDate(2026, 12, 31));
    EXPECT_EQ(a.date(QStringLiteral("DATE2")), rt::makeDate(2026, 12, 31));
    EXPECT_EQ(a.text(QStringLiteral("ACC")), QStringLiteral("A"));
}

// Enter in an entry of a prompt presses its OK.
TEST_F(Prompts, EnterInAnEntryPressesOk)
{
    Accounts accounts;
    DatesAndAccounts prompt(context, accounts.lookup());
    windows.on(QStringLiteral("GetAccAR"), [&](ui::WindowManager &w) {
        // The real entry is needed to send it a key, since pressing through the window manager
        // would go past the handling of Enter.
        auto *to = qobject_cast<QLineEdit *>(w.control(QStringLiteral("DATE2")));
        ASSERT_NE(to, nullptr);
        to->setFocus();
        QTest::keyClick(to, Qt::Key_Return);
        EXPECT_FALSE(w.isOpen());
    });
    prompt.run();
    // The starting dates form a valid pair, so Enter alone is enough to confirm.
    EXPECT_EQ(prompt.result(), 0);
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(Prompts, ACodeNotOnFileOpensItsSelectionAPickReplacesItACancelKeepsItAndTheFocus)
{
    Accounts accounts;
    DatesAndAccounts prompt(context, accounts.lookup());
    windows.on(QStringLiteral("GetAccAR"), [&](ui::WindowManager &w) {
        EXPECT_TRUE(w.press(QStringLiteral("ACC_SEL")));
        EXPECT_TRUE(w.isEnabled(QStringLiteral("ACC1_LOOKUP")));
        // C0 is not on file, where only C001 and C900 exist, so OK opens the selection at it. No
        // picks are waiting, which counts as a cancel.
        w.setFieldText(QStringLiteral("ACC1"), QStringLiteral("C0"));
        w.setFieldText(QStringLiteral("ACC2"), QStringLiteral("C900"));
        // Cancelled: the typed value stays and the prompt stays open.
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(w.fieldText(QStringLiteral("ACC1")), QStringLiteral("C0"));
        // Asserted because the next line reads the last entry, which an empty list does not have.
        ASSERT_FALSE(accounts.startedAt.isEmpty());
        EXPECT_EQ(accounts.startedAt.last(), QStringLiteral("C0"));
        // C900 is on file, so no selection was opened for it.
        EXPECT_FALSE(accounts.startedAt.contains(QStringLiteral("C900")));
        // The lookup button starts at the entry's value; its pick replaces it.
        accounts.picks << QStringLiteral("C001");
        // The button opens the selection whatever the entry holds. The pick waiting in the list
        // goes into the entry, and the start noted for it is still C0.
        EXPECT_TRUE(w.press(QStringLiteral("ACC1_LOOKUP")));
        EXPECT_EQ(w.fieldText(QStringLiteral("ACC1")), QStringLiteral("C001"));
        EXPECT_EQ(accounts.startedAt.last(), QStringLiteral("C0"));
        // Now both codes are on file and C001 comes before C900, so nothing stands in the way of
        // OK.
        EXPECT_TRUE(w.press(QStringLiteral("OK")));
        EXPECT_FALSE(w.isOpen());
    });
    prompt.run();
    EXPECT_EQ(prompt.result(), 0);
    EXPECT_EQ(prompt.answers().text(QStringLiteral("ACC1")), QStringLiteral("C001"));
    EXPECT_EQ(prompt.answers().text(QStringLiteral("ACC")), QStringLiteral("S"));
    // Looked up on OK only while Selected: All passes whatever was typed before.
    EXPECT_TRUE(messages.texts().isEmpty());
}

// A report printing the account range it was built with, held at its first row until released.
class AnswerReport : public report::ReportProcedure
{
public:
    // Takes the answers by value but the two flags by reference: the report keeps its own answers,
    // while the test that owns the flags must keep them alive until the run has ended.
    AnswerReport(PromptAnswers answers, std::atomic<bool> &release, std::atomic<bool> &held)
        : m_answers(std::move(answers))
        , m_release(release)
        , m_held(held)
    {
        m_layout.detail(QStringLiteral("detail"), 200).field(QStringLiteral("FROM"), 0, 0, 2000, 200);
        m_rows = report::ListSource<int>({ 1, 2 });
    }
    QString procedureName() const override { return QStringLiteral("R_Answers"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }
    // Reports that it is held, then waits for the release. Once released the flag stays set, so
    // the second row passes without waiting.
    void takeRecord(report::ReportWriter &w) override
    {
        m_held = true;
        while (!m_release)
            QThread::msleep(2);
        // Read only after the release, so a change to the answers made during the hold would show
        // up in the printed text.
        w.set(QStringLiteral("FROM"), m_answers.text(QStringLiteral("ACC1")));
        w.print(QStringLiteral("detail"));
    }

private:
    PromptAnswers m_answers;
    std::atomic<bool> &m_release;
    std::atomic<bool> &m_held;
    report::ReportLayout m_layout;
    report::ListSource<int> m_rows;
};

TEST_F(Prompts, APromptConfirmedWhileAReportRunsChangesNothingOfTheRunButBecomesTheNextDefault)
{
    Accounts accounts;
    // Runs one remembering prompt to its OK with the given first account and returns its answers.
    // The starting dates and the second account are left as the prompt has them.
    const auto answer = [&](const QString &from) {
        DatesAndAccounts prompt(context, accounts.lookup(), true);
        windows.on(QStringLiteral("GetAccAR"), [from](ui::WindowManager &w) {
            w.press(QStringLiteral("ACC_SEL"));
            w.setFieldText(QStringLiteral("ACC1"), from);
            w.press(QStringLiteral("OK"));
        });
        prompt.run();
        EXPECT_EQ(prompt.result(), 0);
        return prompt.answers();
    };
    std::atomic<bool> release { false };
    std::atomic<bool> held { false };
    // The report is built from the first prompt's answers, C001, before the second prompt exists.
    AnswerReport report(answer(QStringLiteral("C001")), release, held);
    report::BandLog log;
    report::Progress progress;
    report::RunResult result;
    // Run on a thread of its own, so that this one is free to open a prompt meanwhile. The result
    // is written by that thread and read only after the wait below.
    QThread *worker = QThread::create([&] { result = report::runReport(report, progress, &log); });
    worker->start();
    // Makes sure the run is really under way, standing at its first row, before the second prompt
    // is confirmed.
    ASSERT_TRUE(waitFor([&] { return held.load(); }));
    // Only the effect on the remembered defaults matters here, so the returned answers are
    // dropped.
    answer(QStringLiteral("C900"));
    release = true;
    worker->wait();
    delete worker;
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    // Both rows were printed after the second prompt, and both still carry C001.
    EXPECT_EQ(log.texts(QStringLiteral("detail"), QStringLiteral("FROM")),
        (QStringList { QStringLiteral("C001"), QStringLiteral("C001") }));

    // The next opening starts at the last answer.
    DatesAndAccounts again(context, accounts.lookup(), true);
    windows.on(QStringLiteral("GetAccAR"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText(QStringLiteral("ACC1")), QStringLiteral("C900"));
        // Not only the code but also the choice of Selected was remembered; with All the entry
        // would be disabled.
        EXPECT_TRUE(w.isEnabled(QStringLiteral("ACC1")));
        w.press(QString());
    });
    again.run();
    EXPECT_EQ(again.result(), 1);
}

// ---------------------------------------------------------------------------------------------
// The hand-over: the previewer's zoom and whether pages were printed

TEST_F(ReportFrame, TheRunTellsWhetherTheUserPrintedAndOpensAtTheZoomItAsks)
{
    QTemporaryDir dir;
    bool print = true;
    QString shownZoom;
    // One script serves all the runs below, with print deciding whether it prints. The zoom is
    // read before that, as the window opens.
    PreviewDialogRunner old = setPreviewDialogRunner([&](QDialog &d) {
        if (auto *w = dynamic_cast<PreviewWindow *>(&d)) {
            shownZoom = w->statusZone(2);
            if (print) {
                // Printing goes to a file, so the test needs no printer and can check that
                // something was written.
                w->previewer().printer().setOutputFormat(QPrinter::PdfFormat);
                w->previewer().printer().setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
                w->printCurrent();
            }
        }
        return 0;
    });
    CountingReport printed(3);
    ReportFrameResult result = runReportFrame(printed);
    EXPECT_EQ(result.status, report::RunResult::Status::Completed);
    EXPECT_TRUE(result.printed);
    // Without options the preview opens at 100%.
    EXPECT_EQ(shownZoom, QStringLiteral("Zoom (100%)"));
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("printed.pdf"))).size(), 0);

    print = false;
    CountingReport closed(3);
    ReportFrameOptions options;
    options.zoom = QStringLiteral("Page Width");
    result = runReportFrame(closed, options);
    EXPECT_EQ(result.status, report::RunResult::Status::Completed);
    // The answer belongs to one run: printing in the run before does not carry over to this one.
    EXPECT_FALSE(result.printed);
    EXPECT_EQ(shownZoom, QStringLiteral("Page Width"));

    // Without records there is no preview and so no chance to print, which must answer false as
    // well.
    CountingReport none(0);
    EXPECT_FALSE(runReportFrame(none).printed);
    setPreviewDialogRunner(std::move(old));
}

// ---------------------------------------------------------------------------------------------
// Work tables

class WorkTables : public ::testing::Test
{
protected:
    // Each test gets a new folder and a new file name for the work table, set in the context
    // before the table is first opened, so that tests do not meet in one file.
    void SetUp() override
    {
        m_folder = rt::createTempDir(QStringLiteral("worktable"));
        ASSERT_FALSE(m_folder.isEmpty());
        m_paths.add(m_folder);
        db.setFileName(kmdata::WFILE02::info(), rt::freshWorkTableName(QStringLiteral("WFILE02"), m_folder));
    }
    abc::FileManager &table() { return kmdata::Access_WFILE02(db); }
    // Fills the record buffer only; the build's append writes it. The buffer is cleared first, or
    // fields of the row before would be carried into this one.
    void row(const char *account)
    {
        table().clearBuffer();
        kmdata::WFILE02_RECORD(db).ACC_CODE = account;
    }
    // Reads the account codes in the order of the table's key, opening the table if need be. The
    // loop ends at the first next that fails, which is normally the end of the rows.
    QStringList accounts()
    {
        QStringList out;
        abc::FileManager &t = table();
        if (!t.isOpen())
            EXPECT_TRUE(t.openFile().ok());
        t.set(t.info().keyIndex("DYN_IX"));
        while (t.next().ok())
            out << kmdata::WFILE02_RECORD(db).ACC_CODE.str();
        return out;
    }

    // Holds the table and its record buffer. The rows that the tests fill and those they read back
    // pass through the same buffer.
    abc::Context db { kmdata::registry() };
    report::Progress progress;
    rt::ScriptedMessages messages;
    QString m_folder;

private:
    rt::TempPaths m_paths;
};

TEST_F(WorkTables, AFillIsOneUnitWithItsKeyAndTheRunsTableGoesWhenTheRunEnds)
{
    {
        report::RunContext run(progress);
        WorkTableBuild build(table(), run);
        // An error converts to true, so ASSERT_FALSE on the build's calls means that they
        // succeeded.
        ASSERT_FALSE(build.clear(worktable::kClearWfile02));
        ASSERT_FALSE(build.open());
        // Added out of order on purpose: only the key that finish builds can bring them out as
        // C100, C200, C300.
        for (const char *account : { "C300", "C100", "C200" }) {
            row(account);
            EXPECT_EQ(build.append(worktable::kAddWfile02), WorkTableBuild::Added::Written);
            build.status(QStringLiteral("Reading record ") + QString::fromLatin1(account));
        }
        const int key = table().info().keyIndex("DYN_IX");
        ASSERT_FALSE(build.finish(key, { { table().columnOf("ACC_CODE"), false } }, worktable::kBuildIndex));
        // The text of finish has replaced the last "Reading record" status, so progress shows the
        // step now under way.
        EXPECT_EQ(progress.text(), QStringLiteral("Building report index ...."));
        EXPECT_EQ(accounts(), (QStringList { "C100", "C200", "C300" }));
        // Ends the run here, while the build still exists, and takes the table with it.
        run.cleanup();
    }
    std::int64_t n = -1;
    // Several outcomes are right: the table may fail to open, or it may open or count as empty.
    // Only rows left over from the run would fail the test.
    EXPECT_FALSE(table().openFile().ok() && table().records(n).ok() && n > 0);
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(WorkTables, EachFailureShowsItsMessageWithTheDriversTextAndEndsTheRunOrGoesOn)
{
    using Added = WorkTableBuild::Added;
    // One line for each kind of failure: the message used, what append must answer, whether the
    // error is left for the run or shown at once, and the start of the text with its title.
    const struct {
        const WorkTableMessage *message;
        Added added;
        bool ends;
        const char *text;
        const char *title;
    } cases[] = {
        { &worktable::kAddWfile02, Added::EndRun, true, "Unable to add record(wfile02) for report generation.|File error =",
            "Information Window" },
        { &worktable::kAdd, Added::EndRun, true, "Unable to add record for report generation.|File error =",
            "Information Window" },
        { &worktable::kAddWfile03Order, Added::SkipOrder, false,
            "Unable to add record for report generation.(wfile03)|File error =", "Process Error" },
        { &worktable::kAddMayBeWrong, Added::StopFill, false,
            "Unable to add record for report generation.|Report generated may not be correct.|File error =",
            "Information Window" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Messages are counted per case, so those of the case before must go.
        messages.clear();
        report::RunContext run(progress);
        WorkTableBuild build(table(), run);
        ASSERT_FALSE(build.clear(worktable::kClearWfile02));
        ASSERT_FALSE(build.open());
        row("C100");
        // The first row shows that the message passed in has no effect as long as the write
        // succeeds.
        ASSERT_EQ(build.append(*c.message), Added::Written);
        // A table no longer open refuses the next row.
        table().close();
        row("C200");
        EXPECT_EQ(build.append(*c.message), c.added);
        const QString prefix = QString::fromLatin1(c.text);
        if (c.ends) {
            EXPECT_TRUE(build.error().text.startsWith(prefix));
            // Longer than the prefix, so the driver's own text really follows "File error =".
            EXPECT_GT(build.error().text.size(), prefix.size());
            EXPECT_EQ(build.error().title, QString::fromLatin1(c.title));
            // An error that ends the run is handed back in the build and not shown here, or the
            // user would see it twice.
            EXPECT_TRUE(messages.texts().isEmpty());
        } else {
            // The other kinds work the opposite way: the message is shown at once and the build
            // carries no error, so the run can go on.
            EXPECT_FALSE(build.error());
            ASSERT_EQ(messages.count(), 1);
            EXPECT_TRUE(messages.last().text.startsWith(prefix));
            EXPECT_EQ(messages.last().title, QString::fromLatin1(c.title));
        }
        // After a stop nothing more is written, and the run ends or goes on as the failure said.
        if (c.added == Added::StopFill)
            EXPECT_EQ(build.append(*c.message), Added::StopFill);
        // The next pass clears and opens a table for a new run, so this one has to let go of its
        // own first.
        run.cleanup();
    }

    // The key's build: one failure ends the run, the other says the report may be wrong.
    for (const WorkTableMessage *message : { &worktable::kBuildIndex, &worktable::kBuildIndexMayBeWrong }) {
        messages.clear();
        report::RunContext run(progress);
        WorkTableBuild build(table(), run);
        // The key of a table that was never made cannot be built.
        ASSERT_FALSE(build.clear(worktable::kClearWfile02));
        // There was no open before this, so the table does not exist and the key cannot be built.
        // That brings out the failure without damaging any file.
        const report::Error e = build.finish(
            table().info().keyIndex("DYN_IX"), { { table().columnOf("ACC_CODE"), false } }, *message);
        // The two messages are told apart by address, as the list above holds pointers to them.
        if (message == &worktable::kBuildIndex) {
            EXPECT_TRUE(e.text.startsWith(QStringLiteral("Unable to build index file.|File error =")));
            EXPECT_TRUE(messages.texts().isEmpty());
        } else {
            // No error comes back, so the report goes on with a warning. This text is compared
            // whole, for it carries no driver's text.
            EXPECT_FALSE(e);
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages.last().text, QStringLiteral("Unable to build index file.|Report may be not correct."));
        }
        run.cleanup();
    }
}

TEST_F(WorkTables, RowsComeByTheirKeyExactOrCaseBlindTiesAsAddedAndFiguresAsWritten)
{
    db.setFileName(kmdata::WLEDGER::info(), rt::freshWorkTableName(QStringLiteral("WLEDGER"), m_folder));
    abc::FileManager &work = kmdata::Access_WLEDGER(db);
    // A reference to the table's one record buffer: it is filled before each append, and below it
    // shows whichever row was read last.
    kmdata::WLEDGER_Record &w = kmdata::WLEDGER_RECORD(db);
    report::RunContext run(progress);
    WorkTableBuild build(work, run);
    ASSERT_FALSE(build.clear(worktable::kClear));
    ASSERT_FALSE(build.open());
    // A sum of nothing has no places, an amount its field's: each reads back so.
    const std::pair<const char *, rt::Decimal> rows[] = { { "b", rt::Decimal() },
        { "A", *rt::Decimal::parse(QStringLiteral("1.50")) }, { "a", *rt::Decimal::parse(QStringLiteral("-2.123456")) },
        { "B", *rt::Decimal::parse(QStringLiteral("7")) }, { "a", *rt::Decimal::parse(QStringLiteral("0.0000")) } };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        work.clearBuffer();
        w.DOC_NO = rows[i].first;
        // The position in the list serves as the row's name, so the results below show which of
        // two equal texts came first.
        w.SECTION = std::int16_t(i);
        setWorkFigure(w, 0, rows[i].second);
        ASSERT_EQ(build.append(worktable::kAdd), WorkTableBuild::Added::Written);
    }
    // No key is built here. The rows stay as written, and each read below makes an order of its
    // own.
    ASSERT_FALSE(build.finish(-1, {}, worktable::kAdd));
    // Orders the table anew and lists the rows as SECTION:figure. The count is known before open,
    // and open must come before the first next.
    const auto read = [&](const std::vector<const char *> &fields, const char *key) {
        KeyOrderRows order;
        EXPECT_FALSE(orderWorkTable(work, fields, order, QStringLiteral("test"), key));
        EXPECT_EQ(order.rowCount(), 5);
        EXPECT_FALSE(order.open());
        QStringList out;
        while (order.next())
            out << QString::number(w.SECTION) + u':' + workFigure(w, 0).toString();
        return out;
    };
    // Exactly, in code-point order: capitals first.
    EXPECT_EQ(read({ "DOC_NO" }, "EXACT_IX"), (QStringList { "1:1.50", "3:7", "2:-2.123456", "4:0.0000", "0:0" }));
    // As case-insensitive keys compare, "a" and "A" one text; down as well as up.
    EXPECT_EQ(read({ "DOC_NO" }, "DYN_IX"), (QStringList { "1:1.50", "2:-2.123456", "4:0.0000", "0:0", "3:7" }));
    // The minus turns round the groups but not the ties: b and B come first, still as 0 then 3,
    // followed by A, a and a as 1, 2, 4.
    EXPECT_EQ(read({ "-DOC_NO" }, "DYN_IX"), (QStringList { "0:0", "3:7", "1:1.50", "2:-2.123456", "4:0.0000" }));
    // By a figure: the stored value orders, not its text.
    EXPECT_EQ(read({ "FIGURE" }, "DYN_IX"), (QStringList { "2:-2.123456", "0:0", "4:0.0000", "1:1.50", "3:7" }));
    run.cleanup();
}

} // namespace

TEST_F(WorkTables, AFilledTableIsReadInItsKeysOrderAndAStoppedFillPrintsNothing)
{
    KeyOrderRows rows;
    // Makes the callback that writes the rows. It refers to the caller's list instead of copying
    // it, so the list must live until the fill has run.
    const auto fill = [&](const std::vector<std::pair<const char *, const char *>> &accounts, bool stop) {
        return [&accounts, stop, this](WorkTableBuild &build) {
            for (const auto &[account, name] : accounts) {
                row(account);
                kmdata::WFILE02_RECORD(db).ACC_NAME = name;
                // A refused row ends the fill at once, and the false tells fillOrderedWorkTable to
                // print nothing.
                if (build.append(worktable::kAdd) != WorkTableBuild::Added::Written)
                    return false;
            }
            // With stop set, all the rows are written and only then is the fill called off, so the
            // empty result below is not just a table without rows.
            return !stop;
        };
    };
    // Down by name; equal names keep the order they were written in.
    const std::vector<std::pair<const char *, const char *>> accounts
        = { { "C1", "Bea" }, { "C2", "Cal" }, { "C3", "Bea" }, { "C4", "Ann" }, { "C5", "bea" } };
    QString first;
    {
        // A run in a scope of its own, so that it has ended, and its table is gone, before the
        // checks that follow.
        report::RunContext run(progress);
        ASSERT_FALSE(
            fillOrderedWorkTable(table(), run, fill(accounts, false), { "-ACC_NAME" }, rows, QStringLiteral("R_Test")));
        EXPECT_EQ(rows.rowCount(), 5);
        ASSERT_FALSE(rows.open());
        QStringList read;
        while (rows.next())
            read << kmdata::WFILE02_RECORD(db).ACC_CODE.str();
        // Down by name gives Cal, then the three spellings of Bea, then Ann. C1, C3 and C5 count
        // as equal although C5 is in small letters, and so keep their written order.
        EXPECT_EQ(read, (QStringList { "C2", "C1", "C3", "C5", "C4" }));
        // Noted while the run still has its table, to be compared with the name that the next run
        // gets.
        first = table().fileName();
    }
    // The run's table went when the run ended.
    std::int64_t n = -1;
    EXPECT_FALSE(table().openFile().ok() && table().records(n).ok() && n > 0);
    // The check above may have opened the table, so it is closed before the next run sets up its
    // own.
    table().close();

    // A fill that stops leaves nothing to read, and the next run fills a table of its own.
    report::RunContext run(progress);
    // Stopping is not an error: the call succeeds, and the rows can be opened but give nothing.
    ASSERT_FALSE(fillOrderedWorkTable(table(), run, fill(accounts, true), { "ACC_NAME" }, rows, QStringLiteral("R_Test")));
    ASSERT_FALSE(rows.open());
    EXPECT_FALSE(rows.next());
    EXPECT_NE(table().fileName(), first);
    run.cleanup();
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST(CaseInsensitiveOrderText, AKeyOnItOrdersTextsAsTheCaseInsensitiveComparison)
{
    // Accents, letters that fold to others, characters past the basic plane and blanks: a nocase
    // key on the texts themselves orders several of these otherwise.
    const QStringList texts = { QString(), QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("ab"),
        QStringLiteral("Ab "), QStringLiteral("b"), QStringLiteral("Émile"), QStringLiteral("émile"),
        QStringLiteral("Eve"), QStringLiteral("Eli"), QStringLiteral("ß"), QStringLiteral("ss"),
        QStringLiteral("Σ"), QStringLiteral("ς"), QStringLiteral("σ"), QStringLiteral("İ"), QStringLiteral("i"),
        QStringLiteral("_x"), QStringLiteral("[x"), QStringLiteral("Zed"), QStringLiteral("\U0001D400"),
        QStringLiteral("\U00010400"), QStringLiteral("\U00010428"), QStringLiteral("\uFF21"), QStringLiteral("\uFF41"),
        QStringLiteral("a b"), QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("9") };
    // The two comparisons promise only the sign of their result, not its size, so both are brought
    // to -1, 0 or 1 before they are compared.
    const auto sign = [](int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; };
    // Each text is paired with each, itself included and both ways round, 29 times 29 or 841
    // pairs, so equality and symmetry are checked along with the order.
    for (const QString &a : texts)
        for (const QString &b : texts)
            EXPECT_EQ(sign(store::compareNoCase(caseInsensitiveOrderText(a), caseInsensitiveOrderText(b))),
                sign(QString::compare(a, b, Qt::CaseInsensitive)))
                << qPrintable(a) << " / " << qPrintable(b);
}
