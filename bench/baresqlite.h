#pragma once

// What the benches' bare-SQLite side shares: running statements and counting a query's rows.

#include <sqlite3.h>

#include <cstdio>

namespace baresql
{

// Runs the statements; a failure is printed and answers false.
inline bool exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", message ? message : "?");
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Steps through a query's rows and counts them.
inline long countRows(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    long n = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
        ++n;
    sqlite3_finalize(s);
    return n;
}

} // namespace baresql
