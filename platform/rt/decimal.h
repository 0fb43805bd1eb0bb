#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace rt {

// An exact decimal number: a 128-bit scaled integer and its number of places. Arithmetic is exact
// for + - *, division keeps kDivisionPlaces places; every rounding is half away from zero. No
// floating point is used on any path except the explicit double conversions.
class Decimal {
public:
    static constexpr int kMaxPlaces = 18;
    static constexpr int kDivisionPlaces = 12;

    constexpr Decimal() = default;
    Decimal(int v) : m_scaled(v) {}
    Decimal(long v) : m_scaled(v) {}
    Decimal(long long v) : m_scaled(v) {}

    static Decimal fromScaled(__int128 scaled, int places);
    // Parses "-1234.5678", "+12", ".5", "1e3" is not accepted; blanks around are allowed.
    static std::optional<Decimal> parse(const QString &text);
    // For the floating-point fields of the dictionary only; rounds to `places`.
    static Decimal fromDouble(double v, int places);

    __int128 scaled() const { return m_scaled; }
    int places() const { return m_places; }

    // Half away from zero.
    Decimal rounded(int places) const;
    // Towards zero, as the runtime's INT.
    Decimal truncated(int places = 0) const;
    long long toLongLong() const; // truncates towards zero
    double toDouble() const;
    // Plain text: a leading "-" when negative, "." and exactly places() decimals.
    QString toString() const;
    // Same, rounded to the given places first.
    QString toString(int places) const;

    bool isZero() const { return m_scaled == 0; }
    int sign() const { return m_scaled < 0 ? -1 : (m_scaled > 0 ? 1 : 0); }
    Decimal abs() const;
    // True when an operation went past the 128-bit range; the value is then 0.
    bool overflowed() const { return m_overflow; }

    friend Decimal operator+(const Decimal &a, const Decimal &b);
    friend Decimal operator-(const Decimal &a, const Decimal &b);
    friend Decimal operator*(const Decimal &a, const Decimal &b);
    // Division by zero gives 0 with overflowed() set.
    friend Decimal operator/(const Decimal &a, const Decimal &b);
    Decimal operator-() const;
    Decimal &operator+=(const Decimal &b) { return *this = *this + b; }
    Decimal &operator-=(const Decimal &b) { return *this = *this - b; }
    Decimal &operator*=(const Decimal &b) { return *this = *this * b; }
    Decimal &operator/=(const Decimal &b) { return *this = *this / b; }

    friend int compare(const Decimal &a, const Decimal &b);
    friend bool operator==(const Decimal &a, const Decimal &b) { return compare(a, b) == 0; }
    friend bool operator!=(const Decimal &a, const Decimal &b) { return compare(a, b) != 0; }
    friend bool operator<(const Decimal &a, const Decimal &b) { return compare(a, b) < 0; }
    friend bool operator<=(const Decimal &a, const Decimal &b) { return compare(a, b) <= 0; }
    friend bool operator>(const Decimal &a, const Decimal &b) { return compare(a, b) > 0; }
    friend bool operator>=(const Decimal &a, const Decimal &b) { return compare(a, b) >= 0; }

private:
    friend struct DecimalAccess;

    __int128 m_scaled = 0;
    int m_places = 0;
    bool m_overflow = false;
};

// Largest scaled magnitude of a field with `digits` digits: 10^digits - 1.
std::int64_t maxScaledForDigits(int digits);
// Whether `value`, rounded to `places`, fits a field of `digits` digits with `places` places.
bool fitsDigits(const Decimal &value, int digits, int places);
// What such a field holds, as messages name it: "-999999999.9999 .. 999999999.9999".
QString digitsRange(int digits, int places);

// Counts stores into decimal fields that were refused because the value had too many digits.
// A field keeps its old value then; callers that must know use Dec::set().
std::uint64_t decimalOverflowCount();
void noteDecimalOverflow();

// A packed-decimal field of `Digits` digits with `Places` places, as the dictionary declares them.
// Every store rounds half away from zero to Places; a value with more integer digits than the field
// holds is refused (set() returns false, the field keeps its value) and the field remembers it until
// its next store: a record whose field refused a value is never written (the record layer refuses
// it), so a value that does not fit is neither stored as the old one nor cut.
template <int Digits, int Places>
class Dec {
    static_assert(Digits > 0 && Digits <= 18 && Places >= 0 && Places <= Digits);

public:
    static constexpr int digits = Digits;
    static constexpr int places = Places;

    Dec() = default;
    Dec(const Decimal &v) { set(v); }

    bool set(const Decimal &v)
    {
        const Decimal r = v.rounded(Places);
        if (r.overflowed() || r.scaled() > maxScaledForDigits(Digits) || r.scaled() < -maxScaledForDigits(Digits)) {
            noteDecimalOverflow();
            m_refused = true;
            return false;
        }
        m_scaled = static_cast<std::int64_t>(r.scaled());
        m_refused = false;
        return true;
    }
    Dec &operator=(const Decimal &v)
    {
        set(v);
        return *this;
    }
    Dec &operator=(int v) { return *this = Decimal(v); }
    Dec &operator=(long long v) { return *this = Decimal(v); }

    Decimal value() const { return Decimal::fromScaled(m_scaled, Places); }
    operator Decimal() const { return value(); }
    std::int64_t scaled() const { return m_scaled; }
    // Stores a scaled value as read from the file; false when it does not fit.
    bool setScaled(std::int64_t s)
    {
        if (s > maxScaledForDigits(Digits) || s < -maxScaledForDigits(Digits))
            return false;
        m_scaled = s;
        m_refused = false;
        return true;
    }
    bool isZero() const { return m_scaled == 0; }
    void clear()
    {
        m_scaled = 0;
        m_refused = false;
    }
    // The last store was refused: the value did not fit.
    bool refused() const { return m_refused; }

    friend bool operator==(const Dec &a, const Dec &b) { return a.m_scaled == b.m_scaled; }

private:
    std::int64_t m_scaled = 0;
    bool m_refused = false;
};

} // namespace rt
