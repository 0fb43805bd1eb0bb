// Workstations that log in to the office's server under a role other than the installation's owner.
// Where the installation's tables are there but the role may not use them, one plain box says which
// schemas or tables, and the login ends as a refused one; the rights the read-me gives such a role are
// enough to work, on the tables the owner makes later too. Each case has a cluster of its own
// (scripts/pgtest.sh), where it makes its roles.

#include "sysfixture.h"

#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/userlog.h"
#include "platform/rt/sealed.h"
#include "sys/checkaccess.h"
#include "sys/login.h"
#include "sys/overwrite.h"
#include "tests/support/cutproxy.h"
#include "tests/support/owncluster.h"
#include "tools/upgrade/keycommands.h"

#include <QBuffer>
#include <QProcess>
#include <QTextStream>

#include <libpq-fe.h>

namespace
{

class OfficeRole : public Installation
{
protected:
    testsupport::OwnCluster server;

    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << "no throw-away PostgreSQL cluster";
        server.installHere();
        // The first start, under the cluster's own role: the owner of the installation's tables.
        Installation::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(installation.server());
        m_database = installation.server()->name();
    }

    void TearDown() override { testsupport::OwnCluster::installLocally(); }

    // Runs SQL on `database` (the installation's) as the owner; "" or the server's complaint.
    QString asOwner(const QByteArray &sql, QByteArray database = {})
    {
        const QByteArray conninfo = "dbname=" + (database.isEmpty() ? m_database : database);
        PGconn *c = PQconnectdb(conninfo.constData());
        QString failure;
        if (PQstatus(c) == CONNECTION_OK) {
            PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
            PGresult *r = PQexec(c, sql.constData());
            if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
                failure = QString::fromUtf8(PQerrorMessage(c));
            PQclear(r);
        } else {
            failure = QString::fromUtf8(PQerrorMessage(c));
        }
        PQfinish(c);
        return failure;
    }

    // From now on the programs reach `database` as `role`, by a service of their own in the user's
    // service file, as such a workstation would.
    void workAs(const QByteArray &role, QByteArray database = {})
    {
        const QByteArray service = "office_" + role;
        QFile file(QDir::homePath() + QStringLiteral("/.pg_service.conf"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("[" + service + "]\nhost=" + qgetenv("PGHOST") + "\nport=" + qgetenv("PGPORT") + "\nuser=" + role
            + "\ndbname=" + (database.isEmpty() ? m_database : database) + "\n");
        file.close();
        ASSERT_TRUE(rt::writeIni(kmdata::startupIniPath(), QStringLiteral("STARTUP"), QStringLiteral("PG_SERVICE"),
            QString::fromLatin1(service))
                        .ok());
    }

    // The main program's start and login: the system object, the first start's check, then the
    // login window, where the pre-installed account logs in to the example database. Whether the
    // window showed.
    std::int16_t mainLogin(bool &windowShown)
    {
        ui::ScriptedWindows windows;
        windowShown = false;
        windows.on(QStringLiteral("Login"), [&](ui::WindowManager &w) {
            windowShown = true;
            auto &login = static_cast<LoginWindow &>(w);
            login.userIdField()->setText(kmdata::preinstalledUserId());
            login.passwordField()->setText(kmdata::defaultPassword());
            login.pressOk();
        });
        GV_CSYSTEM.INIT();
        kmsys::firstStart();
        return Login(QStringLiteral("kmmain.exe"), QStringLiteral("Kestrova Solo - Login"));
    }

    std::int64_t logOns()
    {
        abc::FileManager &log = kmdata::Access_USERLOG(ctx);
        std::int64_t n = 0;
        if (!GV_CHKOPEN.OPENFILE(log).ok())
            return -1;
        log.set(0);
        while (log.next().ok())
            n += log.rec<kmdata::USERLOG_Record>().SRC_MODULE == "_LI";
        return n;
    }

    QByteArray m_database;
};

TEST_F(OfficeRole, ARoleWithoutRightsIsToldOnceWhichAndItsLoginEnds)
{
    struct Case {
        const char *role;
        const char *grants;
        const char *says;
        bool windowShows;
    };
    const Case cases[] = {
        { "clerk1", "", "may not use the schema install", false },
        { "clerk2", "GRANT USAGE ON SCHEMA install, c00000001 TO clerk2",
            "has no rights on", false },
        { "clerk3",
            "GRANT USAGE ON SCHEMA install TO clerk3; GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA "
            "install TO clerk3",
            "may not use the schema c00000001", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.role);
        ASSERT_EQ(asOwner(QByteArray("CREATE ROLE ") + c.role + " LOGIN; " + c.grants), QString());
        workAs(c.role);
        boxes.clear();
        bool shown = false;
        EXPECT_EQ(mainLogin(shown), 1);
        EXPECT_EQ(shown, c.windowShows);
        ASSERT_EQ(boxes.count(), 1) << boxes.texts().join(u'\n').toStdString();
        const QString text = boxes.last().text;
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.role)) && text.contains(QString::fromLatin1(c.says)))
            << text.toStdString();
        for (const char *never : { ".tps", "relation", "SELECT", "LINE", "File System Error" })
            EXPECT_FALSE(text.contains(QString::fromLatin1(never))) << text.toStdString();
    }
}

// The rights the read-me gives a role of its own, as it gives them, in an installation whose owner is
// an ordinary role: the role logs in and works, the tables it makes are the owner's to use and
// change, and the tables the owner makes later are the role's. A role that acts as the owner needs
// none of them.
TEST_F(OfficeRole, TheRightsTheReadMeGivesAreEnoughToWork)
{
    // The installation handed to an owner that is no superuser, as an office's is.
    ASSERT_EQ(asOwner("CREATE ROLE kestrova LOGIN; DO $$ DECLARE r record; BEGIN FOR r IN SELECT n.nspname, "
                      "c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname IN "
                      "('install', 'c00000001') AND c.relkind = 'r' LOOP EXECUTE format('ALTER TABLE %I.%I OWNER TO "
                      "kestrova', r.nspname, r.relname); END LOOP; FOR r IN SELECT p.oid::regprocedure AS f FROM "
                      "pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname IN ('install', "
                      "'c00000001') LOOP EXECUTE format('ALTER FUNCTION %s OWNER TO kestrova', r.f); END LOOP; END $$; "
                      "ALTER SCHEMA install OWNER TO kestrova; ALTER SCHEMA c00000001 OWNER TO kestrova"),
        QString());
    // The read-me's statements.
    ASSERT_EQ(asOwner("CREATE ROLE anna LOGIN; "
                      "GRANT USAGE, CREATE ON SCHEMA install, c00000001 TO anna; "
                      "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA install, c00000001 TO anna; "
                      "ALTER DEFAULT PRIVILEGES FOR ROLE kestrova IN SCHEMA install, c00000001 "
                      "GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO anna; "
                      "ALTER DEFAULT PRIVILEGES FOR ROLE anna IN SCHEMA install, c00000001 "
                      "GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO kestrova; "
                      "GRANT anna TO kestrova"),
        QString());
    workAs("anna");
    bool shown = false;
    ASSERT_EQ(mainLogin(shown), 0) << boxes.texts().join(u'\n').toStdString();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    abc::Context as(kmdata::registry());
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(as);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
    contacts.PRIMEFIELDS();
    contacts.rec<kmdata::KM_CONTACT_Record>().NAME1 = "Added by anna";
    EXPECT_TRUE(contacts.insert().ok());
    EXPECT_EQ(logOns(), 1);

    const auto run = [this](const char *role, const char *sql) {
        const QByteArray conninfo = "user=" + QByteArray(role) + " dbname=" + m_database;
        PGconn *c = PQconnectdb(conninfo.constData());
        PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
        PGresult *r = PQexec(c, sql);
        const ExecStatusType st = PQresultStatus(r);
        const QString failure = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK ? QString() : QString::fromUtf8(PQerrorMessage(c));
        PQclear(r);
        PQfinish(c);
        return failure;
    };
    // The number series the login made under anna, and her contact, are the owner's to use and change.
    EXPECT_EQ(run("anna", "DO $$ BEGIN IF (SELECT tableowner FROM pg_tables WHERE schemaname = 'c00000001' AND "
                          "tablename = 'sys_ano') <> 'anna' THEN RAISE EXCEPTION 'not made by anna'; END IF; END $$"),
        QString());
    EXPECT_EQ(run("kestrova", "SELECT count(*) FROM c00000001.sys_ano; SELECT count(*) FROM c00000001.km_contact; "
                              "ALTER TABLE c00000001.sys_ano ADD COLUMN later integer"),
        QString());
    EXPECT_EQ(run("kestrova", "CREATE TABLE c00000001.made_later (n integer)"), QString());
    EXPECT_EQ(run("anna", "INSERT INTO c00000001.made_later VALUES (1); SELECT n FROM c00000001.made_later"), QString());

    // A role that acts as the owner.
    ASSERT_EQ(asOwner("CREATE ROLE bob LOGIN; GRANT kestrova TO bob; ALTER ROLE bob SET role = 'kestrova'"), QString());
    workAs("bob");
    boxes.clear();
    ASSERT_EQ(mainLogin(shown), 0) << boxes.texts().join(u'\n').toStdString();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
}

// A right read while the server is away is no refusal: the administrator hears once that it could
// not be read, never that the right is not theirs; once the server is back it reads as it is.
TEST_F(OfficeRole, ARightThatCannotBeReadIsToldAsSuchAndNotAsARefusal)
{
    testsupport::CutProxy proxy;
    ASSERT_TRUE(proxy.start());
    workAs("kmtest");
    bool shown = false;
    ASSERT_EQ(mainLogin(shown), 0) << boxes.texts().join(u'\n').toStdString();
    // As every function checks its right.
    const auto allowed = [] {
        if (accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 10300)))
            return true;
        OverWrite2(QString(), QString(), noAccessText());
        return false;
    };
    boxes.clear();
    EXPECT_TRUE(allowed());
    proxy.setDown(true);
    EXPECT_FALSE(allowed());
    // Back: the checks that cannot read them yet tell nothing more, and the rights read again.
    proxy.setDown(false);
    int checks = 1;
    while (!allowed() && checks < 100000)
        ++checks;
    ASSERT_EQ(boxes.count(), 1) << boxes.texts().join(u'\n').toStdString();
    for (const char *never : { "no access", ".tps", "File" })
        EXPECT_FALSE(boxes.last().text.contains(QString::fromLatin1(never))) << boxes.last().text.toStdString();
    boxes.clear();
    EXPECT_TRUE(allowed());
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(u'\n').toStdString();
}

// The user log's entry is written beside the user's step: when the server cuts it, the step goes
// on with no box of the server's, and the step after it shows its own words.
TEST_F(OfficeRole, AUserLogEntryTheServerCutsShowsNoBox)
{
    testsupport::CutProxy proxy;
    ASSERT_TRUE(proxy.start());
    workAs("kmtest");
    bool shown = false;
    ASSERT_EQ(mainLogin(shown), 0) << boxes.texts().join(u'\n').toStdString();
    const std::int64_t before = logOns();
    boxes.clear();
    proxy.setDown(true);
    SF_ADDUSERLOG(1, QString(), QStringLiteral("beside a step"));
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(u'\n').toStdString();
    proxy.setDown(false);
    // The next step: a right read, and the box it ends with.
    EXPECT_TRUE(accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 10300)));
    rt::message(QStringLiteral("Done."));
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("Done.") });
    EXPECT_EQ(logOns(), before);
}

// A key command under a role without rights on the installation: one plain answer that says which
// role lacks them, and nothing written beside the installation, not even a key of its own.
TEST_F(OfficeRole, AKeyImportUnderARoleWithoutRightsSaysSoOnceAndWritesNothing)
{
    const QString key = install() + QStringLiteral("kestrova.key");
    const QString exported = dir.filePath(QStringLiteral("office-key.txt"));
    QString error;
    ASSERT_TRUE(rt::exportSealingKey(key, exported, false, &error)) << error.toStdString();
    // A workstation that has no key yet.
    ASSERT_TRUE(QFile::remove(key));
    rt::dropSealingKey();
    ASSERT_EQ(asOwner("CREATE ROLE clerk LOGIN"), QString());
    workAs("clerk");
    QProcess tool;
    tool.start(QStringLiteral(KM_UPGRADE_PROGRAM),
        { QStringLiteral("importkey=") + exported, QStringLiteral("user=") + kmdata::preinstalledUserId(),
            QStringLiteral("pwd=-") });
    tool.write(kmdata::defaultPassword().toUtf8() + '\n');
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(60000));
    const QString said = QString::fromUtf8(tool.readAllStandardError()) + QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_EQ(tool.exitCode(), 1) << said.toStdString();
    EXPECT_EQ(said.count(QStringLiteral("lacks rights")), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("clerk"))) << said.toStdString();
    for (const char *never : { ".tps", "Disk Error", "ERROR", "Invalid user", "relation" })
        EXPECT_FALSE(said.contains(QString::fromLatin1(never))) << said.toStdString();
    EXPECT_EQ(QDir(install()).entryList({ QStringLiteral("kestrova.key*") }, QDir::Files | QDir::Hidden), QStringList());
}

// The key commands on a database that holds no installation yet (one made for a restore, say) say
// so rather than refusing the administrator's password.
TEST_F(OfficeRole, AKeyCommandOnADatabaseWithoutAnInstallationSaysSo)
{
    ASSERT_EQ(asOwner("CREATE DATABASE for_a_restore"), QString());
    workAs("kmtest", "for_a_restore");
    GV_CSYSTEM.INIT(); // as the tool starts
    QByteArray line = kmdata::defaultPassword().toUtf8() + '\n';
    QBuffer input(&line);
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    EXPECT_EQ(upgrade::RunKeyCommand({ QStringLiteral("importkey=") + dir.filePath(QStringLiteral("key.txt")),
                                         QStringLiteral("user=") + kmdata::preinstalledUserId(), QStringLiteral("pwd=-") },
                  &input, outStream, errStream),
        1);
    EXPECT_TRUE(err.contains(QStringLiteral("There is no Kestrova installation in the database of the service"))
        && err.contains(QStringLiteral("office_kmtest")))
        << err.toStdString();
}

} // namespace
