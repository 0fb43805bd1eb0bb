#pragma once

#include "platform/rt/date.h"

#include <QString>

#include <cstdint>

// Date arithmetic shared by the calendar class and the terms functions.
namespace calendar {

// The date of the last day of the month.
rt::Date monthEnd(int year, int month);
// Moves a date by whole months; a day past the end of the new month runs over into the next one
// (31 January plus one month is 3 March in a common year).
rt::Date addMonths(rt::Date date, int months);
// Moves a date by years, months, weeks and days, then applies the weekend rule: 1 moves a weekend
// day to the next Monday, 2 to the Friday before, any other rule leaves it.
rt::Date futureDate(rt::Date date, int years, int months, int weeks, int days, int weekendRule);
// ISO 8601 week number.
int isoWeek(rt::Date date);

} // namespace calendar

// Week numbers, month grids and month arithmetic. Callers keep their own object: the three
// result arrays belong to it.
class CVQXCALFN {
public:
    // AR_WEEK[weekday][n]: weekday 1 Monday .. 7 Sunday, n-th occurrence 1..6 (index 0 unused).
    std::int32_t AR_WEEK[8][7] = {};
    // AR_WEEK2[row][weekday]: month grid, rows 1..6, weekday 1 Monday .. 7 Sunday (index 0 unused).
    std::int32_t AR_WEEK2[7][8] = {};
    // CUR_WEEK[1..7]: Monday to Sunday of one week (index 0 unused).
    std::int32_t CUR_WEEK[8] = {};

    int WEEKOFYEAR(rt::Date date) const;
    // Fills AR_WEEK and AR_WEEK2 for the month; cells the month does not reach are 0.
    void WEEKDAYINMONTH(int year, int month);
    // Whole months between two dates (days not looked at); 0 when `to` is before `from`.
    int MONTHS(rt::Date from, rt::Date to) const;
    void GETWEEK(rt::Date date);
    rt::Date DATEFROMMONTHS(rt::Date date, int months) const;
};

// Clock-time arithmetic.
class CVQXTIMEFN {
public:
    // Hours and minutes from start to end; an end before the start is on the next day.
    void TIMEDIFF(rt::Time start, rt::Time end, std::int16_t &hours, std::int16_t &minutes) const;
    // 0 equal, 1 first later, 2 second later; with a tolerance (hours) and times further apart than
    // it, the earlier clock time counts as the next day's.
    int LARGER(std::int16_t tolerance, rt::Time first, rt::Time second) const;
    // "hh:mm" as hours and a fraction.
    double DECIMALTIME(const QString &time) const;
    // "+" or "-" of two "hh:mm" times, as "hh:mm"; a negative difference is "00:00"; other
    // operators give blanks.
    QString ADDTIME(const QString &op, const QString &first, const QString &second) const;
};

class CVQXLOAN {
public:
    // The part of a reference number before its first "/".
    QString GETLOANNUM(const QString &text) const;
};
