#pragma once

// The one place that spells SQL for one engine: row identity, parameters, booleans, upserts, blobs,
// planner hints, column types, the catalogue and the case-insensitive keys. The record layer writes
// its statements through it; nothing above the store writes dialect.

#include "platform/store/tabledef.h"

#include <QString>

#include <string>
#include <vector>

namespace store
{

class Dialect
{
public:
    enum class Engine : std::uint8_t { Sqlite, Postgres };

    static const Dialect &sqlite();
    static const Dialect &postgres();

    Engine engine() const { return m_engine; }
    bool server() const { return m_engine == Engine::Postgres; }

    // Row identity: SQLite's rowid; on the server a bigint identity column of that name, the
    // table's primary key.
    static constexpr const char *rowId = "rowid";
    // The identity column's declaration ahead of the table's own columns ("" for SQLite).
    std::string identityColumn() const;
    // A column's declaration after its name: each in its declared type on the server (text, bigint,
    // numeric, double precision, bytea), never null, blank by default.
    std::string columnType(const ColumnDef &c) const;
    // The column's type alone, as a cast names it ("numeric(13, 4)").
    std::string valueType(const ColumnDef &c) const;
    // The blank value of a type as SQL.
    std::string zeroOf(ColumnType t) const;
    const char *trueSql() const;
    const char *falseSql() const;
    // A boolean expression as 1 or 0, for sums.
    std::string asCount(const std::string &condition) const;
    // The larger of two values.
    std::string greatest(const std::string &a, const std::string &b) const;

    // Statements are written with ?N parameters; this gives the engine's form ($N on the server).
    std::string parameters(const std::string &sql) const;

    // A table's name as SQL: the server folds the names it keeps to lower case, so a table is the
    // same under any case of its file name, as in SQLite.
    QString tableName(const QString &name) const;
    std::string quoteName(const QString &name) const;
    static std::string quote(const QString &name);

    // Case-insensitive keys: SQLite compares the column by our collation; the server compares the
    // sort-key column beside it (see sortKey()), whose bound values are sort keys too.
    bool sortKeys() const { return server(); }
    std::string noCase(const std::string &quotedColumn) const;
    std::string sortKeyColumn(const char *column) const;
    // That column's name as the catalogue gives it, and its declaration as a table makes it.
    static QString sortKeyName(const char *column);
    std::string sortKeyDeclaration(const char *column) const;
    // A text compared exactly: byte order on either engine (the server's database may sort its
    // texts by a locale otherwise).
    std::string exactText(const std::string &quotedColumn) const;
    // A comparison in the upper case of both sides, trailing blanks aside (SQLite; the server calls
    // its upper-case function on the column and takes the value's upper case made by the caller).
    std::string upperCase(const std::string &expr) const;

    // The server's own forms of our text comparisons: functions the store makes in each schema
    // from this workstation's Unicode tables (see PgConnection), named for their version.
    // keyFunction: a text's sort key, byte for byte noCaseSortKey()'s, for a column without a
    // stored one; upperFunction: its upper case (full case mapping) without trailing blanks;
    // blindFunction: that upper case folded, what the case-blind tests look in.
    enum class Function : std::uint8_t { Key, Upper, Blind };
    static const std::string &functionName(Function f);
    std::string call(Function f, const std::string &expr) const { return functionName(f) + "(" + expr + ")"; }

    // Planner hints: a table read whole rather than by a key, and a test kept off the key ("+col").
    std::string notIndexed() const;
    std::string testOnly(const std::string &expr) const;

    // "INSERT ... ON CONFLICT (key) DO UPDATE SET value = the larger": the row keeps the highest.
    std::string upsertHigh(const std::string &table, const std::string &keys, const std::string &valueColumn,
        const std::string &values) const;
    // What an insert appends to return its row id (the server), or "" (SQLite: lastInsertId()).
    std::string returningId() const;
    // A write that is its own guard: one statement that reads and changes records in place (a
    // counter raised, a quantity moved). Outside a unit it needs no write lock of the whole
    // database on the server, so workstations doing it at once do not wait for each other's units.
    static std::string standsAlone(const std::string &sql);
    static bool isAlone(const std::string &sql);

    // The catalogue, each with the table's name as ?1: whether it exists (a count); its indexes
    // (name, definition as the table made it: the server keeps that as the index's comment); every
    // table (name).
    const char *tableCountSql() const;
    const char *indexListSql() const;
    const char *tableListSql() const;
    // What records an index's definition where the catalogue does not keep it as written ("" for SQLite).
    std::string describeIndex(const std::string &quotedIndex, const std::string &definition) const;

    // The store's own tables in each database: stored layouts, record holds (SQLite only: the server
    // holds records by advisory locks), keys' high-water marks.
    std::vector<std::string> ownTables() const;

private:
    explicit Dialect(Engine e)
        : m_engine(e)
    {
    }
    Engine m_engine;
};

} // namespace store
