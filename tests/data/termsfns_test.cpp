/*
 * Checks the weekday, marital-status, due-date, payment-terms and week-of-month helpers of the
 * global GV_CTERMS object against small tables of inputs and expected results. Tests loop over
 * their rows and compare the return value, or the output arguments where a helper answers through
 * references. No fixture prepares or resets anything, so each expectation has to follow from the
 * arguments alone. Where a helper knows two languages, the tables also fix what an unknown code
 * gives.
 */
#include "data/kmdata.h"
#include "data/terms.h"

#include <gtest/gtest.h>

namespace
{

// Keeps the tables short; the order is year, month, day, as in makeDate.
rt::Date d(int y, int m, int day)
{
    return rt::makeDate(y, m, day);
}

TEST(TermsFunctions, WeekdayNamesBothWays)
{
    // 2023-06-05 is a Monday.
    struct Case {
        const char *language;
        rt::Date date;
        const char *name;
    };
    // Only a capital "E" gives English names. "M", a lower-case "e" and an empty code all give the
    // Malay ones.
    const Case names[] = {
        { "E", d(2023, 6, 4), "Sunday" },
        { "E", d(2023, 6, 5), "Monday" },
        { "E", d(2023, 6, 10), "Saturday" },
        { "M", d(2023, 6, 8), "Kahmis" },
        { "e", d(2023, 6, 5), "Isnin" },
        { "", d(2023, 6, 9), "Jumaat" },
    };
    for (const Case &c : names)
        EXPECT_EQ(GV_CTERMS.WEEKDAYDESC(QString::fromUtf8(c.language), c.date), QString::fromUtf8(c.name)) << c.name;

    struct Back {
        const char *language;
        const char *name;
        int number;
    };
    // Case and trailing spaces are ignored, but a leading space, a short form or a name from the
    // other language is not matched. An unmatched name gives 0, which is also Sunday's number, so
    // a caller cannot tell the two apart.
    const Back back[] = {
        { "E", "MONDAY", 1 },
        { "E", "monday   ", 1 },
        { "E", "Saturday", 6 },
        { "E", "Mon", 0 },
        { "E", "Sunday", 0 },
        { "E", "Isnin", 0 },
        { "M", "isnin", 1 },
        { "M", "SABTU", 6 },
        { "M", "Monday", 0 },
        { "E", " Monday", 0 },
    };
    for (const Back &c : back)
        EXPECT_EQ(GV_CTERMS.WEEKDAYNOFROMDESC(QString::fromUtf8(c.language), QString::fromUtf8(c.name)), c.number)
            << c.language << "/" << c.name;
}

TEST(TermsFunctions, MaritalStatusTexts)
{
    struct Case {
        int type;
        const char *code;
        const char *text;
    };
    // Type 1 is English and 2 is Malay. Codes are case-sensitive, and an unknown or empty one
    // reads "Undefined" in either language, while an unknown type gives an empty text even for a
    // good code.
    const Case cases[] = {
        { 1, "D", "Divorced" },
        { 1, "M", "Married" },
        { 1, "S", "Single" },
        { 1, "W", "Widowed" },
        { 2, "D", "Sudah Cerai" },
        { 2, "M", "Berkahwin" },
        { 2, "S", "Belum Kahwin" },
        { 2, "W", "Duda/Janda" },
        { 1, "m", "Undefined" },
        { 2, "X", "Undefined" },
        { 1, "", "Undefined" },
        { 3, "M", "" },
        { 0, "M", "" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(GV_CTERMS.GETMARITALSTATUSA(c.type, QString::fromUtf8(c.code)), QString::fromUtf8(c.text))
            << c.type << c.code;
}

TEST(TermsFunctions, MonthEndsAndDueDates)
{
    // 2000 is a leap year because it divides by 400; 1900 divides by 100 only and is not.
    EXPECT_EQ(GV_CTERMS.GETMONTHEND(2000, 2), d(2000, 2, 29));
    EXPECT_EQ(GV_CTERMS.GETMONTHEND(1900, 2), d(1900, 2, 28));
    EXPECT_EQ(GV_CTERMS.GETMONTHEND(2023, 12), d(2023, 12, 31));
    struct Case {
        rt::Date from;
        int years, months, weeks, days, rule;
        rt::Date expected;
    };
    // A day the target month lacks rolls on: 31 January plus a month is 31 February, three days
    // past the 28th, so 3 March. Rule 0 leaves weekends alone, as 15 December 2024 is a Sunday.
    const Case cases[] = {
        { d(2023, 6, 15), 0, 18, 0, 0, 0, d(2024, 12, 15) }, { d(2023, 1, 31), 0, 1, 0, 0, 0, d(2023, 3, 3) },
        { d(2023, 6, 2), 0, 0, 1, 0, 1, d(2023, 6, 9) }, // Friday a week on
        { d(2023, 6, 1), 0, 0, 0, 2, 2, d(2023, 6, 2) }, // Saturday back to Friday
        { d(2023, 6, 1), 0, 0, 0, 3, 1, d(2023, 6, 5) }, // Sunday on to Monday
    };
    for (const Case &c : cases)
        EXPECT_EQ(GV_CTERMS.FUTUREDATE(c.from, c.years, c.months, c.weeks, c.days, c.rule), c.expected);
}

TEST(TermsFunctions, DayDifferencesAndTermsWords)
{
    struct Case {
        rt::Date from, to;
        int days;
        const char *text;
    };
    // The difference is to minus from, so 6 June to 1 June gives -5, and the text keeps the minus
    // sign beside "before".
    const Case cases[] = {
        { d(2023, 6, 1), d(2023, 6, 1), 0, "" },
        { d(2023, 6, 1), d(2023, 6, 11), 10, "10 days from today" },
        { d(2023, 6, 6), d(2023, 6, 1), -5, "-5 days before today" },
    };
    for (const Case &c : cases) {
        // Both outputs start with values no row expects, so a call that leaves one unset fails;
        // the same-day row needs the text emptied.
        std::int32_t days = 99;
        QString text = QStringLiteral("stale");
        GV_CTERMS.DAYSDIFF(c.from, c.to, days, text);
        EXPECT_EQ(days, c.days);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
    EXPECT_EQ(GV_CTERMS.ASSIGNWORD(30), QStringLiteral("30 days"));
    EXPECT_EQ(GV_CTERMS.ASSIGNWORD(1), QStringLiteral("1 days"));
    EXPECT_EQ(GV_CTERMS.ASSIGNWORD(0), QStringLiteral("C.O.D"));
    EXPECT_EQ(GV_CTERMS.ASSIGNWORD(-3), QStringLiteral("C.O.D"));

    EXPECT_EQ(GV_CTERMS.GETNUMERICA(QStringLiteral("(012) 345-67")), QStringLiteral("01234567"));
    EXPECT_EQ(GV_CTERMS.GETNUMERICA(QStringLiteral("no digits")), QString());
    EXPECT_EQ(GV_CTERMS.GETNUMERICA(QStringLiteral("٣ a1b2")), QStringLiteral("12")); // only 0 to 9
}

TEST(TermsFunctions, WeekInMonth)
{
    // June 2023 begins on a Thursday; the Sunday before is 28 May.
    struct Case {
        int pad;
        rt::Date date;
        int week;
    };
    // Pad 0 counts blocks of seven from the 1st: the 7th is week 1, the 8th week 2. Pad 1 starts a
    // new week on Sundays: 4 June opens week 2 and 25 June week 5, which holds the 30th.
    const Case cases[] = {
        { 0, d(2023, 6, 1), 1 }, { 0, d(2023, 6, 7), 1 }, { 0, d(2023, 6, 8), 2 }, { 0, d(2023, 6, 30), 5 },
        { 1, d(2023, 6, 1), 1 }, { 1, d(2023, 6, 3), 1 }, { 1, d(2023, 6, 4), 2 }, { 1, d(2023, 6, 30), 5 },
        { 1, d(2023, 10, 1), 1 }, { 1, d(2023, 10, 8), 2 }, // a month that starts on a Sunday
    };
    for (const Case &c : cases) {
        std::int16_t year = 0;
        std::int16_t month = 0;
        std::uint8_t week = 0;
        GV_CTERMS.WEEKINMONTH(c.pad, c.date, year, month, week);
        EXPECT_EQ(year, rt::yearOf(c.date));
        EXPECT_EQ(month, rt::monthOf(c.date));
        EXPECT_EQ(week, c.week) << "pad " << c.pad << " day " << rt::dayOf(c.date);
    }
}

} // namespace
