#include "platform/report/run.h"

#include "platform/rt/errorclass.h"

#include <optional>

namespace report
{

void Progress::setPercent(int percent)
{
    percent = std::clamp(percent, 0, 100);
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
    notify();
}

QString Progress::text() const
{
    QMutexLocker lock(&m_mutex);
    return m_text;
}

void Progress::setObserver(Observer observer)
{
    QMutexLocker lock(&m_mutex);
    m_observer = std::move(observer);
}

void Progress::notify()
{
    Observer observer;
    QString text;
    {
        QMutexLocker lock(&m_mutex);
        observer = m_observer;
        text = m_text;
    }
    if (observer)
        observer(m_percent.load(), text);
}

RunContext::~RunContext()
{
    cleanup();
}

void RunContext::cleanup()
{
    while (!m_cleanups.empty()) {
        std::function<void()> f = std::move(m_cleanups.back());
        m_cleanups.pop_back();
        if (f)
            f();
    }
}

namespace
{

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

RunResult runReport(ReportProcedure &procedure, Progress &progress, BandSink *log, rt::ERRORCLASS *errors)
{
    std::optional<rt::ProcedureNameScope> named;
    if (errors)
        named.emplace(*errors, procedure.procedureName());
    RunContext context(progress);
    KillGuard guard { procedure, context };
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
    SpoolPageSink pages(*spool);
    ReportWriter writer(procedure.layout(), pages, log);

    const long long total = rows.rowCount();
    long long read = 0;
    int taken = 0;
    bool opened = false;
    while (true) {
        if (progress.isCancelled())
            return cancelled(taken);
        if (!rows.next()) {
            if (Error e = rows.error())
                return failed(e);
            break;
        }
        ++read;
        const int own = rows.percentDone();
        progress.setPercent(own >= 0 ? own : (total > 0 ? int(std::min<long long>(100, read * 100 / total)) : 0));
        if (!procedure.validateRecord())
            continue;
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
    if (progress.isCancelled())
        return cancelled(taken);
    progress.setPercent(100);
    RunResult r;
    r.status = RunResult::Status::Completed;
    r.pages = pages.pageSet();
    r.records = taken;
    return r;
}

} // namespace report
