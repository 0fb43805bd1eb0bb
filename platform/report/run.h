#pragma once

#include "platform/report/error.h"
#include "platform/report/layout.h"
#include "platform/report/pagefile.h"
#include "platform/report/writer.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace rt
{
class ERRORCLASS;
}

namespace report
{

// What a running report tells its progress display, and how the display cancels it. Safe to use
// from the report's worker thread and the window's thread at once.
class Progress
{
public:
    using Observer = std::function<void(int percent, const QString &text)>;

    void setPercent(int percent);
    int percent() const { return m_percent.load(); }
    // The progress window's text line: what a report shows while it prepares its data.
    void setText(const QString &text);
    QString text() const;
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    // Called on the reporting thread at every change; the window layer posts it on to its thread.
    // Once setObserver has returned, the observer it replaced is not called again.
    void setObserver(Observer observer);

private:
    void notify();
    std::atomic<int> m_percent { 0 };
    std::atomic<bool> m_cancelled { false };
    mutable QMutex m_mutex;
    QString m_text;
    QMutex m_observerMutex;
    Observer m_observer;
};

// Where a report's records come from: a table through the record layer, a work table, a list the
// report built itself. The source keeps its own current row; the report reads it in takeRecord().
class RowSource
{
public:
    virtual ~RowSource() = default;
    virtual Error open() { return {}; }
    // Moves to the next row; false at the end or on an error (then error() says which).
    virtual bool next() = 0;
    virtual Error error() const { return {}; }
    // How many rows there are, when known (-1 otherwise); the frame steps the thermometer by it.
    virtual long long rowCount() const { return -1; }
    // Or the source's own estimate, 0..100 (-1 when it has none).
    virtual int percentDone() const { return -1; }
};

// Rows kept in memory (lists a report builds first; tests).
template <class Row> class ListSource : public RowSource
{
public:
    ListSource() = default;
    explicit ListSource(std::vector<Row> rows)
        : m_rows(std::move(rows))
    {
    }
    std::vector<Row> &rows() { return m_rows; }
    bool next() override
    {
        if (m_index + 1 >= static_cast<long long>(m_rows.size())) {
            m_index = static_cast<long long>(m_rows.size());
            return false;
        }
        ++m_index;
        return true;
    }
    long long rowCount() const override { return static_cast<long long>(m_rows.size()); }
    const Row &current() const { return m_rows.at(static_cast<std::size_t>(m_index)); }
    long long index() const { return m_index; }

private:
    std::vector<Row> m_rows;
    long long m_index = -1;
};

class RunContext;

// One report's own code on the shared frame. The prompt runs before the procedure exists: its
// answer is the value the report is constructed with, so a cancelled prompt makes no report.
class ReportProcedure
{
public:
    virtual ~ReportProcedure() = default;
    // The procedure's own name, as the error object names it ("R_Sales_Com_Summary").
    virtual QString procedureName() const = 0;
    virtual ReportLayout &layout() = 0;
    // Work tables, summaries, the report's own lists; may show progress and is cancellable.
    virtual Error prepare(RunContext &) { return {}; }
    virtual RowSource &rows() = 0;
    // After the first row is found: pictures that follow the settings, run-time properties.
    virtual void openReport(ReportWriter &) { }
    // False skips the current row.
    virtual bool validateRecord() { return true; }
    // Per row: compute the values and print bands.
    virtual void takeRecord(ReportWriter &writer) = 0;
    // After the last row, before the last page is closed (reports that group by hand print their
    // last group here).
    virtual void endReport(ReportWriter &) { }
    // Whatever happened: close and remove the run's work tables.
    virtual void kill() { }
    // What the progress display asks when the user cancels ("Abort process?"), before the run is
    // stopped: only Yes stops it, and No lets it go on to its pages. Empty: Cancel stops at once.
    virtual QString cancelQuestion() const { return {}; }
};

// What one run sees of the frame.
class RunContext
{
public:
    explicit RunContext(Progress &progress)
        : m_progress(progress)
    {
    }
    ~RunContext();
    Progress &progress() { return m_progress; }
    bool isCancelled() const { return m_progress.isCancelled(); }
    // Runs when the run ends, however it ends, last registered first (removing work tables).
    void onCleanup(std::function<void()> cleanup) { m_cleanups.push_back(std::move(cleanup)); }
    void cleanup();

private:
    Progress &m_progress;
    std::vector<std::function<void()>> m_cleanups;
};

struct [[nodiscard]] RunResult {
    enum class Status { Completed, NoRecords, Cancelled, Failed };
    Status status = Status::Failed;
    PageSet pages; // only when completed: the hand-over to the previewer
    Error message; // NoRecords: the notice to show; Failed: the error
    int records = 0; // rows taken
};

inline const QString kNoRecordsTitle = QStringLiteral("No Records");
inline const QString kNoRecordsText = QStringLiteral("There are no records available to process.");

// Runs a report: preparation, rows, bands, the finished pages. Runnable on a worker thread (it
// needs a QGuiApplication for text measuring). No records: the notice and no pages. Cancelled or
// failed: no pages, the spool removed. The procedure's kill() and the context's clean-ups always run.
// With an error object, the procedure is named to it for the run and the old name restored after.
// With `pageMade`, each page is told as soon as its file is complete, on the run's thread.
RunResult runReport(ReportProcedure &procedure, Progress &progress, BandSink *log = nullptr,
    rt::ERRORCLASS *errors = nullptr, const SpoolPageSink::Listener &pageMade = {});

// A run on a worker thread whose pages can be read while it goes on, so that a previewer shows the
// first page while later ones are still being made; cancel() stops the worker at its next row.
// The pages made stay readable for as long as a PageSet of them is held, however the run ended.
// Destroying it cancels the run and waits for the worker.
class LiveRun
{
public:
    explicit LiveRun(ReportProcedure &procedure, rt::ERRORCLASS *errors = nullptr, BandSink *log = nullptr);
    ~LiveRun();
    LiveRun(const LiveRun &) = delete;
    LiveRun &operator=(const LiveRun &) = delete;

    void start();
    Progress &progress() { return m_progress; }
    void cancel() { m_progress.cancel(); }
    // Called on the worker after each page made and once when the run has ended (never after
    // setObserver has returned with another one).
    void setObserver(std::function<void()> observer);

    int pageCount() const;
    // The pages made so far, from `from` (0-based) on; they keep the run's folder while held.
    PageSet pages(int from = 0) const;
    bool ended() const { return m_ended.load(); }
    // Waits for the worker; the run's result.
    const RunResult &wait();

private:
    void notify();

    ReportProcedure &m_procedure;
    rt::ERRORCLASS *m_errors;
    BandSink *m_log;
    Progress m_progress;
    mutable QMutex m_pagesMutex;
    std::shared_ptr<SpoolFolder> m_folder;
    QStringList m_files;
    QMutex m_observerMutex;
    std::function<void()> m_observer;
    std::atomic<bool> m_ended { false };
    RunResult m_result;
    class Worker;
    std::unique_ptr<Worker> m_worker;
};

} // namespace report
