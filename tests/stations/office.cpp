/*
 * Gives tests two stations that work on one database. On the server the constructor creates that
 * database and the destructor drops it; in between, a service file and a startup.ini lead this
 * process (joinHere) or a child process (station, runTwo) to it. Without the server these steps do
 * nothing, and children simply inherit this process's environment.
 */
#include "tests/stations/office.h"

#include "data/kmdata.h"
#include "data/system.h"
#include "platform/rt/inifile.h"
#include "tests/platform/serverbackend.h"
#include "tests/support/fixtureerror.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libpq-fe.h>

#include <atomic>

namespace testsupport
{

namespace
{

// Written both as PG_SERVICE in startup.ini and as the section name in the service file; the two
// have to agree for the lookup to work.
constexpr const char *kService = "kmoffice";

// Only for statements that return no rows: a query with a result set ends in another status and
// would count as failed. `failure` is left alone on success.
bool run(PGconn *c, const QByteArray &sql, QString &failure)
{
    PGresult *r = PQexec(c, sql.constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        failure = QString::fromUtf8(PQerrorMessage(c));
    PQclear(r);
    return ok;
}

void writeStartup(const QString &ini, const QString &installDir, bool server)
{
    // A new station's configuration folder exists, but the folder below it that holds the ini does
    // not yet.
    QDir().mkpath(QFileInfo(ini).absolutePath());
    const auto put = [&ini](const char *key, const QString &value) {
        if (!rt::writeIni(ini, QStringLiteral("STARTUP"), QString::fromLatin1(key), value).ok())
            throw testsupport::FixtureError("cannot write " + ini.toStdString());
    };
    put("INSTALL_DIR", installDir);
    if (server) {
        put("BACKEND", QStringLiteral("postgresql"));
        put("PG_SERVICE", QString::fromLatin1(kService));
    }
}

} // namespace

Office::Office()
    : m_server(onServer())
{
    if (!m_server)
        return;
    // Process id and counter together keep names apart, between test processes and between offices
    // of one process: the second office of process 4321 is kmoffice_4321_2.
    static std::atomic<int> made { 0 };
    m_database = "kmoffice_" + QByteArray::number(QCoreApplication::applicationPid()) + "_"
        + QByteArray::number(++made);
    PGconn *admin = PQconnectdb("dbname=postgres");
    if (PQstatus(admin) != CONNECTION_OK)
        m_failure = QString::fromUtf8(PQerrorMessage(admin));
    else if (run(admin, "DROP DATABASE IF EXISTS " + m_database, m_failure))
        run(admin, "CREATE DATABASE " + m_database, m_failure);
    // libpq wants the connection object released even when connecting failed.
    PQfinish(admin);
}

Office::~Office()
{
    if (!m_server || m_database.isEmpty())
        return;
    PGconn *admin = PQconnectdb("dbname=postgres");
    QString ignored;
    // FORCE ends sessions still connected to the database, which would otherwise make the drop
    // fail.
    if (PQstatus(admin) == CONNECTION_OK)
        run(admin, "DROP DATABASE IF EXISTS " + m_database + " WITH (FORCE)", ignored);
    PQfinish(admin);
}

void Office::writeService(const QString &home) const
{
    QFile service(home + QStringLiteral("/.pg_service.conf"));
    if (!service.open(QIODevice::WriteOnly))
        return;
    service.write(QByteArray("[") + kService + "]\nhost=" + qgetenv("PGHOST") + "\nport=" + qgetenv("PGPORT")
        + "\nuser=" + qgetenv("PGUSER") + "\ndbname=" + m_database + "\n");
}

void Office::joinHere()
{
    if (!m_server)
        return;
    // The service file and the ini have to be in place before INIT starts the system again.
    writeService(QDir::homePath());
    const QString ini = kmdata::startupIniPath();
    writeStartup(ini, GV_CSYSTEM.KM.INSTALL_DIR.str(), true);
    GV_CSYSTEM.INIT();
}

QProcessEnvironment Office::station(const QString &name)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!m_server)
        return env;
    // The folder depends on the name alone, so a later call with the same name returns to the same
    // home and installation.
    const QString root = m_dir.path() + u'/' + name;
    const QString home = root + QStringLiteral("/home");
    const QString config = home + QStringLiteral("/.config");
    const QString runtime = home + QStringLiteral("/run");
    const QString install = root + QStringLiteral("/install/");
    for (const QString &folder : { config, runtime, install })
        QDir().mkpath(folder);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeService(home);
    writeStartup(config + QStringLiteral("/kestrova/startup.ini"), install, true);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return env;
}

std::pair<int, int> Office::runTwo(
    const QString &program, const QStringList &first, const QStringList &second, QStringList *out, int timeoutMs)
{
    QProcess p[2];
    const QStringList *args[2] = { &first, &second };
    for (int i = 0; i < 2; ++i) {
        p[i].setProcessEnvironment(station(QStringLiteral("station%1").arg(i + 1)));
        p[i].setProcessChannelMode(QProcess::SeparateChannels);
        p[i].setReadChannel(QProcess::StandardOutput);
    }
    // Started in a loop of their own, after both environments are ready, so that the two runs
    // overlap as far as possible.
    for (int i = 0; i < 2; ++i)
        p[i].start(program, *args[i]);
    int codes[2];
    for (int i = 0; i < 2; ++i) {
        // The waits follow one another and each has the full time-out, so the call can last about
        // twice `timeoutMs`. A program that could not be started also ends up as -1.
        const bool ended = p[i].waitForFinished(timeoutMs);
        if (!ended)
            p[i].kill(), p[i].waitForFinished(5000);
        codes[i] = ended && p[i].exitStatus() == QProcess::NormalExit ? p[i].exitCode() : -1;
        const QByteArray err = p[i].readAllStandardError();
        if (!err.isEmpty())
            fprintf(stderr, "%s", err.constData());
        // Appended in station order and never cleared here, so a caller that counts the answers
        // passes an empty list.
        if (out)
            out->append(QString::fromUtf8(p[i].readAllStandardOutput()));
    }
    return { codes[0], codes[1] };
}

} // namespace testsupport
