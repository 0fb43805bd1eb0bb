/*
 * Calendar dates and times of day become plain integers and back, with Qt types only at the edges.
 * Dates pass through a count of days from 1970 that kEpoch shifts to this program's day numbers;
 * times are hundredths of a second counted from 1. Input that names no valid date ends as 0 rather
 * than as an error, and the part functions answer 0 for it in turn.
 */
#include "platform/rt/date.h"
#include "platform/rt/timezone.h"

#include <QDate>
#include <QFileInfo>
#include <QTime>

#include <ctime>

namespace rt
{

namespace
{

// Rounds down where C++ division rounds towards zero: floorDiv(-1, 12) is -1, not 0, so
// floorMod(-1, 12) is 11. Carrying months and times backwards depends on this.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

constexpr std::int64_t floorMod(std::int64_t a, std::int64_t b)
{
    return a - floorDiv(a, b) * b;
}

// Days from 1 January 1970 of a proleptic Gregorian date (month 1..12, any day).
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    // Years are counted from March, so the leap day falls at the end of a year and month lengths
    // follow one formula. 1 March 2000 gives era 5, yoe 0 and doy 0, hence 5 * 146097 - 719468 =
    // 11017.
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int year;
    int month;
    int day;
};

constexpr Civil civilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return { static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0)), m, d };
}

// Day 0 of the day count is 28 December 1800.
constexpr std::int64_t kEpoch = daysFromCivil(1800, 12, 28);
// Ties the limits in the header to the formula at compile time; changing one without the other
// stops the build.
static_assert(daysFromCivil(1801, 1, 1) - kEpoch == kFirstDate);
static_assert(daysFromCivil(9999, 12, 31) - kEpoch == kLastDate);

constexpr std::int64_t kDayHundredths = 8640000;

Civil civilOf(Date d)
{
    if (!isValidDate(d))
        return { 0, 0, 0 };
    return civilFromDays(kEpoch + d);
}

} // namespace

Date makeDate(int year, int month, int day)
{
    // Month 0 gives floorDiv(-1, 12) = -1 and so December of the year before. The day is added
    // later as an offset from the first of the month.
    std::int64_t y = year + floorDiv(std::int64_t(month) - 1, 12);
    const int m = static_cast<int>(floorMod(std::int64_t(month) - 1, 12)) + 1;
    // Far outside the range: no need to count the days (and no risk of overflow).
    if (y < 1700 || y > 10100)
        return kNoDate;
    const std::int64_t n = daysFromCivil(y, m, 1) + (std::int64_t(day) - 1) - kEpoch;
    if (n < kFirstDate || n > kLastDate)
        return kNoDate;
    return static_cast<Date>(n);
}

bool isValidDate(Date d)
{
    return d >= kFirstDate && d <= kLastDate;
}

int yearOf(Date d)
{
    return civilOf(d).year;
}

int monthOf(Date d)
{
    return civilOf(d).month;
}

int dayOf(Date d)
{
    return civilOf(d).day;
}

int weekdayOf(Date d)
{
    return static_cast<int>(floorMod(d, 7));
}

Date today()
{
    return fromQDate(QDate::currentDate());
}

Time makeTime(int hours, int minutes, int seconds, int hundredths)
{
    const std::int64_t total
        = std::int64_t(hours) * 360000 + std::int64_t(minutes) * 6000 + std::int64_t(seconds) * 100 + hundredths;
    // The sum wraps within one day before 1 is added: 24:00 gives 1, midnight, and one hundredth
    // before midnight gives 8640000.
    return static_cast<Time>(floorMod(total, kDayHundredths) + 1);
}

int hoursOf(Time t)
{
    return t > 0 ? (t - 1) / 360000 : 0;
}

int minutesOf(Time t)
{
    return t > 0 ? (t - 1) / 6000 % 60 : 0;
}

int secondsOf(Time t)
{
    return t > 0 ? (t - 1) / 100 % 60 : 0;
}

int hundredthsOf(Time t)
{
    return t > 0 ? (t - 1) % 100 : 0;
}

void keepLocalTimeZone()
{
    // A TZ already set by the user wins. The leading colon makes the C library take the value as a
    // file to read.
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    qputenv("TZ", ":/etc/localtime");
    ::tzset();
}

Time clockNow()
{
    return fromQTime(QTime::currentTime());
}

QDate toQDate(Date d)
{
    if (!isValidDate(d))
        return {};
    const Civil c = civilFromDays(kEpoch + d);
    return QDate(c.year, c.month, c.day);
}

Date fromQDate(const QDate &date)
{
    if (!date.isValid())
        return kNoDate;
    return makeDate(date.year(), date.month(), date.day());
}

QTime toQTime(Time t)
{
    if (t < kMidnight || t > kLastTime)
        return {};
    return QTime(hoursOf(t), minutesOf(t), secondsOf(t), hundredthsOf(t) * 10);
}

Time fromQTime(const QTime &time)
{
    if (!time.isValid())
        return kNoTime;
    // Milliseconds are cut, not rounded, so 23:59:59.999 stays on the last hundredth of its day.
    return makeTime(time.hour(), time.minute(), time.second(), time.msec() / 10);
}

} // namespace rt
