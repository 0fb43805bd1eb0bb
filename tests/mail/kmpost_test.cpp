// The mail library's start, its dispatcher with its rights, the mailer commands, the receive
// requests, the send-method prompt and the send-error windows.
#include "mail/kmpost.h"
#include "mail/send/mailerrors.h"
#include "platform/net/directsend.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/process.h"
#include "platform/rt/registry.h"
#include "platform/ui/window.h"
#include "sys/overwrite.h"
#include "sys/kmsys.h"
#include "sys/settings/helpviewer.h"
#include "sysfixture.h"

#include "data/dispatchers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QThread>
#include <QTreeWidget>

namespace
{

class Kmpost : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        KMPOST_INIT(nullptr, nullptr);
        // The number of the running receive is global. Left above 0, it would make command 13
        // answer 1 and command 203 start nothing.
        GV_RECEIVE_MAIL_THREAD = 0;
    }
    void TearDown() override
    {
        // The receive starter of one test captures that test's locals by reference, so it must not
        // outlive the test.
        setReceiveEmailStarter({});
        setMxRelayConnect({});
        // The preference is stored outside the fixture. Left at "1", it would turn the receive
        // mode from "0" to "2" in later tests.
        rt::Registry(QStringLiteral("UserPreference")).remove(QStringLiteral("ReceiveEmailProcess"));
        GV_RECEIVE_MAIL_THREAD = 0;
    }

    // Puts a user and company into the global state without a login window. The file names are set
    // last, once the data path is in place.
    void logInAs(const QString &id, const QString &oid)
    {
        GV_CSYSTEM.UP.USERID = id;
        GV_CSYSTEM.UP.OID = oid;
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        SETALLFILENAME();
    }

    // A program that writes its arguments into `out`.
    QString recorder(const QString &name, const QString &out)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The shell joins the arguments with blanks, so a call with --owner-pid=12 leaves "started
        // --owner-pid=12". The output path stands in single quotes and must not contain one.
        f.write(QStringLiteral("#!/bin/sh\necho \"started $*\" > '%1'\n").arg(out).toUtf8());
        // Closed before anyone runs it: the script is then complete, and a file still open for
        // writing may be refused for execution.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // The recorded program runs on its own, so the file is polled for up to five seconds. The size
    // check skips the moment when the shell has created the file but written nothing. A timeout
    // gives a null string, which fails the caller's comparison.
    static QString waitForFile(const QString &path)
    {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly) && f.size() > 0)
                return QString::fromUtf8(f.readAll()).trimmed();
            QThread::msleep(20);
        }
        return QString();
    }
};

// Counts just visible windows, so nullptr also stands for a window that was closed but not yet
// destroyed.
QWidget *topLevel(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

TEST_F(Kmpost, TheCommandTableIsTheSeedsAndAMissingRightShowsTheNoAccessBox)
{
    QFile seed(qEnvironmentVariable("KM_SOURCE_DIR") + QStringLiteral("/data/seed/dispatch_codes.tsv"));
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
    int rows = 0;
    for (const QByteArray &line : seed.readAll().split('\n')) {
        const QList<QByteArray> cells = line.split('\t');
        // Skips short lines, such as the empty one after the last line break, and the rows of
        // other libraries. Cell 1 is the command and cell 3 the right it needs.
        if (cells.size() < 4 || cells[0] != "kmpost")
            continue;
        ++rows;
        EXPECT_EQ(kmpostCommandRight(static_cast<std::int16_t>(cells[1].toInt())), cells[3].toInt())
            << line.constData();
    }
    // Without the count, a seed file with no matching rows would pass the loop unchecked.
    EXPECT_EQ(rows, 27);
    // A command that is not in the table answers -1, and below the dispatcher meets the same
    // number with the not-available box.
    EXPECT_EQ(kmpostCommandRight(17), -1);

    const QString clerk = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
    grant(clerk, 2212, QStringLiteral("No"), QStringLiteral("Mailing list duplicator"));
    logInAs(QStringLiteral("CLERK"), clerk);
    // From the menu, through the router's registration.
    libraryDispatcher(QStringLiteral("kmpost"))(QString(), QString(), 1);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, noAccessText());
    EXPECT_EQ(KMPOST(QString(), QString(), 17), 0);
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_EQ(boxes.last().text, notAvailableText(QString())) << "an unknown command";
}

TEST_F(Kmpost, CommandSevenStartsOrProbesTheMailerAndNineTellsItToClose)
{
    const QString started = m_dir.filePath(QStringLiteral("started.txt"));
    // Both paths lead to a file that does not exist, so the first calls show what happens without
    // the mailer.
    rt::setProgramPath(QStringLiteral("mxrelay"), m_dir.filePath(QStringLiteral("missing")));
    rt::setProgramPath(QStringLiteral("mxrelayctl"), m_dir.filePath(QStringLiteral("missing")));
    // With "1" as second argument the command answers 0 even though the program is missing. The
    // box count below confirms that this stays silent, as does command 9.
    EXPECT_EQ(KMPOST(QStringLiteral("1"), QStringLiteral("1"), 7), 0);
    EXPECT_EQ(KMPOST(QString(), QString(), 9), 0);
    // Silent probe: the program is missing, so the first tick answers 1 and shows nothing.
    EXPECT_EQ(KMPOST(QStringLiteral("1"), QStringLiteral("0"), 7), 1);
    EXPECT_EQ(boxes.count(), 0);
    // The same failed probe with "0" as first argument still answers 1, but now tells the user.
    EXPECT_EQ(KMPOST(QStringLiteral("0"), QString(), 7), 1);
    EXPECT_EQ(boxes.texts(),
        QStringList { QStringLiteral("No MxRelay service program found.|Direct send email service not available.") });
    // The hook takes the place of the connection attempt, so the probe succeeds although the
    // program path is still wrong.
    setMxRelayConnect([] { return true; });
    EXPECT_EQ(KMPOST(QStringLiteral("0"), QString(), 7), 0);

    rt::setProgramPath(QStringLiteral("mxrelay"), recorder(QStringLiteral("mxrelay"), started));
    EXPECT_EQ(KMPOST(QStringLiteral("1"), QStringLiteral("1"), 7), 0);
    // Started with the program's pid, so it ends when the program is gone.
    EXPECT_EQ(waitForFile(started),
        QStringLiteral("started --owner-pid=") + QString::number(QCoreApplication::applicationPid()));
    // Both recorders write to the same file. Left in place, the first one's text would be returned
    // at once for the second.
    QFile::remove(started);
    rt::setProgramPath(QStringLiteral("mxrelayctl"), recorder(QStringLiteral("mxrelayctl"), started));
    EXPECT_EQ(KMPOST(QString(), QString(), 9), 0);
    EXPECT_EQ(waitForFile(started), QStringLiteral("started ClsMR=1"));
}

TEST_F(Kmpost, TheProbeStartsTheMailerAndCommandNineEndsIt)
{
    rt::setProgramPath(QStringLiteral("mxrelay"), QStringLiteral(MXRELAY_PATH));
    rt::setProgramPath(QStringLiteral("mxrelayctl"), QStringLiteral(MXRELAYCTL_PATH));
    // A mailer already running would let the probe succeed without starting anything, so the test
    // stops here.
    ASSERT_FALSE(net::DirectSendClient::mailerAnswers());
    EXPECT_EQ(KMPOST(QStringLiteral("1"), QString(), 7), 0);
    EXPECT_TRUE(net::DirectSendClient::mailerAnswers());
    EXPECT_EQ(boxes.count(), 0);
    EXPECT_EQ(KMPOST(QString(), QString(), 9), 0);
    // Command 9 need not wait for the mailer to end, hence up to ten seconds of polling.
    const QDeadlineTimer deadline(10000);
    while (net::DirectSendClient::mailerAnswers() && !deadline.hasExpired())
        QThread::msleep(50);
    EXPECT_FALSE(net::DirectSendClient::mailerAnswers());
}

TEST_F(Kmpost, OneReceiveRunsAtATimeInTheModeOfThePreference)
{
    QList<QStringList> calls;
    // Runs are numbered from 40 in the order the starter is called. A refused request never
    // reaches the starter and uses no number, so the run after 40 is 41.
    std::int32_t next = 40;
    setReceiveEmailStarter([&](const QString &first, const QString &second, const QString &reportId) {
        calls << QStringList { first, second };
        if (!reportId.isEmpty())
            calls.last() << reportId;
        return next++;
    });
    EXPECT_EQ(KMPOST(QStringLiteral("0"), QStringLiteral("7"), 13), 0);
    EXPECT_EQ(GV_RECEIVE_MAIL_THREAD, 40);
    EXPECT_EQ(KMPOST(QStringLiteral("0"), QStringLiteral("7"), 13), 1) << "one runs already";
    KMPOST(QString(), QString(), 203);
    EXPECT_EQ(calls.size(), 1) << "nothing starts while a receive runs";
    endReceiveEmailThread(40);
    EXPECT_EQ(GV_RECEIVE_MAIL_THREAD, 0);
    KMPOST(QString(), QString(), 203);
    endReceiveEmailThread(41);

    // The preference changes while the library is up and the next run already follows it, so it is
    // read per request and not at the library's start.
    rt::Registry(QStringLiteral("UserPreference")).setValue(QStringLiteral("ReceiveEmailProcess"), QStringLiteral("1"));
    KMPOST(QStringLiteral("0"), QStringLiteral("7"), 13);
    endReceiveEmailThread(42);
    KMPOST(QString(), QString(), 203);
    endReceiveEmailThread(43);
    // The scheduler's run hands its job's id, which the run reports back whatever its mode.
    KMPOST(QStringLiteral("1"), QStringLiteral("JOB-1"), 13);
    // Command 13 passes its second argument on, and 203 passes none. With "1" as first argument,
    // the second one travels as the report id instead, and the mode is still "2" from the
    // preference.
    EXPECT_EQ(calls,
        (QList<QStringList> { { "0", "7" }, { "0", "" }, { "2", "7" }, { "2", "" }, { "2", "", "JOB-1" } }));

    // A receiver that ends before its start is recorded leaves no stale number behind.
    setReceiveEmailStarter([](const QString &, const QString &, const QString &) {
        endReceiveEmailThread(50);
        return 50;
    });
    // Run 44, the scheduler's, still counts as running. Unless it ends first, command 203 would
    // not reach the new starter.
    endReceiveEmailThread(44);
    KMPOST(QString(), QString(), 203);
    // The end of run 50 arrives before the starter has returned 50. Storing that number afterwards
    // would block later receives for good.
    EXPECT_EQ(GV_RECEIVE_MAIL_THREAD, 0);
}

TEST_F(Kmpost, ThePromptAnswersTheChosenMethodOrNothing)
{
    ui::ScriptedWindows windows;
    // Handlers for one window name are used up in the order they are added, one per opening. The
    // fourth opening finds none left and is closed.
    windows.on(QStringLiteral("SelectSendMailMethod"), [](ui::WindowManager &w) {
        static_cast<QRadioButton *>(w.control(QStringLiteral("SENDMETHOD2")))->setChecked(true);
        w.press(QStringLiteral("OK"));
    });
    QString topic;
    windows.on(QStringLiteral("SelectSendMailMethod"), [&topic](ui::WindowManager &w) {
        topic = w.helpTopic();
        w.press(QStringLiteral("OK"));
    });
    windows.on(QStringLiteral("SelectSendMailMethod"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
    EXPECT_EQ(KMPOST(QString(), QString(), 8), 2);
    // OK without touching the buttons answers 1, the method chosen beforehand.
    EXPECT_EQ(KMPOST(QString(), QString(), 8), 1);
    EXPECT_EQ(KMPOST(QString(), QString(), 8), 0);
    EXPECT_EQ(KMPOST(QString(), QString(), 8), 0) << "closed from the title bar";
    EXPECT_EQ(windows.titles().value(0), QStringLiteral("Select Email Sending Method"));
    EXPECT_EQ(topic, QStringLiteral("kestrova.chm::Messages\\EmailSendMethod.htm"));
    const HelpPage page = resolveHelpTopic(qEnvironmentVariable("KM_SOURCE_DIR") + QStringLiteral("/help"), topic);
    EXPECT_TRUE(page.ok() && page.path.endsWith(QStringLiteral("EmailSendMethod.htm"))) << page.error.toStdString();
}

namespace
{

// A stand-in for the contacts library, as a program registers it: it only tells its start and end.
LibraryState &standInState()
{
    // Start and end must work on one and the same state, so it lives in a static created on first
    // use.
    static LibraryState s("kmcrm");
    return s;
}
void standInInit(rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    standInState().begin(errors, settings);
}
void standInKill()
{
    standInState().end();
}

// In a fresh process: kmsys already runs (without the contacts library), so only the mail
// library's own calls can start and end the contacts library.
QStringList startAndEndOrder()
{
    // Runs before the trace is set, which is why the result holds "~kmsys" but no "kmsys".
    KMSYS_INIT(nullptr, nullptr);
    registerLibraryStart(QStringLiteral("kmcrm"), &standInInit, &standInKill);
    QStringList bodies;
    LibraryState::setStartTrace(
        [&](const QString &library, bool init) { bodies << (init ? QString() : QStringLiteral("~")) + library; });
    KMPOST_INIT(nullptr, nullptr);
    // The repeated start and the repeated end must add nothing to the trace.
    KMPOST_INIT(nullptr, nullptr);
    KMPOST_KILL();
    KMPOST_KILL();
    // The trace writes into a local list by reference, so it is removed before the function
    // returns.
    LibraryState::setStartTrace({});
    return bodies;
}

} // namespace

TEST(KmpostStart, StartsAndEndsTheContactsLibraryAfterKmsysOnce)
{
    // This style runs the test program anew for the child, so no library started by an earlier
    // test is up in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QStringList expected { QStringLiteral("kmpost"), QStringLiteral("kmcrm"), QStringLiteral("~kmpost"),
        QStringLiteral("~kmsys"), QStringLiteral("~kmcrm") };
    EXPECT_EXIT(
        {
            const QStringList bodies = startAndEndOrder();
            fprintf(stderr, "%s\n", qPrintable(bodies.join(u' ')));
            std::exit(bodies == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Kmpost, ASecondStartChangesNothing)
{
    // The fixture has already started the library. Were the second start to take `other`, the
    // library would keep a pointer to a local that dies with this test.
    rt::ERRORCLASS *own = kmpostErrors();
    rt::ERRORCLASS other;
    KMPOST_INIT(&other, nullptr);
    EXPECT_EQ(kmpostErrors(), own);
    EXPECT_TRUE(kmpostInitialised());
}

TEST_F(Kmpost, TheErrorWindowsShowTheirOwnCopyUnderTheirTitles)
{
    SendErrorList errors;
    SendErrorEntry e;
    e.TO_ADDRESS = "bob@example.com";
    e.ERR_CODE = 550;
    e.SERVER_ERROR_DESC = "550 5.1.1 Recipient address rejected";
    e.SYSTEM_ERROR_DESC = "The mail server refused the mail.";
    errors << e;
    ASSERT_GT(ViewMailErrorQ2(errors), 0);
    // Emptying the caller's list while the window is open proves that the row shown below does not
    // depend on it.
    errors.clear();
    auto *list = topLevel(QStringLiteral("ViewMailErrorQ2"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->windowTitle(), QStringLiteral("Broadcast Mail Error"));
    auto *rows = list->findChild<QTreeWidget *>(QStringLiteral("LIST1"));
    ASSERT_EQ(rows->topLevelItemCount(), 1);
    EXPECT_EQ(rows->topLevelItem(0)->text(1), QStringLiteral("550"));
    EXPECT_TRUE(rows->topLevelItem(0)->text(2).contains(QStringLiteral("refused the mail")));
    // The cell holds both descriptions, and so does its heading, the server's over ours.
    EXPECT_EQ(rows->headerItem()->text(2), QStringLiteral("Server Error Description\nSystem Error Description"));
    list->findChild<QAbstractButton *>(QStringLiteral("CLOSE"))->click();
    QApplication::processEvents();
    EXPECT_EQ(topLevel(QStringLiteral("ViewMailErrorQ2")), nullptr);

    const std::pair<const char *, const char *> titles[]
        = { { "1", "Email receive error" }, { "2", "Email send error" }, { "3", "Email Receive Error" } };
    for (const auto &[kind, title] : titles) {
        ASSERT_GT(ViewMailErrorQ3(QString::fromLatin1(kind), QStringLiteral("1) No POP Mail server found.")), 0);
        QWidget *w = topLevel(QStringLiteral("ViewMailErrorQ3"));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), QString::fromLatin1(title));
        EXPECT_EQ(w->findChild<QPlainTextEdit *>(QStringLiteral("ERRSTR"))->toPlainText(),
            QStringLiteral("1) No POP Mail server found."));
        // The three windows share one object name, so each has to be gone before the next lookup.
        w->close();
        QApplication::processEvents();
    }
}

} // namespace
