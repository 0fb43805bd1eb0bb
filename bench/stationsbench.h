#pragma once

// What the two-workstation benches share: an office on a server (a database of the bench's own on
// the cluster the environment names, or a throw-away one, and the data folder naming it), and
// stations run as processes of the bench at once.

#include "bench/barepq.h"
#include "bench/benchaim.h"
#include "platform/store/backend.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace stationsbench
{

// A database made for the bench and dropped with this, whatever connects to it still.
class Database
{
public:
    // None made when `prefix` is null.
    explicit Database(const char *prefix)
        : m_name(QByteArray(prefix) + '_' + QByteArray::number(QCoreApplication::applicationPid()))
        , m_ok(prefix && barepq::makeDatabase(m_name.toStdString()))
    {
    }
    ~Database()
    {
        if (!m_ok)
            return;
        if (PGconn *admin = PQconnectdb("dbname=postgres")) {
            barepq::exec(admin, "DROP DATABASE IF EXISTS " + m_name.toStdString() + " WITH (FORCE)");
            PQfinish(admin);
        }
    }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    bool ok() const { return m_ok; }
    QString conninfo() const { return QStringLiteral("dbname=") + QString::fromUtf8(m_name); }

private:
    QByteArray m_name;
    bool m_ok;
};

// The cluster (barepq::Cluster), a database of the bench's own and a data folder the store takes to
// it (store::setServer), for the length of the bench.
class Office
{
public:
    explicit Office(const char *prefix)
        : m_cluster(QStringLiteral(KM_SOURCE_DIR))
        , m_database(m_cluster.ok() ? prefix : nullptr)
        , m_dir(QDir::tempPath() + QStringLiteral("/kmbench-XXXXXX"))
    {
        if (ok())
            store::setServer(conninfo(), folder());
    }
    ~Office() { store::clearServer(); }
    Office(const Office &) = delete;
    Office &operator=(const Office &) = delete;
    bool ok() const { return m_cluster.ok() && m_database.ok() && m_dir.isValid(); }
    QString conninfo() const { return m_database.conninfo(); }
    QString folder() const { return m_dir.path(); }

private:
    barepq::Cluster m_cluster;
    Database m_database;
    QTemporaryDir m_dir;
};

// Runs this program once for each argument list at the same time and waits for all: the wall time
// in ms until the last ends, -1 when one failed or ran past `timeoutMs`.
inline double runStations(const std::vector<QStringList> &stations, int timeoutMs)
{
    std::vector<std::unique_ptr<QProcess>> p;
    QElapsedTimer t;
    t.start();
    for (const QStringList &args : stations) {
        p.push_back(std::make_unique<QProcess>());
        p.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.back()->start(QCoreApplication::applicationFilePath(), args);
    }
    bool ok = true;
    for (auto &proc : p)
        ok = proc->waitForFinished(timeoutMs) && proc->exitStatus() == QProcess::NormalExit && proc->exitCode() == 0
            && ok;
    return ok ? double(t.nsecsElapsed()) / 1e6 : -1;
}

// Records the two stations' throughput against the one's as the bench's figure: whether it is at
// least `aim`.
inline bool recordThroughput(const char *figure, double ratio, double aim)
{
    const bool met = ratio >= aim;
    char value[32], want[32];
    std::snprintf(value, sizeof value, "%.2f", ratio);
    std::snprintf(want, sizeof want, "at least %gx", aim);
    benchaim::record(figure, value, want, met);
    return met;
}

} // namespace stationsbench
