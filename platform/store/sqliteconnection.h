#pragma once

// The store's connection to one SQLite database file of this workstation.

#include "platform/store/connection.h"

#include <sqlite3.h>

#include <chrono>
#include <unordered_map>

namespace store
{

class SqliteStmt final : public StmtImpl
{
public:
    explicit SqliteStmt(sqlite3_stmt *s)
        : m_stmt(s)
    {
    }
    ~SqliteStmt() override { sqlite3_finalize(m_stmt); }
    void bindInt(int i, std::int64_t v) override { sqlite3_bind_int64(m_stmt, i, v); }
    void bindReal(int i, double v) override { sqlite3_bind_double(m_stmt, i, v); }
    void bindText(int i, const char *utf8, int bytes) override
    {
        // Most columns of a wide record are blank: no copy for them to make and free again.
        sqlite3_bind_text(m_stmt, i, bytes ? utf8 : "", bytes, bytes ? SQLITE_TRANSIENT : SQLITE_STATIC);
    }
    void bindBlob(int i, const void *data, int bytes) override
    {
        sqlite3_bind_blob(m_stmt, i, data, bytes, SQLITE_TRANSIENT);
    }
    int step() override { return sqlite3_step(m_stmt); }
    void reset() override
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    std::int64_t columnInt(int i) override { return sqlite3_column_int64(m_stmt, i); }
    double columnReal(int i) override { return sqlite3_column_double(m_stmt, i); }
    QString columnText(int i) override
    {
        const char *t = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
        return QString::fromUtf8(t, t ? sqlite3_column_bytes(m_stmt, i) : 0);
    }
    QByteArray columnBlob(int i) override
    {
        const void *b = sqlite3_column_blob(m_stmt, i);
        return QByteArray(static_cast<const char *>(b), b ? sqlite3_column_bytes(m_stmt, i) : 0);
    }
    bool columnNull(int i) override { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }
    sqlite3_stmt *sqlite() override { return m_stmt; }

private:
    sqlite3_stmt *m_stmt;
};

class SqliteConnection final : public Connection
{
public:
    SqliteConnection(sqlite3 *db, const QString &path)
        : Connection(Dialect::sqlite(), path)
        , m_db(db)
    {
    }
    ~SqliteConnection() override;

    sqlite3 *db() const override { return m_db; }
    Stmt prepare(const std::string &sql) override;
    Error exec(const std::string &sql) override;
    Error error(int rc, const QString &file = QString()) const override;
    Error lastError(const QString &file = QString()) const override;
    std::int64_t changes() const override { return sqlite3_changes64(m_db); }
    std::int64_t lastInsertId() const override { return sqlite3_last_insert_rowid(m_db); }
    bool inTransaction() const override { return !sqlite3_get_autocommit(m_db); }
    void setLockWait(int ms) override;
    Error beginWrite(bool lazy) override;
    Error beginRead() override { return exec("BEGIN"); }
    Error commit() override;
    Error rollback() override;
    bool heldByOther(const QString &table, std::int64_t rowid, const QString &owner, Error &err) override;

protected:
    void observerChanged() override;

private:
    // Back to waiting for the disk after a lazy unit ends; on failure the connection stays lazy.
    Error endLazy();

    // Whether a write refused for a lock tries again (`tries` before it), within the lock wait.
    static int waitForLock(void *self, int tries);

    sqlite3 *m_db;
    int m_lockWaitMs = 0;
    std::chrono::steady_clock::time_point m_waitStarted;
    std::unordered_map<std::string, std::unique_ptr<SqliteStmt>> m_cache;
    bool m_lazy = false; // the open unit commits without waiting for the disk
};

// Maps an SQLite result code to a file error.
Error mapError(sqlite3 *db, int rc, const QString &file);

} // namespace store
