/*
 * Works out calendar dates, week grids, clock differences and "hh:mm" sums, and cuts a reference
 * number at its slash. CVQXCALFN builds on the calendar functions and, for grids and weeks, leaves
 * its answers in the object's own arrays, where they stay until the same method is called again.
 * The other classes keep no state. rt::weekdayOf counts Sunday as 0, while the grids and week
 * numbers count Monday 1 to Sunday 7.
 */
#include "data/calfn.h"

#include "platform/rt/text.h"

#include <QStringList>

#include <algorithm>

namespace calendar {

rt::Date monthEnd(int year, int month)
{
    // One day before the first of the next month. December asks for month 13, so makeDate has to
    // carry that into January.
    return rt::makeDate(year, month + 1, 1) - 1;
}

rt::Date addMonths(rt::Date date, int months)
{
    if (!rt::isValidDate(date))
        return date;
    // November plus 3 gives 14: one year on, month 2. February minus 3 gives -1: one year back,
    // month 11.
    const int total = rt::monthOf(date) + months;
    // Floor division keeps negative month counts on the right year.
    const int yearShift = (total - 1) >= 0 ? (total - 1) / 12 : -((12 - total) / 12);
    // % keeps the sign of a negative number in C++, hence the 12 added before the second %.
    const int month = ((total - 1) % 12 + 12) % 12 + 1;
    return rt::makeDate(rt::yearOf(date) + yearShift, month, rt::dayOf(date));
}

rt::Date futureDate(rt::Date date, int years, int months, int weeks, int days, int weekendRule)
{
    if (years != 0)
        date = rt::makeDate(rt::yearOf(date) + 1, rt::monthOf(date), rt::dayOf(date));
    if (months != 0)
        date = addMonths(date, months);
    date += weeks * 7 + days;
    // Taken after all the shifts, because the rule applies to the resulting day; 0 is Sunday and 6
    // is Saturday.
    const int wd = rt::weekdayOf(date);
    if (weekendRule == 1) {
        if (wd == 0)
            date += 1;
        else if (wd == 6)
            date += 2;
    } else if (weekendRule == 2) {
        if (wd == 0)
            date -= 2;
        else if (wd == 6)
            date -= 1;
    }
    return date;
}

// Friday 1 January 2021 has weekday 5, so its Thursday is 31 December 2020. That is 365 days after
// 1 January 2020, and 365 / 7 + 1 gives week 53.
int isoWeek(rt::Date date)
{
    // The Thursday of the date's week decides the year; week 1 holds that year's first Thursday.
    const int isoWeekday = (rt::weekdayOf(date) + 6) % 7 + 1; // Monday 1 .. Sunday 7
    const rt::Date thursday = date - isoWeekday + 4;
    const rt::Date jan1 = rt::makeDate(rt::yearOf(thursday), 1, 1);
    return (thursday - jan1) / 7 + 1;
}

} // namespace calendar

namespace {
int mondayBased(rt::Date d)
{
    // Sunday 0 becomes 7, Monday 1 stays 1.
    return (rt::weekdayOf(d) + 6) % 7 + 1;
}
} // namespace

int CVQXCALFN::WEEKOFYEAR(rt::Date date) const
{
    return calendar::isoWeek(date);
}

// One pass over the days fills both grids. In a month starting on a Wednesday, day 1 goes to
// AR_WEEK[3][1] and AR_WEEK2[1][3], and Monday the 6th to AR_WEEK[1][1] and AR_WEEK2[2][1].
void CVQXCALFN::WEEKDAYINMONTH(int year, int month)
{
    const rt::Date first = rt::makeDate(year, month, 1);
    const rt::Date last = calendar::monthEnd(year, month);
    // A month that is shorter or starts on another weekday than the last one asked for must not
    // keep that month's days: the last-weekday rule reads up to the first empty cell.
    std::fill(&AR_WEEK[0][0], &AR_WEEK[0][0] + sizeof(AR_WEEK) / sizeof(AR_WEEK[0][0]), 0);
    std::fill(&AR_WEEK2[0][0], &AR_WEEK2[0][0] + sizeof(AR_WEEK2) / sizeof(AR_WEEK2[0][0]), 0);
    // A month that makes no valid date leaves both grids at 0.
    if (first == rt::kNoDate || last < first)
        return;
    int occurrences[8] = {};
    int row = 1;
    for (rt::Date d = first; d <= last; ++d) {
        const int col = mondayBased(d);
        const int day = rt::dayOf(d);
        if (++occurrences[col] <= 6)
            AR_WEEK[col][occurrences[col]] = day;
        if (row <= 6)
            AR_WEEK2[row][col] = day;
        // Sunday closes a row. Even 31 days starting on a Sunday need just six rows.
        if (col == 7)
            ++row;
    }
}

int CVQXCALFN::MONTHS(rt::Date from, rt::Date to) const
{
    if (to < from)
        return 0;
    // 30 November 2023 to 1 January 2024 gives 12 + 1 - 11 = 2.
    return (rt::yearOf(to) - rt::yearOf(from)) * 12 + rt::monthOf(to) - rt::monthOf(from);
}

void CVQXCALFN::GETWEEK(rt::Date date)
{
    // A Wednesday is weekday 3, so its Monday lies two days back.
    const rt::Date monday = date - mondayBased(date) + 1;
    for (int i = 1; i <= 7; ++i)
        CUR_WEEK[i] = monday + i - 1;
}

rt::Date CVQXCALFN::DATEFROMMONTHS(rt::Date date, int months) const
{
    return calendar::addMonths(date, months);
}

void CVQXTIMEFN::TIMEDIFF(rt::Time start, rt::Time end, std::int16_t &hours, std::int16_t &minutes) const
{
    rt::Time d = end - start;
    if (end < start)
        d += rt::kLastTime;
    // This minute makes up for the hundredth taken off below. 08:00 to 09:30 is 540000, becomes
    // 546000, and 545999 reads as 1 hour 30; without it the answer would be 1 hour 29.
    if (start != 0 && start != 1 && end != 0 && end != 1)
        d += 6000;
    // d is read as a clock value: hours and minutes of its hundredths less one.
    if (d <= 0) {
        hours = 0;
        minutes = 0;
        return;
    }
    const int hundredths = d - 1;
    hours = static_cast<std::int16_t>(hundredths / 360000);
    minutes = static_cast<std::int16_t>((hundredths / 6000) % 60);
}

int CVQXTIMEFN::LARGER(std::int16_t tolerance, rt::Time first, rt::Time second) const
{
    if (first == second)
        return 0;
    // 64 bits, since a large tolerance times 360000 would not fit in 32.
    const qint64 diff = qint64(first) - second;
    // With tolerance 12, 23:00 against 01:00 is 22 hours apart, so 01:00 counts as the next day's
    // and the answer is 2.
    if (tolerance != 0 && (diff > qint64(tolerance) * 360000 || -diff > qint64(tolerance) * 360000))
        return diff <= 0 ? 1 : 2;
    return diff > 0 ? 1 : 2;
}

namespace {
// Minutes of an "hh:mm" text; a part that is not a number counts as 0.
int minutesOf(const QString &hhmm)
{
    // value() gives an empty text for a missing part, so "8" reads as 08:00, 480 minutes.
    const QStringList parts = hhmm.trimmed().split(u':');
    bool ok = false;
    int h = parts.value(0).trimmed().toInt(&ok);
    if (!ok)
        h = 0;
    int m = parts.value(1).trimmed().toInt(&ok);
    if (!ok)
        m = 0;
    return h * 60 + m;
}

QString hhmm(int totalMinutes)
{
    // Hours do not wrap at midnight: 1470 minutes, as from "23:30" plus "01:00", become "24:30".
    return QStringLiteral("%1:%2")
        .arg(totalMinutes / 60, 2, 10, QChar(u'0'))
        .arg(totalMinutes % 60, 2, 10, QChar(u'0'));
}
} // namespace

double CVQXTIMEFN::DECIMALTIME(const QString &time) const
{
    const QStringList parts = time.trimmed().split(u':');
    bool ok = false;
    double h = parts.value(0).trimmed().toInt(&ok);
    if (!ok)
        h = 0;
    double m = parts.value(1).trimmed().toInt(&ok);
    if (!ok)
        m = 0;
    // "01:45" gives 1.75.
    return h + m / 60.0;
}

QString CVQXTIMEFN::ADDTIME(const QString &op, const QString &first, const QString &second) const
{
    const QString o = rt::clip(op);
    if (o == u"+")
        return hhmm(minutesOf(first) + minutesOf(second));
    if (o == u"-") {
        const int d = minutesOf(first) - minutesOf(second);
        return d < 0 ? QStringLiteral("00:00") : hhmm(d);
    }
    return QString();
}

QString CVQXLOAN::GETLOANNUM(const QString &text) const
{
    const qsizetype slash = text.indexOf(u'/');
    // Without a slash the whole text is taken; either way it is cut to a width of 20.
    return rt::cutToWidth(slash < 0 ? text : text.left(slash), 20);
}
