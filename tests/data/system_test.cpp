/*
 * Drives the process-wide GV_CSYSTEM object through first start, user and password checks, login
 * and access rights, then compares its fields, the system tables and the recorded message boxes
 * with what is expected. A test gets its installation from InstallTest, or writes a startup ini
 * and calls INIT itself. GV_CSYSTEM and the kmdata path globals outlive a test, so a test sets the
 * values it depends on before the call it checks. Tables are reached through a short-lived
 * context: open the file, fill the record buffer, then insert or fetch. LoginTest adds a login
 * step and a lookup in the system definitions.
 */
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/dictionary/tables/objfact.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_access.h"
#include "data/dictionary/tables/user_rpt.h"
#include "platform/rt/picture.h"
#include "platform/rt/sealed.h"
#include "tests/data/sysobject_fixture.h"
#include "tests/support/rawsql.h"
#include "util/sysinfo.h"

#include <QDate>
#include <QStandardPaths>

#include <sys/stat.h>

using sysobject_test::InstallTest;

namespace
{

// Rebuilds the date from its year and month with day 1, so 17 March gives 1 March of the same
// year.
rt::Date monthStart(rt::Date d)
{
    return rt::makeDate(rt::yearOf(d), rt::monthOf(d), 1);
}

TEST(SystemInit, WithoutStartupIniTheInstallationIsInTheUsersDataFolder)
{
    // With the ini gone, INIT has to fall back to the user's data folder; a file left behind would
    // name some other place.
    QFile::remove(kmdata::startupIniPath());
    rt::ScriptedMessages messages;
    GV_CSYSTEM.INIT();
    // The final slash belongs to the expected value: the file names below are appended to it
    // directly.
    const QString expected
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kestrova/");
    EXPECT_EQ(GV_CSYSTEM.KM.INSTALL_DIR.str(), expected);
    EXPECT_EQ(GV_CSYSTEM.KM.LOGPATH.str(), expected);
    EXPECT_EQ(GV_CSYSTEM.KM.INIFILE.str(), expected + QStringLiteral("quelmo.ini"));
    EXPECT_EQ(kmdata::GV_FP_OBJFACT.str(), expected + QStringLiteral("objfact.tps"));
    EXPECT_EQ(kmdata::GV_FP_USER_ACCESS.str(), expected + QStringLiteral("user_acc.tps"));
    EXPECT_TRUE(QFileInfo(expected + QStringLiteral("system")).isDir());
    // The system files were made on this first start.
    EXPECT_TRUE(QFileInfo::exists(expected + QStringLiteral("kestrova.db")));
    EXPECT_EQ(messages.count(), 0);
}

TEST(SystemInit, StartupIniNamesTheInstallationFolder)
{
    QTemporaryDir dir;
    rt::ScriptedMessages messages;
    struct Case {
        QString entry;
        QString expected;
    };
    const QString dataHome
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kestrova/");
    // A relative entry is resolved against the folder that holds the ini, not against the working
    // directory.
    const QString configKestrova = QFileInfo(kmdata::startupIniPath()).absolutePath();
    // A folder given with or without its final slash ends up with exactly one. An empty entry and
    // both spellings of the current folder count as no entry and lead to the data folder, while
    // "shared" becomes a subfolder beside the ini.
    const Case cases[] = {
        { dir.path(), dir.path() + u'/' },
        { dir.path() + u'/', dir.path() + u'/' },
        { QString(), dataHome },
        { QStringLiteral(".\\"), dataHome },
        { QStringLiteral("./"), dataHome },
        { QStringLiteral("shared"), configKestrova + QStringLiteral("/shared/") },
    };
    // INIT runs repeatedly on the same object, so each round must replace the folder and the table
    // paths of the round before. The sysdef path is checked as well, because it has to follow
    // INSTALL_DIR.
    for (const Case &c : cases) {
        sysobject_test::writeStartupIni(c.entry);
        GV_CSYSTEM.INIT();
        EXPECT_EQ(GV_CSYSTEM.KM.INSTALL_DIR.str(), c.expected) << c.entry.toStdString();
        EXPECT_EQ(kmdata::GV_FP_SYSDEF.str(), c.expected + QStringLiteral("sysdef.tps"));
    }
}

// Returns the permission bits alone; the mask drops the file type. A path that can't be read gives
// 0, which matches neither 0700 nor 0600, so a missing file fails the check instead of passing
// unnoticed.
mode_t modeOf(const QString &path)
{
    struct stat st {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The installation holds password hashes and the key of the sealed secrets: a first start makes it
// its owner's alone, whatever the umask.
TEST(SystemInit, AFirstStartMakesTheInstallationOwnerOnly)
{
    QTemporaryDir dir;
    rt::ScriptedMessages messages;
    // The installation is a subfolder that does not exist yet. QTemporaryDir makes its own folder
    // private to the owner, so testing that one would prove nothing about INIT.
    const QString install = dir.filePath(QStringLiteral("kestrova"));
    sysobject_test::writeStartupIni(install);
    // Under this umask a plain folder would come out as 0755 and a plain file as 0644, so the
    // modes expected below can't be a gift of the environment.
    const mode_t old = ::umask(022);
    GV_CSYSTEM.INIT();
    GV_CSYSTEM.KM.COMPANY = "00000001";
    // COMPANY is set first because it names the data folder, 00000001, whose mode is checked
    // below.
    GV_CSYSTEM.CHECKDATAFOLDER();
    abc::Context context(kmdata::registry());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_USER_SYS(context)).ok()); // the database stays open
    ::umask(old);
    EXPECT_EQ(modeOf(install), 0700u);
    EXPECT_EQ(modeOf(install + QStringLiteral("/system")), 0700u);
    EXPECT_EQ(modeOf(install + QStringLiteral("/00000001")), 0700u);
    EXPECT_EQ(modeOf(install + QStringLiteral("/kestrova.key")), 0600u);
    // SQLite removes the -wal and -shm files when the last connection closes, so they are checked
    // while the context above is still in scope.
    for (const char *f : { "kestrova.db", "kestrova.db-wal", "kestrova.db-shm" })
        EXPECT_EQ(modeOf(install + u'/' + QLatin1String(f)), 0600u) << f;
    EXPECT_EQ(messages.count(), 0);
}

// A mail-server password is sealed: it comes back whole to the code that sends it, after a restart
// too, and the database file never holds it in the clear. Under another installation's key it
// reads as blank.
TEST_F(InstallTest, ASealedPasswordRoundTripsAndNeverReachesTheFileInTheClear)
{
    // The accented letters take more than one byte in UTF-8, so the round trip covers more than
    // plain ASCII.
    const QString secret = QStringLiteral("Tr0ub4dor&3-ÉtéSecret");
    const QString data = install() + QStringLiteral("00000001/");
    // The path must be in place before the table is opened, since the manager takes its location
    // from this global.
    kmdata::GV3_FP_KM_WSVR = data + QStringLiteral("km_wsvr.tps");
    auto fileBytes = [&] {
        // On the server the table's stored passwords stand for the file's bytes.
        if (store::serverPlace(data))
            return testsupport::rawValue(data,
                QStringLiteral("SELECT SMTP_PASSWORD || '|' || POP3_PASSWORD || '|' || NEWS_PASSWORD FROM km_wsvr"))
                .toUtf8();
        QByteArray all;
        // Recent writes may still sit in the write-ahead log, so searching the main file alone
        // could miss a value in the clear. A file that can't be opened is skipped.
        for (const char *f : { "kestrova.db", "kestrova.db-wal" }) {
            QFile file(data + QLatin1String(f));
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    };
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &servers = kmdata::Access_KM_WSVR(context);
        const store::Error opened = GV_CHKOPEN.OPENFILE(servers);
        ASSERT_TRUE(opened.ok()) << opened.text().toStdString() << " / " << opened.driverText.toStdString() << " / "
                                 << messages.texts().join(QStringLiteral(" | ")).toStdString();
        servers.PRIMEFIELDS();
        auto &r = servers.rec<kmdata::KM_WSVR_Record>();
        r.ACC_NAME = "Office";
        ASSERT_TRUE(r.SMTP_PASSWORD.seal(secret));
        EXPECT_NE(r.SMTP_PASSWORD.sealedForm(), secret);
        // Set through the field descriptor (an import), a clear value is sealed too.
        const abc::TableInfo &info = kmdata::KM_WSVR::info();
        // The descriptor addresses columns by number, so the field name is first turned into the
        // index of its column.
        const int pop3 = info.fields[info.fieldIndex("POP3_PASSWORD")].firstColumn;
        info.setColumn(&r, pop3, store::Value(QStringLiteral("imported-Pw")));
        EXPECT_EQ(r.POP3_PASSWORD.reveal(), QStringLiteral("imported-Pw"));
        // Reading through the descriptor gives the stored form, not the clear one; the clear text
        // comes from reveal().
        EXPECT_NE(store::asText(info.getColumn(&r, pop3)), QStringLiteral("imported-Pw"));
        ASSERT_TRUE(servers.insert().ok());
        // Guards the searches that follow: empty bytes contain no password either and would let
        // them pass.
        ASSERT_FALSE(fileBytes().isEmpty());
        EXPECT_FALSE(fileBytes().contains(secret.toUtf8()));
    }
    // Searched again after the context has gone, because closing can move data from the log into
    // the main file.
    EXPECT_FALSE(fileBytes().contains(secret.toUtf8()));
    // The ASCII beginning is searched for separately, so a copy with its accented letters encoded
    // differently would still be found.
    EXPECT_FALSE(fileBytes().contains(QByteArray("Tr0ub4dor")));
    EXPECT_FALSE(fileBytes().contains(QByteArray("imported-Pw")));

    // Reads the one stored record through a fresh context, so the value comes from the table and
    // not from the buffer that was filled for the insert. NEWS_PASSWORD was not set and must read
    // as blank under any key.
    auto readBack = [&] {
        abc::Context context(kmdata::registry());
        abc::FileManager &servers = kmdata::Access_KM_WSVR(context);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(servers).ok());
        servers.set(0);
        EXPECT_TRUE(servers.next().ok());
        const auto &r = servers.rec<kmdata::KM_WSVR_Record>();
        EXPECT_TRUE(r.NEWS_PASSWORD.isBlank());
        return r.SMTP_PASSWORD.reveal();
    };
    EXPECT_EQ(readBack(), secret);
    // A restart loads the same key from the installation.
    rt::dropSealingKey();
    // The checks inside readBack still have to pass here: without a key the table opens and the
    // record is read, and the sealed value alone turns out empty.
    EXPECT_EQ(readBack(), QString()) << "nothing opens without the key";
    ASSERT_TRUE(rt::useSealingKey(install() + QStringLiteral("kestrova.key")));
    EXPECT_EQ(readBack(), secret);
    // Another installation's key opens nothing.
    QTemporaryDir other;
    // This folder is fresh and has no key file yet, and the call must still succeed.
    ASSERT_TRUE(rt::useSealingKey(other.filePath(QStringLiteral("kestrova.key"))));
    EXPECT_EQ(readBack(), QString());
    // The key is shared by the whole process, so the installation's own key is put back before the
    // test ends.
    ASSERT_TRUE(rt::useSealingKey(install() + QStringLiteral("kestrova.key")));
}

// Defaults that come from the options and the login: an account's country, a report's owner.
TEST_F(InstallTest, AccountsPrimeTheDefaultCountryAndReportsTheirOwner)
{
    // Both defaults are set before PRIMEFIELDS, which copies them into the record buffer at the
    // time of the call. Neither table needs to be opened for that.
    GV_CSYSTEM.FM.DEF_COUNTRY = "SG";
    GV_CSYSTEM.UP.OID = "USER-OID-1";
    abc::Context context(kmdata::registry());
    abc::FileManager &accounts = kmdata::Access_COMPANY(context);
    accounts.PRIMEFIELDS();
    EXPECT_EQ(accounts.rec<kmdata::COMPANY_Record>().COUNTRY.str(), QStringLiteral("SG"));
    abc::FileManager &reports = kmdata::Access_USER_RPT(context);
    reports.PRIMEFIELDS();
    EXPECT_EQ(reports.rec<kmdata::USER_RPT_Record>().USER_OID.str(), QStringLiteral("USER-OID-1"));
}

TEST_F(InstallTest, InitSetsTheWorkingMonthAndDefaults)
{
    const auto &km = GV_CSYSTEM.KM;
    const QDate today = QDate::currentDate();
    EXPECT_EQ(km.SYSDT, rt::fromQDate(today));
    EXPECT_EQ(km.CUR_START_DATE, rt::fromQDate(QDate(today.year(), today.month(), 1)));
    // The working month runs to its real last day: in February 2024 it is 1 to 29 February.
    EXPECT_EQ(km.CUR_END_DATE, rt::fromQDate(QDate(today.year(), today.month(), today.daysInMonth())));
    EXPECT_EQ(km.CUR_START_DATE, monthStart(km.SYSDT));
    EXPECT_EQ(km.CURRENCY, "RM");
    EXPECT_EQ(km.SYSFOLDER, "system");
    EXPECT_EQ(GV_CSYSTEM.FM.DT, "@d6");
    EXPECT_TRUE(GV_CSYSTEM.UP.USERID.isBlank());
}

TEST(SystemObject, SetFileNameTakesTheFolderTheSelectorNames)
{
    CVQXSYSTEM &s = GV_CSYSTEM;
    const QString first = QStringLiteral("/srv/app/      ");
    const QString second = QStringLiteral("/srv/app/ACME/");
    // Selector 0 takes the first folder. Trailing blanks are cut from the folder and from the file
    // name before they are joined, so no gap is left in the middle of the path.
    EXPECT_EQ(s.SETFILENAMEA(first, second, QStringLiteral("x.tps  "), 0), QStringLiteral("/srv/app/x.tps"));
    EXPECT_EQ(s.SETFILENAMEA(first, second, QStringLiteral("x.tps"), 1), QStringLiteral("/srv/app/ACME/x.tps"));
    // A selector other than 0 takes the second folder, a negative one included.
    EXPECT_EQ(s.SETFILENAMEA(first, second, QStringLiteral("x.tps"), -3), QStringLiteral("/srv/app/ACME/x.tps"));
}

TEST_F(InstallTest, BuiltInAdministratorsPassTheIdCheckAndNeverThePasswordCheck)
{
    // The id check returns 0 for these ids although no user record was added, while the password
    // check returns 2, its code for a wrong password. Trailing blanks do not make a different id.
    for (const char *id : { "KORBEL", "VQX", "KORBEL   " }) {
        EXPECT_EQ(GV_CSYSTEM.CHECKUSERID(QString::fromUtf8(id)), 0) << id;
        EXPECT_EQ(GV_CSYSTEM.CHECKPASSWORDA(QString::fromUtf8(id), QStringLiteral("anything")), 2) << id;
    }
    // Compared exactly: another spelling is an ordinary, unknown id.
    EXPECT_EQ(GV_CSYSTEM.CHECKUSERID(QStringLiteral("korbel")), 1);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(InstallTest, PasswordsAreCheckedAgainstTheStoredHash)
{
    addUser(QStringLiteral("ANNE"), QStringLiteral("Secret9"));
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &users = kmdata::Access_USER_SYS(context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(users).ok());
        // fetch looks the record up by the key value in the buffer, so ID_NO is filled first.
        users.rec<kmdata::USER_SYS_Record>().ID_NO = "ANNE";
        ASSERT_TRUE(users.fetch("PK_ID_NO").ok());
        const QString stored = users.rec<kmdata::USER_SYS_Record>().PASSWORD;
        EXPECT_TRUE(kmdata::isPasswordHash(stored));
        EXPECT_FALSE(stored.contains(QStringLiteral("Secret9")));
    }
    struct Case {
        const char *id;
        const char *password;
        int expected;
    };
    // The codes are 0 for accepted, 1 for an unknown id and 2 for a wrong password. An unknown id
    // gives 1 even with a password that is right for another user.
    const Case cases[] = {
        { "ANNE", "Secret9", 0 },
        { "ANNE", "Secret9   ", 0 }, // trailing blanks do not count
        { "ANNE", "secret9", 2 }, // case does
        { "ANNE", "Secret", 2 },
        { "ANNE", "", 2 },
        { "NOBODY", "Secret9", 1 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(GV_CSYSTEM.CHECKPASSWORDA(QString::fromUtf8(c.id), QString::fromUtf8(c.password)), c.expected)
            << c.id << " / " << c.password;
    EXPECT_EQ(GV_CSYSTEM.CHECKUSERID(QStringLiteral("ANNE")), 0);
    EXPECT_EQ(GV_CSYSTEM.CHECKUSERID(QStringLiteral("NOBODY")), 1);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(InstallTest, AnExpiredPasswordIsRefusedFromTheDayAfterItsExpiryDate)
{
    const rt::Date today = rt::today();
    // These three sit around the limit: a password expiring today still works, one that expired
    // yesterday does not, and with the limit flag at "N" a date 30 days back is ignored.
    addUser(QStringLiteral("TODAY"), QStringLiteral("pw"), "Y", today);
    addUser(QStringLiteral("YESTERDAY"), QStringLiteral("pw"), "Y", today - 1);
    addUser(QStringLiteral("NOLIMIT"), QStringLiteral("pw"), "N", today - 30);

    EXPECT_EQ(GV_CSYSTEM.CHECKUSERID(QStringLiteral("TODAY")), 0);
    EXPECT_EQ(GV_CSYSTEM.CHECKUSERID(QStringLiteral("NOLIMIT")), 0);
    // No box so far, so the single one counted below belongs to the expired user.
    EXPECT_EQ(messages.count(), 0);

    // An expired user gets the same code as an unknown id, 1; the box is what tells the two apart.
    EXPECT_EQ(GV_CSYSTEM.CHECKUSERID(QStringLiteral("YESTERDAY")), 1);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text,
        QStringLiteral("User password expired.  Please obtain a new password from your supervisor.|Expiry Date: ")
            + rt::FORMAT(today - 1, QStringLiteral("@d3")));
    EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));
    EXPECT_EQ(messages.last().icon, rt::Icon::Information);
}

TEST_F(InstallTest, PreLoginOffersTheStoredUserId)
{
    // With no stored id, the old value must be cleared and not offered again.
    GV_CSYSTEM.UP.LASTLOGINID = "STALE";
    GV_CSYSTEM.PRELOGININIT();
    EXPECT_TRUE(GV_CSYSTEM.UP.LASTLOGINID.isBlank());

    abc::Context context(kmdata::registry());
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(context);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(sysdef).ok());
    sysdef.clearBuffer();
    auto &r = sysdef.rec<kmdata::SYSDEF_Record>();
    r.OID = "X1";
    // TYPE1 and CODESTR together pick out the record that PRELOGININIT reads; the id itself is in
    // STR1.
    r.TYPE1 = "SC1";
    r.CODESTR = "SYS1";
    r.STR1 = "A_VERY_LONG_USER_ID_";
    ASSERT_TRUE(sysdef.insert().ok());
    GV_CSYSTEM.PRELOGININIT();
    // The stored id has 20 characters and the first 15 are kept.
    EXPECT_EQ(GV_CSYSTEM.UP.LASTLOGINID.str(), QStringLiteral("A_VERY_LONG_USE"));
}

// Adds the login step and a lookup by type and code, so a test can compare what a login left in
// the object with what it stored.
class LoginTest : public InstallTest
{
protected:
    // Returns a copy, because the context and its record buffer are gone when the call ends. A
    // missing record comes back as a blank one, so a caller that must tell missing from blank
    // passes found.
    kmdata::SYSDEF_Record sysdef(const char *type, const QString &code, bool *found = nullptr)
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &file = kmdata::Access_SYSDEF(context);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        auto &r = file.rec<kmdata::SYSDEF_Record>();
        r.TYPE1 = type;
        r.CODESTR = code;
        const bool ok = file.fetch("PK_TYPE1").ok();
        if (found)
            *found = ok;
        return ok ? r : kmdata::SYSDEF_Record {};
    }
    // LOGININIT takes the user from UP.USERID, so the id is set first. No password is checked on
    // this path.
    void login(const QString &id)
    {
        GV_CSYSTEM.UP.USERID = id;
        GV_CSYSTEM.LOGININIT();
    }
};

TEST_F(LoginTest, TheFirstLoginCreatesTheFieldFormatAndTheDataFolder)
{
    addUser(QStringLiteral("ANNE"), QStringLiteral("pw"));
    // Starts as true, so the assertion below proves that the lookup itself reported a missing
    // record.
    bool found = true;
    sysdef("FM1", QStringLiteral("FM1"), &found);
    ASSERT_FALSE(found);

    login(QStringLiteral("ANNE"));
    // A reference to the live object, so the checks after the second login see the new values.
    const auto &s = GV_CSYSTEM;
    EXPECT_EQ(s.KM.COMPANY, "00000001");
    EXPECT_EQ(s.KM.COMNAME, "Acme Trading");
    EXPECT_EQ(s.KM.DATAPATH.str(), install() + QStringLiteral("00000001/"));
    EXPECT_EQ(s.UP.USERGRP, "SALES");
    EXPECT_EQ(s.UP.USER_TYPE, 101);
    EXPECT_EQ(s.UP.CURRENT_YR, rt::yearOf(s.KM.SYSDT));
    EXPECT_EQ(s.UP.CURRENT_PRD, rt::monthOf(s.KM.SYSDT));
    EXPECT_TRUE(QFileInfo(install() + QStringLiteral("00000001")).isDir());

    const kmdata::SYSDEF_Record fm1 = sysdef("FM1", QStringLiteral("FM1"), &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(fm1.STR1, "@d6");
    EXPECT_EQ(fm1.SYSTEM18, "MY");
    EXPECT_EQ(fm1.DESC3, "Malaysia");
    EXPECT_FALSE(fm1.OID.isBlank());
    EXPECT_EQ(s.FM.DEF_COUNTRY, "MY");

    // A stored format is read at the next login.
    GV_CSYSTEM.FM.DT = "@d17";
    GV_CSYSTEM.FM.DEF_COUNTRY = "SG";
    GV_CSYSTEM.FM.DEF_COUNTRY_NAME = "Singapore";
    // Writes the format held in FM to the stored FM1 record; 0 means it succeeded.
    EXPECT_EQ(GV_CSYSTEM.UPDATEFIELDFORMATVAL(), 0);
    // Emptied in memory, so the values found after the next login must have come from the stored
    // record.
    GV_CSYSTEM.FM = {};
    login(QStringLiteral("ANNE"));
    EXPECT_EQ(s.FM.DT, "@d17");
    EXPECT_EQ(s.FM.DEF_COUNTRY_NAME, "Singapore");
    // The same OID shows that the existing record was updated and not replaced by a second one.
    EXPECT_EQ(sysdef("FM1", QStringLiteral("FM1")).OID, fm1.OID);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(LoginTest, EachLoginReservesAnObjectIdBlock)
{
    login(QStringLiteral("VQX"));
    // The installation is new, so numbering starts at 1, 1, 1. The next login raises the last part
    // to 2 and leaves the others alone.
    EXPECT_EQ(GV_CSYSTEM.oids().block(), (kmdata::OidBlock { 1, 1, 1 }));
    EXPECT_EQ(GV_CSYSTEM.UP.USERGRP, "ADMIN");
    EXPECT_EQ(GV_CSYSTEM.UP.USER_TYPE, 1);
    EXPECT_EQ(GV_CSYSTEM.UP.CHKPERIODMETHOD, "N");
    login(QStringLiteral("VQX"));
    EXPECT_EQ(GV_CSYSTEM.oids().block(), (kmdata::OidBlock { 1, 1, 2 }));
}

TEST_F(LoginTest, AnUnreadableUserIsToldAndTheLoginGoesOn)
{
    // A value that differs from the fixture's database, to show that a failed read of the user
    // leaves the current one in place.
    GV_CSYSTEM.KM.COMPANY = "00000009";
    login(QStringLiteral("GHOST"));
    ASSERT_GE(messages.count(), 1);
    EXPECT_EQ(messages.shown().first().text,
        QStringLiteral("Unable to read user_sys record.|ID=GHOST|Error: Record Not Found"));
    EXPECT_EQ(messages.shown().first().icon, rt::Icon::None);
    EXPECT_EQ(GV_CSYSTEM.KM.COMPANY, "00000009");
    // The login completed: field format and block are there.
    EXPECT_EQ(GV_CSYSTEM.FM.DEF_COUNTRY, "MY");
    EXPECT_EQ(GV_CSYSTEM.oids().block(), (kmdata::OidBlock { 1, 1, 1 }));
}

TEST_F(LoginTest, TheWorkstationIsKeptWithoutTakingAnotherUsersDatabaseList)
{
    addUser(QStringLiteral("ANNE"), QStringLiteral("pw"));
    addUser(QStringLiteral("BOB"), QStringLiteral("pw"));
    QString computer;
    VQXAPI_GETCOMPUTERNAME(computer);
    {
        // Anne may open DEMO and SALES only; her record names this computer from an earlier login.
        abc::Context context(kmdata::registry());
        abc::FileManager &file = kmdata::Access_SYSDEF(context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        auto &r = file.rec<kmdata::SYSDEF_Record>();
        r.OID = "ANNE-SY5";
        r.TYPE1 = "SY5";
        r.CODESTR = "ANNE";
        r.DESC1 = computer;
        r.MEMO1 = "DEMO#SALES#";
        ASSERT_TRUE(file.insert().ok());
    }

    // Bob logs in on the computer that Anne's record names. A lookup by computer would land on her
    // record and hand him her list, so the record has to be found by user id.
    login(QStringLiteral("BOB"));
    bool found = false;
    const kmdata::SYSDEF_Record anne = sysdef("SY5", QStringLiteral("ANNE"), &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(anne.MEMO1, "DEMO#SALES#");
    EXPECT_EQ(anne.OID, "ANNE-SY5");
    const kmdata::SYSDEF_Record bob = sysdef("SY5", QStringLiteral("BOB"), &found);
    ASSERT_TRUE(found);
    // The expected name goes through the same 40-character text type, so a longer computer name is
    // cut alike on both sides.
    EXPECT_EQ(bob.DESC1.str(), rt::Text<40>(computer).str());
    EXPECT_TRUE(bob.MEMO1.isBlank());
    EXPECT_EQ(bob.SYSTEM3, rt::today());
    EXPECT_EQ(bob.SYSTEM17, "Y");

    // Anne's next login refreshes her workstation data and keeps her list.
    login(QStringLiteral("ANNE"));
    const kmdata::SYSDEF_Record again = sysdef("SY5", QStringLiteral("ANNE"));
    EXPECT_EQ(again.MEMO1, "DEMO#SALES#");
    // SYSTEM17 and SYSTEM3 were left unset in the inserted record, so finding them filled proves
    // that this login updated it while MEMO1 stayed as it was.
    EXPECT_EQ(again.SYSTEM17, "Y");
    EXPECT_EQ(again.SYSTEM3, rt::today());
}

TEST_F(InstallTest, AccessRightsKeepTheirFirstDescription)
{
    GV_CSYSTEM.UPDATEUSERACCESSRIGHTQ(120, QStringLiteral("Contacts"), QStringLiteral("Yes"));
    GV_CSYSTEM.UPDATEUSERACCESSRIGHTQ(7, QStringLiteral("Change password"), QStringLiteral("Yes"));
    // The same number again replaces the right but not the description, and adds no second entry.
    GV_CSYSTEM.UPDATEUSERACCESSRIGHTQ(120, QStringLiteral("Other words"), QStringLiteral("No"));
    const auto rights = GV_CSYSTEM.USERACCESSRIGHTQ();
    ASSERT_EQ(rights.size(), 2u);
    // Number 7 was added after 120 but comes first, so the list is ordered by number and not by
    // arrival.
    EXPECT_EQ(rights[0].funcNo, 7);
    const auto contacts = GV_CSYSTEM.accessRight(120);
    ASSERT_TRUE(contacts.has_value());
    EXPECT_EQ(contacts->description, "Contacts");
    EXPECT_EQ(contacts->right, "No");
    EXPECT_FALSE(GV_CSYSTEM.accessRight(1).has_value());
}

TEST(Passwords, HashVerifyAndTheDefaultPasswordHint)
{
    const QString hash = kmdata::hashPassword(QStringLiteral("WREN"));
    ASSERT_TRUE(kmdata::isPasswordHash(hash));
    // Equal passwords give different hashes, so a stored hash can't be compared with a new one;
    // verifyPassword has to do the check.
    EXPECT_NE(hash, kmdata::hashPassword(QStringLiteral("WREN"))); // salted
    EXPECT_TRUE(kmdata::verifyPassword(hash, QStringLiteral("WREN  ")));
    EXPECT_FALSE(kmdata::verifyPassword(hash, QStringLiteral("wren")));
    EXPECT_TRUE(kmdata::isDefaultPassword(hash));
    EXPECT_FALSE(kmdata::isDefaultPassword(kmdata::hashPassword(QStringLiteral("changed"))));
    // A value in the clear is not a hash and opens nothing.
    EXPECT_FALSE(kmdata::verifyPassword(QStringLiteral("WREN"), QStringLiteral("WREN")));
    EXPECT_EQ(kmdata::preinstalledUserId(), QStringLiteral("WREN"));
}

} // namespace
