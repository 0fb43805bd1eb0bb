#pragma once

// Two workstations of one office for the concurrency tests. On SQLite the stations are processes
// on this machine that share its installation, as kmmain and the agent do. On the test server the
// office is a database of its own on the throw-away cluster, and each station a process with its
// own home, its own startup.ini and its own installation folder, naming that database by a service
// of its own service file, as a second workstation would.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport
{

class Office
{
public:
    // On the server: makes the office's database (see ok()).
    Office();
    ~Office();
    Office(const Office &) = delete;
    Office &operator=(const Office &) = delete;

    bool server() const { return m_server; }
    // Empty when the office is ready; else why not.
    const QString &failure() const { return m_failure; }

    // Makes this process a station of the office: on the server, its startup.ini (which names
    // `installDir` already) gets the server and the system starts again on it.
    void joinHere();

    // A station's environment: on the server a home, configuration, runtime folder and
    // installation folder of its own; on SQLite this process's own.
    QProcessEnvironment station(const QString &name);

    // Starts `program` with `arguments` as each of two stations at once and waits for both; the
    // exit codes (-1 for a crash or time-out), standard output of each in `out`.
    std::pair<int, int> runTwo(const QString &program, const QStringList &first, const QStringList &second,
        QStringList *out = nullptr, int timeoutMs = 300000);

private:
    void writeService(const QString &home) const;
    bool m_server = false;
    QString m_failure;
    QByteArray m_database;
    QTemporaryDir m_dir;
};

} // namespace testsupport
