#pragma once

// The store's own view of one database connection; not for the layers above.

#include "platform/store/error.h"

#include <QString>

#include <sqlite3.h>

#include <string>
#include <unordered_map>

namespace store
{

class Connection;

// A prepared statement from the connection's cache, reset and unbound when the guard ends.
class Stmt
{
public:
    Stmt(Connection &c, sqlite3_stmt *s)
        : m_conn(&c)
        , m_stmt(s)
    {
    }
    ~Stmt();
    Stmt(Stmt &&o) noexcept
        : m_conn(o.m_conn)
        , m_stmt(o.m_stmt)
    {
        o.m_stmt = nullptr;
    }
    Stmt(const Stmt &) = delete;
    sqlite3_stmt *get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

    void bind(int i, std::int64_t v) { sqlite3_bind_int64(m_stmt, i, v); }
    void bind(int i, const QString &s)
    {
        const QByteArray u = s.toUtf8();
        sqlite3_bind_text(m_stmt, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(m_stmt); }

private:
    Connection *m_conn;
    sqlite3_stmt *m_stmt;
};

class Connection
{
public:
    Connection(sqlite3 *db, const QString &path)
        : m_db(db)
        , m_path(path)
    {
    }
    ~Connection();
    Connection(const Connection &) = delete;

    sqlite3 *db() const { return m_db; }
    const QString &path() const { return m_path; }

    // A cached prepared statement; an empty one when the SQL does not prepare (see lastError()).
    Stmt prepare(const std::string &sql);
    // Runs SQL without results; its error, if any.
    Error exec(const std::string &sql);
    // The error of the connection's last failing call, mapped to a file error number.
    Error error(int rc, const QString &file = QString()) const;

    // A record's hold by another live process or session; 0 if free or held by `owner`.
    bool heldByOther(const QString &table, std::int64_t rowid, const QString &owner, Error &err);

    int txDepth = 0; // how deep this connection has joined the session's transaction
    bool reading = false; // a read unit holds a snapshot of this database

private:
    sqlite3 *m_db;
    QString m_path;
    std::unordered_map<std::string, sqlite3_stmt *> m_cache;
};

// Maps an SQLite result code to a file error.
Error mapError(sqlite3 *db, int rc, const QString &file);

// This process's id and start time, to tell a live hold from one a crashed process left behind.
std::int64_t processStart(long pid);
bool processAlive(long pid, std::int64_t started);

} // namespace store
