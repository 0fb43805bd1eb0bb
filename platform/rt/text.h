#pragma once

#include <QString>

namespace rt {

// Removes trailing blanks: the "clipped" text.
QString clip(const QString &s);
// Cuts a text to at most `width` characters (code points; a surrogate pair is never split).
QString cutToWidth(const QString &s, int width);
// Length in characters (code points).
int charLength(const QString &s);
// Pads with blanks to `width` characters, cutting longer texts.
QString padToWidth(const QString &s, int width);
// Compares two texts as fixed-width texts do: trailing blanks do not count. Case-sensitive.
int compareFixed(const QString &a, const QString &b);
inline bool equalsFixed(const QString &a, const QString &b) { return compareFixed(a, b) == 0; }

// A fixed-width text of N characters. Assignment cuts to the width; the value is kept without
// trailing blanks, so comparisons ignore them and `str()` is always the clipped text.
template <int N>
class Text {
public:
    static constexpr int width = N;

    Text() = default;
    Text(const QString &s) : m_value(clip(cutToWidth(s, N))) {}
    Text(const char *utf8) : Text(QString::fromUtf8(utf8)) {}

    Text &operator=(const QString &s)
    {
        m_value = clip(cutToWidth(s, N));
        return *this;
    }
    Text &operator=(const char *utf8) { return *this = QString::fromUtf8(utf8); }

    const QString &str() const { return m_value; }
    operator const QString &() const { return m_value; }
    QString padded() const { return padToWidth(m_value, N); }
    bool isBlank() const { return m_value.isEmpty(); }
    void clear() { m_value.clear(); }

    friend bool operator==(const Text &a, const Text &b) { return a.m_value == b.m_value; }
    friend bool operator==(const Text &a, const QString &b) { return equalsFixed(a.m_value, b); }
    friend bool operator==(const Text &a, const char *b) { return equalsFixed(a.m_value, QString::fromUtf8(b)); }
    friend bool operator<(const Text &a, const Text &b) { return compareFixed(a.m_value, b.m_value) < 0; }

private:
    QString m_value;
};

} // namespace rt
