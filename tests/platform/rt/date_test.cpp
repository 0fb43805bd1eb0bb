/*
 * Checks dates held as day numbers and times held as hundredths of a second. Known days and a walk
 * over the whole range are compared with Qt's calendar; further cases pin how parts out of range
 * carry over, and how days outside 1801 to 9999 become kNoDate. Times wrap round the clock
 * instead, with kNoTime kept apart from midnight.
 */
#include "platform/rt/date.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

using namespace rt;

namespace
{

// Day numbers checked against Qt's own calendar: day 0 is 28 December 1800.
Date qtDayNumber(int y, int m, int d)
{
    return static_cast<Date>(QDate(y, m, d).toJulianDay() - QDate(1800, 12, 28).toJulianDay());
}

} // namespace

TEST(DateTest, RangeEndsAndKnownDays)
{
    struct Case {
        int y, m, d;
        Date expected;
        int weekday;
    };
    // 1 January 1801 is day 4, four days after day 0. The weekday is the remainder by 7, with
    // Monday as 1: 2994626 = 7 * 427803 + 5, a Friday.
    const Case cases[] = {
        { 1801, 1, 1, 4, 4 }, // Thursday
        { 9999, 12, 31, 2994626, 5 }, // Friday
        { 2000, 1, 1, qtDayNumber(2000, 1, 1), 6 },
        { 2026, 12, 14, qtDayNumber(2026, 12, 14), 1 },
        { 1900, 3, 1, qtDayNumber(1900, 3, 1), 4 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << '-' << c.m << '-' << c.d);
        const Date d = makeDate(c.y, c.m, c.d);
        EXPECT_EQ(d, c.expected);
        EXPECT_EQ(weekdayOf(d), c.weekday);
        EXPECT_EQ(yearOf(d), c.y);
        EXPECT_EQ(monthOf(d), c.m);
        EXPECT_EQ(dayOf(d), c.d);
    }
    EXPECT_EQ(makeDate(1801, 1, 1), kFirstDate);
    EXPECT_EQ(makeDate(9999, 12, 31), kLastDate);
}

TEST(DateTest, EveryDayRoundTripsThroughTheCalendarAndQDate)
{
    for (Date d = kFirstDate; d <= kLastDate; ++d) {
        const QDate q = toQDate(d);
        ASSERT_TRUE(q.isValid()) << d;
        ASSERT_EQ(fromQDate(q), d);
        ASSERT_EQ(makeDate(yearOf(d), monthOf(d), dayOf(d)), d);
        // Going there and back would also succeed with both ways wrong by the same amount, so
        // every 100003rd day is held against Qt's count as well.
        if (d % 100003 == 0) {
            ASSERT_EQ(q.toJulianDay() - QDate(1800, 12, 28).toJulianDay(), d);
        }
    }
}

TEST(DateTest, OutOfRangeMonthsAndDaysCarryOver)
{
    struct Case {
        int y, m, d;
        int ey, em, ed; // 0 0 0: no date
    };
    // Month 25 of 2026 is January 2028, and day 0 is the last day of the month before. Day 365 of
    // February 2026 is 364 days after the 1st: 31 January 2027. The result, not the parts, has to
    // be in range, and huge parts must give no date rather than overflow.
    const Case cases[] = {
        { 2026, 13, 1, 2027, 1, 1 },
        { 2026, 0, 1, 2025, 12, 1 },
        { 2026, -1, 15, 2025, 11, 15 },
        { 2026, 25, 1, 2028, 1, 1 },
        { 2026, 3, 0, 2026, 2, 28 },
        { 2024, 3, 0, 2024, 2, 29 },
        { 2000, 3, 0, 2000, 2, 29 },
        { 1900, 2, 29, 1900, 3, 1 },
        { 2026, 1, 32, 2026, 2, 1 },
        { 2026, 1, -30, 2025, 12, 1 },
        { 2026, 2, 365, 2027, 1, 31 },
        { 2023, 2, 29, 2023, 3, 1 },
        { 1801, 1, 0, 0, 0, 0 },
        { 1800, 12, 31, 0, 0, 0 },
        { 9999, 12, 32, 0, 0, 0 },
        { 10000, 1, 1, 0, 0, 0 },
        { 0, 0, 0, 0, 0, 0 },
        { 2026, 1000000000, 1, 0, 0, 0 },
        { -2147483647, 1, 1, 0, 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << '/' << c.m << '/' << c.d);
        const Date d = makeDate(c.y, c.m, c.d);
        if (c.ey == 0) {
            EXPECT_EQ(d, kNoDate);
            continue;
        }
        EXPECT_EQ(yearOf(d), c.ey);
        EXPECT_EQ(monthOf(d), c.em);
        EXPECT_EQ(dayOf(d), c.ed);
    }
}

TEST(DateTest, NoDateAndInvalidDayNumbers)
{
    // Days 1 to 3 lie in December 1800, before the first date, so they are refused like negative
    // ones.
    for (const Date d : { kNoDate, Date(1), Date(3), Date(-5), Date(kLastDate + 1) }) {
        EXPECT_FALSE(isValidDate(d)) << d;
        EXPECT_EQ(yearOf(d), 0);
        EXPECT_EQ(monthOf(d), 0);
        EXPECT_EQ(dayOf(d), 0);
        EXPECT_FALSE(toQDate(d).isValid());
    }
    EXPECT_EQ(fromQDate(QDate()), kNoDate);
    EXPECT_EQ(fromQDate(QDate(1800, 12, 31)), kNoDate);
    EXPECT_EQ(fromQDate(QDate(10000, 1, 1)), kNoDate);
    EXPECT_EQ(weekdayOf(kNoDate), 0);
}

TEST(TimeTest, ClockValues)
{
    struct Case {
        int h, m, s, hs;
        Time expected;
    };
    // A time is the hundredths since midnight plus one: 12:30 is 45,000 seconds, so 4500001. Parts
    // beyond a day wrap round: minute -1 is 23:59, or 86,340 seconds, so 8634001.
    const Case cases[] = {
        { 0, 0, 0, 0, kMidnight },
        { 23, 59, 59, 99, kLastTime },
        { 12, 30, 0, 0, 4500001 },
        { 0, 0, 0, 1, 2 },
        { 24, 0, 0, 0, kMidnight },
        { 23, 60, 0, 0, kMidnight },
        { 0, 90, 0, 0, 540001 },
        { 0, -1, 0, 0, 8634001 },
        { 10, 0, 61, 0, 3606101 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << ':' << c.m << ':' << c.s << '.' << c.hs);
        EXPECT_EQ(makeTime(c.h, c.m, c.s, c.hs), c.expected);
    }
    const Time t = makeTime(17, 45, 30, 25);
    EXPECT_EQ(hoursOf(t), 17);
    EXPECT_EQ(minutesOf(t), 45);
    EXPECT_EQ(secondsOf(t), 30);
    EXPECT_EQ(hundredthsOf(t), 25);
    // No time reads as hour 0 like midnight does, so these parts cannot tell the two apart.
    EXPECT_EQ(hoursOf(kNoTime), 0);
    EXPECT_EQ(minutesOf(kNoTime), 0);
}

TEST(TimeTest, QTimeConversions)
{
    EXPECT_EQ(toQTime(kMidnight), QTime(0, 0));
    EXPECT_EQ(toQTime(kLastTime), QTime(23, 59, 59, 990));
    EXPECT_EQ(toQTime(makeTime(9, 5, 7, 12)), QTime(9, 5, 7, 120));
    EXPECT_FALSE(toQTime(kNoTime).isValid());
    EXPECT_FALSE(toQTime(kLastTime + 1).isValid());
    // The spare milliseconds are dropped, not rounded: 129 gives 12 hundredths.
    EXPECT_EQ(fromQTime(QTime(9, 5, 7, 129)), makeTime(9, 5, 7, 12));
    EXPECT_EQ(fromQTime(QTime()), kNoTime);
}

TEST(DateTest, TodayAndClockAreInRange)
{
    // The value changes with the day, so only its range and year are checked.
    EXPECT_TRUE(isValidDate(today()));
    EXPECT_EQ(toQDate(today()).year(), QDate::currentDate().year());
    const Time now = clockNow();
    EXPECT_GE(now, kMidnight);
    EXPECT_LE(now, kLastTime);
}
