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
#include "sys/kmsys.h"
#include "sys/login.h"
#include "sys/setallfilename.h"

#include <QApplication>
#include <QLabel>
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

void runLoginLoop(const LoginLoopSteps &steps)
{
    if (steps.startMailer)
        steps.startMailer();
    if (steps.splash)
        steps.splash->close();
    GV_CSYSTEM.INIT();
    GV_SYSDT = GV_CSYSTEM.KM.SYSDT;
    GV_CURRENCY = GV_CSYSTEM.KM.CURRENCY.str().left(3);
    GV_CKMOPTION.INIT(GV_CSYSTEM);
    // A new installation gets its system tables, account and example database first.
    kmsys::firstStart();

    bool loggedIn = steps.firstLogin && steps.firstLogin();
    for (;;) {
        if (!loggedIn && steps.login() != 0)
            break;
        loggedIn = false;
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
    const QString program = rt::programPath(QStringLiteral("mxrelay"));
    if (rt::checkProgram(program).ok())
        rt::startDetached(program, {});
}

void closeDirectMailer()
{
    const QString program = rt::programPath(QStringLiteral("mxrelayctl"));
    if (rt::checkProgram(program).ok())
        rt::startDetached(program, {QStringLiteral("Close")});
}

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
        setWindowTitle(title);
        m_line->setText(line);
        adjustSize();
        show();
        raise();
        // Loading runs on this thread: paint now, before it starts.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    void close() override { hide(); }

private:
    QLabel *m_line;
};

OptionLoadingWindow *installOptionLoadingWindow()
{
    static OptionLoadingWindow *window = nullptr;
    if (!window) {
        window = new OptionLoadingWindow;
        kmdata::setOptionWindow(window);
    }
    return window;
}

QWidget *optionLoadingWidget()
{
    return installOptionLoadingWindow();
}

void startLibraries(bool agent)
{
    installOptionLoadingWindow();
    // kmdata first; the libraries not yet part of this build have nothing to start.
    // What a crashed run left behind goes first: its work folders and work tables.
    store::removeStaleWork();
    KMDATA_INIT(nullptr, nullptr);
    KMSYS_INIT(nullptr, nullptr);
    (void)agent;
}

void endLibraries(bool agent)
{
    KMDATA_KILL();
    KMSYS_KILL();
    (void)agent;
}

void setApplicationNames()
{
    QApplication::setOrganizationName(QStringLiteral("Palu Software"));
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
}
