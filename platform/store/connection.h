#pragma once

// The store's own view of one database connection; not for the layers above. One interface, two
// engines: SQLite files on this workstation and schemas of a PostgreSQL database that several
// workstations share. What differs in the SQL text lives in the Dialect.

#include "platform/store/dialect.h"
#include "platform/store/error.h"

#include <QByteArray>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace store
{

class Connection;

// What step() answers: a row to read, or the statement's end. The numbers are SQLite's own, so the
// callers that still read SQLite statements directly compare them as they did; anything else is an
// error, for Connection::error().
enum StepResult : int { StepRow = 100, StepDone = 101 };

// One prepared statement of an engine, owned by its connection's cache.
class StmtImpl
{
public:
    virtual ~StmtImpl() = default;
    virtual void bindInt(int i, std::int64_t v) = 0;
    virtual void bindReal(int i, double v) = 0;
    // UTF-8, copied.
    virtual void bindText(int i, const char *utf8, int bytes) = 0;
    virtual void bindBlob(int i, const void *data, int bytes) = 0;
    virtual int step() = 0;
    // Back to before its first step, its bindings cleared.
    virtual void reset() = 0;
    virtual std::int64_t columnInt(int i) = 0;
    virtual double columnReal(int i) = 0;
    virtual QString columnText(int i) = 0;
    virtual QByteArray columnBlob(int i) = 0;
    virtual bool columnNull(int i) = 0;
    // The SQLite statement, or null on the server.
    virtual sqlite3_stmt *sqlite() { return nullptr; }
};

// A prepared statement from the connection's cache, reset and unbound when the guard ends.
class Stmt
{
public:
    Stmt() = default;
    Stmt(Connection &c, StmtImpl *s)
        : m_conn(&c)
        , m_stmt(s)
    {
    }
    ~Stmt()
    {
        if (m_stmt)
            m_stmt->reset();
    }
    Stmt(Stmt &&o) noexcept
        : m_conn(o.m_conn)
        , m_stmt(o.m_stmt)
    {
        o.m_stmt = nullptr;
    }
    Stmt(const Stmt &) = delete;
    StmtImpl *impl() const { return m_stmt; }
    // The SQLite statement, for the callers above the store that still read SQLite directly; null on
    // the server.
    sqlite3_stmt *get() const { return m_stmt ? m_stmt->sqlite() : nullptr; }
    explicit operator bool() const { return m_stmt != nullptr; }

    void bind(int i, std::int64_t v) { m_stmt->bindInt(i, v); }
    void bind(int i, double v) { m_stmt->bindReal(i, v); }
    void bind(int i, const QString &s)
    {
        const QByteArray u = s.toUtf8();
        m_stmt->bindText(i, u.constData(), int(u.size()));
    }
    void bindBytes(int i, const QByteArray &b) { m_stmt->bindBlob(i, b.constData(), int(b.size())); }
    int step() { return m_stmt->step(); }
    void reset() { m_stmt->reset(); }
    std::int64_t integer(int i) const { return m_stmt->columnInt(i); }
    double real(int i) const { return m_stmt->columnReal(i); }
    QString text(int i) const { return m_stmt->columnText(i); }
    QByteArray bytes(int i) const { return m_stmt->columnBlob(i); }
    bool isNull(int i) const { return m_stmt->columnNull(i); }

private:
    Connection *m_conn = nullptr;
    StmtImpl *m_stmt = nullptr;
};

// A record hold's identity on the server: the table's lock space and the record.
struct HoldKey {
    std::int32_t space = 0;
    std::int32_t record = 0;
};

class Connection
{
public:
    Connection(const Dialect &dialect, const QString &path)
        : m_dialect(dialect)
        , m_path(path)
    {
    }
    virtual ~Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const Dialect &dialect() const { return m_dialect; }
    bool onServer() const { return m_dialect.server(); }
    // The database file, or the server's schema as "service/schema".
    const QString &path() const { return m_path; }
    // The SQLite handle, for the callers above the store that still talk to SQLite; null on the server.
    virtual sqlite3 *db() const { return nullptr; }

    // A cached prepared statement (parameters written ?N); an empty one when the SQL does not
    // prepare (see lastError()).
    virtual Stmt prepare(const std::string &sql) = 0;
    // Runs SQL without results; its error, if any.
    virtual Error exec(const std::string &sql) = 0;
    // A failing step's or call's error, mapped to a file error number.
    virtual Error error(int rc, const QString &file = QString()) const = 0;
    // The error of the last failing call (a prepare that gave an empty statement).
    virtual Error lastError(const QString &file = QString()) const = 0;
    // Rows the last finished write changed.
    virtual std::int64_t changes() const = 0;
    // The row id the last insert gave (SQLite; the server returns it from the insert itself).
    virtual std::int64_t lastInsertId() const { return 0; }
    // Whether the engine still holds an open transaction on this connection.
    virtual bool inTransaction() const = 0;
    // How long a write waits for another writer before error 32.
    virtual void setLockWait(int ms) = 0;
    // Starts the outermost write unit: takes this database's write lock (SQLite's reserved lock;
    // the schema's advisory lock on the server, held until the unit ends). `lazy`: its commit does
    // not wait for the disk (set before the unit begins, as SQLite changes it only outside one).
    virtual Error beginWrite(bool lazy = false) = 0;
    // Starts a read unit: one snapshot for a run of reads.
    virtual Error beginRead() = 0;
    // Commits the outermost unit, or takes it back; either way later units wait for the disk again.
    virtual Error commit() = 0;
    virtual Error rollback() { return inTransaction() ? exec("ROLLBACK") : Error(); }
    // Whether another session holds the record (a record hold), 43's test.
    virtual bool heldByOther(const QString &table, std::int64_t rowid, const QString &owner, Error &err) = 0;

    int txDepth = 0; // how deep this connection has joined the session's transaction
    bool reading = false; // a read unit holds a snapshot of this database

    // Told the text of each statement the engine runs on this connection while one is set (a test
    // counting the reads a screen makes); an empty one stops it. Unset, it costs nothing.
    using Observer = std::function<void(const char *sql)>;
    void setObserver(Observer observer)
    {
        m_observer = std::move(observer);
        observerChanged();
    }

protected:
    virtual void observerChanged() {}
    void observe(const char *sql) const
    {
        if (m_observer)
            m_observer(sql);
    }
    bool observed() const { return bool(m_observer); }

private:
    const Dialect &m_dialect;
    QString m_path;
    Observer m_observer;
};

// This process's id and start time, to tell a live hold from one a crashed process left behind.
std::int64_t processStart(long pid);
bool processAlive(long pid, std::int64_t started);

} // namespace store
