/*
 * Moves tables from a folder's SQLite file into the schema the folder has on PostgreSQL, and
 * compares both sides by record count and SHA-256 digest. ServerCopy::open() comes first, since it
 * creates km_moved, the table that the other steps read and write. copy() streams one table
 * through COPY, digests the same rows as it sends them, builds the keys, reads the result back
 * through check() and notes it in km_moved, all in one unit. Both digests agree only if the same
 * columns are fed in the same order, which coveredOf() settles for the file and the server alike.
 */
#include "platform/store/servercopy.h"

#include "platform/rt/decimal.h"
#include "platform/store/collation.h"
#include "platform/store/pgconnection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace store
{

namespace
{

constexpr const char *kDatabaseFile = "kestrova.db";
// Records read back from the server per statement while checking.
constexpr int kCheckPage = 4096;
// Bytes sent to the server per piece of a copy.
constexpr std::size_t kCopyPiece = 1 << 20;

// A folder's SQLite database opened for reading only: nothing in the file changes.
class Source
{
public:
    ~Source()
    {
        // SQLite usually hands out a handle even when opening fails, so the handle is closed here
        // rather than only after a successful open().
        if (m_db)
            sqlite3_close_v2(m_db);
    }
    Error open(const QString &folder)
    {
        m_path = QDir(folder).filePath(QLatin1String(kDatabaseFile));
        if (!QFileInfo(m_path).isFile())
            return Error::of(FileNotFound, m_path);
        const int rc = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        // The handle is null only when SQLite could not get memory for it, and then there is no
        // handle to ask for a message.
        if (rc != SQLITE_OK)
            return Error::of(FileNotFound, m_path, QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory"));
        // Another program may hold a lock on the file; reads wait up to 10 seconds for it before
        // they fail as busy.
        sqlite3_busy_timeout(m_db, 10000);
        registerCollation(m_db);
        return Error();
    }
    sqlite3 *db() const { return m_db; }
    const QString &path() const { return m_path; }
    // sqlite3_errmsg tells of the latest call on this handle, so call this before any other SQLite
    // call on the same source.
    Error failure(const QString &what) const
    {
        return Error::of(FileSystemError, m_path, what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db)));
    }

private:
    sqlite3 *m_db = nullptr;
    QString m_path;
};

// Owns one SQLite statement. Text that does not prepare leaves it null, which callers test before
// stepping; the reason is then still in Source::failure(). Finalizing a null statement does
// nothing.
class Statement
{
public:
    Statement(sqlite3 *db, const std::string &sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    sqlite3_stmt *get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

// A text as the server holds it: without the NUL characters a file's text may keep.
QString textOf(sqlite3_stmt *s, int i)
{
    // The text is asked for before its length: sqlite3_column_text may convert the value, and the
    // byte count must be that of the UTF-8 form. A null value becomes an empty text.
    const char *t = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
    QString text = QString::fromUtf8(t, t ? sqlite3_column_bytes(s, i) : 0);
    if (text.contains(QChar(0)))
        text.remove(QChar(0));
    return text;
}

// The columns the digest covers: those of the declared keys (a dynamic key has none of its own),
// and on the server the sort keys beside the texts of case-insensitive keys.
struct Covered {
    std::vector<int> keyColumns;
    std::vector<int> sortKeyColumns;
};

// The set drops duplicates and sorts by column number, so keys over columns (3, 1) and (1, 5) give
// 1, 3, 5. The order of the keys in the definition therefore has no effect on the digest.
Covered coveredOf(const TableDef &def)
{
    Covered out;
    std::set<int> keyed;
    for (int k = 0; k < def.keyCount; ++k)
        if (!def.keys[k].dynamic())
            for (int p = 0; p < def.keys[k].partCount; ++p)
                keyed.insert(def.keys[k].parts[p].column);
    out.keyColumns.assign(keyed.begin(), keyed.end());
    // The Table is never opened here; it is made only to ask which columns have sort keys, and its
    // constructor wants a session.
    Session scratch;
    out.sortKeyColumns = Table(scratch, def).sortKeyColumns();
    return out;
}

// A running SHA-256 over records, which depends on their order: both sides must feed them by
// ascending row id. Values carry a type letter and variable-length ones their size, so different
// records do not run together into the same bytes.
class Digest
{
public:
    void row(RowId rowid, const std::vector<Value> &keys, const std::vector<QByteArray> &sortKeys)
    {
        ++m_rows;
        number(rowid);
        for (const Value &v : keys) {
            // The letter keeps the integer 1 apart from the text "1".
            if (const auto *i = std::get_if<std::int64_t>(&v)) {
                m_hash.addData(QByteArrayView("i", 1));
                number(*i);
            } else if (const auto *d = std::get_if<double>(&v)) {
                // Seventeen significant digits tell any two different doubles apart, so the same
                // double gives the same text on both sides: 0.1 becomes "r0.10000000000000001", 20
                // characters.
                char buf[40];
                const int n = std::snprintf(buf, sizeof buf, "r%.17g", *d);
                bytes(QByteArray(buf, n));
            } else if (const auto *t = std::get_if<QString>(&v)) {
                m_hash.addData(QByteArrayView("t", 1));
                bytes(t->toUtf8());
            } else if (const auto *b = std::get_if<QByteArray>(&v)) {
                m_hash.addData(QByteArrayView("b", 1));
                bytes(*b);
            }
        }
        for (const QByteArray &k : sortKeys) {
            m_hash.addData(QByteArrayView("k", 1));
            bytes(k);
        }
    }
    TableCheck result() const { return { m_rows, m_hash.result().toHex() }; }

private:
    void number(std::int64_t n)
    {
        // Lowest byte first, whatever the machine's own order: 258 gives 02 01 and six zero bytes.
        char raw[8];
        for (int i = 0; i < 8; ++i)
            raw[i] = char((std::uint64_t(n) >> (8 * i)) & 0xff);
        m_hash.addData(QByteArrayView(raw, 8));
    }
    void bytes(const QByteArray &b)
    {
        // The size goes in front so that "ab", "c" and "a", "bc" differ, though their joined bytes
        // are equal.
        number(b.size());
        m_hash.addData(b);
    }

    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
    std::int64_t m_rows = 0;
};

// A column's value as the record layer reads it from SQLite.
Value sourceValue(sqlite3_stmt *s, int at, const ColumnDef &c)
{
    // Types without a case of their own, decimals among them, are digested as the integer the file
    // holds. A decimal sent to the server as a decimal must therefore read back as that same
    // scaled integer for the check to agree.
    switch (c.type) {
    case ColumnType::Text:
        return textOf(s, at);
    case ColumnType::Real:
        return sqlite3_column_double(s, at);
    case ColumnType::Blob: {
        // SQLite returns a null pointer for a blob of length zero as well as for a null; both
        // become an empty array.
        const void *b = sqlite3_column_blob(s, at);
        return QByteArray(static_cast<const char *>(b), b ? sqlite3_column_bytes(s, at) : 0);
    }
    default:
        return std::int64_t(sqlite3_column_int64(s, at));
    }
}

// A value in COPY's text form; false for a text the server cannot hold (a NUL).
void appendHex(std::string &out, const char *data, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    // This writes two backslashes and an x. COPY takes one backslash away as an escape, which
    // leaves the \x that starts a bytea in hex; the bytes A0 0F go out as \\xa00f.
    out += "\\\\x";
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[(std::uint8_t(data[i]) >> 4) & 0xf];
        out += digits[std::uint8_t(data[i]) & 0xf];
    }
}

// A value in COPY's text form; `dropped` is set when a text loses NUL characters, which the server's
// texts cannot hold.
void appendCopyValue(std::string &out, sqlite3_stmt *s, int at, const ColumnDef &c, bool &dropped)
{
    // COPY ends a field at a tab and a record at a line break, and reads a backslash as an escape,
    // so these are escaped within texts. Doubling the backslash also keeps a text of \N from being
    // read as null. A null in the file is sent as an empty text or blob, or as zero, not as a
    // null.
    switch (c.type) {
    case ColumnType::Text: {
        const char *t = reinterpret_cast<const char *>(sqlite3_column_text(s, at));
        const int n = t ? sqlite3_column_bytes(s, at) : 0;
        for (int i = 0; i < n; ++i) {
            switch (t[i]) {
            case '\0':
                dropped = true;
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += t[i];
            }
        }
        return;
    }
    case ColumnType::Real: {
        char buf[40];
        // Both arguments are evaluated before append reads the buffer, so snprintf has filled it
        // by then.
        out.append(buf, std::size_t(std::snprintf(buf, sizeof buf, "%.17g", sqlite3_column_double(s, at))));
        return;
    }
    case ColumnType::Blob: {
        const void *b = sqlite3_column_blob(s, at);
        appendHex(out, static_cast<const char *>(b), b ? std::size_t(sqlite3_column_bytes(s, at)) : 0);
        return;
    }
    case ColumnType::Decimal:
        // The server keeps the decimal itself; the file keeps it scaled.
        out += rt::Decimal::fromScaled(sqlite3_column_int64(s, at), c.places).toString().toStdString();
        return;
    default:
        out += std::to_string(sqlite3_column_int64(s, at));
        return;
    }
}

// Every record of a table of the file in row id order: the row id first, then the columns.
std::string sourceSelect(const QString &table, const TableDef &def)
{
    // Column c of the definition lands at position c + 1, which copy() and digestRow() with
    // `whole` count on.
    std::string sql = "SELECT rowid";
    for (int c = 0; c < def.columnCount; ++c)
        sql += ", " + Dialect::quote(QString::fromUtf8(def.columns[c].name));
    return sql + " FROM " + Dialect::quote(table) + " ORDER BY rowid";
}

// Only what the digest covers, for a check that copies nothing: a table of attachments is not read
// whole for its keys. The key columns follow the row id, then the texts of the sort keys.
std::string digestSelect(const QString &table, const TableDef &def, const Covered &covered)
{
    // A column that is both a key column and the text of a sort key is selected twice; digestRow()
    // steps through the positions in this same order.
    std::string sql = "SELECT rowid";
    for (int c : covered.keyColumns)
        sql += ", " + Dialect::quote(QString::fromUtf8(def.columns[c].name));
    for (int c : covered.sortKeyColumns)
        sql += ", " + Dialect::quote(QString::fromUtf8(def.columns[c].name));
    return sql + " FROM " + Dialect::quote(table) + " ORDER BY rowid";
}

// One record into the digest; `whole`: the statement reads every column (sourceSelect), else only
// those of digestSelect.
void digestRow(Digest &digest, sqlite3_stmt *s, const TableDef &def, const Covered &covered, bool whole)
{
    // With covered key columns 1 and 3, a whole row is read at positions 2 and 4, a digestSelect()
    // row at 1 and 2, and its sort keys from 3 on. Both ways feed the digest the same values.
    std::vector<Value> keys;
    keys.reserve(covered.keyColumns.size());
    int at = 1;
    for (int c : covered.keyColumns)
        keys.push_back(sourceValue(s, whole ? c + 1 : at++, def.columns[c]));
    std::vector<QByteArray> sortKeys;
    sortKeys.reserve(covered.sortKeyColumns.size());
    // The sort key is worked out anew from the file's text, while check() reads the stored one, so
    // the comparison also covers the sort keys on the server.
    for (int c : covered.sortKeyColumns)
        sortKeys.push_back(noCaseSortKey(textOf(s, whole ? c + 1 : at++)));
    digest.row(sqlite3_column_int64(s, 0), keys, sortKeys);
}

// Sends what a copy gathered; the server's complaint when it refuses it.
Error sendPiece(PGconn *pg, std::string &piece, const QString &path)
{
    if (piece.empty())
        return Error();
    // On failure the piece keeps its contents and the copy is still open; the caller has to end it
    // with endCopy().
    if (PQputCopyData(pg, piece.data(), int(piece.size())) != 1)
        return Error::of(FileSystemError, path, QString::fromUtf8(PQerrorMessage(pg)).trimmed());
    piece.clear();
    return Error();
}

// Ends a copy: its result (or, after `why`, its abandonment); the connection is ready again either way.
Error endCopy(PGconn *pg, const char *why, const QString &path)
{
    // With `why` null the copy ends normally and the server's verdict counts. With a reason the
    // server is made to fail the COPY, and that expected failure is not reported.
    Error e;
    if (PQputCopyEnd(pg, why) != 1)
        e = Error::of(FileSystemError, path, QString::fromUtf8(PQerrorMessage(pg)).trimmed());
    // libpq accepts no new command until PQgetResult has returned null, so the results are read to
    // the end even after an error; the first error is kept.
    while (PGresult *r = PQgetResult(pg)) {
        if (!why && e.ok() && PQresultStatus(r) != PGRES_COMMAND_OK)
            e = Error::of(FileSystemError, path, QString::fromUtf8(PQresultErrorMessage(r)).trimmed());
        PQclear(r);
    }
    return e;
}

} // namespace

// Lists the file's tables that have a layout, with its signature; tables without one go to
// `others` when the caller wants them. Names keep the spelling of SQLite's catalogue, and only the
// matching ignores case.
Error storedTables(const QString &folder, std::vector<StoredTable> &tables, QStringList *others)
{
    tables.clear();
    if (others)
        others->clear();
    Source source;
    if (Error e = source.open(folder))
        return e;
    std::map<QString, QString> layouts; // by the lower case of the name: SQLite's names know no case
    {
        Statement s(source.db(), "SELECT tbl, signature FROM km_layout");
        if (!s)
            return source.failure(QStringLiteral("no table of layouts"));
        while (sqlite3_step(s.get()) == SQLITE_ROW)
            layouts[textOf(s.get(), 0).toLower()] = textOf(s.get(), 1);
    }
    Statement s(source.db(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    if (!s)
        return source.failure(QStringLiteral("no catalogue"));
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const QString name = textOf(s.get(), 0);
        const QString lower = name.toLower();
        // SQLite's own tables and the store's bookkeeping are not records to move, so they are not
        // reported as `others` either.
        if (lower.startsWith(QLatin1String("sqlite_")) || lower == u"km_layout" || lower == u"km_hold"
            || lower == u"km_autohigh")
            continue;
        const auto it = layouts.find(lower);
        if (it != layouts.end())
            tables.push_back({ name, it->second });
        else if (others)
            *others << name;
    }
    // The loop also stops when a step fails; without this test a list cut short would pass for the
    // whole one.
    return rc == SQLITE_DONE ? Error() : source.failure(QStringLiteral("the catalogue cannot be read"));
}

// Digests a table of the file without touching the server, giving the row count and signature that
// copy() works out for the same records. `check` stays empty when reading fails.
Error checkStored(const QString &folder, const QString &table, const TableDef &def, TableCheck &check)
{
    check = {};
    Source source;
    if (Error e = source.open(folder))
        return e;
    const Covered covered = coveredOf(def);
    Statement s(source.db(), digestSelect(table, def, covered));
    if (!s)
        return source.failure(QStringLiteral("table ") + table);
    Digest digest;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        digestRow(digest, s.get(), def, covered, false);
    if (rc != SQLITE_DONE)
        return source.failure(QStringLiteral("table ") + table);
    check = digest.result();
    return Error();
}

ServerCopy::ServerCopy(Session &session, const QString &folder)
    : m_session(session)
    , m_folder(QDir::cleanPath(folder))
{
}

// Besides failing to connect, a folder whose connection is not to the server is an error here, so
// callers may use `c` only when no error comes back.
Error ServerCopy::connection(Connection *&c)
{
    Error err;
    c = m_session.connect(m_folder, true, err);
    if (!c)
        return err;
    if (!c->onServer())
        return Error::of(FileSystemError, m_folder, QStringLiteral("the folder is not on the server"));
    return Error();
}

Error ServerCopy::open()
{
    Connection *c = nullptr;
    if (Error e = connection(c))
        return e;
    {
        // The first count is of tables other than the store's own, the second tells whether
        // km_moved exists. With 5 and 0 the place is refused, with 5 and 1 a move begun before
        // goes on, and with 0 and 0 it is new.
        Stmt s = c->prepare("SELECT count(*) FILTER (WHERE tablename NOT IN ('km_layout', 'km_autohigh', 'km_unitmark', 'km_moved')), "
                            "count(*) FILTER (WHERE tablename = 'km_moved') FROM pg_catalog.pg_tables WHERE "
                            "schemaname = current_schema()");
        if (!s)
            return c->lastError(m_folder);
        if (const int rc = s.step(); rc != StepRow)
            return c->error(rc, m_folder);
        if (s.integer(0) > 0 && s.integer(1) == 0)
            return Error::of(FileSystemError, c->path(),
                QStringLiteral("this place on the server already holds tables that no move put there"));
    }
    return c->exec("CREATE TABLE IF NOT EXISTS km_moved(tbl text PRIMARY KEY, rows bigint NOT NULL, signature text NOT "
                   "NULL)");
}

// Any failure reads as not copied. That costs at most another copy, since copy() makes the table
// again from nothing.
bool ServerCopy::copied(const QString &table, TableCheck *check)
{
    Connection *c = nullptr;
    if (connection(c))
        return false;
    Stmt s = c->prepare("SELECT rows, signature FROM km_moved WHERE tbl = ?1");
    if (!s)
        return false;
    s.bind(1, c->dialect().tableName(table));
    if (s.step() != StepRow)
        return false;
    if (check)
        *check = { s.integer(0), s.text(1).toLatin1() };
    return true;
}

// Takes away only the note in km_moved; the table on the server stays. A table that has no note is
// no error.
Error ServerCopy::forget(const QString &table)
{
    Connection *c = nullptr;
    if (Error e = connection(c))
        return e;
    Stmt s = c->prepare("DELETE FROM km_moved WHERE tbl = ?1");
    if (!s)
        return c->lastError(m_folder);
    s.bind(1, c->dialect().tableName(table));
    const int rc = s.step();
    return rc == StepDone ? Error() : c->error(rc, m_folder);
}

// Marks share km_moved with the tables, set apart by a leading "#", with their value in the
// signature column. An empty result means no mark, an empty one, or a failed read.
QString ServerCopy::mark(const QString &name)
{
    Connection *c = nullptr;
    if (connection(c))
        return QString();
    Stmt s = c->prepare("SELECT signature FROM km_moved WHERE tbl = ?1");
    if (!s)
        return QString();
    s.bind(1, QStringLiteral("#") + name);
    return s.step() == StepRow ? s.text(0) : QString();
}

Error ServerCopy::setMark(const QString &name, const QString &value)
{
    Connection *c = nullptr;
    if (Error e = connection(c))
        return e;
    Stmt s = c->prepare("INSERT INTO km_moved(tbl, rows, signature) VALUES(?1, 0, ?2) ON CONFLICT(tbl) DO UPDATE SET "
                        "signature = excluded.signature");
    if (!s)
        return c->lastError(m_folder);
    s.bind(1, QStringLiteral("#") + name);
    s.bind(2, value);
    const int rc = s.step();
    return rc == StepDone ? Error() : c->error(rc, m_folder);
}

// Nothing is kept before unit.commit(), so the table, its numbering and its note in km_moved
// arrive together. `check` is filled only after the commit and stays empty on failure.
Error ServerCopy::copy(const QString &table, const TableDef &def, TableCheck &check,
    const std::function<void(std::int64_t)> &progress)
{
    check = {};
    Source source;
    if (Error e = source.open(m_folder))
        return e;
    const QString path = QDir(m_folder).filePath(table + QStringLiteral(".tps"));
    Transaction unit(m_session);
    if (!unit.ok())
        return unit.error();
    // Made again from nothing, without its keys, which are built once the records are in.
    Table target(m_session, def);
    if (Error e = target.createUnkeyed(path))
        return e;
    if (!target.connection() || !target.connection()->onServer())
        return Error::of(FileSystemError, path, QStringLiteral("the folder is not on the server"));
    // The cast rests on the onServer() test just above.
    auto *server = static_cast<PgConnection *>(target.connection());
    // pg() first sends what the unit has held back, its begin included; otherwise the COPY would
    // run outside the unit.
    PGconn *pg = server->pg();

    // The records with their row ids, and the sort keys the server compares their keys by.
    const Dialect &d = server->dialect();
    const std::vector<int> &sortKeyColumns = target.sortKeyColumns();
    // This order, row id, columns, then sort keys, must match the order in which the loop below
    // writes the fields.
    std::string columns = "rowid, " + target.columnList();
    for (int c : sortKeyColumns)
        columns += ", " + d.sortKeyColumn(def.columns[c].name);
    {
        PGresult *r = PQexec(pg, ("COPY " + target.quotedName() + " (" + columns + ") FROM STDIN").c_str());
        const bool started = PQresultStatus(r) == PGRES_COPY_IN;
        // The message belongs to the result, so it is taken before PQclear frees it.
        const QString why = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        PQclear(r);
        if (!started)
            return Error::of(FileSystemError, path, why);
    }
    Statement s(source.db(), sourceSelect(table, def));
    // From here until endCopy() the connection accepts only copy data, so each early return has to
    // end the copy first.
    if (!s) {
        const Error e = source.failure(QStringLiteral("table ") + table);
        (void)endCopy(pg, "no records", path); // the first error is the one reported
        return e;
    }
    const Covered covered = coveredOf(def);
    Digest digest;
    std::vector<NulsDropped> nulsDropped;
    std::string piece;
    piece.reserve(kCopyPiece + 4096);
    int rc;
    std::int64_t sent = 0;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        piece += std::to_string(sqlite3_column_int64(s.get(), 0));
        QStringList cleaned;
        for (int c = 0; c < def.columnCount; ++c) {
            piece += '\t';
            bool dropped = false;
            appendCopyValue(piece, s.get(), c + 1, def.columns[c], dropped);
            if (dropped)
                cleaned << QString::fromUtf8(def.columns[c].name);
        }
        // The caller learns which records lost NUL characters, and in which columns. The digest is
        // not upset by this, because textOf() drops them too.
        if (!cleaned.isEmpty())
            nulsDropped.push_back({ std::int64_t(sqlite3_column_int64(s.get(), 0)), cleaned });
        for (int c : sortKeyColumns) {
            piece += '\t';
            const QByteArray key = noCaseSortKey(textOf(s.get(), c + 1));
            appendHex(piece, key.constData(), std::size_t(key.size()));
        }
        piece += '\n';
        digestRow(digest, s.get(), def, covered, true);
        // Tested only between records, so a piece can exceed the limit by up to one record.
        if (piece.size() >= kCopyPiece) {
            if (Error e = sendPiece(pg, piece, path)) {
                (void)endCopy(pg, "not sent", path); // the first error is the one reported
                return e;
            }
        }
        if (++sent % 4096 == 0 && progress)
            progress(sent);
    }
    // A read that broke off must not end the copy normally, or the server would take the records
    // sent so far as the complete table.
    if (rc != SQLITE_DONE) {
        const Error e = source.failure(QStringLiteral("table ") + table);
        (void)endCopy(pg, "not read", path); // the first error is the one reported
        return e;
    }
    if (Error e = sendPiece(pg, piece, path)) {
        (void)endCopy(pg, "not sent", path); // the first error is the one reported
        return e;
    }
    // What the server holds against the records may show only now, as the result of the COPY.
    if (Error e = endCopy(pg, nullptr, path))
        return e;
    if (progress)
        progress(sent);
    if (Error e = target.buildKeys())
        return e;

    // The numbers its keys drew, as the file kept them; the row ids go on after the highest.
    Stmt clear = server->prepare("DELETE FROM km_autohigh WHERE tbl = ?1");
    if (!clear)
        return server->lastError(path);
    const QString name = d.tableName(table);
    clear.bind(1, name);
    if (const int done = clear.step(); done != StepDone)
        return server->error(done, path);
    {
        // The file may spell the table's name in another case, while the rows on the server carry
        // the one spelling `name`. Marks left by an earlier copy were deleted above, so only the
        // file's remain.
        Statement marks(source.db(), "SELECT key, value FROM km_autohigh WHERE tbl = ?1 COLLATE NOCASE");
        if (!marks)
            return source.failure(QStringLiteral("numbering marks"));
        const QByteArray tableUtf8 = table.toUtf8();
        sqlite3_bind_text(marks.get(), 1, tableUtf8.constData(), int(tableUtf8.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(marks.get()) == SQLITE_ROW) {
            Stmt add = server->prepare("INSERT INTO km_autohigh(tbl, key, value) VALUES(?1, ?2, ?3)");
            if (!add)
                return server->lastError(path);
            add.bind(1, name);
            add.bind(2, textOf(marks.get(), 0));
            add.bind(3, std::int64_t(sqlite3_column_int64(marks.get(), 1)));
            if (const int done = add.step(); done != StepDone)
                return server->error(done, path);
        }
    }
    {
        // With false as its last argument, setval makes the given number itself the next one: a
        // highest row id of 57 sets 58, and 58 is drawn next. An empty table sets 1.
        Stmt identity = server->prepare("SELECT setval(pg_get_serial_sequence(?1, 'rowid'), coalesce(max(rowid), 0) + 1, "
                                        "false) FROM "
            + target.quotedName());
        if (!identity)
            return server->lastError(path);
        // pg_get_serial_sequence reads its first argument as an identifier, so the name goes in
        // quoted to keep its case.
        identity.bind(1, QString::fromStdString(target.quotedName()));
        if (const int done = identity.step(); done != StepRow)
            return server->error(done, path);
    }

    // Checked as the server holds it before the unit keeps it.
    const TableCheck fromFile = digest.result();
    TableCheck onServer;
    target.close();
    // Runs in the same session, inside the open unit, and so sees records not yet committed. The
    // parameter `check` hides the method, hence `this`.
    if (Error e = this->check(table, def, onServer))
        return e;
    if (onServer != fromFile)
        return Error::of(FileSystemError, path,
            QStringLiteral("the server holds %1 records of %2, or others than the file's").arg(onServer.rows).arg(fromFile.rows));
    Stmt mark = server->prepare("INSERT INTO km_moved(tbl, rows, signature) VALUES(?1, ?2, ?3) ON CONFLICT(tbl) DO "
                                "UPDATE SET rows = excluded.rows, signature = excluded.signature");
    if (!mark)
        return server->lastError(path);
    mark.bind(1, name);
    mark.bind(2, fromFile.rows);
    mark.bind(3, QString::fromLatin1(fromFile.signature));
    if (const int done = mark.step(); done != StepDone)
        return server->error(done, path);
    if (Error e = unit.commit())
        return e;
    // The dropped NULs are added after the comparison, as the server's side has no such list.
    // km_moved does not keep them, so copied() cannot give them back later.
    check = fromFile;
    check.nulsDropped = std::move(nulsDropped);
    return Error();
}

Error ServerCopy::check(const QString &table, const TableDef &def, TableCheck &check)
{
    check = {};
    Table t(m_session, def);
    const QString path = QDir(m_folder).filePath(table + QStringLiteral(".tps"));
    // `opened` ends as the last outcome: a rebuild that fails leaves its own error there, and only
    // one that succeeds leads to a second open. A check may therefore write to the server.
    Error opened = t.open(path);
    // Copied by an earlier version, whose keys this one has changed: built as an open builds them.
    if (opened.code == KeysMustBeRebuilt && !(opened = t.rebuildKeys(path)))
        opened = t.open(path);
    if (opened)
        return opened;
    if (!t.server())
        return Error::of(FileSystemError, path, QStringLiteral("the folder is not on the server"));
    const Covered covered = coveredOf(def);
    const Dialect &d = t.connection()->dialect();
    std::string sql = "SELECT rowid";
    for (int c : covered.keyColumns)
        sql += ", " + t.quotedColumn(c);
    for (int c : covered.sortKeyColumns)
        sql += ", " + d.sortKeyColumn(def.columns[c].name);
    // Each page starts after the last row id read. 10000 records come as 4096, 4096 and 1808, and
    // the short page ends the loop; exactly 8192 take a third, empty page.
    sql += " FROM " + t.quotedName() + " WHERE rowid > ?1 ORDER BY rowid LIMIT " + std::to_string(kCheckPage);
    Digest digest;
    RowId after = 0;
    for (;;) {
        Stmt s = t.connection()->prepare(sql);
        if (!s)
            return t.connection()->lastError(path);
        s.bind(1, std::int64_t(after));
        int rc;
        int read = 0;
        std::vector<Value> keys(covered.keyColumns.size());
        std::vector<QByteArray> sortKeys(covered.sortKeyColumns.size());
        while ((rc = s.step()) == StepRow) {
            ++read;
            after = s.integer(0);
            // Position 0 is the row id; key columns and then sort keys follow in the order the
            // statement selects them.
            int at = 1;
            for (std::size_t i = 0; i < covered.keyColumns.size(); ++i)
                keys[i] = t.columnValue(s, at++, covered.keyColumns[i]);
            for (std::size_t i = 0; i < covered.sortKeyColumns.size(); ++i)
                sortKeys[i] = s.bytes(at++);
            digest.row(after, keys, sortKeys);
        }
        // A page that ends in an error must not be taken for the short last page, so this is
        // tested before the count.
        if (rc != StepDone)
            return t.connection()->error(rc, path);
        if (read < kCheckPage)
            break;
    }
    check = digest.result();
    return Error();
}

} // namespace store
