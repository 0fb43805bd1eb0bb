#pragma once

#include "shell/frameclock.h"
#include "shell/menubar.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>

class CMENUBUILDER;
class QLabel;
class QMdiArea;
class QTimer;
class ShortCutBar;
class ToolbarWin1;

namespace abc
{
class Context;
}

// The frame's width as the frame last recorded it; the toolbar window reads it.
int mainFrameWidth();

// kmmain's frame: menu bar, toolbar and navigation pane built from the menu records and the user's
// lists, a status bar of four zones (notices, day and date, user id, blank) and a one-second timer
// that keeps the date current, asks for the automatic mail check and, on its first tick, starts the
// toolbar window, the navigation pane, the activity alarms and the workplace.
class MainFrame : public QMainWindow
{
public:
    explicit MainFrame(QWidget *parent = nullptr);
    ~MainFrame() override;

    // The menu build and the start-up calls; the frame is then "initialising" until its first tick.
    void setUp();
    // One timer tick at `now` hundredths of a second on the monotonic clock.
    void tick(std::int64_t now);
    bool started() const { return m_started; }

    CMENUBUILDER &builder() { return *m_builder; }
    QMdiArea *mdiArea() const { return m_mdi; }
    ToolbarWin1 *toolbar() const { return m_toolbar; }
    ShortCutBar *shortcutBar() const { return m_shortcuts; }
    const MenuBarControls &menuControls() const { return m_menus; }
    QString statusZone(int zone) const;
    void setStatusZone(int zone, const QString &text);
    // Called once the frame has closed.
    void setClosedHandler(std::function<void()> handler) { m_closed = std::move(handler); }
    // How many automatic mail checks were asked for.
    int mailChecks() const { return m_mailChecks; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void firstTick();
    void recordWidth();
    QString companyTitle() const;

    std::unique_ptr<abc::Context> m_context;
    std::unique_ptr<CMENUBUILDER> m_builder;
    QMdiArea *m_mdi = nullptr;
    QLabel *m_zones[4] {};
    QTimer *m_timer = nullptr;
    ToolbarWin1 *m_toolbar = nullptr;
    ShortCutBar *m_shortcuts = nullptr;
    MenuBarControls m_menus;
    shell::MailCheckTimer m_mailCheck;
    bool m_started = false;
    bool m_waitCursor = false;
    int m_mailChecks = 0;
    std::function<void()> m_closed;
};

// Runs the frame until the user closes it.
void MainMenu();
