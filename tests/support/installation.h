#pragma once

// A throw-away installation in a temporary folder, for the tests and the benches alike: a fresh
// startup INI names the folder, the system globals start afresh on it and its first company folder
// exists. It reports a failure by throwing, so a bench needs no test framework; a test takes it
// through `InstallationTest` (installationtest.h), which turns the throw into a failure.
// A test program run on the test server (testserver.h) keeps the installation's tables in a database
// of its own there, named in startup.ini by a service of the home's service file as an office would;
// the folder, the home and the INIs stay local.

#include "data/kmdata.h"
#include "data/system.h"
#include "platform/rt/inifile.h"
#include "platform/rt/timezone.h"
#include "platform/store/backend.h"
#include "tests/support/fixtureerror.h"
#include "tests/support/testserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace testsupport
{

struct InstallationOptions {
    const char *user = "ALICE";
    // A bench has no test home: it keeps its settings, runtime and temporary files in the folder too,
    // and the installation in a sub-folder of it, away from them.
    bool ownHome = false;
    // The installation starts as a first start: on the run's server its database is a copy of the
    // run's seeded one (testserver.h), where the run has it.
    bool firstStart = false;
    // On the server: the database of this name, kept after the installation (the seeded one).
    const char *keptDatabase = nullptr;
};

// A bench's installation: the user "BENCH", in a home of its own.
inline constexpr InstallationOptions kBench { "BENCH", true };

class TempInstallation
{
public:
    // Only the folder; make() lays the installation in it.
    TempInstallation() = default;
    explicit TempInstallation(const InstallationOptions &options) { make(options); }
    // The process's tables go back to SQLite files: a later test never reaches for the dropped database.
    ~TempInstallation()
    {
        if (m_server)
            store::clearServer();
        // The process's settings, runtime and temporary files go back where they were: the next
        // installation of a bench must not make its folder inside this one's, which goes now.
        for (auto it = m_savedEnv.rbegin(); it != m_savedEnv.rend(); ++it) {
            const auto &[name, value] = *it;
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
    }
    TempInstallation(const TempInstallation &) = delete;
    TempInstallation &operator=(const TempInstallation &) = delete;

    void make(const InstallationOptions &options = {})
    {
        if (!dir.isValid())
            throw FixtureError("no temporary folder: " + dir.errorString().toStdString());
        m_install = dir.path() + u'/';
        if (options.ownHome) {
            rt::keepLocalTimeZone(); // as the programs start
            for (const char *name : { "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR", "PGSERVICEFILE" })
                m_savedEnv.emplace_back(
                    name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
            qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
            qputenv("XDG_RUNTIME_DIR", QByteArray());
            qputenv("TMPDIR", dir.path().toUtf8());
            m_install += QStringLiteral("install/");
        }
        if (!QDir().mkpath(data()))
            throw FixtureError("cannot make " + data().toStdString());
        const QString ini = kmdata::startupIniPath();
        QDir().mkpath(QFileInfo(ini).absolutePath());
        QFile::remove(ini);
        if (!rt::writeIni(ini, QStringLiteral("STARTUP"), QStringLiteral("INSTALL_DIR"), m_install).ok())
            throw FixtureError("cannot write " + ini.toStdString());
        if (const QString cluster = testServerFile(); !cluster.isEmpty())
            onServer(cluster, ini, options);
        GV_CSYSTEM.KM = {};
        GV_CSYSTEM.UP = {};
        GV_CSYSTEM.FM = {};
        GV_CSYSTEM.oids().reset();
        GV_CSYSTEM.INIT();
        GV_CSYSTEM.UP.USERID = options.user;
    }

    // The installation folder and its first company's folder, each ending in '/'.
    QString install() const { return m_install; }
    QString data() const { return m_install + QStringLiteral("00000001/"); }

    QTemporaryDir dir;

    // The database on the test server, or none on SQLite.
    const TestDatabase *server() const { return m_server.get(); }

private:
    void onServer(const QString &cluster, const QString &ini, const InstallationOptions &options)
    {
        m_server.reset();
        m_server = std::make_unique<TestDatabase>(
            cluster, options.firstStart ? kSeededDatabase : nullptr, options.keptDatabase);
        // A bench's home is the user's own: its service file goes in the folder instead.
        QString serviceFile = QDir::homePath() + QStringLiteral("/.pg_service.conf");
        if (options.ownHome) {
            serviceFile = dir.filePath(QStringLiteral("pg_service.conf"));
            qputenv("PGSERVICEFILE", serviceFile.toUtf8());
        }
        QFile service(serviceFile);
        if (!service.open(QIODevice::Append) || service.write(m_server->serviceSection()) < 0)
            throw FixtureError("cannot write " + serviceFile.toStdString());
        service.close();
        const QString name = QString::fromLatin1(m_server->name());
        if (!rt::writeIni(ini, QStringLiteral("STARTUP"), QStringLiteral("BACKEND"), QStringLiteral("postgresql")).ok()
            || !rt::writeIni(ini, QStringLiteral("STARTUP"), QStringLiteral("PG_SERVICE"), name).ok())
            throw FixtureError("cannot write " + ini.toStdString());
    }

    QString m_install;
    std::unique_ptr<TestDatabase> m_server;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_savedEnv;
};

} // namespace testsupport
