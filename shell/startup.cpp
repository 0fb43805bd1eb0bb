/*
 * Starts and ends the program's libraries and drives the login loop that runs while they are up.
 * startLibraries and endLibraries walk the same table, startupLibraries, with the same agent
 * filter, so a library skipped at the start is skipped at the end too. runLoginLoop takes its
 * steps as callables, and LoginLoop fills them with the real mailer, login window and frame. The
 * option-loading window is a single object for the process, handed to kmdata before the first INIT
 * runs.
 */
#include "shell/startup.h"

#include "data/dictionary/registry.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/optionwindow.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/process.h"
#include "platform/store/session.h"
#include "shell/mainframe.h"
#include "sys/firststart.h"
#include "crm/kmcrm.h"
#include "data/dispatchers.h"
#include "mail/kmpost.h"
#include "desk/kmdesk.h"
#include "reports/kmrpta.h"
#include "reports/kmrptb/kmrptb.h"
#include "reports/kmrptc/kmrptc.h"
#include "sys/kmsys.h"
#include "sys/login.h"
#include "sys/setallfilename.h"
#include "trade/kmtrade.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

SplashWindow::SplashWindow(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Splash"));
    QFont font(QStringLiteral("Verdana"));
    setFont(font);
    auto *layout = new QVBoxLayout(this);
    auto *product = new QLabel(QStringLiteral("Kestrova"));
    QFont big = font;
    big.setPointSize(24);
    big.setBold(true);
    product->setFont(big);
    layout->addWidget(product, 0, Qt::AlignCenter);
    layout->addWidget(new QLabel(QStringLiteral("5.10")), 0, Qt::AlignCenter);
    layout->addWidget(new QLabel(QStringLiteral("System loading, please wait.....")), 0, Qt::AlignCenter);
    resize(360, 160);
}

// login and runFrame are called without a check, so the caller must set both. The other steps, and
// the splash, may be left empty and are then skipped.
void runLoginLoop(const LoginLoopSteps &steps)
{
    if (steps.startMailer)
        steps.startMailer();
    if (steps.splash)
        steps.splash->close();
    // GV_CSYSTEM has to be filled first: the two globals below are copied from it, and
    // GV_CKMOPTION takes it as its argument.
    GV_CSYSTEM.INIT();
    GV_SYSDT = GV_CSYSTEM.KM.SYSDT;
    GV_CURRENCY = GV_CSYSTEM.KM.CURRENCY.str().left(3);
    GV_CKMOPTION.INIT(GV_CSYSTEM);
    // A new installation gets its system tables, account and example database first.
    kmsys::firstStart();

    // firstLogin gets one try. If it returns true, the first pass goes straight to the frame; if
    // it is unset or returns false, the normal login step runs.
    bool loggedIn = steps.firstLogin && steps.firstLogin();
    for (;;) {
        // Leaving by break rather than return lets closeMailer below still run after a cancelled
        // login.
        if (!loggedIn && steps.login() != 0)
            break;
        // Cleared on each pass, so once the frame closes the next user has to go through login().
        loggedIn = false;
        // The option values are refreshed after every login and before the frame opens, so each
        // frame starts on values fetched for that session.
        GV_CKMOPTION.REFRESHKMVALUE();
        GV_SYSOPTION.REFRESHARVALUE();
        GV_SYSOPTION.REFRESHINVENTORYVALUE();
        GV_SYSOPTION.REFRESHORDERPROVALUE();
        steps.runFrame();
        if (steps.closeAllFiles)
            steps.closeAllFiles();
    }
    if (steps.closeMailer)
        steps.closeMailer();
}

void LoginLoop(QWidget *splash)
{
    // firstLogin stays unset here, so this loop begins with the login window.
    LoginLoopSteps steps;
    steps.splash = splash;
    steps.startMailer = &startDirectMailer;
    steps.closeMailer = &closeDirectMailer;
    steps.login = [] {
        return Login(QStringLiteral("kmmain.exe"), QStringLiteral("Kestrova Solo - Login"));
    };
    steps.runFrame = [] { MainMenu(); };
    steps.closeAllFiles = [] {
        abc::Context context(kmdata::registry());
        CLOSEALLFILES(context);
    };
    runLoginLoop(steps);
}

void startDirectMailer()
{
    KMPOST(QStringLiteral("1"), QStringLiteral("1"), 7);
}

void closeDirectMailer()
{
    KMPOST(QString(), QString(), 9);
}

// The table is built on the first call and shared by reference afterwards. init is a plain
// function pointer, so a lambda used in a row must not capture anything.
const std::vector<LibraryStart> &startupLibraries()
{
    // The order of the INITs; the KILLs run in the same order. Libraries that join the build add
    // their line here: kmrptc after kmdesk.
    static const std::vector<LibraryStart> libraries = {
        { QStringLiteral("kmdata"), [](rt::ERRORCLASS *e, rt::INICLASS *s) { KMDATA_INIT(e, s); }, &KMDATA_KILL, true },
        { QStringLiteral("kmsys"), &KMSYS_INIT, &KMSYS_KILL, true },
        { QStringLiteral("kmcrm"), &KMCRM_INIT, &KMCRM_KILL, true },
        { QStringLiteral("kmrpta"), &KMRPTA_INIT, &KMRPTA_KILL, true },
        { QStringLiteral("kmtrade"), &KMTRADE_INIT, &KMTRADE_KILL, true },
        { QStringLiteral("kmrptb"), &KMRPTB_INIT, &KMRPTB_KILL, true },
        { QStringLiteral("kmpost"), &KMPOST_INIT, &KMPOST_KILL, true },
        { QStringLiteral("kmdesk"), &KMDESK_INIT, &KMDESK_KILL, false },
        { QStringLiteral("kmrptc"), &KMRPTC_INIT, &KMRPTC_KILL, false },
    };
    return libraries;
}

// Shown by the option objects while they load. open() may be called again while the window is up,
// to change the title and line; close() hides it, so the same object serves the next load.
class OptionLoadingWindow : public QWidget, public kmdata::OptionWindow
{
public:
    OptionLoadingWindow()
        : QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint)
    {
        setObjectName(QStringLiteral("OptionLoading"));
        auto *layout = new QVBoxLayout(this);
        m_line = new QLabel;
        m_line->setMinimumWidth(320);
        layout->addWidget(m_line);
        setWindowModality(Qt::ApplicationModal);
    }
    void open(const QString &title, const QString &line) override
    {
        // Remembered only when going from hidden to visible. On a repeated open() the active
        // window could be this one, and close() would then have nothing useful to go back to.
        if (!isVisible())
            m_before = QApplication::activeWindow();
        setWindowTitle(title);
        m_line->setText(line);
        adjustSize();
        show();
        raise();
        // Loading runs on this thread: paint now, before it starts.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The window that had the keyboard gets it back: nothing else gives it back, and keys would
    // go nowhere until the user clicked into it.
    void close() override
    {
        // Read before hide(), because a hidden window is no longer the active one.
        const bool had = isActiveWindow();
        hide();
        // The keyboard goes back only if this window had it or no window of the program has it, so
        // another window activated meanwhile keeps it.
        if (m_before && m_before->isVisible() && (had || !QApplication::activeWindow()))
            m_before->activateWindow();
        m_before = nullptr;
    }

private:
    QLabel *m_line;
    // A QPointer turns null if that window is deleted during loading, which close() checks for.
    QPointer<QWidget> m_before;
};

OptionLoadingWindow *installOptionLoadingWindow()
{
    // Created on the first call and kept until the process ends, so later calls return the same
    // window. It is a widget, so the QApplication must exist before the first call.
    static OptionLoadingWindow *window = nullptr;
    if (!window) {
        window = new OptionLoadingWindow;
        kmdata::setOptionWindow(window);
    }
    return window;
}

// The class is defined only in this file, so callers elsewhere get the window as a plain QWidget.
QWidget *optionLoadingWidget()
{
    return installOptionLoadingWindow();
}

void startLibraries(bool agent)
{
    installOptionLoadingWindow();
    setKmcrmUnattended(agent);
    // What a crashed run left behind goes first: its work folders and work tables.
    store::removeStaleWork();
    // The libraries that start one another in a ring find each other here.
    for (const LibraryStart &library : startupLibraries())
        if (library.inAgent || !agent)
            registerLibraryStart(library.name, library.init, library.kill);
    // A second pass, because an INIT may start another library by its registered name, and that
    // works only when all names are registered already.
    for (const LibraryStart &library : startupLibraries())
        if (library.inAgent || !agent)
            library.init(nullptr, nullptr);
}

// Pass the same agent value as to startLibraries; otherwise the KILLs run for a different set of
// libraries than the INITs did.
void endLibraries(bool agent)
{
    for (const LibraryStart &library : startupLibraries())
        if (library.inAgent || !agent)
            library.kill();
}
