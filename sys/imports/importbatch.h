#pragma once

#include "platform/store/session.h"

#include <QElapsedTimer>

#include <memory>

namespace kmsys
{

// The units of a long import run: each record (a product, an order, a contact with its company)
// is a unit nested in a batch, and the batch is committed every few hundred milliseconds, so a
// large file neither waits on the disk for every record nor holds the write lock for long. A
// record's unit that is not committed leaves nothing of that record behind.
class ImportBatches
{
public:
    explicit ImportBatches(store::Session &session)
        : m_session(session)
    {
    }

    // Opens a batch when none is open; its begin error, if any.
    store::Error begin()
    {
        if (m_batch)
            return store::Error();
        m_batch = std::make_unique<store::Transaction>(m_session);
        m_clock.start();
        if (!m_batch->ok()) {
            store::Error e = m_batch->error();
            m_batch.reset();
            return e;
        }
        return store::Error();
    }

    // Commits the open batch once it has run long enough, or always with `now`.
    store::Error commit(bool now = false)
    {
        if (!m_batch || (!now && m_clock.elapsed() < 300))
            return store::Error();
        store::Error e = m_batch->commit();
        m_batch.reset();
        return e;
    }

private:
    store::Session &m_session;
    std::unique_ptr<store::Transaction> m_batch;
    QElapsedTimer m_clock;
};

} // namespace kmsys
