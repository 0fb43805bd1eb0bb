/*
 * Measures elapsed time in hundredths of a second and shows it in a small window. The button
 * handlers and a repeating timer read the replaceable clock and pass the value into the Stopwatch,
 * which never reads a clock itself; show() then copies its figures to the two labels. Finished
 * runs are banked in one total and the current run is added on top, so pausing loses nothing. Save
 * turns that total into hours and minutes for the shared GV_TIMERHR and GV_TIMERMIN.
 */
#include "sys/settings/stopwatch.h"

#include "data/kmdata.h"
#include "platform/rt/picture.h"
#include "platform/ui/window.h"
#include "sys/settings/helpviewer.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFont>
#include <QFormLayout>
#include <QLabel>
#include <QTime>
#include <QTimer>

namespace
{

// One day in hundredths of a second: 24 * 3600 * 100.
constexpr std::int32_t kDay = 8640000;

std::int32_t systemClock()
{
    return QTime::currentTime().msecsSinceStartOfDay() / 10;
}

// Returned by reference so that setStopwatchClock can replace the clock for callers that follow.
StopwatchClock &stopwatchClock()
{
    static StopwatchClock c = systemClock;
    return c;
}

// "t04": hh:mm:ss of a duration.
QString durationText(std::int32_t hundredths)
{
    // Whole seconds only: 366199 gives 3661 seconds, shown as 01:01:01.
    const std::int32_t seconds = hundredths / 100;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

class TimerWindow : public ui::WindowManager
{
public:
    explicit TimerWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ShowTimer"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Timer"));
        window()->setFont(QFont(QStringLiteral("Verdana")));
        auto *form = new QFormLayout;
        m_startedLabel = new QLabel(durationText(0), window());
        m_startedLabel->setObjectName(QStringLiteral("TIMESTARTED"));
        m_elapsedLabel = new QLabel(durationText(0), window());
        m_elapsedLabel->setObjectName(QStringLiteral("ELAPSED"));
        form->addRow(QStringLiteral("Time started:"), m_startedLabel);
        form->addRow(QStringLiteral("Elapsed time:"), m_elapsedLabel);
        layout()->addLayout(form);
        auto *buttons = new QHBoxLayout;
        layout()->addLayout(buttons);
        addButton(
            QStringLiteral("Start"), QStringLiteral("&Start"),
            [this] {
                // Also puts back the plain title when a paused or stopped watch is started again.
                setTitle(QStringLiteral("Timer"));
                m_watch.start(stopwatchClock()());
                show();
            },
            buttons);
        addButton(
            QStringLiteral("Pause"), QStringLiteral("&Pause"),
            [this] {
                // Without this test a click on a stopped watch would change the title to paused.
                if (m_watch.state() != Stopwatch::Running)
                    return;
                m_watch.pause(stopwatchClock()());
                setTitle(QStringLiteral("Timer - paused"));
                show();
            },
            buttons);
        addButton(
            QStringLiteral("Stop"), QStringLiteral("S&top"),
            [this] {
                if (m_watch.state() == Stopwatch::Stopped)
                    return;
                m_watch.stop(stopwatchClock()());
                setTitle(QStringLiteral("Timer - stopped"));
                show();
            },
            buttons);
        addButton(
            QStringLiteral("Save"), QStringLiteral("S&ave"),
            [this] {
                // Works from any state: a running run is counted up to now, and a watch that was
                // never started gives 0 and 0.
                timerHoursMinutes(m_watch.finish(stopwatchClock()()), GV_TIMERHR, GV_TIMERMIN);
                post(ui::RequestCompleted);
            },
            buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("&Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        m_timer = new QTimer(window());
        // Two refreshes per second, so the seconds shown lag by about half a second at most.
        m_timer->setInterval(500);
        QObject::connect(m_timer, &QTimer::timeout, window(), [this] { tick(); });
        m_timer->start();
        return rt::Level::Benign;
    }

    void tick()
    {
        if (m_watch.state() != Stopwatch::Running)
            return;
        m_watch.tick(stopwatchClock()());
        show();
    }

private:
    void show()
    {
        m_startedLabel->setText(durationText(m_watch.started()));
        m_elapsedLabel->setText(durationText(m_watch.elapsed()));
    }

    Stopwatch m_watch;
    QLabel *m_startedLabel = nullptr;
    QLabel *m_elapsedLabel = nullptr;
    QTimer *m_timer = nullptr;
};

} // namespace

std::int32_t Stopwatch::since(std::int32_t now) const
{
    // The clock falls back to 0 at midnight: from 8639000 to 500 the difference is -8638500, and
    // adding a day gives 1500, or 15 seconds. A single run must therefore stay under 24 hours.
    std::int32_t d = now - m_runStart;
    if (d < 0)
        d += kDay;
    return d;
}

void Stopwatch::start(std::int32_t now)
{
    // Only a stopped watch begins a new measurement. A paused one keeps its total and first start
    // time and just opens a new run; a running one ignores the call.
    if (m_state == Stopped) {
        m_run = 0;
        m_total = 0;
        m_shown = 0;
        m_started = now;
        m_runStart = now;
    } else if (m_state == Paused) {
        m_runStart = now;
    } else {
        return;
    }
    m_state = Running;
}

void Stopwatch::pause(std::int32_t now)
{
    if (m_state != Running)
        return;
    m_run = since(now);
    // Banks the run, so that the next start can move m_runStart without losing it.
    m_total += m_run;
    m_run = 0;
    m_shown = m_total;
    m_state = Paused;
}

void Stopwatch::stop(std::int32_t now)
{
    // A paused watch has already banked its last run, so only the state changes.
    if (m_state == Running) {
        m_total += since(now);
        m_run = 0;
        m_shown = m_total;
    }
    m_state = Stopped;
}

void Stopwatch::tick(std::int32_t now)
{
    if (m_state != Running)
        return;
    m_run = since(now);
    // m_total is left alone here; adding the run to it on each tick would count the same time
    // repeatedly.
    m_shown = m_total + m_run;
}

std::int32_t Stopwatch::finish(std::int32_t now)
{
    // State and m_runStart stay as they are, so a running watch is to be finished once only.
    if (m_state == Running) {
        m_total += since(now);
        m_run = 0;
        m_shown = m_total;
    }
    return m_total;
}

void timerHoursMinutes(std::int32_t total, std::int16_t &hours, std::int16_t &minutes)
{
    // A total of 549000 is 5490 seconds: 1 hour and 31 minutes, with 30 seconds dropped.
    const std::int32_t seconds = total / 100;
    // Two digits of hours, as the time picture shows them.
    hours = static_cast<std::int16_t>(seconds / 3600 % 100);
    minutes = static_cast<std::int16_t>(seconds / 60 % 60);
}

void setStopwatchClock(StopwatchClock c)
{
    // An empty function brings the system clock back, since calling an empty std::function throws.
    stopwatchClock() = c ? std::move(c) : StopwatchClock(systemClock);
}

std::unique_ptr<ui::WindowManager> makeShowTimer(ui::WindowContext &context, const QString &)
{
    return std::make_unique<TimerWindow>(context);
}

int ShowTimer(const QString &unused, QMdiArea *area)
{
    return ui::WindowManager::startThread(
        [unused](ui::WindowContext &context) { return makeShowTimer(context, unused); }, area);
}
