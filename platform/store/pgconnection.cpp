#include "platform/store/pgconnection.h"

#include "platform/store/backend.h"
#include "platform/store/collation.h"

#include "platform/rt/messages.h"

#include <QChar>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <random>

#include <poll.h>

namespace store
{

namespace
{

// An add of the values given, which its keys guard: no add that reads the table for them (a
// number one above the highest).
bool startsWithInsert(const std::string &sql)
{
    std::size_t at = 0;
    if (sql.compare(0, 2, "/*") == 0) {
        const std::size_t end = sql.find("*/");
        at = end == std::string::npos ? sql.size() : end + 2;
    }
    while (at < sql.size() && sql[at] == ' ')
        ++at;
    if (sql.size() - at < 6 || strncasecmp(sql.c_str() + at, "INSERT", 6) != 0)
        return false;
    const std::size_t values = sql.find(" VALUES");
    return values != std::string::npos && sql.find("SELECT", at) == std::string::npos
        && sql.find("ON CONFLICT") == std::string::npos;
}

// The locks a unit holds (PgConnection::m_writeLocked): the schema's write lock shared or whole,
// the change lock whole or shared, the lock of units guarded by their holds deciding on a record
// they cannot hold.
enum Held { HeldShared = 1, HeldWhole = 2, HeldChange = 4, HeldChangeShared = 8, HeldMaking = 16 };

// A statement that makes, alters or drops a table or its keys, or reads whether a table exists to
// decide that: a unit guarded by its own holds does it under the lock of such units' making (no
// other holds the table meanwhile), so that two of them never make one table at once.
bool makesTables(const std::string &sql)
{
    if (sql.find("FROM pg_catalog.pg_tables") != std::string::npos)
        return true;
    const std::size_t i = sql.find_first_not_of(" \t\n(");
    if (i == std::string::npos)
        return false;
    for (const char *word : { "CREATE", "DROP", "ALTER", "TRUNCATE" })
        if (strncasecmp(sql.c_str() + i, word, std::strlen(word)) == 0)
            return true;
    return false;
}

// The statement that takes the change lock of a schema (its write lock's key) until the unit ends.
std::string changeLockSql(std::int64_t schemaKey, bool shared)
{
    return std::string(shared ? "SELECT pg_advisory_xact_lock_shared(" : "SELECT pg_advisory_xact_lock(")
        + std::to_string(schemaKey ^ 0x4b4d434847000000LL) + ")";
}

constexpr Oid kByteaOid = 17;
constexpr Oid kBoolOid = 16;

// The file error of a server error: a lock that was not had in time is 32, a key that would be
// duplicated 40; the rest is the server's own words under 90.
int codeOf(const char *state)
{
    if (!state)
        return FileSystemError;
    const std::string s(state);
    if (s == "23505")
        return DuplicateKey;
    if (s == "55P03" || s == "40P01" || s == "40001" || s == "57014")
        return FileLocked;
    return FileSystemError;
}

// Whether a statement writes the schema's tables: not a read, and not a write of this connection's
// own staging tables, which no other workstation sees and which need no write lock.
bool writes(const std::string &sql)
{
    std::size_t i = sql.find_first_not_of(" \t\n(");
    if (i == std::string::npos)
        return false;
    if (strncasecmp(sql.c_str() + i, "SELECT", 6) == 0)
        return false;
    return sql.compare(i, 19, "INSERT INTO pg_temp") != 0 && sql.compare(i, 19, "DELETE FROM pg_temp") != 0;
}

// A statement run as text that changes what workstations share (not a unit's own savepoints,
// settings or reads, nor this connection's temporary tables).
bool changesShared(const std::string &sql)
{
    if (!writes(sql))
        return false;
    const std::size_t i = sql.find_first_not_of(" \t\n(");
    for (const char *word : { "INSERT", "UPDATE", "DELETE", "CREATE", "DROP", "ALTER", "TRUNCATE" })
        if (strncasecmp(sql.c_str() + i, word, std::strlen(word)) == 0)
            return sql.find("pg_temp") == std::string::npos;
    return false;
}

// The $N a statement names outside literals and quoted names (used[N - 1]).
std::vector<bool> parametersUsed(const std::string &sql)
{
    std::vector<bool> used;
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        if (c == '$' && i + 1 < sql.size() && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
            int n = 0;
            std::size_t j = i + 1;
            while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9')
                n = n * 10 + (sql[j++] - '0');
            if (n > 0) {
                if (int(used.size()) < n)
                    used.resize(std::size_t(n), false);
                used[std::size_t(n - 1)] = true;
            }
        }
    }
    return used;
}

std::string utf8(const std::u32string &s)
{
    return QString::fromUcs4(s.data(), qsizetype(s.size())).toStdString();
}

// A literal of the functions' bodies: dollar-quoted, so that no character of the maps is special.
std::string literal(const std::u32string &s)
{
    return "$m$" + utf8(s) + "$m$";
}

// The statements that make the server's forms of our text comparisons in the current schema, from
// this workstation's Unicode tables: character maps for translate() (which maps one character to
// one, or drops those past the end of its second map), the few upper cases of more than one
// character spelled out. Plain ASCII, most of what is stored, takes the short way.
std::string functionsSql()
{
    std::u32string primaryFrom, primaryTo, marks, foldFrom, foldTo, upperFrom, upperTo, blindFrom, blindTo;
    std::vector<std::pair<char32_t, std::u32string>> expanding;
    const auto each = [&](char32_t cp) {
        char32_t primary = 0, folded = 0;
        noCaseWeights(cp, primary, folded);
        if (primary == 0) {
            marks += cp;
        } else if (primary != cp) {
            primaryFrom += cp;
            primaryTo += primary;
        }
        if (folded != cp) {
            foldFrom += cp;
            foldTo += folded;
        }
        if (const char32_t f = QChar::toCaseFolded(cp); f != cp) {
            blindFrom += cp;
            blindTo += f;
        }
        if (QChar::toUpper(cp) != cp || QChar::isLower(cp) || QChar::isTitleCase(cp)) {
            const std::u32string up = QString::fromUcs4(&cp, 1).toUpper().toStdU32String();
            if (up.size() > 1) {
                expanding.emplace_back(cp, up);
            } else if (up.size() == 1 && up[0] != cp) {
                upperFrom += cp;
                upperTo += up[0];
            }
        }
    };
    // Nothing is assigned past the third plane but the tags and variation selectors of the
    // fourteenth (marks) and private use.
    for (char32_t cp = 1; cp < 0x40000; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF)
            each(cp);
    for (char32_t cp = 0xE0000; cp < 0xE1000; ++cp)
        each(cp);
    // The folded weights go one up, as the sort key writes them.
    std::u32string asciiFrom, asciiTo;
    for (char32_t c = 1; c < 0x80; ++c) {
        asciiFrom += c;
        asciiTo += c + 1;
    }
    const std::string clip = "rtrim($1, ' ')";
    const std::string ascii = "octet_length($1) = char_length($1)";
    const std::string head = " LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $km$ SELECT CASE WHEN " + ascii + " THEN ";
    // Not STRICT: the server inlines a plain SQL function into the statement that calls it, many times
    // faster over a whole table; a NULL text still gives NULL through every branch.
    const std::string inlined = " LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $km$ SELECT CASE WHEN " + ascii + " THEN ";
    std::string upper = "translate(" + clip + ", " + literal(upperFrom) + ", " + literal(upperTo) + ")";
    for (const auto &[cp, up] : expanding)
        upper = "replace(" + upper + ", " + literal(std::u32string(1, cp)) + ", " + literal(up) + ")";
    using F = Dialect::Function;
    return "CREATE OR REPLACE FUNCTION " + Dialect::functionName(F::Key) + "(text) RETURNS bytea" + head
        + "convert_to(lower(" + clip + " COLLATE \"C\"), 'UTF8') || decode('00', 'hex') || convert_to(translate(lower("
        + clip + " COLLATE \"C\"), " + literal(asciiFrom) + ", " + literal(asciiTo) + "), 'UTF8') ELSE convert_to(translate("
        + clip + ", " + literal(primaryFrom + marks) + ", " + literal(primaryTo)
        + "), 'UTF8') || decode('00', 'hex') || convert_to((SELECT coalesce(string_agg(chr(ascii(c) + 1), '' ORDER BY n), "
          "'') FROM unnest(string_to_array(translate("
        + clip + ", " + literal(foldFrom) + ", " + literal(foldTo)
        + "), NULL)) WITH ORDINALITY AS u(c, n)), 'UTF8') END $km$; CREATE OR REPLACE FUNCTION "
        + Dialect::functionName(F::Upper) + "(text) RETURNS text" + inlined + "upper(" + clip + " COLLATE \"C\") ELSE " + upper
        + " END $km$; CREATE OR REPLACE FUNCTION " + Dialect::functionName(F::Blind) + "(text) RETURNS text" + inlined
        + "lower(" + clip + " COLLATE \"C\") ELSE translate(" + Dialect::functionName(F::Upper) + "($1), "
        + literal(blindFrom) + ", " + literal(blindTo) + ") END $km$";
}

// The changes one statement savepoint serves before the next begins, and the bytes of their
// values kept: what a failure inside it runs again at most (a staged slice's values are large).
constexpr int kRerunsAtMost = 64;
constexpr std::int64_t kRerunBytesAtMost = 4 << 20;

// How a change inside a unit runs again after its savepoint is taken back (PgStmt::Again), from its
// text with $N parameters that number `params`: a change of rows named by their values runs as it
// is; an add that returns the row id it drew is given that id, since the series does not go back;
// anything else (an add of many rows, an upsert) is not run again.
PgStmt::Again againOf(const std::string &text, int params, std::string &againSql)
{
    std::size_t at = 0;
    if (Dialect::isAlone(text))
        at = text.find("*/") + 2;
    while (at < text.size() && text[at] == ' ')
        ++at;
    const auto starts = [&](const char *word) { return strncasecmp(text.c_str() + at, word, std::strlen(word)) == 0; };
    if (starts("UPDATE ") || starts("DELETE ") || starts("INSERT INTO pg_temp"))
        return PgStmt::Again::Same;
    if (!starts("INSERT INTO ") || text.find("ON CONFLICT") != std::string::npos
        || text.find(" RETURNING rowid") == std::string::npos)
        return PgStmt::Again::Never;
    const std::size_t open = text.find(" (", at);
    if (open == std::string::npos)
        return PgStmt::Again::Never;
    const std::string id = "$" + std::to_string(params + 1) + "::bigint, ";
    const std::size_t values = text.find(") VALUES (", open);
    const std::size_t select = text.find(") SELECT ", open);
    std::string head = text.substr(0, open + 2) + "rowid, ";
    if (values != std::string::npos && (select == std::string::npos || values < select)) {
        // One row: a list of plain values, then what it returns.
        const std::size_t close = text.find(')', values + 10);
        if (close == std::string::npos || text.find('(', values + 10) < close
            || text.compare(close, 17, ") RETURNING rowid") != 0)
            return PgStmt::Again::Never;
        againSql = head + text.substr(open + 2, values - open - 2) + ") OVERRIDING SYSTEM VALUE VALUES (" + id
            + text.substr(values + 10);
        return PgStmt::Again::Rowid;
    }
    if (select == std::string::npos)
        return PgStmt::Again::Never;
    // A select that gives more than one row is found out when it runs (PgStmt::step).
    againSql = head + text.substr(open + 2, select - open - 2) + ") OVERRIDING SYSTEM VALUE SELECT " + id
        + text.substr(select + 9);
    return PgStmt::Again::Rowid;
}

// What a change answered, to compare with its run again: its count and its rows.
std::string answerOf(PGresult *r)
{
    const char *tuples = PQcmdTuples(r);
    std::string a = tuples ? tuples : "";
    for (int row = 0; row < PQntuples(r); ++row)
        for (int col = 0; col < PQnfields(r); ++col) {
            a += PQgetisnull(r, row, col) ? '\x1f' : '\x1e';
            a.append(PQgetvalue(r, row, col), std::size_t(PQgetlength(r, row, col)));
        }
    return a;
}

// A connection by a libpq connection string. One that names no time limit gets one: a server
// behind a cut network would otherwise hold the step for the system's own TCP time-out.
// The value a libpq connection string gives `keyword`; empty when it gives none.
QString optionIn(const QByteArray &conninfo, const char *keyword)
{
    QString value;
    if (PQconninfoOption *opts = PQconninfoParse(conninfo.constData(), nullptr)) {
        for (PQconninfoOption *o = opts; o->keyword; ++o)
            if (std::strcmp(o->keyword, keyword) == 0 && o->val)
                value = QString::fromUtf8(o->val);
        PQconninfoFree(opts);
    }
    return value;
}

PGconn *connectTo(const QByteArray &conninfo)
{
    if (!optionIn(conninfo, "connect_timeout").isEmpty() || std::getenv("PGCONNECT_TIMEOUT"))
        return PQconnectdb(conninfo.constData());
    const char *keys[] = { "connect_timeout", "dbname", nullptr };
    const char *values[] = { "10", conninfo.constData(), nullptr };
    return PQconnectdbParams(keys, values, 1);
}

// The server as the user knows it: the service's name, else the host (a socket's folder as it is)
// and the port.
QString serverNameOf(PGconn *pg, const QByteArray &conninfo)
{
    QString name = optionIn(conninfo, "service");
    if (!name.isEmpty() || !pg)
        return name;
    const char *host = PQhost(pg);
    const char *port = PQport(pg);
    name = QString::fromUtf8(host && *host ? host : "localhost");
    if (port && *port)
        name += QLatin1Char(':') + QString::fromUtf8(port);
    return name;
}

QString causeKey(const QString &server)
{
    return QStringLiteral("server:") + server;
}

// The user is told once about the server, not about each step that met it: the plain words for
// the boxes, the server's own in the error for the log.
Error serverError(const QString &server, const QString &path, const QString &plain, const QString &detail)
{
    rt::standCause(causeKey(server), plain, QStringLiteral("Server Not Reachable"));
    return Error::of(ServerNotReachable, path, detail.isEmpty() ? plain : detail);
}

QString unreachableWords(const QString &server)
{
    return QStringLiteral("The database server %1 cannot be reached.|Nothing can be saved until it can: what you typed "
                          "stays on the screen. Try again once the server is back.")
        .arg(server);
}

QString unitLostWords(const QString &server)
{
    return QStringLiteral("The connection to the database server %1 was lost.|The last change was not saved: what you "
                          "typed stays on the screen. Save it again.")
        .arg(server);
}

// A unit that had changed nothing and held no lock: a run of reads (a list read again after a save).
QString readLostWords(const QString &server)
{
    return QStringLiteral("The connection to the database server %1 was lost while it was being read from.|No change "
                          "was lost; what is shown may be incomplete until it is read again.")
        .arg(server);
}

QString unknownWords(const QString &server)
{
    return QStringLiteral("The connection to the database server %1 was lost while a change was being saved.|It may "
                          "not have been saved: check it once the server is back.")
        .arg(server);
}

// The name a server or libpq message quotes after `what` ("x" in 'database "x" does not exist'), or
// the first one it quotes when `what` is empty.
QString quotedIn(const QString &message, const QString &what = QString())
{
    const qsizetype at = what.isEmpty() ? 0 : message.indexOf(what + QLatin1String(" \""));
    if (at < 0)
        return QString();
    const qsizetype open = message.indexOf(QLatin1Char('"'), at);
    const qsizetype close = open < 0 ? -1 : message.indexOf(QLatin1Char('"'), open + 1);
    return close > open ? message.mid(open + 1, close - open - 1) : QString();
}

// What a refused connection means to the user, from libpq's words (a refusal at connection comes
// with no SQLSTATE): empty when the server could not be reached at all.
QString refusedWords(const QString &server, const char *role, const char *db, const QString &message)
{
    const QString r = QString::fromUtf8(role ? role : "");
    const QString d = QString::fromUtf8(db ? db : "");
    if (message.contains(QLatin1String("password authentication failed"))
        || message.contains(QLatin1String("no password supplied")))
        return QStringLiteral("The database server %1 refused the password of the role %2.|Check the password in "
                              "this workstation's password file (~/.pgpass) or ask the server's administrator.")
            .arg(server, r);
    if (message.contains(QLatin1String("role \"")) && message.contains(QLatin1String("does not exist")))
        return QStringLiteral("The database server %1 has no role %2.|Ask the server's administrator to make it "
                              "(CREATE ROLE %2 LOGIN PASSWORD '...') or name another in this workstation's service "
                              "file.")
            .arg(server, quotedIn(message, QStringLiteral("role")));
    if (message.contains(QLatin1String("database \"")) && message.contains(QLatin1String("does not exist")))
        return QStringLiteral("The database %1 does not exist on the database server %2.|Check the database named "
                              "in this workstation's service file, or ask the server's administrator to make it.")
            .arg(quotedIn(message, QStringLiteral("database")), server);
    if (message.contains(QLatin1String("certificate verify failed"))
        || message.contains(QLatin1String("does not match host name")))
        return QStringLiteral("The database server %1 did not prove who it is: its certificate is not the one this "
                              "workstation trusts for it.|Compare ~/.postgresql/root.crt with the server's certificate "
                              "and the host name in this workstation's service file.")
            .arg(server);
    if (message.contains(QLatin1String("certificate")) || message.contains(QLatin1String("private key file"))) {
        const QString file = quotedIn(message, QStringLiteral("file"));
        return QStringLiteral("The connection to the database server %1 needs a certificate file it cannot read%2.|"
                              "Put the server's certificate (or the workstation's) where this workstation's service "
                              "file names it.")
            .arg(server, file.isEmpty() ? QString() : QStringLiteral(": ") + file);
    }
    if (message.contains(QLatin1String("pg_hba.conf")))
        return QStringLiteral("The database server %1 does not let the role %2 in from this workstation to the "
                              "database %3.|Ask the server's administrator to add a line for it to pg_hba.conf.")
            .arg(server, r, d);
    return QString();
}

// A statement refused for want of a right: the role and what the server's administrator grants.
bool wantsRight(const std::string &state)
{
    return state == "42501" || state == "3F000";
}

QString rightsWords(const QString &server, const char *role, const char *db, const QString &schema)
{
    const QString r = QString::fromUtf8(role ? role : "");
    const QString d = QString::fromUtf8(db ? db : "");
    return QStringLiteral("The role %1 has not the rights this program needs on the database %2 of the server %3.|"
                          "Ask the server's administrator to grant them: GRANT CREATE ON DATABASE %2 TO %1; and, for "
                          "a schema made by another role, GRANT USAGE, CREATE ON SCHEMA \"%4\" TO %1; GRANT ALL ON "
                          "ALL TABLES IN SCHEMA \"%4\" TO %1.")
        .arg(r, d, server, schema);
}

// The want of rights on the server, or (`schema` given) of the use of one schema's tables, which
// only that schema opening as it should ends.
QString rightsKey(const QString &server, const QString &schema = QString())
{
    return QStringLiteral("rights:") + server + (schema.isEmpty() ? QString() : QLatin1Char('/') + schema);
}

void standRights(const QString &key, const QString &words)
{
    rt::standCause(key, words, QStringLiteral("No Right on the Server"));
}

// A schema whose tables are there but which the role may not use, or whose tables it may not read
// and write (`tables` of them, a few `named`): which, in the user's words. The server would only
// answer each statement that the tables do not exist.
QString noUseWords(const QString &server, const char *role, const QString &schema, std::int64_t tables, const QString &named)
{
    const QString r = QString::fromUtf8(role ? role : "");
    const QString what = tables == 0
        ? QStringLiteral("it may not use the schema %1").arg(schema)
        : QStringLiteral("it has no rights on %1 of the tables of the schema %2 (%3%4)")
              .arg(tables)
              .arg(schema, named, tables > 3 ? QStringLiteral(" ...") : QString());
    return QStringLiteral("The role %1 lacks rights on this installation on the database server %2: %3.|Ask the "
                          "server's administrator to give the role the use of the installation's schemas and the "
                          "rights on their tables.")
        .arg(r, server, what);
}

} // namespace

// The source of the units' marks: no two workstations draw the same.
static std::mt19937_64 &markSource()
{
    thread_local std::mt19937_64 source { std::random_device {}() };
    return source;
}

std::int64_t stableHash(const QByteArray &bytes)
{
    std::uint64_t h = 1469598103934665603ull;
    for (char c : bytes) {
        h ^= std::uint8_t(c);
        h *= 1099511628211ull;
    }
    return std::int64_t(h);
}

// ---- statement -------------------------------------------------------------------------------

void PgStmt::slot(int i)
{
    if (i < 1)
        return;
    if (int(m_values.size()) < i) {
        m_values.resize(std::size_t(i));
        m_formats.resize(std::size_t(i), 0);
        m_set.resize(std::size_t(i), false);
        m_nul.resize(std::size_t(i), false);
    }
    m_nul[std::size_t(i - 1)] = false;
}

void PgStmt::bindInt(int i, std::int64_t v)
{
    slot(i);
    m_values[std::size_t(i - 1)] = std::to_string(v);
    m_formats[std::size_t(i - 1)] = 0;
    m_set[std::size_t(i - 1)] = true;
}

void PgStmt::bindReal(int i, double v)
{
    slot(i);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    m_values[std::size_t(i - 1)] = buf;
    m_formats[std::size_t(i - 1)] = 0;
    m_set[std::size_t(i - 1)] = true;
}

void PgStmt::bindText(int i, const char *utf8, int bytes)
{
    slot(i);
    std::string &v = m_values[std::size_t(i - 1)];
    v.assign(utf8, std::size_t(bytes));
    m_formats[std::size_t(i - 1)] = 0;
    // The server's texts hold no NUL: the statement fails rather than store another text (step()).
    m_nul[std::size_t(i - 1)] = v.find('\0') != std::string::npos;
    m_set[std::size_t(i - 1)] = true;
}

void PgStmt::bindBlob(int i, const void *data, int bytes)
{
    slot(i);
    m_values[std::size_t(i - 1)].assign(static_cast<const char *>(data), std::size_t(bytes));
    m_formats[std::size_t(i - 1)] = 1;
    m_set[std::size_t(i - 1)] = true;
}

void PgStmt::clear()
{
    if (m_result)
        PQclear(m_result);
    m_result = nullptr;
    m_row = -1;
}

void PgStmt::reset()
{
    clear();
    std::fill(m_set.begin(), m_set.end(), false);
}

int PgStmt::step()
{
    if (m_result) {
        if (++m_row < PQntuples(m_result))
            return StepRow;
        return StepDone;
    }
    m_conn.m_error = Error();
    if (!m_conn.ready())
        return 1;
    if (m_generation != m_conn.m_generation) {
        // Prepared on a connection the server lost: again, under a new name.
        const std::string name = "km" + std::to_string(++m_conn.m_nextStatement);
        const bool unit = m_conn.inTransaction();
        if (!m_conn.prepareNamed(name, m_conn.dialect().parameters(*m_sql), m_used))
            return m_conn.lost(unit, false) && !unit ? stepAgain() : 1;
        m_name = name;
        m_generation = m_conn.m_generation;
        m_runs = 0;
    }
    // The server keeps the plan it made from a statement's first runs: a table nearly empty then
    // (a document file on its first day) would be read in whole by that plan, not by its key, until
    // the server next looks at the table's figures. After 64, 512 and 4,096 runs the statement is
    // prepared again under its name, so that its plan follows the table as it grew.
    if (m_sql && (++m_runs == 64 || m_runs == 512 || m_runs == 4096)) {
        const bool unit = m_conn.inTransaction();
        if (!m_conn.prepareNamed(m_name, m_conn.dialect().parameters(*m_sql), m_used, "DEALLOCATE " + m_name))
            return m_conn.lost(unit, false) && !unit ? stepAgain() : 1;
    }
    if (m_sql)
        m_conn.observe(m_sql->c_str());
    const int n = m_params;
    std::vector<const char *> values(std::size_t(n), nullptr);
    std::vector<int> lengths(std::size_t(n), 0), formats(std::size_t(n), 0);
    for (int i = 0; i < n && i < int(m_values.size()); ++i) {
        if (!m_set[std::size_t(i)] || !m_used[std::size_t(i)])
            continue;
        if (m_nul[std::size_t(i)]) {
            m_conn.m_error = Error::of(FileSystemError, m_conn.path(),
                QStringLiteral("A text holds a NUL character, which the server does not store"));
            return 1;
        }
        values[std::size_t(i)] = m_values[std::size_t(i)].c_str();
        lengths[std::size_t(i)] = int(m_values[std::size_t(i)].size());
        formats[std::size_t(i)] = m_formats[std::size_t(i)];
    }
    // Inside a unit a failing statement would end the whole unit on the server: a savepoint keeps
    // the failure to the statement, as SQLite does, a read's as a write's. A run of reads shares
    // one, left open until the next write runs in it and ends it (a read makes no change to take
    // back, and costs the server no transaction id). Every write takes the schema's write lock
    // first, so that it never slips between another workstation's read and its write: whole for a
    // change or a delete of what is stored, shared for an add (its key guards it) and for a step
    // that is its own guard (an id block raised, a quantity moved), so that two workstations adding
    // documents do not wait on each other, while a unit that reads to decide a write waits for
    // them and they for it. A unit that began with adds takes the change lock beside its shared one
    // (never the whole lock it would wait for behind itself) at its first change, step or read,
    // whichever comes first (see locksFor): a record it reads to change is then kept from other
    // units' changes until it ends, as the whole lock keeps it in a unit that began with a change.
    // Outside a unit a write is a unit of its own under its lock, and a step that is its own
    // guard runs by itself (no unit writes back a record such a step moves: an id block's counters
    // are written by their steps alone, and a quantity moves inside its line's unit). What a
    // pipeline sends up to its sync is one transaction: the lock's
    // and the statement's (whose snapshot is taken once the lock is had). Either way the unit's
    // begin and savepoints held back and the statements around it go in the same round trip as the
    // statement itself.
    const bool inUnit = m_conn.inTransaction();
    if (!inUnit)
        m_conn.m_writeLocked = m_conn.m_unitMode = 0;
    // A read unit's reads go bare: one snapshot for a walk, which a failure ends as before.
    const bool guarded = inUnit && (m_writes || !m_conn.reading);
    const bool own = m_writes && !inUnit && !m_alone;
    const bool making = m_conn.m_unitMode == 3 && m_sql && makesTables(*m_sql);
    const PgConnection::Needs needs = making ? PgConnection::NeedsWhole
        : !m_writes                          ? PgConnection::NeedsRead
        : m_alone                            ? PgConnection::NeedsStep
        : m_sql && startsWithInsert(*m_sql)  ? PgConnection::NeedsAdd
                                             : PgConnection::NeedsChange;
    const int lockedBefore = m_conn.m_writeLocked;
    std::vector<std::string> before = m_conn.takeDeferred(), after;
    // A change inside the unit runs in the open statement savepoint beside the changes before it,
    // to run again should a later statement there fail (see PgConnection::m_reruns); a change that
    // cannot run again has a savepoint of its own, and so does the change after a long run of them,
    // so that a failure never runs very many again. A change of stored records runs again only in
    // a savepoint begun under a lock that keeps every other writer of the schema waiting (the whole
    // lock, the change lock): taking the savepoint back frees the records' own locks, and a writer
    // waiting on one could change the record before it is written again. An add makes records no
    // one else sees, and one that meets another's since is refused when it runs again.
    const bool changes = guarded && (m_writes || m_temp);
    if (guarded && m_writes)
        m_conn.m_unitChanged = true;
    bool again = changes && m_again != Again::Never;
    const auto keptFromOthers
        = [this](int held) { return m_temp || m_again == Again::Rowid || (held & (HeldWhole | HeldChange)) != 0; };
    std::vector<std::string> locksInRun;
    if (guarded) {
        const std::vector<std::string> locks = m_conn.locksFor(needs);
        before.insert(before.end(), locks.begin(), locks.end());
        if (m_conn.m_stmtOpen && changes && m_conn.m_rerunChanges > 0
            && (!again || !keptFromOthers(m_conn.m_rerunLocked) || m_conn.m_rerunChanges >= kRerunsAtMost
                || m_conn.m_rerunBytes >= kRerunBytesAtMost)) {
            before.push_back("RELEASE SAVEPOINT km_stmt");
            m_conn.m_stmtOpen = false;
        }
        again = again && keptFromOthers(m_conn.m_stmtOpen ? m_conn.m_rerunLocked : m_conn.m_writeLocked);
        if (m_conn.m_stmtOpen)
            locksInRun = locks;
        else
            before.push_back(m_conn.openStatementSavepoint());
        if (changes && !again)
            after = { "RELEASE SAVEPOINT km_stmt" };
    } else if (own) {
        before.push_back(m_conn.writeLockSql(needs == PgConnection::NeedsAdd));
    }
    PGresult *r = nullptr;
    if (before.empty() && after.empty()) {
        ++m_conn.m_roundTrips;
        r = PQexecPrepared(m_conn.m_pg, m_name.c_str(), n, values.data(), lengths.data(), formats.data(), 0);
        const ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
            m_conn.fail(r);
            PQclear(r);
            r = nullptr;
        }
    } else {
        r = m_conn.pipelined(before, m_name, n, values.data(), lengths.data(), formats.data(), after);
    }
    if (!r && m_conn.lost(inUnit, m_writes || m_temp)) {
        // A read outside a unit, or a write the server did not run, asks once more on a new
        // connection; anything else was lost.
        return inUnit || ((m_writes || m_temp) && !m_conn.m_notRun) ? 1 : stepAgain();
    }
    if (!r) {
        // The unit or the savepoint is left failed: back to before the statement, the savepoint
        // kept for the next; the locks taken inside it went with it.
        const Error keep = m_conn.m_error;
        if (own && m_conn.serverInTransaction())
            (void)m_conn.send("ROLLBACK"); // the statement's error is the one reported
        if (guarded)
            m_conn.undoStatement(lockedBefore);
        m_conn.m_error = keep;
        return 1;
    }
    if (changes && !again) {
        m_conn.m_stmtOpen = false;
    } else if (guarded) {
        for (const std::string &lock : locksInRun) {
            PgConnection::Rerun taken;
            taken.lock = lock;
            m_conn.m_reruns.push_back(std::move(taken));
        }
        if (again) {
            PgConnection::Rerun run;
            run.stmt = this;
            run.answer = answerOf(r);
            for (int i = 0; i < n; ++i) {
                run.given.push_back(values[std::size_t(i)] != nullptr);
                run.values.emplace_back(values[std::size_t(i)] ? values[std::size_t(i)] : "", std::size_t(lengths[std::size_t(i)]));
                run.formats.push_back(formats[std::size_t(i)]);
            }
            const bool oneRow = PQntuples(r) == 1 && PQnfields(r) > 0;
            if (oneRow)
                run.rowid = PQgetvalue(r, 0, 0);
            if (m_again == Again::Rowid && !oneRow) {
                // More rows than one add: this savepoint ends here. Should it not, the unit has
                // failed on the server, and the statement's changes with it.
                m_conn.m_stmtOpen = false;
                if (m_conn.send("RELEASE SAVEPOINT km_stmt")) {
                    PQclear(r);
                    return 1;
                }
            } else {
                if (m_again != Again::Rowid)
                    run.rowid.clear();
                m_conn.m_reruns.push_back(std::move(run));
                ++m_conn.m_rerunChanges;
                for (const std::string &v : m_conn.m_reruns.back().values)
                    m_conn.m_rerunBytes += std::int64_t(v.size());
            }
        }
    }
    const char *tuples = PQcmdTuples(r);
    m_conn.m_changes = tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
    m_result = r;
    m_row = 0;
    return PQntuples(r) > 0 ? int(StepRow) : int(StepDone);
}

int PgStmt::stepAgain()
{
    if (m_retried)
        return 1;
    m_retried = true;
    const int rc = step();
    m_retried = false;
    return rc;
}

std::int64_t PgStmt::columnInt(int i)
{
    if (!m_result || PQgetisnull(m_result, m_row, i))
        return 0;
    const char *v = PQgetvalue(m_result, m_row, i);
    if (PQftype(m_result, i) == kBoolOid)
        return v[0] == 't' ? 1 : 0;
    return std::strtoll(v, nullptr, 10);
}

double PgStmt::columnReal(int i)
{
    if (!m_result || PQgetisnull(m_result, m_row, i))
        return 0.0;
    return std::strtod(PQgetvalue(m_result, m_row, i), nullptr);
}

QString PgStmt::columnText(int i)
{
    if (!m_result || PQgetisnull(m_result, m_row, i))
        return QString();
    return QString::fromUtf8(PQgetvalue(m_result, m_row, i), PQgetlength(m_result, m_row, i));
}

QByteArray PgStmt::columnBlob(int i)
{
    if (!m_result || PQgetisnull(m_result, m_row, i))
        return QByteArray();
    const char *v = PQgetvalue(m_result, m_row, i);
    if (PQftype(m_result, i) != kByteaOid)
        return QByteArray(v, PQgetlength(m_result, m_row, i));
    std::size_t n = 0;
    unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &n);
    QByteArray out(reinterpret_cast<const char *>(raw), qsizetype(n));
    PQfreemem(raw);
    return out;
}

bool PgStmt::columnNull(int i)
{
    return !m_result || PQgetisnull(m_result, m_row, i);
}

// ---- connection ------------------------------------------------------------------------------

PgConnection::PgConnection(PGconn *pg, const QString &schema, const QString &path)
    : Connection(Dialect::postgres(), path)
    , m_pg(pg)
    , m_schema(schema)
    , m_schemaKey(stableHash("km-schema:" + schema.toUtf8()))
{
}

PgConnection::~PgConnection()
{
    m_cache.clear();
    PQfinish(m_pg);
}

std::unique_ptr<PgConnection> PgConnection::open(
    const QString &conninfo, const QString &schema, bool create, bool readOnly, Error &error)
{
    const QString path = conninfo + QLatin1Char('/') + schema;
    const QByteArray info = conninfo.toUtf8();
    PGconn *pg = connectTo(info);
    const QString server = serverNameOf(pg, info);
    if (!pg || PQstatus(pg) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(pg ? PQerrorMessage(pg) : "out of memory").trimmed();
        const QString refused = pg ? refusedWords(server, PQuser(pg), PQdb(pg), message) : QString();
        if (refused.isEmpty()) {
            error = serverError(server, path, unreachableWords(server), message);
        } else {
            // Told once, as the server's absence is; the server's words go to the log.
            rt::standCause(causeKey(server), refused, QStringLiteral("Server Login Refused"));
            error = Error::of(FileSystemError, path, message);
        }
        PQfinish(pg);
        return nullptr;
    }
    std::unique_ptr<PgConnection> c(new PgConnection(pg, schema, path));
    c->m_serverName = server;
    c->m_conninfo = info;
    c->m_readOnly = readOnly;
    if (rt::causeTold(causeKey(server)))
        rt::endCause(causeKey(server));
    // Notices (an index name shortened, say) are the server's business, not the user's terminal.
    PQsetNoticeProcessor(pg, [](void *, const char *) {}, nullptr);
    const std::string quoted = Dialect::quote(schema);
    bool functions = false;
    bool own = false;
    {
        // The schema, whether it has this version of our functions, and whether its own tables are
        // there with no function left strict by an earlier version (then nothing of ownTables() is
        // sent); whether the role may use the schema, and its tables that it may not read (and, but
        // for a reader, write), in one round trip.
        static const std::string kWithoutRights
            = "pg_catalog.pg_class r JOIN pg_catalog.pg_namespace f ON f.oid = r.relnamespace WHERE f.nspname = ?1 AND "
              "r.relkind = 'r' AND NOT (has_table_privilege(r.oid, 'SELECT') AND (?4::integer = 1 OR "
              "(has_table_privilege(r.oid, 'INSERT') AND has_table_privilege(r.oid, 'UPDATE') AND "
              "has_table_privilege(r.oid, 'DELETE'))))";
        Stmt s = c->prepare("SELECT count(*), (SELECT count(*) FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace "
                            "f ON f.oid = p.pronamespace WHERE f.nspname = ?1 AND p.proname = ?2), (SELECT count(*) "
                            "FROM pg_catalog.pg_class r JOIN pg_catalog.pg_namespace f ON f.oid = r.relnamespace WHERE "
                            "f.nspname = ?1 AND r.relname IN ('km_layout', 'km_autohigh', 'km_unitmark') AND r.relkind = 'r'), "
                            "(SELECT count(*) FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace f ON f.oid = "
                            "p.pronamespace WHERE f.nspname = ?1 AND p.proname IN (?2, ?3) AND p.proisstrict), "
                            "bool_and(has_schema_privilege(oid, 'USAGE')), (SELECT count(*) FROM "
            + kWithoutRights + "), (SELECT string_agg(relname, ', ') FROM (SELECT r.relname FROM " + kWithoutRights
            + " ORDER BY r.relname LIMIT 3) w) FROM pg_catalog.pg_namespace WHERE nspname = ?1");
        if (!s) {
            error = c->lastError(path);
            return nullptr;
        }
        s.bind(1, schema);
        s.bind(2, QString::fromStdString(Dialect::functionName(Dialect::Function::Blind)));
        s.bind(3, QString::fromStdString(Dialect::functionName(Dialect::Function::Upper)));
        s.bind(4, std::int64_t(readOnly ? 1 : 0));
        if (s.step() != StepRow) {
            error = c->lastError(path);
            return nullptr;
        }
        functions = s.integer(1) > 0;
        own = s.integer(2) == 3 && s.integer(3) == 0;
        if (s.integer(0) > 0 && (s.integer(4) == 0 || s.integer(5) > 0)) {
            // Told once for every table that would fail on it; the log gets which.
            const QString words = noUseWords(server, PQuser(pg), schema, s.integer(4) == 0 ? 0 : s.integer(5), s.text(6));
            standRights(rightsKey(server, schema), words);
            error = Error::of(AccessDenied, path, words);
            return nullptr;
        }
        if (s.integer(0) == 0) {
            if (!create || readOnly) {
                error = Error::of(FileNotFound, path);
                return nullptr;
            }
            // Two workstations may make it at once: IF NOT EXISTS can still collide in the catalogue.
            if (Error e = c->exec("CREATE SCHEMA IF NOT EXISTS " + quoted); e && e.code != DuplicateKey) {
                error = e;
                return nullptr;
            }
        }
    }
    // A connection found lost on the way has had its setup when it was made again.
    if (Error e = c->ready() ? c->setUp() : c->lastError(path)) {
        error = e;
        return nullptr;
    }
    if (!readOnly) {
        for (const std::string &sql : own ? std::vector<std::string>() : c->dialect().ownTables()) {
            if (Error e = c->exec(sql); e && e.code != DuplicateKey) {
                error = e;
                return nullptr;
            }
        }
        // Made once per schema; two workstations making them at once may collide, and one is enough.
        if (!functions) {
            static const std::string sql = functionsSql();
            // Best effort: a collision leaves the other's, and a missing function fails the first
            // statement that calls it.
            (void)c->exec(sql);
        }
    }
    // A connection set up with every right it needs: no want of them stands any more.
    rt::endCause(rightsKey(server));
    rt::endCause(rightsKey(server, schema));
    return c;
}

std::string PgConnection::settingsSql() const
{
    // No parallel plans: the statements read pages, and a key walk's levels must come in order.
    // Read committed whatever the server's default: a single write outside a unit runs in it too.
    std::string setup = "SET search_path = " + Dialect::quote(m_schema) + "; SET lock_timeout = '"
        + std::to_string(std::max(1, m_lockWaitMs))
        + "ms'; SET default_transaction_isolation = 'read committed'; SET max_parallel_workers_per_gather = 0";
    if (m_readOnly)
        setup += "; SET default_transaction_read_only = on";
    return setup;
}

Error PgConnection::setUp()
{
    if (m_setUp)
        return Error();
    // The write lock is taken before most writes: prepared once, as "km_wlock" and "km_slock". A
    // session that has them already (its setup sent before, its answer lost on the way) keeps them:
    // a second PREPARE of one fails, and with it the settings sent in the same text, so those go
    // again alone and each lock statement is prepared where it is missing.
    const std::string wlock = "PREPARE km_wlock AS " + writeLockSql();
    const std::string slock = "PREPARE km_slock AS " + writeLockSql(true);
    Error e = send(settingsSql() + "; " + wlock + "; " + slock);
    if (e && m_lastState == "42P05") {
        e = send(settingsSql());
        for (const std::string &prepare : { wlock, slock })
            if (!e && (e = send(prepare)) && m_lastState == "42P05")
                e = Error();
    }
    m_setUp = !e;
    if (e)
        m_error = e;
    return e;
}

Error PgConnection::tell(const QString &words, const QString &detail, bool mustTell)
{
    m_causeStands = true;
    m_mustTell = m_mustTell || mustTell;
    return serverError(m_serverName, path(), words, detail);
}

void PgConnection::untell(bool evenUntold)
{
    if (!m_causeStands || (!evenUntold && !rt::causeTold(causeKey(m_serverName))))
        return;
    rt::endCause(causeKey(m_serverName));
    m_causeStands = m_mustTell = false;
}

bool PgConnection::ready()
{
    if (m_unitLost) {
        // Nothing of the unit is on the server any more: nothing more of it goes there either.
        m_error = Error::of(ServerNotReachable, path(), QStringLiteral("the unit was lost with the connection"));
        return false;
    }
    // A loss found by a statement's failure was counted then (lost()).
    const bool unit = !m_mustReconnect && serverInTransaction();
    if (PQstatus(m_pg) == CONNECTION_OK && !m_mustReconnect) {
        // A server that restarted or ended this session while it was idle has said so on the
        // socket; an idle connection's socket has nothing to read otherwise, which one look
        // without waiting tells. Reading takes what came; parsing it (PQisBusy) takes a goodbye
        // as a notice; the read after that meets the end. A failure shows in the status.
        pollfd idle { PQsocket(m_pg), POLLIN, 0 };
        if (::poll(&idle, 1, 0) > 0)
            for (int i = 0; i < 2 && PQstatus(m_pg) == CONNECTION_OK && PQconsumeInput(m_pg); ++i)
                (void)PQisBusy(m_pg);
        if (PQstatus(m_pg) == CONNECTION_OK) {
            // A setup that failed on a connection that stayed up goes again before any statement:
            // without it the statements would name another schema's tables.
            if (!m_setUp && setUp())
                return lost(unit, false) && reconnect(unit);
            untell(false);
            return true;
        }
    }
    return reconnect(unit);
}

bool PgConnection::reconnect(bool unit)
{
    m_mustReconnect = false;
    // A unit that reached the server went with the connection; one whose begin is still held
    // back goes to the new one as it is.
    if (unit) {
        if (!m_unitLost)
            m_lostUnitRead = !m_unitChanged && m_writeLocked == 0;
        m_unitLost = true;
        m_unitChanged = false;
        m_deferred.clear();
        m_beginDeferred = false;
        m_stmtOpen = false;
        m_reruns.clear();
        m_writeLocked = m_unitMode = 0;
    }
    // Rows already read stay the caller's: a result lives on this side of the connection.
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t step = currentUserStep();
    bool up = false;
    const bool tries = !m_outage || now >= m_nextAttempt || (step != 0 && step != m_failedStep);
    if (tries) {
        // The first time, a few tries ride over a restart; while the server stays away, one try
        // every few seconds keeps each step from waiting, and a step the user takes tries once at
        // its start, so that a server back since is found at once.
        static constexpr int kWaitMs[] = { 0, 200, 500, 1000 };
        for (int i = 0; i < (m_outage ? 1 : 4) && !up; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs[i]));
            ++m_connectTries;
            PGconn *fresh = connectTo(m_conninfo);
            up = fresh && PQstatus(fresh) == CONNECTION_OK;
            if (up) {
                PQfinish(m_pg);
                m_pg = fresh;
            } else {
                m_lastConnectError = QString::fromUtf8(fresh ? PQerrorMessage(fresh) : "out of memory").trimmed();
                PQfinish(fresh);
            }
        }
    }
    if (!up) {
        m_outage = true;
        // The back-off runs from the last try: a statement that did not try leaves it as it is.
        if (tries) {
            m_failedStep = step;
            m_nextAttempt = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        }
        m_error = tell(unreachableWords(m_serverName), m_lastConnectError, false);
        return false;
    }
    m_outage = false;
    ++m_generation;
    m_setUp = false;
    PQsetNoticeProcessor(m_pg, [](void *, const char *) {}, nullptr);
    m_lockWaitPending = false;
    if (Error e = setUp()) {
        m_error = tell(unreachableWords(m_serverName), e.driverText, false);
        return false;
    }
    // The holds went with the old connection: each is taken again, unless another workstation
    // took it meanwhile; the writes that check holds then find it theirs.
    for (auto it = m_holds.begin(); it != m_holds.end();) {
        const std::string sql = "SELECT pg_try_advisory_lock(" + std::to_string(it->first.first) + ", "
            + std::to_string(it->first.second) + ")";
        bool kept = true;
        for (int n = 0; n < it->second && kept; ++n) {
            PGresult *r = PQexec(m_pg, sql.c_str());
            kept = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && PQgetvalue(r, 0, 0)[0] == 't';
            PQclear(r);
        }
        if (kept) {
            ++it;
        } else {
            std::fprintf(stderr, "A record hold (%d, %d) of %s was taken by another workstation while the server "
                                 "was away\n",
                it->first.first, it->first.second, qUtf8Printable(m_schema));
            it = m_holds.erase(it);
        }
    }
    if (m_unitLost) {
        m_error = tell(m_lostUnitRead ? readLostWords(m_serverName) : unitLostWords(m_serverName),
            QStringLiteral("the unit was lost with the connection"), true);
        return false;
    }
    // Back with nothing lost: nothing to tell, unless a change was lost before.
    untell(!m_mustTell);
    return true;
}

bool PgConnection::lost(bool unit, bool changed)
{
    // A server ending the session (a shutdown, a restart) answers the statement with that instead
    // of running it, and may not have closed the connection yet: the next statement makes it again.
    const bool ended = m_lastState.size() == 5 && m_lastState.compare(0, 4, "57P0") == 0;
    if (PQstatus(m_pg) != CONNECTION_BAD && !ended)
        return false;
    m_mustReconnect = true;
    m_notRun = ended;
    if (ended)
        changed = false;
    const QString detail = m_error.driverText;
    if (unit) {
        if (!m_unitLost)
            m_lostUnitRead = !m_unitChanged && m_writeLocked == 0;
        m_unitLost = true;
        m_error = tell(m_lostUnitRead ? readLostWords(m_serverName) : unitLostWords(m_serverName), detail, true);
    } else if (changed) {
        // Sent, and no answer: the server may have stored it before the connection went.
        m_error = tell(unknownWords(m_serverName), detail, true);
    } else {
        m_error = tell(unreachableWords(m_serverName), detail, false);
    }
    return true;
}

int PgConnection::fail(PGresult *r)
{
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    m_lastState = state ? state : "";
    if (m_lastState == "23505") {
        // The index met; its detail holds the key's sort bytes, which say nothing to a user.
        const char *index = PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME);
        const char *primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        m_error = Error::of(DuplicateKey, path(), QString::fromUtf8(primary ? primary : "duplicate key"));
        m_error.index = QString::fromUtf8(index ? index : "");
        return 1;
    }
    if (wantsRight(m_lastState))
        standRights(rightsKey(m_serverName), rightsWords(m_serverName, PQuser(m_pg), PQdb(m_pg), m_schema));
    const char *words = r ? PQresultErrorMessage(r) : PQerrorMessage(m_pg);
    m_error = Error::of(codeOf(state), path(), QString::fromUtf8(words ? words : "").trimmed());
    return 1;
}

bool PgConnection::prepareNamed(
    const std::string &name, const std::string &text, const std::vector<bool> &used, const std::string &first)
{
    // A number the statement skips (a level of a key walk that binds fewer values) is a text the
    // server never reads; the others take their type from where they stand.
    std::vector<Oid> types(used.size(), 0);
    for (std::size_t i = 0; i < used.size(); ++i)
        if (!used[i])
            types[i] = 25;
    // Inside a unit a statement the server refuses (a table not made yet) would end the whole unit,
    // where SQLite's goes on: under the statement savepoint, as a read, the failure is the
    // statement's alone; sent with it (and what the unit held back) in one round trip.
    PGresult *r = nullptr;
    if (inTransaction()) {
        std::vector<std::string> before = takeDeferred();
        if (!m_stmtOpen)
            before.push_back(openStatementSavepoint());
        if (!first.empty())
            before.push_back(first);
        r = pipelined(before, name, int(types.size()), nullptr, nullptr, nullptr, {}, &text, types.data());
        if (!r) {
            const Error keep = m_error;
            undoStatement(m_writeLocked);
            m_error = keep;
            return false;
        }
    } else if (!first.empty()) {
        r = pipelined({ first }, name, int(types.size()), nullptr, nullptr, nullptr, {}, &text, types.data());
        if (!r)
            return false;
    } else {
        ++m_roundTrips;
        r = PQprepare(m_pg, name.c_str(), text.c_str(), int(types.size()), types.data());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            fail(r);
            PQclear(r);
            return false;
        }
    }
    PQclear(r);
    return true;
}

Stmt PgConnection::prepare(const std::string &sql)
{
    auto it = m_cache.find(sql);
    if (it != m_cache.end())
        return Stmt(*this, it->second.get());
    const std::string text = dialect().parameters(sql);
    const std::string name = "km" + std::to_string(++m_nextStatement);
    const std::vector<bool> used = parametersUsed(text);
    for (int attempt = 0;; ++attempt) {
        if (!ready())
            return Stmt(*this, nullptr);
        const bool unit = inTransaction();
        if (prepareNamed(name, text, used))
            break;
        // Outside a unit a connection lost on the way is made again, and the statement asked once more.
        if (!lost(unit, false) || unit || attempt > 0)
            return Stmt(*this, nullptr);
    }
    auto impl = std::make_unique<PgStmt>(*this, name, writes(sql), Dialect::isAlone(sql));
    impl->m_params = int(used.size());
    impl->m_used = used;
    impl->m_generation = m_generation;
    const std::size_t word = sql.find_first_not_of(" \t\n(");
    impl->m_temp = !impl->m_writes && word != std::string::npos && strncasecmp(sql.c_str() + word, "SELECT", 6) != 0;
    if (impl->m_writes || impl->m_temp)
        impl->m_again = againOf(text, int(used.size()), impl->m_againSql);
    PgStmt *raw = impl.get();
    raw->m_sql = &m_cache.emplace(sql, std::move(impl)).first->first;
    return Stmt(*this, raw);
}

Error PgConnection::exec(const std::string &sql)
{
    if (m_unitLost && (sql == "ROLLBACK" || strncasecmp(sql.c_str(), "ROLLBACK TO", 11) == 0
            || strncasecmp(sql.c_str(), "RELEASE", 7) == 0)) {
        // Taking back what the server no longer has: nothing to send.
        if (sql == "ROLLBACK")
            m_unitLost = false;
        return Error();
    }
    if (m_unitLost && sql == "COMMIT") {
        // The end of a lost unit (a run of reads ends so): it ends here, lost.
        m_unitLost = false;
        m_deferred.clear();
        m_beginDeferred = m_stmtOpen = false;
        return m_error = Error::of(ServerNotReachable, path(), QStringLiteral("the unit was lost with the connection"));
    }
    if (defer(sql))
        return Error();
    if (!ready())
        return m_error;
    const bool unit = inTransaction();
    if (Error e = execReady(sql)) {
        // Outside a unit a text that changes nothing shared goes once more on a new connection.
        if (!lost(unit, changesShared(sql)) || unit || (changesShared(sql) && !m_notRun) || !ready())
            return m_error;
        return execReady(sql);
    }
    return Error();
}

Error PgConnection::execReady(const std::string &sql)
{
    // A change made by text inside a unit waits for the schema's write lock as a statement's does;
    // what the unit held back, the end of an open statement savepoint (the text is no read to go
    // back over) and the locks go in front of it in the same round trip.
    const bool inUnit = inTransaction();
    std::vector<std::string> before = takeDeferred();
    if (m_stmtOpen) {
        const bool ends = strncasecmp(sql.c_str(), "ROLLBACK", 8) == 0 || strncasecmp(sql.c_str(), "RELEASE", 7) == 0
            || strncasecmp(sql.c_str(), "COMMIT", 6) == 0;
        if (!ends && PQtransactionStatus(m_pg) == PQTRANS_INTRANS)
            before.push_back("RELEASE SAVEPOINT km_stmt");
        m_stmtOpen = false;
    }
    if (changesShared(sql) && inUnit)
        m_unitChanged = true;
    if (changesShared(sql) && inUnit)
        for (const std::string &lock : locksFor(startsWithInsert(sql)  ? NeedsAdd
                      : m_unitMode == 3 && makesTables(sql) ? NeedsWhole
                                                            : NeedsChange))
            before.push_back(lock);
    // Taking a unit back to a savepoint gives up the locks taken since: they are asked for again.
    if (strncasecmp(sql.c_str(), "ROLLBACK TO", 11) == 0)
        m_writeLocked = 0;
    observe(sql.c_str());
    if (m_lockWaitPending && !inUnit) {
        m_lockWaitPending = false;
        before.insert(before.begin(), "SET lock_timeout = '" + std::to_string(std::max(1, m_lockWaitMs)) + "ms'");
    }
    std::string text;
    for (const std::string &q : before)
        text += q + "; ";
    return send(text + sql);
}

PGconn *PgConnection::pg()
{
    // A connection the server ended while idle is made again; the caller's statement reports the
    // rest.
    (void)ready();
    // What the caller sends itself is taken for a change of the unit.
    if (inTransaction())
        m_unitChanged = true;
    std::vector<std::string> before = takeDeferred();
    if (m_stmtOpen && PQtransactionStatus(m_pg) == PQTRANS_INTRANS)
        before.push_back("RELEASE SAVEPOINT km_stmt");
    m_stmtOpen = false;
    if (!before.empty()) {
        std::string text;
        for (const std::string &q : before)
            text += (text.empty() ? "" : "; ") + q;
        // Only ever inside a unit: a failure leaves it failed on the server, which the caller's
        // next statement and the unit's commit report.
        (void)send(text);
    }
    return m_pg;
}

Error PgConnection::send(const std::string &text)
{
    ++m_roundTrips;
    // Several statements in one text: the last one's result, or the first failure's.
    PGresult *r = PQexec(m_pg, text.c_str());
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        fail(r);
        PQclear(r);
        return m_error;
    }
    const char *tuples = PQcmdTuples(r);
    m_changes = tuples && *tuples ? std::strtoll(tuples, nullptr, 10) : 0;
    PQclear(r);
    return Error();
}

bool PgConnection::defer(const std::string &sql)
{
    // Only what cannot fail in a sound unit is held back; a unit the server ended gets each
    // statement at once, to fail as it did.
    if (!m_beginDeferred && PQtransactionStatus(m_pg) != PQTRANS_INTRANS)
        return false;
    const auto named = [&sql](const char *head, std::string &name) {
        const std::size_t n = std::strlen(head);
        if (sql.size() <= n || strncasecmp(sql.c_str(), head, n) != 0)
            return false;
        name = sql.substr(n);
        if (strncasecmp(name.c_str(), "SAVEPOINT ", 10) == 0)
            name = name.substr(10);
        return !name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
    };
    std::string name;
    if (sql == "COMMIT" || sql == "ROLLBACK") {
        // A unit that never reached the server ends without a round trip; what was held back of
        // one that did goes with it.
        m_deferred.clear();
        m_stmtOpen = false;
        if (!m_beginDeferred)
            return false;
        m_beginDeferred = false;
        observe(sql.c_str());
        return true;
    }
    const std::string made = m_deferred.empty() ? std::string() : m_deferred.back();
    if (strncasecmp(sql.c_str(), "SAVEPOINT ", 10) == 0 && named("SAVEPOINT ", name)) {
        // An open statement savepoint ends first: a failing read inside the new one goes back
        // to a point inside it.
        if (m_stmtOpen)
            m_deferred.push_back("RELEASE SAVEPOINT km_stmt");
        m_stmtOpen = false;
        m_deferred.push_back(sql);
    } else if (named("RELEASE ", name)) {
        // Ends the statement savepoint inside it too. A savepoint with nothing run inside it has
        // nothing to give back.
        m_stmtOpen = false;
        if (made == "SAVEPOINT " + name)
            m_deferred.pop_back();
        else
            m_deferred.push_back(sql);
    } else if (named("ROLLBACK TO ", name) && made == "SAVEPOINT " + name) {
        // Back to a savepoint that nothing ran after: nothing to undo.
    } else {
        return false;
    }
    observe(sql.c_str());
    return true;
}

std::vector<std::string> PgConnection::takeDeferred()
{
    std::vector<std::string> out;
    if (m_deferred.empty())
        return out;
    if (m_beginDeferred && m_lockWaitPending) {
        m_lockWaitPending = false;
        out.push_back("SET lock_timeout = '" + std::to_string(std::max(1, m_lockWaitMs)) + "ms'");
    }
    out.insert(out.end(), m_deferred.begin(), m_deferred.end());
    m_deferred.clear();
    m_beginDeferred = false;
    return out;
}

Error PgConnection::error(int, const QString &file) const
{
    Error e = m_error.code ? m_error : Error::of(FileSystemError, path(), QString::fromUtf8(PQerrorMessage(m_pg)));
    if (!file.isEmpty())
        e.file = file;
    return e;
}

Error PgConnection::lastError(const QString &file) const
{
    return error(0, file);
}

bool PgConnection::inTransaction() const
{
    return m_beginDeferred || serverInTransaction();
}

bool PgConnection::serverInTransaction() const
{
    const PGTransactionStatusType t = PQtransactionStatus(m_pg);
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
}

void PgConnection::setLockWait(int ms)
{
    // 0 is "never wait" here and "wait for ever" to the server.
    m_lockWaitMs = ms;
    m_lockWaitPending = true;
    if (!inTransaction()) {
        m_lockWaitPending = false;
        // One that fails goes again in front of the next statement outside a unit.
        if (exec("SET lock_timeout = '" + std::to_string(std::max(1, m_lockWaitMs)) + "ms'"))
            m_lockWaitPending = true;
    }
}

std::string PgConnection::writeLockSql(bool shared) const
{
    return std::string(shared ? "SELECT pg_advisory_xact_lock_shared(" : "SELECT pg_advisory_xact_lock(")
        + std::to_string(m_schemaKey) + ")";
}

Error PgConnection::lockWrites()
{
    if (!inTransaction())
        return Error();
    // Both locks of a unit that began with adds in one round trip, with what the unit held back.
    std::string text;
    for (const std::string &lock : locksFor(NeedsWhole))
        text += (text.empty() ? "" : "; ") + lock;
    return text.empty() ? Error() : exec(text);
}

std::vector<std::string> PgConnection::locksFor(Needs needs)
{
    // A unit is whole or shared from its first write on. A shared unit takes the change lock, which
    // only such units take, at its first read, change or step, so that two of them never wait on
    // each other's shared lock, and before the first record it holds: a unit that held a record and
    // then waited for the change lock could be waiting for one that holds the lock and waits for
    // that record. Its adds need none, so that units that only add go on beside each other. A unit
    // guarded by its own holds takes the change lock's shared form with its first write and none
    // for its reads: such units go on beside each other and beside steps outside a unit, never
    // beside a unit that reads to change, and a record they decide on is held before it is read
    // again. Asking again for a lock the unit holds costs nothing and never waits.
    if (m_unitMode == 0 && needs != NeedsRead)
        m_unitMode = needs == NeedsChange || needs == NeedsWhole ? 2 : 1;
    std::vector<std::string> locks;
    const auto take = [&](int held, std::string sql) {
        if (m_writeLocked & held)
            return;
        locks.push_back(std::move(sql));
        m_writeLocked |= held;
    };
    if (m_unitMode == 2) {
        take(HeldWhole, writeLockSql());
    } else if (m_unitMode == 1) {
        take(HeldShared, writeLockSql(true));
        if (needs != NeedsAdd)
            take(HeldChange, changeLockSql(m_schemaKey, false));
    } else if (m_unitMode == 3 && needs != NeedsRead) {
        take(HeldShared, writeLockSql(true));
        take(HeldChangeShared, changeLockSql(m_schemaKey, true));
        // Asked for the file's write lock, for a record or a table it cannot hold (one not made
        // yet): a lock such units take only then, whole, so that they decide on it one at a time.
        // Never the change lock whole, which it would wait for behind its own shared one and
        // another's.
        if (needs == NeedsWhole)
            take(HeldMaking, "SELECT pg_advisory_xact_lock(" + std::to_string(m_schemaKey ^ 0x4b4d484f4c440000LL) + ")");
    }
    return locks;
}

void PgConnection::guardByHolds()
{
    if (inTransaction() && m_unitMode == 0)
        m_unitMode = 3;
}

std::string PgConnection::openStatementSavepoint()
{
    m_stmtOpen = true;
    m_reruns.clear();
    m_rerunChanges = 0;
    m_rerunBytes = 0;
    m_rerunLocked = m_writeLocked;
    return "SAVEPOINT km_stmt";
}

void PgConnection::undoStatement(int lockedBefore)
{
    const Error keep = m_error;
    if (!serverInTransaction()) {
        m_stmtOpen = false;
    } else if (m_reruns.empty()) {
        // Nothing ran in it before: the locks taken inside it went with it.
        m_stmtOpen = !send("ROLLBACK TO SAVEPOINT km_stmt");
        m_writeLocked &= lockedBefore;
    } else {
        m_stmtOpen = rerun();
        m_writeLocked = lockedBefore;
        if (!m_stmtOpen)
            // Kept going, the unit would commit without the changes it reported done: it fails
            // outside the savepoint, where only its end (or an inner unit's) takes it back. The
            // text fails on purpose; the first error is the one reported.
            (void)send("ROLLBACK TO SAVEPOINT km_stmt; RELEASE SAVEPOINT km_stmt; DO $$BEGIN RAISE EXCEPTION 'the unit''s "
                 "changes could not be run again after a failing statement'; END$$");
    }
    if (!m_stmtOpen)
        m_reruns.clear();
    m_error = keep;
}

bool PgConnection::rerun()
{
    ++m_roundTrips;
    if (!PQenterPipelineMode(m_pg))
        return false;
    const auto query = [this](const char *sql) { return PQsendQueryParams(m_pg, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 0; };
    bool sent = query("ROLLBACK TO SAVEPOINT km_stmt");
    for (const Rerun &run : m_reruns) {
        if (!run.stmt) {
            sent = sent && query(run.lock.c_str());
            continue;
        }
        const int n = int(run.values.size());
        std::vector<const char *> values(std::size_t(n + 1), nullptr);
        std::vector<int> lengths(std::size_t(n + 1), 0), formats(run.formats);
        formats.push_back(0);
        for (int i = 0; i < n; ++i) {
            if (run.given[std::size_t(i)])
                values[std::size_t(i)] = run.values[std::size_t(i)].c_str();
            lengths[std::size_t(i)] = int(run.values[std::size_t(i)].size());
        }
        if (run.rowid.empty()) {
            sent = sent && PQsendQueryPrepared(m_pg, run.stmt->m_name.c_str(), n, values.data(), lengths.data(), formats.data(), 0);
            continue;
        }
        // The add again, given the row id it drew; the parameters it skips are texts, as when prepared.
        values[std::size_t(n)] = run.rowid.c_str();
        lengths[std::size_t(n)] = int(run.rowid.size());
        std::vector<Oid> types(std::size_t(n + 1), 0);
        for (int i = 0; i < n && i < int(run.stmt->m_used.size()); ++i)
            if (!run.stmt->m_used[std::size_t(i)])
                types[std::size_t(i)] = 25;
        sent = sent
            && PQsendQueryParams(m_pg, run.stmt->m_againSql.c_str(), n + 1, types.data(), values.data(), lengths.data(),
                formats.data(), 0);
    }
    sent = PQpipelineSync(m_pg) && sent;
    // Each statement must succeed, and each change answer as it did the first time.
    bool same = sent;
    bool synced = false;
    for (std::size_t q = 0; q <= m_reruns.size() && !synced; ++q) {
        PGresult *r = PQgetResult(m_pg);
        if (!r || PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
            synced = r != nullptr;
            same = false;
            PQclear(r);
            break;
        }
        const ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            same = false;
        else if (q > 0 && m_reruns[q - 1].stmt && answerOf(r) != m_reruns[q - 1].answer)
            same = false;
        PQclear(r);
        while (PGresult *extra = PQgetResult(m_pg))
            PQclear(extra);
    }
    while (!synced) {
        PGresult *r = PQgetResult(m_pg);
        if (!r)
            break;
        synced = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
    }
    PQexitPipelineMode(m_pg);
    return same;
}

PGresult *PgConnection::pipelined(const std::vector<std::string> &before, const std::string &name, int n,
    const char *const *values, const int *lengths, const int *formats, const std::vector<std::string> &after,
    const std::string *prepare, const Oid *types)
{
    ++m_roundTrips;
    if (!PQenterPipelineMode(m_pg)) {
        fail(nullptr);
        return nullptr;
    }
    bool sent = true;
    const std::string lock = writeLockSql();
    const std::string sharedLock = writeLockSql(true);
    for (const std::string &q : before)
        sent = sent
            && (q == lock           ? PQsendQueryPrepared(m_pg, "km_wlock", 0, nullptr, nullptr, nullptr, 0)
                   : q == sharedLock ? PQsendQueryPrepared(m_pg, "km_slock", 0, nullptr, nullptr, nullptr, 0)
                                     : PQsendQueryParams(m_pg, q.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    sent = sent
        && (prepare ? PQsendPrepare(m_pg, name.c_str(), prepare->c_str(), n, types)
                    : PQsendQueryPrepared(m_pg, name.c_str(), n, values, lengths, formats, 0));
    for (const std::string &q : after)
        sent = sent && PQsendQueryParams(m_pg, q.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    sent = PQpipelineSync(m_pg) && sent;
    // One result a query, each followed by a null, then the sync's.
    const std::size_t total = before.size() + 1 + after.size();
    std::vector<PGresult *> results;
    for (std::size_t q = 0; q < total; ++q) {
        PGresult *r = PQgetResult(m_pg);
        if (r && PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            break;
        }
        results.push_back(r);
        while (PGresult *extra = PQgetResult(m_pg))
            PQclear(extra);
    }
    for (;;) {
        PGresult *r = PQgetResult(m_pg);
        if (!r)
            break;
        const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
        PQclear(r);
        if (sync)
            break;
    }
    PQexitPipelineMode(m_pg);
    // The first failure is the one to tell (the statement's, or a savepoint's or commit's).
    PGresult *statement = results.size() > before.size() ? results[before.size()] : nullptr;
    bool ok = sent && results.size() == total;
    for (PGresult *r : results) {
        const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (ok && st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            ok = false;
            fail(r);
        }
    }
    if (!ok && m_error.code == NoError)
        fail(nullptr);
    for (PGresult *r : results)
        if (r && (r != statement || !ok))
            PQclear(r);
    return ok ? statement : nullptr;
}

Error PgConnection::beginWrite(bool lazy)
{
    // READ COMMITTED; the schema's write lock comes with the unit's first write (see PgStmt::step),
    // or at once for a read that decides a write (lockWrites). A lazy unit's commit does not wait
    // for the server's log to reach its disk. The begin goes with the unit's first statement: a
    // unit that sends none costs no round trip.
    m_writeLocked = m_unitMode = 0;
    if (inTransaction())
        return Error(); // the server's answer to a second begin: a warning, and the unit goes on
    m_stmtOpen = false;
    m_unitChanged = false;
    m_deferred = { "BEGIN ISOLATION LEVEL READ COMMITTED" };
    if (lazy)
        m_deferred.push_back("SET LOCAL synchronous_commit = off");
    m_beginDeferred = true;
    return Error();
}

Error PgConnection::beginRead()
{
    // One snapshot for the run of reads, taken at its first (the begin goes with it); a write in it
    // takes the write lock then (see PgStmt::step).
    m_writeLocked = m_unitMode = 0;
    if (inTransaction())
        return Error();
    m_stmtOpen = false;
    m_unitChanged = false;
    m_deferred = { "BEGIN ISOLATION LEVEL REPEATABLE READ" };
    m_beginDeferred = true;
    return Error();
}

Error PgConnection::commit()
{
    // A unit that never reached the server has nothing to commit; savepoints held back end with it.
    m_deferred.clear();
    m_stmtOpen = false;
    if (m_beginDeferred) {
        m_beginDeferred = false;
        m_writeLocked = m_unitMode = 0;
        return Error();
    }
    // A unit the connection took with it ends here, lost; so does one whose connection the server
    // ended since its last statement.
    if (!ready()) {
        m_unitLost = false;
        m_writeLocked = m_unitMode = 0;
        return m_error;
    }
    // A unit that failed on the server would end in a rollback reported as a commit: it is the
    // error it is.
    if (PQtransactionStatus(m_pg) == PQTRANS_INERROR) {
        (void)exec("ROLLBACK"); // the lost unit is the error reported
        m_error = Error::of(FileSystemError, path(), QStringLiteral("transaction lost"));
        return m_error;
    }
    // A unit that changed something writes its mark with its COMMIT, in the same round trip (and
    // takes away the mark of this connection's unit before): should the answer be lost with the
    // connection, the mark read on a new one says whether the unit committed.
    const bool changed = m_unitChanged;
    m_unitChanged = false;
    std::int64_t mark = 0;
    std::string text = "COMMIT";
    if (changed && !m_readOnly) {
        while (mark == 0)
            mark = std::int64_t(std::uniform_int_distribution<std::uint64_t>(1, (1ull << 63) - 1)(markSource()));
        // With it goes this connection's mark before, by its key; the marks of workstations that
        // ended before their next unit go after a day, swept once per connection. None that another
        // unit is taking away is waited for.
        text.clear();
        if (m_lastMark != 0)
            text += "DELETE FROM km_unitmark WHERE mark IN (SELECT mark FROM km_unitmark WHERE mark = "
                + std::to_string(m_lastMark) + " FOR UPDATE SKIP LOCKED); ";
        if (!m_marksSwept)
            text += "DELETE FROM km_unitmark WHERE mark IN (SELECT mark FROM km_unitmark "
                    "WHERE at < now() - interval '1 day' FOR UPDATE SKIP LOCKED); ";
        text += "INSERT INTO km_unitmark(mark) VALUES (" + std::to_string(mark) + "); COMMIT";
    }
    ++m_roundTrips;
    PGresult *r = PQexec(m_pg, text.c_str());
    const ExecStatusType st = PQresultStatus(r);
    const char *tag = PQcmdStatus(r);
    Error e;
    if (st != PGRES_COMMAND_OK) {
        fail(r);
        e = m_error;
    } else if (tag && std::strcmp(tag, "COMMIT") != 0) {
        e = m_error = Error::of(FileSystemError, path(), QStringLiteral("transaction lost"));
    }
    PQclear(r);
    m_writeLocked = m_unitMode = 0;
    if (!e) {
        if (mark) {
            m_lastMark = mark;
            m_marksSwept = true;
        }
        rt::endCause(rightsKey(m_serverName));
    }
    const bool toldBefore = m_mustTell;
    if (e && lost(false, true)) {
        if (m_notRun) {
            m_error = tell(unitLostWords(m_serverName), m_error.driverText, true);
        } else if (mark) {
            switch (committedOnReconnect(mark, toldBefore)) {
            case Committed::Yes:
                // Stored: the user hears nothing of it, unless a change was lost before.
                m_lastMark = mark;
                untell(!m_mustTell);
                rt::endCause(rightsKey(m_serverName));
                return Error();
            case Committed::No:
                m_error = tell(unitLostWords(m_serverName), m_error.driverText, true);
                break;
            case Committed::Unknown:
                break;
            }
        }
        e = m_error;
    }
    return e;
}

PgConnection::Committed PgConnection::committedOnReconnect(std::int64_t mark, bool toldBefore)
{
    const Error answerLost = m_error;
    // Whether the user must hear of this commit is the mark's to decide.
    m_mustTell = toldBefore;
    Committed result = Committed::Unknown;
    if (ready()) {
        const std::string sql = "SELECT count(*) FROM km_unitmark WHERE mark = " + std::to_string(mark);
        ++m_roundTrips;
        PGresult *r = PQexec(m_pg, sql.c_str());
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
            result = std::strtoll(PQgetvalue(r, 0, 0), nullptr, 10) > 0 ? Committed::Yes : Committed::No;
        PQclear(r);
    }
    m_error = answerLost;
    if (result == Committed::Unknown)
        m_error = tell(unknownWords(m_serverName), answerLost.driverText, true);
    return result;
}

Error PgConnection::rollback()
{
    m_unitLost = false;
    m_deferred.clear();
    m_stmtOpen = false;
    if (m_beginDeferred) {
        m_beginDeferred = false;
        return Error();
    }
    // A connection the server ended holds nothing to take back.
    if (m_mustReconnect || PQstatus(m_pg) != CONNECTION_OK) {
        m_writeLocked = m_unitMode = 0;
        return Error();
    }
    return serverInTransaction() ? exec("ROLLBACK") : Error();
}

HoldKey PgConnection::holdKey(const QString &table, std::int64_t rowid) const
{
    HoldKey k;
    k.space = std::int32_t(std::uint32_t(std::uint64_t(stableHash("km-hold:" + m_schema.toUtf8() + '.' + table.toLower().toUtf8()))));
    k.record = std::int32_t(std::uint32_t(std::uint64_t(rowid)));
    return k;
}

bool PgConnection::heldByOther(const QString &table, std::int64_t rowid, const QString &, Error &err)
{
    std::vector<std::int64_t> held;
    err = heldAmong(table, { rowid }, held);
    return !held.empty();
}

Error PgConnection::heldAmong(
    const QString &table, const std::vector<std::int64_t> &rowids, std::vector<std::int64_t> &held)
{
    held.clear();
    if (rowids.empty())
        return Error();
    std::vector<std::int64_t> taken;
    if (Error e = heldRecords(table, taken))
        return e;
    for (std::int64_t r : rowids)
        if (std::find(taken.begin(), taken.end(), std::int64_t(std::uint32_t(holdKey(table, r).record))) != taken.end())
            held.push_back(r);
    return Error();
}

Error PgConnection::heldRecords(const QString &table, std::vector<std::int64_t> &taken)
{
    taken.clear();
    Stmt s = prepare("SELECT objid::bigint FROM pg_catalog.pg_locks WHERE locktype = 'advisory' AND objsubid = 2 "
                     "AND granted AND pid <> pg_backend_pid() AND classid = ?1::bigint::oid AND database = "
                     "(SELECT oid FROM pg_catalog.pg_database WHERE datname = current_database())");
    if (!s)
        return lastError();
    const HoldKey space = holdKey(table, 0);
    s.bind(1, std::int64_t(std::uint32_t(space.space)));
    int rc;
    while ((rc = s.step()) == StepRow)
        taken.push_back(std::int64_t(std::uint32_t(s.integer(0))));
    if (rc != StepDone)
        return error(rc);
    return Error();
}

bool PgConnection::tryHold(const QString &table, std::int64_t rowid, Error &err)
{
    err = Error();
    const HoldKey k = holdKey(table, rowid);
    // A write's test that no one holds the record takes the hold's lock shared for a moment. Only
    // a hold elsewhere, which takes it whole, refuses the attempt (0); a passing test (2) is waited out.
    Stmt s = prepare("SELECT CASE WHEN pg_try_advisory_lock(?1::integer, ?2::integer) THEN 1 WHEN EXISTS (SELECT 1 "
                     "FROM pg_catalog.pg_locks WHERE locktype = 'advisory' AND objsubid = 2 AND granted AND mode = "
                     "'ExclusiveLock' AND pid <> pg_backend_pid() AND classid = ?3::bigint::oid AND objid = "
                     "?4::bigint::oid AND database = (SELECT oid FROM pg_catalog.pg_database WHERE datname = "
                     "current_database())) THEN 0 ELSE 2 END");
    if (!s) {
        err = lastError();
        return false;
    }
    for (int attempt = 0;; ++attempt) {
        s.bind(1, std::int64_t(k.space));
        s.bind(2, std::int64_t(k.record));
        s.bind(3, std::int64_t(std::uint32_t(k.space)));
        s.bind(4, std::int64_t(std::uint32_t(k.record)));
        if (s.step() != StepRow) {
            err = lastError();
            return false;
        }
        const std::int64_t got = s.integer(0);
        s.reset();
        if (got == 1)
            ++m_holds[{ k.space, k.record }];
        if (got != 2 || attempt == 200)
            return got == 1;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void PgConnection::releaseHold(const QString &table, std::int64_t rowid)
{
    const HoldKey k = holdKey(table, rowid);
    if (auto it = m_holds.find({ k.space, k.record }); it != m_holds.end() && --it->second == 0)
        m_holds.erase(it);
    Stmt s = prepare("SELECT pg_advisory_unlock(?1::integer, ?2::integer)");
    if (!s)
        return;
    s.bind(1, std::int64_t(k.space));
    s.bind(2, std::int64_t(k.record));
    s.step();
}

} // namespace store
