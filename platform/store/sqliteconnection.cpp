#include "platform/store/sqliteconnection.h"

#include <thread>

namespace store
{

void SqliteConnection::setLockWait(int ms)
{
    m_lockWaitMs = ms;
    sqlite3_busy_handler(m_db, ms > 0 ? &waitForLock : nullptr, this);
}

int SqliteConnection::waitForLock(void *self, int tries)
{
    // SQLite's own wait sleeps up to 100 ms between its tries: behind a workstation that writes
    // unit after unit, its tries land on the units, not on the moments between them, until the
    // wait runs out. A try every millisecond meets one of those moments.
    auto *c = static_cast<SqliteConnection *>(self);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0)
        c->m_waitStarted = now;
    if (now - c->m_waitStarted >= std::chrono::milliseconds(c->m_lockWaitMs))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

SqliteConnection::~SqliteConnection()
{
    m_cache.clear();
    sqlite3_close_v2(m_db);
}

void SqliteConnection::observerChanged()
{
    // SQLite's own trace tells each statement as it starts, so an unobserved connection pays nothing.
    if (!observed()) {
        sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
        return;
    }
    sqlite3_trace_v2(
        m_db, SQLITE_TRACE_STMT,
        [](unsigned, void *context, void *, void *sql) {
            static_cast<const SqliteConnection *>(context)->observe(static_cast<const char *>(sql));
            return 0;
        },
        this);
}

Stmt SqliteConnection::prepare(const std::string &sql)
{
    auto it = m_cache.find(sql);
    if (it != m_cache.end())
        return Stmt(*this, it->second.get());
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return Stmt(*this, nullptr);
    }
    auto impl = std::make_unique<SqliteStmt>(s);
    StmtImpl *raw = impl.get();
    m_cache.emplace(sql, std::move(impl));
    return Stmt(*this, raw);
}

Error SqliteConnection::exec(const std::string &sql)
{
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? Error() : mapError(m_db, rc, path());
}

Error SqliteConnection::error(int rc, const QString &file) const
{
    return mapError(m_db, rc, file.isEmpty() ? path() : file);
}

Error SqliteConnection::lastError(const QString &file) const
{
    return error(sqlite3_errcode(m_db), file);
}

Error SqliteConnection::beginWrite(bool lazy)
{
    // SQLite changes its safety level only between transactions: before the BEGIN, back after the end.
    if (lazy) {
        if (Error e = exec("PRAGMA synchronous=NORMAL"))
            return e;
    } else if (Error e = endLazy()) {
        return e; // a unit that waits for the disk never begins lazy
    }
    m_lazy = lazy;
    Error e = exec("BEGIN IMMEDIATE");
    if (e)
        (void)endLazy(); // the BEGIN's error is the one reported
    return e;
}

Error SqliteConnection::commit()
{
    Error e = exec("COMMIT");
    // A commit that failed (another reader in the way) leaves the unit open, still lazy. The
    // commit's result is the one reported: a safety level not restored is retried later.
    if (!inTransaction())
        (void)endLazy();
    return e;
}

Error SqliteConnection::rollback()
{
    Error e = inTransaction() ? exec("ROLLBACK") : Error();
    (void)endLazy(); // the rollback's result is the one reported; a failure is retried later
    return e;
}

Error SqliteConnection::endLazy()
{
    if (!m_lazy)
        return Error();
    // Refused inside a transaction (a rollback that failed): still lazy, the next unit's end or
    // begin tries again.
    Error e = exec("PRAGMA synchronous=FULL");
    if (e.ok())
        m_lazy = false;
    return e;
}

bool SqliteConnection::heldByOther(const QString &table, std::int64_t rowid, const QString &owner, Error &err)
{
    Stmt s = prepare("SELECT owner, pid, started FROM km_hold WHERE tbl = ?1 AND rid = ?2");
    if (!s) {
        err = lastError();
        return false;
    }
    s.bind(1, table);
    s.bind(2, rowid);
    const int rc = s.step();
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE)
            err = error(rc);
        return false;
    }
    const QString holder = s.text(0);
    const long pid = long(s.integer(1));
    const std::int64_t started = s.integer(2);
    if (holder == owner)
        return false;
    return processAlive(pid, started);
}

Error mapError(sqlite3 *db, int rc, const QString &file)
{
    const int ext = db ? sqlite3_extended_errcode(db) : rc;
    const QString words = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    int code = FileSystemError;
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        code = FileLocked;
        break;
    case SQLITE_CONSTRAINT:
        if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY)
            code = DuplicateKey;
        break;
    case SQLITE_CORRUPT:
#ifdef SQLITE_CORRUPT_INDEX
        if (ext == SQLITE_CORRUPT_INDEX)
            code = KeysMustBeRebuilt;
#endif
        break;
    default:
        break;
    }
    return Error::of(code, file, words, ext);
}

} // namespace store
