// The first start of an installation kept on a server: startup.ini names the server by a libpq
// service of the user's own service file, and the installation is made there as on disk.

#include "data/system.h"
#include "platform/rt/inifile.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "tests/platform/serverbackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// One answer of the server as text ("" when none).
QString ask(PGconn *c, const char *sql)
{
    PGresult *r = PQexec(c, sql);
    QString out;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
        out = QString::fromUtf8(PQgetvalue(r, 0, 0));
    PQclear(r);
    return out;
}

TEST(ServerInstallation, AFirstStartOnAnEmptyServerMakesTheInstallationThere)
{
    if (!testsupport::onServer())
        GTEST_SKIP() << "needs the test server";
    // An empty database of its own, named to the program only by a service of the user's file.
    const QByteArray database = "kmfirst_" + QByteArray::number(QCoreApplication::applicationPid());
    PGconn *admin = PQconnectdb("dbname=postgres");
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
    PQclear(PQexec(admin, QByteArray("DROP DATABASE IF EXISTS " + database).constData()));
    PGresult *made = PQexec(admin, QByteArray("CREATE DATABASE " + database).constData());
    ASSERT_EQ(PQresultStatus(made), PGRES_COMMAND_OK) << PQerrorMessage(admin);
    PQclear(made);
    QFile service(QDir::homePath() + QStringLiteral("/.pg_service.conf"));
    ASSERT_TRUE(service.open(QIODevice::WriteOnly));
    service.write(QByteArray("[kmoffice]\nhost=" + qgetenv("PGHOST") + "\nport=" + qgetenv("PGPORT") + "\nuser="
        + qgetenv("PGUSER") + "\ndbname=" + database + "\n"));
    service.close();

    QTemporaryDir install;
    const QString ini = kmdata::startupIniPath();
    QDir().mkpath(QFileInfo(ini).absolutePath());
    ASSERT_TRUE(rt::writeIni(ini, QStringLiteral("STARTUP"), QStringLiteral("INSTALL_DIR"), install.path()).ok());
    ASSERT_TRUE(rt::writeIni(ini, QStringLiteral("STARTUP"), QStringLiteral("BACKEND"), QStringLiteral("postgresql")).ok());
    ASSERT_TRUE(rt::writeIni(ini, QStringLiteral("STARTUP"), QStringLiteral("PG_SERVICE"), QStringLiteral("kmoffice")).ok());
    GV_CSYSTEM.INIT();
    KMSYS_INIT(nullptr, nullptr);
    kmsys::firstStart();
    kmsys::firstStart(); // a second start finds it made

    PGconn *c = PQconnectdb(QByteArray("dbname=" + database).constData());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    EXPECT_EQ(ask(c, "SELECT count(*) FROM install.user_com"), QStringLiteral("1"));
    EXPECT_EQ(ask(c, "SELECT count(*) FROM install.user_sys"), QStringLiteral("1"));
    EXPECT_EQ(ask(c, "SELECT count(*) FROM pg_namespace WHERE nspname = 'c00000001'"), QStringLiteral("1"));
    EXPECT_EQ(ask(c, "SELECT count(*) FROM install.km_layout WHERE tbl = 'user_sys'"), QStringLiteral("1"));
    // Only the INIs and the key stay in the local folder: no database file there.
    EXPECT_FALSE(QFileInfo::exists(install.filePath(QStringLiteral("kestrova.db"))));
    PQfinish(c);
    PQclear(PQexec(admin, QByteArray("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)").constData()));
    PQfinish(admin);
}

} // namespace
