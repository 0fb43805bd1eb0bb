#include "platform/store/collation.h"

#include <QChar>

#include <sqlite3.h>

namespace store {

namespace {

int trimmedLength(const char *s, int n)
{
    while (n > 0 && s[n - 1] == ' ')
        --n;
    return n;
}

bool isAscii(const char *s, int n)
{
    for (int i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

int asciiCompare(const char *a, int na, const char *b, int nb)
{
    const int n = na < nb ? na : nb;
    for (int i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z')
            ca += 32;
        if (cb >= 'A' && cb <= 'Z')
            cb += 32;
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

// Base letters without accents, case-folded; and the case-folded text with its accents.
void foldForms(const QString &s, QString &base, QString &folded)
{
    folded = s.toCaseFolded();
    base.clear();
    base.reserve(folded.size());
    const QString d = folded.normalized(QString::NormalizationForm_D);
    for (QChar c : d) {
        const auto cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
            continue;
        base.append(c);
    }
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int collate(void *, int na, const void *a, int nb, const void *b)
{
    return compareNoCaseUtf8(static_cast<const char *>(a), na, static_cast<const char *>(b), nb);
}

} // namespace

int compareNoCaseUtf8(const char *a, int na, const char *b, int nb)
{
    na = trimmedLength(a, na);
    nb = trimmedLength(b, nb);
    if (isAscii(a, na) && isAscii(b, nb)) {
        const int c = asciiCompare(a, na, b, nb);
        if (c != 0)
            return c;
        return 0;
    }
    return compareNoCase(QString::fromUtf8(a, na), QString::fromUtf8(b, nb));
}

int compareNoCase(const QString &a, const QString &b)
{
    QString ba, fa, bb, fb;
    foldForms(a, ba, fa);
    foldForms(b, bb, fb);
    while (ba.endsWith(u' '))
        ba.chop(1);
    while (bb.endsWith(u' '))
        bb.chop(1);
    if (int c = sign(ba.compare(bb)))
        return c;
    while (fa.endsWith(u' '))
        fa.chop(1);
    while (fb.endsWith(u' '))
        fb.chop(1);
    return sign(fa.compare(fb));
}

void registerCollation(sqlite3 *db)
{
    sqlite3_create_collation_v2(db, "KMNOCASE", SQLITE_UTF8, nullptr, &collate, nullptr);
}

} // namespace store
