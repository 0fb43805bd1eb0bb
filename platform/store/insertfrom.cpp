#include "platform/store/insertfrom.h"

#include "platform/rt/decimal.h"
#include "platform/rt/text.h"
#include "platform/store/connection.h"
#include "platform/store/pgconnection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

#include <sqlite3.h>

#include <algorithm>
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

// The statement's values, each with the target's column it is written into (-1 for a value that is
// compared): on the server a decimal goes in as its number, not its scaled digits.
struct Bound {
    std::vector<Value> values;
    std::vector<int> into;
};

void bindValues(Stmt &s, const Table &target, const Bound &b)
{
    for (std::size_t i = 0; i < b.values.size(); ++i) {
        const Value &v = b.values[i];
        if (std::holds_alternative<QString>(v))
            // Texts are stored without trailing blanks, and compare so.
            s.bind(int(i + 1), clipped(asText(v)));
        else
            target.bindColumn(s, int(i + 1), b.into[i], v);
    }
}

std::string bound(Bound &b, Value v, int into = -1)
{
    b.values.push_back(std::move(v));
    b.into.push_back(into);
    return "?" + std::to_string(b.values.size());
}

// A text as a field of `width` characters holds it.
std::string cut(const std::string &e, int width)
{
    return "rtrim(substr(" + e + ", 1, " + std::to_string(width) + "), ' ')";
}

// A decimal as a field of `digits` digits holds it: a value too wide for it is 0, as a cleared
// field that refused it. SQLite keeps it scaled, the server as its number.
std::string fitted(const std::string &e, const ColumnDef &c, bool server)
{
    const std::int64_t scaled = rt::maxScaledForDigits(c.width);
    const std::string most = server ? rt::Decimal::fromScaled(scaled, c.places).toString().toStdString()
                                    : std::to_string(static_cast<long long>(scaled));
    return "CASE WHEN " + e + " BETWEEN -" + most + " AND " + most + " THEN " + e + " ELSE 0 END";
}

std::string asField(const std::string &e, const ColumnDef &c, bool server)
{
    if (c.type == ColumnType::Text && c.width > 0)
        return cut(e, c.width);
    if (c.type == ColumnType::Decimal && c.width > 0)
        return fitted(e, c, server);
    return e;
}

// A value as a field of the column holds it, as asField() makes it in SQL.
Value fittedValue(Value v, const ColumnDef &c)
{
    if (c.type == ColumnType::Text && c.width > 0)
        return clipped(rt::cutToWidth(asText(v), c.width));
    if (c.type == ColumnType::Decimal && c.width > 0) {
        const std::int64_t most = rt::maxScaledForDigits(c.width);
        const std::int64_t x = asInt(v);
        return x < -most || x > most ? std::int64_t(0) : x;
    }
    return v;
}

bool isBlank(const Value &v, ColumnType type)
{
    switch (type) {
    case ColumnType::Text:
        return clipped(asText(v)).isEmpty();
    case ColumnType::Blob:
        return asBytes(v).isEmpty();
    case ColumnType::Real:
        return std::holds_alternative<double>(v) ? std::get<double>(v) == 0.0 : asInt(v) == 0;
    default:
        return asInt(v) == 0;
    }
}

// A written column of a fill read on the server into a work table of this workstation: a value of
// its own, or a column of the read as its table stores it (a found flag as a whole number), blank
// made `ifBlank`, then fitted to the target's field here.
struct Carried {
    int column = -1;
    const Value *value = nullptr;
    const Table *table = nullptr; // the column's table; none for a found flag
    int from = -1; // its column there
    const std::optional<Value> *ifBlank = nullptr;
};

} // namespace

int InsertFrom::column(int source, int c) const
{
    return source * kSpan + c;
}

int InsertFrom::found(int source) const
{
    return int(sources.size()) * kSpan + source;
}

namespace
{

std::string alias(std::size_t s)
{
    return "s" + std::to_string(s);
}

// Where the sources are read: their connection, the schema that names them in the statement, and
// whether they are on the server while the target is a work table of this workstation (`remote`).
struct ReadPlace {
    Connection *read = nullptr;
    std::string schema;
    bool remote = false;
};

// Every source open, in one database: the target's, or one other attached to its connection. On the
// server every schema of the installation is in the target's database: each source is named by its
// schema. Sources on the server filling a work table of this workstation's own are read by one
// statement there, its rows added here in one unit.
Error placeSources(Table &into, const InsertFrom &from, ReadPlace &place)
{
    Connection *const conn = into.connection();
    const QString &path = into.path();
    Connection *read = nullptr;
    for (const InsertFrom::Source &s : from.sources) {
        if (!s.table || !s.table->isOpen() || s.table->columnCount() > kSpan)
            return Error::of(FileNotOpen, path);
        if (read && s.table->connection() != read)
            return Error::of(FileNotOpen, s.table->path());
        read = s.table->connection();
    }
    place.read = read;
    place.remote = !conn->onServer() && read->onServer();
    if (place.remote)
        return Error(); // the read runs on the sources' own connection, in their schema
    if (conn->onServer()) {
        // The same server as the target's; a fill between a server and a file is not one statement.
        const auto *target = static_cast<const PgConnection *>(conn);
        if (!read->onServer()
            || read->path().chopped(static_cast<const PgConnection *>(read)->schema().size())
                != conn->path().chopped(target->schema().size()))
            return Error::of(FileNotOpen, from.sources.front().table->path());
        place.schema = Dialect::quote(static_cast<const PgConnection *>(read)->schema()) + ".";
        return Error();
    }
    if (read == conn)
        return Error();
    const char *file = sqlite3_db_filename(read->db(), "main");
    if (!file || !*file)
        return Error::of(FileNotOpen, from.sources.front().table->path());
    // Attached under a name of its own until detachSources(): a connection cannot let a database go
    // inside a unit.
    std::string schema;
    for (int n = 1; schema.empty() && n < 10; ++n) {
        const std::string name = "km_read" + std::to_string(n);
        const char *there = sqlite3_db_filename(conn->db(), name.c_str());
        if (!there) {
            Stmt a = conn->prepare("ATTACH DATABASE ?1 AS " + name);
            if (!a)
                return conn->error(sqlite3_errcode(conn->db()), path);
            sqlite3_bind_text(a.get(), 1, file, -1, SQLITE_TRANSIENT);
            if (const int rc = a.step(); rc != SQLITE_DONE)
                return conn->error(rc, path);
            schema = name;
        } else if (std::string(there) == file) {
            schema = name;
        }
    }
    if (schema.empty())
        return Error::of(FileNotOpen, from.sources.front().table->path());
    place.schema = schema + ".";
    return Error();
}

// The read's columns as SQL, by number: each as stored, which is as its field holds it (the record
// layer writes texts cut to their width without trailing blanks, decimals within their digits);
// those of a look-up blank without its record. Conditions read them as the table's own conditions
// do (on the server decimals scaled, texts exactly, and sort keys in our collation).
class ReadColumns
{
public:
    ReadColumns(const InsertFrom &from, const Dialect &d, bool server)
        : m_from(from)
        , m_d(d)
        , m_server(server)
        , columns(from.sources.size() * kSpan + from.sources.size())
        , defs(columns.size(), nullptr)
    {
        for (std::size_t s = 0; s < from.sources.size(); ++s) {
            const Table &t = *from.sources[s].table;
            const bool lookup = from.sources[s].key >= 0;
            for (int c = 0; c < t.columnCount(); ++c) {
                const ColumnDef &def = t.def().columns[c];
                std::string e = alias(s) + "." + t.quotedColumn(c);
                if (lookup)
                    e = "coalesce(" + e + ", " + d.zeroOf(def.type) + ")";
                columns[s * kSpan + std::size_t(c)] = e;
                defs[s * kSpan + std::size_t(c)] = &def;
            }
            columns[from.sources.size() * kSpan + s] = server
                ? "(CASE WHEN " + alias(s) + ".rowid IS NULL THEN 0 ELSE 1 END)"
                : "(" + alias(s) + ".rowid IS NOT NULL)";
        }
        if (!server)
            return;
        tested = columns;
        noCase.resize(columns.size());
        for (std::size_t n = 0; n < columns.size(); ++n) {
            const ColumnDef *def = defs[n];
            if (!def)
                continue;
            if (def->type == ColumnType::Decimal && def->places > 0)
                tested[n] = "(" + columns[n] + " * 1" + std::string(std::size_t(def->places), '0') + ")";
            else if (def->type == ColumnType::Text) {
                tested[n] = d.exactText(columns[n]);
                noCase[n] = d.call(Dialect::Function::Key, columns[n]);
            }
        }
    }

    const std::vector<std::string> &conditionColumns() const { return m_server ? tested : columns; }
    const std::vector<std::string> *noCaseColumns() const { return m_server ? &noCase : nullptr; }
    const std::string *testSql(int n) const
    {
        const std::vector<std::string> &all = conditionColumns();
        if (n < 0 || n >= int(all.size()) || all[std::size_t(n)].empty())
            return nullptr;
        return &all[std::size_t(n)];
    }
    const std::string *columnSql(int n) const
    {
        if (n < 0 || n >= int(columns.size()) || columns[std::size_t(n)].empty())
            return nullptr;
        return &columns[std::size_t(n)];
    }
    // The field a column of the read comes from; none for a found flag.
    const ColumnDef *def(int n) const { return defs[std::size_t(n)]; }
    // Where a source's column is compared as stored: its plain name.
    std::string plain(int n) const
    {
        const std::size_t s = std::size_t(n / kSpan);
        if (n < 0 || s >= m_from.sources.size() || n % kSpan >= m_from.sources[s].table->columnCount())
            return {};
        return alias(s) + "." + m_from.sources[s].table->quotedColumn(n % kSpan);
    }
    // The sort-key column a source that is no look-up keeps beside a column of the read, as SQL ("" for none).
    std::string storedKey(int n) const
    {
        const std::size_t s = std::size_t(n / kSpan);
        if (!m_server || n < 0 || s >= m_from.sources.size() || m_from.sources[s].key >= 0)
            return {};
        const Table &t = *m_from.sources[s].table;
        const int c = n % kSpan;
        const std::vector<int> &keyed = t.sortKeyColumns();
        if (c >= t.columnCount() || std::find(keyed.begin(), keyed.end(), c) == keyed.end())
            return {};
        return alias(s) + "." + m_d.sortKeyColumn(t.def().columns[c].name);
    }

private:
    const InsertFrom &m_from;
    const Dialect &m_d;
    bool m_server;
    std::vector<std::string> columns, tested, noCase;
    std::vector<const ColumnDef *> defs;
};

// The field's value `e` made negative where the read's column `negateWhen` holds `negateValue`;
// false for a column the read does not have.
bool negated(const InsertFrom::Field &f, const ReadColumns &read, Bound &values, std::string &e)
{
    if (f.negateWhen < 0)
        return true;
    const std::string *when = read.testSql(f.negateWhen);
    if (!when)
        return false;
    e = "CASE WHEN " + *when + " = " + bound(values, f.negateValue) + " THEN -abs(" + e + ") ELSE " + e + " END";
    return true;
}

// The target's columns written and what the read gives each: as SQL, or for a remote fill the
// columns carried over to be fitted here.
struct Written {
    Bound values;
    std::string target, select;
    std::vector<Carried> carried;
};

// A remote fill's field: the read gives the column as its table stores it, fitted here.
Error carriedField(
    const Table &into, const InsertFrom &from, const InsertFrom::Field &f, const ReadColumns &read, Written &w)
{
    const ColumnDef &to = into.def().columns[f.column];
    Carried c;
    c.column = f.column;
    if (f.from < 0) {
        c.value = &f.value;
    } else {
        const std::string *e = read.columnSql(f.from);
        if (!e)
            return Error::of(FileNotOpen, into.path());
        std::string x = *e;
        if (const ColumnDef *def = read.def(f.from)) {
            if (to.type == ColumnType::Decimal && (def->type != ColumnType::Decimal || def->places != to.places))
                return Error::of(InvalidRecordDeclaration, into.path());
            c.table = from.sources[std::size_t(f.from / kSpan)].table;
            c.from = f.from % kSpan;
        }
        if (!negated(f, read, w.values, x))
            return Error::of(FileNotOpen, into.path());
        if (f.ifBlank)
            c.ifBlank = &f.ifBlank;
        w.select += (w.select.empty() ? "" : ", ") + x;
    }
    w.target += (w.target.empty() ? "" : ", ") + into.quotedColumn(f.column);
    w.carried.push_back(c);
    return Error();
}

// A field written by the statement itself: its value as SQL, fitted to the target's field; `keyOf`
// keeps it for the column's sort key.
Error writtenField(const Table &into, const InsertFrom::Field &f, const ReadColumns &read, const Dialect &d,
    bool server, Written &w, std::vector<std::string> &keyOf)
{
    const ColumnDef &to = into.def().columns[f.column];
    std::string e;
    // Whether the value may be more than the target's field holds: a text wider, a decimal of more
    // digits (a bound value always).
    bool fits = false;
    // The server takes a bound value written as a column as a text unless told its type.
    const auto typed = [&](const std::string &mark) {
        if (!server)
            return mark;
        return "CAST(" + mark + " AS " + d.valueType(to) + ")";
    };
    if (f.from < 0) {
        e = typed(bound(w.values, f.value, f.column));
    } else {
        const std::string *c = read.columnSql(f.from);
        if (!c)
            return Error::of(FileNotOpen, into.path());
        e = *c;
        if (const ColumnDef *def = read.def(f.from)) {
            // A decimal moves as its scaled whole number: only between fields of the same places.
            if (to.type == ColumnType::Decimal && (def->type != ColumnType::Decimal || def->places != to.places))
                return Error::of(InvalidRecordDeclaration, into.path());
            fits = def->type == to.type && def->width > 0 && def->width <= to.width;
        } else {
            fits = to.type != ColumnType::Text; // a found flag
        }
        if (!negated(f, read, w.values, e))
            return Error::of(FileNotOpen, into.path());
        if (f.ifBlank) {
            e = "CASE WHEN " + e + " = " + d.zeroOf(to.type) + " THEN " + typed(bound(w.values, *f.ifBlank, f.column))
                + " ELSE " + e + " END";
            fits = false;
        }
    }
    w.target += (w.target.empty() ? "" : ", ") + into.quotedColumn(f.column);
    const std::string value = fits ? e : asField(e, to, server);
    w.select += (w.select.empty() ? "" : ", ") + value;
    keyOf[std::size_t(f.column)] = value;
    return Error();
}

Error writtenFields(const Table &into, const InsertFrom &from, const ReadColumns &read, const Dialect &d,
    bool server, bool remote, Written &w)
{
    const TableDef &def = into.def();
    // On the server the target's sort keys go with their texts.
    std::vector<std::string> keyOf(std::size_t(def.columnCount));
    for (const InsertFrom::Field &f : from.fields) {
        if (f.column < 0 || f.column >= def.columnCount)
            return Error::of(FileNotOpen, into.path());
        if (Error e = remote ? carriedField(into, from, f, read, w) : writtenField(into, f, read, d, server, w, keyOf))
            return e;
    }
    if (w.target.empty())
        return Error();
    if (w.select.empty())
        w.select = "1";
    if (d.sortKeys() && !remote)
        for (const int c : into.sortKeyColumns()) {
            w.target += ", " + d.sortKeyColumn(def.columns[c].name);
            const std::string &value = keyOf[std::size_t(c)];
            w.select += ", " + (value.empty() ? std::string("decode('00', 'hex')") : d.call(Dialect::Function::Key, value));
        }
    return Error();
}

// The sources after the first, each joined to those before it: a look-up by its key, or a join on
// columns.
Error joinedSources(const InsertFrom &from, const ReadColumns &read, const Dialect &d, bool server,
    const std::string &schema, std::string &sql)
{
    for (std::size_t s = 0; s < from.sources.size(); ++s) {
        const InsertFrom::Source &src = from.sources[s];
        Table &t = *src.table;
        const std::string name = schema + t.quotedName() + " " + alias(s);
        if (s == 0) {
            sql += name;
        } else if (src.key >= 0) {
            const Table::KeySql &k = t.keySql(src.key);
            const std::string *c = read.columnSql(src.lookup);
            if (k.exprs.empty() || !c || src.lookup >= int(s) * kSpan)
                return Error::of(FileNotOpen, t.path());
            std::string value = src.lookupWidth > 0 ? cut(*c, src.lookupWidth) : *c;
            if (!k.sortKey.empty() && k.sortKey[0]) {
                // The sort key the read's table keeps beside its column, where it keeps one, is the
                // server's function of it without computing it for every record read; a value
                // within the width is its own first characters.
                const std::string stored = read.storedKey(src.lookup);
                value = d.call(Dialect::Function::Key, value);
                if (!stored.empty())
                    value = src.lookupWidth > 0 ? "CASE WHEN char_length(" + *c + ") <= " + std::to_string(src.lookupWidth)
                            + " THEN " + stored + " ELSE " + value + " END"
                                                : stored;
            }
            const KeyDef &key = t.def().keys[src.key];
            if (server && key.unique() && key.partCount == 1 && !k.sortKey.empty() && k.sortKey[0]) {
                // At most one record has the value: a plain join, which the server can make by one
                // pass over each table instead of a search for every record read.
                sql += " LEFT JOIN (SELECT * FROM " + schema + t.quotedName()
                    + (k.partial.empty() ? std::string() : " WHERE " + k.partial) + ") " + alias(s) + " ON " + alias(s)
                    + "." + k.exprs[0] + " = " + value;
            } else {
                sql += " LEFT JOIN " + name + " ON " + alias(s) + ".rowid = (SELECT rowid FROM " + schema
                    + t.quotedName() + " WHERE " + k.exprs[0] + " = " + value
                    + (k.partial.empty() ? "" : " AND " + k.partial) + " LIMIT 1)";
            }
        } else {
            sql += " JOIN " + name + " ON ";
            if (src.on.empty())
                sql += d.trueSql();
            for (std::size_t i = 0; i < src.on.size(); ++i) {
                const std::string left = read.plain(src.on[i].first);
                if (left.empty() || src.on[i].first >= int(s) * kSpan || src.on[i].second < 0
                    || src.on[i].second >= t.columnCount())
                    return Error::of(FileNotOpen, t.path());
                sql += (i ? " AND " : "") + alias(s) + "." + t.quotedColumn(src.on[i].second) + " = " + left;
            }
        }
    }
    return Error();
}

// The read's condition, its lists of values and its order; the values bound after the fields'.
Error filterAndOrder(
    const Table &into, const InsertFrom &from, const ReadColumns &read, const Dialect &d, Bound &values, std::string &sql)
{
    std::string cond;
    const int first = int(values.values.size()) + 1;
    std::vector<Value> condValues;
    if (!conditionSql(from.where, read.conditionColumns(), first, cond, condValues, d, read.noCaseColumns()))
        return Error::of(FileNotOpen, into.path());
    for (Value &v : condValues)
        bound(values, std::move(v));
    sql += " WHERE " + cond;
    for (const InsertFrom::Among &a : from.among) {
        const std::string *c = read.testSql(a.column);
        if (!c)
            return Error::of(FileNotOpen, into.path());
        if (a.values.empty()) {
            sql += std::string(" AND ") + d.falseSql();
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
            const std::string *e = read.columnSql(c);
            if (!e)
                return Error::of(FileNotOpen, into.path());
            sql += ", " + *e;
        }
    }
    return Error();
}

// One read on the server; its rows go in by prepared inserts of a batch of rows each (one statement
// a row costs several times as much), all in one unit here.
Error copyFromServer(Session &session, Table &into, Connection *read, const InsertFrom &from, const std::string &sql,
    const Written &w, std::int64_t *added)
{
    Connection *const conn = into.connection();
    const QString &path = into.path();
    Stmt r = read->prepare(sql);
    if (!r)
        return read->lastError(from.sources.front().table->path());
    bindValues(r, into, w.values);
    const std::size_t width = w.carried.size();
    const std::size_t batch = std::max<std::size_t>(1, std::min<std::size_t>(64, 999 / width));
    const auto insertSql = [&](std::size_t rows) {
        std::string text = "INSERT INTO " + into.quotedName() + " (" + w.target + ") VALUES ";
        for (std::size_t row = 0; row < rows; ++row) {
            text += row ? ", (" : "(";
            for (std::size_t i = 0; i < width; ++i)
                text += (i ? ", ?" : "?") + std::to_string(row * width + i + 1);
            text += ")";
        }
        return text;
    };
    Transaction unit(session);
    if (!unit.ok())
        return unit.error();
    if (Error e = session.writing(*conn))
        return e;
    Stmt many = conn->prepare(insertSql(batch));
    Stmt one = conn->prepare(insertSql(1));
    if (!many || !one)
        return conn->lastError(path);
    std::vector<Value> pending;
    pending.reserve(batch * width);
    // The pending rows from `first` on, `rows` of them, by a statement of that many rows.
    const auto put = [&](Stmt &s, std::size_t first, std::size_t rows) {
        for (std::size_t k = 0; k < rows * width; ++k)
            into.bindColumn(s, int(k + 1), w.carried[k % width].column, pending[first * width + k]);
        const int done = s.step();
        s.reset();
        return done;
    };
    std::int64_t n = 0;
    int rc;
    while ((rc = r.step()) == StepRow) {
        int at = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const Carried &c = w.carried[i];
            const ColumnDef &to = into.def().columns[c.column];
            Value v;
            if (c.value) {
                v = *c.value;
            } else {
                v = c.table ? c.table->columnValue(r, at, c.from) : Value(r.integer(at));
                ++at;
                if (c.ifBlank && isBlank(v, to.type))
                    v = **c.ifBlank;
            }
            pending.push_back(fittedValue(std::move(v), to));
        }
        ++n;
        if (pending.size() == batch * width) {
            if (const int done = put(many, 0, batch); done != StepDone)
                return conn->error(done, path);
            pending.clear();
        }
    }
    for (std::size_t row = 0; rc == StepDone && row < pending.size() / width; ++row)
        if (const int done = put(one, row, 1); done != StepDone)
            return conn->error(done, path);
    if (rc != StepDone)
        return read->error(rc, from.sources.front().table->path());
    if (Error e = unit.commit())
        return e;
    if (added)
        *added = n;
    return Error();
}

} // namespace

Error insertFrom(Session &session, Table &into, const InsertFrom &from, std::int64_t *added)
{
    if (added)
        *added = 0;
    Connection *const conn = into.connection();
    const QString &path = into.path();
    if (!conn)
        return Error::of(FileNotOpen, path);
    if (from.sources.empty())
        return Error::of(FileNotOpen, path);
    ReadPlace place;
    if (Error e = placeSources(into, from, place))
        return e;
    // The read's SQL is the sources' engine's.
    const bool server = place.read->onServer();
    const Dialect &d = place.read->dialect();
    const ReadColumns read(from, d, server);
    Written w;
    if (Error e = writtenFields(into, from, read, d, server, place.remote, w))
        return e;
    if (w.target.empty())
        return Error();

    std::string sql = (place.remote ? std::string() : "INSERT INTO " + into.quotedName() + " (" + w.target + ") ")
        + "SELECT " + w.select + " FROM ";
    if (Error e = joinedSources(from, read, d, server, place.schema, sql))
        return e;
    if (Error e = filterAndOrder(into, from, read, d, w.values, sql))
        return e;
    if (w.values.values.size() > 32000)
        return Error::of(FileNotOpen, path);
    if (place.remote)
        return copyFromServer(session, into, place.read, from, sql, w, added);

    if (Error e = session.writing(*conn))
        return e;
    Stmt s = conn->prepare(sql);
    if (!s)
        return conn->lastError(path);
    bindValues(s, into, w.values);
    // All or nothing: a statement that fails takes back what it wrote.
    const int rc = s.step();
    if (rc != StepDone)
        return conn->error(rc, path);
    if (added)
        *added = conn->changes();
    return Error();
}

bool detachSources(Table &into)
{
    Connection *conn = into.connection();
    if (!conn || conn->onServer())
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
