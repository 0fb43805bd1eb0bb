/*
 * Turns mail and Outlook date texts into the program's date and time numbers, and supplies the
 * clock, weekday and month labels that go with them. VQXAPI_CONVDATE clears its three results,
 * then hands the text to one reader chosen by kind; the readers cut the text into pieces for small
 * parsers that answer kNoDate or kNoTime when a piece cannot be read. Zone offsets are hundredths
 * of a second, so an hour is 360000, while the bias of VQXAPI_GETTIMEZONEINFO is in minutes. The
 * public functions keep no state between calls.
 */
#include "util/dates.h"

#include "platform/net/maildate.h"
#include "platform/rt/text.h"

#include <QDateTime>
#include <QStringList>

#include <cstdlib>
#include <ctime>

namespace
{

// Characters from..to, counted from 1, as far as the text reaches.
QString part(const QString &text, int from, int to)
{
    if (from < 1)
        from = 1;
    // A start past the end gives an empty text, and mid() shortens a range that overruns it, so a
    // short header yields short or empty pieces that the parsers then turn down.
    if (to < from || from > text.size())
        return {};
    return text.mid(from - 1, to - from + 1);
}

// The value of a whole-number text, 0 when it is not one.
int numberOr0(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

bool isNumeric(const QString &text)
{
    bool ok = false;
    text.trimmed().toLongLong(&ok);
    return ok;
}

// A date text day/month/year; 0 when a part is missing or out of range.
rt::Date readDmy(int day, int month, int year)
{
    // A part that numberOr0 could not read arrives as 0 and is turned down here, since 0 is no
    // valid day, month or year.
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1)
        return rt::kNoDate;
    const rt::Date d = rt::makeDate(year, month, day);
    // The day test above lets 31 through for each month; comparing the month catches a day such as
    // 31 February when makeDate carries it into another month.
    return rt::monthOf(d) == month ? d : rt::kNoDate;
}

// "05 Jan 2006" or "5 Jan 2006".
rt::Date readDayMonYear(const QString &text)
{
    static const QStringList kMonths
        = { QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"), QStringLiteral("apr"),
              QStringLiteral("may"), QStringLiteral("jun"), QStringLiteral("jul"), QStringLiteral("aug"),
              QStringLiteral("sep"), QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec") };
    const QStringList bits = text.simplified().split(QLatin1Char(' '));
    if (bits.size() != 3)
        return rt::kNoDate;
    bool okDay = false;
    bool okYear = false;
    const int day = bits[0].toInt(&okDay);
    // indexOf gives -1 for an unknown name, so the sum is 0 for "no such month" and 1 to 12
    // otherwise. The names are English whatever the user's locale.
    const int month = kMonths.indexOf(bits[1].toLower()) + 1;
    const int year = bits[2].toInt(&okYear);
    if (!okDay || !okYear || month == 0)
        return rt::kNoDate;
    return readDmy(day, month, year);
}

// "hh:mm:ss" (24 hours).
rt::Time readHms(const QString &text)
{
    const QStringList bits = text.trimmed().split(QLatin1Char(':'));
    if (bits.size() < 2 || bits.size() > 3)
        return rt::kNoTime;
    // Seconds stay 0 when the text has only hours and minutes: "10:20" reads as 10:20:00.
    int values[3] = { 0, 0, 0 };
    for (int i = 0; i < bits.size(); ++i) {
        bool ok = false;
        values[i] = bits[i].trimmed().toInt(&ok);
        if (!ok || values[i] < 0)
            return rt::kNoTime;
    }
    if (values[0] > 23 || values[1] > 59 || values[2] > 59)
        return rt::kNoTime;
    return rt::makeTime(values[0], values[1], values[2]);
}

// "hh:mmAM" or "hh:mmPM" (12 hours).
rt::Time readHmAmPm(const QString &text)
{
    const QString t = text.trimmed().toUpper();
    if (t.size() < 3)
        return rt::kNoTime;
    const QString marker = t.right(2);
    if (marker != QLatin1String("AM") && marker != QLatin1String("PM"))
        return rt::kNoTime;
    const QStringList bits = t.left(t.size() - 2).trimmed().split(QLatin1Char(':'));
    if (bits.size() != 2)
        return rt::kNoTime;
    bool okH = false;
    bool okM = false;
    int hours = bits[0].trimmed().toInt(&okH);
    const int minutes = bits[1].trimmed().toInt(&okM);
    if (!okH || !okM || hours < 0 || hours > 12 || minutes < 0 || minutes > 59)
        return rt::kNoTime;
    // Hour 12 counts as 0 before the PM half day is added: 12:30AM becomes 0:30, 12:30PM becomes
    // 12:30 and 3:07PM becomes 15:07.
    if (hours == 12)
        hours = 0;
    if (marker == QLatin1String("PM"))
        hours += 12;
    return rt::makeTime(hours, minutes);
}

QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Reads month first: "1/5/2006 3:07:45 PM" gives 5 January 2006 and 15:07, the seconds being
// dropped. Date and time are read independently, so one can succeed without the other; a result
// that is not reached keeps the value the caller put in.
void convertOutlook(const QString &text, rt::Date &date, rt::Time &time)
{
    const int slash1 = text.indexOf(QLatin1Char('/'));
    if (slash1 >= 1) {
        const int slash2 = text.indexOf(QLatin1Char('/'), slash1 + 1);
        const int month = numberOr0(text.left(slash1));
        // Without a second slash the day and year stay 0, and readDmy answers kNoDate.
        const int day = slash2 < 0 ? 0 : numberOr0(text.mid(slash1 + 1, slash2 - slash1 - 1));
        int year = 0;
        if (slash2 >= 0) {
            const int space = text.indexOf(QLatin1Char(' '), slash2 + 1);
            year = numberOr0(space < 0 ? text.mid(slash2 + 1) : text.mid(slash2 + 1, space - slash2 - 1));
        }
        date = readDmy(day, month, year);
    }
    const int space = text.indexOf(QLatin1Char(' '));
    if (space < 0)
        return;
    const QString rest = text.mid(space + 1);
    const int colon1 = rest.indexOf(QLatin1Char(':'));
    if (colon1 < 1)
        return;
    const int hours = numberOr0(rest.left(colon1));
    // The minutes end at the second colon, or at the blank before AM or PM when there are no
    // seconds, as in "3:07 PM".
    int colon2 = rest.indexOf(QLatin1Char(':'), colon1 + 1);
    if (colon2 < 0)
        colon2 = rest.indexOf(QLatin1Char(' '), colon1 + 1);
    const int minutes = numberOr0(colon2 < 0 ? rest.mid(colon1 + 1) : rest.mid(colon1 + 1, colon2 - colon1 - 1));
    // Hours and minutes are rebuilt in the form readHmAmPm expects, with the marker taken from the
    // end of the whole text. A text that does not end in AM or PM therefore gets no time.
    time = readHmAmPm(twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + rt::clip(text).right(2));
}

// Turns four zone digits into hundredths of a second: "0530" gives 5 * 360000 + 30 * 6000 =
// 1980000. Anything that is not a four-character number counts as 0.
std::int32_t zoneOffset(const QString &digits, QChar sign)
{
    if (!isNumeric(digits) || digits.size() != 4)
        return 0;
    const std::int32_t offset = digits.left(2).toInt() * 360000 + digits.mid(2, 2).toInt() * 6000;
    return sign == QLatin1Char('-') ? -offset : offset;
}

// A mail header date (RFC 5322) turned into the local date and time of that moment, with the
// zone rules in force on that date, not today's offset: a mail written across a daylight-saving
// change keeps its real hour.
void convertLocal(const QString &text, rt::Date &date, rt::Time &time, std::int32_t &offset)
{
    const net::MailDate read = net::parseMailDate(text);
    // Set before the date is checked, so the caller gets the zone even when the date is
    // unreadable. Without a zone the offset is 0 and the time is taken as UTC.
    offset = read.hasOffset ? read.offsetSeconds * 100 : 0;
    if (!read.date.isValid())
        return;
    if (!read.hasTime) {
        // A date without a time of day: nothing to move across zones.
        date = rt::makeDate(read.date.year(), read.date.month(), read.date.day());
        if (!rt::isValidDate(date))
            date = rt::kNoDate;
        return;
    }
    // Qt wants the offset in seconds, hence the division: +0800 is 2880000 hundredths, or 28800
    // seconds.
    const QDateTime written(read.date, read.time, Qt::OffsetFromUTC, offset / 100);
    const QDateTime local = written.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    date = rt::makeDate(d.year(), d.month(), d.day());
    if (!rt::isValidDate(date)) {
        date = rt::kNoDate;
        return;
    }
    time = rt::makeTime(t.hour(), t.minute(), t.second());
}

} // namespace

void VQXAPI_CONVDATE(const QString &kind, const QString &text, rt::Date &date, rt::Time &time, std::int32_t &offset)
{
    // Clearing first means that an unknown kind or an unreadable text leaves no date, no time and
    // offset 0 instead of the caller's old values.
    date = rt::kNoDate;
    time = rt::kNoTime;
    offset = 0;
    const QString k = rt::clip(kind);
    if (k == QLatin1String("A")) {
        convertOutlook(text, date, time);
    } else if (k == QLatin1String("D")) {
        // Fixed columns, counted from 1: in "Thu, 05 Jan 2006 10:20:30 +0800" the date fills 6 to
        // 16, the time 18 to 25 and the zone digits 28 to 31, with the sign at 27 left out.
        date = readDayMonYear(part(text, 6, 16));
        time = readHms(part(text, 18, 25));
        const QString zone = part(text, 28, 31);
        // The sign is not applied: callers of this kind take the zone as a distance only.
        offset = zoneOffset(zone, QLatin1Char('+'));
    } else if (k == QLatin1String("E")) {
        convertLocal(text, date, time, offset);
    }
}

short VQXAPI_GETTIMEZONEINFO(std::int32_t &bias)
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    // localtime_r need not load the zone settings itself, so tzset has to run before it.
    tzset();
    if (!localtime_r(&now, &local))
        return 1;
    // tm_gmtoff counts seconds east of UTC, including any daylight saving in force now, so the
    // sign is turned: UTC+8 gives -28800 / 60 = -480.
    bias = static_cast<std::int32_t>(-local.tm_gmtoff / 60);
    return 0;
}

void VQXAPI_GETGMT(rt::Date &date, rt::Time &time)
{
    // Date and time come from a single reading of the clock; two readings could fall on either
    // side of midnight and disagree by a day.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDate d = now.date();
    const QTime t = now.time();
    date = rt::makeDate(d.year(), d.month(), d.day());
    // A plain count from 0 at midnight: 13:05:09 gives 4680000 + 30000 + 900 = 4710900.
    time = t.hour() * 360000 + t.minute() * 6000 + t.second() * 100;
}

void VQXAPI_DAYOFWEEK(rt::Date date, std::uint8_t &weekday, QString &name)
{
    static const char *const kNames[]
        = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
    // A date divisible by 7 is a Sunday. The second modulo keeps the index within 0 to 6 for a
    // negative date, where % alone gives a negative rest: -1 becomes 6, Saturday.
    const int w = ((date % 7) + 7) % 7;
    weekday = static_cast<std::uint8_t>(w);
    name = QString::fromLatin1(kNames[w]);
}

QString VQXAPI_MONTHDESC(short language, short month)
{
    static const char *const kEnglish[] = { "January", "February", "March", "April", "May", "June", "July", "August",
        "September", "October", "November", "December" };
    static const char *const kMalay[] = { "Januari", "Februari", "Mac", "April", "May", "Jun", "Julai", "Ogos",
        "September", "Oktober", "November", "Disember" };
    if (month < 1 || month > 12)
        return {};
    if (language == 1)
        return QString::fromLatin1(kEnglish[month - 1]);
    if (language == 2)
        return QString::fromLatin1(kMalay[month - 1]);
    return {};
}

// Entries that receive no label are left blank. Mode 1 from November 2005 to February 2006 with
// room for three gives 2005/11, 2005/12 and 2006/01, then stops because the list is full.
void VQXAPI_SETMTHSTR(short mode, rt::Date first, rt::Date last, QList<QString> &labels)
{
    for (QString &label : labels)
        label.clear();
    if (labels.isEmpty())
        return;
    const auto label = [](int year, int month) {
        return QStringLiteral("%1/%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
    };
    int year = rt::yearOf(first);
    int month = rt::monthOf(first);
    if (mode == 1) {
        // Year * 12 + month puts months in one running order across years: 2005/12 is 24072 and
        // 2006/01 is 24073.
        const int end = rt::yearOf(last) * 12 + rt::monthOf(last);
        qsizetype i = 0;
        // The first month is written before the end is tested, so one label appears even when the
        // last date lies before the first. The empty-list return above makes that first write
        // valid.
        do {
            labels[i++] = label(year, month);
            if (++month > 12) {
                month = 1;
                ++year;
            }
        } while (i < labels.size() && year * 12 + month <= end);
    } else if (mode == 2) {
        // Fills the whole list and ignores the last date: from February 2006 it runs 2006/02,
        // 2006/01, 2005/12 and so on.
        for (QString &l : labels) {
            l = label(year, month);
            if (--month < 1) {
                month = 12;
                --year;
            }
        }
    }
}
