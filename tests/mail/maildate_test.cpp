// Mail header dates: RFC 5322 dates read by GMime and turned into the local time of their moment,
// with the zone rules of that date; the fixed layouts of kinds "D" and "A".
#include "mail/receive/emaildate.h"
#include "platform/rt/date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace
{

class ZoneGuard
{
public:
    explicit ZoneGuard(const char *zone)
    {
        if (const char *old = std::getenv("TZ")) {
            m_had = true;
            m_old = old;
        }
        ::setenv("TZ", zone, 1);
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
    bool m_had = false;
    std::string m_old;
};

struct Case {
    const char *zone;
    const char *kind;
    const char *text;
    rt::Date date;
    rt::Time time;
    std::int32_t offset;
};

constexpr std::int32_t kHour = 360000;
constexpr const char *kSingapore = "SGT-8";
// Central Europe: +0100, +0200 from the last Sunday of March (01:00 UTC) to the last of October.
constexpr const char *kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

} // namespace

TEST(ConvertEmailDateTime, ReadsEachKindOfHeaderDate)
{
    const Case cases[] = {
        // With or without the weekday, one- or two-digit days.
        { kSingapore, "E", "Tue, 10 Jun 2003 14:22:05 +0800", rt::makeDate(2003, 6, 10), rt::makeTime(14, 22, 5),
            8 * kHour },
        { kSingapore, "E", "10 Jun 2003 14:22:05 +0800", rt::makeDate(2003, 6, 10), rt::makeTime(14, 22, 5),
            8 * kHour },
        { kSingapore, "E", "Tue, 3 Jun 2003 14:22:05 -0500", rt::makeDate(2003, 6, 4), rt::makeTime(3, 22, 5),
            -5 * kHour },
        // A header at +0000 read at +0800 moves eight hours later, past midnight when it must.
        { kSingapore, "E", "Tue, 10 Jun 2003 14:22:05 +0000", rt::makeDate(2003, 6, 10), rt::makeTime(22, 22, 5), 0 },
        { kSingapore, "E", "Tue, 10 Jun 2003 20:00:00 +0000", rt::makeDate(2003, 6, 11), rt::makeTime(4, 0), 0 },
        // Zone names, comments, two-digit years and times without seconds.
        { kSingapore, "E", "Tue, 10 Jun 2003 14:22:05 GMT", rt::makeDate(2003, 6, 10), rt::makeTime(22, 22, 5), 0 },
        { kSingapore, "E", "Tue, 10 Jun 2003 09:22:05 EST", rt::makeDate(2003, 6, 10), rt::makeTime(22, 22, 5),
            -5 * kHour },
        { kSingapore, "E", "Tue, 10 Jun 2003 09:22:05 -0500 (CDT)", rt::makeDate(2003, 6, 10), rt::makeTime(22, 22, 5),
            -5 * kHour },
        { kSingapore, "E", "10 Jun 03 14:22 +0800", rt::makeDate(2003, 6, 10), rt::makeTime(14, 22), 8 * kHour },
        { kSingapore, "E", "Tue,  10  Jun  2003  14:22:05  +0800", rt::makeDate(2003, 6, 10), rt::makeTime(14, 22, 5),
            8 * kHour },
        // Both sides of a daylight-saving change: each date takes its own offset, not today's.
        { kBerlin, "E", "Sun, 29 Mar 2026 00:30:00 +0000", rt::makeDate(2026, 3, 29), rt::makeTime(1, 30), 0 },
        { kBerlin, "E", "Sun, 29 Mar 2026 01:30:00 +0000", rt::makeDate(2026, 3, 29), rt::makeTime(3, 30), 0 },
        { kBerlin, "E", "Sun, 25 Oct 2026 00:30:00 +0000", rt::makeDate(2026, 10, 25), rt::makeTime(2, 30), 0 },
        { kBerlin, "E", "Sun, 25 Oct 2026 01:30:00 +0000", rt::makeDate(2026, 10, 25), rt::makeTime(2, 30), 0 },
        { kBerlin, "E", "Wed, 15 Jul 2026 12:00:00 +0000", rt::makeDate(2026, 7, 15), rt::makeTime(14, 0), 0 },
        { kBerlin, "E", "Thu, 15 Jan 2026 12:00:00 +0000", rt::makeDate(2026, 1, 15), rt::makeTime(13, 0), 0 },
        // Unreadable texts give 0; a zone no real zone has counts as none.
        { kSingapore, "E", "garbage", rt::kNoDate, rt::kNoTime, 0 },
        { kSingapore, "E", "", rt::kNoDate, rt::kNoTime, 0 },
        { kSingapore, "E", "Tue, 10 Jun 2003 25:22:05 +0800", rt::kNoDate, rt::kNoTime, 8 * kHour },
        { kSingapore, "E", "Mon, 30 Feb 2003 10:00:00 +0000", rt::kNoDate, rt::kNoTime, 0 },
        { kSingapore, "E", "Tue, 10 Jun 2003 10:00:00 +0099", rt::makeDate(2003, 6, 10), rt::makeTime(18, 0), 0 },
        { kSingapore, "E", "Tue, 10 Jun 2003", rt::makeDate(2003, 6, 10), rt::kNoTime, 0 },
        // Kind "D": read as written, the zone a distance; kind "A": an Outlook time.
        { kSingapore, "D", "Tue, 10 Jun 2003 14:22:05 -0500", rt::makeDate(2003, 6, 10), rt::makeTime(14, 22, 5),
            5 * kHour },
        { kSingapore, "A", "6/10/2003 2:22:05 PM", rt::makeDate(2003, 6, 10), rt::makeTime(14, 22), 0 },
        { kSingapore, "X", "Tue, 10 Jun 2003 14:22:05 +0800", rt::kNoDate, rt::kNoTime, 0 },
    };
    for (const Case &c : cases) {
        const ZoneGuard zone(c.zone);
        std::int32_t date = 99;
        std::int32_t time = 99;
        std::int32_t offset = 99;
        ConvertEmailDateTime(QString::fromLatin1(c.text), QString::fromLatin1(c.kind), date, time, offset);
        EXPECT_EQ(date, c.date) << c.zone << " " << c.kind << " " << c.text;
        EXPECT_EQ(time, c.time) << c.zone << " " << c.kind << " " << c.text;
        EXPECT_EQ(offset, c.offset) << c.zone << " " << c.kind << " " << c.text;
    }
}
