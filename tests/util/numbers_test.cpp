/*
 * Checks converting number strings between bases, splitting a decimal at its point, and spelling
 * amounts in words. Tables pair each input with its expected result and include the edges:
 * wrapping, unreadable digits, empty parts and amounts too large to spell. The remaining tests
 * cover prefixes, unusable bases and the layout of words on fixed-width lines.
 */
#include "util/numbers.h"
#include "util/words.h"

#include <gtest/gtest.h>

TEST(BaseConv, ConvertsBetweenBases)
{
    struct Case {
        const char *number;
        int base;
        const char *expected;
    };
    // A closing h, o or b names the base of the input, and without one it is decimal: 17o is 1 * 8
    // + 7 = 15. Zero yields no digits at all, not "0".
    const Case cases[] = {
        { "255", 16, "FF" }, { "FFh", 2, "11111111" }, { "FFH", 10, "255" }, { "0", 16, "" }, { "1011b", 10, "11" },
        { "17o", 10, "15" }, { "255   ", 16, "FF" },
        { "4294967295", 16, "F" }, // wraps to -1: one digit, made non-negative
        { "ffh", 10, "93" }, // lower-case letters count -1: -1 * 16 - 1 = -17
        { "19b", 10, "11" }, // a digit beyond the base counts at face value: 1 * 2 + 9
        { "2147483648", 16, "80000000" }, // wraps to the lowest value
    };
    for (const Case &c : cases)
        EXPECT_EQ(VQXAPI_BASECONV(QString::fromLatin1(c.number), static_cast<std::uint8_t>(c.base)),
            QString::fromLatin1(c.expected))
            << c.number << " to " << c.base;
}

TEST(BaseConv, AddsClippedPrefixAndSuffix)
{
    // Trailing blanks of prefix and suffix are dropped before they are joined to the digits.
    EXPECT_EQ(VQXAPI_BASECONV(QStringLiteral("255"), 16, QStringLiteral("0x  "), QStringLiteral("h  ")),
        QStringLiteral("0xFFh"));
    EXPECT_EQ(VQXAPI_BASECONV(QStringLiteral("0"), 2, QStringLiteral("["), QStringLiteral("]")), QStringLiteral("[]"));
}

TEST(BaseConv, BaseOutsideTheAlphabetDoesNotHang)
{
    // Repeated division cannot work with these bases: by 0 it is undefined, and by 1 the number
    // never shrinks. Both fall back to base 16.
    EXPECT_EQ(VQXAPI_BASECONV(QStringLiteral("255"), 0), QStringLiteral("FF"));
    EXPECT_EQ(VQXAPI_BASECONV(QStringLiteral("255"), 1), QStringLiteral("FF"));
}

TEST(GetDecimal, SplitsAtThePoint)
{
    struct Case {
        const char *number;
        long long whole;
        long long fraction;
    };
    // The fraction is the text after the point read as a whole number, so 12.05 gives 5 and 12.50
    // gives 50. An unreadable part becomes 0 without affecting the other, and the sign stays with
    // the whole part.
    const Case cases[] = {
        { "12.05", 12, 5 },
        { "12.50", 12, 50 },
        { "12", 12, 0 },
        { "  7  ", 7, 0 },
        { "abc", 0, 0 },
        { "1x.5", 0, 5 },
        { "-3.25", -3, 25 },
        { "4.", 4, 0 },
        { ".75", 0, 75 },
        { "5.x", 5, 0 },
    };
    for (const Case &c : cases) {
        // No row expects 99, so a part left unwritten fails.
        rt::Decimal whole(99);
        rt::Decimal fraction(99);
        VQXAPI_GETDECIMAL(QString::fromLatin1(c.number), whole, fraction);
        EXPECT_EQ(whole, rt::Decimal(c.whole)) << c.number;
        EXPECT_EQ(fraction, rt::Decimal(c.fraction)) << c.number;
    }
}

TEST(NumberInWords, SpellsAmounts)
{
    struct Case {
        short cents;
        double amount;
        const char *words;
    };
    // The first argument decides whether cents are spelled, and zero cents are left out even then.
    // The sign is dropped. An exact zero gives ZERO ONLY, but 0.004, less than half a cent, gives
    // an empty text.
    const Case cases[] = {
        { 1, 12345.67, "TWELVE THOUSAND THREE HUNDRED FORTY FIVE AND CENTS SIXTY SEVEN ONLY" },
        { 0, 12345.67, "TWELVE THOUSAND THREE HUNDRED FORTY FIVE ONLY" },
        { 1, 1000000, "ONE MILLION ONLY" },
        { 1, 0.45, "ZERO AND CENTS FORTY FIVE ONLY" },
        { 1, 0, "ZERO ONLY" },
        { 1, -25, "TWENTY FIVE ONLY" },
        { 1, 500000, "FIVE HUNDRED THOUSAND ONLY" },
        { 1, 99999999.99,
            "NINETY NINE MILLION NINE HUNDRED NINETY NINE THOUSAND NINE HUNDRED NINETY NINE AND CENTS NINETY NINE "
            "ONLY" },
        { 1, 13.10, "THIRTEEN AND CENTS TEN ONLY" },
        { 1, 0.004, "" },
        { 1, 12000000.5, "TWELVE MILLION AND CENTS FIFTY ONLY" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(VQXAPI_GETNOINWORDS(c.cents, 0, 0, c.amount), QString::fromLatin1(c.words)) << c.amount;
}

TEST(NumberInWords, TooLargeGivesAsterisks)
{
    const QString stars(49, QLatin1Char('*'));
    // The largest amount spelled in the table above is 99999999.99. Anything beyond it, here by as
    // little as 0.009, gives asterisks, and negative amounts are judged by their size.
    EXPECT_EQ(VQXAPI_GETNOINWORDS(1, 0, 0, 100000000), stars);
    EXPECT_EQ(VQXAPI_GETNOINWORDS(1, 0, 0, 99999999.999), stars);
    EXPECT_EQ(VQXAPI_GETNOINWORDS(1, 0, 0, -250000000), stars);
}

TEST(NumberInWords, WrapsOnThreeLinesOfFifty)
{
    const QString full = VQXAPI_GETNOINWORDS(1, 1, 0, 77770.00);
    ASSERT_EQ(full.size(), 150);
    // The words take 49 characters and the leading blank one more, so they fill the first line
    // exactly.
    EXPECT_EQ(full.left(50), QStringLiteral(" SEVENTY SEVEN THOUSAND SEVEN HUNDRED SEVENTY ONLY"));
    EXPECT_EQ(full.mid(50), QString(100, QLatin1Char(' ')));

    const QString longest = VQXAPI_GETNOINWORDS(1, 1, 0, 77777777.77);
    ASSERT_EQ(longest.size(), 150);
    const QString words = QStringLiteral(
        "SEVENTY SEVEN MILLION SEVEN HUNDRED SEVENTY SEVEN THOUSAND SEVEN HUNDRED SEVENTY SEVEN AND CENTS SEVENTY "
        "SEVEN ONLY");
    // Collapsing the padding between lines shows that wrapping neither lost nor split a word.
    EXPECT_EQ(longest.simplified(), words);
    for (int line = 0; line < 3; ++line) {
        const QString text = longest.mid(line * 50, 50);
        EXPECT_TRUE(text.startsWith(QLatin1Char(' ')));
        EXPECT_FALSE(text.trimmed().isEmpty());
    }
    // Only whole words move to the next line.
    EXPECT_EQ(longest.left(50).trimmed(), QStringLiteral("SEVENTY SEVEN MILLION SEVEN HUNDRED SEVENTY SEVEN"));
}
