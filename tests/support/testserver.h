#pragma once

// The throw-away PostgreSQL cluster of a test run (scripts/pgtest.sh): a test program given
// "--km-server=FILE" (ctest's second run), or run with KM_TEST_BACKEND=postgresql and KM_PGTEST_ENV,
// keeps its installations there, each in a database of its own that goes with it.

#include "tests/support/fixtureerror.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>

namespace testsupport
{

// The cluster's file (PGHOST=..., PGPORT=... lines), or "" when this run keeps its tables in SQLite.
inline QString testServerFile()
{
    if (QCoreApplication::instance())
        for (const QString &a : QCoreApplication::arguments())
            if (a.startsWith(QLatin1String("--km-server=")))
                return a.mid(12);
    const char *backend = std::getenv("KM_TEST_BACKEND");
    const char *file = std::getenv("KM_PGTEST_ENV");
    if (backend && file && QByteArray(backend).compare("postgresql", Qt::CaseInsensitive) == 0)
        return QString::fromLocal8Bit(file);
    return QString();
}

// The run's database of the tables a first start seeds, made once per run by the seeded-template
// program (tests/sys/seedtemplate.cpp) before the first test: a test whose installation starts as a
// first start copies it, so that its first start only finds them seeded instead of writing each row.
inline constexpr char kSeededDatabase[] = "kmt_seeded";

// libpq takes the cluster from this process's environment, as every connection of the run does.
inline void reachCluster(const QString &clusterFile)
{
    QFile f(clusterFile);
    if (!f.open(QIODevice::ReadOnly))
        throw FixtureError("cannot read the test server's file " + clusterFile.toStdString());
    for (const QByteArray &line : f.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0 && line.startsWith("PG"))
            ::setenv(line.left(eq).trimmed().constData(), line.mid(eq + 1).trimmed().constData(), 1);
    }
}

// Where the installations made from now on reach the cluster instead of its own socket folder: a
// proxy's in front of it (cutproxy.h), the test's own connections staying direct. Empty: the cluster's.
inline QByteArray &serviceHost()
{
    static QByteArray host;
    return host;
}

// A database of its own on the cluster, named uniquely across the processes of a parallel run,
// dropped with this object; or the one named, kept after it.
class TestDatabase
{
public:
    // `copyOf`: a database of the cluster to start as a copy of, where it is there; else empty.
    explicit TestDatabase(const QString &clusterFile, const char *copyOf = nullptr, const char *keptName = nullptr)
    {
        reachCluster(clusterFile);
        static std::atomic<int> made { 0 };
        m_kept = keptName != nullptr;
        m_name = m_kept ? QByteArray(keptName)
                        : "kmt_" + QByteArray::number(QCoreApplication::applicationPid()) + '_' + QByteArray::number(++made);
        admin("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
        // A copy needs the original left alone meanwhile; a run without it (one test run by hand, say)
        // starts empty, as the original did. The files are copied whole rather than logged page by page:
        // half the server's work for each test, and the test cluster keeps no log worth having.
        if (!copyOf || !admin("CREATE DATABASE " + m_name + " TEMPLATE " + copyOf + " STRATEGY FILE_COPY", false))
            admin("CREATE DATABASE " + m_name + " STRATEGY FILE_COPY");
    }
    ~TestDatabase()
    {
        if (m_kept)
            return;
        try {
            // Its connections still open in this process go with it.
            admin("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
        } catch (const FixtureError &) {
        }
    }
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    const QByteArray &name() const { return m_name; }

    // A libpq service file's section naming this database (the service has the database's name).
    QByteArray serviceSection() const
    {
        const QByteArray host = serviceHost().isEmpty() ? qgetenv("PGHOST") : serviceHost();
        return "[" + m_name + "]\nhost=" + host + "\nport=" + qgetenv("PGPORT") + "\nuser="
            + qgetenv("PGUSER") + "\ndbname=" + m_name + "\n";
    }

private:
    // One connection of the process to the cluster's own database for the databases it makes and drops
    // (a connection costs the server a process of its own); made again after a server restart.
    struct AdminConnection
    {
        PGconn *pg = nullptr;
        QByteArray cluster;
        ~AdminConnection() { PQfinish(pg); }
        PGconn *get()
        {
            // A test of a cluster of its own points the environment elsewhere.
            const QByteArray now = qgetenv("PGHOST") + '\n' + qgetenv("PGPORT") + '\n' + qgetenv("PGUSER");
            if (pg && PQstatus(pg) == CONNECTION_OK && now == cluster)
                return pg;
            PQfinish(pg);
            cluster = now;
            pg = PQconnectdb("dbname=postgres");
            PQsetNoticeProcessor(pg, [](void *, const char *) {}, nullptr);
            return pg;
        }
    };

    // Whether it ran; a failure throws unless `mustRun` is false.
    static bool admin(const QByteArray &sql, bool mustRun = true)
    {
        static AdminConnection connection;
        std::string failure;
        // A connection the server ended (a test that restarts it) fails its next statement: once more on a new one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            PGconn *c = connection.get();
            failure.clear();
            if (PQstatus(c) != CONNECTION_OK) {
                failure = PQerrorMessage(c);
                continue;
            }
            PGresult *r = PQexec(c, sql.constData());
            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                failure = PQerrorMessage(c);
            PQclear(r);
            if (failure.empty() || PQstatus(c) == CONNECTION_OK)
                break;
        }
        if (!failure.empty() && mustRun)
            throw FixtureError("test server: " + sql.toStdString() + ": " + failure);
        return failure.empty();
    }

    QByteArray m_name;
    bool m_kept = false;
};

} // namespace testsupport
