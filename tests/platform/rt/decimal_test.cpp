/*
 * Checks exact decimal arithmetic on values held as a 128-bit integer scaled by up to 18 places.
 * Most cases go from text through dec() into an operation and back to text, because == ignores
 * trailing zeros and the text alone shows how many places a result kept. An overflowed result
 * reads as zero, so the tests ask overflowed() explicitly. The fixed-width Dec type builds on
 * this: it rounds a Decimal to its own places and keeps its old value when the digits do not fit.
 */
#include "platform/rt/decimal.h"

#include <gtest/gtest.h>

#include <random>

using namespace rt;
using namespace Qt::StringLiterals;

namespace
{

// A text that does not parse records a failure and yields zero, so the calling test goes on.
Decimal dec(const char *text)
{
    const auto d = Decimal::parse(QString::fromLatin1(text));
    EXPECT_TRUE(d.has_value()) << text;
    return d.value_or(Decimal());
}

// Usable up to n = 38, the last power of ten below 2^127; one more step would overflow a signed
// type. Zero or a negative n gives 1.
__int128 pow10(int n)
{
    __int128 v = 1;
    while (n-- > 0)
        v *= 10;
    return v;
}

} // namespace

TEST(DecimalTest, ParseAndPrint)
{
    struct Case {
        const char *in;
        const char *out; // nullptr: refused
    };
    // Written places are kept, so 007.250 prints with its last zero, while leading zeros, a plus
    // sign and the sign of zero go. The two long integers are 2^127 - 1, the largest scaled value,
    // and its successor, which is refused.
    const Case cases[] = {
        { "-1234.5678", "-1234.5678" },
        { "+12", "12" },
        { ".5", "0.5" },
        { "5.", "5" },
        { "  007.250 ", "7.250" },
        { "-0", "0" },
        { "0.000000000000000001", "0.000000000000000001" },
        // beyond 18 places the first dropped digit rounds half away from zero
        { "0.0000000000000000015", "0.000000000000000002" },
        { "-0.0000000000000000015", "-0.000000000000000002" },
        { "0.0000000000000000014999", "0.000000000000000001" },
        { "170141183460469231731687303715884105727", "170141183460469231731687303715884105727" },
        { "170141183460469231731687303715884105728", nullptr },
        { "1e3", nullptr },
        { "", nullptr },
        { "-", nullptr },
        { ".", nullptr },
        { "1.2.3", nullptr },
        { "1,234", nullptr },
        { "12 3", nullptr },
        { "--1", nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        const auto d = Decimal::parse(QString::fromLatin1(c.in));
        if (!c.out) {
            EXPECT_FALSE(d.has_value());
            continue;
        }
        // Ends the test on failure, because the next line would otherwise read an empty optional.
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->toString(), QString::fromLatin1(c.out));
    }
}

TEST(DecimalTest, HalvesRoundAwayFromZeroInBothSigns)
{
    struct Case {
        const char *in;
        int places;
        const char *out;
    };
    // Places of -1 act as 0, and 30 as the limit of 18. Only the first dropped digit decides:
    // 0.125 to one place looks at the 2 and gives 0.1. Rounding also pads (12 to 12.00), may carry
    // into a new digit (9.995 to 10.00), and leaves no minus sign on a zero.
    const Case cases[] = {
        { "2.345", 2, "2.35" },
        { "-2.345", 2, "-2.35" },
        { "2.344", 2, "2.34" },
        { "-2.344", 2, "-2.34" },
        { "0.5", 0, "1" },
        { "-0.5", 0, "-1" },
        { "1.5", 0, "2" },
        { "2.5", 0, "3" },
        { "-2.5", 0, "-3" },
        { "0.49", 0, "0" },
        { "-0.004", 2, "0.00" },
        { "9.995", 2, "10.00" },
        { "-9.995", 2, "-10.00" },
        { "1.00005", 4, "1.0001" },
        { "12", 2, "12.00" },
        { "0.125", 1, "0.1" },
        { "123.456", -1, "123" },
        { "1.5", 30, "1.500000000000000000" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " @" << c.places);
        const Decimal r = dec(c.in).rounded(c.places);
        EXPECT_EQ(r.toString(), QString::fromLatin1(c.out));
        EXPECT_FALSE(r.overflowed());
    }
    // Truncation and toLongLong() cut toward zero, so -2.789 becomes -2, where rounding would give
    // -3.
    EXPECT_EQ(dec("-2.789").truncated(0).toString(), u"-2"_s);
    EXPECT_EQ(dec("2.789").truncated(1).toString(), u"2.7"_s);
    EXPECT_EQ(dec("-2.789").toLongLong(), -2);
    EXPECT_EQ(dec("2.5").toString(0), u"3"_s);
}

TEST(DecimalTest, ArithmeticIsExact)
{
    EXPECT_EQ((dec("0.1") + dec("0.2")).toString(), u"0.3"_s);
    EXPECT_EQ((dec("1.05") - dec("2.1")).toString(), u"-1.05"_s);
    EXPECT_EQ((dec("1.05") * dec("-2.1")).toString(), u"-2.205"_s);
    EXPECT_EQ(
        (dec("12345678901234.5678") * dec("98765432109.8765")).toString(), u"1219326311370217409891789.58887670"_s);
    // Places beyond 18 in a product round half away from zero.
    EXPECT_EQ((dec("0.000000001") * dec("0.0000000015")).toString(), u"0.000000000000000002"_s);
    // A product too wide for its places keeps its value and drops only trailing zero places.
    const Decimal big = Decimal::fromScaled(pow10(33), 18); // 10^15
    // With 18 places the scaled result would be 10^48, far above the limit of about 1.7 * 10^38.
    // Eight places are the most that fit, since 10^30 * 10^8 = 10^38.
    EXPECT_EQ((big * big).toString(), u"1000000000000000000000000000000.00000000"_s);
    // The usual twelve places would need 10^42, so the quotient also falls back to eight.
    EXPECT_EQ(
        (Decimal::fromScaled(pow10(30), 0) / Decimal(1)).toString(), u"1000000000000000000000000000000.00000000"_s);
    // Aligning to two places would need 10^39; instead the zero places of 1.00 are dropped and the
    // sum is exact.
    EXPECT_EQ((Decimal::fromScaled(pow10(37), 0) + Decimal::fromScaled(100, 2)).toString(),
        u"10000000000000000000000000000000000001"_s);
    EXPECT_EQ((-dec("3")).toString(), u"-3"_s);
    EXPECT_EQ(dec("-3.50").abs().toString(), u"3.50"_s);
    Decimal acc;
    for (int i = 0; i < 1000; ++i)
        acc += dec("0.01");
    // The sum carries two places and the right side none; equality goes by value.
    EXPECT_EQ(acc, Decimal(10));
}

TEST(DecimalTest, DivisionKeepsTwelvePlacesRoundedHalfAwayFromZero)
{
    struct Case {
        const char *a, *b, *out;
    };
    // A quotient has twelve places, or the dividend's if it has more: 5 * 10^-18 divided by 10 is
    // half a unit at 18 places and rounds up to one.
    const Case cases[] = {
        { "1", "3", "0.333333333333" },
        { "2", "3", "0.666666666667" },
        { "-2", "3", "-0.666666666667" },
        { "2", "-3", "-0.666666666667" },
        { "10", "4", "2.500000000000" },
        { "1", "0.000000000000000001", "1000000000000000000.000000000000" },
        { "0.000000000000000005", "10", "0.000000000000000001" }, // keeps the dividend's places
        { "100000000000000000000000", "7", "14285714285714285714285.714285714286" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        const Decimal q = dec(c.a) / dec(c.b);
        EXPECT_FALSE(q.overflowed());
        EXPECT_EQ(q.toString(), QString::fromLatin1(c.out));
    }
}

TEST(DecimalTest, OverflowIsReportedNeverWrapped)
{
    // This is 2^127 - 1, built in two halves because shifting 1 by 127 would not fit the signed
    // type.
    const Decimal max = Decimal::fromScaled((__int128(1) << 126) + ((__int128(1) << 126) - 1), 0);
    ASSERT_FALSE(max.overflowed());
    const Decimal sum = max + Decimal(1);
    EXPECT_TRUE(sum.overflowed());
    EXPECT_TRUE(sum.isZero());
    // -max - 2 is -2^127 - 1, one below the lowest 128-bit value.
    EXPECT_TRUE((-max - Decimal(2)).overflowed());
    EXPECT_TRUE((max * Decimal(2)).overflowed());
    EXPECT_TRUE((dec("1") / Decimal(0)).overflowed());
    EXPECT_TRUE((max / dec("0.5")).overflowed());
    // Overflow sticks through later arithmetic.
    EXPECT_TRUE(((max + Decimal(1)) * Decimal(0) + Decimal(5)).overflowed());
    // Aligning places can overflow too.
    EXPECT_TRUE((max + dec("0.1")).overflowed());
    // Padding to two places multiplies by 100. Rounding reports this overflow instead of keeping
    // fewer places.
    EXPECT_TRUE(max.rounded(2).overflowed());
    EXPECT_FALSE((max - Decimal(1) + Decimal(1)).overflowed());
}

TEST(DecimalTest, ComparesAcrossPlaces)
{
    EXPECT_EQ(dec("1.50"), dec("1.5"));
    EXPECT_LT(dec("-2"), dec("-1.99"));
    EXPECT_GT(dec("0.001"), Decimal(0));
    EXPECT_LT(dec("-0.001"), Decimal(0));
    // At 18 places both sides are about 10^38, close to the limit but still comparable.
    EXPECT_EQ(compare(dec("100000000000000000000.5"), dec("100000000000000000000.500000000000000000")), 0);
    EXPECT_NE(dec("3"), dec("3.000000000000000001"));
}

TEST(DecimalTest, DoubleFieldsRoundFromTheirShortestText)
{
    // The double nearest 2.675 lies slightly below it, so rounding its binary value would give
    // 2.67. The shortest text is 2.675, which rounds to 2.68.
    EXPECT_EQ(Decimal::fromDouble(2.675, 2).toString(), u"2.68"_s);
    EXPECT_EQ(Decimal::fromDouble(-2.675, 2).toString(), u"-2.68"_s);
    EXPECT_EQ(Decimal::fromDouble(0.1 + 0.2, 2).toString(), u"0.30"_s);
    // The result is written out in full, although parse() refuses exponents.
    EXPECT_EQ(Decimal::fromDouble(1e20, 0).toString(), u"100000000000000000000"_s);
    EXPECT_TRUE(Decimal::fromDouble(1e300, 0).overflowed());
    EXPECT_TRUE(Decimal::fromDouble(std::numeric_limits<double>::quiet_NaN(), 2).overflowed());
    EXPECT_DOUBLE_EQ(dec("-12.25").toDouble(), -12.25);
}

TEST(DecTest, StoresRoundAndRefuseTooManyDigits)
{
    // Six digits with two of them after the point: the range is -9999.99 to 9999.99, or 999999
    // scaled.
    Dec<6, 2> d;
    EXPECT_TRUE(d.set(dec("1234.565")));
    EXPECT_EQ(d.scaled(), 123457);
    EXPECT_TRUE(d.set(dec("-1234.565")));
    EXPECT_EQ(d.scaled(), -123457);
    EXPECT_TRUE(d.set(dec("9999.994")));
    EXPECT_EQ(d.value().toString(), u"9999.99"_s);

    // The counter keeps running across uses, so the test compares against its starting value. Two
    // refused set() calls and one refused assignment add three.
    const auto before = decimalOverflowCount();
    EXPECT_FALSE(d.set(dec("9999.995"))); // rounds to 10000.00: one digit too many
    EXPECT_EQ(d.value().toString(), u"9999.99"_s);
    EXPECT_FALSE(d.set(dec("-10000")));
    // The division by zero marks the whole sum as overflowed. Assignment returns no success flag,
    // so the unchanged value and the counter are what show the refusal.
    d = Decimal::fromScaled(0, 0) + (Decimal(1) / Decimal(0));
    EXPECT_EQ(d.value().toString(), u"9999.99"_s);
    EXPECT_EQ(decimalOverflowCount(), before + 3);

    EXPECT_FALSE(d.setScaled(1000000));
    EXPECT_TRUE(d.setScaled(-999999));
    EXPECT_EQ(Decimal(d).toString(), u"-9999.99"_s);

    // Rounding to four places carries up to 10^14. The object is new and has no older value to
    // keep, so it stays zero.
    Dec<18, 4> wide = dec("99999999999999.99995");
    EXPECT_TRUE(wide.isZero()); // 10^14 needs 19 digits
    wide = dec("99999999999999.99994");
    EXPECT_EQ(wide.scaled(), 999999999999999999);
    EXPECT_EQ(maxScaledForDigits(18), 999999999999999999);
    EXPECT_EQ(maxScaledForDigits(1), 9);

    Dec<10, 4> qty = Decimal(3);
    Dec<12, 2> price = dec("19.99");
    // The product 59.970000 has six places and is rounded to two when stored.
    Dec<12, 2> amount = qty.value() * price.value();
    EXPECT_EQ(amount.value().toString(), u"59.97"_s);
}

// Seeded random values: the text form reads back, and the arithmetic keeps its laws exactly.
TEST(DecimalProperty, TextAndArithmeticRoundTrip)
{
    // The standard fixes this generator's output, so a failure repeats with the same values.
    std::mt19937_64 rng(5318008);
    auto any = [&] {
        const int places = int(rng() % (Decimal::kMaxPlaces + 1));
        // Any 64-bit scaled value: sums stay inside the 128-bit range at every alignment of places.
        return Decimal::fromScaled(__int128(qint64(rng())) >> (rng() % 64), places);
    };
    for (int n = 0; n < 4000; ++n) {
        const Decimal a = any();
        const Decimal b = any();
        const QString text = a.toString();
        const auto back = Decimal::parse(u"  "_s + text + u" "_s);
        ASSERT_TRUE(back.has_value()) << text.toStdString();
        ASSERT_EQ(*back, a) << text.toStdString();
        // Stricter than the equality before it: the places must survive too, not just the value.
        ASSERT_EQ(back->toString(), text);

        const Decimal sum = a + b;
        ASSERT_FALSE(sum.overflowed());
        ASSERT_EQ(sum - b, a) << text.toStdString();
        ASSERT_EQ(a + b, b + a);
        ASSERT_EQ(-(-a), a);
        // Holds compare() to exactly -1, 0 or 1, as sign() returns.
        ASSERT_EQ(compare(a, b), (a - b).sign()) << text.toStdString();

        // Rounding moves by less than half a unit of the last place kept, and never twice.
        const int places = int(rng() % 6);
        const Decimal r = a.rounded(places);
        // A five one place further right: for two places this is 0.005. The check includes the
        // bound, because 2.345 to 2.35 moves by exactly that much.
        const Decimal half = Decimal::fromScaled(5, places + 1);
        ASSERT_LE((a - r).abs(), half) << text.toStdString() << " to " << places;
        ASSERT_EQ(r.rounded(places), r);
        ASSERT_EQ(a.toString(places), r.toString());
    }
}
