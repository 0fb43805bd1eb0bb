#pragma once

// The store's connection to one schema of the installation's PostgreSQL database.

#include "platform/store/connection.h"

#include <libpq-fe.h>

#include <chrono>
#include <map>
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

    // How a change run inside the open statement savepoint runs again when a later statement there
    // fails and the savepoint is taken back: not at all (it gets a savepoint of its own), as it is,
    // or as an add given the row id it drew (m_againSql, the id its last parameter).
    enum class Again { Never, Same, Rowid };

private:
    void slot(int i);
    void clear();
    // The statement once more, on the connection made again after it was lost; 1 the second time.
    int stepAgain();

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
    Again m_again = Again::Never;
    std::string m_againSql;
    bool m_temp = false; // a change of this connection's own staging tables
    int m_generation = 0; // the connection it was prepared on (PgConnection::m_generation)
    int m_runs = 0; // how often it was asked since it was prepared (its plan made again at a few counts)
    bool m_retried = false; // asked again after the connection went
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
    // What a statement inside the open unit needs guarded (see PgStmt::step).
    enum Needs { NeedsRead, NeedsAdd, NeedsStep, NeedsChange, NeedsWhole };
    // The lock statements a statement inside the open unit runs first.
    std::vector<std::string> locksFor(Needs needs);
    // The open unit guards what it decides on by holding those records itself (a record's own
    // hold, a number series' row) before it reads them again: its reads take no lock and its
    // writes leave other such units and adds going, while units that read to change what they read
    // wait for it. Nothing once the unit has written.
    void guardByHolds();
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
    // The server as the user knows it: the service's name, else its host (and port).
    const QString &serverName() const { return m_serverName; }
    // Connections made again after the server was lost, for tests.
    int reconnects() const { return m_generation; }
    // Tries to make the connection again so far, and while the server stays away when the next
    // statement that is not a user's step tries it again, for tests.
    std::int64_t connectTries() const { return m_connectTries; }
    std::chrono::steady_clock::time_point nextTry() const { return m_nextAttempt; }

private:
    friend class PgStmt;
    PgConnection(PGconn *pg, const QString &schema, const QString &path);
    // Whether a statement may go to the server now. A connection the server ended meanwhile (a
    // restart, a network cut) is made again first; false with the error set when that fails or when
    // it took an open unit with it, which then fails whole until it ends.
    bool ready();
    // After the connection was found lost, `unit` whether a unit was open on it: a new connection,
    // set up as this one was, its holds taken again. True when the statement may go on.
    bool reconnect(bool unit);
    // A statement that failed because the connection went: its error, and for a unit that was open
    // the unit lost. True when the connection is gone.
    bool lost(bool unit, bool changed);
    // Whether the unit that wrote `mark` with its COMMIT committed, read on a new connection after
    // the COMMIT's answer was lost; the user is told so in plain words when that cannot be read.
    enum class Committed { Yes, No, Unknown };
    // `toldBefore`: a change was lost before this one, which the user hears of either way.
    Committed committedOnReconnect(std::int64_t mark, bool toldBefore);
    // The settings each connection is given first.
    std::string settingsSql() const;
    // Gives the connection its settings and its lock statements, once: safe to send again on a
    // session that has them.
    Error setUp();
    // The error of a step that met the server gone, the user told once in `words` for all such
    // steps; `mustTell`: a change was lost, which the user hears even when the server is back.
    Error tell(const QString &words, const QString &detail, bool mustTell);
    // The cause ends: once told, or `evenUntold`.
    void untell(bool evenUntold);
    // Prepares `text` under `name` on the server; false with the error recorded.
    // `first` (a statement text, when given) goes in the same round trip ahead of the prepare.
    bool prepareNamed(
        const std::string &name, const std::string &text, const std::vector<bool> &used, const std::string &first = {});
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
    // exec() on a connection found sound.
    Error execReady(const std::string &sql);
    // Sends `text` as it is, in one round trip: its error, if any.
    Error send(const std::string &text);

    PGconn *m_pg;
    QString m_schema;
    QString m_serverName;
    QByteArray m_conninfo;
    QString m_lastConnectError;
    bool m_readOnly = false;
    int m_generation = 0; // bumped by each new connection: the statements prepared before are gone
    bool m_setUp = false; // the current connection has had its setup (setUp())
    // The open unit changed what workstations share (a unit without changes writes no mark).
    bool m_unitChanged = false;
    // The unit lost with the connection had only read (readLostWords).
    bool m_lostUnitRead = false;
    std::int64_t m_lastMark = 0; // the mark of this connection's last committed unit
    bool m_marksSwept = false; // the marks older than a day taken away by this connection's first unit
    // A unit the connection took with it: every statement fails until it ends.
    bool m_unitLost = false;
    bool m_outage = false; // the server could not be reached at the last attempt
    bool m_causeStands = false; // the user is told about the server rather than about each step
    bool m_mustTell = false;
    bool m_mustReconnect = false; // the server ended the session; the connection may not know yet
    bool m_notRun = false; // the last statement lost with the connection was not run by the server
    std::string m_lastState; // the SQLSTATE of the last failure
    std::chrono::steady_clock::time_point m_nextAttempt;
    std::uint64_t m_failedStep = 0; // the user's step (backend.h) of the last try that failed
    // The records this connection holds, with how many times: taken again on a new connection.
    std::map<std::pair<std::int32_t, std::int32_t>, int> m_holds;
    std::int64_t m_schemaKey = 0;
    std::unordered_map<std::string, std::unique_ptr<PgStmt>> m_cache;
    int m_lockWaitMs = 2000;
    bool m_lockWaitPending = false;
    std::int64_t m_changes = 0;
    Error m_error;
    int m_nextStatement = 0;
    std::int64_t m_roundTrips = 0;
    std::int64_t m_connectTries = 0;
    // The open unit's lock: 1 shared (it began with an add or a step), 2 whole, 3 shared and
    // guarded by its own holds.
    int m_unitMode = 0;
    int m_writeLocked = 0; // the locks the unit holds (Held in pgconnection.cpp)
    // A unit's begin and its savepoints' starts and ends, sent in front of the next statement.
    std::vector<std::string> m_deferred;
    bool m_beginDeferred = false; // the unit's begin is among them: the server has no unit yet
    // A statement savepoint is open, with nothing but reads run inside it since: a read or a
    // prepare that fails goes back to it, a write goes in it and ends it.
    bool m_stmtOpen = false;
    // What ran inside the open statement savepoint since it began, in order: the locks taken there
    // and the changes with their answers. When a statement there fails, the savepoint is taken back
    // and these run again, so that one savepoint serves a run of writes: each savepoint that writes
    // costs the unit a subtransaction id, and a unit with more than 64 of them slows every other
    // session's reads of the schema.
    struct Rerun {
        std::string lock; // a lock statement; empty for a change
        PgStmt *stmt = nullptr;
        std::vector<std::string> values;
        std::vector<int> formats;
        std::vector<char> given;
        std::string rowid; // the row id an add drew, given again
        std::string answer; // its count and rows, which it must answer again
    };
    std::vector<Rerun> m_reruns;
    int m_rerunChanges = 0;
    std::int64_t m_rerunBytes = 0;
    int m_rerunLocked = 0; // the locks the unit held as the savepoint began
    // Starts a statement savepoint: its statement, its run again list emptied.
    std::string openStatementSavepoint();
    // After a statement inside the open statement savepoint failed: the savepoint taken back and
    // what ran in it before the statement run again, or the unit failed on the server when that
    // does not give back what it gave before (the unit then cannot commit).
    void undoStatement(int lockedBefore);
    bool rerun();
};

// A stable 64-bit hash of a text (FNV-1a), the same on every workstation: advisory lock keys.
std::int64_t stableHash(const QByteArray &bytes);

} // namespace store
