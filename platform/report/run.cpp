/*
 * Runs a report from preparation to finished pages, either on the caller's thread or on a worker
 * that lets others read the pages as they appear. A run prepares the procedure, opens its rows,
 * creates the spool folder and writer, feeds the accepted rows through and returns a result.
 * Cancelling only sets a flag, which the run polls between its steps. Progress values, page lists
 * and observers are shared between threads, so each has its own lock or atomic.
 */
#include "platform/report/run.h"

#include "platform/rt/errorclass.h"

#include <QThread>

#include <optional>

namespace report
{

void Progress::setPercent(int percent)
{
    percent = std::clamp(percent, 0, 100);
    // The swap and the comparison are one atomic step, and an unchanged percent is not announced:
    // rows 101 and 102 of 10000 both give 1.
    if (m_percent.exchange(percent) != percent)
        notify();
}

void Progress::setText(const QString &text)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_text == text)
            return;
        m_text = text;
    }
    // The text's lock has to be released by now: notify() takes it again through text(), and a
    // QMutex is not recursive.
    notify();
}

QString Progress::text() const
{
    QMutexLocker lock(&m_mutex);
    return m_text;
}

void Progress::setObserver(Observer observer)
{
    // Waits for an observer call that is under way, so an observer that calls this itself would
    // deadlock.
    QMutexLocker lock(&m_observerMutex);
    m_observer = std::move(observer);
}

// The observer runs under its lock, so that one taken away is never called afterwards: it must not
// change the progress itself (it may cancel).
void Progress::notify()
{
    const QString shown = text();
    QMutexLocker lock(&m_observerMutex);
    if (m_observer)
        m_observer(m_percent.load(), shown);
}

RunContext::~RunContext()
{
    cleanup();
}

void RunContext::cleanup()
{
    // Each function is taken off the list before it is called, so it runs once even though
    // cleanup() is called again by the destructor. One registered during the clean-up is run by
    // the same loop.
    while (!m_cleanups.empty()) {
        std::function<void()> f = std::move(m_cleanups.back());
        m_cleanups.pop_back();
        if (f)
            f();
    }
}

namespace
{

// Does the final work on every way out of runReport(), with kill() before the registered
// clean-ups. It is declared after the context it uses and before the spool and writer, so it runs
// once those are gone and while the context still exists.
struct KillGuard {
    ReportProcedure &procedure;
    RunContext &context;
    ~KillGuard()
    {
        procedure.kill();
        context.cleanup();
    }
};

RunResult failed(const Error &e)
{
    RunResult r;
    r.status = RunResult::Status::Failed;
    r.message = e;
    return r;
}

RunResult cancelled(int records)
{
    RunResult r;
    r.status = RunResult::Status::Cancelled;
    r.records = records;
    return r;
}

} // namespace

RunResult runReport(ReportProcedure &procedure, Progress &progress, BandSink *log, rt::ERRORCLASS *errors,
    const SpoolPageSink::Listener &pageMade)
{
    // Declared first and therefore destroyed last, so the procedure's name still holds while
    // kill() runs.
    std::optional<rt::ProcedureNameScope> named;
    if (errors)
        named.emplace(*errors, procedure.procedureName());
    RunContext context(progress);
    KillGuard guard { procedure, context };
    // Text and percent start afresh, but the cancel flag is left alone: a cancel made before the
    // run takes effect right after prepare().
    progress.setText(QString());
    progress.setPercent(0);

    if (Error e = procedure.prepare(context))
        return failed(e);
    if (progress.isCancelled())
        return cancelled(0);

    RowSource &rows = procedure.rows();
    if (Error e = rows.open())
        return failed(e);
    progress.setText(QString());

    auto spool = SpoolFolder::create();
    if (!spool.ok())
        return failed(spool.error());
    SpoolPageSink pages(*spool, pageMade);
    ReportWriter writer(procedure.layout(), pages, log);

    const long long total = rows.rowCount();
    long long read = 0;
    int taken = 0;
    bool opened = false;
    while (true) {
        if (progress.isCancelled())
            return cancelled(taken);
        if (!rows.next()) {
            // A source that reads ahead stops at Cancel too.
            if (progress.isCancelled())
                return cancelled(taken);
            if (Error e = rows.error())
                return failed(e);
            break;
        }
        ++read;
        const int own = rows.percentDone();
        // The source's own estimate wins. Otherwise 30 rows read of 120 give 25, and an unknown
        // total keeps 0. Rows that validateRecord() rejects count as read, but not as taken.
        progress.setPercent(own >= 0 ? own : (total > 0 ? int(std::min<long long>(100, read * 100 / total)) : 0));
        if (!procedure.validateRecord())
            continue;
        // Waits for the first accepted row, so a run whose rows are all rejected never opens the
        // report and ends as NoRecords, without endReport() or finish().
        if (!opened) {
            procedure.openReport(writer);
            opened = true;
        }
        procedure.takeRecord(writer);
        ++taken;
        if (Error e = writer.error())
            return failed(e);
    }
    if (taken == 0) {
        RunResult r;
        r.status = RunResult::Status::NoRecords;
        r.message = makeError(kNoRecordsText, kNoRecordsTitle);
        return r;
    }
    procedure.endReport(writer);
    if (Error e = writer.finish())
        return failed(e);
    // A run whose pages are shown as they come has shown its last one by now: a Cancel that
    // arrives after it stops nothing.
    if (!pageMade && progress.isCancelled())
        return cancelled(taken);
    progress.setPercent(100);
    RunResult r;
    r.status = RunResult::Status::Completed;
    r.pages = pages.pageSet();
    r.records = taken;
    return r;
}

// Owns the thread. The destructor waits before deleting, since a QThread must not be destroyed
// while it runs.
class LiveRun::Worker
{
public:
    explicit Worker(std::function<void()> work)
        : m_thread(QThread::create(std::move(work)))
    {
    }
    ~Worker()
    {
        m_thread->wait();
        delete m_thread;
    }
    void start() { m_thread->start(); }
    void wait() { m_thread->wait(); }

private:
    QThread *m_thread;
};

LiveRun::LiveRun(ReportProcedure &procedure, rt::ERRORCLASS *errors, BandSink *log)
    : m_procedure(procedure)
    , m_errors(errors)
    , m_log(log)
{
}

LiveRun::~LiveRun()
{
    // The cancel only sets the flag; the reset then joins the thread while the members its work
    // uses still exist.
    cancel();
    m_worker.reset();
}

void LiveRun::start()
{
    // A second call does nothing, even after the run has ended, so an object makes one run.
    if (m_worker)
        return;
    m_worker = std::make_unique<Worker>([this] {
        m_result = runReport(m_procedure, m_progress, m_log, m_errors,
            [this](const QString &file, const std::shared_ptr<SpoolFolder> &folder) {
                {
                    // The lock ends before notify(), so that the observer can call pageCount() or
                    // pages() without deadlock.
                    QMutexLocker lock(&m_pagesMutex);
                    m_folder = folder;
                    m_files << file;
                }
                notify();
            });
        // Set once the result is stored and before the last notification, so the observer then
        // finds ended() true.
        m_ended.store(true);
        notify();
    });
    m_worker->start();
}

void LiveRun::setObserver(std::function<void()> observer)
{
    QMutexLocker lock(&m_observerMutex);
    m_observer = std::move(observer);
}

void LiveRun::notify()
{
    // Called under the lock, so that an observer taken away is never called afterwards.
    QMutexLocker lock(&m_observerMutex);
    if (m_observer)
        m_observer();
}

int LiveRun::pageCount() const
{
    QMutexLocker lock(&m_pagesMutex);
    return int(m_files.size());
}

PageSet LiveRun::pages(int from) const
{
    QMutexLocker lock(&m_pagesMutex);
    // A start beyond the last page gives an empty set, not an error.
    return PageSet(m_folder, from <= 0 ? m_files : m_files.mid(from));
}

const RunResult &LiveRun::wait()
{
    // Joining the thread makes the result, which is written without a lock, complete for the
    // reader. Before start() there is nothing to wait for and the default result, Failed, is
    // returned.
    if (m_worker)
        m_worker->wait();
    return m_result;
}

} // namespace report
