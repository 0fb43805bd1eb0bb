/*
 * Exercises the rights check, the user log it feeds, the KMSYS command dispatcher and the naming
 * and trimming of files. A test logs in by writing the global system record, calls CHECKACCESS2 or
 * KMSYS, and then judges the outcome from the log rows, the recorded message boxes or the visible
 * top-level windows. Rights must be granted and the login set before a command runs, because the
 * answer depends on both. Tests that hand a callback to the program take it back before they
 * return, as the callbacks refer to local variables.
 */
#include "data/dispatchers.h"
#include "sysfixture.h"

#include "data/dictionary/tables/userlog.h"
#include "data/kmoption.h"
#include "sys/checkaccess.h"
#include "reports/frame/previewer.h"
#include "reports/kmrpta.h"
#include "sys/kmsys.h"
#include "sys/lookups/importlog.h"
#include "sys/overwrite.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>

namespace
{

class AccessCheck : public Installation
{
protected:
    // Reads the whole user log through the fixture's context. A log that can't be opened gives the
    // same empty list as a log without rows.
    std::vector<kmdata::USERLOG_Record> log()
    {
        std::vector<kmdata::USERLOG_Record> rows;
        abc::FileManager &file = kmdata::Access_USERLOG(ctx);
        if (GV_CHKOPEN.OPENFILE(file).code)
            return rows;
        file.set(0);
        while (file.next().ok())
            rows.push_back(file.rec<kmdata::USERLOG_Record>());
        return rows;
    }

    // Makes a user current without any password step. SETALLFILENAME comes last because it builds
    // the data file names from DATAPATH and the user's OID, so both must already hold their new
    // values.
    void logInAs(const QString &id, const QString &oid)
    {
        GV_CSYSTEM.UP.USERID = id;
        GV_CSYSTEM.UP.OID = oid;
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.COMNAME = "Example Database";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        SETALLFILENAME();
    }
};

TEST_F(AccessCheck, AnOrdinaryUsersAnswerComesFromTheRowAndEveryCheckIsLogged)
{
    const QString oid = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
    grant(oid, 10330, QStringLiteral("No"), QStringLiteral("User log"));
    grant(oid, 10300, QStringLiteral("Yes"), QStringLiteral("System settings"));
    logInAs(QStringLiteral("CLERK"), oid);

    // An answer taken from a right's row is padded to ten characters, "No" with eight blanks and
    // "Yes" with seven, so the comparison needs the padded text. accessGranted accepts the padded
    // "Yes".
    EXPECT_EQ(CHECKACCESS2(oid, 10330), QStringLiteral("No        "));
    EXPECT_EQ(CHECKACCESS2(oid, 10300), QStringLiteral("Yes       "));
    EXPECT_TRUE(accessGranted(CHECKACCESS2(oid, 10300)));
    // No row was granted for 4242, and a missing row counts as a refusal.
    EXPECT_EQ(CHECKACCESS2(oid, 4242), QStringLiteral("No        "));

    const auto rows = log();
    // Four calls were made above, counting the one nested in accessGranted, and the refused and
    // unknown ones are logged as well.
    ASSERT_EQ(rows.size(), 4u);
    int userLog = 0;
    for (const auto &r : rows) {
        EXPECT_EQ(r.SRC_MODULE.str(), QStringLiteral("_SC"));
        EXPECT_EQ(r.ACTION1.str(), QStringLiteral("Access"));
        EXPECT_EQ(r.LEVEL1.str(), QStringLiteral("00000001"));
        // The comparison adds 0 or 1. One of the four checks was for 10330, whose row carries this
        // description, so the sum must be 1.
        userLog += r.FUNCDESC == "User log";
        if (r.FUNCDESC == "User log") {
            EXPECT_EQ(r.MEMO1.str(), QStringLiteral("Example Database; User log"));
        }
    }
    EXPECT_EQ(userLog, 1);
    // The check itself stays silent; telling the user about a refusal is left to the caller.
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(AccessCheck, BuiltInIdsPassWithoutALogEntryAndTheDispatcherShowsTheNoAccessBox)
{
    logInAs(QStringLiteral("VQX"), QStringLiteral("X"));
    // This "Yes" has no padding, unlike an answer read from a row. The test grants nothing to "X",
    // so the answer can't come from a row made here.
    EXPECT_EQ(CHECKACCESS2(QStringLiteral("X"), 10330), QStringLiteral("Yes"));
    EXPECT_TRUE(log().empty());

    EXPECT_EQ(OverWrite2(QString(), QString(), QString(600, u'x')), 0);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().title, QStringLiteral("Function Security  Access"));
    // The message passed in has 600 characters and the box shows 512 of them, so longer text is
    // cut.
    EXPECT_EQ(boxes.last().text.size(), 512);

    // An unknown code says it is not part of this build.
    KMSYS(QString(), QString(), 9999);
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_EQ(boxes.last().text, notAvailableText(QString()));
    // Command 8, the user log window, is tied to right 10330, which the next test grants and
    // refuses. An unknown command gives -1 in place of a right's number.
    EXPECT_EQ(kmsysCommandRight(8), 10330);
    EXPECT_EQ(kmsysCommandRight(9999), -1);
}

// Finds an open window by its object name. The visibility test matters because a closed dialog can
// remain among the top-level widgets until its deferred deletion runs. A match that is not a
// QDialog gives null.
QDialog *openWindow(const QString &procedure)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == procedure && w->isVisible())
            return qobject_cast<QDialog *>(w);
    return nullptr;
}

TEST_F(AccessCheck, TheUserLogOpensOnlyWithItsRightAndListsTheLogByDateAndByUser)
{
    const QString oid = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
    grant(oid, 10330, QStringLiteral("No"), QStringLiteral("User log"));
    logInAs(QStringLiteral("CLERK"), oid);
    // The refused attempt still writes a log row, which is the first of the three counted further
    // down.
    KMSYS(QString(), QString(), 8);
    EXPECT_EQ(boxes.last().text, noAccessText());
    EXPECT_EQ(openWindow(QStringLiteral("BrowseUserLog")), nullptr);

    const QString boss = addUser(QStringLiteral("BOSS"), QStringLiteral("pw"));
    grant(boss, 10330, QStringLiteral("Yes"), QStringLiteral("User log"));
    logInAs(QStringLiteral("BOSS"), boss);
    // Adds the log-on entry by hand, since logInAs sets the globals without writing to the log.
    SF_ADDUSERLOG(1, QString(), QStringLiteral("Example Database"));
    KMSYS(QString(), QString(), 8);
    QDialog *window = openWindow(QStringLiteral("BrowseUserLog"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("User System Activity Log"));
    // The check of CLERK, the log-on of BOSS and the check that opened the window.
    const auto *count = window->findChild<QLabel *>(QStringLiteral("RecordCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("3"));
    auto *list = window->findChild<QTableView *>(QStringLiteral("List"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 3);
    // In time order the log-on is the middle of the three entries, so it sits at row 1 whichever
    // end the list starts from.
    EXPECT_EQ(list->model()->index(1, 3).data().toString(), QStringLiteral("Login - Example Database"));
    EXPECT_EQ(list->model()->index(1, 2).data().toString(), QStringLiteral("BOSS"));
    auto *tabs = window->findChild<QTabBar *>(QStringLiteral("Tabs"));
    ASSERT_NE(tabs, nullptr);
    // The second tab sorts by user: the two BOSS rows come first, at 0 and 1, and the CLERK row
    // moves to 2.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(list->model()->index(0, 2).data().toString(), QStringLiteral("BOSS"));
    EXPECT_EQ(list->model()->index(2, 2).data().toString(), QStringLiteral("CLERK"));
    // No insert, change or delete: the log is read only.
    for (const char *name : { "Insert", "Change", "Delete" }) {
        auto *button = window->findChild<QPushButton *>(QString::fromLatin1(name));
        EXPECT_TRUE(!button || !button->isVisible()) << name;
    }
    window->findChild<QPushButton *>(QStringLiteral("Close"))->click();
    // No event loop runs here to carry out a pending deletion, so the deferred delete is delivered
    // by hand before looking for the window again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(openWindow(QStringLiteral("BrowseUserLog")), nullptr);
}

TEST_F(AccessCheck, EntriesInTheSameHundredthAreAllKept)
{
    logInAs(QStringLiteral("CLERK"), QStringLiteral("X"));
    for (int i = 0; i < 30; ++i)
        SF_ADDUSERLOG(3, QString(), QStringLiteral("same"));
    // Kind 4 leaves no row here: the 30 entries of kind 3 are all that the count finds.
    SF_ADDUSERLOG(4, QString(), QStringLiteral("nothing"));
    EXPECT_EQ(log().size(), 30u);
}

} // namespace

namespace
{

// Shared files lie directly in the installation folder, while those of one database lie in its
// numbered folder. The mailbox file also carries the user's OID, so "ABC" gives mboxABC.tps.
TEST_F(Installation, DataFilesAreNamedForTheDatabaseOfTheLogin)
{
    GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000007/");
    GV_CSYSTEM.UP.OID = "ABC";
    SETALLFILENAME();
    const abc::Registry &r = kmdata::registry();
    EXPECT_EQ(r.find(QStringLiteral("USERLOG"))->nameVar->str(), install() + QStringLiteral("userlog.tps"));
    EXPECT_EQ(r.find(QStringLiteral("SYS_FUNCTION"))->nameVar->str(), install() + QStringLiteral("sys_func.tps"));
    EXPECT_EQ(
        r.find(QStringLiteral("KM_CONTACT"))->nameVar->str(), install() + QStringLiteral("00000007/km_contact.tps"));
    EXPECT_EQ(r.find(QStringLiteral("KM_PMBOXM"))->nameVar->str(), install() + QStringLiteral("00000007/mboxABC.tps"));
    EXPECT_EQ(r.find(QStringLiteral("TRXRECUR"))->nameVar->str(), install() + QStringLiteral("00000007/trxRecur.tps"));
}

TEST_F(Installation, ALogFileLargerThanTheMaximumIsDeleted)
{
    const QString path = m_dir.filePath(QStringLiteral("import.log"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'x'));
    file.close();
    // The limit counts bytes and is inclusive: 100 bytes against 100 keeps the file, 100 against
    // 99 deletes it. The last call finds no file and must simply return.
    GV_CKMOPTION.KMGRP.LOGSIZE = 100;
    CheckLogFileSize(path);
    EXPECT_TRUE(QFile::exists(path));
    GV_CKMOPTION.KMGRP.LOGSIZE = 99;
    CheckLogFileSize(path);
    EXPECT_FALSE(QFile::exists(path));
    CheckLogFileSize(path);
}

} // namespace

namespace
{

TEST_F(AccessCheck, OnlyTheCommandsLeftToALibraryAboveAreHandedInAndOneTakenBackIsNotAvailable)
{
    logInAs(QStringLiteral("VQX"), QStringLiteral("X"));
    int runs = 0;
    const auto count = [&](const QString &) { ++runs; };
    // Registration is refused both for an unknown number and for a known command that is not open
    // to outside handlers.
    EXPECT_FALSE(registerKmsysCommand(9999, count));
    EXPECT_FALSE(registerKmsysCommand(1, count));

    ASSERT_TRUE(registerKmsysCommand(501, count));
    KMSYS(QString(), QString(), 501);
    EXPECT_EQ(runs, 1);

    // An empty function withdraws the handler. It has to go before the test ends, because it holds
    // a reference to the local counter.
    ASSERT_TRUE(registerKmsysCommand(501, {}));
    const int shown = boxes.count();
    KMSYS(QString(), QString(), 501);
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(boxes.count(), shown + 1);
    EXPECT_EQ(boxes.last().text, notAvailableText(QString()));
}

TEST_F(AccessCheck, TheArchiveAndThePrinterSetupCommandsOpenTheirWindows)
{
    logInAs(QStringLiteral("VQX"), QStringLiteral("X"));
    // The reports library hands both windows in at its start, as the programs start it.
    KMRPTA_INIT(nullptr, nullptr);
    KMSYS(QString(), QString(), 505);
    QDialog *archive = openWindow(QStringLiteral("SF_Messaging"));
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->windowTitle(), QStringLiteral("Reports Archive"));
    EXPECT_NE(archive->findChild<QTableWidget *>(QStringLiteral("REPORTLIST")), nullptr);
    archive->findChild<QPushButton *>(QStringLiteral("CLOSE"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(openWindow(QStringLiteral("SF_Messaging")), nullptr);

    QStringList shown;
    // Stands in for running the dialog: it records class and title and returns at once, so no
    // modal loop blocks the test. The blank after the bar is the print dialog's empty title.
    PreviewDialogRunner old = setPreviewDialogRunner([&](QDialog &d) {
        shown << QString::fromLatin1(d.metaObject()->className()) + QLatin1Char('|') + d.windowTitle();
        return int(QDialog::Rejected);
    });
    KMSYS(QString(), QString(), 501);
    // The previous runner goes back before the local list, which the lambda refers to, is
    // destroyed.
    setPreviewDialogRunner(std::move(old));
    EXPECT_EQ(shown, QStringList { QStringLiteral("QPrintDialog|") });
}

} // namespace
