/*
 * Builds the shell's main window and runs it in an event loop of its own. The constructor makes
 * the widgets and restores the saved place, setUp() loads the menu data and starts a one-second
 * timer, and the first tick opens the toolbar window and, if the user wants it, the navigation
 * pane. That order matters, because both windows are built from the builder that setUp() fills.
 * closeEvent() saves the place, stops the timer and calls the closed handler, which ends the loop
 * in MainMenu().
 */
#include "shell/mainframe.h"

#include "data/dictionary/registry.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/date.h"
#include "platform/rt/filemessage.h"
#include "platform/rt/inifile.h"
#include "platform/rt/text.h"
#include "platform/ui/window.h"
#include "shell/mdimnemonics.h"
#include "sys/menu/menubuilder.h"
#include "shell/router.h"
#include "shell/shortcutbar.h"
#include "shell/toolbar.h"
#include "sys/kmsys.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace
{
// 0 until the frame is first shown; recordWidth() sets it on each show and at the first tick, not
// on a resize.
int g_frameWidth = 0;

// Both callers compare the result with "1", so the empty string given for a blank GV_USERINI
// counts as switched off.
QString userIni(const QString &section, const QString &key)
{
    if (GV_USERINI.isBlank())
        return QString();
    return rt::INICLASS(GV_USERINI.str(), rt::INICLASS::Storage::IniFile).Fetch(section, key, QStringLiteral("0"));
}
} // namespace

int mainFrameWidth()
{
    return g_frameWidth;
}

MainFrame::MainFrame(QWidget *parent)
    : QMainWindow(parent)
    , m_context(std::make_unique<abc::Context>(kmdata::registry()))
    , m_builder(std::make_unique<CMENUBUILDER>())
{
    // The window's saved place is stored and fetched under this name, so changing it would lose
    // the places users have.
    setObjectName(QStringLiteral("MainMenu"));
    m_mdi = new QMdiArea(this);
    ui::WindowManager::setFrameArea(m_mdi);
    m_mdi->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(m_mdi);
    // The active window's own Alt keys come before the menu's.
    qApp->installEventFilter(new shell::MdiMnemonics(menuBar(), this));
    const int widths[] = { 300, 200, 120, 60 };
    for (int i = 0; i < 4; ++i) {
        m_zones[i] = new QLabel(this);
        m_zones[i]->setObjectName(QStringLiteral("StatusZone%1").arg(i + 1));
        m_zones[i]->setMinimumWidth(widths[i]);
        // Only the first zone gets a stretch factor, so the notices take the spare width of the
        // bar.
        statusBar()->addPermanentWidget(m_zones[i], i == 0 ? 1 : 0);
    }
    // What the program's steps say they are doing goes to the first zone, from any thread.
    setFrameStatusWriter([zone = QPointer<QLabel>(m_zones[0])](const QString &text) {
        // AutoConnection sets the text directly on the label's own thread and queues the call from
        // any other, since widgets belong to the GUI thread.
        if (zone)
            QMetaObject::invokeMethod(zone, "setText", Qt::AutoConnection, Q_ARG(QString, text));
    });
    // A long step of the data side on the window thread shows the wait cursor while it runs.
    setFrameBusyWriter([](bool busy) {
        // Override cursors form a stack, so each true needs its false; a spare false would pop the
        // cursor that setUp() pushed.
        if (busy)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QGuiApplication::restoreOverrideCursor();
    });
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(shell::steadyHundredths()); });
    // The first time the frame takes most of the screen, so that the windows inside have room.
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1024, 700);
    // A screen of 1920 by 1040 gives 1728 by 936; one of 1100 by 700 gives the minimum, 1024 by
    // 700.
    resize(std::max(1024, screen.width() * 9 / 10), std::max(700, screen.height() * 9 / 10));
    // The frame opens where the user left it.
    if (const std::optional<rt::WindowPlacement> p = kmdataSettings()->FetchWindow(objectName())) {
        // A stored size of zero or less leaves the default above in force. Otherwise a position of
        // -8 becomes 0, and a width of 200 becomes 400.
        if (p->width > 0 && p->height > 0)
            setGeometry(std::max(0, p->x), std::max(0, p->y), std::max(p->width, 400), std::max(p->height, 300));
        // Set after the geometry, so that the plain size is still there to return to when the user
        // restores the window.
        if (p->maximized)
            setWindowState(windowState() | Qt::WindowMaximized);
    }
}

MainFrame::~MainFrame()
{
    // Both writers are program-wide and would outlast the frame, so they are taken out before its
    // members go.
    setFrameStatusWriter({});
    setFrameBusyWriter({});
    // True here only if the frame goes before its first tick; the wait cursor would otherwise stay
    // up in the windows that follow.
    if (m_waitCursor)
        QApplication::restoreOverrideCursor();
    // ~QWidget deletes the shortcut pane after this object is gone: none of its handlers may run then.
    if (m_shortcuts)
        disconnect(m_shortcuts, nullptr, this, nullptr);
}

QString MainFrame::companyTitle() const
{
    return QStringLiteral("KESTROVA Solo - ") + rt::clip(GV_CSYSTEM.KM.COMNAME.str());
}

// Zones count from 1. A number outside 1 to 4 reads as empty text here and is ignored by
// setStatusZone().
QString MainFrame::statusZone(int zone) const
{
    return zone >= 1 && zone <= 4 ? m_zones[zone - 1]->text() : QString();
}

void MainFrame::setStatusZone(int zone, const QString &text)
{
    if (zone >= 1 && zone <= 4)
        m_zones[zone - 1]->setText(text);
}

void MainFrame::setUp()
{
    setWindowTitle(companyTitle() + QStringLiteral(" [Wait,initializing...]"));
    setStatusZone(3, rt::clip(GV_CSYSTEM.UP.USERID.str()));
    setStatusZone(4, QString());
    setStatusZone(1, QStringLiteral("*** System initializing, please wait........"));
    statusBar()->setFont(QFont(QStringLiteral("Tahoma")));
    statusBar()->setStyleSheet(QStringLiteral("QLabel { color: rgb(255, 0, 0); }"));

    CMENUBUILDER &builder = *m_builder;
    builder.setStatusHandler([this](const QString &text) { setStatusZone(1, text); });
    builder.OPENFILES(*m_context);
    builder.SYSTEMSELECTED = {};
    builder.SYSTEMSELECTED[0] = CMENUBUILDER::kMainProgram;
    builder.LOADITEMS(10, builder.SYSTEMSELECTED.data(), QStringLiteral("SM1"));
    builder.LOADUSERTOOLBAR(QStringLiteral("KV2"), GV_CSYSTEM.UP.USERID.str());
    builder.LOADUSERSHORTCUTS(QStringLiteral("KV3"), GV_CSYSTEM.UP.USERID.str());
    // createMenuBar() ends by reporting an empty status, so the notice has to be written once more
    // after it.
    m_menus = createMenuBar(builder, menuBar(), {}, MenuStandardActions::forFrame(m_mdi));
    // The status handler points at this frame; the status text is set again on the first tick.
    setStatusZone(1, QStringLiteral("*** System initializing, please wait........"));

    CallLibrary(QStringLiteral("kmcrm"), QString(), QString(), 43);
    m_mailCheck.start(shell::steadyHundredths());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Notes that one override cursor is still to be popped, so that either firstTick() or the
    // destructor does it, not both.
    m_waitCursor = true;
    setStatusZone(2, shell::statusDayDate(rt::today()));
    m_timer->start();
}

// The date is refreshed before the mail check and the first-tick work, so commands started from
// here find the current day in GV_CSYSTEM. Zone 2 is rewritten each time and so follows a change
// of day at midnight.
void MainFrame::tick(std::int64_t now)
{
    GV_CSYSTEM.KM.SYSDT = rt::today();
    if (m_mailCheck.tick(now, shell::readMailCheckSetting())) {
        ++m_mailChecks;
        CallLibrary(QStringLiteral("kmpost"), QString(), QString(), 203);
    }
    if (!m_started)
        firstTick();
    setStatusZone(2, shell::statusDayDate(rt::today()));
}

void MainFrame::firstTick()
{
    // Set before the calls below: if one of them runs an event loop, the timer can fire again, and
    // that tick must not open the windows twice.
    m_started = true;
    // Taken again because the user may have resized the frame since it was shown, and the toolbar
    // window is given this width.
    recordWidth();
    m_toolbar = new ToolbarWin1(*m_builder, this, g_frameWidth);
    m_toolbar->show();
    if (userIni(QStringLiteral("NavigationPane"), QStringLiteral("AutoOpen")) == QLatin1String("1")) {
        m_shortcuts = new ShortCutBar(*m_builder, this);
        addDockWidget(Qt::LeftDockWidgetArea, m_shortcuts);
        m_shortcuts->show();
        // The pane can be destroyed before the frame; a null pointer then keeps shortcutBar() and
        // the destructor off a dead object.
        connect(m_shortcuts, &QObject::destroyed, this, [this] { m_shortcuts = nullptr; });
    }
    CallLibrary(QStringLiteral("kmdesk"), QString(), QStringLiteral("1"), 304);
    if (userIni(QStringLiteral("MyWorkPlace"), QStringLiteral("AutoStart")) == QLatin1String("1"))
        CallLibrary(QStringLiteral("kmdesk"), QString(), QString(), 3);
    if (m_waitCursor) {
        QApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
    setStatusZone(1, QString());
    statusBar()->setStyleSheet(QString());
    setWindowTitle(companyTitle());
}

void MainFrame::recordWidth()
{
    g_frameWidth = width();
}

void MainFrame::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    recordWidth();
}

// The documents close first. If one of them stays open, the frame refuses to close too, with
// nothing saved and the timer still running.
void MainFrame::closeEvent(QCloseEvent *event)
{
    m_mdi->closeAllSubWindows();
    if (!m_mdi->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    if (m_toolbar)
        m_toolbar->savePosition();
    // While maximised, geometry() is the full-screen size; storing that would lose the size to
    // restore to.
    const QRect g = isMaximized() ? normalGeometry() : geometry();
    // A failed write is reported to the user but does not stop the close.
    if (const rt::FileError e = kmdataSettings()->UpdateWindow(
            objectName(), rt::WindowPlacement { g.x(), g.y(), g.width(), g.height(), isMaximized() });
        !e.ok())
        rt::tellFileError(QStringLiteral("The window's place could not be kept."), e);
    m_timer->stop();
    QMainWindow::closeEvent(event);
    if (m_closed)
        m_closed();
}

// The frame lives on this stack and must outlast the loop. WA_QuitOnClose is off so that closing
// it ends this loop without quitting the application, which may go on to another login. The kmsys
// handler holds a reference to the frame and is therefore cleared before the frame goes.
void MainMenu()
{
    MainFrame frame;
    QEventLoop loop;
    frame.setAttribute(Qt::WA_QuitOnClose, false);
    frame.setClosedHandler([&loop] { loop.quit(); });
    setKmsysCloseHandler([&frame] { frame.close(); });
    frame.setUp();
    frame.show();
    loop.exec();
    setKmsysCloseHandler({});
}
