#include "platform/store/table.h"

#include "platform/rt/decimal.h"
#include "platform/rt/fileerrors.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/joinedread.h"
#include "platform/store/madetables.h"
#include "platform/store/pgconnection.h"
#include "platform/store/session.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>

namespace store
{

QString tableNameOf(const QString &path)
{
    const QFileInfo fi(path);
    // ".tps" is the data files' own extension; any other one names a table of its own, so that a
    // file kept under an older version's extension ("company.420") lives beside the current one.
    if (fi.suffix().compare(QLatin1String("tps"), Qt::CaseInsensitive) == 0)
        return fi.completeBaseName();
    return fi.fileName();
}

namespace
{

std::string quote(const QString &name)
{
    return Dialect::quote(name);
}

std::string quote(const char *name)
{
    return quote(QString::fromUtf8(name));
}

// The condition of the records a key holds, as its partial index states it and every read by the
// key repeats it word for word (so that both engines take the index for the read): an optional key's
// components not all blank, then the key's own tests. Empty for a key that holds every record.
std::string heldBy(const TableDef &def, const KeyDef &k, const KeyPart *parts, int n, const Dialect &d)
{
    std::string optional;
    if (k.optional())
        for (int i = 0; i < n; ++i) {
            const ColumnDef &c = def.columns[parts[i].column];
            optional += (optional.empty() ? "" : " OR ") + quote(c.name) + " <> " + d.zeroOf(c.type);
        }
    // Alone, the optional key's test reads as it always did: an index made by an earlier version
    // still matches its declaration.
    if (k.holdCount == 0)
        return optional;
    std::string held = optional.empty() ? std::string() : "(" + optional + ")";
    for (int i = 0; i < k.holdCount; ++i) {
        const KeyTest &t = k.holds[i];
        if (t.column < 0 || t.column >= def.columnCount)
            continue;
        const ColumnDef &c = def.columns[t.column];
        std::string value;
        if (c.type == ColumnType::Text) {
            // The dictionary's own text, never input: quoted all the same.
            value = "'";
            for (const char *p = t.value; *p; ++p)
                value += *p == '\'' ? std::string("''") : std::string(1, *p);
            value += "'";
        } else {
            value = std::to_string(std::strtoll(t.value, nullptr, 10));
        }
        held += (held.empty() ? "" : " AND ") + quote(c.name) + (t.equal ? " = " : " <> ") + value;
    }
    return held;
}

// A table path must name its folder: a bare file name would make a database in whatever folder the
// program happens to run in.
bool hasFolder(const QString &path)
{
    return path.contains(QLatin1Char('/')) && !tableNameOf(path).isEmpty();
}

bool isHighest(const Value &v)
{
    const QString *s = std::get_if<QString>(&v);
    if (!s || s->isEmpty())
        return false;
    return std::all_of(s->begin(), s->end(), [](QChar c) { return c.unicode() == 0xFF; });
}

// A statement kept prepared for the connection it was made on (the connection's cache keeps it
// alive), so a frequent read or write does not look its long text up again; made again on another
// connection or for another table name. Empty when it cannot be prepared.
template <class MakeSql>
Stmt keptStatement(Connection &conn, StmtImpl *&kept, Connection *&madeOn, std::string *madeFor,
    const std::string &name, MakeSql makeSql)
{
    if (!kept || madeOn != &conn || (madeFor && *madeFor != name)) {
        Stmt p = conn.prepare(makeSql());
        if (!p)
            return p;
        kept = p.impl();
        madeOn = &conn;
        if (madeFor)
            *madeFor = name;
    }
    return Stmt(conn, kept);
}

// Whether a table's rows are read with their sort keys: a statement's own columns never are.
PgConnection *serverOf(Connection *c)
{
    return c && c->onServer() ? static_cast<PgConnection *>(c) : nullptr;
}

// On the server a write of one record tests in its own statement that no other workstation holds
// it (its hold's lock space and record as the two parameters): one round trip, not two. The test
// takes the hold's lock shared and gives it back at once, which asks only the lock's own partition;
// reading pg_locks instead takes every partition of the lock table, so that writes from two
// workstations queue behind each other's tests. `space` and `record`: the hold key's halves as SQL.
std::string notHeldSql(const std::string &space, const std::string &record)
{
    const std::string args = "(" + space + ", " + record + ")";
    return " AND CASE WHEN pg_catalog.pg_try_advisory_lock_shared" + args
        + " THEN pg_catalog.pg_advisory_unlock_shared" + args + " ELSE false END";
}

std::string notHeldSql(int spaceParameter)
{
    return notHeldSql("?" + std::to_string(spaceParameter) + "::integer",
        "?" + std::to_string(spaceParameter + 1) + "::integer");
}

void bindHold(Stmt &s, int spaceParameter, const HoldKey &k)
{
    s.bind(spaceParameter, std::int64_t(k.space));
    s.bind(spaceParameter + 1, std::int64_t(k.record));
}

// Closes an "IN (" with `count` placeholders from parameter `first`, padded to a list of 8, 32 or
// 128 (the rest left NULL, which matches nothing) so that the statement's text repeats and stays
// prepared; on the server also of 512 or 2,048, where staging costs three round trips more, and on
// SQLite of 512 when `wide` (a batch read whose rows are few and narrow: there staging the values
// costs more than the read). False, with nothing added, when there are more: the caller stages them.
bool appendPaddedList(std::string &sql, std::size_t count, int first, bool server, bool wide = false)
{
    for (std::size_t n : { 8, 32, 128, 512, 2048 })
        if (count <= n && (n <= 128 || server || (wide && n <= 512))) {
            for (std::size_t i = 0; i < n; ++i)
                sql += (i ? ", ?" : "?") + std::to_string(first + int(i));
            sql += ")";
            return true;
        }
    return false;
}

} // namespace

// ---- tables made inside a unit ----------------------------------------------------------------

namespace
{

// A table made inside a unit, and the tables that opened it since: until that unit is committed for
// good, its rollback takes the table away again, on either engine.
struct MadeTable {
    Connection *conn = nullptr;
    QString table;
    int level = 0;
    std::vector<Table *> opened;
};

std::mutex g_madeMutex;
std::vector<MadeTable> g_made;
std::atomic<bool> g_anyMade { false };

void noteMade(Connection &c, const QString &table, Table *open)
{
    std::lock_guard<std::mutex> lock(g_madeMutex);
    auto it = std::find_if(g_made.begin(), g_made.end(),
        [&](const MadeTable &m) { return m.conn == &c && m.table == table; });
    if (it == g_made.end())
        it = g_made.insert(g_made.end(), MadeTable { &c, table, c.txDepth, {} });
    it->level = std::max(it->level, c.txDepth);
    if (open && std::find(it->opened.begin(), it->opened.end(), open) == it->opened.end())
        it->opened.push_back(open);
    g_anyMade = true;
}

void noteOpened(Connection &c, const QString &table, Table *open)
{
    if (!g_anyMade)
        return;
    std::lock_guard<std::mutex> lock(g_madeMutex);
    for (MadeTable &m : g_made)
        if (m.conn == &c && m.table == table && std::find(m.opened.begin(), m.opened.end(), open) == m.opened.end())
            m.opened.push_back(open);
}

void forgetOpened(Table *closed)
{
    if (!g_anyMade)
        return;
    std::lock_guard<std::mutex> lock(g_madeMutex);
    for (MadeTable &m : g_made)
        m.opened.erase(std::remove(m.opened.begin(), m.opened.end(), closed), m.opened.end());
}

} // namespace

void madeTablesCommitted(Connection &c, int level)
{
    if (!g_anyMade)
        return;
    std::lock_guard<std::mutex> lock(g_madeMutex);
    for (MadeTable &m : g_made)
        if (m.conn == &c && m.level >= level)
            m.level = level - 1;
    g_made.erase(std::remove_if(g_made.begin(), g_made.end(), [](const MadeTable &m) { return m.level <= 0; }),
        g_made.end());
    g_anyMade = !g_made.empty();
}

void madeTablesRolledBack(Connection &c, int level)
{
    if (!g_anyMade)
        return;
    std::vector<Table *> gone;
    {
        std::lock_guard<std::mutex> lock(g_madeMutex);
        for (auto it = g_made.begin(); it != g_made.end();) {
            if (it->conn == &c && it->level >= level) {
                gone.insert(gone.end(), it->opened.begin(), it->opened.end());
                it = g_made.erase(it);
            } else {
                ++it;
            }
        }
        g_anyMade = !g_made.empty();
    }
    for (Table *t : gone)
        if (t->connection() == &c)
            t->close();
}

// ---- highest numbers kept on the server --------------------------------------------------------

namespace
{

// On the server the number of a record that leaves a key that keeps its highest (a delete, a change
// of the number) is kept by the table's own triggers, once per statement and only when it was above
// every number left, so an add writes nothing beside its record. Raised by each add instead, the one
// row of the mark would be rewritten as often as a unit adds, each rewrite a row version that the
// unit's later reads of it walk until it ends.
constexpr const char *kHighFunction = "km_keephigh_1";

// A key of one whole-number component: one with components before it keeps one highest for the
// whole table, which its adds raise (keepHigh()).
bool keptByTrigger(const TableDef &def, int key)
{
    if (key < 0 || key >= def.keyCount)
        return false;
    const KeyDef &k = def.keys[key];
    if (!k.keepsHigh() || k.dynamic() || k.partCount != 1)
        return false;
    const ColumnDef &c = def.columns[k.parts[0].column];
    return c.type == ColumnType::Int || c.type == ColumnType::Decimal;
}

std::vector<int> keysKeptByTrigger(const TableDef &def)
{
    std::vector<int> keys;
    for (int k = 0; k < def.keyCount; ++k)
        if (keptByTrigger(def, k))
            keys.push_back(k);
    return keys;
}

// The tables whose triggers were found or made as they were last opened, by connection.
std::mutex g_highMutex;
std::set<std::pair<const Connection *, QString>> g_highByTrigger;

void noteHighByTrigger(const Connection &c, const QString &table, bool kept)
{
    std::lock_guard<std::mutex> lock(g_highMutex);
    if (kept)
        g_highByTrigger.emplace(&c, table);
    else
        g_highByTrigger.erase({ &c, table });
}

bool highByTrigger(const Connection *c, const QString &table)
{
    std::lock_guard<std::mutex> lock(g_highMutex);
    return g_highByTrigger.count({ c, table }) > 0;
}

// Arguments: the key's name, its column, and what a whole number is scaled by in the mark. Names
// and schema come from the trigger, so a renamed table keeps working.
const std::string &highFunctionSql()
{
    static const std::string sql = std::string("CREATE OR REPLACE FUNCTION ") + kHighFunction
        + "() RETURNS trigger LANGUAGE plpgsql AS $km$ DECLARE gone numeric; kept numeric; mark bigint; v bigint; "
          "BEGIN "
          "IF TG_LEVEL = 'ROW' THEN EXECUTE format('SELECT ($1).%I', TG_ARGV[1]) INTO gone USING OLD; "
          "ELSE EXECUTE format('SELECT max(%I) FROM km_gone', TG_ARGV[1]) INTO gone; END IF; "
          "IF gone IS NULL THEN RETURN NULL; END IF; "
          "v := floor(gone * TG_ARGV[2]::numeric); "
          "EXECUTE format('SELECT value FROM %I.km_autohigh WHERE tbl = $1 AND key = $2', TG_TABLE_SCHEMA) INTO mark "
          "USING TG_TABLE_NAME, TG_ARGV[0]; "
          "IF mark >= v THEN RETURN NULL; END IF; "
          "EXECUTE format('SELECT max(%I) FROM %I.%I', TG_ARGV[1], TG_TABLE_SCHEMA, TG_TABLE_NAME) INTO kept; "
          "IF kept >= gone THEN RETURN NULL; END IF; "
          "EXECUTE format('INSERT INTO %I.km_autohigh AS h (tbl, key, value) VALUES ($1, $2, $3) ON CONFLICT (tbl, "
          "key) DO UPDATE SET value = greatest(h.value, excluded.value)', TG_TABLE_SCHEMA) USING TG_TABLE_NAME, "
          "TG_ARGV[0], v; "
          "RETURN NULL; END $km$";
    return sql;
}

// Whether the table has its triggers, and whether the schema has their function, in one round trip.
constexpr const char *kHighTriggersSql
    = "SELECT (SELECT count(*) FROM pg_catalog.pg_trigger t JOIN pg_catalog.pg_proc p ON p.oid = t.tgfoid WHERE "
      "p.proname = 'km_keephigh_1' AND t.tgrelid = (SELECT c.oid FROM pg_catalog.pg_class c JOIN "
      "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = current_schema() AND c.relname = ?1)), "
      "(SELECT count(*) FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace WHERE "
      "n.nspname = current_schema() AND p.proname = 'km_keephigh_1')";

std::vector<std::string> highTriggersSql(const TableDef &def, const std::string &quotedTable)
{
    std::vector<std::string> sql;
    for (int k : keysKeptByTrigger(def)) {
        const KeyDef &key = def.keys[k];
        const ColumnDef &c = def.columns[key.parts[0].column];
        std::int64_t unit = 1;
        for (int i = 0; c.type == ColumnType::Decimal && i < c.places; ++i)
            unit *= 10;
        const std::string name(key.name), column = Dialect::quote(QString::fromUtf8(c.name));
        const std::string call = std::string(" EXECUTE FUNCTION ") + kHighFunction + "('" + name + "', '" + c.name
            + "', '" + std::to_string(unit) + "')";
        sql.push_back("CREATE OR REPLACE TRIGGER " + Dialect::quote(QString::fromStdString("km_high_" + name + "_gone"))
            + " AFTER DELETE ON " + quotedTable + " REFERENCING OLD TABLE AS km_gone FOR EACH STATEMENT" + call);
        sql.push_back("CREATE OR REPLACE TRIGGER " + Dialect::quote(QString::fromStdString("km_high_" + name + "_moved"))
            + " AFTER UPDATE OF " + column + " ON " + quotedTable + " FOR EACH ROW WHEN (OLD." + column
            + " IS DISTINCT FROM NEW." + column + ")" + call);
    }
    return sql;
}

// Makes the triggers of a server table whose keys keep their highest where the catalogue showed
// `triggers` of them (and the function when `function`), and notes whether its marks are theirs.
// Where they cannot be made (a reader, a table another workstation is writing, a user who may not),
// each add raises the mark as on SQLite.
void keepHighFound(Session &session, Connection &c, const QString &table, const TableDef &def, std::int64_t triggers,
    bool function)
{
    bool kept = triggers >= std::int64_t(2 * keysKeptByTrigger(def).size());
    if (!kept && !session.readOnly()) {
        Transaction tx(session);
        bool made = tx.ok() && !session.writing(c) && (function || !c.exec(highFunctionSql()));
        for (const std::string &sql : highTriggersSql(def, Dialect::quote(table)))
            made = made && !c.exec(sql);
        kept = made && !tx.commit();
        if (!kept)
            tx.rollback();
    }
    noteHighByTrigger(c, table, kept);
}

// The table ?1 of the connection's schema, as `t.oid`.
constexpr const char *kCatalogueTable = "(SELECT to_regclass(format('%I.%I', current_schema(), ?1::text)) AS oid) t";
// The sort-key columns stored in that table, by their catalogue name.
constexpr const char *kStoredSortKeys = " JOIN pg_catalog.pg_attribute a ON a.attrelid = t.oid WHERE a.attnum > 0 "
                                        "AND NOT a.attisdropped AND right(a.attname, 3) = '__k'";

// What a server table's open asks the catalogue, as rows of (question, name, text, number, number):
// 0 the layout's signature; 1 whether the table exists; 2 each index and the definition noted on it;
// 3 with `triggers`, how many of the table's triggers keep highest numbers and whether the schema
// has their function; 4 with `sortKeys`, each sort-key column the table has. Everything is found
// from the table's oid by index: the plan the server keeps for the statement after a few opens is as
// quick as the one it makes for a name (looked up by name across the catalogue's join, a schema test
// for every table of that name in any schema). It reads no table list: an open makes nothing, so a
// unit guarded by its holds takes no lock of tables' making for it.
std::string serverCatalogueSql(bool triggers, bool sortKeys)
{
    // Begun with SELECT, not a WITH: the connection takes any other statement for a write, which
    // would wait for another workstation's unit.
    const std::string t = kCatalogueTable;
    std::string sql = "SELECT 0, signature::text, ''::text, 0::bigint, 0::bigint FROM km_layout WHERE tbl = ?1 "
                      "UNION ALL SELECT 1, '', '', (SELECT count(*) FROM pg_catalog.pg_class c WHERE c.oid = t.oid AND "
                      "c.relkind IN ('r', 'p')), 0 FROM " + t
        + " UNION ALL SELECT 2, c.relname::text, coalesce(d.description, ''), 0, 0 FROM " + t + " JOIN "
                      "pg_catalog.pg_index i ON i.indrelid = t.oid JOIN pg_catalog.pg_class c ON c.oid = i.indexrelid "
                      "LEFT JOIN pg_catalog.pg_description d ON d.objoid = c.oid AND d.classoid = "
                      "'pg_catalog.pg_class'::regclass AND d.objsubid = 0 WHERE NOT i.indisprimary";
    if (triggers)
        sql += std::string(" UNION ALL SELECT 3, '', '', (SELECT count(*) FROM pg_catalog.pg_trigger g JOIN "
                           "pg_catalog.pg_proc p ON p.oid = g.tgfoid WHERE g.tgrelid = t.oid AND p.proname = '")
            + kHighFunction + "'), (SELECT count(*) FROM pg_catalog.pg_proc p WHERE p.pronamespace = "
            + "to_regnamespace(current_schema()) AND p.proname = '" + kHighFunction + "') FROM " + t;
    if (sortKeys)
        sql += " UNION ALL SELECT 4, a.attname::text, '', 0, 0 FROM " + t + kStoredSortKeys;
    return sql;
}

// Finds or makes the triggers of a server table whose keys keep their highest (keepHighFound).
void keepHighOnServer(Session &session, Connection &c, const QString &table, const TableDef &def)
{
    if (!c.onServer() || keysKeptByTrigger(def).empty())
        return;
    std::int64_t triggers = 0;
    bool function = false;
    {
        Stmt s = c.prepare(kHighTriggersSql);
        if (s) {
            s.bind(1, table);
            if (s.step() == StepRow) {
                triggers = s.integer(0);
                function = s.integer(1) > 0;
            }
        }
    }
    keepHighFound(session, c, table, def, triggers, function);
}

} // namespace

Table::Table(Session &session, const TableDef &def)
    : m_session(session)
    , m_def(def)
{
    for (int i = 0; i < def.columnCount; ++i) {
        if (i)
            m_columns += ", ";
        m_columns += quote(def.columns[i].name);
    }
    // On the server a text column of a case-insensitive key carries its sort key beside it; a
    // dynamic one may take any text column.
    bool anyText = false;
    for (int k = 0; k < def.keyCount; ++k)
        if (def.keys[k].noCase() && def.keys[k].dynamic())
            anyText = true;
    for (int i = 0; i < def.columnCount; ++i) {
        if (def.columns[i].type != ColumnType::Text)
            continue;
        bool keyed = anyText;
        for (int k = 0; k < def.keyCount && !keyed; ++k)
            if (def.keys[k].noCase())
                for (int p = 0; p < def.keys[k].partCount; ++p)
                    keyed = keyed || def.keys[k].parts[p].column == i;
        if (keyed)
            m_sortKeyColumns.push_back(i);
    }
}

bool Table::server() const
{
    return m_conn && m_conn->onServer();
}

std::vector<std::string> Table::conditionColumns() const
{
    std::vector<std::string> columns;
    columns.reserve(std::size_t(m_def.columnCount));
    for (int c = 0; c < m_def.columnCount; ++c) {
        std::string col = quotedColumn(c);
        // Conditions carry decimals scaled, as records do.
        if (server() && m_def.columns[c].type == ColumnType::Decimal && m_def.columns[c].places > 0)
            col = "(" + col + " * 1" + std::string(std::size_t(m_def.columns[c].places), '0') + ")";
        else if (server() && m_def.columns[c].type == ColumnType::Text)
            col = m_conn->dialect().exactText(col);
        // A stored text (a body) is tested as the text it holds: the server's text functions take
        // no bytes. Bytes that are not UTF-8 fail the statement, and its caller reads them itself.
        else if (server() && m_def.columns[c].type == ColumnType::Blob)
            col = "convert_from(" + col + ", 'UTF8')";
        columns.push_back(col);
    }
    return columns;
}

std::string Table::noCaseOf(const std::string &qualifier, int column) const
{
    const std::string q = qualifier.empty() ? std::string() : qualifier + ".";
    const Dialect &d = m_conn ? m_conn->dialect() : Dialect::sqlite();
    if (!d.sortKeys())
        return q + d.noCase(quotedColumn(column));
    if (std::find(m_sortKeyColumns.begin(), m_sortKeyColumns.end(), column) != m_sortKeyColumns.end())
        return q + d.sortKeyColumn(m_def.columns[column].name);
    return d.call(Dialect::Function::Key, q + quotedColumn(column));
}

std::vector<std::string> Table::noCaseColumns() const
{
    std::vector<std::string> out(std::size_t(m_def.columnCount));
    for (int c = 0; c < m_def.columnCount; ++c)
        if (m_def.columns[c].type == ColumnType::Text)
            out[std::size_t(c)] = noCaseOf(std::string(), c);
    return out;
}

Table::~Table()
{
    if (m_conn && !m_session.inTransaction())
        dropOwnDynamicIndexes();
    close();
}

std::string Table::quotedColumn(int column) const
{
    return quote(m_def.columns[column].name);
}

std::string Table::indexName(int key) const
{
    QString name = m_table.toLower() + QStringLiteral("__") + QString::fromUtf8(m_def.keys[key].name).toLower();
    // A dynamic key is one window's own order: its index carries the session's name, so two windows
    // never rebuild each other's.
    if (m_def.keys[key].dynamic())
        name += QStringLiteral("__") + QString(m_session.ownerId()).replace(QLatin1Char(':'), QLatin1Char('_'));
    return quote(name);
}

void Table::dropStaleDynamicIndexes()
{
    // On a server the index may be another workstation's, whose processes this one cannot see:
    // its own run drops it when done.
    if (server())
        return;
    const QString prefix = m_table.toLower() + QStringLiteral("__");
    std::vector<QString> stale;
    {
        Stmt q = m_conn->prepare(m_conn->dialect().indexListSql());
        if (!q)
            return;
        q.bind(1, m_table);
        while (q.step() == StepRow) {
            const QString name = q.text(0);
            if (!name.startsWith(prefix))
                continue;
            // name__key__pid_started_n
            const QStringList parts = name.mid(prefix.size()).split(QStringLiteral("__"));
            if (parts.size() != 2)
                continue;
            const QStringList owner = parts.at(1).split(QLatin1Char('_'));
            if (owner.size() != 3)
                continue;
            if (!processAlive(long(owner.at(0).toLongLong()), owner.at(1).toLongLong()))
                stale.push_back(name);
        }
    }
    // A drop that fails leaves the index for the next build to try again.
    for (const QString &name : stale)
        (void)m_conn->exec("DROP INDEX IF EXISTS " + quote(name));
}

void Table::dropOwnDynamicIndexes()
{
    if (m_dynamic.empty() || !m_conn)
        return;
    if (server() && !m_conn->inTransaction()) {
        // Waits for the units that use the table without stopping them: on the server no later
        // run drops what is left.
        for (const auto &[key, parts] : m_dynamic)
            (void)m_conn->exec("DROP INDEX CONCURRENTLY IF EXISTS " + indexName(key)); // cleanup only
        m_dynamic.clear();
        return;
    }
    // Never waits for another writer: what is left is dropped by the next build after this run ends.
    m_conn->setLockWait(0);
    for (const auto &[key, parts] : m_dynamic)
        (void)m_conn->exec("DROP INDEX IF EXISTS " + indexName(key)); // left for the next build
    m_conn->setLockWait(m_session.recoverSeconds() * 1000);
    m_dynamic.clear();
}

const Table::KeySql &Table::keySql(int key)
{
    auto it = m_keySql.find(key);
    if (it != m_keySql.end())
        return it->second;
    KeySql ks;
    // A number that names no key of the table has no components: nothing reads past the keys.
    if (!hasKey(key))
        return m_keySql.emplace(key, std::move(ks)).first->second;
    const KeyDef &k = m_def.keys[key];
    const KeyPart *parts = k.parts;
    int n = k.partCount;
    auto dyn = m_dynamic.find(key);
    if (dyn != m_dynamic.end()) {
        parts = dyn->second.data();
        n = int(dyn->second.size());
    }
    const Dialect &d = m_conn ? m_conn->dialect() : Dialect::sqlite();
    for (int i = 0; i < n; ++i) {
        const ColumnDef &c = m_def.columns[parts[i].column];
        std::string e = quote(c.name);
        const bool noCase = k.noCase() && c.type == ColumnType::Text;
        if (noCase)
            e = d.noCase(e);
        else if (c.type == ColumnType::Text)
            e = d.exactText(e);
        ks.exprs.push_back(e);
        ks.sortKey.push_back(noCase && d.sortKeys());
        ks.descending.push_back(parts[i].descending);
        ks.columns.push_back(parts[i].column);
        if (parts[i].descending)
            ks.sameDirection = false;
    }
    const std::string held = heldBy(m_def, k, parts, n, d);
    if (!held.empty())
        ks.partial = "(" + held + ")";
    return m_keySql.emplace(key, std::move(ks)).first->second;
}

std::string Table::indexSql(int key) const
{
    const KeyDef &k = m_def.keys[key];
    const KeyPart *parts = k.parts;
    int n = k.partCount;
    auto dyn = m_dynamic.find(key);
    if (dyn != m_dynamic.end()) {
        parts = dyn->second.data();
        n = int(dyn->second.size());
    }
    const Dialect &d = m_conn ? m_conn->dialect() : Dialect::sqlite();
    std::string cols;
    for (int i = 0; i < n; ++i) {
        const ColumnDef &c = m_def.columns[parts[i].column];
        if (i)
            cols += ", ";
        if (k.noCase() && c.type == ColumnType::Text)
            cols += d.noCase(quote(c.name));
        else if (c.type == ColumnType::Text)
            cols += d.exactText(quote(c.name));
        else
            cols += quote(c.name);
        if (parts[i].descending)
            cols += " DESC";
    }
    // Equal keys read in row id order: SQLite's indexes end in the row id by themselves; on the
    // server the index says so, so that a walk in its order needs no sort.
    if (d.server() && (!k.unique() || k.dynamic()))
        cols += ", rowid";
    std::string sql = std::string("CREATE ") + (k.unique() ? "UNIQUE " : "") + "INDEX " + indexName(key) + " ON "
        + m_quoted + " (" + cols + ")";
    const std::string held = heldBy(m_def, k, parts, n, d);
    if (!held.empty())
        sql += " WHERE " + held;
    return sql;
}

Error Table::open(const QString &path)
{
    if (m_conn)
        return Error::of(FileAlreadyOpen, path);
    if (!hasFolder(path))
        return Error::of(InvalidFilename, path);
    const QFileInfo fi(path);
    Error err;
    Connection *c = m_session.connect(fi.absolutePath(), false, err);
    if (!c)
        return Error::of(err.code == FileNotFound ? FileNotFound : err.code, path, err.driverText, err.driverCode);
    m_conn = c;
    m_path = path;
    m_table = c->dialect().tableName(tableNameOf(path));
    m_quoted = quote(m_table);
    m_updateSql.clear();
    m_keySql.clear();
    if (Error e = check()) {
        m_conn = nullptr;
        return e;
    }
    noteOpened(*m_conn, m_table, this);
    return Error();
}

Error Table::check()
{
    // Every declared key must have its index, exactly as declared: the indexes present and the
    // definitions noted on them.
    std::map<std::string, std::string> present;
    const bool triggered = m_conn->onServer() && !keysKeptByTrigger(m_def).empty();
    std::int64_t triggers = 0;
    bool function = false;
    if (m_conn->onServer()) {
        // A screen opens its tables before its first read: the catalogue answers all of one open in
        // one round trip, a statement the connection prepares once for every table of its shape.
        std::optional<std::string> signature;
        bool exists = false;
        std::set<QString> sortKeys;
        Stmt s = m_conn->prepare(serverCatalogueSql(triggered, !m_sortKeyColumns.empty()));
        if (!s)
            return m_conn->lastError(m_path);
        s.bind(1, m_table);
        int rc;
        while ((rc = s.step()) == StepRow) {
            switch (s.integer(0)) {
            case 0:
                signature = s.text(1).toStdString();
                break;
            case 1:
                exists = s.integer(3) > 0;
                break;
            case 2:
                present[s.text(1).toLower().toStdString()] = s.text(2).toStdString();
                break;
            case 4:
                sortKeys.insert(s.text(1));
                break;
            default:
                triggers = s.integer(3);
                function = s.integer(4) > 0;
            }
        }
        if (rc != StepDone)
            return m_conn->error(rc, m_path);
        if (!signature)
            return Error::of(FileNotFound, m_path);
        if (*signature != m_def.signature)
            return Error::of(InvalidRecordDeclaration, m_path);
        if (!exists)
            return Error::of(FileNotFound, m_path);
        // A key that became case-blind on a text column wants that column's sort key, which a
        // table made before has not: the rebuild adds it.
        for (int c : m_sortKeyColumns)
            if (!sortKeys.count(Dialect::sortKeyName(m_def.columns[c].name)))
                return Error::of(KeysMustBeRebuilt, m_path);
    } else {
        Stmt s = m_conn->prepare("SELECT signature FROM km_layout WHERE tbl = ?1");
        if (!s)
            return m_conn->lastError(m_path);
        s.bind(1, m_table);
        int rc = s.step();
        if (rc == StepDone)
            return Error::of(FileNotFound, m_path);
        if (rc != StepRow)
            return m_conn->error(rc, m_path);
        if (s.text(0).toStdString() != m_def.signature)
            return Error::of(InvalidRecordDeclaration, m_path);
        Stmt q = m_conn->prepare(m_conn->dialect().indexListSql());
        if (!q)
            return m_conn->lastError(m_path);
        q.bind(1, m_table);
        while ((rc = q.step()) == StepRow)
            present[q.text(0).toLower().toStdString()] = q.text(1).toStdString();
        if (rc != StepDone)
            return m_conn->error(rc, m_path);
        Stmt t = m_conn->prepare(m_conn->dialect().tableCountSql());
        t.bind(1, m_table);
        if (t.step() != StepRow || t.integer(0) == 0)
            return Error::of(FileNotFound, m_path);
    }
    for (int k = 0; k < m_def.keyCount; ++k) {
        if (m_def.keys[k].dynamic())
            continue;
        std::string name = indexName(k);
        name = name.substr(1, name.size() - 2);
        auto it = present.find(QString::fromStdString(name).toLower().toStdString());
        if (it == present.end() || it->second != indexSql(k))
            return Error::of(KeysMustBeRebuilt, m_path);
    }
    // A table an earlier version made on the server gets its triggers here.
    if (triggered)
        keepHighFound(m_session, *m_conn, m_table, m_def, triggers, function);
    return Error();
}

Error Table::createKeys()
{
    for (int k = 0; k < m_def.keyCount; ++k) {
        if (m_def.keys[k].dynamic())
            continue;
        if (Error e = m_conn->exec("DROP INDEX IF EXISTS " + indexName(k)))
            return e;
        const std::string sql = indexSql(k);
        if (Error e = m_conn->exec(sql)) {
            if (e.code == DuplicateKey)
                e.key = QString::fromUtf8(m_def.keys[k].description);
            return e;
        }
        const std::string described = m_conn->dialect().describeIndex(indexName(k), sql);
        if (!described.empty())
            if (Error e = m_conn->exec(described))
                return e;
    }
    return Error();
}

Error Table::create(const QString &path)
{
    return createTable(path, false);
}

Error Table::createMissing(const QString &path)
{
    return createTable(path, true);
}

Error Table::createUnkeyed(const QString &path)
{
    if (m_conn)
        return Error::of(FileAlreadyOpen, path);
    return createTable(path, false, false);
}

Error Table::createTable(const QString &path, bool onlyIfMissing, bool keys)
{
    if (m_def.driver != Driver::Indexed)
        return Error::of(FileSystemError, path, QStringLiteral("not an indexed table"));
    if (!hasFolder(path))
        return Error::of(InvalidFilename, path);
    const QFileInfo fi(path);
    Error err;
    Connection *c = m_session.connect(fi.absolutePath(), true, err);
    if (!c)
        return Error::of(err.code, path, err.driverText, err.driverCode);
    const bool wasOpen = m_conn != nullptr;
    m_conn = c;
    m_path = path;
    const Dialect &d = c->dialect();
    m_table = d.tableName(tableNameOf(path));
    m_quoted = quote(m_table);
    m_updateSql.clear();
    m_keySql.clear();
    std::string cols = d.identityColumn();
    for (int i = 0; i < m_def.columnCount; ++i) {
        if (i)
            cols += ", ";
        cols += quote(m_def.columns[i].name) + " " + d.columnType(m_def.columns[i]);
    }
    if (d.sortKeys())
        for (int i : m_sortKeyColumns)
            cols += ", " + d.sortKeyDeclaration(m_def.columns[i].name);
    Transaction tx(m_session);
    Error e = tx.error();
    if (!e)
        e = m_session.writing(*m_conn);
    if (!e && onlyIfMissing) {
        Stmt s = m_conn->prepare(d.tableCountSql());
        s.bind(1, m_table);
        if (s.step() == StepRow && s.integer(0) > 0) {
            // Someone else made it meanwhile: keep theirs.
            if (!wasOpen)
                m_conn = nullptr;
            return Error();
        }
    }
    if (!e)
        e = m_conn->exec("DROP TABLE IF EXISTS " + m_quoted);
    if (!e)
        e = m_conn->exec("CREATE TABLE " + m_quoted + " (" + cols + ")");
    if (!e && keys)
        e = createKeys();
    if (!e)
        keepHighOnServer(m_session, *m_conn, m_table, m_def);
    if (!e) {
        Stmt s = m_conn->prepare("INSERT INTO km_layout(tbl, signature) VALUES(?1, ?2) ON CONFLICT(tbl) DO UPDATE SET "
                                 "signature = excluded.signature");
        s.bind(1, m_table);
        s.bind(2, QString::fromUtf8(m_def.signature));
        const int rc = s.step();
        if (rc != StepDone)
            e = m_conn->error(rc, path);
    }
    if (!e)
        e = tx.commit();
    // Left open without keys, for appends that build them once at the end (rebuildKeys).
    if (!wasOpen && (keys || e))
        m_conn = nullptr;
    if (!e && c->txDepth > 0)
        noteMade(*c, m_table, m_conn ? this : nullptr);
    if (e) {
        e.file = path;
        return e;
    }
    return Error();
}

Error Table::dropFile(const QString &path)
{
    close();
    if (!hasFolder(path))
        return Error::of(InvalidFilename, path);
    const QFileInfo fi(path);
    Error err;
    Connection *c = m_session.connect(fi.absolutePath(), false, err);
    if (!c)
        return Error::of(err.code, path, err.driverText, err.driverCode);
    const QString table = c->dialect().tableName(tableNameOf(path));
    Transaction tx(m_session);
    if (!tx.ok())
        return tx.error();
    if (Error e = m_session.writing(*c))
        return e;
    {
        Stmt s = c->prepare(c->dialect().tableCountSql());
        s.bind(1, table);
        if (s.step() != StepRow || s.integer(0) == 0)
            return Error::of(FileNotFound, path);
    }
    if (Error e = c->exec("DROP TABLE " + quote(table)))
        return e;
    for (const char *sql : { "DELETE FROM km_layout WHERE tbl = ?1", "DELETE FROM km_hold WHERE tbl = ?1" }) {
        if (c->onServer() && std::string(sql).find("km_hold") != std::string::npos)
            continue; // the server holds records by advisory locks
        Stmt d = c->prepare(sql);
        d.bind(1, table);
        const int rc = d.step();
        if (rc != StepDone)
            return c->error(rc, path);
    }
    return tx.commit();
}

Error Table::rebuildKeys(const QString &path)
{
    const bool wasOpen = m_conn != nullptr;
    if (!wasOpen) {
        if (!hasFolder(path))
            return Error::of(InvalidFilename, path);
        const QFileInfo fi(path);
        Error err;
        m_conn = m_session.connect(fi.absolutePath(), false, err);
        if (!m_conn)
            return Error::of(err.code, path, err.driverText, err.driverCode);
        m_path = path;
        m_table = m_conn->dialect().tableName(tableNameOf(path));
        m_quoted = quote(m_table);
        m_updateSql.clear();
    }
    Transaction tx(m_session);
    Error e = tx.error();
    if (!e)
        e = m_session.writing(*m_conn);
    if (!e)
        e = addSortKeys();
    if (!e)
        e = createKeys();
    if (!e)
        e = m_conn->exec((m_conn->onServer() ? "REINDEX TABLE " : "REINDEX ") + m_quoted);
    if (!e)
        e = tx.commit();
    if (!wasOpen)
        m_conn = nullptr;
    m_keySql.clear();
    if (e)
        e.file = path;
    return e;
}

Error Table::addSortKeys()
{
    const Dialect &d = m_conn->dialect();
    if (!d.sortKeys() || m_sortKeyColumns.empty())
        return Error();
    // Asked under the write lock: a second workstation's rebuild after this one's finds them all.
    std::set<QString> stored;
    {
        Stmt s = m_conn->prepare(std::string("SELECT a.attname::text FROM ") + kCatalogueTable + kStoredSortKeys);
        if (!s)
            return m_conn->lastError(m_path);
        s.bind(1, m_table);
        int rc;
        while ((rc = s.step()) == StepRow)
            stored.insert(s.text(0));
        if (rc != StepDone)
            return m_conn->error(rc, m_path);
    }
    std::vector<int> missing;
    std::string add;
    for (int c : m_sortKeyColumns)
        if (!stored.count(Dialect::sortKeyName(m_def.columns[c].name))) {
            missing.push_back(c);
            add += (add.empty() ? " ADD COLUMN " : ", ADD COLUMN ") + d.sortKeyDeclaration(m_def.columns[c].name);
        }
    if (missing.empty())
        return Error();
    if (Error e = m_conn->exec("ALTER TABLE " + m_quoted + add))
        return e;
    // Filled from their texts a slice of rows at a time, each key made here as every write makes
    // it, and written by one statement per slice.
    const std::size_t width = missing.size() + 1;
    const std::size_t slice = std::min<std::size_t>(500, 30000 / width);
    std::string read = "SELECT rowid";
    for (int c : missing)
        read += ", " + quotedColumn(c);
    read += " FROM " + m_quoted + " WHERE rowid > ?1 ORDER BY rowid LIMIT " + std::to_string(slice);
    const auto fillSql = [&](std::size_t rows) {
        std::string sql = "UPDATE " + m_quoted + " AS t SET ";
        for (std::size_t i = 0; i < missing.size(); ++i)
            sql += (i ? ", " : "") + d.sortKeyColumn(m_def.columns[missing[i]].name) + " = v.k" + std::to_string(i);
        sql += " FROM (VALUES ";
        for (std::size_t r = 0, p = 1; r < rows; ++r) {
            sql += r ? ", (?" : "(?";
            sql += std::to_string(p++) + "::bigint";
            for (std::size_t i = 0; i < missing.size(); ++i)
                sql += ", ?" + std::to_string(p++) + "::bytea";
            sql += ")";
        }
        sql += ") AS v(id";
        for (std::size_t i = 0; i < missing.size(); ++i)
            sql += ", k" + std::to_string(i);
        return sql + ") WHERE t.rowid = v.id";
    };
    std::vector<RowId> rowids;
    std::vector<QByteArray> keys;
    for (RowId after = 0;;) {
        rowids.clear();
        keys.clear();
        {
            Stmt s = m_conn->prepare(read);
            if (!s)
                return m_conn->lastError(m_path);
            s.bind(1, std::int64_t(after));
            int rc;
            while ((rc = s.step()) == StepRow) {
                rowids.push_back(s.integer(0));
                for (std::size_t i = 0; i < missing.size(); ++i)
                    keys.push_back(noCaseSortKey(s.text(int(i) + 1)));
            }
            if (rc != StepDone)
                return m_conn->error(rc, m_path);
        }
        if (rowids.empty())
            return Error();
        // A whole slice's statement is made once; a shorter last one has its own.
        Stmt u = m_conn->prepare(fillSql(rowids.size()));
        if (!u)
            return m_conn->lastError(m_path);
        int p = 0;
        for (std::size_t r = 0; r < rowids.size(); ++r) {
            u.bind(++p, std::int64_t(rowids[r]));
            for (std::size_t i = 0; i < missing.size(); ++i)
                u.bindBytes(++p, keys[r * missing.size() + i]);
        }
        if (const int rc = u.step(); rc != StepDone)
            return m_conn->error(rc, m_path);
        if (rowids.size() < slice)
            return Error();
        after = rowids.back();
    }
}

Error Table::dropKeys()
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (Error e = m_session.writing(*m_conn))
        return e;
    for (int k = 0; k < m_def.keyCount; ++k)
        if (!m_def.keys[k].dynamic())
            if (Error e = m_conn->exec("DROP INDEX IF EXISTS " + indexName(k)))
                return e;
    return Error();
}

Error Table::buildKeys()
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (Error e = m_session.writing(*m_conn))
        return e;
    return createKeys();
}

Error Table::buildKeys(const std::vector<int> &keys)
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (Error e = m_session.writing(*m_conn))
        return e;
    for (const int k : keys) {
        if (!hasKey(k) || m_def.keys[k].dynamic())
            continue;
        if (Error e = m_conn->exec("DROP INDEX IF EXISTS " + indexName(k)))
            return e;
        if (Error e = m_conn->exec(indexSql(k))) {
            if (e.code == DuplicateKey)
                e.key = QString::fromUtf8(m_def.keys[k].description);
            return e;
        }
    }
    return Error();
}

namespace
{

// A dynamic key's index: it never refuses a record, so it allows duplicates.
std::string dynamicIndexSql(std::string sql, bool concurrently)
{
    if (sql.rfind("CREATE UNIQUE ", 0) == 0)
        sql = "CREATE " + sql.substr(14);
    if (concurrently)
        sql = "CREATE INDEX CONCURRENTLY " + sql.substr(13);
    return sql;
}

} // namespace

Error Table::buildDynamicKey(int key, const std::vector<KeyPart> &parts)
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (key < 0 || key >= m_def.keyCount || !m_def.keys[key].dynamic() || parts.empty())
        return Error::of(FileSystemError, m_path, QStringLiteral("not a dynamic key"));
    if (server()) {
        // Other workstations write the table meanwhile: the index is built beside their writes,
        // never under a lock that stops them. Where it cannot be (inside a unit, or another
        // workstation's long unit keeps it waiting) the key has no index and its order is sorted.
        const bool had = m_dynamic.count(key) > 0;
        m_dynamic[key] = parts;
        m_keySql.erase(key);
        if (m_session.inTransaction() || m_conn->inTransaction())
            return Error();
        // Best effort: a key left without its index is read sorted.
        if (had)
            (void)m_conn->exec("DROP INDEX CONCURRENTLY IF EXISTS " + indexName(key));
        if (m_conn->exec(dynamicIndexSql(indexSql(key), true)))
            (void)m_conn->exec("DROP INDEX CONCURRENTLY IF EXISTS " + indexName(key));
        return Error();
    }
    if (Error e = m_session.writing(*m_conn))
        return e;
    dropStaleDynamicIndexes();
    m_dynamic[key] = parts;
    m_keySql.erase(key);
    if (Error e = m_conn->exec("DROP INDEX IF EXISTS " + indexName(key)))
        return e;
    return m_conn->exec(dynamicIndexSql(indexSql(key), false));
}

namespace
{

// The database of a table path and the table's name in it; 45 for a path without a folder.
Error databaseOf(Session &session, const QString &path, Connection *&c, QString &table)
{
    c = nullptr;
    if (!hasFolder(path))
        return Error::of(InvalidFilename, path);
    Error err;
    c = session.connect(QFileInfo(path).absolutePath(), false, err);
    if (!c)
        return Error::of(err.code, path, err.driverText, err.driverCode);
    table = c->dialect().tableName(tableNameOf(path));
    return Error();
}

bool hasTable(Connection &c, const QString &table)
{
    Stmt s = c.prepare(c.dialect().tableCountSql());
    s.bind(1, table);
    return s.step() == StepRow && s.integer(0) > 0;
}

} // namespace

Error tableExists(Session &session, const QString &path, bool &exists)
{
    exists = false;
    Connection *c = nullptr;
    QString table;
    Error e = databaseOf(session, path, c, table);
    if (e.code == FileNotFound)
        return Error();
    if (e)
        return e;
    exists = hasTable(*c, table);
    return Error();
}

Error renameTable(Session &session, const QString &from, const QString &to)
{
    if (QFileInfo(from).absolutePath() != QFileInfo(to).absolutePath())
        return Error::of(InvalidFilename, to, QStringLiteral("a table moves only inside its own folder"));
    Connection *c = nullptr;
    QString oldName;
    if (Error e = databaseOf(session, from, c, oldName))
        return e;
    const QString newName = c->dialect().tableName(tableNameOf(to));
    if (!hasFolder(to))
        return Error::of(InvalidFilename, to);
    Transaction tx(session);
    if (!tx.ok())
        return tx.error();
    if (Error e = session.writing(*c))
        return e;
    if (!hasTable(*c, oldName))
        return Error::of(FileNotFound, from);
    if (oldName.compare(newName, Qt::CaseInsensitive) != 0 && hasTable(*c, newName))
        return Error::of(FileSystemError, to, QStringLiteral("a table of that name exists"));
    // Index names carry their table's name: each is made again under the new one, as the table
    // itself would make it, so that neither the moved table nor a new one of the old name finds
    // a stranger's index.
    const std::string oldQuoted = quote(oldName);
    const std::string newQuoted = quote(newName);
    const QString oldPrefix = oldName.toLower() + QStringLiteral("__");
    std::vector<std::pair<std::string, std::string>> remake; // new index name, the rest of its SQL
    std::vector<std::string> drop;
    {
        Stmt q = c->prepare(c->dialect().indexListSql());
        q.bind(1, oldName);
        int rc;
        while ((rc = q.step()) == StepRow) {
            const QString name = q.text(0);
            const std::string sql = q.text(1).toStdString();
            drop.push_back(quote(name));
            const std::string on = " ON " + oldQuoted + " ";
            const auto at = sql.find(on);
            if (!name.toLower().startsWith(oldPrefix) || at == std::string::npos)
                continue;
            const std::string head = sql.rfind("CREATE UNIQUE ", 0) == 0 ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
            const QString newIndex = newName.toLower() + QStringLiteral("__") + name.mid(oldPrefix.size());
            remake.emplace_back(head + quote(newIndex) + " ON " + newQuoted + " ", sql.substr(at + on.size()));
        }
        if (rc != StepDone)
            return c->error(rc, from);
    }
    for (const std::string &name : drop)
        if (Error e = c->exec("DROP INDEX " + name))
            return e;
    if (Error e = c->exec("ALTER TABLE " + oldQuoted + " RENAME TO " + newQuoted))
        return e;
    for (const auto &[head, rest] : remake) {
        if (Error e = c->exec(head + rest))
            return e;
        const std::string index = head.substr(head.find('"'), head.find(" ON ") - head.find('"'));
        const std::string described = c->dialect().describeIndex(index, head + rest);
        if (!described.empty())
            if (Error e = c->exec(described))
                return e;
    }
    for (const char *sql : { "UPDATE km_layout SET tbl = ?2 WHERE tbl = ?1",
             "UPDATE km_hold SET tbl = ?2 WHERE tbl = ?1", "UPDATE km_autohigh SET tbl = ?2 WHERE tbl = ?1" }) {
        if (c->onServer() && std::string(sql).find("km_hold") != std::string::npos)
            continue;
        Stmt u = c->prepare(sql);
        if (!u)
            return c->lastError(from);
        u.bind(1, oldName);
        u.bind(2, newName);
        const int rc = u.step();
        if (rc != StepDone)
            return c->error(rc, from);
    }
    return tx.commit();
}

void Table::close()
{
    if (!m_conn)
        return;
    forgetOpened(this);
    releaseAll();
    m_conn = nullptr;
    m_keySql.clear();
}

void Table::bindValue(Stmt &stmt, int i, const Value &v) const
{
    if (auto p = std::get_if<std::int64_t>(&v)) {
        stmt.bind(i, *p);
    } else if (auto d = std::get_if<double>(&v)) {
        stmt.bind(i, *d);
    } else if (auto s = std::get_if<QString>(&v)) {
        qsizetype n = s->size();
        const char16_t *text = reinterpret_cast<const char16_t *>(s->utf16());
        while (n > 0 && text[n - 1] == u' ')
            --n;
        // A short ASCII text (most keys and codes) goes in as it is, without a UTF-8 copy of its own.
        char ascii[256];
        bool plain = n <= qsizetype(sizeof ascii);
        for (qsizetype k = 0; plain && k < n; ++k) {
            plain = text[k] < 0x80;
            ascii[k] = char(text[k]);
        }
        if (n == 0) {
            stmt.impl()->bindText(i, "", 0);
        } else if (plain) {
            stmt.impl()->bindText(i, ascii, int(n));
        } else {
            const QByteArray u = QStringView(text, n).toUtf8();
            stmt.impl()->bindText(i, u.constData(), int(u.size()));
        }
    } else if (auto b = std::get_if<QByteArray>(&v)) {
        stmt.bindBytes(i, *b);
    }
}

void Table::bindColumn(Stmt &stmt, int i, int column, const Value &v) const
{
    if (server() && column >= 0 && column < m_def.columnCount && m_def.columns[column].type == ColumnType::Decimal) {
        // The server keeps the decimal itself; the record carries it scaled.
        stmt.bind(i, rt::Decimal::fromScaled(asInt(v), m_def.columns[column].places).toString());
        return;
    }
    bindValue(stmt, i, v);
}

void Table::bindKey(Stmt &stmt, int i, const KeySql &ks, std::size_t component, const Value &v) const
{
    if (component < ks.sortKey.size() && ks.sortKey[component]) {
        stmt.bindBytes(i, noCaseSortKey(asText(v)));
        return;
    }
    bindColumn(stmt, i, component < ks.columns.size() ? ks.columns[component] : -1, v);
}

Value Table::columnValue(Stmt &stmt, int at, int column) const
{
    const ColumnDef &c = m_def.columns[column];
    switch (c.type) {
    case ColumnType::Text:
        return stmt.text(at);
    case ColumnType::Real:
        return stmt.real(at);
    case ColumnType::Blob:
        return stmt.bytes(at);
    case ColumnType::Decimal:
        if (server()) {
            // The server writes a numeric of the column's places as plain digits: read them scaled.
            const QString text = stmt.text(at);
            const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
            const char16_t *end = p + text.size();
            const bool negative = p < end && *p == u'-';
            if (negative)
                ++p;
            std::int64_t whole = 0;
            int places = -1;
            bool plain = p < end;
            for (; p < end && plain; ++p) {
                if (*p == u'.' && places < 0)
                    places = 0;
                else if (*p >= u'0' && *p <= u'9' && whole < (std::int64_t(1) << 58)) {
                    whole = whole * 10 + (*p - u'0');
                    if (places >= 0)
                        ++places;
                } else
                    plain = false;
            }
            if (plain && places <= c.places) {
                for (int k = std::max(places, 0); k < c.places; ++k)
                    whole *= 10;
                return negative ? -whole : whole;
            }
            const std::optional<rt::Decimal> d = rt::Decimal::parse(text);
            if (!d)
                return std::int64_t(0);
            const rt::Decimal r = d->rounded(c.places);
            __int128 scaled = r.scaled();
            for (int p = r.places(); p < c.places; ++p)
                scaled *= 10;
            return std::int64_t(scaled);
        }
        return stmt.integer(at);
    default:
        return stmt.integer(at);
    }
}

Error Table::readRow(Stmt &stmt, Row &row, RowId &rowid, int first) const
{
    rowid = stmt.integer(first);
    row.resize(m_def.columnCount);
    for (int i = 0; i < m_def.columnCount; ++i)
        row[i] = columnValue(stmt, first + i + 1, i);
    return Error();
}

void Table::readNarrow(Stmt &stmt, const std::vector<int> &columns, SliceRow &row) const
{
    row.rowid = stmt.integer(0);
    row.values.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
        row.values.push_back(columnValue(stmt, int(i) + 1, columns[i]));
}

Error Table::readSlice(Stmt &stmt, const std::vector<int> &columns, std::vector<SliceRow> &out, bool narrow) const
{
    int rc;
    while ((rc = stmt.step()) == StepRow) {
        SliceRow r;
        if (narrow)
            readNarrow(stmt, columns, r);
        else
            readColumns(stmt, columns, r.values, r.rowid);
        out.push_back(std::move(r));
    }
    return rc == StepDone ? Error() : m_conn->error(rc, m_path);
}

void Table::readColumns(Stmt &stmt, const std::vector<int> &columns, Row &row, RowId &rowid) const
{
    rowid = stmt.integer(0);
    if (int(row.size()) != m_def.columnCount) {
        row.resize(m_def.columnCount);
        for (int c = 0; c < m_def.columnCount; ++c)
            if (m_def.columns[c].type == ColumnType::Text)
                row[c] = QString();
            else if (m_def.columns[c].type == ColumnType::Real)
                row[c] = 0.0;
            else if (m_def.columns[c].type == ColumnType::Blob)
                row[c] = QByteArray();
    }
    for (std::size_t i = 0; i < columns.size(); ++i)
        row[columns[i]] = columnValue(stmt, int(i) + 1, columns[i]);
}

namespace
{

// An add's statement up to its values: the table's columns, then, where the engine keeps them, the
// sort key of each text column that carries one.
std::string addSql(const Table &t)
{
    const Dialect &d = t.connection()->dialect();
    std::string sql = "INSERT INTO " + t.quotedName() + " (" + t.columnList();
    if (d.sortKeys())
        for (int c : t.sortKeyColumns())
            sql += ", " + d.sortKeyColumn(t.def().columns[c].name);
    return sql + ")";
}

// Binds an added row after parameter `p` in addSql()'s order, leaving out the column `drawn`
// (-1: none) whose value the statement draws itself; `p` ends at the row's last parameter.
void bindAdded(Table &t, Stmt &s, const Row &row, int drawn, int &p)
{
    for (int i = 0; i < t.columnCount(); ++i)
        if (i != drawn)
            t.bindColumn(s, ++p, i, row[std::size_t(i)]);
    if (t.connection()->dialect().sortKeys())
        for (int k : t.sortKeyColumns())
            s.bindBytes(++p, noCaseSortKey(asText(row[std::size_t(k)])));
}

// Binds an added row as bindAdded() does from the first parameter on and steps the add. A refused
// add runs `refused` once the engine's error is taken and before the key the row would repeat is named.
template <typename Refused>
Error stepAdd(Table &t, Stmt &s, const Row &row, int drawn, RowId *rowid, Refused refused)
{
    Connection &c = *t.connection();
    int p = 0;
    bindAdded(t, s, row, drawn, p);
    const int rc = s.step();
    if (rc != StepDone && rc != StepRow) {
        Error e = c.error(rc, t.path());
        refused();
        if (e.code == DuplicateKey)
            t.nameDuplicate(e, row, 0);
        return e;
    }
    if (rowid)
        *rowid = rc == StepRow ? s.integer(0) : c.lastInsertId();
    return Error();
}

} // namespace

Error unfitValue(const TableDef &def, const Row &row, const QString &path, const std::vector<int> *columns)
{
    const auto unfit = [&](int c, const Value &v) {
        const ColumnDef &col = def.columns[c];
        if (col.type != ColumnType::Decimal || !std::holds_alternative<std::int64_t>(v))
            return false;
        const std::int64_t n = std::get<std::int64_t>(v);
        const std::int64_t high = rt::maxScaledForDigits(col.width);
        return n > high || n < -high;
    };
    const auto refused = [&](int c) {
        const ColumnDef &col = def.columns[c];
        Error e = Error::of(ValueOutOfRange, path, rt::digitsRange(col.width, col.places));
        // An element of an array is named as the field's element: PRICE#3 is PRICE[3].
        QString name = QString::fromLatin1(col.name);
        if (const qsizetype hash = name.indexOf(u'#'); hash > 0)
            name = name.left(hash) + u'[' + name.mid(hash + 1) + u']';
        e.key = name;
        return e;
    };
    if (columns) {
        for (std::size_t i = 0; i < columns->size() && i < row.size(); ++i)
            if (const int c = (*columns)[i]; c >= 0 && c < def.columnCount && unfit(c, row[i]))
                return refused(c);
        return Error();
    }
    for (int c = 0; c < def.columnCount && std::size_t(c) < row.size(); ++c)
        if (unfit(c, row[std::size_t(c)]))
            return refused(c);
    return Error();
}

Error Table::insert(const Row &row, RowId *rowid)
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (Error e = unfitValue(m_def, row, m_path))
        return e;
    if (Error e = m_session.writing(*m_conn))
        return e;
    // A bulk insert should not pay for the text of its statement.
    Stmt s = keptStatement(*m_conn, m_insertStmt, m_insertConn, &m_insertFor, m_quoted, [&] {
        std::string sql = addSql(*this) + " VALUES (";
        const int n = m_def.columnCount + (m_conn->dialect().sortKeys() ? int(m_sortKeyColumns.size()) : 0);
        for (int i = 0; i < n; ++i)
            sql += i ? ", ?" : "?";
        return sql + ")" + m_conn->dialect().returningId();
    });
    if (!s)
        return m_conn->lastError(m_path);
    return stepAdd(*this, s, row, -1, rowid, [] {});
}

bool Table::insertNumbered(int key, Row &row, RowId *rowid, Error &error)
{
    error = Error();
    if (!server() || !hasKey(key) || m_def.keys[key].dynamic())
        return false;
    if ((error = unfitValue(m_def, row, m_path)))
        return true;
    // A key that keeps its highest takes its mark into the draw, where the table's triggers keep it.
    const bool kept = m_def.keys[key].keepsHigh();
    if (kept && !(keptByTrigger(m_def, key) && highByTrigger(m_conn, m_table)))
        return false;
    const KeySql &ks = keySql(key);
    if (ks.columns.empty())
        return false;
    // A decimal of no places counts in whole numbers as the mark does; one with places counts in
    // units of its scale, which the draw below does not.
    const ColumnDef &numbered = m_def.columns[ks.columns.back()];
    if (numbered.type != ColumnType::Int && !(numbered.type == ColumnType::Decimal && numbered.places == 0))
        return false;
    if (Error e = m_session.writing(*m_conn)) {
        error = e;
        return true;
    }
    const Dialect &d = m_conn->dialect();
    const int number = ks.columns.back();
    const std::size_t leading = ks.columns.size() - 1;
    // The number: one past the highest among the records whose leading components equal the row's
    // (parameters from `first` on) and, for a key that keeps its highest, past its mark (the two
    // parameters after them). As its select list and the rest of its select.
    const auto draw = [&](int first) {
        const int markAt = first + int(leading);
        std::string high = "coalesce(max(" + quotedColumn(number) + "), 0)";
        if (kept)
            high = "greatest(" + high + ", coalesce((SELECT value FROM km_autohigh WHERE tbl = ?"
                + std::to_string(markAt) + " AND key = ?" + std::to_string(markAt + 1) + "), 0))";
        std::string from = " FROM " + m_quoted + " WHERE " + (ks.partial.empty() ? std::string(d.trueSql()) : ks.partial);
        for (std::size_t i = 0; i < leading; ++i)
            from += " AND " + ks.exprs[i] + " = ?" + std::to_string(first + int(i));
        return std::pair { high + " + 1", from };
    };
    const auto bindDraw = [&](Stmt &s, int first) {
        for (std::size_t i = 0; i < leading; ++i)
            bindKey(s, first + int(i), ks, i, row[ks.columns[i]]);
        if (kept) {
            s.bind(first + int(leading), m_table);
            s.bind(first + int(leading) + 1, QString::fromLatin1(m_def.keys[key].name));
        }
    };
    // Each value cast to its column's type: the select list of an insert takes no type from its target.
    const auto typed = [&](int p, const std::string &type) {
        return "CAST(?" + std::to_string(p) + " AS " + type + ")";
    };
    std::string sql = addSql(*this) + " SELECT ";
    int p = 0;
    std::size_t drawAt = 0;
    for (int c = 0; c < m_def.columnCount; ++c) {
        sql += c ? ", " : "";
        if (c == number)
            drawAt = sql.size();
        else
            sql += typed(++p, d.valueType(m_def.columns[c]));
    }
    for (std::size_t k = 0; k < m_sortKeyColumns.size(); ++k)
        sql += ", " + typed(++p, "bytea");
    const auto [drawn, from] = draw(p + 1);
    sql.insert(drawAt, drawn);
    sql += from + " RETURNING rowid, " + quotedColumn(number);
    Stmt s = m_conn->prepare(sql);
    if (!s) {
        error = m_conn->lastError(m_path);
        return true;
    }
    bindDraw(s, p + 1);
    error = stepAdd(*this, s, row, number, rowid, [&] {
        // A refused add leaves in the row the number it drew, as the unit's path does: its caller
        // may add again under that number (an import's stand-in ID).
        const auto [value, rest] = draw(1);
        Stmt again = m_conn->prepare("SELECT " + value + rest);
        if (!again)
            return;
        bindDraw(again, 1);
        if (again.step() == StepRow)
            row[number] = columnValue(again, 0, number);
    });
    if (!error)
        row[number] = columnValue(s, 1, number);
    return true;
}

Error Table::update(RowId rowid, const Row &row)
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (Error e = unfitValue(m_def, row, m_path))
        return e;
    if (Error e = m_session.writing(*m_conn))
        return e;
    PgConnection *pg = serverOf(m_conn);
    Error held;
    if (!pg && m_conn->heldByOther(m_table, rowid, m_session.ownerId(), held))
        return Error::of(RecordHeld, m_path);
    if (held)
        return held;
    const Dialect &d = m_conn->dialect();
    const bool keys = d.sortKeys();
    const int n = m_def.columnCount + (keys ? int(m_sortKeyColumns.size()) : 0);
    if (m_updateSql.empty()) {
        std::string sql = "UPDATE " + m_quoted + " SET ";
        for (int i = 0; i < m_def.columnCount; ++i) {
            if (i)
                sql += ", ";
            sql += quote(m_def.columns[i].name) + " = ?" + std::to_string(i + 1);
        }
        if (keys)
            for (std::size_t k = 0; k < m_sortKeyColumns.size(); ++k)
                sql += ", " + d.sortKeyColumn(m_def.columns[m_sortKeyColumns[k]].name) + " = ?"
                    + std::to_string(m_def.columnCount + int(k) + 1);
        sql += " WHERE rowid = ?" + std::to_string(n + 1);
        if (pg)
            sql += notHeldSql(n + 2);
        m_updateSql = std::move(sql);
    }
    Stmt s = m_conn->prepare(m_updateSql);
    if (!s)
        return m_conn->lastError(m_path);
    if (pg)
        bindHold(s, n + 2, pg->holdKey(m_table, rowid));
    for (int i = 0; i < m_def.columnCount; ++i)
        bindColumn(s, i + 1, i, row[i]);
    if (keys)
        for (std::size_t k = 0; k < m_sortKeyColumns.size(); ++k)
            s.bindBytes(m_def.columnCount + int(k) + 1, noCaseSortKey(asText(row[m_sortKeyColumns[k]])));
    s.bind(n + 1, rowid);
    if (const int rc = s.step(); rc != StepDone)
        return writeRefused(rc, row, rowid);
    if (m_conn->changes() == 0)
        return pg ? refusedOnServer(rowid) : Error::of(RecordNotFound, m_path);
    return Error();
}

void ArrayLiteral::add(const QByteArray &element)
{
    if (m_text.size() > 1)
        m_text += ',';
    m_text += '"';
    for (const char c : element) {
        if (c == '"' || c == '\\')
            m_text += '\\';
        m_text += c;
    }
    m_text += '"';
}

void ArrayLiteral::add(const ArrayLiteral &other)
{
    if (other.m_text.size() <= 1)
        return;
    if (m_text.size() > 1)
        m_text += ',';
    m_text += other.m_text.mid(1);
}

void ArrayLiteral::addBytes(const QByteArray &bytes)
{
    add(QByteArray("\\x") + bytes.toHex());
}

void ArrayLiteral::add(const ColumnDef &c, const Value &v)
{
    switch (c.type) {
    case ColumnType::Text: // without trailing blanks, as bindValue() binds it
        add(rt::clip(asText(v)).toUtf8());
        return;
    case ColumnType::Real:
        add(QByteArray::number(asReal(v), 'g', 17));
        return;
    case ColumnType::Blob:
        addBytes(asBytes(v));
        return;
    case ColumnType::Decimal:
        add(rt::Decimal::fromScaled(asInt(v), c.places).toString().toLatin1());
        return;
    default:
        add(QByteArray::number(qlonglong(asInt(v))));
    }
}

Error Table::updateRows(const std::vector<std::pair<RowId, Row>> &rows, std::size_t *failedAt)
{
    std::size_t at = 0;
    const auto failed = [&](std::size_t r, Error e) {
        if (failedAt)
            *failedAt = r;
        return e;
    };
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    PgConnection *pg = serverOf(m_conn);
    if (!pg || rows.size() < 2) {
        // In the engine's own process a statement costs no round trip: one at a time.
        for (const auto &[rowid, row] : rows) {
            if (Error e = update(rowid, row))
                return failed(at, e);
            ++at;
        }
        return Error();
    }
    for (const auto &[rowid, row] : rows) {
        if (Error e = unfitValue(m_def, row, m_path))
            return failed(at, e);
        ++at;
    }
    if (Error e = m_session.writing(*m_conn))
        return e;
    // One statement of a text that never changes, kept prepared: each column's values go in as one
    // array, the rows unnested from them side by side.
    const Dialect &d = m_conn->dialect();
    const bool keys = d.sortKeys();
    const std::size_t keyCount = keys ? m_sortKeyColumns.size() : 0;
    std::string set, names = "km_rid, km_hs, km_hr", arrays = "?1::bigint[], ?2::integer[], ?3::integer[]";
    int p = 4;
    for (int i = 0; i < m_def.columnCount; ++i) {
        const std::string name = quote(m_def.columns[i].name);
        set += (i ? ", " : "") + name + " = v." + name;
        names += ", " + name;
        arrays += ", ?" + std::to_string(p++) + "::" + d.valueType(m_def.columns[i]) + "[]";
    }
    for (std::size_t k = 0; k < keyCount; ++k) {
        const std::string name = d.sortKeyColumn(m_def.columns[m_sortKeyColumns[k]].name);
        set += ", " + name + " = v." + name;
        names += ", " + name;
        arrays += ", ?" + std::to_string(p++) + "::bytea[]";
    }
    const std::string sql = "UPDATE " + m_quoted + " SET " + set + " FROM unnest(" + arrays + ") AS v(" + names
        + ") WHERE " + m_quoted + ".rowid = v.km_rid" + notHeldSql("v.km_hs", "v.km_hr") + " RETURNING " + m_quoted
        + ".rowid";
    std::vector<ArrayLiteral> lists(std::size_t(3 + m_def.columnCount) + keyCount);
    for (const auto &[rowid, row] : rows) {
        const HoldKey k = pg->holdKey(m_table, rowid);
        lists[0].add(QByteArray::number(qlonglong(rowid)));
        lists[1].add(QByteArray::number(k.space));
        lists[2].add(QByteArray::number(k.record));
        for (int i = 0; i < m_def.columnCount; ++i)
            lists[std::size_t(3 + i)].add(m_def.columns[i], row[std::size_t(i)]);
        for (std::size_t k2 = 0; k2 < keyCount; ++k2)
            lists[std::size_t(3 + m_def.columnCount) + k2].addBytes(
                noCaseSortKey(asText(row[std::size_t(m_sortKeyColumns[k2])])));
    }
    Stmt s = m_conn->prepare(sql);
    if (!s)
        return m_conn->lastError(m_path);
    for (std::size_t l = 0; l < lists.size(); ++l) {
        const QByteArray text = lists[l].text();
        s.impl()->bindText(int(l) + 1, text.constData(), int(text.size()));
    }
    std::set<RowId> written;
    int rc;
    while ((rc = s.step()) == StepRow)
        written.insert(s.integer(0));
    if (rc != StepDone)
        return failed(0, writeRefused(rc, rows.front().second, rows.front().first));
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (!written.count(rows[r].first))
            return failed(r, refusedOnServer(rows[r].first));
    return Error();
}

Error Table::updateUnchanged(RowId rowid, const Row &row, const std::vector<int> &columns,
    const std::vector<int> &unchanged, const Row &read)
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    for (const std::vector<int> *list : { &columns, &unchanged })
        for (int c : *list)
            if (c < 0 || c >= m_def.columnCount || std::size_t(c) >= row.size() || std::size_t(c) >= read.size())
                return Error::of(InvalidRecordDeclaration, m_path);
    if (Error e = unfitValue(m_def, row, m_path))
        return e;
    if (Error e = m_session.writing(*m_conn))
        return e;
    PgConnection *pg = serverOf(m_conn);
    Error held;
    if (!pg && m_conn->heldByOther(m_table, rowid, m_session.ownerId(), held))
        return Error::of(RecordHeld, m_path);
    if (held)
        return held;
    const Dialect &d = m_conn->dialect();
    int n = 0;
    const auto mark = [&n] { return " = ?" + std::to_string(++n); };
    std::string sql = "UPDATE " + m_quoted + " SET ";
    std::vector<int> sortKeys;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sql += (i ? ", " : "") + quotedColumn(columns[i]) + mark();
        if (d.sortKeys()
            && std::find(m_sortKeyColumns.begin(), m_sortKeyColumns.end(), columns[i]) != m_sortKeyColumns.end())
            sortKeys.push_back(columns[i]);
    }
    for (int c : sortKeys)
        sql += ", " + d.sortKeyColumn(m_def.columns[c].name) + mark();
    if (columns.empty())
        // Nothing to change: the statement still tells whether the record is as it was read.
        sql += quotedColumn(0) + " = " + quotedColumn(0);
    sql += " WHERE rowid" + mark();
    for (int c : unchanged)
        sql += " AND " + quotedColumn(c) + mark();
    const int holdAt = n + 1;
    if (pg)
        sql += notHeldSql(holdAt);
    Stmt s = m_conn->prepare(sql);
    if (!s)
        return m_conn->lastError(m_path);
    for (int attempt = 0;; ++attempt) {
        int at = 0;
        for (int c : columns)
            bindColumn(s, ++at, c, row[std::size_t(c)]);
        for (int c : sortKeys)
            s.bindBytes(++at, noCaseSortKey(asText(row[std::size_t(c)])));
        s.bind(++at, rowid);
        for (int c : unchanged)
            bindColumn(s, ++at, c, read[std::size_t(c)]);
        if (pg)
            bindHold(s, holdAt, pg->holdKey(m_table, rowid));
        if (const int rc = s.step(); rc != StepDone)
            return writeRefused(rc, row, rowid);
        if (m_conn->changes() != 0)
            return Error();
        if (pg && pg->heldByOther(m_table, rowid, m_session.ownerId(), held))
            return Error::of(RecordHeld, m_path);
        if (held)
            return held;
        // Nothing written: gone, or changed by another writer since it was read. On the server the
        // write's hold test may also have met a hold given back since, so it is tried again.
        Row stored;
        if (Error e = get(rowid, stored))
            return e;
        if (!pg || attempt == 3)
            return Error::of(rt::FileErrorCode::RecordChangedByAnotherStation, m_path);
        s.reset();
    }
}

Error Table::replaceText(int column, int width, const QString &from, const QString &to, std::int64_t *changed)
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (column < 0 || column >= m_def.columnCount || width <= 0)
        return Error::of(InvalidRecordDeclaration, m_path);
    if (Error e = m_session.writing(*m_conn))
        return e;
    const std::string col = quotedColumn(column);
    const bool keyed = m_conn->dialect().sortKeys()
        && std::find(m_sortKeyColumns.begin(), m_sortKeyColumns.end(), column) != m_sortKeyColumns.end();
    const std::string alsoKey = keyed ? ", " + m_conn->dialect().sortKeyColumn(m_def.columns[column].name) + " = ?3" : "";
    Stmt s = m_conn->prepare("UPDATE " + m_quoted + " SET " + col + " = ?1" + alsoKey + " WHERE rtrim(substr(" + col
        + ", 1, " + std::to_string(width) + "), ' ') = ?2");
    if (!s)
        return m_conn->lastError(m_path);
    s.bind(1, to);
    s.bind(2, from);
    if (keyed)
        s.bindBytes(3, noCaseSortKey(to));
    const int rc = s.step();
    if (rc != StepDone)
        return m_conn->error(rc, m_path);
    if (changed)
        *changed = m_conn->changes();
    return Error();
}

Error Table::stageSlice(int width, const std::vector<SliceRow> *rows, const std::vector<RowId> *rowids,
    std::string &staged, const std::vector<int> *columnsOf)
{
    // One staging table per width, in the connection's temporary database: private to it, emptied
    // before each use, and rolled back with the transaction it was written in. On the server each
    // value column takes the type of the column it feeds.
    const Dialect &d = m_conn->dialect();
    std::string name = "km_slice" + std::to_string(width);
    std::string columns = d.server() ? "rid bigint PRIMARY KEY" : "rid INTEGER PRIMARY KEY";
    for (int i = 1; i <= width; ++i) {
        columns += ", v" + std::to_string(i);
        if (d.server()) {
            const int c = columnsOf && std::size_t(i - 1) < columnsOf->size() ? (*columnsOf)[std::size_t(i - 1)] : -1;
            columns += " " + (c >= 0 ? d.valueType(m_def.columns[c]) : c == -2 ? "bytea" : "text");
            name += c >= 0 ? "_" + std::to_string(int(m_def.columns[c].type)) + "_" + std::to_string(m_def.columns[c].width)
                    + "_" + std::to_string(m_def.columns[c].places)
                           : c == -2 ? "_k" : "_t";
        }
    }
    staged = d.server() ? "pg_temp." + name : "temp." + name;
    if (Error e = m_conn->exec("CREATE TEMP TABLE IF NOT EXISTS " + name + " (" + columns + ")"))
        return e;
    if (Error e = m_conn->exec("DELETE FROM " + staged))
        return e;
    // SQLite takes the rows one by one through one statement; a server takes them many to a
    // statement, each statement a round trip.
    const std::size_t n = rows ? rows->size() : rowids->size();
    const std::size_t perStatement = d.server() ? std::max<std::size_t>(1, std::min<std::size_t>(200, 30000 / std::size_t(width + 1))) : 1;
    const auto statementFor = [&](std::size_t count) {
        std::string sql = "INSERT INTO " + staged + " VALUES ";
        int p = 1;
        for (std::size_t r = 0; r < count; ++r) {
            sql += r ? ", (?" : "(?";
            sql += std::to_string(p++);
            for (int i = 1; i <= width; ++i)
                sql += ", ?" + std::to_string(p++);
            sql += ")";
        }
        return sql;
    };
    // Outside a transaction the rows go in under one savepoint of their own: otherwise each would
    // be a commit of the temporary database.
    const bool own = !d.server() && !m_conn->inTransaction();
    if (own)
        if (Error e = m_conn->exec("SAVEPOINT km_stage"))
            return e;
    int rc = StepDone;
    // The statement of a whole run is made once; a shorter last run has one of its own.
    const std::size_t run = std::min(perStatement, std::max<std::size_t>(n, 1));
    Stmt whole = m_conn->prepare(statementFor(run));
    for (std::size_t first = 0; first < n && rc == StepDone; first += perStatement) {
        const std::size_t count = std::min(perStatement, n - first);
        Stmt part = count == run ? Stmt() : m_conn->prepare(statementFor(count));
        Stmt &s = count == run ? whole : part;
        if (!s) {
            // Taken before the release, which would replace the connection's last error.
            const Error e = m_conn->lastError(m_path);
            if (own)
                (void)m_conn->exec("RELEASE km_stage"); // the first error is the one reported
            return e;
        }
        int p = 1;
        for (std::size_t r = first; r < first + count; ++r) {
            s.bind(p++, std::int64_t(rows ? (*rows)[r].rowid : (*rowids)[r]));
            for (int i = 0; i < width; ++i) {
                const int c = columnsOf && std::size_t(i) < columnsOf->size() ? (*columnsOf)[std::size_t(i)] : -1;
                bindColumn(s, p++, c, rows ? (*rows)[r].values[std::size_t(i)] : Value());
            }
        }
        rc = s.step();
        s.reset();
    }
    if (own) {
        // The staged rows only feed the statement that follows: kept or not, they are emptied
        // before the next use.
        if (Error e = m_conn->exec("RELEASE km_stage"); e && rc == StepDone)
            return e;
    }
    if (rc != StepDone)
        return m_conn->error(rc, m_path);
    return Error();
}

Error Table::updateSlice(const std::vector<int> &columns, const std::vector<SliceRow> &rows, std::int64_t *changed)
{
    if (changed)
        *changed = 0;
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    for (int c : columns)
        if (c < 0 || c >= m_def.columnCount)
            return Error::of(InvalidRecordDeclaration, m_path);
    for (const SliceRow &r : rows)
        if (r.values.size() != columns.size())
            return Error::of(InvalidRecordDeclaration, m_path);
    for (const SliceRow &r : rows)
        if (Error e = unfitValue(m_def, r.values, m_path, &columns))
            return e;
    if (rows.empty() || columns.empty())
        return Error();
    if (Error e = m_session.writing(*m_conn))
        return e;
    // On the server the sort keys of the texts set go with them, staged beside them.
    std::vector<int> staging = columns;
    const std::vector<SliceRow> *toStage = &rows;
    std::vector<SliceRow> withKeys;
    std::vector<std::size_t> keyed;
    if (m_conn->dialect().sortKeys())
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (std::find(m_sortKeyColumns.begin(), m_sortKeyColumns.end(), columns[i]) != m_sortKeyColumns.end())
                keyed.push_back(i);
    if (!keyed.empty()) {
        withKeys = rows;
        for (SliceRow &r : withKeys)
            for (std::size_t i : keyed)
                r.values.push_back(noCaseSortKey(asText(r.values[i])));
        for (std::size_t i = 0; i < keyed.size(); ++i)
            staging.push_back(-2);
        toStage = &withKeys;
    }
    std::string staged;
    if (Error e = stageSlice(int(staging.size()), toStage, nullptr, staged, &staging))
        return e;
    // Driven by the staged row ids, each record found by its row id: never a pass over the table.
    std::string targets, values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        targets += (i ? ", " : "") + quotedColumn(columns[i]);
        values += (i ? ", s.v" : "s.v") + std::to_string(i + 1);
    }
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        targets += ", " + m_conn->dialect().sortKeyColumn(m_def.columns[columns[keyed[k]]].name);
        values += ", s.v" + std::to_string(columns.size() + k + 1);
    }
    if (staging.size() > 1)
        targets = "(" + targets + ")";
    std::string sql = "UPDATE " + m_quoted + " SET " + targets + " = (SELECT " + values + " FROM " + staged
        + " AS s WHERE s.rid = " + m_quoted + ".rowid) WHERE rowid IN (SELECT rid FROM " + staged + ")";
    Stmt s = m_conn->prepare(sql);
    if (!s)
        return m_conn->lastError(m_path);
    const int rc = s.step();
    if (rc != StepDone)
        return m_conn->error(rc, m_path);
    if (changed)
        *changed = m_conn->changes();
    return Error();
}

Error Table::insertSlice(const std::vector<Row> &rows, std::int64_t *added)
{
    if (added)
        *added = 0;
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    for (const Row &r : rows)
        if (int(r.size()) != m_def.columnCount)
            return Error::of(InvalidRecordDeclaration, m_path);
    for (const Row &r : rows)
        if (Error e = unfitValue(m_def, r, m_path))
            return e;
    if (rows.empty())
        return Error();
    if (Error e = m_session.writing(*m_conn))
        return e;
    const bool server = m_conn->onServer();
    // On SQLite the rows go through the one prepared insert: staged first and copied by one
    // statement, each would be written twice. On the server a statement adds a run of rows, the
    // runs halving for the rest until at most 16 are left, which go by a statement of their own
    // count (a document's lines in one round trip): a few dozen texts per table for any count,
    // each prepared once, and a round trip for a few hundred rows.
    const bool keyed = m_conn->dialect().sortKeys(); // as addSql() names them
    const std::size_t width = std::size_t(m_def.columnCount) + (keyed ? m_sortKeyColumns.size() : 0);
    std::size_t run = 1;
    while (server && run * 2 * width <= 30000 && run < 512)
        run *= 2;
    // Inside a unit the slice goes under a savepoint of its own; on the server a slice outside one
    // is a unit of its own (under the schema's write lock).
    const bool own = server && !m_conn->inTransaction();
    const bool several = !own && (server || rows.size() > 1);
    if (own || several)
        if (Error e = own ? m_conn->beginWrite() : m_conn->exec("SAVEPOINT km_insert"))
            return e;
    // The first error is the one reported: the undoing's own results are not.
    const auto giveUp = [&](Error e) {
        if (own) {
            (void)m_conn->exec("ROLLBACK");
        } else if (several) {
            (void)m_conn->exec("ROLLBACK TO km_insert");
            (void)m_conn->exec("RELEASE km_insert");
        }
        return e;
    };
    for (std::size_t first = 0; first < rows.size();) {
        if (!server) {
            if (Error e = insert(rows[first++]))
                return giveUp(e);
            continue;
        }
        const std::size_t left = rows.size() - first;
        std::size_t count = run;
        while (count > left && count > 16)
            count /= 2;
        count = std::min(count, left);
        std::string sql = addSql(*this) + " VALUES ";
        for (std::size_t r = 0, p = 1; r < count; ++r) {
            sql += r ? ", (" : "(";
            for (std::size_t i = 0; i < width; ++i)
                sql += (i ? ", ?" : "?") + std::to_string(p++);
            sql += ")";
        }
        Stmt s = m_conn->prepare(sql);
        if (!s)
            return giveUp(m_conn->lastError(m_path));
        int p = 0;
        for (std::size_t r = first; r < first + count; ++r)
            bindAdded(*this, s, rows[r], -1, p);
        if (const int rc = s.step(); rc != StepDone)
            return giveUp(m_conn->error(rc, m_path));
        first += count;
    }
    if (own || several)
        if (Error e = own ? m_conn->commit() : m_conn->exec("RELEASE km_insert"))
            return e;
    if (added)
        *added = std::int64_t(rows.size());
    return Error();
}

Error Table::removeSlice(const std::vector<RowId> &rowids, std::int64_t *changed)
{
    if (changed)
        *changed = 0;
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (rowids.empty())
        return Error();
    if (Error e = m_session.writing(*m_conn))
        return e;
    std::string staged;
    if (Error e = stageSlice(0, nullptr, &rowids, staged))
        return e;
    Stmt s = m_conn->prepare("DELETE FROM " + m_quoted + " WHERE rowid IN (SELECT rid FROM " + staged + ")");
    if (!s)
        return m_conn->lastError(m_path);
    const int rc = s.step();
    if (rc != StepDone)
        return m_conn->error(rc, m_path);
    if (changed)
        *changed = m_conn->changes();
    // The records are gone and row ids are never used again: a hold left on one refuses nothing.
    for (RowId r : rowids)
        if (holding(r))
            (void)release(r);
    return Error();
}

Error Table::matchingIn(int key, int column, const std::vector<Value> &values, int other, const Value &otherValue,
    const std::vector<int> &columns, std::vector<SliceRow> &out)
{
    return matchingRows(key, column, values, other, otherValue, columns, out, false);
}

Error Table::matchingColumnsIn(
    int key, int column, const std::vector<Value> &values, const std::vector<int> &columns, std::vector<SliceRow> &out)
{
    return matchingRows(key, column, values, -1, Value(), columns, out, true);
}

Error Table::matchingRows(int key, int column, const std::vector<Value> &values, int other, const Value &otherValue,
    const std::vector<int> &columns, std::vector<SliceRow> &out, bool narrow)
{
    out.clear();
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (column < 0 || column >= m_def.columnCount || other >= m_def.columnCount)
        return Error::of(InvalidRecordDeclaration, m_path);
    for (int c : columns)
        if (c < 0 || c >= m_def.columnCount)
            return Error::of(InvalidRecordDeclaration, m_path);
    std::vector<SliceRow> staged;
    for (const Value &v : values) {
        if (asText(v).trimmed().isEmpty() && std::holds_alternative<QString>(v))
            continue;
        staged.push_back({ RowId(staged.size() + 1), { v } });
    }
    if (staged.empty())
        return Error();
    // The column compares as the key does (its collation), so a case-insensitive key matches
    // here what a keyed read would find.
    std::string expr = quotedColumn(column);
    const KeySql &ks = keySql(key);
    std::size_t component = ks.columns.size();
    for (std::size_t i = 0; i < ks.columns.size(); ++i)
        if (ks.columns[i] == column) {
            expr = ks.exprs[i];
            component = i;
        }
    // Compared by sort key (the server), the values staged or bound are sort keys too.
    if (component < ks.sortKey.size() && ks.sortKey[component])
        for (SliceRow &r : staged)
            r.values.front() = noCaseSortKey(asText(r.values.front()));
    bool every = !narrow && int(columns.size()) == m_def.columnCount;
    for (std::size_t i = 0; every && i < columns.size(); ++i)
        every = columns[i] == int(i);
    std::string sql = "SELECT rowid";
    if (every) {
        sql += ", " + m_columns;
    } else {
        for (int c : columns)
            sql += ", " + quotedColumn(c);
    }
    sql += " FROM " + m_quoted + " WHERE " + expr + " IN (";
    // A few values (a screen's owners) are bound into a padded list: staging them would cost more
    // than the read itself.
    const bool listed = appendPaddedList(sql, staged.size(), 2, m_conn->onServer(), narrow);
    if (!listed) {
        std::string stagedName;
        const std::vector<int> typeOf { component < ks.sortKey.size() && ks.sortKey[component] ? -2 : column };
        if (Error e = stageSlice(1, &staged, nullptr, stagedName, &typeOf))
            return e;
        sql += "SELECT v1 FROM " + stagedName + ")";
    }
    if (other >= 0)
        sql += " AND " + quotedColumn(other) + " = ?1";
    Stmt s = m_conn->prepare(sql);
    if (!s)
        return m_conn->lastError(m_path);
    if (other >= 0)
        bindColumn(s, 1, other, otherValue);
    for (std::size_t i = 0; listed && i < staged.size(); ++i)
        bindColumn(s, int(i + 2), component < ks.sortKey.size() && ks.sortKey[component] ? -1 : column,
            staged[i].values.front());
    return readSlice(s, columns, out, narrow);
}

Error Table::heldInSlice(const std::vector<RowId> &rowids, std::vector<RowId> &held)
{
    held.clear();
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (PgConnection *pg = serverOf(m_conn))
        return pg->heldAmong(m_table, rowids, held);
    // The holds of others are few: read them all and keep those of the slice's live holders.
    Stmt s = m_conn->prepare("SELECT rid, pid, started FROM km_hold WHERE tbl = ?1 AND owner <> ?2");
    if (!s)
        return m_conn->lastError(m_path);
    s.bind(1, m_table);
    s.bind(2, m_session.ownerId());
    std::vector<std::pair<RowId, std::pair<long, std::int64_t>>> holds;
    int rc;
    while ((rc = s.step()) == StepRow)
        holds.push_back({ s.integer(0),
            { long(s.integer(1)), s.integer(2) } });
    if (rc != StepDone)
        return m_conn->error(rc, m_path);
    if (holds.empty())
        return Error();
    std::vector<RowId> sorted = rowids;
    std::sort(sorted.begin(), sorted.end());
    for (const auto &h : holds)
        if (std::binary_search(sorted.begin(), sorted.end(), h.first) && processAlive(h.second.first, h.second.second))
            held.push_back(h.first);
    return Error();
}

Error Table::remove(RowId rowid)
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (Error e = m_session.writing(*m_conn))
        return e;
    PgConnection *pg = serverOf(m_conn);
    Error held;
    if (!pg && m_conn->heldByOther(m_table, rowid, m_session.ownerId(), held))
        return Error::of(RecordHeld, m_path);
    if (held)
        return held;
    Stmt s = m_conn->prepare("DELETE FROM " + m_quoted + " WHERE rowid = ?1" + (pg ? notHeldSql(2) : std::string()));
    if (!s)
        return m_conn->lastError(m_path);
    s.bind(1, rowid);
    if (pg)
        bindHold(s, 2, pg->holdKey(m_table, rowid));
    const int rc = s.step();
    if (rc != StepDone)
        return m_conn->error(rc, m_path);
    if (m_conn->changes() == 0)
        return pg ? refusedOnServer(rowid) : Error::of(RecordNotFound, m_path);
    // The record is gone and row ids are never used again: a hold left on it refuses nothing.
    if (holding(rowid))
        (void)release(rowid);
    return Error();
}

// A write of one record on the server that changed nothing: only its hold test refuses a record
// that is still there (row ids are never used again), even when the hold is given back by now.
Error Table::refusedOnServer(RowId rowid)
{
    Row stored;
    if (Error e = get(rowid, stored))
        return e;
    return Error::of(RecordHeld, m_path);
}

Error Table::get(RowId rowid, Row &row)
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    Stmt s = keptStatement(*m_conn, m_getStmt, m_getConn, &m_getFor, m_quoted,
        [&] { return "SELECT rowid, " + m_columns + " FROM " + m_quoted + " WHERE rowid = ?1"; });
    if (!s)
        return m_conn->lastError(m_path);
    s.bind(1, rowid);
    const int rc = s.step();
    if (rc == StepDone)
        return Error::of(RecordNotFound, m_path);
    if (rc != StepRow)
        return m_conn->error(rc, m_path);
    RowId r;
    return readRow(s, row, r);
}

Error Table::fetch(int key, const Row &values, Row &row, RowId &rowid)
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    const KeySql &ks = keySql(key);
    if (ks.exprs.empty())
        return Error::of(RecordNotFound, m_path);
    if (ks.fetchSql.empty()) {
        std::string sql = "SELECT rowid, " + m_columns + " FROM " + m_quoted + " WHERE ";
        for (size_t i = 0; i < ks.exprs.size(); ++i)
            sql += (i ? " AND " : "") + ks.exprs[i] + " = ?" + std::to_string(i + 1);
        if (!ks.partial.empty())
            sql += " AND " + ks.partial;
        sql += " ORDER BY ";
        for (size_t i = 0; i < ks.exprs.size(); ++i)
            sql += ks.exprs[i] + (ks.descending[i] ? " DESC, " : ", ");
        ks.fetchSql = sql + "rowid LIMIT 1";
    }
    Stmt s = keptStatement(*m_conn, ks.fetchStmt, ks.fetchConn, nullptr, m_quoted, [&] { return ks.fetchSql; });
    if (!s)
        return m_conn->lastError(m_path);
    for (size_t i = 0; i < ks.columns.size(); ++i)
        bindKey(s, int(i + 1), ks, i, values[ks.columns[i]]);
    const int rc = s.step();
    if (rc == StepDone)
        return Error::of(RecordNotFound, m_path);
    if (rc != StepRow)
        return m_conn->error(rc, m_path);
    return readRow(s, row, rowid);
}

Error Table::matching(int key, const std::vector<int> &columns, const Row &values, std::vector<RowId> &rowids)
{
    rowids.clear();
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    const KeySql &ks = keySql(key);
    std::string sql = "SELECT rowid FROM " + m_quoted + " WHERE " + m_conn->dialect().trueSql();
    std::vector<std::size_t> component(columns.size(), ks.columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        std::string e = quote(m_def.columns[columns[i]].name);
        for (size_t j = 0; j < ks.columns.size(); ++j)
            if (ks.columns[j] == columns[i]) {
                e = ks.exprs[j];
                component[i] = j;
            }
        sql += " AND " + e + " = ?" + std::to_string(i + 1);
    }
    sql += " ORDER BY ";
    for (size_t i = 0; i < ks.exprs.size(); ++i)
        sql += ks.exprs[i] + (ks.descending[i] ? " DESC, " : ", ");
    sql += "rowid";
    Stmt s = m_conn->prepare(sql);
    if (!s)
        return m_conn->lastError(m_path);
    for (size_t i = 0; i < columns.size(); ++i) {
        if (component[i] < ks.columns.size())
            bindKey(s, int(i + 1), ks, component[i], values[columns[i]]);
        else
            bindColumn(s, int(i + 1), columns[i], values[columns[i]]);
    }
    int rc;
    while ((rc = s.step()) == StepRow)
        rowids.push_back(s.integer(0));
    return rc == StepDone ? Error() : m_conn->error(rc, m_path);
}

Error Table::countMatching(int key, const std::vector<int> &columns, const Row &values, std::int64_t &n)
{
    n = 0;
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    const KeySql &ks = keySql(key);
    std::string sql = "SELECT count(*) FROM " + m_quoted + " WHERE " + m_conn->dialect().trueSql();
    std::vector<std::size_t> component(columns.size(), ks.columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        std::string e = quote(m_def.columns[columns[i]].name);
        for (size_t j = 0; j < ks.columns.size(); ++j)
            if (ks.columns[j] == columns[i]) {
                e = ks.exprs[j];
                component[i] = j;
            }
        sql += " AND " + e + " = ?" + std::to_string(i + 1);
    }
    Stmt s = m_conn->prepare(sql);
    if (!s)
        return m_conn->lastError(m_path);
    for (size_t i = 0; i < columns.size(); ++i) {
        if (component[i] < ks.columns.size())
            bindKey(s, int(i + 1), ks, component[i], values[columns[i]]);
        else
            bindColumn(s, int(i + 1), columns[i], values[columns[i]]);
    }
    const int rc = s.step();
    if (rc != StepRow)
        return m_conn->error(rc, m_path);
    n = s.integer(0);
    return Error();
}

Error Table::writeRefused(int rc, const Row &row, RowId self)
{
    Error e = m_conn->error(rc, m_path);
    if (e.code == DuplicateKey)
        nameDuplicate(e, row, self);
    return e;
}

void Table::nameDuplicate(Error &e, const Row &row, RowId self)
{
    // The server names the index it met; its names are cut at 63 bytes.
    int met = -1;
    if (!e.index.isEmpty())
        for (int k = 0; k < m_def.keyCount && met < 0; ++k) {
            std::string name = indexName(k);
            if (name.size() > 1 && name.front() == '"')
                name = name.substr(1, name.size() - 2);
            if (QString::fromUtf8(name.substr(0, 63)) == e.index)
                met = k;
        }
    if (met < 0) {
        e.key = duplicateKeyOf(row, self);
        for (int k = 0; k < m_def.keyCount && met < 0; ++k)
            if (QString::fromUtf8(m_def.keys[k].description) == e.key)
                met = k;
    } else {
        e.key = QString::fromUtf8(m_def.keys[met].description);
    }
    if (met < 0)
        return;
    // The row's values in the key, as the user typed them (the server's words give the sort key's bytes).
    const KeyDef &kd = m_def.keys[met];
    QStringList values;
    for (int i = 0; i < kd.partCount; ++i) {
        const Value &v = row[std::size_t(kd.parts[i].column)];
        values.append(QString(asText(v)).trimmed());
    }
    e.driverText = QStringLiteral("The key %1 already holds %2.").arg(e.key, values.join(QStringLiteral(", ")));
}

QString Table::duplicateKeyOf(const Row &row, RowId self)
{
    for (int k = 0; k < m_def.keyCount; ++k) {
        const KeyDef &kd = m_def.keys[k];
        if (!kd.unique() || kd.dynamic())
            continue;
        const KeySql &ks = keySql(k);
        std::string sql = "SELECT 1 FROM " + m_quoted + " WHERE rowid <> ?1";
        for (size_t i = 0; i < ks.exprs.size(); ++i)
            sql += " AND " + ks.exprs[i] + " = ?" + std::to_string(i + 2);
        if (!ks.partial.empty())
            sql += " AND " + ks.partial;
        sql += " LIMIT 1";
        Stmt s = m_conn->prepare(sql);
        if (!s)
            continue;
        s.bind(1, self);
        for (size_t i = 0; i < ks.columns.size(); ++i)
            bindKey(s, int(i + 2), ks, i, row[ks.columns[i]]);
        if (s.step() == StepRow)
            return QString::fromUtf8(kd.description);
    }
    return QString();
}

Error Table::count(std::int64_t &n)
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    Stmt s = m_conn->prepare("SELECT count(*) FROM " + m_quoted);
    if (!s)
        return m_conn->lastError(m_path);
    const int rc = s.step();
    if (rc != StepRow)
        return m_conn->error(rc, m_path);
    n = s.integer(0);
    return Error();
}

namespace
{

// A joined order as SQL: the partner's order text (blank without a partner) and what orders it,
// our collation (SQLite) or its sort key (the server).
struct JoinSql {
    std::string value; // the order text
    std::string order; // what compares and orders
    bool sortKey = false; // the order's bound values are sort keys
};

JoinSql joinedOrderSql(const Table::JoinOrder &j)
{
    const Table &o = *j.other;
    JoinSql out;
    out.value = "COALESCE(o." + o.quotedColumn(j.orderColumn) + ", '')";
    if (!o.server()) {
        out.order = out.value + " COLLATE KMNOCASE";
        return out;
    }
    // A blank text's sort key for a row without a partner.
    out.order = "COALESCE(" + o.noCaseOf("o", j.orderColumn) + ", decode('00', 'hex'))";
    out.sortKey = true;
    return out;
}

bool joinUsable(const Table &t, const Table::JoinOrder &j)
{
    return t.isOpen() && j.other && j.other->isOpen() && j.other->connection() == t.connection() && j.localColumn >= 0
        && j.localColumn < t.columnCount() && j.otherColumn >= 0 && j.otherColumn < j.other->columnCount()
        && j.orderColumn >= 0 && j.orderColumn < j.other->columnCount();
}

// The partner's column equal to this table's as case-insensitive keys compare them.
std::string joinedOn(const Table &t, const std::string &mine, int column, const Table &o, const std::string &theirs,
    int otherColumn)
{
    if (!t.server())
        return theirs + "." + o.quotedColumn(otherColumn) + " = " + mine + "." + t.quotedColumn(column)
            + " COLLATE KMNOCASE";
    return o.noCaseOf(theirs, otherColumn) + " = " + t.noCaseOf(mine, column);
}

std::string joinedFrom(const Table &t, const Table::JoinOrder &j)
{
    return " FROM " + t.quotedName() + " t LEFT JOIN " + j.other->quotedName() + " o ON "
        + joinedOn(t, "t", j.localColumn, *j.other, "o", j.otherColumn);
}

} // namespace

Error Table::joinedPage(const JoinOrder &join, const QString *afterValue, RowId afterId, bool inclusive, bool forward,
    int limit, std::vector<std::pair<RowId, QString>> &out)
{
    out.clear();
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (!joinUsable(*this, join))
        return Error::of(FileNotOpen, m_path);
    if (limit <= 0)
        return Error();
    // The page in two reads, each stopping at the page, merged: the rows with a partner by a walk of
    // the partners in their order (each one's rows by this table's key on the joined column), and
    // the rows without one, all under the blank text, in row-id order. The first page of a long
    // table then costs what a page does, not the whole join sorted.
    struct Ordered {
        RowId rowid;
        QString text;
        QByteArray utf8;
    };
    const auto precedes = [forward](const Ordered &a, const Ordered &b) {
        const int c = compareNoCaseUtf8(a.utf8.constData(), int(a.utf8.size()), b.utf8.constData(), int(b.utf8.size()));
        const bool less = c != 0 ? c < 0 : a.rowid < b.rowid;
        return forward ? less : (c != 0 || a.rowid != b.rowid) && !less;
    };
    const Condition::Cmp toward = forward ? Condition::Cmp::Ge : Condition::Cmp::Le;
    std::vector<Row> rows;
    std::vector<Ordered> partnered;
    {
        JoinedRead r;
        r.sources.push_back({ join.other });
        r.sources.push_back({ this, { { JoinedRead::column(0, join.otherColumn), join.localColumn, true } } });
        r.inOrder = true;
        const int order = JoinedRead::column(0, join.orderColumn);
        r.order = { { order, !forward, true }, { JoinedRead::rowId(1), !forward } };
        if (afterValue) {
            r.after = { *afterValue, std::int64_t(afterId) };
            r.inclusive = inclusive;
            // The bound alone, so that the walk of the partners' key starts at it.
            r.tests.push_back({ { order, toward, *afterValue, true } });
        }
        r.limit = limit;
        r.columns = { JoinedRead::rowId(1), order };
        if (Error e = joinedRead(r, rows); !e.ok())
            return e;
        for (const Row &row : rows) {
            const QString text = asText(row[1]);
            partnered.push_back({ asInt(row[0]), text, text.toUtf8() });
        }
    }
    // The rows without a partner order as blank: read only when the page can reach that text.
    std::vector<Ordered> alone;
    const QByteArray position = afterValue ? afterValue->toUtf8() : QByteArray();
    const int blank = compareNoCaseUtf8(position.constData(), int(position.size()), "", 0);
    if (!afterValue || blank == 0 || (!forward && blank > 0)) {
        JoinedRead r;
        r.sources.push_back({ this });
        r.sources.push_back(
            { join.other, { { JoinedRead::column(0, join.localColumn), join.otherColumn, true } }, {}, true });
        r.tests.push_back({ { JoinedRead::rowId(1), Condition::Cmp::Eq, std::int64_t(0) } });
        r.order = { { JoinedRead::rowId(0), !forward } };
        if (afterValue && blank == 0) {
            r.after = { std::int64_t(afterId) };
            r.inclusive = inclusive;
        }
        r.limit = limit;
        r.columns = { JoinedRead::rowId(0) };
        if (Error e = joinedRead(r, rows); !e.ok())
            return e;
        for (const Row &row : rows)
            alone.push_back({ asInt(row[0]), QString(), QByteArray() });
    }
    std::vector<Ordered> page;
    std::merge(partnered.begin(), partnered.end(), alone.begin(), alone.end(), std::back_inserter(page), precedes);
    for (const Ordered &o : page) {
        if (int(out.size()) >= limit)
            break;
        out.emplace_back(o.rowid, o.text);
    }
    return Error();
}

Error Table::joinedRows(const JoinOrder &join, int column, const QString &value, const std::vector<int> &otherColumns,
    int limit, std::vector<JoinedRow> &out, const JoinedPosition *after)
{
    out.clear();
    if (!m_conn || !joinUsable(*this, join) || column < 0 || column >= m_def.columnCount)
        return Error::of(FileNotOpen, m_path);
    const JoinSql order = joinedOrderSql(join);
    std::string cols;
    for (int c : otherColumns) {
        if (c < 0 || c >= join.other->columnCount())
            return Error::of(InvalidRecordDeclaration, m_path);
        const std::string col = "o." + quote(join.other->def().columns[c].name);
        cols += ", COALESCE(" + (server() ? "CAST(" + col + " AS text)" : col) + ", '')";
    }
    // After the position by the order itself, never counted from the first row.
    std::string where = " WHERE t." + quotedColumn(column) + " = ?1";
    if (after)
        where += " AND (" + order.order + " > ?3 OR (" + order.order + " = ?3 AND t.rowid > ?4))";
    Stmt s = m_conn->prepare("SELECT t.rowid, " + order.value + cols + joinedFrom(*this, join) + where + " ORDER BY "
        + order.order + ", t.rowid LIMIT ?2");
    if (!s)
        return m_conn->lastError(m_path);
    bindColumn(s, 1, column, value);
    s.bind(2, std::int64_t(limit));
    if (after) {
        bindValue(s, 3, order.sortKey ? Value(noCaseSortKey(after->order)) : Value(after->order));
        s.bind(4, std::int64_t(after->rowid));
    }
    int rc;
    while ((rc = s.step()) == StepRow) {
        JoinedRow row { { s.text(1), s.integer(0) }, {} };
        for (int i = 0; i < int(otherColumns.size()); ++i)
            row.texts << s.text(i + 2);
        out.push_back(std::move(row));
    }
    return rc == StepDone ? Error() : m_conn->error(rc, m_path);
}

Error Table::firstJoinedRows(const std::vector<JoinOrder> &joins, int column, const QString &value, std::int64_t offset,
    int limit, std::vector<std::pair<RowId, QString>> &out, const JoinedPosition *after)
{
    out.clear();
    if (!m_conn || joins.empty() || column < 0 || column >= m_def.columnCount)
        return Error::of(FileNotOpen, m_path);
    const bool keys = server();
    std::string from = " FROM " + m_quoted + " t";
    // The order text, and on the server beside it its sort key, which orders.
    std::string text = "COALESCE(", key = "COALESCE(";
    // The values of the joins' conditions and missing partners, bound from ?4 on.
    std::vector<Value> bound;
    const auto mark = [&bound](Value v) {
        bound.push_back(std::move(v));
        return "?" + std::to_string(bound.size() + 3);
    };
    for (size_t i = 0; i < joins.size(); ++i) {
        const JoinOrder &j = joins[i];
        if (!joinUsable(*this, j) || j.whenColumn >= m_def.columnCount)
            return Error::of(FileNotOpen, m_path);
        const std::string alias = "o" + std::to_string(i);
        from += " LEFT JOIN " + j.other->quotedName() + " " + alias + " ON "
            + joinedOn(*this, "t", j.localColumn, *j.other, alias, j.otherColumn);
        std::string value = alias + "." + quote(j.other->def().columns[j.orderColumn].name);
        std::string valueKey = keys ? j.other->noCaseOf(alias, j.orderColumn) : std::string();
        if (!j.missing.isEmpty()) {
            value = "COALESCE(" + value + ", " + mark(j.missing) + ")";
            if (keys)
                valueKey = "COALESCE(" + valueKey + ", " + mark(noCaseSortKey(j.missing)) + ")";
        }
        if (j.whenColumn >= 0) {
            const std::string when = "t." + quotedColumn(j.whenColumn) + " = " + mark(j.whenValue);
            value = "CASE WHEN " + when + " THEN " + value + " END";
            if (keys)
                valueKey = "CASE WHEN " + when + " THEN " + valueKey + " END";
        }
        text += value + ", ";
        key += valueKey + ", ";
    }
    text += "'')";
    key += "decode('00', 'hex'))";
    const std::string order = keys ? key : text + " COLLATE KMNOCASE";
    std::string where = " WHERE t." + quotedColumn(column) + " = ?1";
    if (after) {
        const std::string position = mark(keys ? Value(noCaseSortKey(after->order)) : Value(after->order));
        const std::string rowid = mark(std::int64_t(after->rowid));
        where += " AND (" + order + " > " + position + " OR (" + order + " = " + position + " AND t.rowid > " + rowid
            + "))";
    }
    Stmt s = m_conn->prepare(
        "SELECT t.rowid, " + text + from + where + " ORDER BY " + order + ", t.rowid LIMIT ?2 OFFSET ?3");
    if (!s)
        return m_conn->lastError(m_path);
    bindColumn(s, 1, column, value);
    s.bind(2, std::int64_t(limit));
    s.bind(3, after ? std::int64_t(0) : offset);
    for (size_t i = 0; i < bound.size(); ++i)
        bindValue(s, int(i) + 4, bound[i]);
    int rc;
    while ((rc = s.step()) == StepRow) {
        out.emplace_back(s.integer(0), s.text(1));
    }
    return rc == StepDone ? Error() : m_conn->error(rc, m_path);
}

Error Table::pairedRange(const Partner &partner, int key, const Value &from, const Value &to, const Paired *after,
    int limit, std::vector<Paired> &out)
{
    out.clear();
    Table *other = partner.other;
    if (!m_conn || !other || !other->isOpen() || other->connection() != m_conn || key < 0 || key >= m_def.keyCount
        || partner.on.empty())
        return Error::of(FileNotOpen, m_path);
    const KeySql &ks = keySql(key);
    if (!ks.sameDirection || ks.exprs.empty() || ks.descending.front())
        return Error::of(FileNotOpen, m_path);
    std::string on;
    for (const auto &[mine, theirs] : partner.on) {
        if (mine < 0 || mine >= columnCount() || theirs < 0 || theirs >= other->columnCount())
            return Error::of(InvalidRecordDeclaration, m_path);
        on += (on.empty() ? "" : " AND ") + joinedOn(*this, "t", mine, *other, "o", theirs);
    }
    std::string columns = "t.rowid";
    for (int i = 0; i < columnCount(); ++i)
        columns += ", t." + quotedColumn(i);
    columns += ", o.rowid";
    for (int i = 0; i < other->columnCount(); ++i)
        columns += ", o." + other->quotedColumn(i);
    std::string order, position, bound;
    for (std::size_t i = 0; i < ks.exprs.size(); ++i) {
        order += "t." + ks.exprs[i] + ", ";
        position += "t." + ks.exprs[i] + ", ";
        bound += "?" + std::to_string(i + 4) + ", ";
    }
    order += "t.rowid";
    position += "t.rowid";
    bound += "?3";
    const int n = int(ks.exprs.size());
    std::string sql = "SELECT " + columns + " FROM " + m_quoted + " t LEFT JOIN " + other->quotedName() + " o ON " + on
        + " WHERE t." + ks.exprs[0] + " BETWEEN ?1 AND ?2";
    if (after)
        sql += " AND (" + position + ") > (" + bound + ")";
    sql += " ORDER BY " + order + " LIMIT " + std::to_string(std::max(1, limit));
    Stmt s = m_conn->prepare(sql);
    if (!s)
        return m_conn->lastError(m_path);
    bindKey(s, 1, ks, 0, from);
    bindKey(s, 2, ks, 0, to);
    if (after) {
        s.bind(3, std::int64_t(after->rowid));
        for (int i = 0; i < n; ++i)
            bindKey(s, i + 4, ks, std::size_t(i), after->row[ks.columns[i]]);
    }
    int rc;
    while ((rc = s.step()) == StepRow) {
        Paired p;
        if (Error e = readRow(s, p.row, p.rowid))
            return e;
        const int partnerAt = columnCount() + 1;
        p.found = !s.isNull(partnerAt);
        RowId partnerId = 0;
        if (p.found)
            if (Error e = other->readRow(s, p.partner, partnerId, partnerAt))
                return e;
        out.push_back(std::move(p));
    }
    return rc == StepDone ? Error() : m_conn->error(rc, m_path);
}

Error Table::countEqual(int column, const QString &value, std::int64_t &n)
{
    n = 0;
    if (!m_conn || column < 0 || column >= m_def.columnCount)
        return Error::of(FileNotOpen, m_path);
    Stmt s = m_conn->prepare("SELECT count(*) FROM " + m_quoted + " WHERE " + quotedColumn(column) + " = ?1");
    if (!s)
        return m_conn->lastError(m_path);
    s.bind(1, value);
    const int rc = s.step();
    if (rc != StepRow)
        return m_conn->error(rc, m_path);
    n = s.integer(0);
    return Error();
}

Error Table::joinedValue(const JoinOrder &join, RowId rowid, QString &value)
{
    if (!m_conn || !joinUsable(*this, join))
        return Error::of(FileNotOpen, m_path);
    Stmt s = m_conn->prepare("SELECT " + joinedOrderSql(join).value + joinedFrom(*this, join) + " WHERE t.rowid = ?1");
    if (!s)
        return m_conn->lastError(m_path);
    s.bind(1, std::int64_t(rowid));
    const int rc = s.step();
    if (rc != StepRow)
        return rc == StepDone ? Error::of(RecordNotFound, m_path) : m_conn->error(rc, m_path);
    value = s.text(0);
    return Error();
}

Error Table::empty()
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    Transaction tx(m_session);
    if (!tx.ok())
        return tx.error();
    if (Error e = m_session.writing(*m_conn))
        return e;
    if (Error e = m_conn->exec("DELETE FROM " + m_quoted))
        return e;
    if (PgConnection *pg = serverOf(m_conn)) {
        for (RowId r : m_holds)
            pg->releaseHold(m_table, r);
    } else {
        Stmt s = m_conn->prepare("DELETE FROM km_hold WHERE tbl = ?1");
        s.bind(1, m_table);
        s.step();
    }
    m_holds.clear();
    return tx.commit();
}

Error Table::highest(int key, const Row &values, std::int64_t &value)
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    const KeySql &ks = keySql(key);
    value = 0;
    if (ks.exprs.empty())
        return Error();
    const int last = int(ks.exprs.size()) - 1;
    // A key that keeps its highest number has it beside the table's, read by the same statement.
    const bool kept = m_def.keys[key].keepsHigh();
    std::string sql = "SELECT max(" + quote(m_def.columns[ks.columns[last]].name) + ")";
    if (kept)
        sql += ", (SELECT value FROM km_autohigh WHERE tbl = ?" + std::to_string(last + 1) + " AND key = ?"
            + std::to_string(last + 2) + ")";
    sql += " FROM " + m_quoted + " WHERE " + m_conn->dialect().trueSql();
    for (int i = 0; i < last; ++i)
        sql += " AND " + ks.exprs[i] + " = ?" + std::to_string(i + 1);
    Stmt s = m_conn->prepare(sql);
    if (!s)
        return m_conn->lastError(m_path);
    for (int i = 0; i < last; ++i)
        bindKey(s, i + 1, ks, std::size_t(i), values[ks.columns[i]]);
    if (kept) {
        s.bind(last + 1, m_table);
        s.bind(last + 2, QString::fromLatin1(m_def.keys[key].name));
    }
    const int rc = s.step();
    if (rc != StepRow)
        return m_conn->error(rc, m_path);
    value = asInt(columnValue(s, 0, ks.columns[last]));
    if (kept && !s.isNull(1))
        value = std::max<std::int64_t>(value, s.integer(1));
    return Error();
}

Error Table::keepHigh(int key, std::int64_t value)
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (!m_def.keys[key].keepsHigh())
        return Error();
    // Kept by the table's triggers as numbers leave it.
    if (server() && keptByTrigger(m_def, key) && highByTrigger(m_conn, m_table))
        return Error();
    if (Error e = m_session.writing(*m_conn))
        return e;
    Stmt s = m_conn->prepare(m_conn->dialect().upsertHigh("km_autohigh", "tbl, key", "value", "?1, ?2, ?3"));
    if (!s)
        return m_conn->lastError(m_path);
    s.bind(1, m_table);
    s.bind(2, QString::fromLatin1(m_def.keys[key].name));
    s.bind(3, value);
    const int rc = s.step();
    return rc == StepDone ? Error() : m_conn->error(rc, m_path);
}

bool Table::holding(RowId rowid) const
{
    return std::find(m_holds.begin(), m_holds.end(), rowid) != m_holds.end();
}

Error Table::hold(RowId rowid)
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (holding(rowid))
        return Error();
    // A live hold refuses at once: asking first needs no write lock, which the holder may keep for a while.
    Error err;
    if (PgConnection *pg = serverOf(m_conn)) {
        // A session-level advisory lock: the server frees it when this workstation's connection ends.
        if (!pg->tryHold(m_table, rowid, err))
            return err ? err : Error::of(RecordHeld, m_path);
        m_holds.push_back(rowid);
        return Error();
    }
    if (m_conn->heldByOther(m_table, rowid, m_session.ownerId(), err))
        return Error::of(RecordHeld, m_path);
    if (err)
        return err;
    Transaction tx(m_session);
    if (!tx.ok())
        return tx.error();
    if (Error e = m_session.writing(*m_conn))
        return e;
    if (m_conn->heldByOther(m_table, rowid, m_session.ownerId(), err))
        return Error::of(RecordHeld, m_path);
    if (err)
        return err;
    Stmt s
        = m_conn->prepare("INSERT OR REPLACE INTO km_hold(tbl, rid, owner, pid, started) VALUES(?1, ?2, ?3, ?4, ?5)");
    if (!s)
        return m_conn->lastError(m_path);
    const QStringList parts = m_session.ownerId().split(QLatin1Char(':'));
    s.bind(1, m_table);
    s.bind(2, rowid);
    s.bind(3, m_session.ownerId());
    s.bind(4, std::int64_t(parts.value(0).toLongLong()));
    s.bind(5, std::int64_t(parts.value(1).toLongLong()));
    const int rc = s.step();
    if (rc != StepDone)
        return m_conn->error(rc, m_path);
    if (Error e = tx.commit())
        return e;
    m_holds.push_back(rowid);
    return Error();
}

Error Table::release(RowId rowid)
{
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    auto it = std::find(m_holds.begin(), m_holds.end(), rowid);
    if (it == m_holds.end())
        return Error();
    m_holds.erase(it);
    if (PgConnection *pg = serverOf(m_conn)) {
        pg->releaseHold(m_table, rowid);
        return Error();
    }
    if (Error e = m_session.writing(*m_conn))
        return e;
    Stmt s = m_conn->prepare("DELETE FROM km_hold WHERE tbl = ?1 AND rid = ?2 AND owner = ?3");
    s.bind(1, m_table);
    s.bind(2, rowid);
    s.bind(3, m_session.ownerId());
    const int rc = s.step();
    return rc == StepDone ? Error() : m_conn->error(rc, m_path);
}

void Table::releaseAll()
{
    while (!m_holds.empty())
        if (release(m_holds.back()))
            m_holds.pop_back();
}

// ---- cursor ----------------------------------------------------------------------------------

Cursor::Cursor(Table &table, int key)
    : m_table(table)
    , m_key(key)
{
}

void Cursor::setConditions(std::vector<Condition> conditions)
{
    m_conditions = std::move(conditions);
    m_batch.clear();
}

void Cursor::setWhere(store::Condition where)
{
    m_where = std::move(where);
    m_batch.clear();
}

void Cursor::setBounds(std::vector<Bound> bounds)
{
    m_bounds = std::move(bounds);
    m_batch.clear();
}

void Cursor::setPartner(std::optional<Partner> partner)
{
    m_partner = std::move(partner);
    m_batch.clear();
}

void Cursor::setLookups(std::vector<Lookup> lookups)
{
    m_lookups = std::move(lookups);
    m_batch.clear();
}

bool Cursor::reaches(const Lookup &l) const
{
    // The record's columns are named by its table's name: a lookup into that same table would read
    // its own columns instead.
    if (!l.table || !l.table->isOpen() || l.table->connection() != m_table.connection()
        || l.table->quotedName() == m_table.quotedName() || !l.table->hasKey(l.key) || l.column < 0
        || l.column >= l.table->columnCount() || l.columns.empty())
        return false;
    const Table::KeySql &oks = l.table->keySql(l.key);
    if (l.columns.size() > oks.columns.size())
        return false;
    return std::all_of(
        l.columns.begin(), l.columns.end(), [this](int c) { return c >= 0 && c < m_table.columnCount(); });
}

void Cursor::setColumns(std::vector<int> columns)
{
    // The key's columns are always read: the position after a batch is made of them.
    for (int c : m_table.keySql(m_key).columns)
        if (std::find(columns.begin(), columns.end(), c) == columns.end())
            columns.push_back(c);
    std::erase_if(columns, [this](int c) { return c < 0 || c >= m_table.columnCount(); });
    m_columns = std::move(columns);
    m_batch.clear();
}

void Cursor::setFirstBatch(int rows)
{
    m_firstBatch = std::clamp(rows, 1, 512);
    m_batchSize = m_firstBatch;
}

void Cursor::reset(Direction direction)
{
    m_dir = direction;
    m_bound.clear();
    m_started = false;
    m_atEnd = false;
    m_batch.clear();
    m_batchSize = m_firstBatch;
}

void Cursor::seek(const Row &values, int components, Direction direction)
{
    reset(direction);
    const Table::KeySql &ks = m_table.keySql(m_key);
    components = std::min<int>(components, int(ks.columns.size()));
    m_boundInclusive = true;
    for (int i = 0; i < components; ++i) {
        const Value &v = values[ks.columns[i]];
        if (isHighest(v)) {
            // Forward: past every record with the components before; backward: all of them.
            m_boundInclusive = direction == Backward;
            if (i == 0 && direction == Forward)
                m_atEnd = true;
            break;
        }
        m_bound.push_back(v);
    }
}

void Cursor::seekAt(const Row &values, RowId rowid, bool inclusive, Direction direction)
{
    reset(direction);
    const Table::KeySql &ks = m_table.keySql(m_key);
    m_lastKey.resize(ks.columns.size());
    for (size_t i = 0; i < ks.columns.size(); ++i)
        m_lastKey[i] = values[ks.columns[i]];
    m_started = true;
    if (inclusive)
        rowid += direction == Forward ? -1 : 1;
    m_lastRowId = rowid;
}

void Cursor::setDirection(Direction d)
{
    if (d == m_dir)
        return;
    m_dir = d;
    m_batch.clear();
    m_batchSize = m_firstBatch;
    m_atEnd = false;
}

Error Cursor::next(Row &row, RowId &rowid)
{
    if (!m_table.hasKey(m_key))
        return Error::of(FileSystemError, m_table.path(), QStringLiteral("no such key"));
    if (m_batch.empty()) {
        if (m_atEnd)
            return Error::of(RecordNotAvailable, m_table.path());
        if (Error e = fetchBatch())
            return e;
        if (m_batch.empty()) {
            m_atEnd = true;
            return Error::of(RecordNotAvailable, m_table.path());
        }
    }
    rowid = m_batch.front().first;
    row = std::move(m_batch.front().second);
    m_batch.pop_front();
    m_started = true;
    m_lastRowId = rowid;
    const Table::KeySql &ks = m_table.keySql(m_key);
    m_lastKey.resize(ks.columns.size());
    for (size_t i = 0; i < ks.columns.size(); ++i)
        m_lastKey[i] = row[ks.columns[i]];
    return Error();
}

namespace
{

// Whether a value a search holds a key component equal to lies outside a bound on that component,
// so that no record the search finds can pass the bound. Decided only where the comparison is
// surely the statement's own: texts in the component's collation, whole numbers against whole
// numbers; anything else is left to the search.
bool heldOutsideBound(const Table &table, const Table::KeySql &ks, const Cursor::Bound &b, const Value &held)
{
    int c = 0;
    const ColumnType type = table.def().columns[ks.columns[std::size_t(b.component)]].type;
    const QString *x = std::get_if<QString>(&held);
    const QString *y = std::get_if<QString>(&b.value);
    const std::int64_t *m = std::get_if<std::int64_t>(&held);
    const std::int64_t *n = std::get_if<std::int64_t>(&b.value);
    if (type == ColumnType::Text && x && y) {
        // As bound: without trailing blanks, UTF-8.
        QStringView vx(*x), vy(*y);
        while (vx.endsWith(u' '))
            vx.chop(1);
        while (vy.endsWith(u' '))
            vy.chop(1);
        const QByteArray ux = vx.toUtf8(), uy = vy.toUtf8();
        const std::string &expr = ks.exprs[std::size_t(b.component)];
        static const std::string noCase = " COLLATE KMNOCASE";
        const bool sortKey = std::size_t(b.component) < ks.sortKey.size() && ks.sortKey[std::size_t(b.component)];
        if (sortKey
            || (expr.size() >= noCase.size() && expr.compare(expr.size() - noCase.size(), noCase.size(), noCase) == 0))
            c = compareNoCaseUtf8(ux.constData(), int(ux.size()), uy.constData(), int(uy.size()));
        else if (expr == table.quotedColumn(ks.columns[std::size_t(b.component)]))
            c = ux.compare(uy); // BINARY: byte order, the shorter first
        else
            return false;
    } else if ((type == ColumnType::Int || type == ColumnType::Decimal) && m && n) {
        c = *m < *n ? -1 : (*m > *n ? 1 : 0);
    } else {
        return false;
    }
    if (b.upper)
        return b.inclusive ? c > 0 : c >= 0;
    return b.inclusive ? c < 0 : c <= 0;
}

// How a position's value `held` of a key component compares with a bound's value on the server,
// exactly as the statement compares them: sort keys byte for byte, whole numbers as numbers;
// nothing for any other.
std::optional<int> comparedOnServer(const Table &table, const Table::KeySql &ks, const Cursor::Bound &b, const Value &held)
{
    const std::size_t i = std::size_t(b.component);
    if (i < ks.sortKey.size() && ks.sortKey[i]) {
        const int c = noCaseSortKey(asText(held)).compare(noCaseSortKey(asText(b.value)));
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    const std::int64_t *m = std::get_if<std::int64_t>(&held);
    const std::int64_t *n = std::get_if<std::int64_t>(&b.value);
    if (table.def().columns[ks.columns[i]].type == ColumnType::Int && m && n)
        return *m < *n ? -1 : *m > *n ? 1 : 0;
    return std::nullopt;
}

// The terms of a batch's ORDER BY: the key's components the read's way, then the row id. On the
// server a unique key's own index gives its records in order: the row id after it would have the
// server sort a whole batch the index already gives sorted.
std::string keyOrder(const Table::KeySql &ks, const KeyDef &kd, bool fwd, bool onServer)
{
    const int n = int(ks.exprs.size());
    std::string order;
    for (int i = 0; i < n; ++i)
        order += ks.exprs[i] + ((fwd != ks.descending[i]) ? " ASC, " : " DESC, ");
    if (onServer && kd.unique() && !kd.dynamic() && n > 0)
        order.resize(order.size() - 2);
    else
        order += fwd ? "rowid ASC" : "rowid DESC";
    return order;
}

// A column of `mine` as another table's key component `i` compares it: by sort key on the server
// where that component is case-insensitive.
std::string comparedAs(const Table &mine, const Table::KeySql &oks, std::size_t i, int column)
{
    if (i < oks.sortKey.size() && oks.sortKey[i])
        return mine.noCaseOf(mine.quotedName(), column);
    return mine.quotedName() + "." + mine.quotedColumn(column);
}

// A lookup's column beside the record's own: a search of the other table's key by this record's
// values, in the same statement (for a lookup the cursor reaches).
std::string lookupSql(const Table &mine, const Cursor::Lookup &l)
{
    Table &other = *l.table;
    const Table::KeySql &oks = other.keySql(l.key);
    std::string where, by;
    for (std::size_t i = 0; i < l.columns.size(); ++i)
        where += (i ? " AND " : "") + oks.exprs[i] + " = " + comparedAs(mine, oks, i, l.columns[i]);
    if (!oks.partial.empty())
        where += " AND " + oks.partial;
    for (std::size_t i = 0; i < oks.exprs.size(); ++i)
        by += oks.exprs[i] + (oks.descending[i] ? " DESC, " : ", ");
    return ", (SELECT " + other.quotedColumn(l.column) + " FROM " + other.quotedName() + " WHERE " + where
        + " ORDER BY " + by + "rowid LIMIT 1)";
}

// The cursor's conditions as tests of the rows read, each any one of its tests; their values are
// numbered on from `parameter`.
std::string conditionsSql(const Table &t, const Table::KeySql &ks, const std::vector<Cursor::Condition> &conditions,
    const Dialect &d, int &parameter)
{
    std::string sql;
    for (const Cursor::Condition &c : conditions) {
        std::string any;
        for (const Cursor::Test &test : c) {
            if (test.column < 0 || test.column >= t.columnCount())
                continue;
            // A plain test on a column of the key, beside the key's own collated terms, makes SQLite
            // give up the key's order and sort the whole range; "+" keeps it a test on the rows read.
            const bool keyColumn = std::find(ks.columns.begin(), ks.columns.end(), test.column) != ks.columns.end();
            const std::string col = t.quotedColumn(test.column);
            any += (any.empty() ? "" : " OR ") + (keyColumn ? d.testOnly(col) : col) + (test.equal ? " = ?" : " <> ?")
                + std::to_string(parameter++);
        }
        if (!any.empty())
            sql += " AND (" + any + ")";
    }
    return sql;
}

// The partner's test of each record read: a search of the partner's key in the same statement.
// Its values, each as the partner's key component or column compares it, are numbered on from
// `parameter`.
std::string partnerSql(const Table &mine, const Cursor::Partner &partner, const Connection *conn, int &parameter,
    std::vector<Value> &values)
{
    const Dialect &d = conn->dialect();
    if (!partner.table || partner.table->connection() != conn)
        return std::string(" AND ") + d.falseSql(); // out of reach of the search: no record can be shown to have one
    // Unqualified names in the search are the partner's own; this table's are qualified.
    Table &other = *partner.table;
    const Table::KeySql &oks = other.keySql(partner.key);
    std::string on;
    // A fixed value of the key's component `i`, bound as that component compares.
    const auto bindFixed = [&](std::size_t i, const Value &v) {
        on += " AND " + oks.exprs[i] + " = ?" + std::to_string(parameter++);
        values.push_back(i < oks.sortKey.size() && oks.sortKey[i] ? Value(noCaseSortKey(asText(v))) : v);
    };
    const std::size_t lead = std::min(partner.lead.size(), oks.columns.size());
    for (std::size_t i = 0; i < lead; ++i)
        bindFixed(i, partner.lead[i]);
    for (std::size_t j = 0; j < partner.columns.size() && lead + j < oks.columns.size(); ++j) {
        const std::size_t i = lead + j;
        const int c = partner.columns[j];
        if (c < 0 || c >= mine.columnCount())
            continue;
        const std::string column = mine.quotedName() + "." + mine.quotedColumn(c);
        // Equal texts have equal sort keys, so the exact test alone decides. The sort keys are
        // compared beside it only where this table keeps its column's: two stored columns, which
        // let the server hold the partner's key to the range read. Computing this record's sort
        // key instead would cost a call for every record the range scans, hit or not.
        const bool computed = i < oks.sortKey.size() && oks.sortKey[i]
            && std::find(mine.sortKeyColumns().begin(), mine.sortKeyColumns().end(), c) == mine.sortKeyColumns().end();
        if (!computed)
            on += " AND " + oks.exprs[i] + " = " + comparedAs(mine, oks, i, c);
        on += " AND " + other.quotedColumn(oks.columns[i]) + " = " + column;
    }
    for (std::size_t f = 0; f < partner.fixed.size(); ++f) {
        const std::size_t i = lead + partner.columns.size() + f;
        if (i >= oks.columns.size())
            break;
        bindFixed(i, partner.fixed[f]);
    }
    const int test = partner.testColumn;
    if (test < 0 || test >= other.columnCount())
        return " AND EXISTS (SELECT 1 FROM " + other.quotedName() + " WHERE " + d.trueSql() + on + ")";
    // No partner whose column is neither blank nor allowed: one query, whatever the number of rows.
    const std::string col = other.quotedName() + "." + other.quotedColumn(test);
    std::string allowed = "COALESCE(RTRIM(" + col + "), '') = ''";
    for (const Value &v : partner.allowed) {
        // Codes compare as the keys do: without regard to letter case.
        allowed += " OR " + other.noCaseOf(other.quotedName(), test) + " = ?" + std::to_string(parameter++);
        values.push_back(other.server() ? Value(noCaseSortKey(asText(v))) : v);
    }
    return " AND NOT EXISTS (SELECT 1 FROM " + other.quotedName() + " WHERE " + d.trueSql() + on + " AND NOT ("
        + allowed + "))";
}

// The cursor's condition over the table's own columns added to `head`, its values numbered on from
// `parameter` (the bounds' come after).
Error walkWhere(const Table &t, const Condition &where, const Dialect &d, int &parameter, std::string &head,
    std::vector<Value> &values)
{
    if (where.kind == Condition::Kind::True)
        return Error();
    const std::vector<std::string> columns = t.conditionColumns();
    const std::vector<std::string> noCase = t.noCaseColumns();
    std::string cond;
    if (!conditionSql(where, columns, parameter, cond, values, d, &noCase))
        return Error::of(FileSystemError, t.path(), QStringLiteral("condition on a column not in the table"));
    head += " AND " + cond;
    parameter += int(values.size());
    return Error();
}

// Whether a bound is on one of the key's `n` components (any other bounds nothing).
bool onKey(const Cursor::Bound &b, int n)
{
    return b.component >= 0 && b.component < n;
}

// A bound's comparison, up to its parameter's number.
const char *boundTest(const Cursor::Bound &b)
{
    return b.upper ? (b.inclusive ? " <= ?" : " < ?") : (b.inclusive ? " >= ?" : " > ?");
}

} // namespace

// A batch's statements as they are built: where the read stands, the text every statement of the
// batch shares, and the values bound after the position's (?1 to ?n+1).
struct Cursor::Batch {
    Batch(Connection &c, const Table::KeySql &k, bool forward)
        : conn(c)
        , ks(k)
        , fwd(forward)
        , n(int(k.exprs.size()))
    {
    }

    Connection &conn;
    const Table::KeySql &ks;
    bool fwd;
    int n; // the key's components
    // The position: its key values (and after a read its row id); `top` components that may be held
    // equal; whether the deepest level ranges over the row id (after a read) or takes all records
    // equal on `top` components (`inclusive`, a seek).
    std::vector<Value> vals;
    int top = 0;
    bool rowidLevel = false;
    bool inclusive = true;
    std::string order;
    std::string head; // the select with its tests but the position's and the bounds'
    int parameter = 0; // the next test's number as the tests are added; then the bounds' first
    std::vector<Value> partnerValues;
    std::vector<Value> whereValues;
    int wanted = 0; // the records the batch still takes
};

Error Cursor::fetchBatch()
{
    Connection *conn = m_table.connection();
    if (!conn)
        return Error::of(FileNotOpen, m_table.path());
    // The records after a position come in key order as a run of index searches: first those equal
    // on every component after the row id, then those equal on one component fewer and past the
    // position on the next, and so on up to the first component. Each search is a seek, so a batch
    // costs the same wherever it starts.
    Batch batch(*conn, m_table.keySql(m_key), m_dir == Forward);
    startAtPosition(batch);
    batch.order = keyOrder(batch.ks, m_table.def().keys[m_key], batch.fwd, conn->onServer());
    const Dialect &d = conn->dialect();
    batch.head = "SELECT rowid, " + selectedSql() + " FROM " + m_table.quotedName() + " WHERE "
        + (batch.ks.partial.empty() ? std::string(d.trueSql()) : batch.ks.partial);
    // The conditions' values follow the key's and the row id's parameters.
    batch.parameter = batch.n + 2;
    batch.head += conditionsSql(m_table, batch.ks, m_conditions, d, batch.parameter);
    if (m_partner)
        batch.head += partnerSql(m_table, *m_partner, conn, batch.parameter, batch.partnerValues);
    if (Error e = walkWhere(m_table, m_where, d, batch.parameter, batch.head, batch.whereValues))
        return e;
    batch.wanted = m_batchSize;
    // On the server a key whose components all ascend is read past the position as one range.
    const bool oneRange = conn->onServer() && batch.ks.sameDirection;
    if (Error e = oneRange ? readOneRange(batch) : readLevels(batch))
        return e;
    if (batch.wanted > 0)
        m_atEnd = true;
    // A round trip to a server costs what reading hundreds of rows does: its batches grow faster
    // and further.
    if (m_batchSize < (conn->onServer() ? 16384 : 512))
        m_batchSize *= conn->onServer() ? 4 : 2;
    return Error();
}

// Where a batch starts: right after the last record read (its key values and row id), or before
// the first read at the seek's bound (or the key's start).
void Cursor::startAtPosition(Batch &batch) const
{
    if (m_started) {
        batch.vals = m_lastKey;
        batch.vals.push_back(Value(std::int64_t(m_lastRowId)));
        batch.top = batch.n;
        batch.rowidLevel = true;
        batch.inclusive = false;
    } else {
        batch.vals = m_bound;
        batch.top = int(m_bound.size());
        batch.rowidLevel = false;
        batch.inclusive = m_boundInclusive;
    }
}

// The columns a batch reads (every one, or those set with the key's), then each lookup's (NULL
// for one out of reach).
std::string Cursor::selectedSql() const
{
    std::string selected = m_table.columnList();
    if (!m_columns.empty()) {
        selected.clear();
        for (int c : m_columns)
            selected += (selected.empty() ? "" : ", ") + m_table.quotedColumn(c);
    }
    for (const Lookup &l : m_lookups)
        selected += reaches(l) ? lookupSql(m_table, l) : std::string(", NULL");
    return selected;
}

// The server's read past the position as one comparison of rows, which the server takes as the
// start of one range of the key's index: the levels' rows in the same order, without planning a
// search for each level.
Error Cursor::readOneRange(Batch &batch)
{
    std::string sql = batch.head;
    int boundParameter = batch.parameter;
    // A bound on the first component on the side the read starts from either follows from the
    // position, which then starts the read alone, or makes the position's comparison follow
    // from it. The server's plan for any values reckons each test keeps a part of the records:
    // one fewer keeps it reading the index in order up to the rows wanted rather than sorting a
    // search's few.
    bool fromPosition = true;
    for (const Bound &b : m_bounds) {
        if (!onKey(b, batch.n))
            continue;
        const int p = boundParameter++;
        if (b.component == 0 && batch.top > 0 && b.upper != batch.fwd) {
            if (const std::optional<int> c = comparedOnServer(m_table, batch.ks, b, batch.vals[0])) {
                const int past = batch.fwd ? *c : -*c; // the position's place beyond the bound, read's way
                if (past > 0 || (past == 0 && b.inclusive))
                    continue;
                if (past < 0)
                    fromPosition = false;
            }
        }
        sql += " AND " + batch.ks.exprs[b.component] + boundTest(b) + std::to_string(p);
    }
    std::string mine, theirs;
    for (int i = 0; i < batch.top; ++i) {
        mine += (i ? ", " : "") + batch.ks.exprs[i];
        theirs += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    if (batch.rowidLevel) {
        mine += std::string(batch.top ? ", " : "") + "rowid";
        theirs += std::string(batch.top ? ", ?" : "?") + std::to_string(batch.n + 1);
    }
    const bool strict = batch.rowidLevel || !batch.inclusive;
    // Nothing comes after no position but when the read takes in its start.
    if (mine.empty() && strict)
        return Error();
    if (!mine.empty() && fromPosition)
        sql += " AND (" + mine + ") " + (batch.fwd ? ">" : "<") + (strict ? "" : "=") + " (" + theirs + ")";
    return readStatement(
        batch, sql + " ORDER BY " + batch.order + " LIMIT " + std::to_string(batch.wanted), batch.top, batch.rowidLevel);
}

// The read past the position a level at a time, the deepest first. On the server each statement
// is a round trip: the levels go as one statement, each level's rows after the one before (a plain
// append, never run in parallel).
Error Cursor::readLevels(Batch &batch)
{
    std::string levels;
    for (int level = batch.top; level >= 0 && batch.wanted > 0; --level) {
        const std::optional<std::string> sql = levelSql(batch, level);
        if (!sql)
            continue;
        if (batch.conn.onServer())
            levels += (levels.empty() ? "(" : " UNION ALL (") + *sql + ")";
        else if (Error e = readStatement(
                     batch, *sql, level == batch.top ? level : level + 1, level == batch.top && batch.rowidLevel))
            return e;
    }
    if (levels.empty())
        return Error();
    return readStatement(batch, "SELECT * FROM (" + levels + ") AS km_levels LIMIT " + std::to_string(batch.wanted),
        batch.top, batch.rowidLevel);
}

// One level's statement: `level` components held equal, then the range past the position on the
// next one (or on the row id); nothing when the level can hold no record to read.
std::optional<std::string> Cursor::levelSql(const Batch &batch, int level) const
{
    const Table::KeySql &ks = batch.ks;
    const int top = batch.top;
    std::string sql = batch.head;
    int boundParameter = batch.parameter;
    // A bound on a component held equal is only tested ("+"): beside the equality SQLite may
    // take the bounds as the index range and sort what is equal on the components after it.
    // So is the bound behind the position on the component the level steps past: SQLite takes
    // one bound a side, and with that one it would search the range from its start (all of it
    // when the range is one value) instead of from the position to the far bound.
    const bool up = level < top && batch.fwd != ks.descending[level];
    // A position outside the bounds (a list's highlighted row kept over a change of its range)
    // would have this level search every record equal to it only to test each against them.
    if (std::any_of(m_bounds.begin(), m_bounds.end(), [&](const Bound &b) {
            return onKey(b, batch.n) && b.component < level && heldOutsideBound(m_table, ks, b, batch.vals[b.component]);
        }))
        return std::nullopt;
    const Dialect &d = batch.conn.dialect();
    for (const Bound &b : m_bounds)
        if (onKey(b, batch.n))
            sql += std::string(" AND ")
                + (b.component < level || (level < top && b.component == level && b.upper != up)
                        ? d.testOnly(ks.exprs[b.component])
                        : ks.exprs[b.component])
                + boundTest(b) + std::to_string(boundParameter++);
    for (int i = 0; i < level; ++i)
        sql += " AND " + ks.exprs[i] + " = ?" + std::to_string(i + 1);
    if (level == top) {
        if (batch.rowidLevel)
            sql += std::string(" AND rowid ") + (batch.fwd ? ">" : "<") + " ?" + std::to_string(batch.n + 1);
        else if (!batch.inclusive)
            return std::nullopt;
    } else {
        sql += " AND " + ks.exprs[level] + (up ? " > ?" : " < ?") + std::to_string(level + 1);
    }
    sql += " ORDER BY " + batch.order + " LIMIT " + std::to_string(batch.wanted);
    return sql;
}

// Prepares one of the batch's statements, binds its values (of the position the first `bound`
// components, with `withRowid` its row id) and reads its rows into the batch, up to those wanted.
Error Cursor::readStatement(Batch &batch, const std::string &sql, int bound, bool withRowid)
{
    Stmt s = batch.conn.prepare(sql);
    if (!s)
        return batch.conn.lastError(m_table.path());
    bindBatch(s, batch, bound, withRowid);
    const int looked = 1 + (m_columns.empty() ? m_table.columnCount() : int(m_columns.size()));
    int rc;
    while ((rc = s.step()) == StepRow && batch.wanted > 0) {
        RowId id;
        Row r;
        if (m_columns.empty()) {
            if (Error e = m_table.readRow(s, r, id))
                return e;
        } else {
            m_table.readColumns(s, m_columns, r, id);
        }
        for (std::size_t j = 0; j < m_lookups.size(); ++j)
            r.emplace_back(s.text(looked + int(j)));
        m_batch.emplace_back(id, std::move(r));
        --batch.wanted;
    }
    return rc == StepRow || rc == StepDone ? Error() : batch.conn.error(rc, m_table.path());
}

// A batch statement's values in the order their parameters were numbered: the position's, the
// conditions', the partner's, the condition's, the bounds'.
void Cursor::bindBatch(Stmt &s, const Batch &batch, int bound, bool withRowid) const
{
    for (int i = 0; i < bound && i < int(batch.vals.size()); ++i)
        m_table.bindKey(s, i + 1, batch.ks, std::size_t(i), batch.vals[i]);
    if (withRowid)
        m_table.bindValue(s, batch.n + 1, batch.vals[batch.n]);
    int p = batch.n + 2;
    for (const Condition &c : m_conditions)
        for (const Test &t : c)
            if (t.column >= 0 && t.column < m_table.columnCount())
                m_table.bindColumn(s, p++, t.column, t.value);
    for (const Value &v : batch.partnerValues)
        m_table.bindValue(s, p++, v);
    for (const Value &v : batch.whereValues)
        m_table.bindValue(s, p++, v);
    for (const Bound &b : m_bounds)
        if (onKey(b, batch.n))
            m_table.bindKey(s, p++, batch.ks, std::size_t(b.component), b.value);
}

namespace
{

// The condition's SQL over the table's own column names, its values numbered after the two bounds
// of the slice; false for a column it lacks.
bool whereSql(const Table &t, const Condition &where, std::string &sql, std::vector<Value> &values)
{
    const std::vector<std::string> columns = t.conditionColumns();
    const std::vector<std::string> noCase = t.noCaseColumns();
    return conditionSql(where, columns, 3, sql, values, t.connection()->dialect(), &noCase);
}

void bindAll(Stmt &s, int first, const std::vector<Value> &values)
{
    int i = first;
    for (const Value &v : values) {
        if (const auto *n = std::get_if<std::int64_t>(&v))
            s.bind(i, *n);
        else if (const auto *d = std::get_if<double>(&v))
            s.bind(i, *d);
        else if (const auto *b = std::get_if<QByteArray>(&v))
            s.bindBytes(i, *b);
        else
            s.bind(i, asText(v));
        ++i;
    }
}

// A statement over the row ids after `after` up to `upTo` (?1, ?2), the condition's values after them.
void bindRange(Stmt &s, RowId after, RowId upTo, const std::vector<Value> &values)
{
    s.bind(1, std::int64_t(after));
    s.bind(2, std::int64_t(upTo));
    bindAll(s, 3, values);
}

} // namespace

Error Table::countMeeting(const Condition &where, RowId after, RowId upTo, std::int64_t &rows, std::int64_t &meeting)
{
    rows = meeting = 0;
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    std::string cond;
    std::vector<Value> values;
    if (!whereSql(*this, where, cond, values))
        return Error::of(FileNotOpen, m_path);
    Stmt s = m_conn->prepare("SELECT count(*), coalesce(sum(CASE WHEN " + cond + " THEN 1 ELSE 0 END), 0) FROM "
        + m_quoted + " WHERE rowid > ?1 AND rowid <= ?2");
    if (!s)
        return m_conn->lastError(m_path);
    bindRange(s, after, upTo, values);
    const int rc = s.step();
    if (rc != StepRow)
        return m_conn->error(rc, m_path);
    rows = s.integer(0);
    meeting = s.integer(1);
    return Error();
}

Error Table::countWithoutPartner(
    const Condition &where, const Partner &partner, int otherColumn, const QString &otherValue, std::int64_t &n)
{
    n = 0;
    Table *other = partner.other;
    if (!m_conn || !other || !other->isOpen() || other->connection() != m_conn || partner.on.empty()
        || otherColumn < 0 || otherColumn >= other->columnCount())
        return Error::of(FileNotOpen, m_path);
    std::string on;
    for (const auto &[mine, theirs] : partner.on) {
        if (mine < 0 || mine >= columnCount() || theirs < 0 || theirs >= other->columnCount())
            return Error::of(InvalidRecordDeclaration, m_path);
        on += " AND " + joinedOn(*this, "t", mine, *other, "o", theirs);
    }
    std::string cond;
    std::vector<Value> values;
    const std::vector<std::string> columns = conditionColumns();
    const std::vector<std::string> noCase = noCaseColumns();
    // The condition names the columns bare: in the outer statement they are the counted table's.
    if (!conditionSql(where, columns, 2, cond, values, m_conn->dialect(), &noCase))
        return Error::of(FileNotOpen, m_path);
    Stmt s = m_conn->prepare("SELECT count(*) FROM " + m_quoted + " t WHERE " + cond + " AND NOT EXISTS (SELECT 1 FROM "
        + other->quotedName() + " o WHERE " + other->noCaseOf("o", otherColumn) + " = ?1" + on + ")");
    if (!s)
        return m_conn->lastError(m_path);
    if (server())
        s.bindBytes(1, noCaseSortKey(otherValue));
    else
        s.bind(1, otherValue);
    bindAll(s, 2, values);
    const int rc = s.step();
    if (rc != StepRow)
        return m_conn->error(rc, m_path);
    n = s.integer(0);
    return Error();
}

Error Table::rowsMeeting(const Condition &where, RowId after, RowId upTo, std::vector<RowId> &rowids)
{
    rowids.clear();
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    std::string cond;
    std::vector<Value> values;
    if (!whereSql(*this, where, cond, values))
        return Error::of(FileNotOpen, m_path);
    Stmt s = m_conn->prepare(
        "SELECT rowid FROM " + m_quoted + " WHERE rowid > ?1 AND rowid <= ?2 AND " + cond + " ORDER BY rowid");
    if (!s)
        return m_conn->lastError(m_path);
    bindRange(s, after, upTo, values);
    int rc;
    while ((rc = s.step()) == StepRow)
        rowids.push_back(s.integer(0));
    return rc == StepDone ? Error() : m_conn->error(rc, m_path);
}

Error Table::rowsMeeting(
    const Condition &where, RowId after, RowId upTo, const std::vector<int> &columns, std::vector<SliceRow> &out)
{
    out.clear();
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    for (int c : columns)
        if (c < 0 || c >= m_def.columnCount)
            return Error::of(InvalidRecordDeclaration, m_path);
    std::string cond;
    std::vector<Value> values;
    if (!whereSql(*this, where, cond, values))
        return Error::of(FileNotOpen, m_path);
    std::string sql = "SELECT rowid";
    for (int c : columns)
        sql += ", " + quotedColumn(c);
    sql += " FROM " + m_quoted + " WHERE rowid > ?1 AND rowid <= ?2 AND " + cond + " ORDER BY rowid";
    Stmt s = m_conn->prepare(sql);
    if (!s)
        return m_conn->lastError(m_path);
    bindRange(s, after, upTo, values);
    return readSlice(s, columns, out, false);
}

Error Table::matchingInMeeting(int key, int column, const std::vector<Value> &values, const Condition &where,
    const std::vector<int> &columns, std::vector<SliceRow> &out)
{
    out.clear();
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    if (column < 0 || column >= m_def.columnCount)
        return Error::of(InvalidRecordDeclaration, m_path);
    for (int c : columns)
        if (c < 0 || c >= m_def.columnCount)
            return Error::of(InvalidRecordDeclaration, m_path);
    std::vector<Value> wanted;
    for (const Value &v : values)
        if (!(std::holds_alternative<QString>(v) && asText(v).trimmed().isEmpty()))
            wanted.push_back(v);
    if (wanted.empty())
        return Error();
    const std::vector<std::string> names = conditionColumns();
    const std::vector<std::string> noCase = noCaseColumns();
    std::string cond;
    std::vector<Value> bound;
    if (!conditionSql(where, names, 1, cond, bound, m_conn->dialect(), &noCase))
        return Error::of(InvalidRecordDeclaration, m_path);
    // The column compares as the key does (its collation), as a keyed read would find it; by sort
    // key on the server, its values too.
    std::string expr = quotedColumn(column);
    const KeySql &ks = keySql(key);
    bool sortKey = false;
    for (std::size_t i = 0; i < ks.columns.size(); ++i)
        if (ks.columns[i] == column) {
            expr = ks.exprs[i];
            sortKey = i < ks.sortKey.size() && ks.sortKey[i];
        }
    if (sortKey)
        for (Value &v : wanted)
            v = noCaseSortKey(asText(v));
    std::string sql = "SELECT rowid";
    for (int c : columns)
        sql += ", " + quotedColumn(c);
    sql += " FROM " + m_quoted + " WHERE " + expr + " IN (";
    // Up to 128 values are bound into a padded list (2,048 on the server); more are staged.
    const int first = int(bound.size()) + 1;
    const bool listed = appendPaddedList(sql, wanted.size(), first, m_conn->onServer());
    if (!listed) {
        std::vector<SliceRow> staged;
        for (const Value &v : wanted)
            staged.push_back({ RowId(staged.size() + 1), { v } });
        std::string stagedName;
        const std::vector<int> typeOf { sortKey ? -2 : column };
        if (Error e = stageSlice(1, &staged, nullptr, stagedName, &typeOf))
            return e;
        sql += "SELECT v1 FROM " + stagedName + ")";
    }
    sql += " AND " + cond + " ORDER BY rowid";
    Stmt s = m_conn->prepare(sql);
    if (!s)
        return m_conn->lastError(m_path);
    bindAll(s, 1, bound);
    for (std::size_t i = 0; listed && i < wanted.size(); ++i)
        bindColumn(s, first + int(i), sortKey ? -1 : column, wanted[i]);
    return readSlice(s, columns, out, false);
}

Error Table::rowsAfter(RowId after, RowId upTo, int limit, const std::vector<int> &columns, std::vector<SliceRow> &out)
{
    return sliceAfter(after, upTo, limit, columns, out, false);
}

Error Table::columnsAfter(RowId after, RowId upTo, int limit, const std::vector<int> &columns, std::vector<SliceRow> &out)
{
    return sliceAfter(after, upTo, limit, columns, out, true);
}

Error Table::sliceAfter(
    RowId after, RowId upTo, int limit, const std::vector<int> &columns, std::vector<SliceRow> &out, bool narrow)
{
    out.clear();
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    for (int c : columns)
        if (c < 0 || c >= m_def.columnCount)
            return Error::of(InvalidRecordDeclaration, m_path);
    std::string sql = "SELECT rowid";
    for (int c : columns)
        sql += ", " + quotedColumn(c);
    sql += " FROM " + m_quoted + " WHERE rowid > ?1 AND rowid <= ?2 ORDER BY rowid LIMIT ?3";
    Stmt s = m_conn->prepare(sql);
    if (!s)
        return m_conn->lastError(m_path);
    s.bind(1, std::int64_t(after));
    s.bind(2, std::int64_t(upTo));
    s.bind(3, std::int64_t(std::max(0, limit)));
    return readSlice(s, columns, out, narrow);
}

struct Table::SetSql {
    std::string sets, kept = "0", replaced = "0", table, where;
    std::vector<Value> values;
};

Error Table::setSql(
    const Condition &where, const std::vector<Replacement> &replacements, const DecimalChange &change, SetSql &out)
{
    out = SetSql();
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    std::string cond;
    if (!whereSql(*this, where, cond, out.values))
        return Error::of(FileNotOpen, m_path);
    for (const Replacement &r : replacements)
        if (r.column < 0 || r.column >= columnCount())
            return Error::of(FileNotOpen, m_path);
    if (change.column >= columnCount())
        return Error::of(FileNotOpen, m_path);
    const Dialect &d = m_conn->dialect();
    out.kept = out.replaced = d.falseSql();
    const auto mark = [&](Value v) {
        out.values.push_back(std::move(v));
        return "?" + std::to_string(2 + out.values.size());
    };
    for (const Replacement &r : replacements) {
        const std::string col = quotedColumn(r.column);
        const std::string test = col + " = " + mark(r.from);
        out.sets += (out.sets.empty() ? "" : ", ") + col + " = CASE WHEN " + test + " THEN " + mark(r.to) + " ELSE "
            + col + " END";
        if (d.sortKeys()
            && std::find(m_sortKeyColumns.begin(), m_sortKeyColumns.end(), r.column) != m_sortKeyColumns.end()) {
            const std::string key = d.sortKeyColumn(m_def.columns[r.column].name);
            out.sets += ", " + key + " = CASE WHEN " + test + " THEN " + mark(noCaseSortKey(r.to)) + " ELSE " + key
                + " END";
        }
        out.replaced += " OR " + test;
    }
    if (change.column >= 0 && d.server()) {
        // changeDecimal() in the server's exact numbers: a percentage kept to the places a
        // division keeps, a result below zero kept as it was, rounded to `decimals`, then as the
        // field stores it (a result too wide for it keeps the value). The operation and places are
        // the program's own numbers; the operand is bound.
        const ColumnDef &c = m_def.columns[std::size_t(change.column)];
        if (c.type != ColumnType::Decimal)
            return Error::of(FileNotOpen, m_path);
        const std::string v = quotedColumn(change.column);
        const std::string o = "CAST(" + mark(change.operand.toString()) + " AS numeric)";
        const std::string share = "round(" + v + " * " + o + " * 0.01, "
            + std::to_string(std::max(rt::Decimal::kDivisionPlaces, c.places + change.operand.places())) + ")";
        std::string p;
        switch (change.op) {
        case 1:
            p = v + " + " + share;
            break;
        case 2:
            p = v + " - " + share;
            break;
        case 3:
            p = v + " + " + o;
            break;
        case 4:
            p = v + " - " + o;
            break;
        default:
            p = v;
            break;
        }
        out.kept = "(" + p + ") < 0";
        std::string changed = "CASE WHEN " + out.kept + " THEN " + v + " ELSE " + p + " END";
        if (change.decimals >= 1 && change.decimals <= 4)
            changed = "round(" + changed + ", " + std::to_string(change.decimals) + ")";
        const std::string stored = "round(" + changed + ", " + std::to_string(c.places) + ")";
        const std::string most = rt::Decimal::fromScaled(rt::maxScaledForDigits(c.width), c.places).toString().toStdString();
        out.sets += (out.sets.empty() ? "" : ", ") + v + " = CASE WHEN abs(" + stored + ") <= " + most + " THEN " + stored
            + " ELSE " + v + " END";
    } else if (change.column >= 0) {
        const ColumnDef &c = m_def.columns[std::size_t(change.column)];
        const std::string col = quotedColumn(change.column);
        const std::string args = col + ", " + std::to_string(c.places) + ", " + std::to_string(c.width) + ", "
            + mark(std::int64_t(change.op)) + ", " + mark(change.operand.toString()) + ", "
            + mark(std::int64_t(change.decimals));
        out.sets += (out.sets.empty() ? "" : ", ") + col + " = kmchange(" + args + ", 0)";
        out.kept = "kmchange(" + args + ", 1) = 1";
    }
    // NOT INDEXED: a key matching the condition's collation would otherwise be walked in whole for
    // every slice; the row id range is read from the table itself.
    out.table = m_quoted + m_conn->dialect().notIndexed();
    out.where = " WHERE rowid > ?1 AND rowid <= ?2 AND " + cond;
    return Error();
}

Error Table::countMeeting(const Condition &where, RowId after, RowId upTo, const std::vector<Replacement> &replacements,
    const DecimalChange &change, SetCounts &counts)
{
    counts = SetCounts();
    SetSql q;
    if (Error e = setSql(where, replacements, change, q))
        return e;
    const Dialect &d = m_conn->dialect();
    Stmt s = m_conn->prepare("SELECT count(*), coalesce(sum(" + d.asCount("k") + "), 0), coalesce(sum("
        + d.asCount("r") + "), 0), coalesce(sum(" + d.asCount("r OR NOT k") + "), 0), coalesce(min(id), 0) FROM "
        + "(SELECT rowid AS id, (" + q.kept + ") AS k, (" + q.replaced + ") AS r FROM " + q.table + q.where + ") AS m");
    if (!s)
        return m_conn->lastError(m_path);
    bindRange(s, after, upTo, q.values);
    const int rc = s.step();
    if (rc != StepRow)
        return m_conn->error(rc, m_path);
    counts.rows = s.integer(0);
    counts.kept = s.integer(1);
    counts.replaced = s.integer(2);
    counts.replacedOrChanged = s.integer(3);
    counts.first = s.integer(4);
    return Error();
}

Error Table::updateMeeting(const Condition &where, RowId after, RowId upTo,
    const std::vector<Replacement> &replacements, const DecimalChange &change, std::int64_t *written)
{
    if (written)
        *written = 0;
    SetSql q;
    if (Error e = setSql(where, replacements, change, q))
        return e;
    if (q.sets.empty())
        return Error();
    Stmt s = m_conn->prepare("UPDATE " + q.table + " SET " + q.sets + q.where);
    if (!s)
        return m_conn->lastError(m_path);
    bindRange(s, after, upTo, q.values);
    const int rc = s.step();
    if (rc != StepDone)
        return m_conn->error(rc, m_path);
    if (written)
        *written = m_conn->changes();
    return Error();
}

Error Table::heldMeeting(const Condition &where, std::vector<RowId> &held)
{
    held.clear();
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    std::vector<RowId> all;
    if (PgConnection *pg = serverOf(m_conn)) {
        if (Error e = pg->heldRecords(m_table, all))
            return e;
    } else {
        Stmt s = m_conn->prepare("SELECT rid FROM km_hold WHERE tbl = ?1 AND owner <> ?2");
        if (!s)
            return m_conn->lastError(m_path);
        s.bind(1, m_table);
        s.bind(2, m_session.ownerId());
        int rc;
        while ((rc = s.step()) == StepRow)
            all.push_back(s.integer(0));
        if (rc != StepDone)
            return m_conn->error(rc, m_path);
    }
    // The holds are few: each is tested against the condition by itself.
    std::vector<RowId> meeting, one;
    for (RowId rid : all) {
        if (Error e = rowsMeeting(where, rid - 1, rid, one))
            return e;
        meeting.insert(meeting.end(), one.begin(), one.end());
    }
    return heldInSlice(meeting, held);
}

Error Table::highestRowId(RowId &rowid)
{
    rowid = 0;
    if (!m_conn)
        return Error::of(FileNotOpen, m_path);
    Stmt s = m_conn->prepare("SELECT coalesce(max(rowid), 0) FROM " + m_quoted);
    if (!s)
        return m_conn->lastError(m_path);
    const int rc = s.step();
    if (rc != StepRow)
        return m_conn->error(rc, m_path);
    rowid = s.integer(0);
    return Error();
}

} // namespace store
