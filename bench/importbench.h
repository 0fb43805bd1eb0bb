#pragma once

// The imports' bare side: the rows an import wrote, written again by bare SQLite into a fresh database
// with the same tables and keys (the program's own CREATE statements), by prepared statements, one
// transaction per batch, the file read and split into its fields first. The rows are taken from the
// program's database before the bare run (not timed), so both sides write exactly the same records.

#include "bench/baresqlite.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace importbench
{

// Every table's row count and highest row id: what is there before the import.
using Marks = std::map<std::string, std::pair<long long, long long>>;

inline Marks marks(const QString &database)
{
    Marks out;
    sqlite3 *db = baresql::openReadOnly(database);
    if (!db)
        return out;
    sqlite3_stmt *t = baresql::prepare(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (sqlite3_step(t) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char *>(sqlite3_column_text(t, 0));
        sqlite3_stmt *c = baresql::prepare(db, ("SELECT count(*), coalesce(max(rowid), 0) FROM \"" + name + "\"").c_str());
        if (c && sqlite3_step(c) == SQLITE_ROW)
            out[name] = { sqlite3_column_int64(c, 0), sqlite3_column_int64(c, 1) };
        sqlite3_finalize(c);
    }
    sqlite3_finalize(t);
    sqlite3_close(db);
    return out;
}

struct Table {
    std::string name;
    std::vector<std::string> create; // the table's and its keys' statements
    int columns = 0;
    std::vector<std::vector<sqlite3_value *>> rows;
};

// The tables the import filled (those that gained at least `least` rows since `before`), with
// their new rows.
class Written
{
public:
    Written(const QString &database, const Marks &before, long long least)
    {
        sqlite3 *db = baresql::openReadOnly(database);
        if (!db)
            return;
        for (const auto &[name, after] : marks(database)) {
            const auto was = before.find(name);
            const long long grew = after.first - (was == before.end() ? 0 : was->second.first);
            if (grew < least)
                continue;
            Table t;
            t.name = name;
            sqlite3_stmt *s = baresql::prepare(db, "SELECT sql FROM sqlite_master WHERE tbl_name = ?1 AND sql IS NOT NULL "
                                                   "ORDER BY type = 'table' DESC");
            sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(s) == SQLITE_ROW)
                t.create.push_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
            sqlite3_finalize(s);
            s = baresql::prepare(db, ("SELECT * FROM \"" + name + "\" WHERE rowid > ?1 ORDER BY rowid").c_str());
            sqlite3_bind_int64(s, 1, was == before.end() ? 0 : was->second.second);
            t.columns = sqlite3_column_count(s);
            while (sqlite3_step(s) == SQLITE_ROW) {
                std::vector<sqlite3_value *> row;
                for (int c = 0; c < t.columns; ++c)
                    row.push_back(sqlite3_value_dup(sqlite3_column_value(s, c)));
                t.rows.push_back(std::move(row));
            }
            sqlite3_finalize(s);
            m_tables.push_back(std::move(t));
        }
        sqlite3_close(db);
    }
    ~Written()
    {
        for (Table &t : m_tables)
            for (auto &row : t.rows)
                for (sqlite3_value *v : row)
                    sqlite3_value_free(v);
    }
    Written(const Written &) = delete;
    Written &operator=(const Written &) = delete;

    const std::vector<Table> &tables() const { return m_tables; }
    long long rows() const
    {
        long long n = 0;
        for (const Table &t : m_tables)
            n += (long long)t.rows.size();
        return n;
    }
    void print() const
    {
        for (const Table &t : m_tables)
            std::printf("  %s: %zu rows, %d columns, %zu keys\n", t.name.c_str(), t.rows.size(), t.columns,
                t.create.size() - 1);
    }

private:
    std::vector<Table> m_tables;
};

// Reads a comma-separated file and splits every line into its fields (quotes kept apart, doubled
// quotes undone); the number of lines.
inline long readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    long lines = 0;
    std::vector<QString> fields;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        fields.clear();
        QString field;
        bool quoted = false;
        for (int i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quoted) {
                if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
                    field += QLatin1Char('"'), ++i;
                else if (c == '"')
                    quoted = false;
                else
                    field += QLatin1Char(c);
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                fields.push_back(field);
                field.clear();
            } else if (c != '\r' && c != '\n') {
                field += QLatin1Char(c);
            }
        }
        fields.push_back(field);
        ++lines;
    }
    return lines;
}

// A fresh database beside `folder` with the tables' own CREATE statements; nothing on a failure.
inline sqlite3 *create(const QString &folder, const Written &written)
{
    QFile::remove(folder + QStringLiteral("/bare.db"));
    sqlite3 *db = baresql::openBare(folder);
    if (!db)
        return nullptr;
    store::registerCollation(db);
    for (const Table &t : written.tables())
        for (const std::string &sql : t.create)
            if (!baresql::exec(db, sql.c_str())) {
                sqlite3_close(db);
                return nullptr;
            }
    return db;
}

// Milliseconds to insert every written row by prepared statements in `batches` transactions, each
// taking its share of every table.
inline double insertRows(sqlite3 *db, const Written &written, int batches)
{
    QElapsedTimer t;
    t.start();
    std::vector<sqlite3_stmt *> inserts;
    for (const Table &tb : written.tables()) {
        std::string sql = "INSERT INTO \"" + tb.name + "\" VALUES (";
        for (int c = 0; c < tb.columns; ++c)
            sql += c ? ", ?" : "?";
        inserts.push_back(baresql::prepare(db, (sql + ")").c_str()));
    }
    batches = std::max(1, batches);
    for (int b = 0; b < batches; ++b) {
        baresql::exec(db, "BEGIN");
        for (std::size_t i = 0; i < written.tables().size(); ++i) {
            const Table &tb = written.tables()[i];
            const std::size_t from = tb.rows.size() * std::size_t(b) / std::size_t(batches);
            const std::size_t to = tb.rows.size() * std::size_t(b + 1) / std::size_t(batches);
            for (std::size_t r = from; r < to; ++r) {
                for (int c = 0; c < tb.columns; ++c)
                    sqlite3_bind_value(inserts[i], c + 1, tb.rows[r][std::size_t(c)]);
                if (sqlite3_step(inserts[i]) != SQLITE_DONE)
                    std::fprintf(stderr, "bare insert into %s: %s\n", tb.name.c_str(), sqlite3_errmsg(db));
                sqlite3_reset(inserts[i]);
            }
        }
        baresql::exec(db, "COMMIT");
    }
    for (sqlite3_stmt *s : inserts)
        sqlite3_finalize(s);
    return double(t.nsecsElapsed()) / 1e6;
}

// Milliseconds to read and split the file, then insert every written row as insertRows() does.
inline double insertAll(sqlite3 *db, const Written &written, const QString &file, int batches)
{
    QElapsedTimer t;
    t.start();
    readFile(file);
    const double read = double(t.nsecsElapsed()) / 1e6;
    return read + insertRows(db, written, batches);
}

// Milliseconds to read and split the file, then update every row of the tables by its row id with
// the values `now` holds, in `batches` transactions.
inline double updateAll(sqlite3 *db, const Written &now, const QString &file, int batches)
{
    QElapsedTimer t;
    t.start();
    readFile(file);
    std::vector<sqlite3_stmt *> updates;
    for (const Table &tb : now.tables()) {
        sqlite3_stmt *names = baresql::prepare(db, ("SELECT * FROM \"" + tb.name + "\" LIMIT 0").c_str());
        std::string sql = "UPDATE \"" + tb.name + "\" SET ";
        for (int c = 0; c < tb.columns; ++c)
            sql += std::string(c ? ", \"" : "\"") + sqlite3_column_name(names, c) + "\" = ?" + std::to_string(c + 1);
        sqlite3_finalize(names);
        updates.push_back(baresql::prepare(db, (sql + " WHERE rowid = ?" + std::to_string(tb.columns + 1)).c_str()));
    }
    batches = std::max(1, batches);
    for (int b = 0; b < batches; ++b) {
        baresql::exec(db, "BEGIN");
        for (std::size_t i = 0; i < now.tables().size(); ++i) {
            const Table &tb = now.tables()[i];
            const std::size_t from = tb.rows.size() * std::size_t(b) / std::size_t(batches);
            const std::size_t to = tb.rows.size() * std::size_t(b + 1) / std::size_t(batches);
            for (std::size_t r = from; r < to; ++r) {
                for (int c = 0; c < tb.columns; ++c)
                    sqlite3_bind_value(updates[i], c + 1, tb.rows[r][std::size_t(c)]);
                sqlite3_bind_int64(updates[i], tb.columns + 1, (long long)r + 1);
                if (sqlite3_step(updates[i]) != SQLITE_DONE)
                    std::fprintf(stderr, "bare update of %s: %s\n", tb.name.c_str(), sqlite3_errmsg(db));
                sqlite3_reset(updates[i]);
            }
        }
        baresql::exec(db, "COMMIT");
    }
    for (sqlite3_stmt *s : updates)
        sqlite3_finalize(s);
    return double(t.nsecsElapsed()) / 1e6;
}

// The program's batches: it commits every 300 ms of work.
inline int batchesOf(double programMs)
{
    return std::max(1, int(programMs / 300.0 + 0.999));
}

} // namespace importbench
