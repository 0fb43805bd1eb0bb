#pragma once

#include "platform/rt/date.h"

#include <QString>

#include <cstdint>

// The main frame's one-second timer logic without the window: the day and date of status zone 2
// and when to ask for the next automatic mail check.
namespace shell
{

// "Sunday, 14 Dec 2026": the day name, ", " and the date as day, short month name and year.
QString statusDayDate(rt::Date date);

// The user's mail-check setting as the preference window writes it under "UserPreference":
// AutoCheckEmailCode "S", "M" or "H" and AutoCheckEmailTime, a number of those units.
struct MailCheckSetting {
    QString code;
    QString time;
};
MailCheckSetting readMailCheckSetting();

// The interval in hundredths of a second; 0 (no automatic check) for any other code, a time that is
// not a number, or a negative one.
std::int64_t mailCheckInterval(const MailCheckSetting &setting);

// Decides on every tick whether a mail check is due. Times are hundredths of a second on a clock
// that only runs forwards (steadyHundredths()), so the interval keeps working across midnight and
// when the system clock is set.
class MailCheckTimer
{
public:
    // The frame's set-up: the interval counts from now.
    void start(std::int64_t now) { m_lastCheck = now; }
    // One tick: true when more than the interval has passed since the last check (which then
    // becomes now). Without an interval the last check follows the clock.
    bool tick(std::int64_t now, const MailCheckSetting &setting);
    std::int64_t lastCheck() const { return m_lastCheck; }

private:
    std::int64_t m_lastCheck = 0;
};

// Hundredths of a second since some fixed moment, from the monotonic clock.
std::int64_t steadyHundredths();

} // namespace shell
