/*
 * Checks date, clock and reference-number helpers against hand-picked values. Dates are built
 * through the short d() helper, so an expected value reads as year, month, day. The cases sit
 * where such arithmetic can slip: month and year ends, weekends, midnight, and input that is
 * unreadable or in reverse order. The calendar object leaves some results in its own arrays, so
 * those checks read the arrays after the call that fills them.
 */
#include "data/calfn.h"

#include <gtest/gtest.h>

namespace {

rt::Date d(int y, int m, int day)
{
    return rt::makeDate(y, m, day);
}

TEST(DateArithmetic, MonthEndsAndMonthSteps)
{
    EXPECT_EQ(calendar::monthEnd(2000, 2), d(2000, 2, 29));
    EXPECT_EQ(calendar::monthEnd(1900, 2), d(1900, 2, 28));
    EXPECT_EQ(calendar::monthEnd(2023, 12), d(2023, 12, 31));

    CVQXCALFN cal;
    // February 2023 has 28 days, so 31 January plus one month is day 31 of February, and the three
    // surplus days run on to 3 March.
    EXPECT_EQ(cal.DATEFROMMONTHS(d(2023, 1, 31), 1), d(2023, 3, 3));
    EXPECT_EQ(cal.DATEFROMMONTHS(d(2023, 6, 15), 18), d(2024, 12, 15));
    EXPECT_EQ(cal.DATEFROMMONTHS(d(2023, 1, 15), -1), d(2022, 12, 15));
    EXPECT_EQ(cal.DATEFROMMONTHS(d(2023, 12, 15), 12), d(2024, 12, 15));
}

TEST(DateArithmetic, FutureDateAppliesTheWeekendRule)
{
    // 2023-06-02 is a Friday, 2023-06-01 a Thursday.
    EXPECT_EQ(calendar::futureDate(d(2023, 6, 15), 0, 18, 0, 0, 0), d(2024, 12, 15));
    EXPECT_EQ(calendar::futureDate(d(2023, 1, 31), 0, 1, 0, 0, 0), d(2023, 3, 3));
    EXPECT_EQ(calendar::futureDate(d(2023, 6, 2), 0, 0, 1, 0, 1), d(2023, 6, 9));
    // Two days after the Thursday is Saturday 3 June: a last argument of 2 moves it back to Friday
    // the 2nd, while 1 moves it on to Monday the 5th.
    EXPECT_EQ(calendar::futureDate(d(2023, 6, 1), 0, 0, 0, 2, 2), d(2023, 6, 2));
    EXPECT_EQ(calendar::futureDate(d(2023, 6, 1), 0, 0, 0, 2, 1), d(2023, 6, 5));
    EXPECT_EQ(calendar::futureDate(d(2023, 6, 1), 0, 0, 0, 3, 2), d(2023, 6, 2));
    // A non-zero year count adds one year.
    EXPECT_EQ(calendar::futureDate(d(2023, 6, 1), 3, 0, 0, 0, 0), d(2024, 6, 1));
}

TEST(Calendar, IsoWeeksAtYearEnds)
{
    CVQXCALFN cal;
    // 1 January 2021 is a Friday, so its ISO week still belongs to 2020 and is number 53.
    EXPECT_EQ(cal.WEEKOFYEAR(d(2021, 1, 1)), 53);
    EXPECT_EQ(cal.WEEKOFYEAR(d(2019, 12, 31)), 1);
    EXPECT_EQ(cal.WEEKOFYEAR(d(2023, 6, 15)), 24);
    EXPECT_EQ(cal.WEEKOFYEAR(d(2026, 1, 1)), 1);
}

TEST(Calendar, MonthGridHoldsOnlyTheMonth)
{
    CVQXCALFN cal;
    cal.WEEKDAYINMONTH(2023, 10); // starts on a Sunday: six rows, 31 October a fifth Tuesday
    // The same object is filled a second time, so October's values must not survive: the 31st
    // stood in AR_WEEK2[6][2] and AR_WEEK[2][5], and both have to be 0 for December.
    cal.WEEKDAYINMONTH(2023, 12); // 1 December 2023 is a Friday
    EXPECT_EQ(cal.AR_WEEK2[1][5], 1);
    EXPECT_EQ(cal.AR_WEEK2[1][7], 3);
    EXPECT_EQ(cal.AR_WEEK2[2][1], 4);
    EXPECT_EQ(cal.AR_WEEK2[5][7], 31);
    EXPECT_EQ(cal.AR_WEEK2[6][2], 0); // nothing of January, nor of October
    EXPECT_EQ(cal.AR_WEEK[2][5], 0); // December has four Tuesdays
    EXPECT_EQ(cal.AR_WEEK[2][4], 26);
    EXPECT_EQ(cal.AR_WEEK[5][1], 1);   // first Friday
    EXPECT_EQ(cal.AR_WEEK[5][5], 29);  // fifth Friday
    EXPECT_EQ(cal.AR_WEEK[7][5], 31);  // fifth Sunday
}

TEST(Calendar, WeekOfADateAndMonthCounts)
{
    CVQXCALFN cal;
    cal.GETWEEK(d(2023, 6, 15)); // a Thursday
    EXPECT_EQ(cal.CUR_WEEK[1], d(2023, 6, 12));
    EXPECT_EQ(cal.CUR_WEEK[7], d(2023, 6, 18));
    cal.GETWEEK(d(2023, 6, 18)); // a Sunday belongs to the week before it
    EXPECT_EQ(cal.CUR_WEEK[1], d(2023, 6, 12));

    // The month numbers count, not the days: November to February gives 3, though little more than
    // two months pass. A reversed pair gives 0, not -3.
    EXPECT_EQ(cal.MONTHS(d(2022, 11, 30), d(2023, 2, 1)), 3);
    EXPECT_EQ(cal.MONTHS(d(2023, 2, 1), d(2022, 11, 30)), 0);
}

TEST(ClockArithmetic, TimeDifferences)
{
    CVQXTIMEFN fn;
    std::int16_t h = -1, m = -1;
    fn.TIMEDIFF(rt::makeTime(10, 0), rt::makeTime(11, 30), h, m);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(m, 30);
    // An end earlier than the start is taken as the next day: one hour to midnight plus 1:15 makes
    // 2:15.
    fn.TIMEDIFF(rt::makeTime(23, 0), rt::makeTime(1, 15), h, m);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(m, 15);

    EXPECT_EQ(fn.LARGER(0, rt::makeTime(9, 0), rt::makeTime(9, 0)), 0);
    EXPECT_EQ(fn.LARGER(0, rt::makeTime(10, 0), rt::makeTime(9, 0)), 1);
    EXPECT_EQ(fn.LARGER(0, rt::makeTime(8, 0), rt::makeTime(9, 0)), 2);
    // 23:00 against 01:00 with a 6-hour tolerance: 01:00 is the next day's.
    EXPECT_EQ(fn.LARGER(6, rt::makeTime(23, 0), rt::makeTime(1, 0)), 2);
    EXPECT_EQ(fn.LARGER(6, rt::makeTime(1, 0), rt::makeTime(23, 0)), 1);

    EXPECT_DOUBLE_EQ(fn.DECIMALTIME(QStringLiteral("02:30")), 2.5);
    EXPECT_DOUBLE_EQ(fn.DECIMALTIME(QStringLiteral("xx:15")), 0.25);
    EXPECT_EQ(fn.ADDTIME(QStringLiteral("+"), QStringLiteral("01:45"), QStringLiteral("02:30")), QStringLiteral("04:15"));
    // 1:45 less 2:30 would be negative, and the result stops at 00:00.
    EXPECT_EQ(fn.ADDTIME(QStringLiteral("-"), QStringLiteral("01:45"), QStringLiteral("02:30")), QStringLiteral("00:00"));
    EXPECT_EQ(fn.ADDTIME(QStringLiteral("-"), QStringLiteral("03:00"), QStringLiteral("01:15")), QStringLiteral("01:45"));
    EXPECT_EQ(fn.ADDTIME(QStringLiteral("*"), QStringLiteral("03:00"), QStringLiteral("01:15")), QString());
}

TEST(ReferenceNumbers, PartBeforeTheSlash)
{
    CVQXLOAN loan;
    EXPECT_EQ(loan.GETLOANNUM(QStringLiteral("L123/2023")), QStringLiteral("L123"));
    EXPECT_EQ(loan.GETLOANNUM(QStringLiteral("L123")), QStringLiteral("L123"));
}

} // namespace
