#pragma once

// How the stock calculations compare product and location codes: blank-padded, as the keys compare
// them, and a location range whose high bound of character 255 bounds nothing.

#include <QString>

#include <algorithm>
#include <optional>

namespace stocksql
{

constexpr int kProductWidth = 15;
constexpr int kLocationWidth = 10;

inline QString clipped(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return s.left(n);
}

// The text a field of `width` characters must hold to equal `value` (both padded with spaces), or
// nothing when no such text fits.
inline std::optional<QString> fieldValueOf(const QString &value, int width)
{
    QString v = clipped(value);
    if (v.size() > width)
        return std::nullopt;
    return v;
}

// Codes compare character by character (UTF-16 units), the shorter side padded with spaces, the
// field cut to the wider of its width and the bound; without making the padded texts, as a report
// compares every row's location.
inline int compareCodes(const QString &field, int width, const QString &bound)
{
    const qsizetype n = std::max<qsizetype>(width, bound.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t a = i < field.size() ? field.at(i).unicode() : u' ';
        const char16_t b = i < bound.size() ? bound.at(i).unicode() : u' ';
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

inline bool onlyHighest(const QString &bound)
{
    if (bound.isEmpty())
        return false;
    for (QChar c : bound)
        if (c.unicode() != 0xFF)
            return false;
    return true;
}

// A location range of the prompts and trade forms; a high bound of character 255 bounds nothing.
struct LocationRange {
    QString low;
    QString high;

    // Every location: no low bound and a high one of character 255.
    bool everywhere() const { return low.isEmpty() && onlyHighest(high); }

    bool contains(const QString &location) const
    {
        if (compareCodes(location, kLocationWidth, low) < 0)
            return false;
        return onlyHighest(high) || compareCodes(location, kLocationWidth, high) <= 0;
    }
};

} // namespace stocksql
