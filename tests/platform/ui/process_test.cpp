/*
 * Runs work under a progress window and checks the result code, the texts shown and the questions
 * asked. Work given to setWork runs on a thread of its own and meets the test through atomics and
 * the Progress object. Work given to setSlices is called again and again until it returns false,
 * with the event loop turning in between. Button presses come from handlers registered under the
 * window's name before run() is called, since run() does not return until the window is done.
 * ProgressDialog is driven directly, without a run.
 */
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/progresspanel.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

// Each test makes its window as a local, so these members are built before it and outlive it.
class Process : public ::testing::Test
{
protected:
    ui::WindowContext ctx;
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
};

TEST_F(Process, WorkerRunsToTheEndAndCompletes)
{
    ui::ProcessWindow w(ctx, "ProcessImport", "Importing");
    // Starts as true, so a false at the end can only come from the work having run on another
    // thread.
    std::atomic<bool> onGuiThread { true };
    const auto gui = std::this_thread::get_id();
    w.setWork([&](ui::Progress &p) {
        onGuiThread = std::this_thread::get_id() == gui;
        p.setRange(100);
        for (int i = 0; i < 100 && !p.isCancelled(); ++i) {
            p.setText(QStringLiteral("Record %1").arg(i + 1));
            p.advance();
        }
    });
    EXPECT_EQ(w.run(), ui::RequestCompleted);
    EXPECT_FALSE(onGuiThread);
    EXPECT_EQ(w.progress().value(), 100);
    // The last pass has i = 99 and sets "Record 100", so the final text must reach the field even
    // if earlier ones were skipped.
    EXPECT_EQ(w.fieldText("Text"), QStringLiteral("Record 100"));
}

TEST_F(Process, CancelStopsTheWorker)
{
    ui::ProcessWindow w(ctx, "ProcessImport", "Importing");
    std::atomic<bool> started { false };
    w.setWork([&](ui::Progress &p) {
        started = true;
        while (!p.isCancelled())
            std::this_thread::yield();
    });
    windows.on("ProcessImport", [&](ui::WindowManager &win) {
        // Cancel is pressed only once the worker is in its loop, so the test covers stopping
        // running work. Events are processed meanwhile so the window stays alive.
        while (!started)
            QCoreApplication::processEvents();
        EXPECT_TRUE(win.press("Cancel"));
        // The worker ends only after it sees the cancel flag, so this returns only if the press
        // set it.
        static_cast<ui::ProcessWindow &>(win).waitFinished();
    });
    EXPECT_EQ(w.run(), ui::RequestCancelled);
}

TEST_F(Process, CancelWithAQuestionStopsOnlyOnYes)
{
    ui::ProcessWindow w(ctx, "ProcessImport", "Importing");
    w.setCancelQuestion(QStringLiteral("Abort process?"));
    std::atomic<bool> started { false };
    w.setWork([&](ui::Progress &p) {
        started = true;
        while (!p.isCancelled())
            std::this_thread::yield();
    });
    windows.on("ProcessImport", [&](ui::WindowManager &win) {
        while (!started)
            QCoreApplication::processEvents();
        // Answers are used in the order queued: the first press meets No and leaves the worker
        // running, the second meets Yes.
        messages.answer(rt::Button::No).answer(rt::Button::Yes);
        EXPECT_TRUE(win.press("Cancel"));
        EXPECT_FALSE(static_cast<ui::ProcessWindow &>(win).progress().isCancelled());
        EXPECT_TRUE(win.press("Cancel"));
        static_cast<ui::ProcessWindow &>(win).waitFinished();
    });
    EXPECT_EQ(w.run(), ui::RequestCancelled);
    EXPECT_EQ(messages.texts(), (QStringList { "Abort process?", "Abort process?" }));
}

TEST_F(Process, SlicesLeaveTheEventLoopRunning)
{
    ui::ProcessWindow w(ctx, "ProcessRebuild", "Rebuilding");
    int done = 0;
    int ticks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    // An interval of 0 fires whenever the event loop gets a turn, so ticks stays 0 if the slices
    // never give way to it.
    other.start(0);
    w.setSlices(
        [&](ui::Progress &p) {
            p.setRange(20);
            p.setValue(++done);
            // Each step takes longer than the slice's budget, so every step is a slice of its own.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
            while (std::chrono::steady_clock::now() < until) { }
            // True asks for another call. The twentieth call sets done to 20 and returns false,
            // which ends the run.
            return done < 20;
        },
        1);
    EXPECT_EQ(w.run(), ui::RequestCompleted);
    EXPECT_EQ(done, 20);
    EXPECT_GT(ticks, 0);
}

TEST_F(Process, TheCountersShowWhatWasSentFailedAndHowMuchIsDone)
{
    ui::ProcessWindow w(ctx, "ProcessSend", "Sending");
    w.showCounters();
    int left = 4;
    w.setSlices([&](ui::Progress &p) {
        p.setRange(4);
        if (left == 0)
            return false;
        // The test sees the value before the decrement: the calls meet 4, 3, 2 and 1, so the third
        // counts as an error and the other three as sent. A fifth call finds 0 and ends the run.
        if (left-- == 2)
            p.addError();
        else
            p.addSent();
        p.advance();
        return true;
    });
    EXPECT_EQ(w.run(), ui::RequestCompleted);
    // Counts are padded with zeros to four digits.
    EXPECT_EQ(w.fieldText("SEND"), QStringLiteral("0003"));
    EXPECT_EQ(w.fieldText("NOTSEND"), QStringLiteral("0001"));
    EXPECT_EQ(w.fieldText("PROGRESS_PCTTEXT"), QStringLiteral("100%"));
}

// The window of work on the GUI thread hears Cancel, and closing it, once each; work that cannot stop
// shows no Cancel.
TEST(ProgressDialog, CancelAndClosingAreHeardOnceEach)
{
    ui::ProgressDialog window(nullptr, "Building", { 2, false, false }, "&Cancel");
    window.open("Building....");
    EXPECT_EQ(window.dialog()->windowTitle(), QStringLiteral("Building...."));
    window.panel().setLine(1, "Process: 1");
    EXPECT_EQ(window.panel().line(1)->text(), QStringLiteral("Process: 1"));
    EXPECT_FALSE(window.cancelPressed());
    window.panel().cancelButton()->click();
    // Asking also clears the press, so the same click is not reported again by the next call.
    EXPECT_TRUE(window.cancelPressed());
    EXPECT_FALSE(window.cancelPressed());
    // Closing the dialog counts as a cancel too, but does not hide it; only close() does.
    window.dialog()->reject();
    EXPECT_TRUE(window.cancelPressed());
    EXPECT_TRUE(window.dialog()->isVisible()); // shown again while the work asks what to do
    window.close();
    EXPECT_FALSE(window.dialog()->isVisible());

    ui::ProgressDialog steady(nullptr, "Steady", { 1, false, false }, QString());
    EXPECT_EQ(steady.panel().cancelButton(), nullptr);
    // Searching the whole dialog also rules out a button placed outside the panel.
    EXPECT_EQ(steady.dialog()->findChildren<QAbstractButton *>().size(), 0);
}

TEST_F(Process, FailureIsShownAndTheRunIsNotCompleted)
{
    ui::ProcessWindow w(ctx, "ProcessImport", "Importing");
    w.setWork([](ui::Progress &p) { p.fail(QStringLiteral("Unable to read the import file.")); });
    // Failed work gives the same code as cancelled work, though nobody pressed Cancel; the message
    // is what tells them apart.
    EXPECT_EQ(w.run(), ui::RequestCancelled);
    EXPECT_EQ(messages.texts(), QStringList { "Unable to read the import file." });
}

TEST_F(Process, AWindowClosedBeforeItsWorkEndsWaitsForIt)
{
    // Declared outside the block so that the worker can still write to it while the window is
    // being destroyed.
    std::atomic<bool> finished { false };
    {
        ui::ProcessWindow w(ctx, "ProcessImport", "Importing");
        w.setWork([&](ui::Progress &p) {
            while (!p.isCancelled())
                std::this_thread::yield();
            finished = true;
        });
        // Unlike run(), open() returns while the work is still going. The worker loops until it is
        // cancelled, so closing and destroying the window must both cancel it and wait, or
        // finished would still be false below.
        ASSERT_TRUE(w.open());
        w.close();
    }
    EXPECT_TRUE(finished);
}

} // namespace
