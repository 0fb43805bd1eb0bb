#pragma once

#include "desk/activities.h"
#include "platform/ui/window.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QTimer;
class QTreeWidget;

// "Activity Alarm": a mostly hidden window on a context of its own that checks the user's due
// activity alarms every 30 seconds (hourly while the alarm is off) and comes to the front with a
// sound while any is due. Closing it only hides it; it ends with the program's windows.
class ActivityAlarmWindow : public ui::WindowManager
{
public:
    ActivityAlarmWindow(ui::WindowContext &context, const QString &argument);
    ~ActivityAlarmWindow() override;

    rt::Level Init() override;
    void Kill() override;
    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value = QVariant()) override;

    // One timer tick: the settings again, the check, show or hide.
    void tick();
    // The timer's interval in hundredths of a second.
    int interval() const { return m_interval; }
    const std::vector<desk::AlarmEntry> &queue() const { return m_queue; }
    // Whether the window is on show.
    bool shown() const;

    // What tests put in place of the clock and of the loudspeaker (an empty file is the beep).
    using Clock = std::function<std::pair<rt::Date, rt::Time>()>;
    static void setClock(Clock clock);
    using Sound = std::function<void(const QString &file)>;
    static void setSound(Sound sound);

private:
    void start();
    void check();
    void fillList();
    void setInterval(int hundredths);
    void ring();
    void showWindow();
    void hideWindow();
    int currentEntry();
    void goToContact();
    void goToActivity();
    void clearOne();
    void clearAll();
    void closeButton();

    desk::AlarmSettings m_settings;
    std::vector<desk::AlarmEntry> m_queue;
    int m_interval = 3000;
    QTimer *m_timer = nullptr;
    QTreeWidget *m_list = nullptr;
    QObject *m_frameWatch = nullptr;
    bool m_programClosing = false;
};

// CheckActivityAlarm: the factory the dispatcher starts on a context of its own.
std::unique_ptr<ui::WindowManager> makeCheckActivityAlarm(ui::WindowContext &context, const QString &argument);
