#pragma once

// A PostgreSQL cluster of one test's own (scripts/pgtest.sh), for a test that restarts, halts and
// resumes its server while the program runs: the shared cluster of the run must not go away under
// the other tests. The test's target defines KM_SOURCE_DIR.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

namespace testsupport
{

class OwnCluster
{
public:
    OwnCluster() = default;
    OwnCluster(const OwnCluster &) = delete;
    OwnCluster &operator=(const OwnCluster &) = delete;
    ~OwnCluster()
    {
        if (m_started)
            (void)run("stop");
    }

    // Starts it and points this process's libpq at it (PGHOST, PGPORT ...).
    bool start()
    {
        if (!run("start"))
            return false;
        m_started = true;
        QFile f(m_state);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const int eq = line.indexOf('=');
            if (eq > 0 && line.startsWith("PG"))
                ::setenv(line.left(eq).constData(), line.mid(eq + 1).trimmed().constData(), 1);
        }
        return true;
    }

    // "restart" (as an office's server restarts), "halt" (stopped, kept), "kill" (its postmaster
    // killed, as a crash would; kept) or "resume".
    bool run(const char *command) const
    {
        return QProcess::execute(QStringLiteral("bash"),
                   { QStringLiteral(KM_SOURCE_DIR "/scripts/pgtest.sh"), QString::fromLatin1(command), m_state })
            == 0;
    }

    // The file the test server's fixtures read (KM_PGTEST_ENV).
    const QString &stateFile() const { return m_state; }

    // Installations made from now on go on this cluster (installation.h), until installLocally().
    void installHere() const
    {
        qputenv("KM_TEST_BACKEND", "postgresql");
        qputenv("KM_PGTEST_ENV", m_state.toUtf8());
    }
    static void installLocally()
    {
        qunsetenv("KM_TEST_BACKEND");
        qunsetenv("KM_PGTEST_ENV");
    }

private:
    QTemporaryDir m_work;
    QString m_state = m_work.filePath(QStringLiteral("cluster.env"));
    bool m_started = false;
};

} // namespace testsupport
