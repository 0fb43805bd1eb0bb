// The main frame's timer: the day and date of the status bar and the automatic mail check.

#include "shell/frameclock.h"

#include "platform/rt/registry.h"

#include <gtest/gtest.h>

using shell::MailCheckSetting;

namespace
{

// A moment as date and time of day, in hundredths on one running scale.
std::int64_t at(rt::Date day, int hours, int minutes, int seconds = 0)
{
    // A day has 24 * 60 * 60 * 100 = 8640000 hundredths. The cast comes before the multiplication
    // because a day number above 248 times that no longer fits 32 bits.
    return static_cast<std::int64_t>(day) * 8640000 + (rt::makeTime(hours, minutes, seconds) - 1);
}

} // namespace

TEST(FrameClock, StatusDayDate)
{
    EXPECT_EQ(shell::statusDayDate(rt::makeDate(2026, 12, 14)), QStringLiteral("Monday, 14 Dec 2026"));
    EXPECT_EQ(shell::statusDayDate(rt::makeDate(2026, 12, 16)), QStringLiteral("Wednesday, 16 Dec 2026"));
    EXPECT_EQ(shell::statusDayDate(rt::makeDate(2027, 1, 3)), QStringLiteral("Sunday, 03 Jan 2027"));
}

TEST(FrameClock, MailCheckInterval)
{
    // Intervals are hundredths of a second: 5 minutes are 5 * 60 * 100 = 30000, and 1.5 minutes
    // are 9000. The unit letter is case-sensitive; an unknown unit or a time that is not a
    // positive number gives 0, meaning no automatic check.
    const struct {
        const char *code;
        const char *time;
        std::int64_t interval;
    } cases[] = {
        { "S", "30", 3000 },
        { "M", "5", 30000 },
        { "H", "2", 720000 },
        { "N", "5", 0 },
        { "", "5", 0 },
        { "X", "5", 0 },
        { "M", "", 0 },
        { "M", "abc", 0 },
        { "M", "-5", 0 },
        { "m", "5", 0 },
        { "M", "0", 0 },
        { "M", "1.5", 9000 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.time);
        EXPECT_EQ(shell::mailCheckInterval({ QString::fromLatin1(c.code), QString::fromLatin1(c.time) }), c.interval);
    }
}

TEST(FrameClock, MailCheckEveryIntervalAndAcrossMidnight)
{
    const MailCheckSetting fiveMinutes { QStringLiteral("M"), QStringLiteral("5") };
    const rt::Date day = rt::makeDate(2026, 12, 14);
    shell::MailCheckTimer timer;
    timer.start(at(day, 23, 50));
    EXPECT_FALSE(timer.tick(at(day, 23, 55), fiveMinutes)) << "exactly the interval is not more than it";
    EXPECT_TRUE(timer.tick(at(day, 23, 55, 1), fiveMinutes));
    // The interval now counts from the check at 23:55:01, so 23:59:59 is 4:58 later and 00:00:02
    // is 5:01 later. The date within the moment keeps the difference positive across midnight.
    EXPECT_FALSE(timer.tick(at(day, 23, 59, 59), fiveMinutes));
    EXPECT_TRUE(timer.tick(at(day + 1, 0, 0, 2), fiveMinutes)) << "the check after midnight comes on time";
    EXPECT_FALSE(timer.tick(at(day + 1, 0, 4), fiveMinutes));
    EXPECT_TRUE(timer.tick(at(day + 1, 0, 5, 3), fiveMinutes));

    // Without an interval no check is asked, and the interval counts from when it is set.
    const MailCheckSetting never { QStringLiteral("N"), QStringLiteral("5") };
    // This tick moves the start of the interval to 03:00. Had it stayed at 00:05:03, the tick at
    // 03:04 would be hours overdue and return true.
    EXPECT_FALSE(timer.tick(at(day + 1, 3, 0), never));
    EXPECT_FALSE(timer.tick(at(day + 1, 3, 4), fiveMinutes));
    EXPECT_TRUE(timer.tick(at(day + 1, 3, 5, 1), fiveMinutes));
}

TEST(FrameClock, ReadsTheUserPreference)
{
    rt::Registry preferences(QStringLiteral("UserPreference"));
    preferences.setValue(QStringLiteral("AutoCheckEmailCode"), QStringLiteral("H"));
    preferences.setValue(QStringLiteral("AutoCheckEmailTime"), QStringLiteral("1"));
    EXPECT_EQ(shell::mailCheckInterval(shell::readMailCheckSetting()), 360000);
    // Without the key there is no usable unit, so the interval drops from 60 * 60 * 100 = 360000
    // to 0.
    preferences.removeKey();
    EXPECT_EQ(shell::mailCheckInterval(shell::readMailCheckSetting()), 0);
}
