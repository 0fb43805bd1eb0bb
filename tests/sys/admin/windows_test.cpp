/*
 * Drives the user and password windows through scripts and checks both what they show and what
 * they store. A test registers a script for each window it expects, then calls BrowseSystemUser or
 * BrowseChangePassword; the script of the list presses a button that opens the form, and the form
 * has a script of its own. Results are read once the browse call has returned, from the collected
 * messages and from the tables. The logged-in user and his type are global state, so the fixture
 * sets them before each test and resets the type afterwards.
 */
#include "tests/sys/admin/adminfixture.h"

#include "data/dictionary/tables/sys_function.h"
#include "data/dictionary/tables/sysdef.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/admin/userwindows.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "util/datepicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QTest>
#include <QTimer>

namespace
{

// Each test begins with an ADMIN user in the table and an administrator logged in. Tests about
// ordinary users change USER_TYPE or log in again themselves.
class UserWindows : public AdminInstallation
{
protected:
    void SetUp() override
    {
        // The base part has to come first, since addUser and logIn work on the installation it
        // prepares.
        AdminInstallation::SetUp();
        addUser("ADMIN", "pw", 1);
        logIn("KORBEL");
        GV_CSYSTEM.UP.USER_TYPE = 1;
    }
    void TearDown() override
    {
        // GV_CSYSTEM outlives the test, so the type is put back before the base part is taken
        // down; otherwise the next test would start as an administrator.
        GV_CSYSTEM.UP.USER_TYPE = 0;
        AdminInstallation::TearDown();
    }

    QString stored(const QString &id, const char *field)
    {
        abc::FileManager &users = kmdata::Access_USER_SYS(ctx);
        users.clearBuffer();
        users.rec<kmdata::USER_SYS_Record>().ID_NO = id;
        // Any failed fetch gives "(none)", which the tests use as the sign that a user was not
        // written.
        if (users.fetch("PK_ID_NO"))
            return QStringLiteral("(none)");
        // Comparing with a std::string compares the characters; two plain char pointers would be
        // compared by address. Any name other than PASSWORD gives the OID.
        return field == std::string("PASSWORD") ? users.rec<kmdata::USER_SYS_Record>().PASSWORD.str()
                                                : users.rec<kmdata::USER_SYS_Record>().OID.str();
    }

    ui::WindowContext window;
    ui::ScriptedWindows windows;
};

TEST_F(UserWindows, OnlyAnAdministratorOpensTheUserList)
{
    GV_CSYSTEM.UP.USER_TYPE = 101;
    BrowseSystemUser(window);
    // value(0) gives an empty message when none was shown, so the comparison fails in an orderly
    // way instead of reading past the end of the list.
    EXPECT_EQ(messages.shown().value(0).text, QStringLiteral("Only system administrator can access this function."));
    EXPECT_TRUE(windows.opened().isEmpty());
}

TEST_F(UserWindows, InsertingAUserWritesHimWithHashedPasswordAndRightsAllNo)
{
    // Scripts must be registered before the browse function is called, as they run while that call
    // is still going on.
    windows.on("BrowseSystemUser", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.press("Insert"));
        w.post(ui::RequestCompleted);
    });
    windows.on("UpdateSystemUser", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a System User Record"));
        // A new user is an ordinary user until someone makes him an administrator.
        EXPECT_EQ(w.fieldText("SYSTEM3"), QStringLiteral("User"));
        EXPECT_TRUE(w.setFieldText("ID_NO", "CLERK"));
        EXPECT_TRUE(w.setFieldText("NAME1", "Clara Clerk"));
        EXPECT_TRUE(w.setFieldText("Password", "s3cret"));
        EXPECT_TRUE(w.setFieldText("ReEnterPassword", "s3cret"));
        static_cast<QCheckBox *>(w.control("AllNo"))->setChecked(true);
        static_cast<QAbstractButton *>(w.control("Restrict"))->setChecked(true);
        auto *databases = static_cast<QListWidget *>(w.control("Databases"));
        // The installation offers a single database, so item 0 is the example database whose code
        // is expected in the access list below.
        ASSERT_EQ(databases->count(), 1);
        databases->item(0)->setCheckState(Qt::Checked);
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseSystemUser(window);
    EXPECT_TRUE(messages.shown().isEmpty()) << messages.shown().value(0).text.toStdString();
    const QString hash = stored("CLERK", "PASSWORD");
    EXPECT_TRUE(kmdata::isPasswordHash(hash));
    EXPECT_TRUE(kmdata::verifyPassword(hash, "s3cret"));
    const QString oid = stored("CLERK", "OID");
    // Reads the buffer that the stored() call just above left on CLERK. Another read of USER_SYS
    // in between would make this look at a different user. 101 is what the form saves for the
    // choice "User".
    EXPECT_EQ(kmdata::Access_USER_SYS(ctx).rec<kmdata::USER_SYS_Record>().SYSTEM3, 101);
    abc::FileManager &rights = kmdata::Access_USER_ACCESS(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(rights).ok());
    auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
    int rows = 0;
    int no = 0;
    rights.set(1);
    while (rights.next().ok())
        if (use.SOID.str() == oid) {
            ++rows;
            // The comparison adds 1 for a No and 0 otherwise, so `no` equals `rows` only if each
            // right of this user is refused.
            no += use.ALLOW.str() == u"No";
        }
    EXPECT_EQ(rows, count(kmdata::Access_SYS_FUNCTION(ctx)));
    EXPECT_EQ(no, rows);
    // Restricted to the example database.
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(sysdef).ok());
    auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
    sysdef.clearBuffer();
    def.TYPE1 = "SY5";
    def.CODESTR = "CLERK";
    ASSERT_TRUE(sysdef.fetch("PK_TYPE1").ok());
    // One ticked database gives one code followed by its "#".
    EXPECT_EQ(def.MEMO1.str(), QStringLiteral("00000001#"));
}

// The form reads the access list as the login does: codes of 8 characters, blanks around them aside.
TEST_F(UserWindows, ChangingAUserMarksTheDatabasesOfHisAccessList)
{
    addUser("CLERK", "pw");
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(sysdef).ok());
    auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
    sysdef.clearBuffer();
    def.OID = GV_CSYSTEM.GETOID(2);
    def.TYPE1 = "SY5";
    def.CODESTR = "CLERK";
    // Blanks stand around the codes, and DEMO is not among the databases the form lists. Only
    // 00000001 can therefore show up as a mark.
    def.MEMO1 = "DEMO # 00000001 #";
    ASSERT_TRUE(sysdef.insert().ok());
    windows.on("BrowseSystemUser", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("Find", "CLERK"));
        EXPECT_TRUE(w.press("Change"));
        w.post(ui::RequestCompleted);
    });
    // The checks on the form sit inside its script. If the form did not open, none of them would
    // run and the test would pass, which this flag prevents.
    bool seen = false;
    windows.on("UpdateSystemUser", [&seen](ui::WindowManager &w) {
        seen = true;
        EXPECT_TRUE(static_cast<QAbstractButton *>(w.control("Restrict"))->isChecked());
        auto *databases = static_cast<QListWidget *>(w.control("Databases"));
        ASSERT_EQ(databases->count(), 1);
        EXPECT_EQ(databases->item(0)->checkState(), Qt::Checked);
        EXPECT_TRUE(databases->isEnabled());
        // The other choice of the two lets every database again and clears the marks.
        auto *none = qobject_cast<QAbstractButton *>(w.control("NoRestriction"));
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->text(), QStringLiteral("No restriction"));
        // One click has three effects, checked in turn: Restrict goes off, the list is disabled
        // and its mark is cleared. Nothing is saved, as the form is cancelled.
        none->click();
        EXPECT_FALSE(static_cast<QAbstractButton *>(w.control("Restrict"))->isChecked());
        EXPECT_FALSE(databases->isEnabled());
        EXPECT_EQ(databases->item(0)->checkState(), Qt::Unchecked);
        w.post(ui::RequestCancelled);
    });
    BrowseSystemUser(window);
    EXPECT_TRUE(seen);
}

// The access list is a part of the user's record: a mark the user takes off leaves the marks of
// databases the list does not show; a change of the marks by another user meanwhile refuses the
// save with "Record Changed" and shows the marks as stored, which stay.
TEST_F(UserWindows, AChangeOfTheMarksKeepsTheUnshownOnesAndNeverGoesOverAnotherUsersChange)
{
    addUser("CLERK", "pw");
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(sysdef).ok());
    auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
    sysdef.clearBuffer();
    def.OID = GV_CSYSTEM.GETOID(2);
    def.TYPE1 = "SY5";
    def.CODESTR = "CLERK";
    def.MEMO1 = "DEMO#00000001#";
    ASSERT_TRUE(sysdef.insert().ok());
    // Reads the list back through the key and also leaves the record in the buffer of `sysdef`,
    // which the simulated change by another user needs for its update.
    const auto memo = [&] {
        sysdef.clearBuffer();
        def.TYPE1 = "SY5";
        def.CODESTR = "CLERK";
        return sysdef.fetch("PK_TYPE1").ok() ? rt::clip(def.MEMO1.str()) : QStringLiteral("(none)");
    };
    rt::ScriptedMessages boxes;
    // The order of the passes matters, as the second starts from what the first left. First the
    // other user's "DEMO#00000001#00000002#" must survive the refused save; then unticking
    // 00000001 alone gives "DEMO#00000002#", with both unshown codes kept.
    for (const bool meanwhile : { true, false }) {
        SCOPED_TRACE(meanwhile ? "changed meanwhile" : "alone");
        windows.on("BrowseSystemUser", [](ui::WindowManager &w) {
            EXPECT_TRUE(w.setFieldText("Find", "CLERK"));
            EXPECT_TRUE(w.press("Change"));
            w.post(ui::RequestCompleted);
        });
        // The script refers to `meanwhile` of the current pass, so it is registered anew inside
        // the loop and must not be used after that pass.
        windows.on("UpdateSystemUser", [&](ui::WindowManager &w) {
            auto *databases = static_cast<QListWidget *>(w.control("Databases"));
            ASSERT_EQ(databases->count(), 1);
            databases->item(0)->setCheckState(Qt::Unchecked);
            if (meanwhile) {
                // Another workstation, on a session of its own.
                memo();
                // Written after the form has read the list and before OK is pressed; at any other
                // time there would be no conflict to notice.
                def.MEMO1 = "DEMO#00000001#00000002#";
                ASSERT_TRUE(sysdef.update().ok());
            }
            // Counted just before OK, so that only a box raised by the save itself is measured.
            const int shown = boxes.count();
            EXPECT_TRUE(w.press("OK"));
            if (!meanwhile)
                return;
            EXPECT_TRUE(w.isOpen());
            ASSERT_EQ(boxes.count(), shown + 1);
            EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("changed by another user")))
                << qPrintable(boxes.last().text);
            // The mark was taken off above, so finding it set again shows that the form went back
            // to the stored list.
            EXPECT_EQ(databases->item(0)->checkState(), Qt::Checked);
            w.post(ui::RequestCancelled);
        });
        BrowseSystemUser(window);
        EXPECT_EQ(memo(), meanwhile ? QStringLiteral("DEMO#00000001#00000002#") : QStringLiteral("DEMO#00000002#"));
    }
}

TEST_F(UserWindows, AUserOfAnOpenDatabaseMissingFromTheListIsNotSaved)
{
    // No database with this code is in the list, so saving has to fail when the open company is
    // looked up.
    GV_CSYSTEM.KM.COMPANY = "99999999";
    GV_CSYSTEM.KM.COMNAME = "Gone Ltd";
    windows.on("BrowseSystemUser", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.press("Insert"));
        w.post(ui::RequestCompleted);
    });
    windows.on("UpdateSystemUser", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("ID_NO", "CLERK"));
        EXPECT_TRUE(w.setFieldText("Password", "s3cret"));
        EXPECT_TRUE(w.setFieldText("ReEnterPassword", "s3cret"));
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseSystemUser(window);
    EXPECT_TRUE(messages.shown().value(0).text.startsWith(QStringLiteral("Unable to read user company Gone Ltd record.|Error: ")));
    // The message alone would not be enough: no user record may remain from the failed insert.
    EXPECT_EQ(stored("CLERK", "OID"), QStringLiteral("(none)"));
}

TEST_F(UserWindows, TheListRefusesToDeleteTheDefaultAdministrator)
{
    windows.on("BrowseSystemUser", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("Find", "ADMIN"));
        EXPECT_TRUE(w.press("Delete"));
        w.post(ui::RequestCompleted);
    });
    BrowseSystemUser(window);
    EXPECT_EQ(messages.shown().value(0).text, QStringLiteral("Cannot delete system default administrator ID."));
    // ADMIN was added in SetUp, so "(none)" here would mean that the delete went through in spite
    // of the message.
    EXPECT_NE(stored("ADMIN", "OID"), QStringLiteral("(none)"));
}

TEST_F(UserWindows, AnOrdinaryUserChangesOnlyHisOwnPasswordAndMustGiveTheOldOne)
{
    addUser("AARON", "aaron pw");
    const QString oid = addUser("CLERK", "old pw");
    logIn("CLERK", oid);
    GV_CSYSTEM.UP.USER_TYPE = 101;
    // The list opens on AARON first: another user's password is refused.
    windows.on("BrowseChangePassword", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("Find", "AARON"));
        EXPECT_TRUE(w.press("Change"));
        EXPECT_TRUE(w.setFieldText("Find", "CLERK"));
        EXPECT_TRUE(w.press("Change"));
        w.post(ui::RequestCompleted);
    });
    // Written for CLERK only: the attempt on AARON is to end with a message before a password form
    // opens.
    windows.on("UpdatePassword", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("OldPassword", "wrong"));
        EXPECT_TRUE(w.setFieldText("Password", "new pw"));
        EXPECT_TRUE(w.setFieldText("ReEnterPassword", "new pw"));
        EXPECT_TRUE(w.press("OK"));
        // A wrong old password keeps the form open with the other two entries in place, so only
        // the old one is typed again before the second OK.
        EXPECT_TRUE(w.isOpen());
        EXPECT_TRUE(w.setFieldText("OldPassword", "old pw"));
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseChangePassword(window);
    QStringList shown;
    for (const auto &m : messages.shown())
        shown << m.text;
    EXPECT_TRUE(shown.contains(QStringLiteral("Cannot change other user password."))) << shown.join(u'/').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("The old password is not correct.")));
    EXPECT_TRUE(kmdata::verifyPassword(stored("CLERK", "PASSWORD"), "new pw"));
    // AARON's password is checked as well, since a refusal that was only shown but not obeyed
    // would be noticed here.
    EXPECT_TRUE(kmdata::verifyPassword(stored("AARON", "PASSWORD"), "aaron pw"));
}

TEST_F(UserWindows, TheUserFormEndsWithOkAndCancelAndItsExpiryDateHasACalendar)
{
    windows.on("BrowseSystemUser", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.press("Insert"));
        w.post(ui::RequestCompleted);
    });
    windows.on("UpdateSystemUser", [](ui::WindowManager &w) {
        QWidget *ok = w.control("OK");
        QWidget *password = w.control("ReEnterPassword");
        ASSERT_TRUE(ok && password);
        // mapTo turns each position into one of the whole window. The controls may sit in
        // different containers, whose own coordinates could not be compared.
        EXPECT_GT(ok->mapTo(w.window(), QPoint()).y(), password->mapTo(w.window(), QPoint()).y())
            << "OK and Cancel below the password entries";
        EXPECT_GT(ok->mapTo(w.window(), QPoint()).y(), w.control("Databases")->mapTo(w.window(), QPoint()).y());
        // The calendar goes with the expiry date: usable while the password expires.
        EXPECT_TRUE(w.setFieldText("TIME_LIMIT", "Yes"));
        EXPECT_TRUE(w.isEnabled("ExpiryCalendar"));
        // Pressing the calendar button waits until the modal calendar is closed. The choice is
        // therefore queued beforehand and runs inside the calendar's own event loop; queued after
        // the press, it would come too late.
        QTimer::singleShot(0, [] {
            auto *picker = qobject_cast<CalendarPicker *>(QApplication::activeModalWidget());
            ASSERT_NE(picker, nullptr);
            picker->setShownYear(2027);
            picker->setShownMonth(3);
            // Which cell holds a day depends on the weekday the month begins with, so the cell is
            // found by its text and not by a fixed number.
            for (int cell = 1; cell <= CalendarPicker::kCells; ++cell)
                if (picker->cellText(cell) == u"15") {
                    picker->chooseCell(cell);
                    return;
                }
        });
        EXPECT_TRUE(w.press("ExpiryCalendar"));
        // The entry shows the date in the configured format, or in @d6b if none is set. Turning it
        // back into a date makes the check independent of that setting.
        EXPECT_EQ(rt::deformatDate(w.fieldText("EXPIRY_DATE"), GV_CSYSTEM.FM.DT.str().isEmpty() ? "@d6b" : GV_CSYSTEM.FM.DT.str()),
            rt::makeDate(2027, 3, 15));
        EXPECT_TRUE(w.setFieldText("TIME_LIMIT", "No"));
        // The button follows TIME_LIMIT at once, without a save in between.
        EXPECT_FALSE(w.isEnabled("ExpiryCalendar"));
        w.post(ui::RequestCancelled);
    });
    BrowseSystemUser(window);
}

TEST_F(UserWindows, ChangePasswordHasOneCloseAndEnterPressesOk)
{
    const QString oid = addUser("CLERK", "old pw");
    logIn("CLERK", oid);
    windows.on("BrowseChangePassword", [](ui::WindowManager &w) {
        // Counts the buttons by object name in the whole window, so a second Close added anywhere
        // in it fails the test.
        EXPECT_EQ(w.window()->findChildren<QAbstractButton *>("Close").size(), 1);
        EXPECT_TRUE(w.setFieldText("Find", "CLERK"));
        EXPECT_TRUE(w.press("Change"));
        w.post(ui::RequestCompleted);
    });
    windows.on("UpdatePassword", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("OldPassword", "old pw"));
        EXPECT_TRUE(w.setFieldText("Password", "new pw"));
        EXPECT_TRUE(w.setFieldText("ReEnterPassword", "new pw"));
        // The key goes to the last entry, not to the button, so the form itself has to pass Enter
        // on to OK. The stored password checked at the end shows that it saved and did not merely
        // close.
        QTest::keyClick(w.control("ReEnterPassword"), Qt::Key_Return);
        EXPECT_FALSE(w.isOpen()) << "Enter pressed OK";
    });
    BrowseChangePassword(window);
    EXPECT_TRUE(kmdata::verifyPassword(stored("CLERK", "PASSWORD"), "new pw"));
}

} // namespace
