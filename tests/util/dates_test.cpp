/*
 * Checks date text parsing, time zone bias, weekday and month names, and lists of month labels.
 * Results come back mostly through reference arguments, so many tests preset them with values that
 * a correct call must overwrite. Tests that depend on local time hold a ZoneGuard, which changes
 * the time zone of the whole process until it goes out of scope. Zone offsets are in hundredths of
 * a second, 360000 to the hour.
 */
#include "util/dates.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>

namespace
{

// Runs a test under a fixed time zone (a POSIX zone text, so no zone database is needed).
class ZoneGuard
{
public:
    explicit ZoneGuard(const char *zone)
    {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char *old = std::getenv("TZ")) {
            m_had = true;
            m_old = old;
        }
        ::setenv("TZ", zone, 1);
        // The C library keeps its own zone state, so changing the variable takes effect reliably
        // only after tzset. The destructor needs the same call after restoring it.
        tzset();
    }
    ~ZoneGuard()
    {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        tzset();
    }

private:
    // Tells a variable that was not set from one that was, so the destructor removes it in the
    // first case instead of leaving a value behind.
    bool m_had = false;
    std::string m_old;
};

// One input with the three outputs expected from it. The offset is the one read from the text, not
// that of the local zone.
struct ConvCase {
    const char *kind;
    const char *text;
    rt::Date date;
    rt::Time time;
    std::int32_t offset;
};

} // namespace

TEST(ConvDate, ReadsEachKindOfDateText)
{
    const ZoneGuard zone("SGT-8"); // UTC+8: a bias of -480 minutes
    // Kind D drops the sign of the zone, so -0500 gives plus five hours. Kind E keeps the sign and
    // shifts: 23:30 at -0500 is 04:30 UTC the next day and 12:30 at UTC+8. Offsets such as +6000,
    // -1430 or +0099 are read as UTC, so 10:00 becomes 18:00. The 1801 row lands in 1800 after the
    // shift and gives no date, yet keeps its offset. Kind A drops the seconds, and a damaged date
    // there can still leave a time.
    const ConvCase cases[] = {
        // RFC 822 dates: the zone is a distance only, the date and time are not shifted.
        { "D", "Thu, 05 Jan 2006 10:20:30 +0800", rt::makeDate(2006, 1, 5), rt::makeTime(10, 20, 30), 8 * 360000 },
        { "D", "Thu, 05 Jan 2006 10:20:30 -0500", rt::makeDate(2006, 1, 5), rt::makeTime(10, 20, 30), 5 * 360000 },
        { "D", "Thu, 05 Jan 2006 10:20:30 GMT", rt::makeDate(2006, 1, 5), rt::makeTime(10, 20, 30), 0 },
        // Mail dates shifted to local time.
        { "E", "Thu, 5 Jan 2006 23:30:00 -0500", rt::makeDate(2006, 1, 6), rt::makeTime(12, 30), -5 * 360000 },
        { "E", "05 Jan 2006 10:20:30 +0800", rt::makeDate(2006, 1, 5), rt::makeTime(10, 20, 30), 8 * 360000 },
        { "E", "Thu, 05 Jan 2006 00:30:00 +0000", rt::makeDate(2006, 1, 5), rt::makeTime(8, 30), 0 },
        { "E", "Thu, 05 Jan 2006 20:00:00 +0000", rt::makeDate(2006, 1, 6), rt::makeTime(4, 0), 0 },
        { "E", "Sun, 01 Jan 2006 02:00:00 +1400", rt::makeDate(2005, 12, 31), rt::makeTime(20, 0), 14 * 360000 },
        // Damaged mail dates: nothing read gives no date; an offset no zone has is none.
        { "E", "Thu, 05 Jan 2006 99:00:00 +0000", rt::kNoDate, rt::kNoTime, 0 },
        { "E", "Thu, 05 Jnu 2006 10:00:00 +0000", rt::kNoDate, rt::kNoTime, 0 },
        { "E", "Thu, 31 Feb 2006 10:00:00 -0500", rt::kNoDate, rt::kNoTime, -5 * 360000 },
        { "E", "Thu, 05 Jan 2006 10:00:00 +6000", rt::makeDate(2006, 1, 5), rt::makeTime(18, 0), 0 },
        { "E", "Thu, 05 Jan 2006 10:00:00 -1430", rt::makeDate(2006, 1, 5), rt::makeTime(18, 0), 0 },
        { "E", "Thu, 05 Jan 2006 10:00:00 +0099", rt::makeDate(2006, 1, 5), rt::makeTime(18, 0), 0 },
        { "E", "Thu, 05 Jan 2006 10:00:00 -1400", rt::makeDate(2006, 1, 6), rt::makeTime(8, 0), -14 * 360000 },
        { "E", "01 Jan 1801 00:30:00 +1000", rt::kNoDate, rt::kNoTime, 10 * 360000 },
        // Outlook received times.
        { "A", "1/5/2006 9:05:00 AM", rt::makeDate(2006, 1, 5), rt::makeTime(9, 5), 0 },
        { "A", "12/31/2005 11:59:30 PM", rt::makeDate(2005, 12, 31), rt::makeTime(23, 59), 0 },
        { "A", "12/31/2005 12:10:00 AM", rt::makeDate(2005, 12, 31), rt::makeTime(0, 10), 0 },
        { "A", "/5/2006 9:05:00 AM", rt::kNoDate, rt::makeTime(9, 5), 0 },
        { "A", "x/5/2006", rt::kNoDate, rt::kNoTime, 0 },
        { "Z", "Thu, 05 Jan 2006 10:20:30 +0800", rt::kNoDate, rt::kNoTime, 0 },
    };
    for (const ConvCase &c : cases) {
        // Preset to 99, so an output the call fails to write shows up. An unknown kind such as Z
        // must still set all three.
        rt::Date date = 99;
        rt::Time time = 99;
        std::int32_t offset = 99;
        VQXAPI_CONVDATE(QString::fromLatin1(c.kind), QString::fromLatin1(c.text), date, time, offset);
        EXPECT_EQ(date, c.date) << c.kind << " " << c.text;
        EXPECT_EQ(time, c.time) << c.kind << " " << c.text;
        EXPECT_EQ(offset, c.offset) << c.kind << " " << c.text;
    }
}

TEST(ConvDate, MailDateFarWestReadOnTheFarthestEastMachinePassesTwoMidnights)
{
    // The largest possible shift is 28 hours: 23:00 on the 5th at -1400 is 13:00 UTC on the 6th,
    // which is 03:00 on the 7th at UTC+14.
    const ZoneGuard zone("LINT-14");
    rt::Date date = 0;
    rt::Time time = 0;
    std::int32_t offset = 0;
    VQXAPI_CONVDATE(QStringLiteral("E"), QStringLiteral("Thu, 05 Jan 2006 23:00:00 -1400"), date, time, offset);
    EXPECT_EQ(date, rt::makeDate(2006, 1, 7));
    EXPECT_EQ(time, rt::makeTime(3, 0));
}

TEST(ConvDate, KindIsComparedSpacePadded)
{
    rt::Date date = 0;
    rt::Time time = 0;
    std::int32_t offset = 0;
    // Trailing spaces in the kind must not matter, so this has to act as plain D.
    VQXAPI_CONVDATE(QStringLiteral("D   "), QStringLiteral("Thu, 05 Jan 2006 10:20:30 +0800"), date, time, offset);
    EXPECT_EQ(date, rt::makeDate(2006, 1, 5));
}

TEST(TimeZone, BiasIsMinutesToAddToLocalTime)
{
    // An impossible bias to start with, so a call that returns 0 without writing is caught.
    std::int32_t bias = 12345;
    {
        const ZoneGuard zone("SGT-8");
        EXPECT_EQ(VQXAPI_GETTIMEZONEINFO(bias), 0);
        EXPECT_EQ(bias, -480);
    }
    {
        const ZoneGuard zone("EST5");
        EXPECT_EQ(VQXAPI_GETTIMEZONEINFO(bias), 0);
        // UTC is local time plus the bias: five hours west gives 300, eight hours east gives -480.
        EXPECT_EQ(bias, 300);
    }
}

TEST(Gmt, GivesTodaysUtcDateAndAWholeSecondTime)
{
    // The UTC date is taken before and after the call, and either is accepted, so a run across
    // midnight does not fail.
    const QDate before = QDateTime::currentDateTimeUtc().date();
    rt::Date date = 0;
    rt::Time time = -1;
    VQXAPI_GETGMT(date, time);
    const QDate after = QDateTime::currentDateTimeUtc().date();
    EXPECT_TRUE(date == rt::makeDate(before.year(), before.month(), before.day())
        || date == rt::makeDate(after.year(), after.month(), after.day()));
    EXPECT_GE(time, 0);
    EXPECT_LT(time, rt::kLastTime);
    // Times count hundredths of a second, so a whole second leaves no remainder.
    EXPECT_EQ(time % 100, 0);
}

TEST(DayOfWeek, NamesTheWeekday)
{
    // Valid weekdays run from 0 for Sunday to 6 for Saturday, so 9 reveals an output left
    // unwritten.
    std::uint8_t weekday = 9;
    QString name;
    VQXAPI_DAYOFWEEK(rt::makeDate(2006, 1, 1), weekday, name);
    EXPECT_EQ(weekday, 0);
    EXPECT_EQ(name, QStringLiteral("Sunday"));
    VQXAPI_DAYOFWEEK(rt::makeDate(2006, 1, 7), weekday, name);
    EXPECT_EQ(weekday, 6);
    EXPECT_EQ(name, QStringLiteral("Saturday"));
}

TEST(MonthDesc, EnglishAndMalayNames)
{
    EXPECT_EQ(VQXAPI_MONTHDESC(1, 3), QStringLiteral("March"));
    EXPECT_EQ(VQXAPI_MONTHDESC(2, 3), QStringLiteral("Mac"));
    EXPECT_EQ(VQXAPI_MONTHDESC(2, 8), QStringLiteral("Ogos"));
    EXPECT_EQ(VQXAPI_MONTHDESC(2, 12), QStringLiteral("Disember"));
    // The first argument picks the language, 1 for English and 2 for Malay. Another language, or a
    // month outside 1 to 12, gives an empty string.
    EXPECT_EQ(VQXAPI_MONTHDESC(3, 1), QString());
    EXPECT_EQ(VQXAPI_MONTHDESC(1, 13), QString());
    EXPECT_EQ(VQXAPI_MONTHDESC(1, 0), QString());
}

TEST(MonthLabels, AscendingFromFirstToLastMonth)
{
    // The caller's list fixes how many labels fit. March 2005 to February 2006 fills all twelve,
    // with December at index 9 and the new year from index 10.
    QList<QString> labels(12, QStringLiteral("old"));
    VQXAPI_SETMTHSTR(1, rt::makeDate(2005, 3, 15), rt::makeDate(2006, 2, 20), labels);
    EXPECT_EQ(labels.front(), QStringLiteral("2005/03"));
    EXPECT_EQ(labels[9], QStringLiteral("2005/12"));
    EXPECT_EQ(labels[10], QStringLiteral("2006/01"));
    EXPECT_EQ(labels.back(), QStringLiteral("2006/02"));

    // Three months in five places: the two left over are blanked, not left at their old text.
    QList<QString> longer(5, QStringLiteral("old"));
    VQXAPI_SETMTHSTR(1, rt::makeDate(2005, 11, 1), rt::makeDate(2006, 1, 31), longer);
    EXPECT_EQ(longer,
        (QList<QString> {
            QStringLiteral("2005/11"), QStringLiteral("2005/12"), QStringLiteral("2006/01"), QString(), QString() }));

    // Thirteen months in two places: the list does not grow and the later months are dropped.
    QList<QString> shorter(2);
    VQXAPI_SETMTHSTR(1, rt::makeDate(2005, 1, 1), rt::makeDate(2006, 1, 1), shorter);
    EXPECT_EQ(shorter, (QList<QString> { QStringLiteral("2005/01"), QStringLiteral("2005/02") }));

    // The first month is written even when the last one lies before it.
    QList<QString> backwards(3);
    VQXAPI_SETMTHSTR(1, rt::makeDate(2006, 5, 1), rt::makeDate(2006, 1, 1), backwards);
    EXPECT_EQ(backwards, (QList<QString> { QStringLiteral("2006/05"), QString(), QString() }));
}

TEST(MonthLabels, DescendingFromFirstMonthAndOtherModesClear)
{
    QList<QString> labels(3);
    // Mode 2 counts backwards until the list is full, even with no last date given.
    VQXAPI_SETMTHSTR(2, rt::makeDate(2006, 1, 10), rt::kNoDate, labels);
    EXPECT_EQ(
        labels, (QList<QString> { QStringLiteral("2006/01"), QStringLiteral("2005/12"), QStringLiteral("2005/11") }));

    // The labels still hold the text from the call above, so the empty strings prove that an
    // unknown mode clears them.
    VQXAPI_SETMTHSTR(3, rt::makeDate(2006, 1, 10), rt::makeDate(2006, 3, 10), labels);
    EXPECT_EQ(labels, (QList<QString> { QString(), QString(), QString() }));
}

// Seeded damaged mail dates: the result is always a valid day with a valid time or none, or no date at all.
TEST(ConvDate, DamagedMailDatesGiveAValidDayAndTimeOrNoDate)
{
    // The zone farthest east gives western mail dates their largest shift.
    const ZoneGuard zone("LINT-14");
    // A fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 rng(822);
    const QString pool = QStringLiteral("0123456789+-: ,JanFebxyz");
    // The last two samples sit at the ends of the calendar. The one from 9999 passes into the next
    // year once shifted.
    const QString samples[]
        = { QStringLiteral("Thu, 05 Jan 2006 23:30:00 -0500"), QStringLiteral("5 Jan 2006 10:20:30 +0800"),
              QStringLiteral("Sun, 1 Jan 1801 00:00:00 +1400"), QStringLiteral("Fri, 31 Dec 9999 23:59:59 -1400") };
    for (int n = 0; n < 4000; ++n) {
        QString text = samples[n % std::size(samples)];
        // Replaces zero to three characters, so some samples go through unharmed. The length never
        // changes.
        for (int k = int(rng() % 4); k > 0; --k)
            text[rng() % text.size()] = pool.at(rng() % pool.size());
        rt::Date date = -1;
        rt::Time time = -1;
        std::int32_t offset = 0;
        VQXAPI_CONVDATE(QStringLiteral("E"), text, date, time, offset);
        if (date == rt::kNoDate) {
            // A missing date must not come with a time.
            ASSERT_EQ(time, rt::kNoTime) << text.toStdString();
        } else {
            // A date whose time does not read keeps its day and gives no time.
            ASSERT_TRUE(rt::isValidDate(date)) << text.toStdString();
            if (time != rt::kNoTime) {
                ASSERT_GE(time, rt::kMidnight) << text.toStdString();
                ASSERT_LE(time, rt::kLastTime) << text.toStdString();
            }
        }
        // Holds for texts without a date too: an offset beyond 14 hours must never be passed on.
        ASSERT_LE(std::abs(offset), 14 * 360000) << text.toStdString();
    }
}
