/*
 * Pins how FORMAT turns values into text by a picture string and how DEFORMAT and the typed
 * deformat functions read such text back. Tables of literal cases come first, covering output,
 * input, layouts, widths and key-in masks; round trips over seeded random values follow. Dates
 * travel as day numbers and times as clock values, with 0 shown as blank text. FORMAT hands back
 * the value itself when value or picture cannot be read, while DEFORMAT answers unreadable
 * numbers, dates and times with an empty string. Locale tests replace the process-wide default
 * locale and rely on a guard to put it back.
 */
#include "platform/rt/picture.h"
#include "platform/rt/text.h"

#include <QDate>
#include <QLocale>

#include <gtest/gtest.h>

#include <random>

using namespace rt;
using namespace Qt::StringLiterals;

namespace
{

// Gives a calendar day as the number text that the string form of FORMAT expects for a date
// picture. The lowest day number shown as a date is 4, for 1 January 1801.
QString dayText(int y, int m, int d)
{
    return QString::number(makeDate(y, m, d));
}

// Gives a clock time as number text. The value counts hundredths of a second from midnight plus
// one, so midnight is 1 and 0 stays free for "no time"; 0:15 is 15 * 60 * 100 + 1 = 90001, and the
// last value of a day is 8640000.
QString timeText(int h, int m, int s = 0, int hs = 0)
{
    // Hundredths are part of the value but the pictures in the table cut them off without
    // rounding: 9:05:07 with 99 hundredths still shows as 9:05:07.
    return QString::number(makeTime(h, m, s, hs));
}

// Switches the default locale for one scope. The locale is global to the process, so a test that
// left it changed would alter the results of those after it; the destructor also runs when a
// failed ASSERT returns early.
class LocaleGuard
{
public:
    explicit LocaleGuard(const QLocale &l) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(m_saved); }

private:
    // Default construction copies the default locale in force, and members are built before the
    // constructor body runs. That order is what makes this the old locale and not the new one.
    QLocale m_saved;
};

} // namespace

// The one table of what each picture shows. Values are given as FORMAT's generic reading takes
// them: number text for @n, day numbers for @d, clock values for @t, digits for @p.
TEST(PictureTest, FormatTable)
{
    // Day 5 and month 12 could each be taken for the other, so a picture that swaps them yields a
    // different date that is just as valid, and the comparison catches it.
    const QString dec5 = dayText(2026, 12, 5);
    struct Case {
        // Kept as text so that blank and unreadable input, such as "abc" under a number or date
        // picture, can stand in the same table.
        QString value;
        // In a number picture the size counts the whole text, with sign, separators and point.
        // Under "@n-14.2" the value -1234.5 becomes "-1,234.50", nine characters, and five blanks
        // fill it up to 14.
        QString picture;
        // A number too wide for its size shows as a row of "#": 1234 under "@n3" gives "###". Text
        // under "@s5" is cut or padded on the right instead.
        QString expected;
    };
    // Rounding goes half away from zero and comes before sign and blanking are decided: -2.5 shows
    // as -3, -0.004 as 0.00 without a minus, and 0.004 is blank under a "b" picture. A trailing
    // minus or closing parenthesis keeps its place for positive values, as a blank, so columns
    // line up. The "`" swaps the roles of comma and point, and "v" leaves the point out, so 12.34
    // shows as 1234.
    const Case cases[] = {
        // numbers: grouping unless "_", right-aligned to the size
        { u"1234.5"_s, u"@n-14.2"_s, u"      1,234.50"_s },
        { u"-1234.5"_s, u"@n-14.2"_s, u"     -1,234.50"_s },
        { u"-1234.5"_s, u"@n-_14.2"_s, u"      -1234.50"_s },
        { u"1234.567"_s, u"@n_10.2"_s, u"   1234.57"_s },
        { u"-1234.565"_s, u"@n_10.2"_s, u"  -1234.57"_s }, // no sign in the picture: still shown
        { u"1234.5"_s, u"@n14.2"_s, u"      1,234.50"_s },
        { u"1234567.891"_s, u"@n14."_s, u"     1,234,568"_s },
        { u"1234567"_s, u"@n-13.2"_s, u" 1,234,567.00"_s },
        { u"1234.5"_s, u"@n-12."_s, u"       1,235"_s },
        { u"-2.5"_s, u"@n-_12."_s, u"          -3"_s },
        { u"1234.5"_s, u"@N10"_s, u"     1,235"_s },
        { u"0"_s, u"@n_10.2"_s, u"      0.00"_s },
        { u"-0.004"_s, u"@n-_10.2"_s, u"      0.00"_s },
        { u"0"_s, u"@n_10.2b"_s, u"          "_s },
        { u"0.004"_s, u"@n_10.2b"_s, u"          "_s },
        { u"5"_s, u"@n3b"_s, u"  5"_s },
        { u"0"_s, u"@n3b"_s, u"   "_s },
        { u"30"_s, u"@n_3"_s, u" 30"_s },
        { u"1234"_s, u"@n3"_s, u"###"_s },
        { u"99999999999.99"_s, u"@n-14.2"_s, u"##############"_s },
        { u"5"_s, u"@n02"_s, u"05"_s },
        { u"2026"_s, u"@n_4"_s, u"2026"_s },
        { u"-3"_s, u"@n-05"_s, u"-0003"_s },
        { u"1"_s, u"@n1"_s, u"1"_s },
        { u"-12"_s, u"@n-7"_s, u"    -12"_s },
        { u"3.5"_s, u"@n_10.4"_s, u"    3.5000"_s },
        { u"45.678"_s, u"@n_6.2"_s, u" 45.68"_s },
        { u"12.5"_s, u"@n_6.3"_s, u"12.500"_s },
        { u"-1234.5"_s, u"@n12.2-"_s, u"   1,234.50-"_s },
        { u"1234.5"_s, u"@n12.2-"_s, u"   1,234.50 "_s },
        { u"-1234.5"_s, u"@n(12.2)"_s, u"  (1,234.50)"_s },
        { u"1234.5"_s, u"@n(12.2)"_s, u"   1,234.50 "_s },
        { u"1234.5"_s, u"@n$12.2"_s, u"   $1,234.50"_s },
        { u"-1234.5"_s, u"@n-$12.2"_s, u"  -$1,234.50"_s },
        { u"1234.5"_s, u"@n~EUR ~12.2"_s, u"EUR 1,234.50"_s },
        { u"1234.5"_s, u"@n12.2~ EUR~"_s, u"1,234.50 EUR"_s },
        { u"1234.5"_s, u"@n*12.2"_s, u"****1,234.50"_s },
        { u"1234.5"_s, u"@n12_.2"_s, u"    1 234.50"_s },
        { u"1234.5"_s, u"@n12.`2"_s, u"    1.234,50"_s },
        { u"1234.5"_s, u"@n12`2"_s, u"    1.234,50"_s },
        { u"12.34"_s, u"@n6v2"_s, u"  1234"_s },
        { u"  1,234.50 "_s, u"@n_10.2"_s, u"   1234.50"_s }, // formatted text is read back first
        { u""_s, u"@n_6.2"_s, u"  0.00"_s },
        { u"abc"_s, u"@n_6.2"_s, u"abc"_s },
        // text
        { u"abc"_s, u"@s5"_s, u"abc  "_s },
        { u"abcdefgh"_s, u"@s5"_s, u"abcde"_s },
        { u""_s, u"@S3"_s, u"   "_s },
        // dates: day and month always two digits
        { dec5, u"@d6"_s, u"05/12/2026"_s },
        { dec5, u"@D6"_s, u"05/12/2026"_s },
        { dec5, u"@d06"_s, u"05/12/2026"_s },
        { dec5, u"@d6-"_s, u"05-12-2026"_s },
        { dec5, u"@d6."_s, u"05.12.2026"_s },
        { dec5, u"@d6_"_s, u"05 12 2026"_s },
        { dec5, u"@d6b"_s, u"05/12/2026"_s },
        { dec5, u"@d2"_s, u"12/05/2026"_s },
        { dec5, u"@d2-"_s, u"12-05-2026"_s },
        { dec5, u"@d2."_s, u"12.05.2026"_s },
        { dec5, u"@d1"_s, u"12/05/26"_s },
        { dec5, u"@d3"_s, u"Dec 05, 2026"_s },
        { dec5, u"@d4"_s, u"December 05, 2026"_s },
        { dec5, u"@d5"_s, u"05/12/26"_s },
        { dec5, u"@d7"_s, u"05 Dec 26"_s },
        { dec5, u"@d8"_s, u"05 Dec 2026"_s },
        { dec5, u"@d8-"_s, u"05-Dec-2026"_s },
        { dec5, u"@d9"_s, u"26/12/05"_s },
        { dec5, u"@d10"_s, u"2026/12/05"_s },
        { dec5, u"@d10-"_s, u"2026-12-05"_s },
        { dec5, u"@d11"_s, u"261205"_s },
        { dec5, u"@d12"_s, u"20261205"_s },
        { dec5, u"@d13"_s, u"12/26"_s },
        { dec5, u"@d14"_s, u"12/2026"_s },
        { dec5, u"@d15"_s, u"26/12"_s },
        { dec5, u"@d16"_s, u"2026/12"_s },
        { dayText(2024, 2, 29), u"@d6"_s, u"29/02/2024"_s },
        { dayText(2000, 2, 29), u"@d6"_s, u"29/02/2000"_s },
        { u"4"_s, u"@d6"_s, u"01/01/1801"_s },
        { u"2994626"_s, u"@d6"_s, u"31/12/9999"_s },
        { u"0"_s, u"@d6"_s, u""_s },
        { u""_s, u"@d6"_s, u""_s },
        { u"3"_s, u"@d6"_s, u"3"_s }, // not a valid day: the number itself
        { u"2994627"_s, u"@d6"_s, u"2994627"_s },
        // times
        { timeText(17, 30), u"@t1"_s, u"17:30"_s },
        { timeText(9, 5), u"@t1"_s, u"9:05"_s },
        { timeText(9, 5), u"@t01"_s, u"09:05"_s },
        { timeText(9, 5), u"@t2"_s, u"0905"_s },
        { timeText(9, 5), u"@t3"_s, u"9:05AM"_s },
        { timeText(17, 30), u"@t3"_s, u"5:30PM"_s },
        { timeText(17, 30), u"@T03"_s, u"05:30PM"_s },
        { timeText(0, 15), u"@t03"_s, u"12:15AM"_s },
        { timeText(12, 0), u"@t3"_s, u"12:00PM"_s },
        { timeText(9, 5, 7, 99), u"@t4"_s, u"9:05:07"_s },
        { timeText(9, 5, 7), u"@t04"_s, u"09:05:07"_s },
        { timeText(9, 5, 7), u"@t5"_s, u"090507"_s },
        { timeText(21, 5, 7), u"@t6"_s, u"9:05:07PM"_s },
        { timeText(9, 5, 7), u"@t4."_s, u"9.05.07"_s },
        { u"8640000"_s, u"@t4"_s, u"23:59:59"_s },
        { u"1"_s, u"@t04"_s, u"00:00:00"_s },
        { u"0"_s, u"@t3"_s, u""_s },
        { u"8640001"_s, u"@t4"_s, u"8640001"_s },
        // patterns
        { u"12"_s, u"@p######p"_s, u"000012"_s },
        { u"12"_s, u"@pINV#####p"_s, u"INV00012"_s },
        { u"12"_s, u"@pSO/##-Ap"_s, u"SO/12-A"_s },
        { u"7"_s, u"@pPA#p"_s, u"PA7"_s },
        { u"7"_s, u"@pPage <<<#p"_s, u"Page    7"_s },
        { u"0"_s, u"@pPage <<<#p"_s, u"Page    0"_s },
        { u"123"_s, u"@p Page:<<<#p"_s, u" Page: 123"_s },
        { u"202612"_s, u"@p####-##p"_s, u"2026-12"_s },
        { u"0123456789"_s, u"@p(###)###-####p"_s, u"(012)345-6789"_s },
        { u"0123456789"_s, u"@p(###)###-####       p"_s, u"(012)345-6789       "_s },
        { u"123"_s, u"@p(###)###-####p"_s, u"(000)000-0123"_s },
        { u"123456789012"_s, u"@p(###)###-####p"_s, u"#############"_s },
        { u"-5"_s, u"@p##p"_s, u"##"_s },
        { u"12a"_s, u"@p###p"_s, u"12a"_s },
        // key-in templates
        { u"INV00012"_s, u"@kINV#####k"_s, u"INV00012"_s },
        { u"12"_s, u"@kINV#####k"_s, u"INV00012"_s },
        { u"12"_s, u"@kSO/##-Ak"_s, u"SO/12-A"_s },
        { u"XYZ"_s, u"@kINV#####k"_s, u"XYZ"_s },
        // pictures that cannot be read: the value as it is
        { u"123.45"_s, u""_s, u"123.45"_s },
        { u"123.45"_s, u"@"_s, u"123.45"_s },
        { u"123.45"_s, u"@x12"_s, u"123.45"_s },
        { u"123.45"_s, u"@n"_s, u"123.45"_s },
        { u"123.45"_s, u"@n.2"_s, u"123.45"_s },
        { u"123.45"_s, u"@nabc"_s, u"123.45"_s },
        { u"123.45"_s, u"@n12.2zz"_s, u"123.45"_s },
        { u"123.45"_s, u"@n12.25"_s, u"123.45"_s },
        { u"123.45"_s, u"@n999.2"_s, u"123.45"_s },
        { u"123.45"_s, u"@n~EUR12.2"_s, u"123.45"_s },
        { u"123.45"_s, u"@d"_s, u"123.45"_s },
        { u"123.45"_s, u"@d19"_s, u"123.45"_s },
        { u"123.45"_s, u"@d0"_s, u"123.45"_s },
        { u"123.45"_s, u"@t9"_s, u"123.45"_s },
        { u"123.45"_s, u"@s"_s, u"123.45"_s },
        { u"123.45"_s, u"@s0"_s, u"123.45"_s },
        { u"123.45"_s, u"@s99999999"_s, u"123.45"_s },
        { u"123.45"_s, u"@p###"_s, u"123.45"_s },
        { u"123.45"_s, u"@pABCp"_s, u"123.45"_s },
        { u"abc"_s, u"@d6"_s, u"abc"_s },
        { u"abc"_s, u"@t3"_s, u"abc"_s },
        // key-in templates: only "#" takes a digit
        { u"12"_s, u"@kA<##k"_s, u"A<12"_s },
        { u"7"_s, u"@kNo.## k"_s, u"No.07 "_s },
    };
    // Pattern rows fill from the right: 12 under "@pINV#####p" gives INV00012. A "<" place shows a
    // blank where "#" would show a leading zero, so 7 under "@pPage <<<#p" leaves three blanks
    // before the digit. More digits than places, or a negative number, give a row of "#".
    for (const auto &c : cases) {
        // The rows share one assertion, so the trace is what names the failing value and picture.
        SCOPED_TRACE(QString(u"FORMAT('"_s + c.value + u"', '"_s + c.picture + u"')"_s).toStdString());
        EXPECT_EQ(FORMAT(c.value, c.picture), c.expected);
    }
}

// Checks that decimals, integers, dates and times passed as values give the same text as their
// string form, including the fallback to plain text when the picture cannot be read.
TEST(PictureTest, TypedValuesFormatLikeTheirText)
{
    EXPECT_EQ(FORMAT(Decimal::parse(u"-1234.5"_s).value(), u"@n-14.2"_s), u"     -1,234.50"_s);
    EXPECT_EQ(FORMAT(Decimal::parse(u"-1234.5"_s).value(), u"@x"_s), u"-1234.5"_s);
    // A string picture takes the number's plain text and pads it on the right, unlike a number
    // picture, which pads on the left.
    EXPECT_EQ(FORMAT(Decimal::parse(u"12.5"_s).value(), u"@s6"_s), u"12.5  "_s);
    EXPECT_EQ(FORMAT(1234, u"@n_8"_s), u"    1234"_s);
    EXPECT_EQ(FORMAT(qint64(-7), u"@n-5"_s), u"   -7"_s);
    // Date is a plain integer type, as the random distributions further down need it to be, so
    // nothing but the picture tells FORMAT that this number is a day.
    EXPECT_EQ(FORMAT(makeDate(2026, 12, 5), u"@d6"_s), u"05/12/2026"_s);
    EXPECT_EQ(FORMAT(makeTime(17, 30), u"@T03"_s), u"05:30PM"_s);
    EXPECT_EQ(FORMAT(12, u"@pINV#####p"_s), u"INV00012"_s);
    EXPECT_EQ(FORMAT(12, u"@s4"_s), u"12  "_s);
    EXPECT_EQ(FORMAT(12, u"@bad"_s), u"12"_s);
    // The integer -5 shows with the two places the picture asks for: "-5.00" is five characters,
    // and six blanks fill it up to 11.
    const Dec<12, 2> amount = Decimal(-5);
    EXPECT_EQ(FORMAT(amount, u"@n-_11.2"_s), u"      -5.00"_s);
    // Pictures kept in fixed-width fields carry trailing blanks.
    EXPECT_EQ(FORMAT(makeDate(2026, 12, 5), u"@d6        "_s), u"05/12/2026"_s);
    // A value past every 64-bit integer still formats by a number picture.
    EXPECT_EQ(FORMAT(u"123456789012345678901234567890"_s, u"@n_31"_s), u" 123456789012345678901234567890"_s);
}

// Covers reading numbers back, from formatted text and from text a user might type. The picture
// says which character is the decimal point, where a sign may stand and which currency texts to
// skip.
TEST(PictureTest, DeformatNumbers)
{
    struct Case {
        QString text;
        QString picture;
        QString expected; // "" when the text is not a number
    };
    // A trailing minus and parentheses both read as negative. Under "@n6v2" the digits 1234 mean
    // 12.34, but a point written in the text wins, so 12.3 stays 12.3. Blank text is zero, while a
    // lone "-" or trailing letters are refused. The "R2 " and "~2~" rows make sure a digit inside
    // a currency text does not become part of the number.
    const Case cases[] = {
        { u"      1,234.50"_s, u"@n-14.2"_s, u"1234.50"_s },
        { u"     -1,234.50"_s, u"@n-14.2"_s, u"-1234.50"_s },
        { u"   1,234.50-"_s, u"@n12.2-"_s, u"-1234.50"_s },
        { u"  (1,234.50)"_s, u"@n(12.2)"_s, u"-1234.50"_s },
        { u"   $1,234.50"_s, u"@n$12.2"_s, u"1234.50"_s },
        { u"EUR 1,234.50"_s, u"@n~EUR ~12.2"_s, u"1234.50"_s },
        { u"****1,234.50"_s, u"@n*12.2"_s, u"1234.50"_s },
        { u"    1.234,50"_s, u"@n12.`2"_s, u"1234.50"_s },
        { u"    1 234.50"_s, u"@n12_.2"_s, u"1234.50"_s },
        { u"  1234"_s, u"@n6v2"_s, u"12.34"_s },
        { u"12.3"_s, u"@n6v2"_s, u"12.3"_s },
        { u"1234.567"_s, u"@n_10.2"_s, u"1234.567"_s }, // exact: the store rounds
        { u"+5"_s, u"@n_10.2"_s, u"5"_s },
        { u""_s, u"@n_10.2"_s, u"0"_s },
        { u"   "_s, u"@n_10.2"_s, u"0"_s },
        { u"12abc"_s, u"@n_10.2"_s, u""_s },
        { u"-"_s, u"@n-10.2"_s, u""_s },
        { u"1.2.3"_s, u"@n-10.2"_s, u""_s },
        { u"--1"_s, u"@n-10.2"_s, u""_s },
        // currency texts are taken from their places, whatever they hold
        { u"R2 1,234.50"_s, u"@n~R2 ~12.2"_s, u"1234.50"_s },
        { u"  1,234.502"_s, u"@n12.2~2~"_s, u"1234.50"_s },
        { u"$1,234.50US$"_s, u"@n~$~14.2~US$~"_s, u"1234.50"_s },
        { u"-12.00 EUR"_s, u"@n~EUR~-12.2~ EUR~"_s, u"-12.00"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString(u"DEFORMAT('"_s + c.text + u"', '"_s + c.picture + u"')"_s).toStdString());
        EXPECT_EQ(DEFORMAT(c.text, c.picture), c.expected);
        // The two entry points must agree on what is refused. Blank input reads as "0", so an
        // empty result from DEFORMAT can stand for a refusal here.
        EXPECT_EQ(deformatNumber(c.text, c.picture).has_value(), !c.expected.isEmpty());
    }
}

// Covers reading dates back: the order of day, month and year comes from the picture, while
// separators and spelled-out months are accepted more freely than FORMAT writes them.
TEST(PictureTest, DeformatDates)
{
    // A text with just a day and a month takes the current year, so the expected value for "5/12"
    // cannot be a literal.
    const int year = QDate::currentDate().year();
    struct Case {
        QString text;
        QString picture;
        int y, m, d; // 0 0 0 with ok: blank; -1: refused
    };
    // Text without separators is split by its number of digits: eight or six work, the five of
    // "12345" are refused. A month name settles the order by itself, and a weekday name in front
    // is skipped. A picture without a day, such as "@d14", gives the first of the month.
    // Impossible days like 31 February are refused, not carried into the next month, and so are
    // days outside the years 1801 to 9999.
    const Case cases[] = {
        { u"05/12/2026"_s, u"@d6"_s, 2026, 12, 5 },
        { u"5/12/2026"_s, u"@d6"_s, 2026, 12, 5 },
        { u" 05-12-2026 "_s, u"@d6"_s, 2026, 12, 5 },
        { u"05.12.2026"_s, u"@d6."_s, 2026, 12, 5 },
        { u"05122026"_s, u"@d6"_s, 2026, 12, 5 },
        { u"051226"_s, u"@d6"_s, 2026, 12, 5 },
        { u"5/12"_s, u"@d6"_s, year, 12, 5 },
        { u"12/05/2026"_s, u"@d2"_s, 2026, 12, 5 },
        { u"12-05-2026"_s, u"@d2-"_s, 2026, 12, 5 },
        { u"Dec 05, 2026"_s, u"@d3"_s, 2026, 12, 5 },
        { u"December 5, 2026"_s, u"@d4"_s, 2026, 12, 5 },
        { u"05 DEC 26"_s, u"@d7"_s, 2026, 12, 5 },
        { u"5 december 2026"_s, u"@d6"_s, 2026, 12, 5 },
        { u"Saturday, 5 December 2026"_s, u"@d6"_s, 2026, 12, 5 },
        { u"2026/12/05"_s, u"@d10"_s, 2026, 12, 5 },
        { u"20261205"_s, u"@d12"_s, 2026, 12, 5 },
        { u"12/2026"_s, u"@d14"_s, 2026, 12, 1 },
        { u"29/02/2024"_s, u"@d6"_s, 2024, 2, 29 },
        { u"01/01/1801"_s, u"@d6"_s, 1801, 1, 1 },
        { u"31/12/9999"_s, u"@d6"_s, 9999, 12, 31 },
        { u""_s, u"@d6"_s, 0, 0, 0 },
        { u"29/02/2023"_s, u"@d6"_s, -1, 0, 0 },
        { u"31/02/2026"_s, u"@d6"_s, -1, 0, 0 },
        { u"05/13/2026"_s, u"@d6"_s, -1, 0, 0 },
        { u"31/12/1800"_s, u"@d6"_s, -1, 0, 0 },
        { u"01/01/10000"_s, u"@d6"_s, -1, 0, 0 },
        { u"abc"_s, u"@d6"_s, -1, 0, 0 },
        { u"5 Foo 2026"_s, u"@d6"_s, -1, 0, 0 },
        { u"1/2/3/4"_s, u"@d6"_s, -1, 0, 0 },
        { u"12345"_s, u"@d6"_s, -1, 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString(u"'"_s + c.text + u"' "_s + c.picture).toStdString());
        // The returned day cannot tell blank from refused, since both give kNoDate; this flag is
        // what separates them.
        bool ok = false;
        const Date d = deformatDate(c.text, c.picture, &ok);
        // A refused text must still return kNoDate, so a caller that passes no flag gets no date
        // instead of a half-read one. DEFORMAT reports the refusal as an empty string.
        if (c.y < 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(d, kNoDate);
            EXPECT_EQ(DEFORMAT(c.text, c.picture), QString());
            // Skips the checks for readable text, where a year of -1 would go into makeDate.
            continue;
        }
        EXPECT_TRUE(ok);
        const Date expected = c.y == 0 ? kNoDate : makeDate(c.y, c.m, c.d);
        EXPECT_EQ(d, expected);
        // Blank text is a successful reading, so DEFORMAT returns the number of kNoDate and not an
        // empty string.
        EXPECT_EQ(DEFORMAT(c.text, c.picture), QString::number(expected));
    }
}

// A two-digit year lands in the hundred years that run from 80 before the current year to 19 after
// it.
TEST(PictureTest, TwoDigitYearsFallInAHundredYearWindow)
{
    struct Case {
        int yy, current, expected;
    };
    // For 2026 the window is 1946 to 2045, so 45 becomes 2045 and 46 becomes 1946. For 2081 it is
    // 2001 to 2100, which moves 0 to 2100 while 1 stays at 2001. The rows sit on both edges, where
    // an error of one year would show.
    const Case cases[] = {
        { 26, 2026, 2026 },
        { 45, 2026, 2045 },
        { 46, 2026, 1946 },
        { 99, 2026, 1999 },
        { 0, 2026, 2000 },
        { 50, 2080, 2050 },
        { 0, 2081, 2100 },
        { 1, 2081, 2001 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(expandTwoDigitYear(c.yy, c.current), c.expected) << c.yy << " in " << c.current;
}

// Covers reading times back. Input may follow the 24-hour clock even when the picture shows AM and
// PM, and the marker can be written in several ways.
TEST(PictureTest, DeformatTimes)
{
    struct Case {
        QString text;
        QString picture;
        int h, m, s, hs; // h -1: refused; h -2: blank
    };
    // Digits without a separator are split from the right, so 930 is 9:30 and 173015 is 17:30:15;
    // seven digits are refused. A fraction of a second is scaled to hundredths, so ".5" gives 50.
    // With a marker the hour must lie between 1 and 12: 12:15AM is 0:15, while 13:00PM and 0:30AM
    // are refused.
    const Case cases[] = {
        { u"5:30PM"_s, u"@t3"_s, 17, 30, 0, 0 },
        { u"05:30 pm"_s, u"@T03"_s, 17, 30, 0, 0 },
        { u"5:30 p.m."_s, u"@t3"_s, 17, 30, 0, 0 },
        { u"12:15AM"_s, u"@t3"_s, 0, 15, 0, 0 },
        { u"12:00PM"_s, u"@t3"_s, 12, 0, 0, 0 },
        { u"5p"_s, u"@t3"_s, 17, 0, 0, 0 },
        { u"17:30"_s, u"@T03"_s, 17, 30, 0, 0 },
        { u"930"_s, u"@t1"_s, 9, 30, 0, 0 },
        { u"0930"_s, u"@t2"_s, 9, 30, 0, 0 },
        { u"173015"_s, u"@t5"_s, 17, 30, 15, 0 },
        { u"9:05:07"_s, u"@t4"_s, 9, 5, 7, 0 },
        { u"9.05.07"_s, u"@t4."_s, 9, 5, 7, 0 },
        { u"17:30:15.5"_s, u"@t4"_s, 17, 30, 15, 50 },
        { u"0:00"_s, u"@t1"_s, 0, 0, 0, 0 },
        { u""_s, u"@t3"_s, -2, 0, 0, 0 },
        { u"25:00"_s, u"@t1"_s, -1, 0, 0, 0 },
        { u"13:00PM"_s, u"@t3"_s, -1, 0, 0, 0 },
        { u"0:30AM"_s, u"@t3"_s, -1, 0, 0, 0 },
        { u"9:60"_s, u"@t1"_s, -1, 0, 0, 0 },
        { u"abc"_s, u"@t1"_s, -1, 0, 0, 0 },
        { u"1234567"_s, u"@t5"_s, -1, 0, 0, 0 },
        { u"9:30 xm"_s, u"@t3"_s, -1, 0, 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString(u"'"_s + c.text + u"' "_s + c.picture).toStdString());
        bool ok = false;
        const Time t = deformatTime(c.text, c.picture, &ok);
        // Blank input, marked -2, counts as read; the refused rows, marked -1, are the ones that
        // clear the flag.
        EXPECT_EQ(ok, c.h != -1);
        // Hour 0 is a real time, since midnight differs from kNoTime, which is why the markers for
        // blank and refused are negative.
        const Time expected = c.h < 0 ? kNoTime : makeTime(c.h, c.m, c.s, c.hs);
        EXPECT_EQ(t, expected);
        EXPECT_EQ(DEFORMAT(c.text, c.picture), c.h == -1 ? QString() : QString::number(expected));
    }
}

// Covers the way back for patterns and key-in templates, which differ: a pattern gives up its
// digits as a number, while a key-in text keeps its literals.
TEST(PictureTest, DeformatPatternsAndKeyIn)
{
    struct Case {
        QString text, picture, expected;
    };
    // "(012)345-6789" reads back as 123456789 because a number has no leading zeros. Bare digits
    // without the pattern's literals are accepted too, and blank gives "0". A key-in text loses
    // its trailing blanks, whereas a string picture keeps them, and a picture that cannot be read
    // returns the text as typed.
    const Case cases[] = {
        { u"INV00012"_s, u"@pINV#####p"_s, u"12"_s },
        { u"Page    7"_s, u"@pPage <<<#p"_s, u"7"_s },
        { u"(012)345-6789"_s, u"@p(###)###-####p"_s, u"123456789"_s },
        { u"2026-12"_s, u"@p####-##p"_s, u"202612"_s },
        { u"12"_s, u"@pINV#####p"_s, u"12"_s },
        { u"abc"_s, u"@p##p"_s, u""_s },
        { u""_s, u"@p##p"_s, u"0"_s },
        { u"SO/12-A  "_s, u"@kSO/##-Ak"_s, u"SO/12-A"_s },
        { u"plain  "_s, u"@s10"_s, u"plain  "_s },
        { u"as typed"_s, u"@bad"_s, u"as typed"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString(u"'"_s + c.text + u"' "_s + c.picture).toStdString());
        EXPECT_EQ(DEFORMAT(c.text, c.picture), c.expected);
    }
    EXPECT_TRUE(matchesKeyIn(u"INV00012"_s, u"@kINV#####k"_s));
    EXPECT_TRUE(matchesKeyIn(u"INV00012  "_s, u"@kINV#####k"_s));
    // One digit short. Missing trailing blanks are forgiven, missing digits are not.
    EXPECT_FALSE(matchesKeyIn(u"INV0001"_s, u"@kINV#####k"_s));
    EXPECT_FALSE(matchesKeyIn(u"INVX0012"_s, u"@kINV#####k"_s));
    // Literal letters must match in case.
    EXPECT_FALSE(matchesKeyIn(u"inv00012"_s, u"@kINV#####k"_s));
    EXPECT_TRUE(matchesKeyIn(u"A<12"_s, u"@kA<##k"_s));
    // In a key-in template "<" is an ordinary character, not a digit place as it is in a pattern,
    // so a digit there does not match.
    EXPECT_FALSE(matchesKeyIn(u"A312"_s, u"@kA<##k"_s));
    // A template ending in a blank matches its own output, clipped or not.
    EXPECT_TRUE(matchesKeyIn(FORMAT(7, u"@kNo.## k"_s), u"@kNo.## k"_s));
    EXPECT_TRUE(matchesKeyIn(u"No.07"_s, u"@kNo.## k"_s));
    EXPECT_FALSE(matchesKeyIn(u"No.0"_s, u"@kNo.## k"_s));
    EXPECT_EQ(keyInInputMask(u"@kINV#####k"_s), u"I\\NV99999"_s);
    EXPECT_EQ(keyInInputMask(u"@kSO/##-Ak"_s), u"SO/99-\\A"_s);
    // A picture of another kind has no mask, so the result is empty.
    EXPECT_EQ(keyInInputMask(u"@n12"_s), QString());
}

// Sends hand-picked values through FORMAT and back, across pictures that show enough to restore
// them.
TEST(PictureTest, FormattedValuesReadBackToTheSameValue)
{
    const char *numbers[] = { "0", "1", "-1", "0.5", "-0.5", "1234.56", "-1234.56", "999999.99", "-0.01" };
    // The pictures show at least two decimals and have a place for the sign, and the numbers need
    // no more than two decimals, so rounding cannot alter what comes back.
    const QString numberPictures[] = { u"@n-14.2"_s, u"@n-_14.2"_s, u"@n12.2-"_s, u"@n(14.2)"_s, u"@n$-14.2"_s,
        u"@n*14.2"_s, u"@n-14.`2"_s, u"@n-10v2"_s, u"@n-014.2"_s, u"@n-_14.4"_s };
    for (const auto &picture : numberPictures) {
        for (const char *n : numbers) {
            SCOPED_TRACE(QString(picture + u" "_s + QLatin1String(n)).toStdString());
            // Parsed from text, so that values such as -0.01 are exact and do not pass through a
            // binary floating point type.
            const Decimal v = Decimal::parse(QLatin1String(n)).value();
            const auto back = deformatNumber(FORMAT(v, picture), picture);
            // Stops the test before the empty optional would be dereferenced.
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, v);
        }
    }

    // These forms write four-digit years, so even the first and last valid days can be restored.
    const QString datePictures[] = { u"@d2"_s, u"@d2-"_s, u"@d2."_s, u"@d3"_s, u"@d4"_s, u"@d6"_s, u"@d6-"_s, u"@d6."_s,
        u"@d8"_s, u"@d10"_s, u"@d12"_s, u"@d10-"_s, u"@d6_"_s };
    // Both ends of the range, the leap day of 2000 and the last day of February 1900, a century
    // year without one.
    const Date days[] = { kFirstDate, kLastDate, makeDate(2000, 2, 29), makeDate(1900, 2, 28), makeDate(2026, 12, 5),
        makeDate(2024, 1, 31) };
    for (const auto &picture : datePictures) {
        for (const Date d : days) {
            SCOPED_TRACE(QString(picture + u" "_s + QString::number(d)).toStdString());
            bool ok = false;
            EXPECT_EQ(deformatDate(FORMAT(d, picture), picture, &ok), d);
            EXPECT_TRUE(ok);
        }
    }
    // Two-digit years read back inside their window.
    const int year = QDate::currentDate().year();
    // These forms write two-digit years, so the century is guessed from the current year. Ten
    // years back lies inside the window, which reaches 80 years back; a day from 1801 would return
    // in another century.
    for (const QString &picture : { u"@d1"_s, u"@d5"_s, u"@d7"_s, u"@d9"_s, u"@d11"_s }) {
        const Date d = makeDate(year - 10, 7, 4);
        EXPECT_EQ(deformatDate(FORMAT(d, picture), picture), d) << picture.toStdString();
    }

    const QString timePictures[]
        = { u"@t1"_s, u"@t01"_s, u"@t2"_s, u"@t3"_s, u"@T03"_s, u"@t4"_s, u"@t5"_s, u"@t6"_s, u"@t4."_s };
    // The times are whole minutes because several of the pictures show no seconds. They surround
    // the points where a 12-hour clock changes: 0:59 is written 12:59AM and must not return as
    // 12:59.
    const Time times[]
        = { kMidnight, makeTime(0, 59), makeTime(11, 59), makeTime(12, 0), makeTime(12, 1), makeTime(23, 59) };
    for (const auto &picture : timePictures) {
        for (const Time t : times) {
            SCOPED_TRACE(QString(picture + u" "_s + QString::number(t)).toStdString());
            EXPECT_EQ(deformatTime(FORMAT(t, picture), picture), t);
        }
    }
}

// Checks that the locale's short date follows its order, separators and padding but writes the
// year in full.
TEST(PictureTest, LocaleShortDateKeepsFourDigitYears)
{
    const Date d = makeDate(2026, 12, 5);
    {
        LocaleGuard guard(QLocale(QLocale::English, QLocale::UnitedKingdom));
        EXPECT_EQ(FORMAT(d, u"@d17"_s), u"05/12/2026"_s);
        EXPECT_EQ(deformatDate(u"05/12/2026"_s, u"@d17"_s), d);
    }
    {
        // The American form puts the month first and pads nothing. The British order would read
        // the same text as 12 May, so reading has to follow the locale in force at the time of the
        // call.
        LocaleGuard guard(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(FORMAT(d, u"@d17"_s), u"12/5/2026"_s);
        EXPECT_EQ(deformatDate(u"12/5/2026"_s, u"@d17"_s), d);
        EXPECT_EQ(deformatDate(FORMAT(d, u"@d18"_s), u"@d18"_s), d);
        // Just the start is compared, because the space and the marker after the minutes come from
        // Qt's locale data.
        EXPECT_TRUE(FORMAT(makeTime(17, 30), u"@t7"_s).startsWith(u"5:30"_s));
        EXPECT_EQ(deformatTime(FORMAT(makeTime(17, 30), u"@t7"_s), u"@t7"_s), makeTime(17, 30));
    }
    {
        LocaleGuard guard(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(FORMAT(d, u"@d17"_s), u"05.12.2026"_s);
        EXPECT_EQ(deformatDate(u"05.12.2026"_s, u"@d17"_s), d);
    }
}

// What a date entry shows while empty: the picture's layout in the letters a user reads a format by.
TEST(PictureTest, DateLayoutsSpellThePicturesOrder)
{
    // Blanks around the picture and the case of its letter do not matter: " @D6- " gives
    // DD-MM-YYYY. The "b" flag leaves the layout unchanged, three or four M stand for a short or
    // full month name, and a picture that is not a date gives an empty layout.
    const std::pair<const char *, const char *> cases[] = { { "@d6", "DD/MM/YYYY" }, { " @D6- ", "DD-MM-YYYY" },
        { "@d2.", "MM.DD.YYYY" }, { "@d1", "MM/DD/YY" }, { "@d7", "DD MMM YY" }, { "@d8-", "DD-MMM-YYYY" },
        { "@d4", "MMMM DD, YYYY" }, { "@d10", "YYYY/MM/DD" }, { "@d12", "YYYYMMDD" }, { "@d6b", "DD/MM/YYYY" },
        { "@s10", "" }, { "", "" } };
    for (const auto &[picture, layout] : cases)
        EXPECT_EQ(datePictureLayout(QString::fromLatin1(picture)), QString::fromLatin1(layout)) << picture;
    {
        LocaleGuard guard(QLocale(QLocale::English, QLocale::UnitedKingdom));
        EXPECT_EQ(datePictureLayout(u"@d17"_s), u"DD/MM/YYYY"_s);
    }
    {
        LocaleGuard guard(QLocale(QLocale::English, QLocale::UnitedStates));
        // Single letters tell the user that this locale writes day and month without a leading
        // zero.
        EXPECT_EQ(datePictureLayout(u"@d17"_s), u"M/D/YYYY"_s);
    }
}

// Checks the kind read from the picture's letter and the width its widest text needs, which a
// caller can use to size a field.
TEST(PictureTest, WidthsAndKinds)
{
    struct Case {
        QString picture;
        PictureKind kind;
        int width;
    };
    // "@d4" needs 18 characters for a text like "September 30, 2026", and "@t3" needs 7 for
    // "12:30PM". Patterns and key-in templates are as wide as their body without the opening and
    // closing letters, so "(###)###-####" is 13. An unreadable picture has width 0.
    const Case cases[] = {
        { u"@s40"_s, PictureKind::String, 40 },
        { u"@n-14.2"_s, PictureKind::Number, 14 },
        { u"@d6"_s, PictureKind::Date, 10 },
        { u"@d4"_s, PictureKind::Date, 18 },
        { u"@t3"_s, PictureKind::Time, 7 },
        { u"@t4"_s, PictureKind::Time, 8 },
        { u"@p(###)###-####p"_s, PictureKind::Pattern, 13 },
        { u"@kINV#####k"_s, PictureKind::KeyIn, 8 },
        { u"@x"_s, PictureKind::Invalid, 0 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pictureKind(c.picture), c.kind) << c.picture.toStdString();
        EXPECT_EQ(pictureWidth(c.picture), c.width) << c.picture.toStdString();
    }
    // Locale forms are as wide as their widest day and month names.
    {
        LocaleGuard guard(QLocale(QLocale::English, QLocale::UnitedStates));
        // What counts is the length: the longest weekday and month names with a two-digit day. The
        // date named need not have been a Wednesday.
        EXPECT_EQ(pictureWidth(u"@d18"_s), QString(u"Wednesday, September 28, 2000"_s).size());
    }
    // Places are the digits after the point in the picture; a point with nothing behind it means
    // none.
    EXPECT_EQ(picturePlaces(u"@n-_12.4"_s), 4);
    EXPECT_EQ(picturePlaces(u"@n-12."_s), 0);
}

// Seeded round trips over random values: what FORMAT shows, DEFORMAT reads back, in the locales
// the program runs in (other digits, names and day-half markers included).
namespace
{

// The locales mix date orders, scripts with digits of their own and right-to-left writing. Each
// names its language and territory, so a guard that changes the default locale has no influence on
// the list.
const QLocale kLocales[] = {
    QLocale(QLocale::English, QLocale::UnitedStates),
    QLocale(QLocale::English, QLocale::UnitedKingdom),
    QLocale(QLocale::German, QLocale::Germany),
    QLocale(QLocale::French, QLocale::France),
    QLocale(QLocale::Japanese, QLocale::Japan),
    QLocale(QLocale::Chinese, QLocale::China),
    QLocale(QLocale::Korean, QLocale::SouthKorea),
    QLocale(QLocale::Arabic, QLocale::Egypt),
    QLocale(QLocale::Persian, QLocale::Iran),
    QLocale(QLocale::Russian, QLocale::Russia),
    QLocale(QLocale::Thai, QLocale::Thailand),
    QLocale(QLocale::Bangla, QLocale::Bangladesh),
    QLocale(QLocale::Hebrew, QLocale::Israel),
    QLocale(QLocale::Vietnamese, QLocale::Vietnam),
};

} // namespace

// Formats random days and times in each listed locale and requires the same value back, in a text
// no wider than pictureWidth promised.
TEST(PictureProperty, LocaleDatesAndTimesReadBackInEveryLocale)
{
    // The fixed seed lets a failure be repeated with the same standard library; the distributions
    // may give other values with a different one.
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<Date> anyDay(kFirstDate, kLastDate);
    std::uniform_int_distribution<int> hour(0, 23), minute(0, 59);
    for (const QLocale &locale : kLocales) {
        LocaleGuard guard(locale);
        SCOPED_TRACE(locale.name().toStdString());
        // Widths depend on the names in the current locale, so they are taken after the guard has
        // switched it.
        const int shortWidth = pictureWidth(u"@d17"_s);
        const int longWidth = pictureWidth(u"@d18"_s);
        for (int n = 0; n < 250; ++n) {
            const Date d = anyDay(rng);
            const QString shortText = FORMAT(d, u"@d17"_s);
            const QString longText = FORMAT(d, u"@d18"_s);
            ASSERT_EQ(deformatDate(shortText, u"@d17"_s), d) << shortText.toStdString();
            ASSERT_EQ(deformatDate(longText, u"@d18"_s), d) << longText.toStdString();
            ASSERT_EQ(DEFORMAT(longText, u"@d18"_s), QString::number(d)) << longText.toStdString();
            ASSERT_LE(shortText.size(), shortWidth) << shortText.toStdString();
            ASSERT_LE(longText.size(), longWidth) << longText.toStdString();

            // The same distribution serves minutes and seconds, as both run from 0 to 59. The
            // order of the three draws is unspecified in C++, so builds may differ in the times
            // they try; the round trip does not depend on it.
            const Time whole = makeTime(hour(rng), minute(rng), minute(rng));
            const Time shown = makeTime(hoursOf(whole), minutesOf(whole)); // the short form has no seconds
            const QString shortTime = FORMAT(shown, u"@t7"_s);
            const QString longTime = FORMAT(whole, u"@t8"_s);
            ASSERT_EQ(deformatTime(shortTime, u"@t7"_s), shown) << shortTime.toStdString();
            ASSERT_EQ(deformatTime(longTime, u"@t8"_s), whole) << longTime.toStdString();
            ASSERT_EQ(DEFORMAT(longTime, u"@t8"_s), QString::number(whole)) << longTime.toStdString();
            ASSERT_LE(longTime.size(), pictureWidth(u"@t8"_s)) << longTime.toStdString();
        }
    }
}

// Damages formatted texts at random and checks that the readers stay consistent: either a value in
// range or a refusal with the empty value.
TEST(PictureProperty, DamagedLocaleTextsGiveAValidValueOrNone)
{
    std::mt19937 rng(404);
    std::uniform_int_distribution<Date> anyDay(kFirstDate, kLastDate);
    // Mixes plain digits and separators with digits of other scripts, date signs and a character
    // beyond 16 bits. QString stores that last one as two surrogates, and one unit is drawn at a
    // time, so a lone half can end up in a text.
    const QString pool = u"0123456789/:.-, \u0665\u06F5\u0E55\u5E74\u6708PMAM\uFEFF"_s + QStringLiteral("\U0001E950");
    // Applies one to three random edits: remove, insert or replace one unit. The text is a copy,
    // while the generator is captured by reference so that the calls continue a single sequence.
    auto damage = [&](QString text) {
        for (int k = 1 + int(rng() % 3); k > 0; --k) {
            // Removals can empty the text, and a remainder by zero is undefined, hence the fixed
            // position 0. Removing there then does nothing, inserting works, and replacing is
            // skipped.
            const qsizetype at = text.isEmpty() ? 0 : qsizetype(rng() % text.size());
            switch (rng() % 3) {
            case 0:
                text.remove(at, 1);
                break;
            case 1:
                text.insert(at, pool.at(rng() % pool.size()));
                break;
            default:
                if (!text.isEmpty())
                    text[at] = pool.at(rng() % pool.size());
            }
        }
        return text;
    };
    for (const QLocale &locale : kLocales) {
        LocaleGuard guard(locale);
        SCOPED_TRACE(locale.name().toStdString());
        for (int n = 0; n < 150; ++n) {
            for (const QString &picture : { u"@d17"_s, u"@d18"_s }) {
                const QString text = damage(FORMAT(anyDay(rng), picture));
                bool ok = false;
                const Date d = deformatDate(text, picture, &ok);
                // A damaged text may still be a proper date, though another one, so the original
                // day is not compared. Success allows kNoDate as well, the reading of a blank
                // text.
                ASSERT_TRUE(ok ? (d == kNoDate || isValidDate(d)) : d == kNoDate) << text.toStdString();
            }
            for (const QString &picture : { u"@t7"_s, u"@t8"_s }) {
                const QString text = damage(FORMAT(makeTime(int(rng() % 24), int(rng() % 60)), picture));
                bool ok = false;
                const Time t = deformatTime(text, picture, &ok);
                // A success may lie anywhere from kNoTime to the last time of the day; a refusal
                // must give exactly kNoTime.
                ASSERT_TRUE(ok ? (t >= kNoTime && t <= kLastTime) : t == kNoTime) << text.toStdString();
            }
        }
    }
}

// Repeats the round trip for the pictures with a fixed layout, which do not follow the locale's
// own forms, with random days from the whole valid range.
TEST(PictureProperty, FixedDateAndTimeFormsReadBack)
{
    std::mt19937 rng(1801);
    std::uniform_int_distribution<Date> anyDay(kFirstDate, kLastDate);
    std::uniform_int_distribution<int> hour(0, 23), minute(0, 59);
    // Two-digit year forms are left out, since most days between 1801 and 9999 would come back in
    // another century.
    const QString fourDigitYears[] = { u"@d2"_s, u"@d3"_s, u"@d4"_s, u"@d6"_s, u"@d8"_s, u"@d10"_s, u"@d12"_s,
        u"@d2-"_s, u"@d6."_s, u"@d8_"_s, u"@d10'"_s };
    for (int n = 0; n < 3000; ++n) {
        const Date d = anyDay(rng);
        // Cycling through the eleven pictures instead of drawing them spreads the 3000 days
        // evenly, about 272 for each.
        const QString &picture = fourDigitYears[n % std::size(fourDigitYears)];
        const QString text = FORMAT(d, picture);
        ASSERT_EQ(deformatDate(text, picture), d) << picture.toStdString() << " " << text.toStdString();
        ASSERT_LE(text.size(), pictureWidth(picture)) << picture.toStdString() << " " << text.toStdString();
    }
    // These pictures show seconds, so the random times, whole seconds without hundredths, come
    // back unchanged.
    const QString timePictures[] = { u"@t4"_s, u"@t04"_s, u"@t5"_s, u"@t6"_s, u"@t06."_s };
    for (int n = 0; n < 3000; ++n) {
        const Time t = makeTime(hour(rng), minute(rng), minute(rng));
        const QString &picture = timePictures[n % std::size(timePictures)];
        const QString text = FORMAT(t, picture);
        ASSERT_EQ(deformatTime(text, picture), t) << picture.toStdString() << " " << text.toStdString();
        ASSERT_LE(text.size(), pictureWidth(picture)) << picture.toStdString() << " " << text.toStdString();
    }
}

// Builds number pictures from random parts and checks that reading back gives the value rounded to
// the picture's decimals.
TEST(PictureProperty, NumbersReadBackRoundedToTheirPlaces)
{
    std::mt19937_64 rng(42);
    // "R2" and "1x" put digits into the currency text, right before the number, where a reader
    // that simply collects digits would go wrong; the trailing "2" does the same behind it.
    const char *const leads[] = { "", "$", "~EUR ~", "~R2~", "~US$~", "~1x~" };
    const char *const trails[] = { "", "~ EUR~", "~2~", "~$~", "~US$~" };
    const char *const fills[] = { "", "_", "*", "0" };
    const char *const points[] = { ".", "`", "v" };
    int checked = 0;
    for (int n = 0; n < 4000; ++n) {
        const int places = int(rng() % 5);
        // The value may have up to six decimals while the picture shows at most four, so part of
        // the runs must round.
        const int valuePlaces = int(rng() % 7);
        // The remainder runs from 0 to 2 * 10^12, so the subtraction centres the range on zero,
        // from -10^12 to 10^12.
        const qint64 scaled = qint64(rng() % 2000000000001ULL) - 1000000000000LL;
        // The random shift by 0 to 39 bits spreads the sizes. Without it nearly all values would
        // be huge and short numbers would hardly be tried.
        const Decimal value = Decimal::fromScaled(scaled >> (rng() % 40), valuePlaces);
        const int sign = int(rng() % 3);
        // A picture built here can look like "@n~EUR ~-_24`3~ EUR~b": leading currency, sign,
        // fill, size from 20 to 29, point, places, trailing currency and the blank-when-zero flag.
        // Without a sign part a negative value still shows its minus.
        const QString picture = u"@n"_s + QLatin1String(leads[rng() % std::size(leads)])
            + (sign == 1 ? u"-"_s : sign == 2 ? u"("_s : QString()) + QLatin1String(fills[rng() % std::size(fills)])
            + QString::number(20 + rng() % 10) + (places > 0 ? QLatin1String(points[rng() % std::size(points)]) : "."_L1)
            + QString::number(places) + (sign == 2 ? u")"_s : QString())
            + QLatin1String(trails[rng() % std::size(trails)]) + (rng() % 8 == 0 ? u"b"_s : QString());
        // Makes sure the assembled picture is readable; otherwise FORMAT would return the plain
        // value and the later checks would say nothing about pictures.
        ASSERT_EQ(pictureKind(picture), PictureKind::Number) << picture.toStdString();
        const QString text = FORMAT(value, picture);
        // Number texts fill their size exactly, whether padded, blank for zero or replaced by "#".
        ASSERT_EQ(text.size(), pictureWidth(picture)) << picture.toStdString();
        // None of the currency texts contains "#", so one at the start can mean nothing but an
        // overflow.
        if (text.startsWith(u'#'))
            continue; // does not fit: nothing to read back
        const auto back = deformatNumber(text, picture);
        ASSERT_TRUE(back.has_value()) << picture.toStdString() << " '" << text.toStdString() << "'";
        // The shown text has lost the decimals beyond the picture's places, so the rounded value
        // is what must return. A text left blank by "b" reads as 0, which is also what its value
        // rounds to.
        ASSERT_EQ(*back, value.rounded(places)) << picture.toStdString() << " '" << text.toStdString() << "'";
        ++checked;
    }
    // Overflowing rows are skipped, so this guards against a change that makes too many of the
    // 4000 runs overflow and leaves the test passing with little compared.
    EXPECT_GT(checked, 3000);
}

// Builds one random body and uses it both as a key-in template and as a pattern, since the two
// treat "<" and the way back differently.
TEST(PictureProperty, PatternsAndKeyInTemplatesReadBack)
{
    std::mt19937 rng(7);
    // Apart from the digit places these are literals, among them a 9 and a blank, which must not
    // be mistaken for a typed digit or for padding. The closing letters k and p are absent, so the
    // body cannot end its picture early.
    const QString letters = u"#<A-/ 9."_s;
    for (int n = 0; n < 3000; ++n) {
        QString body;
        const int length = 1 + int(rng() % 10);
        for (int k = 0; k < length; ++k)
            body += letters.at(rng() % letters.size());
        // A body without a digit place is not a readable pattern, as the "@pABCp" row of the
        // format table shows.
        body[rng() % body.size()] = u'#'; // at least one digit slot
        // Counting "#" alone gives a number of digits that fits both pictures: a pattern also
        // fills "<" places, a key-in template does not.
        const qsizetype slots = body.count(u'#');
        QString digits;
        for (qsizetype k = 0, count = 1 + rng() % slots; k < count; ++k)
            digits += QChar(char16_t(u'0' + rng() % 10));

        const QString keyIn = u"@k"_s + body + u"k"_s;
        const QString keyed = FORMAT(digits, keyIn);
        ASSERT_TRUE(matchesKeyIn(keyed, keyIn)) << keyIn.toStdString() << " '" << keyed.toStdString() << "'";
        ASSERT_LE(keyed.size(), pictureWidth(keyIn));
        // DEFORMAT drops trailing blanks, and FORMAT returns a text that already matches its
        // template as it is, so a template ending in a blank comes back clipped.
        ASSERT_EQ(FORMAT(DEFORMAT(keyed, keyIn), keyIn), rt::clip(keyed)) << keyIn.toStdString();

        const QString pattern = u"@p"_s + body + u"p"_s;
        const QString shown = FORMAT(digits, pattern);
        // A pattern reads back as a number, so the expected digits lose their leading zeros: "007"
        // becomes "7". The size check keeps the last digit, so "00" becomes "0" and not an empty
        // text.
        QString plain = digits;
        while (plain.size() > 1 && plain.startsWith(u'0'))
            plain.remove(0, 1);
        ASSERT_EQ(DEFORMAT(shown, pattern), plain) << pattern.toStdString() << " '" << shown.toStdString() << "'";
    }
}
