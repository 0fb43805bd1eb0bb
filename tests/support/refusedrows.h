#pragma once

// A run's work table that refuses its rows, as on a full disk: every row added to a table whose name
// starts with the prefix (or, with SQLITE_CREATE_INDEX, every key built on it) is refused on each
// SQLite connection opened while this lives. The work tables stay SQLite files on either engine,
// and a run opens their database afresh.

#include <QByteArray>

#include <sqlite3.h>

namespace testsupport
{

class RefusedWorkRows
{
public:
    explicit RefusedWorkRows(const char *tablePrefix, int refused = SQLITE_INSERT)
    {
        prefix() = tablePrefix;
        action() = refused;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install));
    }
    ~RefusedWorkRows() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install)); }
    RefusedWorkRows(const RefusedWorkRows &) = delete;
    RefusedWorkRows &operator=(const RefusedWorkRows &) = delete;

private:
    static QByteArray &prefix()
    {
        static QByteArray p;
        return p;
    }
    static int &action()
    {
        static int a = SQLITE_INSERT;
        return a;
    }
    static int refuse(void *, int what, const char *first, const char *second, const char *, const char *)
    {
        // An add names its table first, a key its own name first and then its table.
        const char *table = what == SQLITE_CREATE_INDEX ? second : first;
        return what == action() && table && qstrnicmp(table, prefix().constData(), prefix().size()) == 0
            ? SQLITE_DENY
            : SQLITE_OK;
    }
    static int install(sqlite3 *db, char **, const sqlite3_api_routines *)
    {
        sqlite3_set_authorizer(db, &refuse, nullptr);
        return SQLITE_OK;
    }
};

} // namespace testsupport
