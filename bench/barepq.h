#pragma once

// What the benches' bare-libpq side shares: the twin of baresqlite.h for a server, and a throw-away
// cluster for a bench run (scripts/pgtest.sh).

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace barepq
{

// Runs statements without results; a failure is printed and answers false.
inline bool exec(PGconn *c, const std::string &sql)
{
    PGresult *r = PQexec(c, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    if (!ok)
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(c));
    PQclear(r);
    return ok;
}

// Prepares a statement under a name; a failure is printed and answers false.
// Makes a database of the bench's own on the cluster the environment names; says why when it cannot.
inline bool makeDatabase(const std::string &name)
{
    PGconn *admin = PQconnectdb("dbname=postgres");
    const bool made = PQstatus(admin) == CONNECTION_OK && exec(admin, "CREATE DATABASE " + name);
    if (!made)
        std::fprintf(stderr, "cannot make the bench database: %s\n", PQerrorMessage(admin));
    PQfinish(admin);
    return made;
}

inline bool prepare(PGconn *c, const char *name, const std::string &sql)
{
    PGresult *r = PQprepare(c, name, sql.c_str(), 0, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(c));
    PQclear(r);
    return ok;
}

// Runs a prepared statement with text values; its result (the caller clears it), null on failure.
inline PGresult *run(PGconn *c, const char *name, const std::vector<std::string> &values)
{
    std::vector<const char *> v;
    for (const std::string &s : values)
        v.push_back(s.c_str());
    PGresult *r = PQexecPrepared(c, name, int(v.size()), v.data(), nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(c));
        PQclear(r);
        return nullptr;
    }
    return r;
}

// A cluster of its own for the length of a bench: started by scripts/pgtest.sh, its connection put
// in this process's environment, stopped when this goes.
class Cluster
{
public:
    explicit Cluster(const QString &sourceDir)
        : m_script(sourceDir + QStringLiteral("/scripts/pgtest.sh"))
        , m_state(m_dir.filePath(QStringLiteral("pg.env")))
    {
        if (std::getenv("PGHOST")) {
            m_ok = true; // a server named by the environment
            return;
        }
        QProcess p;
        p.start(QStringLiteral("bash"), { m_script, QStringLiteral("start"), m_state });
        m_ok = p.waitForFinished(120000) && p.exitCode() == 0;
        if (!m_ok) {
            std::fprintf(stderr, "no test server: %s\n", p.readAllStandardError().constData());
            return;
        }
        m_started = true;
        QFile f(m_state);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n')) {
                const int eq = line.indexOf('=');
                if (eq > 0 && line.startsWith("PG"))
                    ::setenv(line.left(eq).constData(), line.mid(eq + 1).constData(), 1);
            }
    }
    ~Cluster()
    {
        if (m_started)
            QProcess::execute(QStringLiteral("bash"), { m_script, QStringLiteral("stop"), m_state });
    }
    bool ok() const { return m_ok; }

private:
    QTemporaryDir m_dir;
    QString m_script;
    QString m_state;
    bool m_ok = false;
    bool m_started = false;
};

} // namespace barepq
