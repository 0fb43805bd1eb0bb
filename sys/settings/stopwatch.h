#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QMdiArea;

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The stopwatch's measurement, in hundredths of a second of the clock (the time of day since
// midnight). A run that crosses midnight counts on past it.
class Stopwatch
{
public:
    enum State { Running = 0, Stopped = 1, Paused = 2 };

    State state() const { return m_state; }
    std::int32_t started() const { return m_started; }
    std::int32_t elapsed() const { return m_shown; }

    void start(std::int32_t now);
    void pause(std::int32_t now);
    void stop(std::int32_t now);
    void tick(std::int32_t now);
    // Ends the measurement: the total, with a running run added.
    std::int32_t finish(std::int32_t now);

private:
    std::int32_t since(std::int32_t now) const;

    State m_state = Stopped;
    std::int32_t m_started = 0;
    std::int32_t m_runStart = 0;
    std::int32_t m_run = 0;
    std::int32_t m_total = 0;
    std::int32_t m_shown = 0;
};

// Hours and minutes of a total as "t04" shows it (hh:mm:ss): the hours' two digits and the
// minutes after the colon; the seconds are dropped.
void timerHoursMinutes(std::int32_t total, std::int16_t &hours, std::int16_t &minutes);

// The clock the stopwatch reads (hundredths since midnight); tests put their own.
using StopwatchClock = std::function<std::int32_t()>;
void setStopwatchClock(StopwatchClock clock);

// The window "Timer": Save leaves the hours and minutes in GV_TIMERHR and GV_TIMERMIN, Cancel
// leaves them alone. The argument is not used.
std::unique_ptr<ui::WindowManager> makeShowTimer(ui::WindowContext &context, const QString &unused);
// Starts the stopwatch on a context of its own; the thread number, 0 when it did not open.
int ShowTimer(const QString &unused, QMdiArea *area = nullptr);
