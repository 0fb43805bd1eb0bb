#pragma once

#include <cstdint>

class QDate;
class QTime;

namespace rt {

// A date is a day number: 4 is 1 January 1801, 0 is no date, 2994626 is 31 December 9999.
// The weekday is the day number modulo 7, 0 being Sunday.
using Date = std::int32_t;

// A time is hundredths of a second since midnight plus one: midnight is 1, the last hundredth of a
// day is 8640000, 0 is no time.
using Time = std::int32_t;

inline constexpr Date kNoDate = 0;
inline constexpr Date kFirstDate = 4;
inline constexpr Date kLastDate = 2994626;
inline constexpr Time kNoTime = 0;
inline constexpr Time kMidnight = 1;
inline constexpr Time kLastTime = 8640000;

// The day number of a calendar date. Months and days outside their range carry over, as the
// runtime's date function does (month 13 is January of the next year, day 0 the last day of the
// previous month). A result outside the valid range gives 0.
Date makeDate(int year, int month, int day);

// Calendar parts of a day number; 0 for no date or a day number outside the valid range.
int yearOf(Date d);
int monthOf(Date d);
int dayOf(Date d);
// 0 Sunday .. 6 Saturday.
int weekdayOf(Date d);
bool isValidDate(Date d);

Date today();

// hours 0..23, minutes, seconds, hundredths; out-of-range parts carry over within the day.
Time makeTime(int hours, int minutes, int seconds = 0, int hundredths = 0);
int hoursOf(Time t);
int minutesOf(Time t);
int secondsOf(Time t);
int hundredthsOf(Time t);
// The current time of day.
Time clockNow();

QDate toQDate(Date d);
Date fromQDate(const QDate &date);
QTime toQTime(Time t);
Time fromQTime(const QTime &time);

} // namespace rt
