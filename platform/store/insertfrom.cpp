#include "platform/store/insertfrom.h"

#include "platform/rt/decimal.h"
#include "platform/store/connection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

#include <sqlite3.h>

#include <string>

namespace store
{

namespace
{

// The read's columns are numbered source after source; a source's found flag follows the columns
// of all sources.
constexpr int kSpan = 4096;

QString clipped(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == u' ')
        --n;
    return n == s.size() ? s : s.left(n);
}

void bindValues(sqlite3_stmt *s, const std::vector<Value> &values)
{
    int i = 1;
    for (const Value &v : values) {
        if (const auto *n = std::get_if<std::int64_t>(&v)) {
            sqlite3_bind_int64(s, i, *n);
        } else if (const auto *d = std::get_if<double>(&v)) {
            sqlite3_bind_double(s, i, *d);
        } else if (const auto *b = std::get_if<QByteArray>(&v)) {
            sqlite3_bind_blob(s, i, b->constData(), int(b->size()), SQLITE_TRANSIENT);
        } else {
            // Texts are stored without trailing blanks, and compare so.
            const QByteArray u = clipped(asText(v)).toUtf8();
            sqlite3_bind_text(s, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        }
        ++i;
    }
}

std::string bound(std::vector<Value> &values, Value v)
{
    values.push_back(std::move(v));
    return "?" + std::to_string(values.size());
}

std::string blankOf(ColumnType t)
{
    switch (t) {
    case ColumnType::Text:
        return "''";
    case ColumnType::Blob:
        return "x''";
    default:
        return "0";
    }
}

// A text as a field of `width` characters holds it.
std::string cut(const std::string &e, int width)
{
    return "rtrim(substr(" + e + ", 1, " + std::to_string(width) + "), ' ')";
}

// A decimal as a field of `digits` digits holds it: a value too wide for it is 0, as a cleared
// field that refused it.
std::string fitted(const std::string &e, int digits)
{
    const std::string most = std::to_string(static_cast<long long>(rt::maxScaledForDigits(digits)));
    return "CASE WHEN " + e + " BETWEEN -" + most + " AND " + most + " THEN " + e + " ELSE 0 END";
}

std::string asField(const std::string &e, const ColumnDef &c)
{
    if (c.type == ColumnType::Text && c.width > 0)
        return cut(e, c.width);
    if (c.type == ColumnType::Decimal && c.width > 0)
        return fitted(e, c.width);
    return e;
}

} // namespace

int InsertFrom::column(int source, int c) const
{
    return source * kSpan + c;
}

int InsertFrom::found(int source) const
{
    return int(sources.size()) * kSpan + source;
}

Error insertFrom(Session &session, Table &into, const InsertFrom &from, std::int64_t *added)
{
    if (added)
        *added = 0;
    Connection *const m_conn = into.connection();
    const QString &m_path = into.path();
    const TableDef &m_def = into.def();
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (from.sources.empty())
        return Error::of(FileNotOpen, m_path);
    // It attaches one SQLite file to another: not yet on a server (the caller reads row by row).
    if (m_conn->onServer())
        return Error::of(FileNotOpen, m_path, QStringLiteral("not on the server yet"));
    // Every source open, in one database: the target's, or one other attached to its connection.
    Connection *read = nullptr;
    for (const InsertFrom::Source &s : from.sources) {
        if (!s.table || !s.table->isOpen() || s.table->columnCount() > kSpan)
            return Error::of(FileNotOpen, m_path);
        if (read && s.table->connection() != read)
            return Error::of(FileNotOpen, s.table->path());
        read = s.table->connection();
    }
    std::string schema;
    if (read != m_conn) {
        const char *file = sqlite3_db_filename(read->db(), "main");
        if (!file || !*file)
            return Error::of(FileNotOpen, from.sources.front().table->path());
        // Attached under a name of its own until detachSources(): a connection cannot let a
        // database go inside a unit.
        for (int n = 1; schema.empty() && n < 10; ++n) {
            const std::string name = "km_read" + std::to_string(n);
            const char *there = sqlite3_db_filename(m_conn->db(), name.c_str());
            if (!there) {
                Stmt a = m_conn->prepare("ATTACH DATABASE ?1 AS " + name);
                if (!a)
                    return m_conn->error(sqlite3_errcode(m_conn->db()), m_path);
                sqlite3_bind_text(a.get(), 1, file, -1, SQLITE_TRANSIENT);
                if (const int rc = a.step(); rc != SQLITE_DONE)
                    return m_conn->error(rc, m_path);
                schema = name;
            } else if (std::string(there) == file) {
                schema = name;
            }
        }
        if (schema.empty())
            return Error::of(FileNotOpen, from.sources.front().table->path());
        schema += ".";
    }

    const auto alias = [](std::size_t s) { return "s" + std::to_string(s); };
    // The read's columns as SQL, by number: each as stored, which is as its field holds it (the
    // record layer writes texts cut to their width without trailing blanks, decimals within their
    // digits); those of a look-up blank without its record.
    std::vector<std::string> columns(from.sources.size() * kSpan + from.sources.size());
    std::vector<const ColumnDef *> defs(columns.size(), nullptr);
    for (std::size_t s = 0; s < from.sources.size(); ++s) {
        const Table &t = *from.sources[s].table;
        const bool lookup = from.sources[s].key >= 0;
        for (int c = 0; c < t.columnCount(); ++c) {
            const ColumnDef &def = t.def().columns[c];
            std::string e = alias(s) + "." + t.quotedColumn(c);
            if (lookup)
                e = "coalesce(" + e + ", " + blankOf(def.type) + ")";
            columns[s * kSpan + std::size_t(c)] = e;
            defs[s * kSpan + std::size_t(c)] = &def;
        }
        columns[from.sources.size() * kSpan + s] = "(" + alias(s) + ".rowid IS NOT NULL)";
    }
    const auto columnSql = [&](int n) -> const std::string * {
        if (n < 0 || n >= int(columns.size()) || columns[std::size_t(n)].empty())
            return nullptr;
        return &columns[std::size_t(n)];
    };
    // Where a source's column is compared as stored: its plain name.
    const auto plain = [&](int n) -> std::string {
        const std::size_t s = std::size_t(n / kSpan);
        if (n < 0 || s >= from.sources.size() || n % kSpan >= from.sources[s].table->columnCount())
            return {};
        return alias(s) + "." + from.sources[s].table->quotedColumn(n % kSpan);
    };

    std::vector<Value> values;
    std::string target, select;
    for (const InsertFrom::Field &f : from.fields) {
        if (f.column < 0 || f.column >= m_def.columnCount)
            return Error::of(FileNotOpen, m_path);
        const ColumnDef &to = m_def.columns[f.column];
        std::string e;
        // Whether the value may be more than the target's field holds: a text wider, a decimal of
        // more digits (a bound value always).
        bool fits = false;
        if (f.from < 0) {
            e = bound(values, f.value);
        } else {
            const std::string *c = columnSql(f.from);
            if (!c)
                return Error::of(FileNotOpen, m_path);
            e = *c;
            if (const ColumnDef *def = defs[std::size_t(f.from)]) {
                // A decimal moves as its scaled whole number: only between fields of the same places.
                if (to.type == ColumnType::Decimal && (def->type != ColumnType::Decimal || def->places != to.places))
                    return Error::of(InvalidRecordDeclaration, m_path);
                fits = def->type == to.type && def->width > 0 && def->width <= to.width;
            } else {
                fits = to.type != ColumnType::Text; // a found flag
            }
            if (f.negateWhen >= 0) {
                const std::string *w = columnSql(f.negateWhen);
                if (!w)
                    return Error::of(FileNotOpen, m_path);
                e = "CASE WHEN " + *w + " = " + bound(values, f.negateValue) + " THEN -abs(" + e + ") ELSE " + e + " END";
            }
            if (f.ifBlank) {
                e = "CASE WHEN " + e + " = " + blankOf(to.type) + " THEN " + bound(values, *f.ifBlank) + " ELSE " + e
                    + " END";
                fits = false;
            }
        }
        target += (target.empty() ? "" : ", ") + into.quotedColumn(f.column);
        select += (select.empty() ? "" : ", ") + (fits ? e : asField(e, to));
    }
    if (target.empty())
        return Error();

    std::string sql = "INSERT INTO " + into.quotedName() + " (" + target + ") SELECT " + select + " FROM ";
    for (std::size_t s = 0; s < from.sources.size(); ++s) {
        const InsertFrom::Source &src = from.sources[s];
        Table &t = *src.table;
        const std::string name = schema + t.quotedName() + " " + alias(s);
        if (s == 0) {
            sql += name;
        } else if (src.key >= 0) {
            const Table::KeySql &k = t.keySql(src.key);
            const std::string *c = columnSql(src.lookup);
            if (k.exprs.empty() || !c || src.lookup >= int(s) * kSpan)
                return Error::of(FileNotOpen, t.path());
            const std::string value = src.lookupWidth > 0 ? cut(*c, src.lookupWidth) : *c;
            sql += " LEFT JOIN " + name + " ON " + alias(s) + ".rowid = (SELECT rowid FROM " + schema + t.quotedName()
                + " WHERE " + k.exprs[0] + " = " + value + (k.partial.empty() ? "" : " AND " + k.partial) + " LIMIT 1)";
        } else {
            sql += " JOIN " + name + " ON ";
            if (src.on.empty())
                sql += "1";
            for (std::size_t i = 0; i < src.on.size(); ++i) {
                const std::string left = plain(src.on[i].first);
                if (left.empty() || src.on[i].first >= int(s) * kSpan || src.on[i].second < 0
                    || src.on[i].second >= t.columnCount())
                    return Error::of(FileNotOpen, t.path());
                sql += (i ? " AND " : "") + alias(s) + "." + t.quotedColumn(src.on[i].second) + " = " + left;
            }
        }
    }
    std::string cond;
    const int first = int(values.size()) + 1;
    std::vector<Value> condValues;
    if (!conditionSql(from.where, columns, first, cond, condValues))
        return Error::of(FileNotOpen, m_path);
    values.insert(values.end(), condValues.begin(), condValues.end());
    sql += " WHERE " + cond;
    for (const InsertFrom::Among &a : from.among) {
        const std::string *c = columnSql(a.column);
        if (!c)
            return Error::of(FileNotOpen, m_path);
        if (a.values.empty()) {
            sql += " AND 0";
            continue;
        }
        sql += " AND " + *c + " IN (";
        for (std::size_t i = 0; i < a.values.size(); ++i)
            sql += (i ? ", " : "") + bound(values, a.values[i]);
        sql += ")";
    }
    if (from.orderKey >= 0) {
        const Table::KeySql &k = from.sources.front().table->keySql(from.orderKey);
        sql += " ORDER BY ";
        for (std::size_t i = 0; i < k.exprs.size(); ++i)
            sql += "s0." + k.exprs[i] + (k.descending[i] ? " DESC" : "") + ", ";
        sql += "s0.rowid";
        for (const int c : from.thenBy) {
            const std::string *e = columnSql(c);
            if (!e)
                return Error::of(FileNotOpen, m_path);
            sql += ", " + *e;
        }
    }
    if (values.size() > 32000)
        return Error::of(FileNotOpen, m_path);

    if (Error e = session.writing(*m_conn))
        return e;
    Stmt s = m_conn->prepare(sql);
    if (!s)
        return m_conn->error(sqlite3_errcode(m_conn->db()), m_path);
    bindValues(s.get(), values);
    // All or nothing: a statement that fails takes back what it wrote.
    const int rc = s.step();
    if (rc != SQLITE_DONE)
        return m_conn->error(rc, m_path);
    if (added)
        *added = sqlite3_changes64(m_conn->db());
    return Error();
}

bool detachSources(Table &into)
{
    Connection *conn = into.connection();
    if (!conn)
        return true;
    if (!sqlite3_get_autocommit(conn->db()))
        return false;
    for (int n = 1; n < 10; ++n) {
        const std::string name = "km_read" + std::to_string(n);
        if (sqlite3_db_filename(conn->db(), name.c_str()) && conn->exec("DETACH DATABASE " + name))
            return false;
    }
    return true;
}

} // namespace store
