/*
 * Gives the SQL fragments on which SQLite and PostgreSQL disagree, so that one statement can be
 * put together for either engine. Two shared objects hold nothing but their engine, and most
 * methods branch on server() and return text without running it. Fragments carry the blanks or
 * commas they need to be joined directly, and SQL is written with SQLite's ? marks, which
 * parameters() turns into the server's form. Case-blind comparison is where the engines part most:
 * SQLite gets a collation on the column, the server a second column of sort keys whose name is
 * built in two places that must agree.
 */
#include "platform/store/dialect.h"

#include <QChar>

#include <algorithm>
#include <string_view>

namespace store
{

// Made on the first call and alive until the program ends, so a Connection can keep a plain
// reference to it.
const Dialect &Dialect::sqlite()
{
    static const Dialect d(Engine::Sqlite);
    return d;
}

const Dialect &Dialect::postgres()
{
    static const Dialect d(Engine::Postgres);
    return d;
}

std::string Dialect::identityColumn() const
{
    // The trailing comma lets this stand directly before the first declared column. SQLite needs
    // nothing, as its ordinary tables have a rowid already.
    return server() ? "rowid bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, " : "";
}

std::string Dialect::columnType(const ColumnDef &c) const
{
    if (!server()) {
        switch (c.type) {
        case ColumnType::Text:
            return "TEXT NOT NULL DEFAULT ''";
        case ColumnType::Real:
            return "REAL NOT NULL DEFAULT 0";
        case ColumnType::Blob:
            return "BLOB NOT NULL DEFAULT x''";
        default:
            // Decimal has no case of its own here, so on SQLite it is declared INTEGER like the
            // whole-number types.
            return "INTEGER NOT NULL DEFAULT 0";
        }
    }
    switch (c.type) {
    case ColumnType::Text:
        return "text NOT NULL DEFAULT ''";
    case ColumnType::Real:
        return "double precision NOT NULL DEFAULT 0";
    case ColumnType::Blob:
        return "bytea NOT NULL DEFAULT '\\x'::bytea";
    case ColumnType::Decimal: {
        // Exact: the digits and places the field declares (a field wider than numeric allows keeps
        // its places only).
        const int digits = c.width > 0 && c.width <= 1000 ? c.width : 0;
        // Width 10 with 2 places gives numeric(10, 2). Width 1200 leaves digits at 0 and falls
        // through to plain numeric, which sets no limit on digits or places; so does a places
        // value below zero or above the width.
        if (digits > 0 && c.places >= 0 && c.places <= digits)
            return "numeric(" + std::to_string(digits) + ", " + std::to_string(c.places) + ") NOT NULL DEFAULT 0";
        return "numeric NOT NULL DEFAULT 0";
    }
    default:
        return "bigint NOT NULL DEFAULT 0";
    }
}

std::string Dialect::valueType(const ColumnDef &c) const
{
    const std::string declared = columnType(c);
    // The type alone, for example numeric(10, 2) out of "numeric(10, 2) NOT NULL DEFAULT 0". It
    // relies on every declaration in columnType() having " NOT NULL" right after the type.
    return declared.substr(0, declared.find(" NOT NULL"));
}

// Matches the DEFAULT that columnType() declares for the same type; a change to one needs the
// other.
std::string Dialect::zeroOf(ColumnType t) const
{
    switch (t) {
    case ColumnType::Text:
        return "''";
    case ColumnType::Blob:
        return server() ? "'\\x'::bytea" : "x''";
    default:
        return "0";
    }
}

const char *Dialect::trueSql() const
{
    // PostgreSQL does not take a number as a condition, so 1 would be refused there.
    return server() ? "TRUE" : "1";
}

const char *Dialect::falseSql() const
{
    return server() ? "FALSE" : "0";
}

std::string Dialect::asCount(const std::string &condition) const
{
    // A condition that comes out NULL takes the ELSE branch and counts as 0.
    return "CASE WHEN " + condition + " THEN 1 ELSE 0 END";
}

std::string Dialect::greatest(const std::string &a, const std::string &b) const
{
    // With two arguments SQLite's max is a scalar function, not the aggregate. The two differ on
    // NULL: SQLite then answers NULL, while the server's greatest skips it.
    return (server() ? "greatest(" : "max(") + a + ", " + b + ")";
}

std::string Dialect::parameters(const std::string &sql) const
{
    if (!server())
        return sql;
    // ?N becomes $N outside literals and quoted names; a bare ? takes the number after the highest
    // so far, as in SQLite.
    std::string out;
    out.reserve(sql.size() + 16);
    char quote = 0;
    int highest = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        // A doubled quote inside a literal closes it and the next character opens it again, so
        // 'it''s ?' is copied whole without looking ahead.
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        if (c == '?') {
            if (i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
                int n = 0;
                // Reads the number only to keep the highest; the digits are not skipped, and the
                // outer loop copies them after the $. Thus "a = ?2 AND b = ?" becomes "a = $2 AND
                // b = $3".
                for (std::size_t j = i + 1; j < sql.size() && sql[j] >= '0' && sql[j] <= '9'; ++j)
                    n = n * 10 + (sql[j] - '0');
                highest = std::max(highest, n);
                out += '$';
            } else {
                out += '$' + std::to_string(++highest);
            }
            continue;
        }
        out += c;
    }
    return out;
}

QString Dialect::tableName(const QString &name) const
{
    // The server compares quoted names exactly, so folding makes each spelling reach the same
    // table. SQLite ignores case in names by itself.
    return server() ? name.toLower() : name;
}

std::string Dialect::quote(const QString &name)
{
    std::string s = "\"";
    for (char c : name.toStdString()) {
        // An embedded quote is doubled, so a"b becomes "a""b". Case is left alone here;
        // quoteName() folds it first for tables.
        if (c == '"')
            s += '"';
        s += c;
    }
    s += '"';
    return s;
}

std::string Dialect::quoteName(const QString &name) const
{
    return quote(tableName(name));
}

std::string Dialect::noCase(const std::string &quotedColumn) const
{
    if (!server())
        return quotedColumn + " COLLATE KMNOCASE";
    // "NAME" -> "NAME__k"
    return quotedColumn.substr(0, quotedColumn.size() - 1) + "__k\"";
}

std::string Dialect::sortKeyColumn(const char *column) const
{
    return quote(sortKeyName(column));
}

QString Dialect::sortKeyName(const char *column)
{
    return QString::fromUtf8(column) + QStringLiteral("__k");
}

std::string Dialect::sortKeyDeclaration(const char *column) const
{
    // Sort keys are bytea because the server compares those byte by byte, whatever the database's
    // locale.
    return sortKeyColumn(column) + " bytea NOT NULL DEFAULT '\\x'::bytea";
}

std::string Dialect::exactText(const std::string &quotedColumn) const
{
    // The "C" collation gives the server plain byte order, which SQLite uses by default.
    return server() ? quotedColumn + " COLLATE \"C\"" : quotedColumn;
}

std::string Dialect::upperCase(const std::string &expr) const
{
    // On SQLite the expression keeps its own value and only its comparison changes; on the server
    // the expression itself becomes the function's result.
    if (!server())
        return expr + " COLLATE KMUPPER";
    return call(Function::Upper, expr) + " COLLATE \"C\"";
}

const std::string &Dialect::functionName(Function f)
{
    // The Unicode version in the name: a workstation with other tables makes functions of its own
    // rather than changing the ones another workstation's statements rely on.
    static const std::string suffix = "_u" + std::to_string(int(QChar::currentUnicodeVersion())) + "_1";
    static const std::string key = "km_key" + suffix, upper = "km_upper" + suffix, blind = "km_blind" + suffix;
    // The names hold only lower-case letters, digits and underscores, so they work unquoted in SQL
    // and equally as text to look up in the catalog.
    return f == Function::Key ? key : f == Function::Upper ? upper : blind;
}

std::string Dialect::notIndexed() const
{
    return server() ? "" : " NOT INDEXED";
}

std::string Dialect::testOnly(const std::string &expr) const
{
    // SQLite cannot use an index for a column behind a unary plus, so the term only filters rows.
    // PostgreSQL has no such operator for text, so there the expression stays bare.
    return server() ? expr : "+" + expr;
}

// `keys` must be the columns of a unique or primary key, and `values` must list theirs first and
// the new value last. A stored 7 stays when 5 arrives and becomes 9 when 9 does. The table name
// before the column is needed, as the server finds a bare one ambiguous beside "excluded".
std::string Dialect::upsertHigh(const std::string &table, const std::string &keys, const std::string &valueColumn,
    const std::string &values) const
{
    return "INSERT INTO " + table + "(" + keys + ", " + valueColumn + ") VALUES(" + values + ") ON CONFLICT(" + keys
        + ") DO UPDATE SET " + valueColumn + " = " + greatest(table + "." + valueColumn, "excluded." + valueColumn);
}

std::string Dialect::returningId() const
{
    return server() ? " RETURNING rowid" : "";
}

namespace
{
// An SQL comment, so both engines ignore it and the mark travels within the statement text.
// isAlone() looks only at the very start, so nothing may be put before it.
constexpr std::string_view kAlone = "/* alone */ ";
}

std::string Dialect::standsAlone(const std::string &sql)
{
    return std::string(kAlone) + sql;
}

bool Dialect::isAlone(const std::string &sql)
{
    return sql.compare(0, kAlone.size(), kAlone) == 0;
}

const char *Dialect::tableCountSql() const
{
    // The server matches the name exactly, so the caller must bind it as tableName() gives it;
    // SQLite matches in either case.
    return server() ? "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND tablename = ?1"
                    : "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE";
}

const char *Dialect::indexListSql() const
{
    // The second column is the index's definition: on the server the comment describeIndex()
    // attached, or an empty text without one, and on SQLite the stored CREATE INDEX. Both leave
    // out primary key indexes; SQLite's NULL test also drops those it made for unique constraints.
    return server() ? "SELECT c.relname, coalesce(obj_description(c.oid, 'pg_class'), '') FROM pg_catalog.pg_index i "
                      "JOIN pg_catalog.pg_class c ON c.oid = i.indexrelid JOIN pg_catalog.pg_class t ON t.oid = "
                      "i.indrelid JOIN pg_catalog.pg_namespace n ON n.oid = t.relnamespace WHERE n.nspname = "
                      "current_schema() AND t.relname = ?1 AND NOT i.indisprimary"
                    : "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 COLLATE NOCASE AND "
                      "sql IS NOT NULL";
}

const char *Dialect::tableListSql() const
{
    // Nothing is filtered, so the store's own km_ tables are listed too.
    return server() ? "SELECT tablename FROM pg_catalog.pg_tables WHERE schemaname = current_schema()"
                    : "SELECT name FROM sqlite_master WHERE type = 'table'";
}

std::string Dialect::describeIndex(const std::string &quotedIndex, const std::string &definition) const
{
    // SQLite keeps the index's own SQL, so there is nothing to attach.
    if (!server())
        return "";
    std::string literal = "'";
    for (char c : definition) {
        if (c == '\'')
            literal += '\'';
        literal += c;
    }
    return "COMMENT ON INDEX " + quotedIndex + " IS " + literal + "'";
}

// A schema an earlier program made keeps its upper-case and case-blind functions STRICT, which the
// server does not inline: made plain on a writable open, in the one round trip that checks them, and
// left as they are when another workstation's user owns them.
static std::string caseFunctionsInlined()
{
    using F = Dialect::Function;
    const std::string upper = Dialect::functionName(F::Upper), blind = Dialect::functionName(F::Blind);
    // One strict function is enough to alter both. An error, such as one of them not existing,
    // undoes the block's changes and is swallowed, so a surrounding transaction stays usable.
    return "DO $km$ BEGIN IF EXISTS (SELECT 1 FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = "
           "p.pronamespace WHERE n.nspname = current_schema() AND p.proname IN ('"
        + upper + "', '" + blind + "') AND p.proisstrict) THEN ALTER FUNCTION " + upper
        + "(text) CALLED ON NULL INPUT; ALTER FUNCTION " + blind
        + "(text) CALLED ON NULL INPUT; END IF; EXCEPTION WHEN OTHERS THEN NULL; END $km$";
}

// One statement per entry, each harmless to run again on a database that already has the tables.
std::vector<std::string> Dialect::ownTables() const
{
    if (server())
        return {
            "CREATE TABLE IF NOT EXISTS km_layout(tbl text PRIMARY KEY, signature text NOT NULL)",
            "CREATE TABLE IF NOT EXISTS km_autohigh(tbl text NOT NULL, key text NOT NULL, value bigint NOT NULL, "
            "PRIMARY KEY(tbl, key))",
            // A unit's mark, written in it with its COMMIT: whether a unit whose commit's answer was
            // lost with the connection committed (PgConnection::commit).
            "CREATE TABLE IF NOT EXISTS km_unitmark(mark bigint PRIMARY KEY, at timestamptz NOT NULL DEFAULT now())",
            caseFunctionsInlined(),
        };
    // km_hold exists only here, and its primary key allows one hold per record; pid and started
    // are the values processAlive() takes. NOCASE on the names makes keys that differ only in
    // ASCII case the same row.
    return {
        "CREATE TABLE IF NOT EXISTS km_layout(tbl TEXT PRIMARY KEY COLLATE NOCASE, signature TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS km_hold(tbl TEXT NOT NULL COLLATE NOCASE, rid INTEGER NOT NULL, "
        "owner TEXT NOT NULL, pid INTEGER NOT NULL, started INTEGER NOT NULL, PRIMARY KEY(tbl, rid))",
        "CREATE TABLE IF NOT EXISTS km_autohigh(tbl TEXT NOT NULL COLLATE NOCASE, key TEXT NOT NULL COLLATE "
        "NOCASE, value INTEGER NOT NULL, PRIMARY KEY(tbl, key))",
    };
}

} // namespace store
