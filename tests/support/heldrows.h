#pragma once

// A run held at its first row added to a work table: the first add to a table whose name starts with
// the prefix, on an SQLite connection opened while this lives, waits until the test releases it. The
// test waits for reached(), acts on the run while it is held there, then releases it.

#include <QByteArray>

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>

namespace testsupport
{

class HeldWorkRows
{
public:
    explicit HeldWorkRows(const char *tablePrefix)
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        s.prefix = tablePrefix;
        s.reached = false;
        s.released = false;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install));
    }
    ~HeldWorkRows()
    {
        release();
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install));
    }
    HeldWorkRows(const HeldWorkRows &) = delete;
    HeldWorkRows &operator=(const HeldWorkRows &) = delete;

    // Blocks until the run has come to its first row.
    void waitReached()
    {
        State &s = state();
        std::unique_lock lock(s.mutex);
        s.changed.wait(lock, [&s] { return s.reached; });
    }
    void release()
    {
        State &s = state();
        {
            std::lock_guard lock(s.mutex);
            s.released = true;
        }
        s.changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        QByteArray prefix;
        bool reached = false;
        bool released = false;
    };
    static State &state()
    {
        static State s;
        return s;
    }
    static int hold(void *, int what, const char *table, const char *, const char *, const char *)
    {
        State &s = state();
        if (what != SQLITE_INSERT || !table)
            return SQLITE_OK;
        std::unique_lock lock(s.mutex);
        if (qstrnicmp(table, s.prefix.constData(), s.prefix.size()) != 0)
            return SQLITE_OK;
        s.reached = true;
        s.changed.notify_all();
        s.changed.wait(lock, [&s] { return s.released; });
        return SQLITE_OK;
    }
    static int install(sqlite3 *db, char **, const sqlite3_api_routines *)
    {
        sqlite3_set_authorizer(db, &hold, nullptr);
        return SQLITE_OK;
    }
};

} // namespace testsupport
