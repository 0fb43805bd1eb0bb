#pragma once

// The store's connection to one schema of the installation's PostgreSQL database.

#include "platform/store/connection.h"

#include <libpq-fe.h>

#include <unordered_map>
#include <vector>

namespace store
{

class PgConnection;

class PgStmt final : public StmtImpl
{
public:
    PgStmt(PgConnection &conn, std::string name, bool writes, bool alone = false)
        : m_conn(conn)
        , m_name(std::move(name))
        , m_writes(writes)
        , m_alone(alone)
    {
    }
    ~PgStmt() override { clear(); }
    void bindInt(int i, std::int64_t v) override;
    void bindReal(int i, double v) override;
    void bindText(int i, const char *utf8, int bytes) override;
    void bindBlob(int i, const void *data, int bytes) override;
    int step() override;
    void reset() override;
    std::int64_t columnInt(int i) override;
    double columnReal(int i) override;
    QString columnText(int i) override;
    QByteArray columnBlob(int i) override;
    bool columnNull(int i) override;

private:
    void slot(int i);
    void clear();

    PgConnection &m_conn;
    std::string m_name;
    const std::string *m_sql = nullptr; // its text, the cache's key
    bool m_writes;
    bool m_alone; // a write that is its own guard (Dialect::standsAlone)
    std::vector<std::string> m_values;
    std::vector<int> m_formats;
    std::vector<bool> m_set;
    std::vector<bool> m_nul; // a text with a NUL, which the server refuses
    PGresult *m_result = nullptr;
    int m_row = -1;
    int m_params = 0;
    std::vector<bool> m_used;
    friend class PgConnection;
};

class PgConnection final : public Connection
{
public:
    // Connects by a libpq connection string (a service name: "service=office") to one schema,
    // created when `create` and missing. Null with `error` set when it cannot.
    static std::unique_ptr<PgConnection> open(const QString &conninfo, const QString &schema, bool create,
        bool readOnly, Error &error);
    ~PgConnection() override;

    Stmt prepare(const std::string &sql) override;
    Error exec(const std::string &sql) override;
    Error error(int rc, const QString &file = QString()) const override;
    Error lastError(const QString &file = QString()) const override;
    std::int64_t changes() const override { return m_changes; }
    bool inTransaction() const override;
    void setLockWait(int ms) override;
    Error beginWrite(bool lazy) override;
    Error beginRead() override;
    Error commit() override;
    Error rollback() override;
    bool heldByOther(const QString &table, std::int64_t rowid, const QString &owner, Error &err) override;

    // Session-level record holds: the server frees them when this connection ends, however it ends.
    HoldKey holdKey(const QString &table, std::int64_t rowid) const;
    // true when taken (or already this connection's); false with err clear when another holds it.
    bool tryHold(const QString &table, std::int64_t rowid, Error &err);
    void releaseHold(const QString &table, std::int64_t rowid);
    // The records of a table in `rowids` that other connections hold.
    Error heldAmong(const QString &table, const std::vector<std::int64_t> &rowids, std::vector<std::int64_t> &held);
    // The records of `table` that other connections hold, by the record part of their hold keys.
    Error heldRecords(const QString &table, std::vector<std::int64_t> &taken);

    const QString &schema() const { return m_schema; }
    // The statement that takes this schema's write lock until the unit ends; `shared`: its shared
    // form, which writes that are their own guard take (see PgStmt::step).
    std::string writeLockSql(bool shared = false) const;
    // Inside a unit: takes the schema's write lock now, for a read that decides a write.
    Error lockWrites();
    // The lock statements a write inside the open unit runs first: `needs` 1 for an add or a step
    // that is its own guard, 2 for any other write (see PgStmt::step).
    std::vector<std::string> locksFor(int needs);
    // The statements `before`, the prepared statement and those `after` in one round trip: the
    // statement's result, or null with the first failure recorded. With `prepare` set the statement
    // is not run but prepared under `name` from that text.
    PGresult *pipelined(const std::vector<std::string> &before, const std::string &name, int n,
        const char *const *values, const int *lengths, const int *formats, const std::vector<std::string> &after,
        const std::string *prepare = nullptr, const Oid *types = nullptr);
    // Statements sent to the server so far (each a round trip), for benches and tests.
    std::int64_t roundTrips() const { return m_roundTrips; }
    // The server connection, for a statement sent past the store (COPY): what the open unit held
    // back is sent first, so that the statement runs inside it.
    PGconn *pg();

private:
    friend class PgStmt;
    PgConnection(PGconn *pg, const QString &schema, const QString &path);
    // Records the error of a result (or of the connection when null); the code step() returns.
    int fail(PGresult *r);
    bool failed() const { return m_error.code != NoError; }
    // Whether the server holds an open transaction on this connection (a begun unit may not have
    // reached it yet).
    bool serverInTransaction() const;
    // Takes the statements held back for the next round trip, the lock wait first when they begin
    // a unit.
    std::vector<std::string> takeDeferred();
    // Holds back a unit's begin and its savepoints' starts and ends for the next round trip; true
    // when `sql` is one of them and was held back or had no effect.
    bool defer(const std::string &sql);
    // Sends `text` as it is, in one round trip: its error, if any.
    Error send(const std::string &text);

    PGconn *m_pg;
    QString m_schema;
    std::int64_t m_schemaKey = 0;
    std::unordered_map<std::string, std::unique_ptr<PgStmt>> m_cache;
    int m_lockWaitMs = 2000;
    bool m_lockWaitPending = false;
    std::int64_t m_changes = 0;
    Error m_error;
    int m_nextStatement = 0;
    std::int64_t m_roundTrips = 0;
    int m_unitMode = 0; // the open unit's lock: 1 shared (it began with an add), 2 whole
    int m_writeLocked = 0; // what of it the unit holds: 1 shared, 2 whole, 3 shared and the change lock
    // A unit's begin and its savepoints' starts and ends, sent in front of the next statement.
    std::vector<std::string> m_deferred;
    bool m_beginDeferred = false; // the unit's begin is among them: the server has no unit yet
    // A statement savepoint is open, with nothing but reads run inside it since: a read or a
    // prepare that fails goes back to it, a write goes in it and ends it.
    bool m_stmtOpen = false;
};

// A stable 64-bit hash of a text (FNV-1a), the same on every workstation: advisory lock keys.
std::int64_t stableHash(const QByteArray &bytes);

} // namespace store
