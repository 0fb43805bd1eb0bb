/*
 * Follows the way from a first start to a logged-in user, with what lies around it: the list of
 * databases, the upgrade check and the login from the command line. The tests drive LoginWindow or
 * call the login and setup functions directly, then read three traces: the message boxes, the
 * globals in GV_CSYSTEM and the records on disk. An accepted login sets the user id and writes one
 * "_LI" record to the user log, and refusals are checked against these. Records are read through
 * their file's buffer, so the key fields are set first, then fetch() fills the rest, and only then
 * may update() write.
 */
#include "sysfixture.h"

#include "data/dictionary/tables/ctrlcode.h"
#include "data/dictionary/tables/hv_fldgrp.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "data/dictionary/tables/sysconf.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_com.h"
#include "data/dictionary/tables/userlog.h"
#include "platform/rt/date.h"
#include "platform/rt/process.h"
#include "platform/store/sharedflag.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "data/framestatus.h"
#include "sys/databases.h"
#include "sys/dataversion.h"
#include "tests/support/rawsql.h"
#include "sys/login.h"

#include "shell/menubar.h"
#include "sys/menu/menubuilder.h"
#include <QLineEdit>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QSettings>

namespace
{

// Adds to the installation one window context for the login windows of a test, and helpers that
// read or change the database list and the logs behind the window's back.
class LoginRoad : public Installation
{
protected:
    ui::WindowContext wctx;

    // Replaces both texts directly, without key events, so typing alone never counts as a try;
    // that takes OK or Enter.
    void type(LoginWindow &w, const QString &id, const QString &password)
    {
        w.userIdField()->setText(id);
        w.passwordField()->setText(password);
    }

    // Reads the whole user log and counts the records marked "_LI". A log that does not open
    // counts as 0.
    std::int64_t logOns()
    {
        abc::FileManager &log = kmdata::Access_USERLOG(ctx);
        if (GV_CHKOPEN.OPENFILE(log).code)
            return 0;
        auto &rec = log.rec<kmdata::USERLOG_Record>();
        std::int64_t n = 0;
        // Puts the reading position before the first record, so that an earlier read of the same
        // file does not shorten the count.
        log.set(0);
        while (log.next().ok())
            n += rec.SRC_MODULE == "_LI";
        return n;
    }

    // The upgrade-log records of a database's folder.
    std::int64_t upgradeLog(const QString &code)
    {
        // The path of the upgrade log is a global, so it is pointed at the wanted database for one
        // count. The separate Context opens the file by that path without touching a file that ctx
        // may have open.
        const QString remembered = kmdata::GV2_FP_CTRLCODE.str();
        kmdata::GV2_FP_CTRLCODE = install() + code + QStringLiteral("/ctrlcode.tps");
        abc::Context c(kmdata::registry());
        const std::int64_t n = count(kmdata::Access_CTRLCODE(c));
        // Put back before returning, or later opens in the same test would go to this database's
        // log.
        kmdata::GV2_FP_CTRLCODE = remembered;
        return n;
    }

    // Marks a database as deleted directly in the list, without the window and its questions. With
    // a dataPath the record is also made to point elsewhere; without one its own folder stays. The
    // ASSERTs leave only this function, so a caller goes on after a failure here.
    void markDeleted(const QString &code, const QString &dataPath = QString())
    {
        abc::FileManager &list = kmdata::Access_USER_COM(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(list).ok());
        auto &uco = list.rec<kmdata::USER_COM_Record>();
        uco.COMPANY = code;
        // Fills the buffer with the stored record, so the update below changes the mark and
        // perhaps the path and keeps the other fields.
        ASSERT_TRUE(list.fetch("PK_COMPANY").ok());
        uco.SYSTEM3 = "D";
        if (!dataPath.isEmpty())
            uco.DATAPATH = dataPath;
        ASSERT_TRUE(list.update().ok());
    }
};

// The installation is already made when the test begins. It is checked as it stands and once more
// after a second firstStart(), which must add no database, user or upgrade-log record.
TEST_F(LoginRoad, FirstStartMakesTheInstallationOnceWithTheExampleDatabaseAndThePreinstalledAccount)
{
    EXPECT_TRUE(QFileInfo(install() + QStringLiteral("00000001")).isDir());
    EXPECT_EQ(upgradeLog(QStringLiteral("00000001")), 14);
    EXPECT_EQ(count(kmdata::Access_USER_COM(ctx)), 1);
    EXPECT_GT(count(kmdata::Access_SYS_ANO1(ctx)), 0);
    EXPECT_EQ(rt::readIni(GV_CSYSTEM.KM.INIFILE, QStringLiteral("Kestrova_Upgrade"), QStringLiteral("LastUpgradeVer")),
        QStringLiteral("5.10"));
    kmsys::firstStart();
    EXPECT_EQ(count(kmdata::Access_USER_COM(ctx)), 1);
    EXPECT_EQ(count(kmdata::Access_USER_SYS(ctx)), 1);
    EXPECT_EQ(upgradeLog(QStringLiteral("00000001")), 14);
    // Nothing lies beside the key it made.
    EXPECT_EQ(QDir(install()).entryList({ QStringLiteral("kestrova.key*") }, QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("kestrova.key") });

    abc::FileManager &users = kmdata::Access_USER_SYS(ctx);
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    // Sets the key for the fetch below. The record then stays in the buffer and is changed near
    // the end of the test.
    usy.ID_NO = "WREN";
    ASSERT_TRUE(users.fetch("PK_ID_NO").ok());
    EXPECT_EQ(usy.SYSTEM3, 1);
    EXPECT_NE(usy.PASSWORD.str(), QStringLiteral("WREN")) << "stored hashed";
    // The hint gives the id and password openly, and only for as long as the account still has
    // that password.
    EXPECT_EQ(kmsys::preinstalledHint(), QStringLiteral("Pre-installed user ID = WREN and password = WREN"));

    // The account starts with the default commands on its shortcut bar, shown at start.
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(sysdef).ok());
    auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
    // Empties the buffer so that nothing of a record read earlier goes into the key; type and user
    // id are then set together.
    sysdef.clearBuffer();
    def.TYPE1 = "KV3";
    def.CODESTR = "WREN";
    ASSERT_TRUE(sysdef.fetch("PK_TYPE1").ok());
    EXPECT_GE(def.MEMO1.str().size(), 15 * 11);
    EXPECT_EQ(rt::readIni(install() + QStringLiteral("system/WREN.ini"), QStringLiteral("NavigationPane"),
                  QStringLiteral("AutoOpen")),
        QStringLiteral("1"));

    // Once the password is changed the hint goes.
    usy.PASSWORD = kmdata::hashPassword(QStringLiteral("another"));
    // Writes the WREN record fetched above, now with the hash of another password. The hint
    // compares with what is stored, so it goes at once, and a window opened afterwards shows none.
    ASSERT_TRUE(users.update().ok());
    EXPECT_TRUE(kmsys::preinstalledHint().isEmpty());
    LoginWindow w(wctx, QStringLiteral("Kestrova Solo - Login"));
    ASSERT_TRUE(w.open());
    EXPECT_TRUE(w.hint().isEmpty());
}

// The user fields are kept as groups with items below them; an item is found by its group's OID
// and its own name.
TEST_F(LoginRoad, TheInstallationHoldsBothUserFieldGroupsAndGetsBackAMissingOne)
{
    abc::FileManager &groups = kmdata::Access_HV_FLDGRP(ctx);
    abc::FileManager &items = kmdata::Access_HV_FLDITM(ctx);
    EXPECT_EQ(count(groups), 2);
    EXPECT_EQ(count(items), 230);
    auto &hvf = groups.rec<kmdata::HV_FLDGRP_Record>();
    auto &item = items.rec<kmdata::HV_FLDITM_Record>();
    groups.clearBuffer();
    hvf.FIELD_GRP = "ContactProfile";
    ASSERT_TRUE(groups.fetch("PK_FIELD_GRP").ok());
    items.clearBuffer();
    // The OID comes from the group just fetched, so the group has to be read before its item.
    item.SOID = hvf.OID;
    item.FLD_NAME = "Number03";
    ASSERT_TRUE(items.fetch("PK_SOID").ok());
    EXPECT_EQ(item.TEXT_LINE.str(), QStringLiteral("Number03"));
    EXPECT_EQ(item.ENTRY_PATTERN.str(), QStringLiteral("@n_14.0"));
    EXPECT_EQ(item.FLD_TYPE, 1);

    // A group the installation lost is written again at the next start; the other stays as it is.
    groups.clearBuffer();
    hvf.FIELD_GRP = "CompanyProfile";
    ASSERT_TRUE(groups.fetch("PK_FIELD_GRP").ok());
    // Removes the group's own record only. The first seeding after it writes that one group and
    // returns 1; the second finds both there and returns 0.
    ASSERT_TRUE(groups.remove().ok());
    EXPECT_EQ(kmsys::seedFieldGroups(ctx), 1);
    EXPECT_EQ(kmsys::seedFieldGroups(ctx), 0);
    EXPECT_EQ(count(groups), 2);
}

// The plain good case: the right id and password with the one database listed. It checks what a
// login leaves behind for the rest of the program.
TEST_F(LoginRoad, ThePreinstalledAccountLogsInToTheExampleDatabase)
{
    LoginWindow w(wctx, QStringLiteral("Kestrova Solo - Login"));
    ASSERT_TRUE(w.open());
    EXPECT_EQ(w.userIdField()->text(), QStringLiteral("WREN"));
    EXPECT_EQ(w.listedCodes(), QStringList { QStringLiteral("00000001") });
    type(w, QStringLiteral("WREN"), QStringLiteral("WREN"));
    w.pressOk();
    // The mark tells how the window ended: 0 after a login, 1 when it was closed or ran out of
    // tries.
    EXPECT_EQ(w.cancelMark(), 0);
    EXPECT_TRUE(w.loggedIn());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    EXPECT_EQ(GV_CSYSTEM.UP.USERID.str(), QStringLiteral("WREN"));
    // The id stays in the globals after the login, the password does not.
    EXPECT_TRUE(GV_CSYSTEM.UP.PASSWORD.isBlank());
    EXPECT_EQ(GV_CSYSTEM.KM.COMPANY.str(), QStringLiteral("00000001"));
    // The login points the file names at the folder of the chosen database; the count of SYS_ANO
    // below reads the file this path names.
    EXPECT_EQ(kmdata::GV3_FP_SYS_ANO.str(), install() + QStringLiteral("00000001/sys_ano.tps"));
    EXPECT_EQ(logOns(), 1);
    // The new database got the installation's number series.
    abc::Context c(kmdata::registry());
    // The two counts are compared with each other, not with a fixed number, so the test holds when
    // the installation's number series change.
    EXPECT_EQ(count(kmdata::Access_SYS_ANO(c)), count(kmdata::Access_SYS_ANO1(c)));
}

TEST_F(LoginRoad, TheHelpButtonOpensTheLoginTopic)
{
    struct RecordingHelp : ui::HelpService {
        void showTopic(const QString &topic) override { topics.append(topic); }
        QStringList topics;
    } help;
    // The service is held by pointer and "help" is a local of this test, so it is taken out again
    // below while it still exists.
    ui::setHelpService(&help);
    LoginWindow w(wctx, QStringLiteral("Kestrova Solo - Login"));
    ASSERT_TRUE(w.open());
    EXPECT_TRUE(w.press(QStringLiteral("Help")));
    ui::setHelpService(nullptr);
    EXPECT_EQ(help.topics, QStringList { QStringLiteral("kestrova.chm::Getting_Started\\Databases.htm") });
    w.close();
}

// Ids built into the program are treated like unknown ones: the third try ends the window, and
// neither the log nor the globals show a user.
TEST_F(LoginRoad, ThreeWrongIdsEndTheWindowAndBuiltInIdsNeverLogIn)
{
    for (const QString &id : { QStringLiteral("KORBEL"), QStringLiteral("VQX") }) {
        LoginWindow w(wctx, QStringLiteral("Login"));
        ASSERT_TRUE(w.open());
        type(w, id, QString());
        w.pressOk();
        w.pressOk();
        EXPECT_FALSE(w.loggedIn());
        w.pressOk();
        EXPECT_EQ(w.cancelMark(), 1);
        // The boxes gather over both turns of the loop, so only the last text is compared.
        EXPECT_EQ(boxes.texts().last(), QStringLiteral("Invalid ID. Access Denied."));
    }
    EXPECT_EQ(logOns(), 0);
    EXPECT_TRUE(GV_CSYSTEM.UP.USERID.isBlank());

    // Two wrong ids and a right one go on.
    LoginWindow w(wctx, QStringLiteral("Login"));
    ASSERT_TRUE(w.open());
    type(w, QStringLiteral("NOBODY"), QStringLiteral("WREN"));
    w.pressOk();
    w.pressOk();
    type(w, QStringLiteral("WREN"), QStringLiteral("WREN"));
    w.pressOk();
    EXPECT_TRUE(w.loggedIn());
}

// The id is right here, so each refusal is for the password. The third text differs from the first
// two because it also ends the window.
TEST_F(LoginRoad, ThreeWrongPasswordsEndTheWindowWithoutALogOn)
{
    LoginWindow w(wctx, QStringLiteral("Login"));
    ASSERT_TRUE(w.open());
    type(w, QStringLiteral("WREN"), QStringLiteral("wrong"));
    w.pressOk();
    w.pressOk();
    w.pressOk();
    EXPECT_EQ(w.cancelMark(), 1);
    EXPECT_EQ(boxes.texts(),
        (QStringList { QStringLiteral("Invalid password."), QStringLiteral("Invalid password."),
            QStringLiteral("Invalid password. Access denied.") }));
    EXPECT_EQ(logOns(), 0);
}

TEST_F(LoginRoad, EachEnterOrOkIsOneTryAndTabGoesFromThePasswordToOk)
{
    LoginWindow w(wctx, QStringLiteral("Login"));
    ASSERT_TRUE(w.open());
    type(w, QStringLiteral("WREN"), QStringLiteral("wrong"));
    // One press of Enter must give one message; two would mean that the key had been handled both
    // by the field and by the OK button.
    QTest::keyClick(w.passwordField(), Qt::Key_Return);
    EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("Invalid password.")});
    EXPECT_TRUE(w.press(QStringLiteral("OKBUTTON")));
    EXPECT_EQ(boxes.texts(), (QStringList {QStringLiteral("Invalid password."), QStringLiteral("Invalid password.")}));
    // Enter in the id only moves on to the password.
    QTest::keyClick(w.userIdField(), Qt::Key_Return);
    EXPECT_EQ(boxes.texts().size(), 2);
    EXPECT_TRUE(w.isOpen()) << "two tries so far";
    // The third try is still open and is used with the right password, this time with the Enter
    // key of the number pad.
    type(w, QStringLiteral("WREN"), QStringLiteral("WREN"));
    QTest::keyClick(w.passwordField(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(w.loggedIn());
    EXPECT_EQ(logOns(), 1);

    // A second window, because the first is finished with its login. It shows the order of the Tab
    // key: password, OK, Cancel.
    LoginWindow again(wctx, QStringLiteral("Login"));
    ASSERT_TRUE(again.open());
    EXPECT_EQ(again.passwordField()->nextInFocusChain(), again.control(QStringLiteral("OKBUTTON")));
    EXPECT_EQ(again.control(QStringLiteral("OKBUTTON"))->nextInFocusChain(), again.control(QStringLiteral("CANCEL")));
    again.pressCancel();
}

TEST_F(LoginRoad, ADatabaseNeedsAName)
{
    ui::ScriptedWindows windows;
    LoginWindow w(wctx, QStringLiteral("Login"));
    ASSERT_TRUE(w.open());
    // The list is kept up under the id and password typed in the window, so an administrator's go
    // in before maintain().
    type(w, QStringLiteral("WREN"), QStringLiteral("WREN"));
    // Three blanks count as no name. The script ends with the form still open and nothing added,
    // so the list must be the same after maintain() returns.
    windows.on(QStringLiteral("UpdateUserCom"), [](ui::WindowManager &form) {
        form.setFieldText(QStringLiteral("NAME1"), QStringLiteral("   "));
        EXPECT_TRUE(form.press(QStringLiteral("OK")));
        EXPECT_TRUE(form.isOpen());
    });
    const QStringList before = w.listedCodes();
    w.maintain(ui::InsertRecord);
    EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("A value for DataBase Name is required.")});
    EXPECT_EQ(w.listedCodes(), before);
}

TEST_F(LoginRoad, AnExpiredPasswordRefusesTheId)
{
    addUser(QStringLiteral("OLD"), QStringLiteral("pw"));
    abc::FileManager &users = kmdata::Access_USER_SYS(ctx);
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    usy.ID_NO = "OLD";
    ASSERT_TRUE(users.fetch("PK_ID_NO").ok());
    usy.TIME_LIMIT = "Y";
    // Yesterday as the last day, with the time limit switched on: the password typed below is
    // right, so only the expiry can refuse it.
    usy.EXPIRY_DATE = rt::today() - 1;
    ASSERT_TRUE(users.update().ok());

    LoginWindow w(wctx, QStringLiteral("Login"));
    ASSERT_TRUE(w.open());
    type(w, QStringLiteral("OLD"), QStringLiteral("pw"));
    w.pressOk();
    // Stops here when there is no box, since the next line takes the first one.
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.texts().first().startsWith(QStringLiteral("User password expired.")));
    EXPECT_FALSE(w.loggedIn());
    EXPECT_EQ(logOns(), 0);
}

// The access list is split at each "#" into codes of 8 characters without their leading blanks,
// as every reader of the list splits it.
TEST_F(LoginRoad, AUserRestrictedToOtherDatabasesIsRefusedBeforeAnythingIsWritten)
{
    addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(sysdef).ok());
    auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
    sysdef.clearBuffer();
    // The user's access list is one SYSDEF record, made once here; each case below only rewrites
    // its MEMO1.
    def.OID = GV_CSYSTEM.GETOID(2);
    def.TYPE1 = "SY5";
    def.CODESTR = "CLERK";
    ASSERT_TRUE(sysdef.insert().ok());
    // Blanks go before the cut to 8: " 00000001 " becomes "00000001 " and then "00000001", which
    // is allowed. "000000019" has nine characters and is cut to "00000001", allowed too. "0000000"
    // has only seven and matches nothing.
    const struct {
        const char *list;
        bool allowed;
    } cases[] = { { "DEMO#", false }, { "DEMO#0000000#", false }, { "DEMO# 00000001 #", true },
        { "DEMO#000000019#", true } };
    for (const auto &c : cases) {
        sysdef.clearBuffer();
        def.TYPE1 = "SY5";
        def.CODESTR = "CLERK";
        ASSERT_TRUE(sysdef.fetch("PK_TYPE1").ok());
        def.MEMO1 = c.list;
        ASSERT_TRUE(sysdef.update().ok());
        // Each case starts with no boxes and a new window, so the text compared below belongs to
        // this case alone.
        boxes.clear();
        LoginWindow w(wctx, QStringLiteral("Login"));
        ASSERT_TRUE(w.open());
        type(w, QStringLiteral("CLERK"), QStringLiteral("pw"));
        w.pressOk();
        EXPECT_EQ(w.loggedIn(), c.allowed) << c.list;
        // The allowed cases come last in the table, because their logins write to the log that the
        // refused ones expect to be empty.
        if (c.allowed)
            continue;
        EXPECT_EQ(boxes.texts(),
            QStringList { QStringLiteral(
                "User has no access to this database.|Check with database administrator concerning access right.") })
            << c.list;
        EXPECT_EQ(logOns(), 0);
    }
}

// A database marked as deleted moves to the second tab. There it can be brought back or removed
// for good, but not logged in to, not even by an administrator.
TEST_F(LoginRoad, ADeletedDatabaseIsRefusedAndRestoringOrPurgingNeedsAnAdministrator)
{
    QString code;
    ASSERT_TRUE(kmsys::addDatabase(ctx, QStringLiteral("Second"), &code).ok());
    markDeleted(code);
    addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));

    LoginWindow w(wctx, QStringLiteral("Login"));
    ASSERT_TRUE(w.open());
    w.showTab(1);
    EXPECT_EQ(w.listedCodes(), QStringList { code });
    // Id and password are both right, so the refusal can come only from the mark on the database.
    type(w, QStringLiteral("WREN"), QStringLiteral("WREN"));
    w.pressOk();
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("Deleted database. Access is denied.") });
    EXPECT_FALSE(w.loggedIn());

    boxes.clear();
    // Two ways to be turned away: CLERK has the right password but is no administrator, and WREN
    // is one but gives a wrong password. Neither call gets as far as a question, and the database
    // stays listed.
    type(w, QStringLiteral("CLERK"), QStringLiteral("pw"));
    w.restoreDatabase();
    type(w, QStringLiteral("WREN"), QStringLiteral("bad"));
    w.deleteForGood();
    EXPECT_EQ(boxes.texts(),
        (QStringList { QStringLiteral("Only user with administrator access is allow to maintain database."),
            QStringLiteral("Invalid password.") }));
    EXPECT_EQ(w.listedCodes(), QStringList { code });

    type(w, QStringLiteral("WREN"), QStringLiteral("WREN"));
    // With the right password the record leaves the deleted tab and is back on the first one.
    w.restoreDatabase();
    EXPECT_TRUE(w.listedCodes().isEmpty());
    w.showTab(0);
    EXPECT_TRUE(w.listedCodes().contains(code));
}

// Typing in the list looks in the name on the first tab and in the code on the tab of deleted
// databases.
TEST_F(LoginRoad, TypingInTheListLocatesOnTheNameOrOnTheCodeOfADeletedDatabase)
{
    QStringList codes;
    // Added out of alphabetical order, so the databases get the codes 00000002, 00000003 and
    // 00000004 while their names sort otherwise.
    for (const char *name : { "Gamma", "Alpha", "Beta" }) {
        QString code;
        ASSERT_TRUE(kmsys::addDatabase(ctx, QString::fromLatin1(name), &code).ok());
        codes << code;
    }

    LoginWindow w(wctx, QStringLiteral("Login"));
    ASSERT_TRUE(w.open());
    auto *list = w.window()->findChild<QTreeWidget *>(QStringLiteral("LIST"));
    ASSERT_NE(list, nullptr);
    auto *firstLine = w.window()->findChild<QLabel *>(QStringLiteral("MSG1"));
    ASSERT_NE(firstLine, nullptr);
    EXPECT_TRUE(firstLine->text().isEmpty());

    QTest::keyClicks(list, QStringLiteral("Ga"));
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("Gamma"));

    for (const QString &code : codes)
        markDeleted(code);
    w.showTab(1);
    // Compared whole and in order: the deleted tab lists by code, and the typing below depends on
    // it.
    ASSERT_EQ(w.listedCodes(), codes);
    // The middle code, 00000003, has its first seven characters in common with its neighbours, so
    // only the last key tells it from them.
    QTest::keyClicks(list, codes[1]);
    EXPECT_EQ(list->currentItem()->text(1), codes[1]);
}

// Codes are numbers of eight digits, counted on from the example database: the next is 00000002,
// then 00000003. Each new database has its own folder and the same 14 upgrade-log records as the
// first.
TEST_F(LoginRoad, AddingADatabaseMakesItsCodeFolderAndUpgradeLog)
{
    QString code;
    ASSERT_TRUE(kmsys::addDatabase(ctx, QStringLiteral("Branch"), &code).ok());
    EXPECT_EQ(code, QStringLiteral("00000002"));
    EXPECT_TRUE(QFileInfo(install() + code).isDir());
    EXPECT_EQ(upgradeLog(code), 14);
    ASSERT_TRUE(kmsys::addDatabase(ctx, QStringLiteral("Third"), &code).ok());
    EXPECT_EQ(code, QStringLiteral("00000003"));
}

// A refused add (two administrators at once on a server) is reported on the form, which keeps the name
// typed and leaves no folder; the same OK adds the database once the list takes records again.
TEST_F(LoginRoad, AnAddTheListRefusesIsReportedOnTheFormAndLeavesNoFolder)
{
    QStringList status;
    // The writer holds a reference to "status", so it is taken out again after maintain(), before
    // the list goes.
    setFrameStatusWriter([&](const QString &text) { status << text; });
    // The trigger makes the database list refuse new records, while reading and the rest of the
    // installation go on as usual. An empty text back means that the statement ran.
    ASSERT_EQ(testsupport::rawSql(install(),
                  QStringLiteral("CREATE TRIGGER refuse_uco BEFORE INSERT ON user_com BEGIN SELECT RAISE(ABORT, "
                                 "'refused'); END;")),
        "");
    ui::ScriptedWindows windows;
    LoginWindow w(wctx, QStringLiteral("Login"));
    ASSERT_TRUE(w.open());
    type(w, QStringLiteral("WREN"), QStringLiteral("WREN"));
    const QString folder = install() + QStringLiteral("00000002");
    windows.on(QStringLiteral("UpdateUserCom"), [&](ui::WindowManager &form) {
        form.setFieldText(QStringLiteral("NAME1"), QStringLiteral("Branch"));
        EXPECT_TRUE(form.press(QStringLiteral("OK")));
        // The refusal is shown and the form keeps what was typed; nothing is left on disk.
        EXPECT_TRUE(form.isOpen());
        // The refusal is told once, and the count is still 1 after the second OK, which has
        // nothing to report.
        EXPECT_EQ(boxes.count(), 1);
        EXPECT_EQ(form.fieldText(QStringLiteral("NAME1")), QStringLiteral("Branch"));
        EXPECT_FALSE(QFileInfo::exists(folder));
        // Once the list takes records again, the same OK adds the database.
        EXPECT_EQ(testsupport::rawSql(install(), QStringLiteral("DROP TRIGGER refuse_uco;")), "");
        EXPECT_TRUE(form.press(QStringLiteral("OK")));
        EXPECT_FALSE(form.isOpen());
    });
    w.maintain(ui::InsertRecord);
    setFrameStatusWriter({});
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_TRUE(w.listedCodes().contains(QStringLiteral("00000002")));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(status.contains(QStringLiteral("Updating ....")));
}

// Two deleted databases, one in its own folder and one whose record points outside the
// installation. Both leave the list, but only the folder inside is touched.
TEST_F(LoginRoad, APermanentDeleteMovesOnlyAFolderInsideTheInstallation)
{
    QTemporaryDir outside;
    QString inside;
    QString victim;
    ASSERT_TRUE(kmsys::addDatabase(ctx, QStringLiteral("Inside"), &inside).ok());
    ASSERT_TRUE(kmsys::addDatabase(ctx, QStringLiteral("Outside"), &victim).ok());
    markDeleted(inside);
    // The path ends with a slash, like the data paths set elsewhere in this program.
    markDeleted(victim, outside.path() + u'/');

    LoginWindow w(wctx, QStringLiteral("Login"));
    ASSERT_TRUE(w.open());
    w.showTab(1);
    type(w, QStringLiteral("WREN"), QStringLiteral("WREN"));
    for (const QString &code : { inside, victim }) {
        ASSERT_TRUE(w.highlight(code));
        // The Yes is queued before each press; the button itself proposes No.
        boxes.answer(rt::Button::Yes);
        ASSERT_TRUE(w.press(QStringLiteral("PERMANENTDELETE")));
        // The warning asks with the exclamation mark, No by default.
        EXPECT_EQ(
            boxes.last().text, QStringLiteral("WARNING! Are you sure you want to permanently delete this database."));
        EXPECT_EQ(boxes.last().icon, rt::Icon::Exclamation);
        EXPECT_EQ(boxes.last().defaultButton, rt::Button::No);
    }
    EXPECT_TRUE(w.listedCodes().isEmpty());
    EXPECT_FALSE(QFileInfo(install() + inside).exists());
    // The folder is not erased but renamed: its code followed by "bak" and whatever comes after,
    // so the search takes any ending.
    const QStringList moved = QDir(install()).entryList({ inside + QStringLiteral("bak*") }, QDir::Dirs);
    EXPECT_EQ(moved.size(), 1);
    EXPECT_TRUE(QFileInfo(outside.path()).isDir()) << "a folder outside the installation stays";
}

} // namespace
// What kmmain does after a login: the frame's menu bar comes from the menu the first start loaded.
TEST_F(LoginRoad, AfterTheLoginTheFrameGetsTheInstallationsMenu)
{
    LoginWindow w(wctx, QStringLiteral("Kestrova Solo - Login"));
    ASSERT_TRUE(w.open());
    type(w, QStringLiteral("WREN"), QStringLiteral("WREN"));
    w.pressOk();
    ASSERT_TRUE(w.loggedIn());
    // Made after the login, so that the menu files are opened by the paths the login has set.
    abc::Context context(kmdata::registry());
    QMainWindow frame;
    // Has no parent when made; the frame takes ownership of it as its central widget.
    auto *mdi = new QMdiArea;
    frame.setCentralWidget(mdi);
    CMENUBUILDER builder;
    // The files must be open before LOADITEMS reads the menu from them; only then can the bar be
    // built.
    builder.OPENFILES(context);
    const std::int16_t systems[] = { CMENUBUILDER::kMainProgram };
    builder.LOADITEMS(1, systems, QStringLiteral("SM1"));
    createMenuBar(builder, frame.menuBar(), {}, MenuStandardActions::forFrame(mdi));
    QStringList menus;
    for (QAction *action : frame.menuBar()->actions())
        menus.append(action->text());
    // The texts keep their "&", which marks the access key, so the names are compared with it.
    EXPECT_TRUE(menus.contains(QStringLiteral("&File"))) << menus.join(u' ').toStdString();
    EXPECT_TRUE(menus.contains(QStringLiteral("&Help")));
}

namespace
{

// The check weighs two marks: the version stored with the data and the one in this workstation's
// ini file. The test sets and removes both in turn, with a small script in place of the upgrade
// tool, and reads from it which runs were started.
TEST_F(LoginRoad, TheUpgradeCheckRunsTheToolBesideTheProgramsOnlyWhenTheDataAreOlder)
{
    // No one logs in here, so the test sets the data path itself and has the file names made from
    // it.
    GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
    SETALLFILENAME();
    const QString ini = GV_CSYSTEM.KM.INIFILE.str();
    const QString section = QStringLiteral("Kestrova_Upgrade");
    const QString detected = QStringLiteral("New Kestrova version detected. Data upgrade require.");
    EXPECT_EQ(kmsys::dataVersion(ctx), QStringLiteral("5.10")) << "the first start marks the data";

    // Without the tool nothing runs and nothing is said.
    rt::setProgramPath(QStringLiteral("upgrade"), m_dir.filePath(QStringLiteral("missing/upgrade")));
    // 4.30 is older than the program's 5.10, so the tool would be wanted. A result that tests true
    // means the mark was not written.
    ASSERT_FALSE(kmsys::stampDataVersion(ctx, QStringLiteral("4.30")));
    EXPECT_TRUE(CheckDataUpgrade());
    EXPECT_TRUE(boxes.texts().isEmpty());

    const QString calls = m_dir.filePath(QStringLiteral("calls.txt"));
    const QString tool = m_dir.filePath(QStringLiteral("upgrade"));
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Stands in for the tool: each run adds one line with its arguments, so several runs can be
    // read back in order.
    script.write(QStringLiteral("#!/bin/sh\necho \"run $*\" >> '%1'\n").arg(calls).toUtf8());
    script.close();
    // Without the right to execute, the script could not be started as a program.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    rt::setProgramPath(QStringLiteral("upgrade"), tool);
    // Gives the runs since the last call and removes their file, so each check is read alone. An
    // empty text means that nothing ran.
    const auto ran = [&] {
        QFile log(calls);
        const QString text = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        log.close();
        QFile::remove(calls);
        return text;
    };
    // Data made before the data's mark: this workstation's marks say, as they always did.
    const auto forgetDataMark = [&] {
        // Removes the version record kept with the data. Having none is no failure, since a fetch
        // that finds nothing skips the removal; the closing check makes sure that no version is
        // left.
        abc::FileManager &sysconf = kmdata::Access_SYSCONF(ctx);
        ASSERT_FALSE(GV_CHKOPEN.OPENFILE(sysconf, QStringLiteral("S")));
        auto &rec = sysconf.rec<kmdata::SYSCONF_Record>();
        sysconf.clearBuffer();
        rec.TYPE1 = "DV1";
        rec.CODESTR = "DATA";
        if (!sysconf.fetch("PK_TYPE1"))
            ASSERT_FALSE(sysconf.remove());
        EXPECT_TRUE(kmsys::dataVersion(ctx).isEmpty());
    };
    // Removes the whole section from the ini file and writes it out at once, because the next
    // check reads the file again.
    const auto forgetOwnMarks = [&] {
        QSettings settings(ini, QSettings::IniFormat);
        settings.remove(section);
        settings.sync();
    };

    // With no mark on either side the data count as 4.30. The tool runs twice, first for the
    // company conversion and then for the upgrade, and the user is told once.
    forgetDataMark();
    forgetOwnMarks();
    EXPECT_TRUE(CheckDataUpgrade());
    EXPECT_EQ(ran(), QStringLiteral("run conv=cm425\nrun seen=4.30\n"));
    EXPECT_EQ(rt::readIni(ini, section, QStringLiteral("v425Company")), QStringLiteral("0"));
    EXPECT_EQ(boxes.texts(), QStringList { detected });

    // Current or newer by this workstation's marks: nothing runs, and the data take the mark;
    // versions count by their numbers, not as text.
    EXPECT_TRUE(rt::writeIni(ini, section, QStringLiteral("v425Company"), QStringLiteral("1")).ok());
    // Compared as text, "10.0" would come before "5.10" and start an upgrade. In each turn the
    // data get the program's own 5.10, not the higher number of the workstation.
    for (const char *current : { "5.10", "5.100", "10.0" }) {
        forgetDataMark();
        EXPECT_TRUE(rt::writeIni(ini, section, QStringLiteral("LastUpgradeVer"), QString::fromLatin1(current)).ok());
        EXPECT_TRUE(CheckDataUpgrade());
        EXPECT_EQ(ran(), QString()) << current;
        EXPECT_EQ(kmsys::dataVersion(ctx), QStringLiteral("5.10")) << current;
    }

    // The data's mark decides over this workstation's: a workstation that never ran this version
    // (no marks of its own) joining data of it runs nothing, says nothing and takes the marks.
    boxes.clear();
    // The data still have the 5.10 from the loop above; only the workstation's marks are removed.
    forgetOwnMarks();
    EXPECT_TRUE(CheckDataUpgrade());
    EXPECT_EQ(ran(), QString());
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(rt::readIni(ini, section, QStringLiteral("LastUpgradeVer")), QStringLiteral("5.10"));
    EXPECT_EQ(rt::readIni(ini, section, QStringLiteral("v425Company")), QStringLiteral("1"));
    // Older marked data run the chain only: the company conversion of 4.25 is for unmarked data,
    // even on a workstation without marks of its own.
    ASSERT_FALSE(kmsys::stampDataVersion(ctx, QStringLiteral("5.9")));
    forgetOwnMarks();
    EXPECT_TRUE(CheckDataUpgrade());
    EXPECT_EQ(ran(), QStringLiteral("run seen=5.9\n"));

    // An upgrade running elsewhere, and data a newer program upgraded: refused, told, nothing runs.
    {
        // The flag stands for an upgrade on another workstation and lasts for this block. It must
        // be gone for the next check, which is refused for a different reason.
        store::SharedFlag upgrading(install(), QString::fromLatin1(kmsys::kUpgradeFlag));
        ASSERT_TRUE(upgrading.set());
        boxes.clear();
        EXPECT_FALSE(CheckDataUpgrade());
        EXPECT_EQ(ran(), QString());
        EXPECT_EQ(boxes.texts(),
            QStringList { QStringLiteral("The data of this installation are being upgraded on another workstation.|"
                                         "Log in again when the upgrade has ended.") });
    }
    // One version above the program's 5.10: the login is refused, and the mark read at the end is
    // still 5.11, not lowered to this program's version.
    ASSERT_FALSE(kmsys::stampDataVersion(ctx, QStringLiteral("5.11")));
    boxes.clear();
    EXPECT_FALSE(CheckDataUpgrade());
    EXPECT_EQ(ran(), QString());
    EXPECT_EQ(boxes.texts(),
        QStringList { QStringLiteral("The data of this installation were upgraded to Kestrova 5.11; this workstation "
                                     "runs Kestrova 5.10.|Install Kestrova 5.11 on this workstation before logging in.") });
    EXPECT_EQ(kmsys::dataVersion(ctx), QStringLiteral("5.11"));
}

// Versions are compared number by number from the left. A missing part counts as 0, so "5.10.0"
// equals "5.10", while "5.1" is below "5.10" since 1 is less than 10. A blank at the end does not
// count, and a text without numbers is older than any version here.
TEST(Versions, CompareByTheirNumbersPartByPart)
{
    const struct {
        const char *a, *b;
        int sign;
    } cases[] = {
        { "5.9", "5.10", -1 },
        { "5.10", "5.100", -1 },
        { "10.0", "5.10", 1 },
        { "4.30", "5.10", -1 },
        { "5.10", "5.10", 0 },
        { "5.10.0", "5.10", 0 },
        { "5.10 ", "5.10", 0 },
        { "5.1", "5.10", -1 },
        { "5.10.1", "5.10", 1 },
        { "", "5.10", -1 },
        { "abc", "5.10", -1 },
    };
    for (const auto &c : cases) {
        // Only the sign of the result matters, so it is brought down to -1, 0 or 1: a result of -7
        // gives 0 - 1 = -1.
        const int got = compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << '"' << c.a << "\" against \"" << c.b << '"';
    }
}

} // namespace

namespace
{

// The same checks as in the window, but with a return value, 0 for a login and 1 for a refusal,
// and with no second try.
TEST_F(LoginRoad, TheCommandLineLoginChecksLikeTheWindowAndRefusesBuiltInIds)
{
    struct Case {
        const char *id;
        const char *password;
        const char *company;
        const char *told;
    };
    // Each row fails at one step: a built-in or unknown id, a wrong password, or a database that
    // is not in the list. The first wrong password already brings the text that the window keeps
    // for its third.
    const Case refused[] = {
        { "KORBEL", "", "00000001", "Invalid ID. Access Denied." },
        { "VQX", "VQX", "00000001", "Invalid ID. Access Denied." },
        { "NOBODY", "WREN", "00000001", "Invalid ID. Access Denied." },
        { "WREN", "wrong", "00000001", "Invalid password. Access denied." },
        { "WREN", "WREN", "00000099", "No database." },
    };
    for (const Case &c : refused) {
        boxes.clear();
        EXPECT_EQ(loginWithoutWindow(
                      QString::fromLatin1(c.id), QString::fromLatin1(c.password), QString::fromLatin1(c.company)),
            1)
            << c.id;
        EXPECT_EQ(boxes.texts(), QStringList { QString::fromLatin1(c.told) }) << c.id;
    }
    // Read after all the refusals and before the good login, which then sets the id and writes the
    // single record.
    EXPECT_TRUE(GV_CSYSTEM.UP.USERID.isBlank());
    EXPECT_EQ(logOns(), 0);

    EXPECT_EQ(loginWithoutWindow(QStringLiteral("WREN"), QStringLiteral("WREN"), QStringLiteral("00000001")), 0);
    EXPECT_EQ(GV_CSYSTEM.UP.USERID.str(), QStringLiteral("WREN"));
    EXPECT_EQ(GV_CSYSTEM.KM.COMPANY.str(), QStringLiteral("00000001"));
    EXPECT_EQ(logOns(), 1);
}

// Where startup.ini points at no installation (an empty folder; on the server an empty database),
// the agent's login says so, not that the id is invalid.
TEST_F(LoginRoad, TheCommandLineLoginWhereThereIsNoInstallationSaysSo)
{
    // A second installation, made without a user, takes the place of the fixture's for the rest of
    // this test.
    testsupport::TempInstallation empty;
    empty.make({ .user = "" });
    boxes.clear();
    EXPECT_EQ(loginWithoutWindow(QStringLiteral("WREN"), QStringLiteral("WREN"), QStringLiteral("00000001")), 1);
    ASSERT_EQ(boxes.count(), 1) << boxes.texts().join(u'\n').toStdString();
    // Only the beginning is compared, because the place named after it differs from run to run.
    EXPECT_TRUE(boxes.last().text.startsWith(QStringLiteral("There is no Kestrova installation in ")))
        << boxes.last().text.toStdString();
    EXPECT_TRUE(GV_CSYSTEM.UP.USERID.isBlank());
}

} // namespace

namespace
{

// One window is used for an add, a change and a delete, each under the administrator's id typed at
// the start.
TEST_F(LoginRoad, AnAdministratorAddsAndRenamesADatabaseFromTheLoginWindow)
{
    ui::ScriptedWindows windows;
    LoginWindow w(wctx, QStringLiteral("Login"));
    ASSERT_TRUE(w.open());
    type(w, QStringLiteral("WREN"), QStringLiteral("WREN"));
    windows.on(QStringLiteral("UpdateUserCom"), [](ui::WindowManager &form) {
        EXPECT_EQ(form.title(), QStringLiteral("Adding a DataBase Name Record"));
        EXPECT_EQ(form.window()->font().family(), QStringLiteral("Verdana"));
        form.setFieldText(QStringLiteral("NAME1"), QStringLiteral("Branch"));
        form.press(QStringLiteral("OK"));
    });
    w.maintain(ui::InsertRecord);
    EXPECT_TRUE(w.listedCodes().contains(QStringLiteral("00000002")));
    EXPECT_TRUE(QFileInfo(install() + QStringLiteral("00000002")).isDir());
    EXPECT_EQ(upgradeLog(QStringLiteral("00000002")), 14);

    // Change and delete work on the highlighted database; the message at the end names 00000001,
    // so the highlight outlasts the change.
    ASSERT_TRUE(w.highlight(QStringLiteral("00000001")));
    windows.on(QStringLiteral("UpdateUserCom"), [](ui::WindowManager &form) {
        EXPECT_EQ(form.fieldText(QStringLiteral("NAME1")), QStringLiteral("Example Database"));
        form.setFieldText(QStringLiteral("NAME1"), QStringLiteral("Head office"));
        form.press(QStringLiteral("OK"));
    });
    w.maintain(ui::ChangeRecord);
    abc::FileManager &users = kmdata::Access_USER_SYS(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(users).ok());
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    usy.ID_NO = "WREN";
    ASSERT_TRUE(users.fetch("PK_ID_NO").ok());
    // The user's record has its own copy of the database name, and a rename has to reach it.
    EXPECT_EQ(usy.USERCOMNAME1.str(), QStringLiteral("Head office"));

    // The example database is never deleted.
    w.maintain(ui::DeleteRecord);
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("00000001  is the example database.|Cannot delete.") });
    // Each script registered above has been used, so both forms really opened.
    EXPECT_EQ(windows.pending(), 0);
}

} // namespace

namespace
{

// The program can show the login window again while a user is logged in. Leaving it without a new
// login ends the earlier one, and the log must show that.
TEST_F(LoginRoad, ClosingTheWindowAfterAnEarlierLoginLogsThatUserOff)
{
    {
        // The window goes at the end of the block, but its login stays in the globals, which is
        // what the second window finds.
        LoginWindow first(wctx, QStringLiteral("Login"));
        ASSERT_TRUE(first.open());
        type(first, QStringLiteral("WREN"), QStringLiteral("WREN"));
        first.pressOk();
        ASSERT_TRUE(first.loggedIn());
    }
    LoginWindow again(wctx, QStringLiteral("Login"));
    ASSERT_TRUE(again.open());
    again.close();
    EXPECT_EQ(again.cancelMark(), 1);
    EXPECT_FALSE(again.loggedIn());
    abc::FileManager &log = kmdata::Access_USERLOG(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(log).ok());
    auto &rec = log.rec<kmdata::USERLOG_Record>();
    int logOffs = 0;
    log.set(0);
    while (log.next().ok())
        logOffs += rec.SRC_MODULE == "_LO" && rec.FUNCDESC == "Logout - Example Database";
    // Exactly one record, carrying the name of the database that was left: closing must not log
    // the user off twice.
    EXPECT_EQ(logOffs, 1);
}

} // namespace
