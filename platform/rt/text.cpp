#include "platform/rt/text.h"

namespace rt
{

namespace
{

// Index just past the first `width` code points of s.
qsizetype cutIndex(const QString &s, int width)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    for (int count = 0; count < width && i < n; ++count) {
        if (s.at(i).isHighSurrogate() && i + 1 < n && s.at(i + 1).isLowSurrogate())
            i += 2;
        else
            ++i;
    }
    return i;
}

// UTF-16 units reordered so that comparing them gives code-point order.
inline char16_t codePointOrder(char16_t c)
{
    if (c >= 0xD800)
        return c >= 0xE000 ? char16_t(c - 0x800) : char16_t(c + 0x2000);
    return c;
}

} // namespace

QString clip(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == u' ')
        --n;
    return n == s.size() ? s : s.left(n);
}

QString cutToWidth(const QString &s, int width)
{
    if (width <= 0)
        return {};
    if (s.size() <= width)
        return s;
    const qsizetype i = cutIndex(s, width);
    return i == s.size() ? s : s.left(i);
}

int charLength(const QString &s)
{
    int count = 0;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (s.at(i).isHighSurrogate() && i + 1 < n && s.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

QString padToWidth(const QString &s, int width)
{
    QString r = cutToWidth(s, width);
    const int len = charLength(r);
    if (len < width)
        r.append(QString(width - len, u' '));
    return r;
}

// Trailing blanks do not count; the rest compares in code-point order, as the store's keys do
// (UTF-8 bytes compare in code-point order, shorter prefix first).
int compareFixed(const QString &a, const QString &b)
{
    qsizetype na = a.size();
    qsizetype nb = b.size();
    while (na > 0 && a.at(na - 1) == u' ')
        --na;
    while (nb > 0 && b.at(nb - 1) == u' ')
        --nb;
    const qsizetype n = std::min(na, nb);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = a.at(i).unicode();
        const char16_t cb = b.at(i).unicode();
        if (ca != cb)
            return codePointOrder(ca) < codePointOrder(cb) ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

} // namespace rt
