#pragma once

// What the benches' bare-SQLite side shares: running statements and counting a query's rows.

#include "bench/benchaim.h"
#include "platform/store/collation.h"
#include "platform/store/tabledef.h"

#include <QString>

#include <sqlite3.h>

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace baresql
{

// A table's key as bare SQL: "CREATE INDEX `schema`.k<n> ON `table` (...)", texts by the program's
// collation, as the record layer makes it.
inline std::string keySql(const store::TableDef &def, int k, const std::string &schema, const std::string &table)
{
    const store::KeyDef &key = def.keys[k];
    std::string sql = "CREATE INDEX " + schema + ".k" + std::to_string(k) + " ON " + table + " (";
    for (int p = 0; p < key.partCount; ++p) {
        const store::ColumnDef &col = def.columns[key.parts[p].column];
        sql += std::string(p ? ", \"" : "\"") + col.name + "\"";
        if (col.type == store::ColumnType::Text)
            sql += " COLLATE KMNOCASE";
        if (key.parts[p].descending)
            sql += " DESC";
    }
    return sql + ")";
}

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

// Opens (creating) the folder's "bare.db" in WAL mode with normal syncing, as the record store runs;
// nothing when it cannot be opened.
inline sqlite3 *openBare(const QString &folder)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open((folder + QStringLiteral("/bare.db")).toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    return db;
}

// The folder's "bare.db" (as openBare opens it, with the keys' collation) holding `tables` of the
// record store's "kestrova.db" in the same folder made again as the store made them (columns, keys,
// collations), each of `filled` with the store's rows copied; nothing when it cannot be opened.
inline sqlite3 *copyOfTables(const QString &folder, const std::vector<std::string> &tables,
    const std::vector<std::string> &filled)
{
    sqlite3 *db = openBare(folder);
    if (!db)
        return nullptr;
    store::registerCollation(db);
    const std::string real = QString(folder + QStringLiteral("/kestrova.db")).toStdString();
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "ATTACH ?1 AS real", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, real.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_finalize(s);
    std::vector<std::string> schema;
    sqlite3_prepare_v2(db,
        "SELECT sql FROM real.sqlite_master WHERE tbl_name = ?1 AND sql IS NOT NULL ORDER BY type = 'index'", -1, &s,
        nullptr);
    for (const std::string &table : tables) {
        sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW)
            schema.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    exec(db, "BEGIN");
    for (const std::string &sql : schema)
        exec(db, sql.c_str());
    for (const std::string &table : filled)
        exec(db, ("INSERT INTO main." + table + " SELECT * FROM real." + table).c_str());
    exec(db, "COMMIT; DETACH real;");
    return db;
}

// Opens a database read-only with the keys' collation; nothing when it cannot be opened.
inline sqlite3 *openReadOnly(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    store::registerCollation(db);
    return db;
}

// Prepares a statement; a failure is printed and answers nothing.
inline sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    return s;
}

// Binds a text as UTF-8, copied.
inline void bindText(sqlite3_stmt *s, int n, const QString &v)
{
    const QByteArray b = v.toUtf8();
    sqlite3_bind_text(s, n, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

// A result column's index by its name, without regard to case; -1 when there is none.
inline int columnNamed(sqlite3_stmt *s, const char *name)
{
    for (int c = 0; s && c < sqlite3_column_count(s); ++c)
        if (sqlite3_stricmp(sqlite3_column_name(s, c), name) == 0)
            return c;
    return -1;
}

// With KM_BENCH_PLAN set, prints how SQLite runs a statement, to check a bare side walks the key an
// expert would.
inline void printPlan(sqlite3 *db, const char *sql)
{
    if (!std::getenv("KM_BENCH_PLAN"))
        return;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str(), -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        return;
    }
    std::printf("plan of %s\n", sql);
    while (sqlite3_step(s) == SQLITE_ROW)
        std::printf("  %s\n", reinterpret_cast<const char *>(sqlite3_column_text(s, 3)));
    sqlite3_finalize(s);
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

// Steps through a query's rows once `bind` (given the statement) has bound its values, and counts
// them; 0 when it does not prepare.
template <class Bind> long countRowsBound(sqlite3 *db, const char *sql, Bind bind)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bare sqlite3 cannot run %s: %s\n", sql, sqlite3_errmsg(db));
        sqlite3_finalize(s);
        return 0;
    }
    bind(s);
    long n = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
        ++n;
    sqlite3_finalize(s);
    return n;
}

// Milliseconds of `run` (a function that reads and answers how many rows) once the pages are in:
// once untimed, then timed; -1 when it read nothing.
template <class Run> double warmTimed(Run run)
{
    run();
    QElapsedTimer t;
    t.start();
    const long n = long(run());
    const double out = double(t.nsecsElapsed()) / 1e6;
    return n > 0 ? out : -1;
}

// One figure beside bare sqlite3's, with the ratio and its aim (by default a list's screen or a bulk
// run: within 3x the fair bare statements).
inline void printRatio(const char *what, double ours, double bareMs, double aim = benchaim::kBulk)
{
    benchaim::ratio(what, ours, bareMs, aim);
}

// A window's opening (building its widgets, showing it and reading its first screens), against the
// aim of opening within 50 ms.
inline void printOpening(const char *what, double ours)
{
    benchaim::under(what, ours, benchaim::kFirstScreenMs);
}

} // namespace baresql
