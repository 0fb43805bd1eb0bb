/*
 * Exact decimal arithmetic is done on sign and magnitude: magnitudes widen to 256 bits, are scaled
 * by powers of ten, and return through DecimalAccess::make, which sets the overflow flag when the
 * result does not fit 128 bits. Addition, subtraction, multiplication, division and rounding pass
 * that flag on, so one test at the end of such a chain finds an overflow anywhere in it. Text and
 * double conversions and the digit limits of fields build on the same scaled form. The one piece
 * of shared state is an atomic count of refused field stores.
 */
#include "platform/rt/decimal.h"
#include "platform/rt/plainnumber.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

namespace rt
{

namespace
{

using u128 = unsigned __int128;
using i128 = __int128;

// Magnitudes stay within ±(2^127 - 1), so negation never overflows.
constexpr u128 kMaxMagnitude = (u128(1) << 127) - 1;

// The table ends at 10^38 because that is the largest power of ten below 2^127 (about 1.7 *
// 10^38). Each entry is therefore a valid divisor for divMod.
constexpr std::array<u128, 39> makePowers()
{
    std::array<u128, 39> p {};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}
constexpr std::array<u128, 39> kPow10 = makePowers();

// Unsigned 256-bit integer, four 64-bit limbs, least significant first: wide enough for the
// product of two 128-bit magnitudes and for a dividend scaled by up to 10^38.
struct U256 {
    std::uint64_t w[4] = { 0, 0, 0, 0 };

    static U256 from(u128 v)
    {
        U256 r;
        r.w[0] = static_cast<std::uint64_t>(v);
        r.w[1] = static_cast<std::uint64_t>(v >> 64);
        return r;
    }
    bool fits128() const { return w[2] == 0 && w[3] == 0; }
    u128 low128() const { return (u128(w[1]) << 64) | w[0]; }
    bool isZero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
    bool bit(int i) const { return (w[i / 64] >> (i % 64)) & 1; }
    void setBit(int i) { w[i / 64] |= std::uint64_t(1) << (i % 64); }
    int highestBit() const
    {
        for (int i = 3; i >= 0; --i)
            if (w[i] != 0)
                return i * 64 + 63 - __builtin_clzll(w[i]);
        return -1;
    }
    // Adds v at limb `limb`; false when the sum passes 256 bits.
    bool addAt(u128 v, int limb)
    {
        u128 carry = v;
        for (int i = limb; i < 4 && carry != 0; ++i) {
            // Only the low half of the carry is added here; the high half moves on to the next
            // limb together with the carry out of s.
            const u128 s = u128(w[i]) + static_cast<std::uint64_t>(carry);
            w[i] = static_cast<std::uint64_t>(s);
            carry = (carry >> 64) + (s >> 64);
        }
        return carry == 0;
    }
    // Multiplies by m; false when the product passes 256 bits.
    bool mulSmall(std::uint64_t m)
    {
        u128 carry = 0;
        for (auto &limb : w) {
            // A limb times m plus a carry below 2^64 is at most 2^128 - 2^64, so p cannot wrap.
            const u128 p = u128(limb) * m + carry;
            limb = static_cast<std::uint64_t>(p);
            carry = p >> 64;
        }
        return carry == 0;
    }
};

// Schoolbook multiplication in 64-bit halves: each partial product is added at the limb given by
// the sum of its halves' positions. The full product is below 2^256, so the results of addAt need
// no check.
U256 mulWide(u128 a, u128 b)
{
    const std::uint64_t a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
    const std::uint64_t b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
    U256 r;
    r.addAt(u128(a0) * b0, 0);
    r.addAt(u128(a0) * b1, 1);
    r.addAt(u128(a1) * b0, 1);
    r.addAt(u128(a1) * b1, 2);
    return r;
}

// n = q * d + r, with 0 < d <= 2^127.
void divMod(const U256 &n, u128 d, U256 &q, u128 &r)
{
    q = U256 {};
    r = 0;
    // Binary long division, highest bit first. Since r < d <= 2^127 before each shift, the doubled
    // remainder still fits 128 bits; a larger d would break that. For 13 / 4 the remainders run 1,
    // 3, 6 - 4 = 2, 5 - 4 = 1, which leaves q = 3 and r = 1.
    for (int i = n.highestBit(); i >= 0; --i) {
        r = (r << 1) | (n.bit(i) ? 1 : 0);
        if (r >= d) {
            r -= d;
            q.setBit(i);
        }
    }
}

// Multiplies by 10^k; false when the result passes 256 bits.
bool scaleUp(U256 &x, int k)
{
    while (k > 0) {
        // 10^19 is the largest power of ten that fits the 64-bit factor of mulSmall, so k = 30
        // takes two steps, 19 and 11. On failure x is left partly multiplied and must be thrown
        // away.
        const int step = std::min(k, 19);
        if (!x.mulSmall(static_cast<std::uint64_t>(kPow10[step])))
            return false;
        k -= step;
    }
    return true;
}

// Divides by 10^k (k <= 38), rounding half away from zero or truncating.
U256 scaleDown(const U256 &x, int k, bool roundHalf)
{
    if (k <= 0)
        return x;
    const u128 d = kPow10[k];
    U256 q;
    u128 r;
    divMod(x, d, q, r);
    // The test means 2r >= d, so an exact half goes up: 125 with k = 1 gives q = 12, r = 5 and
    // then 13. As only magnitudes come here, -12.5 becomes -13, away from zero.
    if (roundHalf && r >= d - r)
        q.addAt(1, 0);
    return q;
}

u128 magnitude(i128 v)
{
    // The subtraction is done unsigned because negating the lowest 128-bit value as a signed
    // number would overflow.
    return v < 0 ? u128(0) - u128(v) : u128(v);
}

// Relaxed order is enough for this counter: no other data is published through it.
std::atomic<std::uint64_t> g_overflowCount { 0 };

} // namespace

// Decimal names this struct as a friend, which lets the helpers here reach its private fields.
// Code that builds a result from a magnitude should go through make, which keeps the ±(2^127 - 1)
// bound.
struct DecimalAccess {
    static Decimal overflow()
    {
        Decimal d;
        d.m_overflow = true;
        return d;
    }
    // With `trim`, a result too wide for its places drops trailing zero places, losing nothing.
    static Decimal make(bool negative, U256 mag, int places, bool trim = false)
    {
        while (trim && (!mag.fits128() || mag.low128() > kMaxMagnitude) && places > 0) {
            U256 q;
            u128 r;
            divMod(mag, 10, q, r);
            // A nonzero remainder is a digit that counts. Trimming stops there, and the value is
            // reported as overflow instead of losing precision silently.
            if (r != 0)
                break;
            mag = q;
            --places;
        }
        if (!mag.fits128() || mag.low128() > kMaxMagnitude)
            return overflow();
        Decimal d;
        const i128 v = static_cast<i128>(mag.low128());
        // Zero has no sign in this form, so a negative result that rounds to nothing is plain 0.
        d.m_scaled = negative ? -v : v;
        d.m_places = places;
        return d;
    }
    static Decimal trimmed(const Decimal &v)
    {
        Decimal d = v;
        // 1.500, held as 1500 with 3 places, becomes 15 with 1 place; zero goes down to 0 places.
        while (d.m_places > 0 && d.m_scaled % 10 == 0) {
            d.m_scaled /= 10;
            --d.m_places;
        }
        return d;
    }
    // Both operands brought to the larger number of places.
    static bool align(const Decimal &a, const Decimal &b, i128 &av, i128 &bv, int &places)
    {
        // 1.5 and 0.25 meet at 2 places as 150 and 25. The outputs av and bv are set only on
        // success, so a caller must not read them after false.
        places = std::max(a.m_places, b.m_places);
        U256 am = U256::from(magnitude(a.m_scaled));
        U256 bm = U256::from(magnitude(b.m_scaled));
        if (!scaleUp(am, places - a.m_places) || !scaleUp(bm, places - b.m_places))
            return false;
        if (!am.fits128() || am.low128() > kMaxMagnitude || !bm.fits128() || bm.low128() > kMaxMagnitude)
            return false;
        av = a.m_scaled < 0 ? -static_cast<i128>(am.low128()) : static_cast<i128>(am.low128());
        bv = b.m_scaled < 0 ? -static_cast<i128>(bm.low128()) : static_cast<i128>(bm.low128());
        return true;
    }
    static Decimal rescale(const Decimal &v, int places, bool roundHalf)
    {
        if (v.m_overflow)
            return v;
        // Requests outside 0..kMaxPlaces are clamped, not refused. Adding places can overflow,
        // since the scaled integer grows even though the value stays the same.
        places = std::clamp(places, 0, Decimal::kMaxPlaces);
        U256 mag = U256::from(magnitude(v.m_scaled));
        if (places >= v.m_places) {
            if (!scaleUp(mag, places - v.m_places))
                return overflow();
        } else {
            mag = scaleDown(mag, v.m_places - places, roundHalf);
        }
        return make(v.m_scaled < 0, mag, places);
    }
};

Decimal Decimal::fromScaled(__int128 scaled, int places)
{
    const bool negative = scaled < 0;
    U256 mag = U256::from(magnitude(scaled));
    // Negative places mean trailing zeros of a whole number: 5 with -2 places becomes 500 with 0
    // places.
    if (places < 0) {
        if (!scaleUp(mag, -places))
            return DecimalAccess::overflow();
        places = 0;
    } else if (places > kMaxPlaces) {
        mag = scaleDown(mag, std::min(places - kMaxPlaces, 38), true);
        places = kMaxPlaces;
    }
    return DecimalAccess::make(negative, mag, places);
}

std::optional<Decimal> Decimal::parse(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t.at(i) == u'-' || t.at(i) == u'+')) {
        negative = t.at(i) == u'-';
        ++i;
    }
    u128 mag = 0;
    int places = 0;
    int digits = 0;
    bool point = false;
    bool roundUp = false;
    bool dropping = false;
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c == u'.') {
            if (point)
                return std::nullopt;
            point = true;
            continue;
        }
        // Digits past the last kept place are checked here too, so a stray letter far to the right
        // still makes the whole text invalid.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        ++digits;
        const int digit = c.unicode() - u'0';
        if (point && places == kMaxPlaces) {
            // Beyond the last kept place only the first dropped digit decides the rounding.
            if (!dropping)
                roundUp = digit >= 5;
            dropping = true;
            continue;
        }
        // Tests the next step before it is taken: mag * 10 + digit stays within kMaxMagnitude
        // exactly when this comparison is false.
        if (mag > (kMaxMagnitude - digit) / 10)
            return std::nullopt;
        mag = mag * 10 + digit;
        if (point)
            ++places;
    }
    // Counts digits on both sides of the point: ".5" and "5." are accepted, while "", "-" and "."
    // are not.
    if (digits == 0)
        return std::nullopt;
    if (roundUp) {
        if (mag == kMaxMagnitude)
            return std::nullopt;
        ++mag;
    }
    Decimal d = DecimalAccess::make(negative, U256::from(mag), places);
    return d;
}

Decimal Decimal::fromDouble(double v, int places)
{
    if (!std::isfinite(v))
        return DecimalAccess::overflow();
    // The shortest text that reads back as v: 2.675 rounds to 2.68 as the user expects, not as the
    // nearest binary value (2.67499...) would.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (res.ec != std::errc())
        return DecimalAccess::overflow();
    // A finite double can still be too large: 1e40 prints as 41 digits, parse refuses them, and
    // the result is an overflow.
    const auto parsed = parse(QString::fromLatin1(buf, res.ptr - buf));
    if (!parsed)
        return DecimalAccess::overflow();
    return parsed->rounded(places);
}

Decimal Decimal::rounded(int places) const
{
    return DecimalAccess::rescale(*this, places, true);
}

Decimal Decimal::truncated(int places) const
{
    return DecimalAccess::rescale(*this, places, false);
}

// Saturates at the limits of long long instead of wrapping. An overflowed value holds 0 and so
// gives 0.
long long Decimal::toLongLong() const
{
    const i128 v = truncated(0).scaled();
    if (v > std::numeric_limits<long long>::max())
        return std::numeric_limits<long long>::max();
    if (v < std::numeric_limits<long long>::min())
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(v);
}

double Decimal::toDouble() const
{
    return static_cast<double>(static_cast<long double>(m_scaled) / static_cast<long double>(kPow10[m_places]));
}

QString Decimal::toString() const
{
    u128 mag = magnitude(m_scaled);
    char buf[64];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + static_cast<int>(mag % 10));
        mag /= 10;
    } while (mag != 0);
    // Pads until one digit stands before the point. For 5 with 2 places the reversed buffer grows
    // from "5" to "500", which is read backwards as "0.05".
    while (n <= m_places)
        buf[n++] = '0';
    QString out;
    out.reserve(n + 2);
    if (m_scaled < 0)
        out.append(u'-');
    for (int i = n - 1; i >= 0; --i) {
        out.append(QLatin1Char(buf[i]));
        if (i == m_places && m_places > 0)
            out.append(u'.');
    }
    return out;
}

QString Decimal::toString(int places) const
{
    return rounded(places).toString();
}

Decimal Decimal::abs() const
{
    return m_scaled < 0 ? -*this : *this;
}

Decimal Decimal::operator-() const
{
    Decimal d = *this;
    d.m_scaled = -m_scaled;
    return d;
}

Decimal operator+(const Decimal &a, const Decimal &b)
{
    if (a.m_overflow || b.m_overflow)
        return DecimalAccess::overflow();
    __int128 av, bv, sum;
    int places;
    // If the operands do not fit at the larger number of places, trailing zeros may be the cause.
    // 10^30 + 1.000000000000000000 fails at 18 places, but works once the second operand is
    // trimmed to 1.
    if (!DecimalAccess::align(a, b, av, bv, places)
        && !DecimalAccess::align(DecimalAccess::trimmed(a), DecimalAccess::trimmed(b), av, bv, places))
        return DecimalAccess::overflow();
    if (__builtin_add_overflow(av, bv, &sum))
        return DecimalAccess::overflow();
    // The sum can be exactly -2^127, which fits the signed type but not the magnitude bound; make
    // trims it or reports overflow.
    return DecimalAccess::make(sum < 0, U256::from(magnitude(sum)), places, true);
}

Decimal operator-(const Decimal &a, const Decimal &b)
{
    return a + (-b);
}

Decimal operator*(const Decimal &a, const Decimal &b)
{
    if (a.m_overflow || b.m_overflow)
        return DecimalAccess::overflow();
    U256 mag = mulWide(magnitude(a.m_scaled), magnitude(b.m_scaled));
    int places = a.m_places + b.m_places;
    // Two operands can have up to 36 places together. The product is exact up to kMaxPlaces and
    // rounded beyond that: 1.5 * 0.25 is 15 * 25 = 375 with 3 places, 0.375.
    if (places > Decimal::kMaxPlaces) {
        mag = scaleDown(mag, places - Decimal::kMaxPlaces, true);
        places = Decimal::kMaxPlaces;
    }
    return DecimalAccess::make((a.m_scaled < 0) != (b.m_scaled < 0), mag, places, true);
}

Decimal operator/(const Decimal &a, const Decimal &b)
{
    if (a.m_overflow || b.m_overflow || b.m_scaled == 0)
        return DecimalAccess::overflow();
    // a/b = (A / 10^pa) / (B / 10^pb); with P result places the scaled result is
    // A * 10^(P + pb - pa) / B, rounded.
    const int places = std::max(Decimal::kDivisionPlaces, a.m_places);
    // The exponent stays within 0..30 because places is at least a.m_places and both operands have
    // at most 18 places, so it is a valid table index. For 2 / 3, 2 * 10^12 / 3 leaves q =
    // 666666666666 and r = 2, which rounds up to 0.666666666667.
    U256 n = mulWide(magnitude(a.m_scaled), kPow10[places + b.m_places - a.m_places]);
    const u128 d = magnitude(b.m_scaled);
    U256 q;
    u128 r;
    divMod(n, d, q, r);
    if (r >= d - r)
        q.addAt(1, 0);
    return DecimalAccess::make((a.m_scaled < 0) != (b.m_scaled < 0), q, places, true);
}

int compare(const Decimal &a, const Decimal &b)
{
    const int sa = a.sign(), sb = b.sign();
    // Different signs settle the order at once. After the zero test both values are nonzero with
    // the same sign, so the slow path can compare magnitudes alone.
    if (sa != sb)
        return sa < sb ? -1 : 1;
    if (sa == 0)
        return 0;
    // Values up to 2^64 scaled by at most 10^18 stay below 2^124: plain 128-bit arithmetic.
    const i128 limit = i128(1) << 64;
    const int shift = a.m_places - b.m_places;
    if (shift >= -18 && shift <= 18 && a.m_scaled > -limit && a.m_scaled < limit && b.m_scaled > -limit
        && b.m_scaled < limit) {
        const i128 av = shift < 0 ? a.m_scaled * i128(kPow10[std::size_t(-shift)]) : a.m_scaled;
        const i128 bv = shift > 0 ? b.m_scaled * i128(kPow10[std::size_t(shift)]) : b.m_scaled;
        return av < bv ? -1 : (av > bv ? 1 : 0);
    }
    U256 am = U256::from(magnitude(a.m_scaled));
    U256 bm = U256::from(magnitude(b.m_scaled));
    // Both fit after scaling: at most 2^127 * 10^18 < 2^188.
    scaleUp(am, b.m_places - std::min(a.m_places, b.m_places));
    // One of the two scalings is by 10^0, as only the operand with fewer places has to grow.
    scaleUp(bm, a.m_places - std::min(a.m_places, b.m_places));
    int c = 0;
    for (int i = 3; i >= 0 && c == 0; --i)
        if (am.w[i] != bm.w[i])
            c = am.w[i] < bm.w[i] ? -1 : 1;
    // Among negative values the larger magnitude is the smaller number: -20 < -3.
    return sa < 0 ? -c : c;
}

std::int64_t maxScaledForDigits(int digits)
{
    // The upper limit keeps 10^digits - 1 within 64 bits; zero or negative digits count as one.
    digits = std::clamp(digits, 1, 18);
    return static_cast<std::int64_t>(kPow10[digits]) - 1;
}

bool fitsDigits(const Decimal &value, int digits, int places)
{
    // Rounding comes before the limit test because it can add a digit: 99.995 in a field of 4
    // digits and 2 places becomes 100.00, scaled 10000 > 9999, and does not fit.
    const Decimal r = value.rounded(places);
    return !r.overflowed() && r.scaled() <= maxScaledForDigits(digits) && r.scaled() >= -maxScaledForDigits(digits);
}

QString digitsRange(int digits, int places)
{
    const QString high = Decimal::fromScaled(maxScaledForDigits(digits), places).toString();
    return u'-' + high + QStringLiteral(" .. ") + high;
}

std::uint64_t decimalOverflowCount()
{
    // The count covers the whole process, so a difference between two readings may include
    // refusals on other threads.
    return g_overflowCount.load(std::memory_order_relaxed);
}

void noteDecimalOverflow()
{
    g_overflowCount.fetch_add(1, std::memory_order_relaxed);
}

QString plainNumber(const Decimal &value)
{
    QString text = value.toString();
    // Zeros are removed only after a point: 1.500 becomes 1.5 and 2.00 becomes 2, but 100 keeps
    // its zeros.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text == u"-0" ? QStringLiteral("0") : text;
}

} // namespace rt
