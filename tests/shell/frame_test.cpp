// The programs' shells over a real first-started installation: the agent's command-line login, the
// main frame built from the seeded menu, and the login loop.

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/dictionary/tables/userlog.h"
#include "data/dispatchers.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/passwords.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/rt/registry.h"
#include "platform/ui/context.h"
#include "platform/ui/messagebox_presenter.h"
#include "platform/ui/window.h"
#include "shell/agent.h"
#include "shell/agentlogin.h"
#include "sys/agentstart.h"
#include "shell/calculator.h"
#include "shell/mainframe.h"
#include "shell/router.h"
#include "sys/menu/menubuilder.h"
#include "shell/shortcutbar.h"
#include "shell/startup.h"
#include "shell/toolbar.h"
#include "sys/agenttoken.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "sys/login.h"
#include "sys/settings/helpviewer.h"
#include "tests/support/formwalk.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/screenfit.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{

// Tests run the shells in-process against one prepared installation. A login fills GV_CSYSTEM, a
// frame built afterwards reads its user and menu from there, and the checks look at the resulting
// widgets, at database records or at the recorded messages. The steps that would block on a user,
// such as modal windows and event loops, are answered by scripted windows and timers set up before
// the blocking call. Much of the state is process-wide (the logged-in user, the ini path, program
// paths, the registry, the message presenter), so a test that changes it has to reckon with the
// tests after it.
class Shell : public testsupport::FirstStarted
{
protected:
    static QString admin() { return kmdata::preinstalledUserId(); }

    // An ordinary user; `databases` is the SYSDEF "SY5" list of the databases they may open.
    void addUser(const QString &id, const QString &password, const QString &databases = QString())
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &users = kmdata::Access_USER_SYS(context);
        // OPENFILE gives true on failure. A failed ASSERT returns from this helper only, so the
        // calling test is marked failed but still runs on.
        ASSERT_FALSE(GV_CHKOPEN.OPENFILE(users));
        // PRIMEFIELDS comes before the assignments in both inserts, so nothing it sets can replace
        // the values given below.
        users.PRIMEFIELDS();
        auto &r = users.rec<kmdata::USER_SYS_Record>();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.ID_NO = id;
        // The record holds the hash; the tests pass the same plain password to the login, which
        // has to match it against this.
        r.PASSWORD = kmdata::hashPassword(password);
        r.TIME_LIMIT = "N";
        r.SYSTEM3 = 101;
        ASSERT_FALSE(users.insert());
        // Without a list no SY5 record is written, and the login then does not restrict the user:
        // BORIS, added this way, opens 00000001 below.
        if (databases.isEmpty())
            return;
        abc::FileManager &sysdef = kmdata::Access_SYSDEF(context);
        ASSERT_FALSE(GV_CHKOPEN.OPENFILE(sysdef));
        sysdef.PRIMEFIELDS();
        auto &d = sysdef.rec<kmdata::SYSDEF_Record>();
        d.OID = GV_CSYSTEM.GETOID(2);
        // The record is tied to the user by the id in CODESTR, and MEMO1 carries the list. ANNA's
        // list "00000002#" is one database code closed by '#', so 00000001 is refused to her.
        d.TYPE1 = "SY5";
        d.CODESTR = id;
        d.MEMO1 = databases;
        ASSERT_FALSE(sysdef.insert());
    }

    static std::int64_t userLogEntries()
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &log = kmdata::Access_USERLOG(context);
        // A log that cannot be opened counts as 0. The login test compares a later count with
        // before + 1, so if both openings failed it would still fail, with 0 against 1.
        if (GV_CHKOPEN.OPENFILE(log))
            return 0;
        std::int64_t count = 0;
        // The count comes back through the argument, the outcome through the result. This is an
        // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(log.records(count).ok());
        return count;
    }
};

// Builds the arguments as the agent receives them and sends them through the real parser, so the
// parser's rules apply to the tests' values too: each is cut to 20 characters, and a password of
// "-" would mean standard input.
AgentCommandLine line(const QString &user, const QString &password, const QString &company)
{
    return ReadAgentCommandLine(
        { QStringLiteral("user=") + user, QStringLiteral("pwd=") + password, QStringLiteral("company=") + company });
}

TEST_F(Shell, AgentCommandLineLogsInAndWritesTheUserLog)
{
    // Counted first because the log need not be empty; only the difference of one entry matters.
    const std::int64_t before = userLogEntries();
    ASSERT_TRUE(agentCommandLineLogin(line(admin(), kmdata::defaultPassword(), QStringLiteral("00000001"))));
    EXPECT_EQ(rt::clip(GV_CSYSTEM.UP.USERID.str()), admin());
    // A blank OID is how these tests recognise that nobody is logged in, so a filled one proves
    // the user record was loaded.
    EXPECT_FALSE(GV_CSYSTEM.UP.OID.isBlank());
    EXPECT_EQ(rt::clip(GV_CSYSTEM.KM.COMPANY.str()), QStringLiteral("00000001"));
    EXPECT_EQ(userLogEntries(), before + 1);
}

TEST_F(Shell, AgentCommandLineRefusesWhatTheLoginWindowRefuses)
{
    addUser(QStringLiteral("ANNA"), QStringLiteral("s3cret"), QStringLiteral("00000002#"));
    addUser(QStringLiteral("BORIS"), QStringLiteral("s3cret"));
    const struct {
        const char *user;
        const char *password;
        const char *company;
    } refused[] = {
        { "BORIS", "wrong", "00000001" }, // bad password
        { "KORBEL", "anything", "00000001" }, // built-in ids never log in this way
        { "VQX", "anything", "00000001" },
        { "ANNA", "s3cret", "00000001" }, // a database the user may not open
        { "BORIS", "s3cret", "99999999" }, // no such database
        { "BORIS", "s3cret", "" }, // no database code: the login window
        { "NOBODY", "s3cret", "00000001" },
    };
    for (const auto &c : refused) {
        // Cleared before each attempt, so that the OID check below sees only what this attempt
        // left behind. A refused login must not leave a half-loaded user.
        GV_CSYSTEM.UP = {};
        EXPECT_FALSE(agentCommandLineLogin(
            line(QString::fromUtf8(c.user), QString::fromUtf8(c.password), QString::fromUtf8(c.company))))
            << c.user << " " << c.company;
        EXPECT_TRUE(GV_CSYSTEM.UP.OID.isBlank()) << c.user;
    }
    // The same BORIS gets in once password and database are both right, which shows that his
    // refusals above came from the one value that was changed and not from a faulty account.
    EXPECT_TRUE(
        agentCommandLineLogin(line(QStringLiteral("BORIS"), QStringLiteral("s3cret"), QStringLiteral("00000001"))));
}

TEST(AgentCommandLine, FindsValuesByNameAndCutsThemTo20)
{
    // The arguments are in a different order from the one line() uses, so they must be found by
    // name. Of the 26 letters the first 20 remain, A to T.
    const AgentCommandLine l = ReadAgentCommandLine({ QStringLiteral("company=00000001"),
        QStringLiteral("user=ABCDEFGHIJKLMNOPQRSTUVWXYZ"), QStringLiteral("pwd=pw") });
    EXPECT_EQ(l.userId, QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_EQ(l.password, QStringLiteral("pw"));
    EXPECT_EQ(l.company, QStringLiteral("00000001"));
}

TEST(AgentCommandLine, ReadsThePasswordFromStandardInput)
{
    // The buffer is handed over unopened, so the reader has to open it. Only the first line is the
    // password, without its line end; "second line" must not get into it.
    QBuffer input;
    input.setData("from stdin\nsecond line\n");
    const AgentCommandLine l = ReadAgentCommandLine(
        { QStringLiteral("user=ANNA"), QStringLiteral("pwd=-"), QStringLiteral("company=00000001") }, &input);
    EXPECT_EQ(l.password, QStringLiteral("from stdin"));
    EXPECT_TRUE(l.complete());
}

TEST(AgentCommandLine, TakesAPasswordFileOnlyWhenOnlyItsOwnerMayReadIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pw"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("filed\n");
    file.close();
    const QStringList args { QStringLiteral("user=ANNA"), QStringLiteral("pwdfile=") + path,
        QStringLiteral("company=1") };

    // Permissions are set outright, because those of a newly created file depend on the process's
    // umask.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(ReadAgentCommandLine(args).password, QStringLiteral("filed"));

    // Only the read right for others is added; path and content stay the same, so the refusal can
    // come from nothing else. The caller gets an empty password and a reason in problem.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const AgentCommandLine open = ReadAgentCommandLine(args);
    EXPECT_TRUE(open.password.isEmpty());
    EXPECT_FALSE(open.problem.isEmpty());
    // Neither the accepted nor the refused read removes the user's own file, unlike the token file
    // further down, which is gone after one read.
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(Shell, TheAgentsContentsAndIndexOpensTheHelpViewer)
{
    AgentFrame frame;
    QAction *contents = nullptr;
    // Searches one level below the menu bar. In the text "&&" is Qt's escape for a shown
    // ampersand, while the single "&" marks the access key, so the comparison needs both as
    // written.
    for (QAction *menu : frame.menuBar()->actions())
        if (menu->menu())
            for (QAction *a : menu->menu()->actions())
                if (a->text() == QStringLiteral("&Contents && Index"))
                    contents = a;
    ASSERT_NE(contents, nullptr);
    contents->trigger();
    QTextBrowser *viewer = currentHelpBrowser();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->source().toLocalFile().endsWith(QStringLiteral("index.htm"), Qt::CaseInsensitive))
        << viewer->source().toString().toStdString();
    // The viewer must come up without any message; the fixture's recorder would hold the text of
    // one.
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'\n').toStdString();
    viewer->window()->close();
}

TEST_F(Shell, TheAgentsWindowMenuListsItsOpenWindows)
{
    AgentFrame frame;
    auto *mdi = frame.findChild<QMdiArea *>();
    ASSERT_NE(mdi, nullptr);
    // addSubWindow puts the widget into a sub-window owned by the area, so it is destroyed with
    // the frame and must not be deleted here.
    auto *job = new QWidget;
    job->setWindowTitle(QStringLiteral("Agent Jobs"));
    mdi->addSubWindow(job)->show();
    QMenu *window = nullptr;
    for (QAction *menu : frame.menuBar()->actions())
        if (menu->text() == QStringLiteral("&Window"))
            window = menu->menu();
    ASSERT_NE(window, nullptr);
    // The menu is never popped up, so the signal is sent by hand to let its handler bring the list
    // up to date with the open windows.
    Q_EMIT window->aboutToShow();
    QStringList texts;
    for (QAction *a : window->actions())
        texts << a->text();
    // The empty text is the separator. Open windows follow it, numbered from 1, with the number as
    // access key.
    EXPECT_EQ(texts, (QStringList { "T&ile", "&Cascade", "&Arrange Icons", "", "&1 Agent Jobs" }));
}

TEST_F(Shell, TheFrameOpensAtTheSizeItWasClosedAt)
{
    {
        // The inner block destroys the first frame before the second is made, so the geometry has
        // to travel through what closing stored.
        MainFrame frame;
        frame.show();
        frame.setGeometry(40, 50, 900, 640);
        frame.close();
    }
    MainFrame again;
    // Checked before setUp() or show(), so the constructor alone must have restored the geometry.
    EXPECT_EQ(again.size(), QSize(900, 640));
    EXPECT_EQ(again.geometry().topLeft(), QPoint(40, 50));
}

// The libraries start and end once in a process: the ring is traced in a process of its own, so
// that the tests before it in a run of the whole program (which start kmsys) leave it nothing to miss.
TEST(Startup, TheLibrariesStartInTheProgramsOrderAndRegisterTheirOwnDispatchers)
{
    // Without the variable the test only starts its own program again and judges the exit code.
    // The child has the variable set and goes on to the real checks; were it not set there, each
    // child would start another.
    if (qEnvironmentVariableIsEmpty("KM_STARTUP_ALONE")) {
        QProcess alone;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KM_STARTUP_ALONE"), QStringLiteral("1"));
        alone.setProcessEnvironment(env);
        alone.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args = QCoreApplication::arguments().mid(1);
        // The caller's gtest options, such as its filter or report file, must not reach the child;
        // other arguments are passed on.
        args.removeIf([](const QString &a) { return a.startsWith(QLatin1String("--gtest_")); });
        // This must match the test's name exactly. A filter that matches nothing makes gtest end
        // with code 0 by default, and the parent would pass without a check having run.
        args << QStringLiteral("--gtest_filter=Startup.TheLibrariesStartInTheProgramsOrderAndRegisterTheirOwnDispatchers");
        alone.start(QCoreApplication::applicationFilePath(), args);
        // Waits up to 60 seconds; a child that could not be started gives false here as well.
        ASSERT_TRUE(alone.waitForFinished(60000));
        EXPECT_EQ(alone.exitCode(), 0) << alone.readAll().toStdString();
        return;
    }
    QStringList names;
    for (const LibraryStart &library : startupLibraries())
        names << library.name;
    // This is the order of the list, not the order in which the bodies run. kmtrade is fifth here
    // but sixth in the trace below, because the chain begun by kmsys reaches kmpost and kmdesk
    // first.
    EXPECT_EQ(names,
        (QStringList { QStringLiteral("kmdata"), QStringLiteral("kmsys"), QStringLiteral("kmcrm"),
            QStringLiteral("kmrpta"), QStringLiteral("kmtrade"), QStringLiteral("kmrptb"), QStringLiteral("kmpost"),
            QStringLiteral("kmdesk"), QStringLiteral("kmrptc") }));
    // kmsys starts kmcrm first, which starts kmsys back (that call returns at once), then the rest of
    // its chain: every body runs once, and the ends follow the same ring.
    QStringList bodies;
    // The callback writes into the local bodies, so it has to be taken out again before the test
    // returns. A start is noted by name, an end with "~" in front.
    LibraryState::setStartTrace(
        [&](const QString &library, bool init) { bodies << (init ? QString() : QStringLiteral("~")) + library; });
    startLibraries(false);
    // The second call must add nothing to the trace; the same holds for the second endLibraries
    // below.
    startLibraries(false);
    EXPECT_EQ(bodies,
        (QStringList { QStringLiteral("kmsys"), QStringLiteral("kmcrm"), QStringLiteral("kmrpta"),
            QStringLiteral("kmpost"), QStringLiteral("kmdesk"), QStringLiteral("kmtrade"), QStringLiteral("kmrptb"),
            QStringLiteral("kmrptc") }));
    // kmdata is left out here, as it is from both traces, though it heads the start list.
    for (const char *name : { "kmsys", "kmcrm", "kmrpta", "kmtrade", "kmrptb", "kmpost", "kmdesk", "kmrptc" })
        EXPECT_TRUE(bool(libraryDispatcher(QString::fromLatin1(name)))) << name;
    bodies.clear();
    endLibraries(false);
    endLibraries(false);
    LibraryState::setStartTrace({});
    EXPECT_EQ(bodies,
        (QStringList { QStringLiteral("~kmsys"), QStringLiteral("~kmcrm"), QStringLiteral("~kmrpta"),
            QStringLiteral("~kmpost"), QStringLiteral("~kmdesk"), QStringLiteral("~kmtrade"), QStringLiteral("~kmrptb"),
            QStringLiteral("~kmrptc") }));
    // Ending a library also withdraws its dispatcher, so the lookup gives an empty one again.
    EXPECT_FALSE(bool(libraryDispatcher(QStringLiteral("kmcrm"))));
}

TEST_F(Shell, TheAgentCommandHandsOverAOneTimeTokenThatLogsTheAgentInOnce)
{
    ASSERT_TRUE(agentCommandLineLogin(line(admin(), kmdata::defaultPassword(), QStringLiteral("00000001"))));
    // This program ends at once and never reads its arguments, so the token file stays behind for
    // the test to examine and redeem.
    rt::setProgramPath(QStringLiteral("kmagent"), QStringLiteral("/bin/true"));
    const QString folder
        = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/kestrova-agent");
    // Files left by an earlier run would break the check below that exactly one was written.
    for (const QString &old : QDir(folder).entryList({ QStringLiteral("kmagent-pwd-*") }, QDir::Files))
        QFile::remove(QDir(folder).filePath(old));

    KMSYS(QString(), QString(), 103);
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    const QStringList files = QDir(folder).entryList({ QStringLiteral("kmagent-pwd-*") }, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString path = QDir(folder).filePath(files.first());
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    QFile handed(path);
    ASSERT_TRUE(handed.open(QIODevice::ReadOnly));
    const QByteArray token = handed.readLine().trimmed();
    handed.close();
    // What is handed over must not carry the password itself.
    EXPECT_FALSE(token.contains(kmdata::defaultPassword().toUtf8()));

    // The agent reads the file once and logs in without its window.
    GV_CSYSTEM.UP = {};
    // Reading the arguments is what consumes the file: it is gone before any login is tried. The
    // token lives on only in read.
    const AgentCommandLine read = ReadAgentCommandLine(
        { QStringLiteral("user=") + admin(), QStringLiteral("pwdfile=") + path, QStringLiteral("company=00000001") });
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(agentCommandLineLogin(read));
    EXPECT_EQ(rt::clip(GV_CSYSTEM.UP.USERID.str()), admin());
    // The installation keeps only hashes, and a token logs in once.
    QFile store(QDir(dir.path()).filePath(QStringLiteral("agent_tokens")));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    // Looks for the part after the first colon, the secret itself; finding it in the store would
    // mean it was kept in plain form. Without a colon indexOf gives -1 and the whole token is
    // searched for.
    EXPECT_FALSE(store.readAll().contains(token.mid(token.indexOf(':') + 1)));
    EXPECT_EQ(store.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    GV_CSYSTEM.UP = {};
    // The very same arguments are refused the second time, because the first login used the token
    // up.
    EXPECT_FALSE(agentCommandLineLogin(read));
    EXPECT_TRUE(GV_CSYSTEM.UP.OID.isBlank());

    // Only for its user and database, and only within its minute.
    const QString late = issueAgentToken(admin(), QStringLiteral("00000001"), 1000);
    // The times are passed in, so no waiting is needed: issued at 1000, the token is tried one
    // second past its lifetime.
    EXPECT_FALSE(redeemAgentToken(late, admin(), QStringLiteral("00000001"), 1000 + kAgentTokenSeconds + 1));
    const QString other = issueAgentToken(admin(), QStringLiteral("00000001"));
    EXPECT_FALSE(redeemAgentToken(other, QStringLiteral("BORIS"), QStringLiteral("00000001")));
    // User and database are right this time, yet the token is refused: the attempt as BORIS has
    // already spent it. A failed try costs the token just as a successful one does.
    EXPECT_FALSE(redeemAgentToken(other, admin(), QStringLiteral("00000001")));
    const QString good = issueAgentToken(admin(), QStringLiteral("00000001"));
    EXPECT_FALSE(redeemAgentToken(good, admin(), QStringLiteral("00000002")));
    EXPECT_FALSE(redeemAgentToken(good + QStringLiteral("0"), admin(), QStringLiteral("00000001")));
    rt::setProgramPath(QStringLiteral("kmagent"), QString());
}

TEST_F(Shell, FrameBuildsMenuBarToolbarAndShortcutsFromTheSeededRecords)
{
    ASSERT_TRUE(agentCommandLineLogin(line(admin(), kmdata::defaultPassword(), QStringLiteral("00000001"))));
    // The ini file lies in this test's own folder, so AutoOpen can be switched on for the shortcut
    // bar without touching another user's settings.
    GV_USERINI = dir.filePath(QStringLiteral("user.ini"));
    EXPECT_TRUE(rt::writeIni(GV_USERINI.str(), QStringLiteral("NavigationPane"), QStringLiteral("AutoOpen"), QStringLiteral("1")).ok());

    {
        // The user's shortcut list: three items of the seeded menu.
        abc::Context context(kmdata::registry());
        abc::FileManager &sysdef = kmdata::Access_SYSDEF(context);
        ASSERT_FALSE(GV_CHKOPEN.OPENFILE(sysdef));
        auto &d = sysdef.rec<kmdata::SYSDEF_Record>();
        // The buffer is emptied first so that the key lookup sees only TYPE1 and CODESTR as set
        // here.
        sysdef.clearBuffer();
        d.TYPE1 = "KV3";
        d.CODESTR = admin();
        // The outcome decides between update and insert at the end. An existing record keeps its
        // OID; only a new one is primed and given one.
        const bool seeded = sysdef.fetch("PK_TYPE1").ok(); // the first start gives the account a list
        if (!seeded) {
            sysdef.PRIMEFIELDS();
            d.OID = GV_CSYSTEM.GETOID(2);
            d.TYPE1 = "KV3";
            d.CODESTR = admin();
        }
        QString memo;
        // The memo has no separators: each id is padded with blanks to kListIdWidth, and an entry
        // is found by its position. An unpadded id would shift those after it.
        for (const char *id : { "002501", "002502", "002503" })
            memo += QString::fromLatin1(id).leftJustified(CMENUBUILDER::kListIdWidth, u' ');
        d.MEMO1 = memo;
        ASSERT_FALSE(seeded ? sysdef.update() : sysdef.insert());
    }
    MainFrame frame;
    frame.setUp();
    // After setUp() the frame is still in its waiting state, with the menu already built; the
    // first tick, not the constructor or setUp(), completes the start.
    EXPECT_TRUE(frame.windowTitle().endsWith(QStringLiteral(" [Wait,initializing...]")));
    EXPECT_EQ(frame.statusZone(1), QStringLiteral("*** System initializing, please wait........"));
    EXPECT_EQ(frame.statusZone(3), admin());
    EXPECT_GE(frame.menuBar()->actions().size(), 5);
    frame.show();
    // The tick is called directly, so the test does not depend on a timer. Toolbar and shortcut
    // bar are checked only after it.
    frame.tick(0);
    ASSERT_TRUE(frame.started());
    EXPECT_FALSE(frame.windowTitle().contains(QStringLiteral("[Wait")));
    EXPECT_TRUE(frame.statusZone(1).isEmpty());
    // The program's steps tell what they are doing in the first zone.
    showFrameStatus(QStringLiteral("Reading record.... "));
    EXPECT_EQ(frame.statusZone(1), QStringLiteral("Reading record.... "));
    showFrameStatus(QString());
    EXPECT_TRUE(frame.statusZone(1).isEmpty());

    ToolbarWin1 *toolbar = frame.toolbar();
    ASSERT_NE(toolbar, nullptr);
    // The toolbar's number is also published globally; events meant for it are posted to that
    // number, as done further down.
    EXPECT_EQ(GV_THREAD_TOOLBAR1, toolbar->threadNo());
    ASSERT_EQ(toolbar->buttons().size(), frame.builder().USERTOOLBARQ.size());
    ASSERT_GE(toolbar->buttons().size(), 3u) << "the default toolbar";
    for (size_t i = 0; i < 3; ++i) {
        // Buttons are 24 wide but stand 22 apart, so neighbours overlap by two pixels. The third
        // begins at 6 + 22 * 2 = 50.
        EXPECT_EQ(toolbar->buttons()[i]->geometry(), QRect(6 + 22 * static_cast<int>(i), 0, 24, 22));
        // Control numbers run on from firstControl() in the order of the list, which ties each
        // record to its button.
        EXPECT_EQ(frame.builder().USERTOOLBARQ[i].BTNFEQ, toolbar->firstControl() + static_cast<int>(i));
    }
    for (const QToolButton *b : toolbar->buttons()) {
        EXPECT_FALSE(b->toolTip().contains(u'&')) << b->toolTip().toStdString() << ": tips show no access-key marks";
        // A button of pictures only is named by its caption for a screen reader.
        EXPECT_FALSE(b->toolTip().isEmpty());
        EXPECT_EQ(b->accessibleName(), b->toolTip());
    }
    EXPECT_EQ(toolbar->rowWidth(), 6 + 22 * static_cast<int>(toolbar->buttons().size()));
    ASSERT_NE(frame.shortcutBar(), nullptr);
    QTreeWidget *shortcuts = frame.shortcutBar()->list();
    ASSERT_EQ(shortcuts->topLevelItemCount(), 3);
    EXPECT_EQ(shortcuts->topLevelItem(1)->text(0), frame.builder().USERSHORTCUTQ[1].MENUNAME.str().trimmed());

    QApplication::processEvents();
    if (const QByteArray shot = qgetenv("KM_SHELL_SCREENSHOT"); !shot.isEmpty())
        frame.grab().save(QString::fromLocal8Bit(shot));

    // kmsys's event after the toolbar list changed rebuilds the buttons.
    const size_t count = toolbar->buttons().size();
    frame.builder().USERTOOLBARQ.clear();
    // Posting only queues the event; processEvents delivers it. A rebuild from the emptied list
    // would leave no buttons, so the handler has to load the list again before it makes them.
    ASSERT_TRUE(ui::WindowContext::post(toolbar->threadNo(), kToolbarListChanged));
    QApplication::processEvents();
    EXPECT_EQ(toolbar->buttons().size(), count);

    // The menu's calculator entry opens a calculator.
    QAction *calculator = nullptr;
    for (const auto &[index, action] : frame.menuControls().actions) {
        if (action->text() == QStringLiteral("Ca&lculator"))
            calculator = action;
    }
    ASSERT_NE(calculator, nullptr);
    calculator->trigger();
    CalculatorWindow *opened = nullptr;
    // The calculator is looked for among the visible top-level windows, because it is not a
    // sub-window of the frame.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *c = dynamic_cast<CalculatorWindow *>(w); c && c->isVisible())
            opened = c;
    }
    ASSERT_NE(opened, nullptr);
    opened->close();

    frame.close();
    // Closing the frame writes the docking place to the registry, hence the check after close().
    EXPECT_EQ(rt::Registry(QStringLiteral("Toolbar1")).text(QStringLiteral("Docked")), QStringLiteral("2"));
    // The path points into this test's folder and must not stay set for later tests.
    GV_USERINI = QString();
}

// Every command of the menu records opens a window or says something (a command not part of this
// build says so); none does nothing. Outside programs are stand-ins that cannot start.
TEST_F(Shell, EveryMenuEntryOpensAWindowOrSaysSo)
{
    ASSERT_TRUE(agentCommandLineLogin(line(admin(), kmdata::defaultPassword(), QStringLiteral("00000001"))));
    startLibraries(false);
    // Held in an optional so that it can be ended at a chosen point, after the frame is closed and
    // before the libraries end.
    std::optional<testsupport::NoOutsidePrograms> programs(std::in_place, dir.filePath(QStringLiteral("no-such-program")));
    // A command a library does not know, and a library the program does not start, go one way.
    for (const QString &library : routedLibraries()) {
        messages.clear();
        // 9999 is a number no library knows. Messages are cleared for each library, so exactly one
        // notice is expected every time.
        CallLibrary(library, QString(), QString(), 9999);
        EXPECT_EQ(messages.texts(), QStringList { QStringLiteral("This command is not available in this build yet.") })
            << library.toStdString();
    }
    messages.clear();
    ui::ScriptedWindows windows;
    MainFrame frame;
    frame.setUp();
    frame.show();
    // A dialog of its own (a printer or file choice) counts as opened and is closed at once; a file
    // choice asked through the message service counts too.
    testsupport::ModalCloser closer;

    // Findings are gathered over the whole walk and reported at the end, so one run names every
    // entry at fault instead of stopping at the first.
    QStringList silent;
    QStringList tall;
    QStringList unfit;
    QStringList letters;
    int walked = 0;
    const auto &items = frame.builder().ITEMQ;
    for (const auto &[index, action] : frame.menuControls().actions) {
        const MenuItem &item = items[size_t(index)];
        if (item.MENUTYPE != 2 || item.DLLNAME.isBlank())
            continue;
        const QString library = rt::clip(item.DLLNAME.str()).toLower();
        if (library == u"kmsys" && item.DLLPROCNO == 500)
            continue; // Exit ends the program
        ++walked;
        // These five values are the state before the command. Whatever exceeds them afterwards
        // counts as the command's answer, and they also tell which windows to measure and close.
        const QWidgetList tops = QApplication::topLevelWidgets();
        const int subs = int(frame.mdiArea()->subWindowList().size());
        const int boxes = messages.count();
        const qsizetype choices = messages.fileRequests().size();
        const int modals = int(windows.opened().size()) + closer.closed();
        const QString entry = QStringLiteral("%1 (%2 %3)").arg(rt::clip(item.MENUNAME.str()), library).arg(item.DLLPROCNO);
        // No window opens taller than a 1366x768 screen leaves room for.
        const auto checkHeight = [&](const QString &window, int height) {
            if (height > 700)
                tall << QStringLiteral("%1: %2 %3").arg(entry, window).arg(height);
        };
        // On a 1024x768 screen the window fits and its buttons are in reach; a sub-window has the
        // room from where it opens. No two of its tabs or buttons share a letter.
        const auto checkFit = [&](const QString &window, const QWidget &placed) {
            // A sub-window's room starts at its own position. One opened at (20, 20) is measured
            // against 1024x768 from that point, so its offset inside the frame does not count
            // against it.
            const QRect room = placed.isWindow() ? testsupport::kSmallScreen
                                                 : QRect(placed.pos(), testsupport::kSmallScreen.size());
            if (const QStringList beyond = testsupport::beyondRoom(placed, room); !beyond.isEmpty())
                unfit << QStringLiteral("%1: %2 %3").arg(entry, window, beyond.join(QStringLiteral("; ")));
            for (const QString &shared : testsupport::sharedAltLetters(placed))
                letters << QStringLiteral("%1: %2 %3").arg(entry, window, shared);
        };
        if (windows.pending() == 0)
            windows.on(QString(), [&](ui::WindowManager &w) {
                checkHeight(w.procedure(), w.window()->height());
                checkFit(w.procedure(), *w.window());
                w.unscripted();
            });
        action->trigger();
        // Lets windows that open through queued events appear before the comparison.
        QApplication::processEvents();
        QWidgetList fresh;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!tops.contains(w) && w->isVisible())
                fresh << w;
        for (QWidget *w : fresh) {
            checkHeight(w->objectName(), w->height());
            checkFit(w->objectName(), *w);
        }
        // The list is in order of creation by default, so everything from index subs on was opened
        // by this command.
        for (QMdiSubWindow *sub : frame.mdiArea()->subWindowList().mid(subs)) {
            checkHeight(sub->widget() ? sub->widget()->objectName() : QString(), sub->height());
            checkFit(sub->widget() ? sub->widget()->objectName() : QString(), *sub);
        }
        // Any one sign is enough: a message, a file request, a scripted or closed modal window, a
        // sub-window or a new top-level window.
        const bool answered = messages.count() > boxes || messages.fileRequests().size() > choices
            || int(windows.opened().size()) + closer.closed() > modals
            || int(frame.mdiArea()->subWindowList().size()) > subs || !fresh.isEmpty();
        if (!answered)
            silent << QStringLiteral("%1 (%2 %3)").arg(rt::clip(item.MENUNAME.str()), library).arg(item.DLLPROCNO);
        // The list is copied first, because closing sub-windows changes the area's own list while
        // the loop runs.
        const QList<QMdiSubWindow *> opened = frame.mdiArea()->subWindowList();
        for (qsizetype i = subs; i < opened.size(); ++i)
            opened[i]->close();
        for (QWidget *w : fresh)
            w->close();
        // Lets the closing finish, so that the next entry's starting counts do not include these
        // windows.
        QApplication::processEvents();
    }
    closer.stop();
    // Guards against a walk that skipped nearly everything, in which case the empty lists below
    // would prove nothing.
    EXPECT_GT(walked, 200);
    EXPECT_TRUE(silent.isEmpty()) << silent.size() << " entries do nothing: " << silent.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(tall.isEmpty()) << "windows taller than 700 pixels: " << tall.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(unfit.isEmpty()) << "windows that do not fit 1024x768: " << unfit.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(letters.isEmpty()) << "letters shared:\n" << letters.join(u'\n').toStdString();
    // The custom views open their windows.
    for (const char *view : { "Contact custom view", "Company custom view" })
        EXPECT_FALSE(messages.texts().contains(QString::fromLatin1(view) + QStringLiteral(" is not available in this build yet.")))
            << view;
    // The order matters: windows go first, then the block on outside programs, and the libraries
    // last, as the windows come from their code.
    frame.mdiArea()->closeAllSubWindows();
    frame.close();
    programs.reset();
    endLibraries(false);
}

TEST_F(Shell, ToolbarDocksAtTheBottomWhenTheRegistrySaysSo)
{
    ASSERT_TRUE(agentCommandLineLogin(line(admin(), kmdata::defaultPassword(), QStringLiteral("00000001"))));
    rt::Registry(QStringLiteral("Toolbar1")).setValue(QStringLiteral("Docked"), QStringLiteral("8"));
    MainFrame frame;
    frame.setUp();
    frame.tick(0);
    EXPECT_EQ(frame.toolBarArea(frame.toolbar()), Qt::BottomToolBarArea);
    EXPECT_NE(frame.shortcutBar(), nullptr) << "the pre-installed account opens its shortcut bar";
    // The value is changed behind the open frame's back. Finding "8" after close() shows that
    // closing wrote the actual place, and that the earlier "8" was not simply left over.
    rt::Registry(QStringLiteral("Toolbar1")).setValue(QStringLiteral("Docked"), QStringLiteral("4"));
    frame.close();
    EXPECT_EQ(rt::Registry(QStringLiteral("Toolbar1")).text(QStringLiteral("Docked")), QStringLiteral("8"));
}

TEST_F(Shell, LoginLoopRunsAFramePerLoginAndEndsOnCancel)
{
    // 0 is a successful login and 1 a cancel, so the loop should run two frames and stop at the
    // third question. The answers are taken from the front and must cover every call.
    std::vector<std::int16_t> answers { 0, 0, 1 };
    std::vector<QString> log;
    LoginLoopSteps steps;
    steps.startMailer = [&] { log.push_back(QStringLiteral("mailer")); };
    steps.closeMailer = [&] { log.push_back(QStringLiteral("close mailer")); };
    steps.login = [&] {
        log.push_back(QStringLiteral("login"));
        const std::int16_t answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    };
    // If the login fails, the ASSERT leaves this step before "frame" is logged, so the comparison
    // at the end fails too.
    steps.runFrame = [&] {
        // A real frame, closed as the user would.
        ASSERT_TRUE(agentCommandLineLogin(line(admin(), kmdata::defaultPassword(), QStringLiteral("00000001"))));
        MainFrame frame;
        frame.setUp();
        frame.show();
        frame.tick(0);
        frame.close();
        log.push_back(QStringLiteral("frame"));
    };
    steps.closeAllFiles = [&] { log.push_back(QStringLiteral("close files")); };
    runLoginLoop(steps);
    // The mailer is started once and closed once around the whole loop, while the files are closed
    // after each frame and before the next login. The cancelled login has neither a frame nor a
    // closing of files.
    const std::vector<QString> expected { QStringLiteral("mailer"), QStringLiteral("login"), QStringLiteral("frame"),
        QStringLiteral("close files"), QStringLiteral("login"), QStringLiteral("frame"), QStringLiteral("close files"),
        QStringLiteral("login"), QStringLiteral("close mailer") };
    EXPECT_EQ(log, expected);
}

// While the options load after a login, their window is up with what runs; it is gone when the
// frame opens.
TEST_F(Shell, TheOptionsLoadUnderTheirWindowAtLogin)
{
    QWidget *window = optionLoadingWidget();
    struct Shown : QObject {
        QStringList lines;
        // Notes title and first label at the moment of showing, since the window is gone again by
        // the time the loop returns. Returning false lets the event go on to the window.
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show) {
                auto *w = static_cast<QWidget *>(o);
                const auto labels = w->findChildren<QLabel *>();
                lines << w->windowTitle() + u'|' + (labels.isEmpty() ? QString() : labels.first()->text());
            }
            return false;
        }
    } shown;
    window->installEventFilter(&shown);
    std::vector<std::int16_t> answers { 0, 1 };
    // Starts as true, so the last check also fails if the frame step never runs.
    bool visibleInFrame = true;
    LoginLoopSteps steps;
    steps.login = [&] {
        const std::int16_t answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    };
    steps.runFrame = [&] { visibleInFrame = window->isVisible(); };
    runLoginLoop(steps);
    // The filter is a local object and the window outlives this test's use of it, so the two are
    // separated here.
    window->removeEventFilter(&shown);
    ASSERT_FALSE(shown.lines.isEmpty());
    EXPECT_EQ(shown.lines.first(), QStringLiteral("Loading System Option Values.....|Loading Km Option value..."));
    EXPECT_FALSE(visibleInFrame);
}

// The real loop: log in through the login window, the frame opens, closing it brings the login
// window back, and cancelling that ends the loop.
TEST_F(Shell, LoginLoopDrivenThroughTheLoginWindow)
{
    int frames = 0;
    ui::ScriptedWindows windows;
    // The two scripts answer the login window in the order they are registered: the first logs in,
    // the second cancels. The cast relies on the window of this name being a LoginWindow.
    windows.on(QStringLiteral("Login"), [](ui::WindowManager &w) {
        auto &login = static_cast<LoginWindow &>(w);
        login.userIdField()->setText(admin());
        login.passwordField()->setText(kmdata::defaultPassword());
        login.pressOk();
    });
    windows.on(QStringLiteral("Login"), [](ui::WindowManager &w) { static_cast<LoginWindow &>(w).pressCancel(); });
    QTimer script;
    // LoginLoop() does not return while a frame is open, so the frame is closed from a timer that
    // fires inside its event loop.
    QObject::connect(&script, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *frame = dynamic_cast<MainFrame *>(w);
            // A frame that has not finished starting is left for a later tick, as its title would
            // still carry the waiting mark. A closed one is no longer visible and is not counted
            // twice.
            if (!frame || !frame->isVisible() || !frame->started())
                continue;
            ++frames;
            EXPECT_EQ(frame->windowTitle(), QStringLiteral("KESTROVA Solo - ") + rt::clip(GV_CSYSTEM.KM.COMNAME.str()));
            EXPECT_NE(frame->toolbar(), nullptr);
            frame->close();
        }
    });
    script.start(10);
    LoginLoop();
    EXPECT_EQ(windows.titles(),
        (QStringList { QStringLiteral("Kestrova Solo - Login"), QStringLiteral("Kestrova Solo - Login") }));
    EXPECT_EQ(frames, 1);
}

TEST_F(Shell, AgentLoopUsesTheCommandLineOnceThenTheLoginWindow)
{
    int frames = 0;
    QBuffer input;
    input.setData(kmdata::defaultPassword().toUtf8() + '\n');
    ui::ScriptedWindows windows;
    // The callback takes the place of running the frame: returning from it counts as the user
    // closing it. The password comes from the buffer because of "pwd=-".
    AgentLoginLoop({ QStringLiteral("user=") + admin(), QStringLiteral("pwd=-"), QStringLiteral("company=00000001") },
        &input, [&] {
            ++frames;
            AgentFrame frame;
            EXPECT_TRUE(frame.windowTitle().startsWith(QStringLiteral("KESTROVA Automation Agent - ")));
            EXPECT_EQ(frame.statusZone(3), admin());
            QStringList menus;
            for (QAction *a : frame.menuBar()->actions())
                menus << a->text();
            EXPECT_EQ(menus,
                (QStringList { QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&Agent"),
                    QStringLiteral("T&ools"), QStringLiteral("&Window"), QStringLiteral("&Help") }));
        });
    // One frame only: the command line is used for the first login and not tried again when the
    // loop comes round.
    EXPECT_EQ(frames, 1);
    // Closing the frame led to the login window (cancelled: no script answers it).
    EXPECT_EQ(windows.titles(), QStringList { QStringLiteral("Kestrova Automation Agent - Login") });
}

// kmmain and kmagent start through the suite's program start: from then on a box is a window the
// user answers, so a question whose default is No can be answered Yes.
TEST(ProgramStart, ShowsBoxesToTheUser)
{
    // The presenter is set to null, and the old one kept, so that the one found after startProgram
    // must have been put there by it.
    rt::MessagePresenter *before = rt::setMessagePresenter(nullptr);
    const bool quitOnLast = QApplication::quitOnLastWindowClosed();
    ui::startProgram(kShellProgram);
    EXPECT_NE(dynamic_cast<ui::MessageBoxPresenter *>(rt::messagePresenter()), nullptr);
    EXPECT_EQ(QApplication::organizationName(), QStringLiteral("Palu Software"));
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    QString shown;
    // Must be scheduled before the question is asked: confirm() blocks in the box's own event
    // loop, and the timer fires in there.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    // The default is No, so true can only come from the click on Yes.
    EXPECT_TRUE(rt::confirm(QStringLiteral("Restore this database?"), rt::kInformationWindow, rt::Button::No));
    EXPECT_EQ(shown, QStringLiteral("Restore this database?"));
    // Presenter and quit setting belong to the whole process; later tests need the earlier ones
    // back.
    rt::setMessagePresenter(before);
    QApplication::setQuitOnLastWindowClosed(quitOnLast);
}

} // namespace
