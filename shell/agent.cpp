/*
 * Runs the agent from login to the closing of its main window. The login loop is given its steps
 * as functions; the frame step by default shows the main window and waits in an event loop of its
 * own until the window reports that it has closed. The window reads the company and user from the
 * global system record while it is built, so a login has to come first. Its entries for jobs,
 * settings and help contents only pass a module name and a number to RunMenuCommand.
 */
#include "shell/agent.h"

#include "data/dictionary/registry.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/date.h"
#include "platform/rt/process.h"
#include "platform/rt/text.h"
#include "shell/agentlogin.h"
#include "shell/frameclock.h"
#include "shell/menubar.h"
#include "shell/router.h"
#include "shell/startup.h"
#include "sys/kmsys.h"
#include "sys/login.h"
#include "sys/setallfilename.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QEventLoop>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace
{
const QString kProduct = QStringLiteral("Kestrova Automation Agent");
const QString kVersion = QStringLiteral("5.10");
const QString kWebPage = QStringLiteral("https://www.kestrova.example/");
const QString kSalesAddress = QStringLiteral("sales@kestrova.example");
} // namespace

AgentFrame::AgentFrame(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainMenu"));
    setWindowTitle(QStringLiteral("KESTROVA Automation Agent - ") + rt::clip(GV_CSYSTEM.KM.COMNAME.str()));
    m_mdi = new QMdiArea(this);
    setCentralWidget(m_mdi);
    for (int i = 0; i < 4; ++i) {
        m_zones[i] = new QLabel(this);
        m_zones[i]->setObjectName(QStringLiteral("StatusZone%1").arg(i + 1));
        // Only the first zone has a stretch factor, so it takes the spare width and the others
        // keep to their text.
        statusBar()->addPermanentWidget(m_zones[i], i == 0 ? 1 : 0);
    }
    m_zones[2]->setText(rt::clip(GV_CSYSTEM.UP.USERID.str()));
    // Set once by hand because the timer first fires after a second; from then on it renews the
    // text, so the date changes at midnight in a window left open.
    m_zones[1]->setText(shell::statusDayDate(rt::today()));
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { m_zones[1]->setText(shell::statusDayDate(rt::today())); });
    timer->start(1000);

    // The menu handlers capture this by value, as the local is gone once the constructor returns.
    const MenuStandardActions standard = MenuStandardActions::forFrame(m_mdi);
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("P&rint Setup..."));
    file->addAction(QStringLiteral("E&xit"), this, &QWidget::close);
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("Cu&t"), this, [standard] { standard.cut(); });
    edit->addAction(QStringLiteral("&Copy"), this, [standard] { standard.copy(); });
    edit->addAction(QStringLiteral("&Paste"), this, [standard] { standard.paste(); });
    QMenu *agent = menuBar()->addMenu(QStringLiteral("&Agent"));
    agent->addAction(QStringLiteral("Agent Jobs"), this, [] { RunMenuCommand(QStringLiteral("kmtrade"), 500); });
    agent->addAction(QStringLiteral("Forward/Redirect Message Jobs"), this,
        [] { RunMenuCommand(QStringLiteral("kmtrade"), 501); });
    QMenu *tools = menuBar()->addMenu(QStringLiteral("T&ools"));
    tools->addAction(QStringLiteral("&System Settings"), this, [] { RunMenuCommand(QStringLiteral("kmsys"), 100); });
    QMenu *window = menuBar()->addMenu(QStringLiteral("&Window"));
    window->addAction(QStringLiteral("T&ile"), this, [standard] { standard.tile(); });
    window->addAction(QStringLiteral("&Cascade"), this, [standard] { standard.cascade(); });
    window->addAction(QStringLiteral("&Arrange Icons"), this, [standard] { standard.arrangeIcons(); });
    listOpenWindows(window, m_mdi);
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("&Contents && Index"), this, [] { RunMenuCommand(QStringLiteral("kmsys"), 503); });
    help->addAction(QStringLiteral("About ..."), this, [this] {
        AboutBox box(kProduct, kVersion, QString(), this);
        box.exec();
    });
    resize(900, 600);
}

// Zones count from 1 here but from 0 in the array: zone 3 is m_zones[2], the user id. A number
// outside 1 to 4 gives an empty text.
QString AgentFrame::statusZone(int zone) const
{
    return zone >= 1 && zone <= 4 ? m_zones[zone - 1]->text() : QString();
}

void AgentFrame::closeEvent(QCloseEvent *event)
{
    // Each child window is asked to close and may refuse. If one is still listed, the frame stays
    // open as well and the closed handler is not called.
    m_mdi->closeAllSubWindows();
    if (!m_mdi->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // Called last, when the close is certain; without a handler the window just closes.
    if (m_closed)
        m_closed();
}

AboutBox::AboutBox(const QString &product, const QString &version, const QString &, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About ") + rt::clip(product));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(rt::clip(product)));
    layout->addWidget(new QLabel(QStringLiteral("Version ") + version));
    // The mail link keeps "mailto:" in its target, and the label shows the address without it.
    for (const QString &link : QStringList {kWebPage, QStringLiteral("mailto:") + kSalesAddress}) {
        auto *label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                     .arg(link.toHtmlEscaped(), QString(link).remove(QStringLiteral("mailto:")).toHtmlEscaped()));
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        // The label only reports the click; the desktop then picks the browser or the mail program
        // by the link's scheme.
        connect(label, &QLabel::linkActivated, this, [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); });
        layout->addWidget(label);
    }
    auto *close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close);
}

void AgentMainMenu()
{
    AgentFrame frame;
    QEventLoop loop;
    // Otherwise closing the frame as the last window could end the whole application, while the
    // login loop still has to go on.
    frame.setAttribute(Qt::WA_QuitOnClose, false);
    frame.setClosedHandler([&loop] { loop.quit(); });
    // This close passes through closeEvent too, so an open child window can still prevent it.
    setKmsysCloseHandler([&frame] { frame.close(); });
    if (GV_CKMOPTION.KMGRP.OPENRUNJOB == 1)
        RunMenuCommand(QStringLiteral("kmtrade"), 502);
    frame.show();
    loop.exec();
    // The handler refers to the local frame, so it has to be cleared before the frame is
    // destroyed.
    setKmsysCloseHandler({});
}

void AgentLoginLoop(const QStringList &arguments, QIODevice *input, std::function<void()> frame)
{
    LoginLoopSteps steps;
    steps.startMailer = &startDirectMailer;
    steps.closeMailer = &closeDirectMailer;
    // The command line is read only when this step runs, since reading can take a line from the
    // input and remove a password file meant for one use. A false result leads to the login
    // window.
    steps.firstLogin = [&arguments, input] {
        const AgentCommandLine line = ReadAgentCommandLine(arguments, input);
        return agentCommandLineLogin(line);
    };
    steps.login = [] { return Login(QStringLiteral("nrdq.exe"), QStringLiteral("Kestrova Automation Agent - Login")); };
    // A frame function passed by the caller replaces the real window; it has to return for the
    // loop to continue.
    steps.runFrame = frame ? frame : std::function<void()>(&AgentMainMenu);
    steps.closeAllFiles = [] {
        abc::Context context(kmdata::registry());
        CLOSEALLFILES(context);
    };
    runLoginLoop(steps);
}
