#pragma once

#include "platform/abc/context.h"
#include "platform/store/session.h"
#include "sys/lookups/importlog.h"

#include <QElapsedTimer>
#include <QStringList>

#include <functional>
#include <utility>
#include <memory>

namespace kmsys
{

// The units of a long import run: each record (a product, an order, a contact with its company)
// is a unit nested in a batch, and the batch is committed every few hundred milliseconds, so a
// large file neither waits on the disk for every record nor holds the write lock for long. A
// record's unit that is not committed leaves nothing of that record behind, and no log line
// either: the lines of a batch are written once it is committed, so that after a crash the log
// says what was kept. A run that goes on after a kill writes its lines ahead instead, just before
// the commit, and notes with the commit where its log then ends: lines of a batch that was never
// committed lie past that note and the next run cuts them off, so the log names every kept record
// once and nothing else.
class ImportBatches
{
public:
    explicit ImportBatches(abc::Context &db)
        : m_db(db)
    {
    }

    // Writes what belongs with each commit (how far the run got), inside the batch.
    void setBeforeCommit(std::function<store::Error()> step) { m_beforeCommit = std::move(step); }
    // Writes each batch's log lines before its commit (and before the step above).
    void setLogAhead(bool ahead) { m_logAhead = ahead; }

    // Opens a batch when none is open; its begin error, if any.
    store::Error begin()
    {
        if (m_batch)
            return store::Error();
        m_batch = std::make_unique<store::Transaction>(m_db.session());
        m_clock.start();
        if (!m_batch->ok()) {
            store::Error e = m_batch->error();
            m_batch.reset();
            return e;
        }
        return store::Error();
    }

    // Gives up the open batch with its records and log lines, and opens another.
    store::Error restart()
    {
        m_batch.reset();
        m_lines.clear();
        return begin();
    }

    // A log line of the open batch, written when the batch is committed; at once when none is open.
    void log(const QString &text)
    {
        if (m_batch)
            m_lines << text;
        else
            WriteImportLog(m_db, text);
    }

    // Whether the open batch has run long enough to be committed.
    bool due() const { return m_batch && m_clock.elapsed() >= 300; }

    // Commits the open batch once it has run long enough, or always with `now`. A batch that
    // cannot be committed takes its log lines with it.
    store::Error commit(bool now = false)
    {
        if (!m_batch || (!now && !due()))
            return store::Error();
        const QStringList lines = std::exchange(m_lines, {});
        if (m_logAhead)
            for (const QString &line : lines)
                WriteImportLog(m_db, line);
        store::Error e = m_beforeCommit ? m_beforeCommit() : store::Error();
        if (e.ok())
            e = m_batch->commit();
        m_batch.reset();
        if (e.ok() && !m_logAhead)
            for (const QString &line : lines)
                WriteImportLog(m_db, line);
        return e;
    }

    bool open() const { return m_batch != nullptr; }

private:
    abc::Context &m_db;
    std::function<store::Error()> m_beforeCommit;
    bool m_logAhead = false;
    std::unique_ptr<store::Transaction> m_batch;
    QStringList m_lines;
    QElapsedTimer m_clock;
};

} // namespace kmsys
