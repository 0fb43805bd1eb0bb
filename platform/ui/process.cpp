/*
 * Keeps a window responsive while long work runs and closes it when the work ends. The work, on a
 * worker thread or in slices on the GUI thread, writes its state into a shared Progress, and a GUI
 * timer copies that state to the panel, so a worker needs no widget. Both ways end in the closure
 * made in Init, which shows the last state and posts the response. Init chooses the way once, so
 * work, slices and counters must be set before the window opens. Cancelling is a flag that the
 * work has to poll.
 */
#include "platform/ui/process.h"

#include "platform/rt/messages.h"
#include "platform/ui/progresspanel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>

namespace ui
{

// The mutex guards each field but the atomic flag. Getters lock one at a time, so a total and a
// value read in turn may stem from different moments.
struct Progress::Private {
    mutable QMutex mutex;
    qint64 total = 0;
    qint64 value = 0;
    QString text;
    QString failure;
    qint64 sent = 0;
    qint64 errors = 0;
    bool noRecords = false;
    std::atomic<bool> cancelled { false };
};

Progress::Progress()
    : d(std::make_unique<Private>())
{
}

Progress::~Progress() = default;

void Progress::setRange(qint64 total)
{
    QMutexLocker lock(&d->mutex);
    d->total = total;
}

void Progress::setValue(qint64 done)
{
    QMutexLocker lock(&d->mutex);
    d->value = done;
}

void Progress::advance(qint64 by)
{
    QMutexLocker lock(&d->mutex);
    d->value += by;
}

void Progress::setText(const QString &text)
{
    QMutexLocker lock(&d->mutex);
    d->text = text;
}

// The last message wins; an empty one counts as no failure when the work ends.
void Progress::fail(const QString &message)
{
    QMutexLocker lock(&d->mutex);
    d->failure = message;
}

void Progress::addSent(qint64 by)
{
    QMutexLocker lock(&d->mutex);
    d->sent += by;
}

void Progress::addError(qint64 by)
{
    QMutexLocker lock(&d->mutex);
    d->errors += by;
}

void Progress::noRecords()
{
    QMutexLocker lock(&d->mutex);
    d->noRecords = true;
}

qint64 Progress::sent() const
{
    QMutexLocker lock(&d->mutex);
    return d->sent;
}

qint64 Progress::errors() const
{
    QMutexLocker lock(&d->mutex);
    return d->errors;
}

bool Progress::foundNoRecords() const
{
    QMutexLocker lock(&d->mutex);
    return d->noRecords;
}

bool Progress::isCancelled() const
{
    return d->cancelled.load();
}

void Progress::cancel()
{
    d->cancelled.store(true);
}

qint64 Progress::total() const
{
    QMutexLocker lock(&d->mutex);
    return d->total;
}

qint64 Progress::value() const
{
    QMutexLocker lock(&d->mutex);
    return d->value;
}

QString Progress::text() const
{
    QMutexLocker lock(&d->mutex);
    return d->text;
}

QString Progress::failure() const
{
    QMutexLocker lock(&d->mutex);
    return d->failure;
}

struct ProcessWindow::Private {
    Work work;
    Slice slice;
    int budgetMs = 40;
    Progress progress;
    QString title;
    QString cancelQuestion;
    bool counters = false;
    ProgressPanel panel;
    bool shown = false;
    QThread *thread = nullptr;
    // Receives the work's end; it dies with the window, so a late end reaches nothing.
    std::unique_ptr<QObject> guard;
    QTimer *refresh = nullptr;
    QTimer *slices = nullptr;
    bool finished = false;

    void show()
    {
        if (!shown)
            return;
        const qint64 total = progress.total();
        panel.setProgress(progress.value(), total);
        panel.setLine(0, progress.text());
        panel.setCounters(progress.sent(), progress.errors(), progress.value(), total);
    }

    // Blocks the calling thread until the worker returns, since the worker still uses `work` and
    // `progress` here; work that does not poll isCancelled holds it to its own end. A second call
    // finds the thread null and does not wait again.
    void stop()
    {
        if (slices)
            slices->stop();
        if (thread) {
            progress.cancel();
            thread->wait();
            delete thread;
            thread = nullptr;
        }
    }
};

ProcessWindow::ProcessWindow(WindowContext &context, const QString &procedure, const QString &title)
    : WindowManager(context, procedure)
    , p(std::make_unique<Private>())
{
    p->title = title;
}

ProcessWindow::~ProcessWindow()
{
    p->guard.reset();
    p->stop();
}

void ProcessWindow::setWork(Work work)
{
    p->work = std::move(work);
}

void ProcessWindow::setCancelQuestion(const QString &question)
{
    p->cancelQuestion = question;
}

void ProcessWindow::showCounters()
{
    p->counters = true;
}

void ProcessWindow::setSlices(Slice slice, int budgetMs)
{
    p->slice = std::move(slice);
    p->budgetMs = std::max(1, budgetMs);
}

Progress &ProcessWindow::progress()
{
    return p->progress;
}

bool ProcessWindow::finished() const
{
    return p->finished;
}

// Call it on the GUI thread after Init: the closure made there sets `finished`, and until then
// this loops on.
void ProcessWindow::waitFinished()
{
    while (!p->finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

rt::Level ProcessWindow::Init()
{
    setTitle(p->title);
    p->panel.build(window(), layout(), { 1, true, p->counters }, [this](QBoxLayout *row) {
        return addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"),
            [this] {
                // Cancel raises the flag and no more; the window stays until the work sees it and
                // ends.
                if (p->cancelQuestion.isEmpty() || rt::confirm(p->cancelQuestion))
                    p->progress.cancel();
            },
            row);
    });
    p->shown = true;

    p->guard = std::make_unique<QObject>();
    QObject *guard = p->guard.get();
    auto done = [this] {
        if (p->finished)
            return;
        // Set first, as a box shown below may handle events and bring a second end here.
        p->finished = true;
        if (p->slices)
            p->slices->stop();
        if (p->refresh)
            p->refresh->stop();
        p->show();
        const QString failure = p->progress.failure();
        // A failure takes the place of the no-records notice; that notice alone still counts as
        // completed.
        if (!failure.isEmpty())
            rt::message(failure, rt::kInformationWindow, rt::Icon::Exclamation);
        else if (p->progress.foundNoRecords())
            rt::message(QStringLiteral("There are no records available to process."), QStringLiteral("No Records"));
        post(failure.isEmpty() && !p->progress.isCancelled() ? RequestCompleted : RequestCancelled);
    };

    p->refresh = new QTimer(guard);
    p->refresh->setInterval(100);
    QObject::connect(p->refresh, &QTimer::timeout, guard, [this] { p->show(); });
    p->refresh->start();

    if (p->work) {
        p->thread = QThread::create([this] { p->work(p->progress); });
        // The signal comes from the worker thread; queued to the guard, it runs `done` on the GUI
        // thread.
        QObject::connect(p->thread, &QThread::finished, guard, done, Qt::QueuedConnection);
        p->thread->start();
    } else if (p->slice) {
        p->slices = new QTimer(guard);
        p->slices->setInterval(0);
        QObject::connect(p->slices, &QTimer::timeout, guard, [this, done] {
            QElapsedTimer clock;
            clock.start();
            // With a budget of 40 ms and slices of 15 ms the clock reads 15, 30, 45: three slices
            // run, then the event loop gets its turn. The flag is checked before each slice, so a
            // cancel lets the running one finish.
            do {
                if (p->progress.isCancelled() || !p->slice(p->progress)) {
                    done();
                    return;
                }
            } while (clock.elapsed() < p->budgetMs);
        });
        p->slices->start();
    } else {
        // With nothing to run the window still ends, but from the event loop, so that it does not
        // close inside Init.
        QTimer::singleShot(0, guard, done);
    }
    return rt::Level::Benign;
}

void ProcessWindow::Kill()
{
    // The guard goes first, so the end of the thread that stop waits for no longer reaches `done`.
    // Its child timers go with it, hence their pointers are cleared before stop looks at them.
    p->guard.reset();
    p->refresh = nullptr;
    p->slices = nullptr;
    p->stop();
    WindowManager::Kill();
}

void ProcessWindow::unscripted()
{
    waitFinished();
}

} // namespace ui
