/*
 * Computes roots, logarithms and powers by iteration and series, rounding each step to 18 places
 * with fine(). A series ends once its next term rounds to zero, and fixed loop limits bound the
 * work. Base 10 logarithms are built on decimalLn(), and powers with a fractional exponent on
 * decimalLn() followed by decimalExp(), so a missing result in one passes on to its caller.
 */
#include "shell/decimalmath.h"

namespace shell
{

namespace
{

constexpr int kPlaces = rt::Decimal::kMaxPlaces;

// The parse result is used unchecked, so the text must be a valid number.
rt::Decimal constant(const char *text)
{
    return *rt::Decimal::parse(QString::fromLatin1(text));
}

const rt::Decimal &ln2()
{
    // Parsed once, on the first call.
    static const rt::Decimal v = constant("0.693147180559945309");
    return v;
}

const rt::Decimal &ln10()
{
    static const rt::Decimal v = constant("2.302585092994045684");
    return v;
}

// Keeps intermediate values at 18 places so that divisions carry them too.
rt::Decimal fine(const rt::Decimal &v)
{
    return v.rounded(kPlaces);
}

bool bad(const rt::Decimal &v)
{
    return v.overflowed();
}

} // namespace

rt::Decimal calculatorPi()
{
    return constant("3.141592654");
}

std::optional<rt::Decimal> decimalSqrt(const rt::Decimal &x)
{
    if (x.sign() < 0)
        return std::nullopt;
    if (x.isZero())
        return rt::Decimal(0);
    const rt::Decimal value = fine(x);
    // Newton's steps from a start at or above the root converge from above.
    rt::Decimal y = value > rt::Decimal(1) ? value : rt::Decimal(1);
    // For 4 the steps are 4, 2.5, 2.05 and so on down to 2.
    for (int i = 0; i < 400; ++i) {
        const rt::Decimal next = fine((y + value / y) / rt::Decimal(2));
        if (bad(next))
            return std::nullopt;
        // The values fall until rounding stops them; a step that no longer falls means y is as
        // close as 18 places allow.
        if (next >= y)
            break;
        y = next;
    }
    return y;
}

std::optional<rt::Decimal> decimalLn(const rt::Decimal &x)
{
    if (x.sign() <= 0 || bad(x))
        return std::nullopt;
    // x = m * 2^k with m in [0.75, 1.5]; ln x = k ln 2 + 2 atanh((m - 1) / (m + 1)).
    rt::Decimal m = fine(x);
    // k counts the halvings, or doublings as negative: 6 becomes 3 and then 1.5, so k is 2.
    int k = 0;
    const rt::Decimal high = constant("1.5");
    const rt::Decimal low = constant("0.75");
    while (m > high) {
        m = fine(m / rt::Decimal(2));
        ++k;
    }
    while (m < low) {
        m = fine(m * rt::Decimal(2));
        --k;
    }
    // With m in that range z lies between -1/7 and 0.2, so the powers in the series shrink at
    // least 25-fold per step.
    const rt::Decimal z = fine((m - rt::Decimal(1)) / (m + rt::Decimal(1)));
    const rt::Decimal z2 = fine(z * z);
    rt::Decimal term = z;
    rt::Decimal sum = z;
    for (int n = 3; n < 400; n += 2) {
        // term holds z to the power n, and the division by n goes into a separate value so that
        // the next power starts undivided.
        term = fine(term * z2);
        const rt::Decimal add = fine(term / rt::Decimal(n));
        if (add.isZero())
            break;
        sum += add;
    }
    return fine(sum * rt::Decimal(2) + ln2() * rt::Decimal(k));
}

std::optional<rt::Decimal> decimalLog10(const rt::Decimal &x)
{
    const auto ln = decimalLn(x);
    if (!ln)
        return std::nullopt;
    return fine(*ln / ln10());
}

std::optional<rt::Decimal> decimalExp(const rt::Decimal &x)
{
    if (bad(x))
        return std::nullopt;
    // e^x = 2^n e^r with |r| <= ln 2 / 2; beyond e^88 the result leaves the decimal's range.
    if (x > rt::Decimal(88))
        return std::nullopt;
    // So small a result is zero at 18 places.
    if (x < rt::Decimal(-88))
        return rt::Decimal(0);
    // For x = 1 n is 1 and r about 0.306853; the series gives 1.359141, and one doubling makes
    // 2.718282.
    const long long n = fine(x / ln2()).rounded(0).toLongLong();
    const rt::Decimal r = fine(x - ln2() * rt::Decimal(n));
    rt::Decimal term(1);
    rt::Decimal sum(1);
    for (int i = 1; i < 200; ++i) {
        term = fine(term * r / rt::Decimal(i));
        if (term.isZero())
            break;
        sum += term;
    }
    rt::Decimal two(2);
    for (long long i = 0; i < (n < 0 ? -n : n); ++i) {
        sum = n < 0 ? fine(sum / two) : fine(sum * two);
        if (bad(sum))
            return std::nullopt;
    }
    return sum;
}

std::optional<rt::Decimal> decimalPow(const rt::Decimal &base, const rt::Decimal &exponent)
{
    if (bad(base) || bad(exponent))
        return std::nullopt;
    const bool whole = exponent.truncated(0) == exponent;
    // Whole exponents use repeated squaring, which also allows negative bases: -2 to the power 3
    // is -8. An exponent of 0 gives 1, even for base 0.
    if (whole && exponent.abs() <= rt::Decimal(10000)) {
        long long e = exponent.toLongLong();
        const bool negative = e < 0;
        if (negative) {
            if (base.isZero())
                return std::nullopt;
            e = -e;
        }
        rt::Decimal result(1);
        rt::Decimal square = fine(base);
        while (e > 0) {
            if (e & 1)
                result = fine(result * square);
            e >>= 1;
            // No square is taken after the last bit, since an unused one could overflow and spoil
            // a valid result.
            if (e > 0)
                square = fine(square * square);
            if (bad(result) || bad(square))
                return std::nullopt;
        }
        // 2 to the power -2 is computed as 1 / 4.
        if (negative)
            result = fine(rt::Decimal(1) / result);
        return bad(result) ? std::nullopt : std::optional<rt::Decimal>(result);
    }
    if (base.isZero())
        return exponent.sign() > 0 ? std::optional<rt::Decimal>(rt::Decimal(0)) : std::nullopt;
    if (base.sign() < 0)
        return std::nullopt;
    const auto ln = decimalLn(base);
    if (!ln)
        return std::nullopt;
    // The power is e^(exponent * ln base), so 2 to the power 0.5 is e^0.346574, about 1.414214.
    const rt::Decimal product = fine(*ln * exponent);
    if (bad(product))
        return std::nullopt;
    return decimalExp(product);
}

} // namespace shell
