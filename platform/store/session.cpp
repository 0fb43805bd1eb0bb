#include "platform/store/session.h"

#include "platform/store/backend.h"
#include "platform/store/collation.h"
#include "platform/store/condition.h"
#include "platform/store/madetables.h"
#include "platform/store/pgconnection.h"
#include "platform/store/sqliteconnection.h"

#include "platform/rt/tempfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store
{

namespace
{

// The database file that holds the tables of one folder.
constexpr const char *kDatabaseFile = "kestrova.db";

std::atomic<int> g_sessionCounter { 0 };

// Database files hold password hashes and sealed secrets: owner-only, with their -wal and -shm
// (SQLite gives those the mode of the database file). A file of ours with wider rights is narrowed.
bool ownerOnly(const QString &path, bool create)
{
    const QByteArray p = QFile::encodeName(path);
    if (create) {
        const int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            ::close(fd);
        else if (errno != EEXIST)
            return false;
    }
    for (const char *suffix : { "", "-wal", "-shm" }) {
        const QByteArray f = p + suffix;
        struct stat st {
        };
        if (::stat(f.constData(), &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
            ::chmod(f.constData(), st.st_mode & 0700);
    }
    return true;
}

} // namespace

// ---- processes -------------------------------------------------------------------------------

std::int64_t processStart(long pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    // The command name may hold blanks and parentheses: fields count from the last ')'.
    const int close = s.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = s.mid(close + 2).split(' ');
    // Field 22 (starttime) is the 20th after the command name.
    if (fields.size() < 20)
        return -1;
    return fields.at(19).toLongLong();
}

bool processAlive(long pid, std::int64_t started)
{
    const std::int64_t now = processStart(pid);
    return now >= 0 && now == started;
}

// ---- session ---------------------------------------------------------------------------------

Session::Session()
    : m_owner(QStringLiteral("%1:%2:%3").arg(long(::getpid())).arg(processStart(::getpid())).arg(++g_sessionCounter))
{
}

Session::~Session()
{
    if (m_depth > 0) {
        m_depth = 1;
        rollback();
    }
    for (auto &[folder, c] : m_connections) {
        // The server frees a connection's holds with it.
        if (m_readOnly || c->onServer())
            continue;
        Stmt s = c->prepare("DELETE FROM km_hold WHERE owner = ?1");
        if (s) {
            s.bind(1, m_owner);
            s.step();
        }
    }
}

Connection *Session::connect(const QString &folder, bool create, Error &error)
{
    const QString key = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    auto it = m_connections.find(key);
    if (it != m_connections.end())
        return it->second.get();
    if (m_readOnly)
        create = false;
    if (const std::optional<ServerPlace> place = serverPlace(key)) {
        std::unique_ptr<PgConnection> conn = PgConnection::open(place->conninfo, place->schema, create, m_readOnly, error);
        if (!conn)
            return nullptr;
        conn->setLockWait(m_recoverMs);
        Connection *raw = conn.get();
        m_connections.emplace(key, std::move(conn));
        return raw;
    }
    const QString path = key + QLatin1Char('/') + QLatin1String(kDatabaseFile);
    if (!create && !QFileInfo::exists(path)) {
        error = Error::of(FileNotFound, path);
        return nullptr;
    }
    if (!m_readOnly && !ownerOnly(path, create)) {
        error = Error::of(create ? FileSystemError : FileNotFound, path, QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    sqlite3 *db = nullptr;
    const int flags = (m_readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | (create ? SQLITE_OPEN_CREATE : 0)
        | SQLITE_OPEN_NOMUTEX;
    const QByteArray p = path.toUtf8();
    int rc = sqlite3_open_v2(p.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        error = mapError(db, rc, path);
        if ((rc & 0xff) == SQLITE_CANTOPEN)
            error.code = create ? FileSystemError : FileNotFound;
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    registerCollation(db);
    registerConditionFunctions(db);
    auto conn = std::make_unique<SqliteConnection>(db, path);
    conn->setLockWait(m_recoverMs);
    if (m_readOnly) {
        // The layout and hold tables are the writers' business: a reader leaves the file as it is.
        if (Error e = conn->exec("PRAGMA query_only=1")) {
            error = e;
            return nullptr;
        }
        Connection *raw = conn.get();
        m_connections.emplace(key, std::move(conn));
        return raw;
    }
    // temp_store=MEMORY: each nested unit (a savepoint) keeps the pages it first changes in a
    // sub-journal, and the staged slices live in temporary tables; in a temporary file those cost a
    // write per page, the bulk of an import that saves each contact in a unit of its own.
    // cache_size: up to 32 MB of pages, so a long unit over a table of 100,000 records and its keys
    // does not spill pages to the log before its commit (the cache grows only as it is used).
    // secure_delete: a replaced or deleted value (a password sealed over its older clear form, say) leaves no
    // bytes in the file's free space, whatever the SQLite build's default.
    std::vector<std::string> setup = { "PRAGMA journal_mode=WAL", "PRAGMA temp_store=MEMORY",
        "PRAGMA cache_size=-32000", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=OFF", "PRAGMA secure_delete=ON" };
    for (const std::string &sql : conn->dialect().ownTables())
        setup.push_back(sql);
    for (const std::string &sql : setup) {
        if (Error e = conn->exec(sql)) {
            error = e;
            return nullptr;
        }
    }
    Connection *raw = conn.get();
    m_connections.emplace(key, std::move(conn));
    return raw;
}

void Session::setRecoverSeconds(int seconds)
{
    m_recoverMs = seconds < 0 ? 0 : seconds * 1000;
    for (auto &[folder, c] : m_connections)
        c->setLockWait(m_recoverMs);
}

void Session::sendCommand(const QString &command)
{
    const QString c = command.trimmed();
    if (c.startsWith(QLatin1String("Recover="), Qt::CaseInsensitive))
        setRecoverSeconds(c.mid(8).trimmed().toInt());
}

Error Session::joinTransaction(Connection &c)
{
    if (c.reading && c.txDepth < m_depth) {
        c.reading = false;
        if (Error e = c.exec("COMMIT"))
            return e;
    }
    while (c.txDepth < m_depth) {
        const int level = c.txDepth + 1;
        if (flat(level)) {
            c.txDepth = level;
            continue;
        }
        Error e = level == 1 ? c.beginWrite(m_lazy) : c.exec("SAVEPOINT s" + std::to_string(level));
        if (e)
            return e;
        c.txDepth = level;
    }
    return Error();
}

void Session::flatten(bool on)
{
    if (on && m_depth > 0 && m_flatFrom == 0) {
        m_flatFrom = m_depth;
    } else if (!on) {
        m_flatFrom = 0;
    }
}

void Session::endFlat()
{
    // The flat run and its failure end with the unit they belong to.
    if (m_depth < m_flatFrom)
        m_flatFrom = 0;
    if (m_depth < m_flatFailedAt)
        m_flatFailedAt = 0;
}

Error Session::begin(bool lazy)
{
    // The outermost unit decides: an inner one is part of its commit.
    if (m_depth == 0)
        m_lazy = lazy;
    ++m_depth;
    return Error();
}

Error Session::writing(Connection &c)
{
    return m_depth > 0 ? joinTransaction(c) : Error();
}

Error Session::lock(const QString &path)
{
    if (m_depth == 0)
        return Error();
    const QFileInfo fi(path);
    if (path.isEmpty() || !path.contains(QLatin1Char('/')))
        return Error::of(InvalidFilename, path);
    Error err;
    Connection *c = connect(fi.absolutePath(), false, err);
    if (!c)
        return err.code == FileNotFound ? Error() : err; // nothing there to decide on yet
    if (Error e = joinTransaction(*c))
        return e;
    // On the server a unit takes the schema's write lock with its first write: a read that decides
    // a write takes it now.
    if (auto *pg = dynamic_cast<PgConnection *>(c))
        return pg->lockWrites();
    return Error();
}

Error Session::commit()
{
    if (m_depth == 0)
        return Error();
    const int level = m_depth;
    if (level == 1) {
        // SQLite ends a transaction by itself on some errors (a full disk, say): then nothing of the
        // others may be kept either.
        for (auto &[folder, c] : m_connections) {
            if (c->txDepth > 0 && !c->inTransaction()) {
                // A unit the server's connection took with it says so.
                const Error last = c->lastError();
                const Error e = last.code == ServerNotReachable
                    ? last
                    : Error::of(FileSystemError, c->path(), QStringLiteral("transaction lost"));
                (void)c->rollback(); // the lost transaction is the error reported
                c->txDepth = 0;
                madeTablesRolledBack(*c, 1);
                rollback();
                return e;
            }
        }
    }
    if (m_flatFailedAt > 0 && level <= m_flatFailedAt) {
        // Part of this unit was given up, and could not be undone alone.
        rollback();
        return Error::of(FileSystemError, QString(), QStringLiteral("a part of the unit failed"));
    }
    for (auto &[folder, c] : m_connections) {
        if (c->txDepth < level)
            continue;
        if (flat(level)) {
            c->txDepth = level - 1;
            madeTablesCommitted(*c, level);
            continue;
        }
        Error e = level == 1 ? c->commit() : c->exec("RELEASE s" + std::to_string(level));
        if (e) {
            rollback();
            return e;
        }
        c->txDepth = level - 1;
        madeTablesCommitted(*c, level);
    }
    --m_depth;
    endFlat();
    return Error();
}

void Session::rollback()
{
    if (m_depth == 0)
        return;
    const int level = m_depth;
    for (auto &[folder, c] : m_connections) {
        if (c->txDepth < level)
            continue;
        // A unit is rolled back after a failure or when given up: the first error is the one
        // reported, and the undoing's own results have nowhere further to go.
        if (flat(level)) {
            // Nothing of it can be undone alone: it stays in the outer unit, whose commit fails.
            m_flatFailedAt = m_flatFrom;
            c->txDepth = level - 1;
            madeTablesCommitted(*c, level);
            continue;
        }
        if (level == 1) {
            (void)c->rollback();
        } else {
            const std::string sp = "s" + std::to_string(level);
            (void)c->exec("ROLLBACK TO " + sp);
            (void)c->exec("RELEASE " + sp);
        }
        c->txDepth = level - 1;
        madeTablesRolledBack(*c, level);
    }
    --m_depth;
    endFlat();
}

// ---- cleanup ---------------------------------------------------------------------------------

int removeStaleWork(const QString &dir)
{
    const QString folder = dir.isEmpty() ? rt::privateTempDir() : dir;
    if (folder.isEmpty())
        return 0;
    int removed = rt::removeStaleTempFiles(folder);
    const QString path = folder + QLatin1Char('/') + QLatin1String(kDatabaseFile);
    if (!QFileInfo::exists(path))
        return removed;
    Session session;
    session.setRecoverSeconds(0); // a database in use by a live run is left for the next start
    Error err;
    Connection *c = session.connect(folder, false, err);
    if (!c)
        return removed;
    // freshWorkTableName: NAME_PID_tag
    static const QRegularExpression kWork(QStringLiteral("^[A-Za-z0-9_]*_(\\d+)_[0-9a-z]{7,}$"));
    std::vector<QString> stale;
    {
        Stmt s = c->prepare(c->dialect().tableListSql());
        while (s && s.step() == StepRow) {
            const QString name = s.text(0);
            const QRegularExpressionMatch m = kWork.match(name);
            if (!m.hasMatch())
                continue;
            const long pid = long(m.captured(1).toLongLong());
            if (pid != long(::getpid()) && processStart(pid) < 0)
                stale.push_back(name);
        }
    }
    for (const QString &name : stale) {
        if (c->exec("DROP TABLE IF EXISTS " + Dialect::quote(name)))
            continue;
        for (const char *sql : { "DELETE FROM km_layout WHERE tbl = ?1", "DELETE FROM km_hold WHERE tbl = ?1" }) {
            Stmt d = c->prepare(sql);
            d.bind(1, name);
            d.step();
        }
        ++removed;
    }
    return removed;
}

// ---- transaction -----------------------------------------------------------------------------

ReadUnit::ReadUnit(Session &session, const QString &tablePath)
{
    const QFileInfo fi(tablePath);
    if (tablePath.isEmpty() || !tablePath.contains(QLatin1Char('/')))
        return;
    Error err;
    Connection *c = session.connect(fi.absolutePath(), false, err);
    if (!c || c->reading || c->txDepth > 0 || c->inTransaction())
        return;
    if (c->beginRead().ok()) {
        c->reading = true;
        m_conn = c;
    }
}

ReadUnit::~ReadUnit()
{
    if (m_conn && m_conn->reading) {
        m_conn->reading = false;
        (void)m_conn->exec("COMMIT"); // a read unit wrote nothing that its end could lose
    }
}

Transaction::Transaction(Session &session, Durability durability)
    : m_session(session)
{
    m_error = m_session.begin(durability == Lazy);
    m_open = m_error.ok();
}

Transaction::Transaction(Session &session, std::initializer_list<QString> lockPaths)
    : Transaction(session)
{
    for (const QString &p : lockPaths) {
        if (!m_open)
            break;
        if (Error e = m_session.lock(p)) {
            m_error = e;
            rollback();
        }
    }
}

Transaction::~Transaction()
{
    rollback();
}

Error Transaction::commit()
{
    if (!m_open)
        return m_error.ok() ? Error() : m_error;
    m_open = false;
    return m_session.commit();
}

void Transaction::rollback()
{
    if (m_open) {
        m_open = false;
        m_session.rollback();
    }
}

} // namespace store
