#include "platform/store/collation.h"

#include <QChar>
#include <QString>

#include <sqlite3.h>

#include <atomic>
#include <cstdint>

namespace store
{

namespace
{

// Each character compares first by its base letter (case-folded, accents and other combining marks
// dropped), then by its case-folded self. Characters up to kTable are looked up, the rest computed.
constexpr char32_t kTable = 0x3000;

struct Weights {
    char32_t primary; // 0: a combining mark, which the first pass skips
    char32_t folded;
};

bool isMark(char32_t cp)
{
    const QChar::Category c = QChar::category(cp);
    return c == QChar::Mark_NonSpacing || c == QChar::Mark_SpacingCombining || c == QChar::Mark_Enclosing;
}

Weights compute(char32_t cp)
{
    if (isMark(cp))
        return { 0, cp };
    const char32_t folded = QChar::toCaseFolded(cp);
    char32_t base = folded;
    // Canonical decompositions only (é = e + accent); compatibility forms keep their own letter.
    if (QChar::decompositionTag(folded) == QChar::Canonical) {
        const QString d = QString::fromUcs4(&folded, 1).normalized(QString::NormalizationForm_D);
        if (!d.isEmpty()) {
            const char32_t first = d.at(0).isHighSurrogate() && d.size() > 1 ? QChar::surrogateToUcs4(d.at(0), d.at(1))
                                                                             : char32_t(d.at(0).unicode());
            base = QChar::toCaseFolded(first);
        }
    }
    return { base, folded };
}

// Filled on first use of each character: bit 63 marks a computed entry, then the two weights.
std::atomic<std::uint64_t> g_table[kTable];

inline Weights weights(char32_t cp)
{
    if (cp >= kTable)
        return compute(cp);
    std::uint64_t v = g_table[cp].load(std::memory_order_relaxed);
    if (!(v >> 63)) {
        const Weights w = compute(cp);
        v = (std::uint64_t(1) << 63) | (std::uint64_t(w.primary) << 32) | w.folded;
        g_table[cp].store(v, std::memory_order_relaxed);
    }
    return { char32_t((v >> 32) & 0x7fffffff), char32_t(v & 0xffffffff) };
}

// Decodes one UTF-8 character; malformed bytes stand for themselves.
inline char32_t decode(const unsigned char *&p, const unsigned char *end)
{
    const unsigned char c = *p++;
    if (c < 0x80)
        return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0F) : (c & 0x1F);
    if (extra == 0)
        return c;
    while (extra-- > 0) {
        if (p >= end || (*p & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (*p++ & 0x3F);
    }
    return cp;
}

int trimmedLength(const char *s, int n)
{
    while (n > 0 && s[n - 1] == ' ')
        --n;
    return n;
}

inline unsigned char asciiFold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// One pass over both texts by primary (skipping marks) or folded weights.
int pass(const unsigned char *a, const unsigned char *ae, const unsigned char *b, const unsigned char *be, bool primary)
{
    for (;;) {
        char32_t wa = 0, wb = 0;
        while (a < ae && wa == 0) {
            const Weights w = weights(decode(a, ae));
            wa = primary ? w.primary : w.folded + 1;
        }
        while (b < be && wb == 0) {
            const Weights w = weights(decode(b, be));
            wb = primary ? w.primary : w.folded + 1;
        }
        if (wa != wb)
            return wa < wb ? -1 : 1;
        if (wa == 0)
            return 0;
    }
}

[[maybe_unused]] int collate(void *, int na, const void *a, int nb, const void *b)
{
    return compareNoCaseUtf8(static_cast<const char *>(a), na, static_cast<const char *>(b), nb);
}

} // namespace

int compareNoCaseUtf8(const char *a, int na, const char *b, int nb)
{
    na = trimmedLength(a, na);
    nb = trimmedLength(b, nb);
    const auto *pa = reinterpret_cast<const unsigned char *>(a);
    const auto *pb = reinterpret_cast<const unsigned char *>(b);
    // Plain ASCII needs no tables: the base letter is the folded letter.
    int i = 0;
    const int n = na < nb ? na : nb;
    for (; i < n; ++i) {
        const unsigned char ca = pa[i], cb = pb[i];
        if ((ca | cb) >= 0x80)
            break;
        const unsigned char fa = asciiFold(ca), fb = asciiFold(cb);
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    if (i == n && (i == na || pa[i] < 0x80) && (i == nb || pb[i] < 0x80))
        return na == nb ? 0 : (na < nb ? -1 : 1);
    // Restart at the last character boundary both share.
    while (i > 0 && (pa[i] & 0xC0) == 0x80)
        --i;
    if (int c = pass(pa + i, pa + na, pb + i, pb + nb, true))
        return c;
    return pass(pa + i, pa + na, pb + i, pb + nb, false);
}

namespace
{

// Weights as UTF-8 would write a code point (up to four bytes, for weights past Unicode too): the
// bytes of two weights compare as the weights do, and no weight is a byte 0.
void appendWeight(QByteArray &out, char32_t w)
{
    if (w < 0x80) {
        out += char(w);
    } else if (w < 0x800) {
        out += char(0xC0 | (w >> 6));
        out += char(0x80 | (w & 0x3F));
    } else if (w < 0x10000) {
        out += char(0xE0 | (w >> 12));
        out += char(0x80 | ((w >> 6) & 0x3F));
        out += char(0x80 | (w & 0x3F));
    } else {
        out += char(0xF0 | ((w >> 18) & 0x07));
        out += char(0x80 | ((w >> 12) & 0x3F));
        out += char(0x80 | ((w >> 6) & 0x3F));
        out += char(0x80 | (w & 0x3F));
    }
}

} // namespace

QByteArray noCaseSortKeyUtf8(const char *text, int bytes)
{
    // The primary weights (marks skipped), a 0 byte below every weight, then the folded ones: the
    // two passes of the comparison, in that order.
    bytes = trimmedLength(text, bytes);
    const auto *begin = reinterpret_cast<const unsigned char *>(text);
    const auto *end = begin + bytes;
    QByteArray key;
    key.reserve(bytes * 2 + 1);
    for (const unsigned char *p = begin; p < end;) {
        const Weights w = weights(decode(p, end));
        if (w.primary != 0)
            appendWeight(key, w.primary);
    }
    key += char(0);
    for (const unsigned char *p = begin; p < end;)
        appendWeight(key, weights(decode(p, end)).folded + 1);
    return key;
}

void noCaseWeights(char32_t cp, char32_t &primary, char32_t &folded)
{
    const Weights w = weights(cp);
    primary = w.primary;
    folded = w.folded;
}

QByteArray noCaseSortKey(const QString &text)
{
    const QByteArray u = text.toUtf8();
    return noCaseSortKeyUtf8(u.constData(), int(u.size()));
}

int compareNoCase(const QString &a, const QString &b)
{
    const QByteArray ua = a.toUtf8(), ub = b.toUtf8();
    return compareNoCaseUtf8(ua.constData(), int(ua.size()), ub.constData(), int(ub.size()));
}

#ifndef KM_SQLITE_EXTENSION
void registerCollation(sqlite3 *db)
{
    sqlite3_create_collation_v2(db, "KMNOCASE", SQLITE_UTF8, nullptr, &collate, nullptr);
}
#endif

} // namespace store
