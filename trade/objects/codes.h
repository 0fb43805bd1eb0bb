#pragma once

#include "platform/store/collation.h"

#include <QString>

namespace kmtrade
{

// Product, account, group and location codes compare as their case-insensitive keys order them:
// without regard to case or trailing blanks, accented letters beside their base letter. A loop that
// reads a key and stops at the end of a range must order codes exactly as the key does.
inline int compareCodes(const QString &a, const QString &b)
{
    return store::compareNoCase(a, b);
}

inline bool sameCode(const QString &a, const QString &b)
{
    return compareCodes(a, b) == 0;
}

} // namespace kmtrade
