#pragma once

#include "platform/store/error.h"

#include <QString>

#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

namespace store
{

class Connection;

// One window context's (or one worker's) way into the stores: one database connection per folder,
// opened on first use, the record holds it owns, and its transaction. A session belongs to one
// thread; other threads use sessions of their own.
class Session
{
public:
    Session();
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The database of a folder; with create, a missing database file is created.
    Connection *connect(const QString &folder, bool create, Error &error);

    // A read-only session opens its databases for reading only: nothing is created or changed in
    // them (a missing database stays missing), and any write fails. Set before the first connect.
    void setReadOnly(bool on) { m_readOnly = on; }
    bool readOnly() const { return m_readOnly; }

    // "Recover=": how long a write waits for another writer before it gives up with error 32.
    void setRecoverSeconds(int seconds);
    int recoverSeconds() const { return m_recoverMs / 1000; }
    // A driver command, as the runtime sends it ("Recover=10"). Unknown commands are ignored.
    void sendCommand(const QString &command);

    // Transactions span every table of the session, but take the write lock of a database only when
    // they first write to it (or when it is named with lock()), so a long run over one database never
    // stops writers of another. Inner begins are savepoints. A commit keeps all or nothing of the
    // databases written: it checks every one still holds its transaction before committing any.
    // `lazy`: the outermost unit's commit does not wait for the disk (see Transaction::Lazy).
    Error begin(bool lazy = false);
    Error commit();
    void rollback();
    // Takes the write lock of the database that holds the table file `path` now, for a read that
    // decides a write. Outside a transaction it does nothing.
    Error lock(const QString &path);
    // Called before every write to a database: joins it to the open transaction, if any.
    Error writing(Connection &c);
    int depth() const { return m_depth; }
    bool inTransaction() const { return m_depth > 0; }
    // Inner units begun while the unit open now lasts are part of it and set no savepoint: for a run
    // of many small writes that the open unit keeps all or nothing of. An inner unit rolled back then
    // cannot be undone alone, so the open unit's commit fails and rolls everything back. See FlatUnits.
    void flatten(bool on);

    // Identifies this session's record holds to every process.
    const QString &ownerId() const { return m_owner; }

private:
    Error joinTransaction(Connection &c);
    bool flat(int level) const { return m_flatFrom > 0 && level > m_flatFrom; }
    void endFlat();

    std::map<QString, std::unique_ptr<Connection>> m_connections;
    QString m_owner;
    int m_recoverMs = 2000;
    int m_depth = 0;
    bool m_lazy = false; // the outermost unit's commit does not wait for the disk
    bool m_readOnly = false;
    int m_flatFrom = 0; // units deeper than this one set no savepoint; 0: none flat
    int m_flatFailedAt = 0; // the unit whose flat inner unit was rolled back; 0: none
};

// Flattens the session's inner units for the life of the scope (Session::flatten), inside a unit.
class FlatUnits
{
public:
    explicit FlatUnits(Session &session)
        : m_session(session)
    {
        m_session.flatten(true);
    }
    ~FlatUnits() { end(); }
    void end()
    {
        if (std::exchange(m_on, false))
            m_session.flatten(false);
    }
    FlatUnits(const FlatUnits &) = delete;
    FlatUnits &operator=(const FlatUnits &) = delete;

private:
    Session &m_session;
    bool m_on = true;
};

// A unit of work: begin at construction, commit() to keep it; leaving the scope without commit
// rolls everything back.
class Transaction
{
public:
    // Lazy: the unit's commit does not wait for the disk. It survives a crash of the program, and a
    // power cut only until the next durable commit to the same database, which syncs its
    // write-ahead log as a whole and so makes this unit durable too. For records that nothing
    // outside relies on before such a later unit. Decided as the outermost unit begins (an inner
    // unit is part of its outer one's commit); the databases it writes wait for the disk again once
    // it ends.
    enum Durability { Durable, Lazy };
    explicit Transaction(Session &session, Durability durability = Durable);
    // Also takes the write lock of the databases that hold these table files at the begin.
    Transaction(Session &session, std::initializer_list<QString> lockPaths);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // The error of the begin, if any; a transaction that did not begin commits nothing.
    const Error &error() const { return m_error; }
    bool ok() const { return m_error.ok(); }
    Error commit();
    void rollback();

private:
    Session &m_session;
    Error m_error;
    bool m_open = false;
};

// Reads of one database in one snapshot: a long walk that reads record by record takes the
// database's read lock once instead of once per read. For reads only: the session's first write to
// that database ends the snapshot, and so does leaving the scope. Nothing while the session's
// transaction already holds that database.
class ReadUnit
{
public:
    ReadUnit(Session &session, const QString &tablePath);
    ~ReadUnit();
    ReadUnit(const ReadUnit &) = delete;
    ReadUnit &operator=(const ReadUnit &) = delete;

private:
    Connection *m_conn = nullptr;
};

// Removes what runs that have ended left in the private folder: their work folders and files, and
// work tables of theirs ("NAME_<pid>_<tag>") in that folder's own database. Called at the start of
// each program; returns the number of files, folders and tables removed.
int removeStaleWork(const QString &folder = QString());

} // namespace store
