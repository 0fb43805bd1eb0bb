#pragma once

#include "platform/store/error.h"

#include <QString>

#include <map>
#include <memory>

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

    // "Recover=": how long a write waits for another writer before it gives up with error 32.
    void setRecoverSeconds(int seconds);
    int recoverSeconds() const { return m_recoverMs / 1000; }
    // A driver command, as the runtime sends it ("Recover=10"). Unknown commands are ignored.
    void sendCommand(const QString &command);

    // Transactions span every table of the session. The outermost begin takes the write lock of
    // every database (those opened later join at once); inner begins are savepoints.
    Error begin();
    Error commit();
    void rollback();
    int depth() const { return m_depth; }
    bool inTransaction() const { return m_depth > 0; }

    // Identifies this session's record holds to every process.
    const QString &ownerId() const { return m_owner; }

private:
    Error joinTransaction(Connection &c);

    std::map<QString, std::unique_ptr<Connection>> m_connections;
    QString m_owner;
    int m_recoverMs = 2000;
    int m_depth = 0;
};

// A unit of work: begin at construction, commit() to keep it; leaving the scope without commit
// rolls everything back.
class Transaction
{
public:
    explicit Transaction(Session &session);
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

} // namespace store
