#pragma once

#include "platform/ui/window.h"

#include <QString>

#include <functional>
#include <memory>

namespace ui
{

// What long work sees of its window: where it is, and whether the user cancelled. Safe from any
// thread.
class Progress
{
public:
    Progress();
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void setRange(qint64 total);
    void setValue(qint64 done);
    void advance(qint64 by = 1);
    void setText(const QString &text);
    // The work's failure, shown when it ends.
    void fail(const QString &message);
    // Items done well and items that failed, for a window that shows its counters.
    void addSent(qint64 by = 1);
    void addError(qint64 by = 1);
    // The work found nothing to process: the window ends with the platform's notice.
    void noRecords();

    bool isCancelled() const;
    void cancel();

    qint64 total() const;
    qint64 value() const;
    QString text() const;
    QString failure() const;
    qint64 sent() const;
    qint64 errors() const;
    bool foundNoRecords() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A process window (ProcessClass): one progress bar, a text and Cancel, while long work runs
// either on a worker thread (work that opens its own database connection) or in short slices on
// the GUI thread. The window never blocks: it follows the work through a guard object that dies
// with it. When the work ends the window closes: completed, or cancelled when the user cancelled
// or the work failed (its failure is shown). A run that sends or writes items one by one shows
// the counter slots beside Cancel: "Sent:" and "Error:" (four digits) and the percentage done.
class ProcessWindow : public WindowManager
{
public:
    // Runs on a worker thread; it must not touch the window's context or widgets.
    using Work = std::function<void(Progress &)>;
    // Runs on the GUI thread a step at a time; returns false when there is nothing left.
    using Slice = std::function<bool(Progress &)>;

    ProcessWindow(WindowContext &context, const QString &procedure, const QString &title);
    ~ProcessWindow() override;

    void setWork(Work work);
    void setSlices(Slice slice, int budgetMs = 40);
    // Cancel asks this question first and goes on with the work unless it is answered Yes.
    void setCancelQuestion(const QString &question);
    // Before the window opens: shows the counter slots.
    void showCounters();

    Progress &progress();
    // Runs the event loop until the work ends (tests, and scripted runs).
    void waitFinished();
    bool finished() const;

    rt::Level Init() override;
    void Kill() override;
    void unscripted() override;

private:
    struct Private;
    std::unique_ptr<Private> p;
};

} // namespace ui
