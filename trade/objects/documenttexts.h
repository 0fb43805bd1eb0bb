#pragma once

// The texts every trade document (quotation, sales and purchase order, stock document) answers a
// change or a deletion of a posted one with.

#include <QString>

namespace kmtrade
{

inline QString postedNoChangeText()
{
    return QStringLiteral("Posted transaction. No changes is allowed. | ");
}

inline QString postedNoDeletionText()
{
    return QStringLiteral("Posted transaction. No deletion is allowed. | ");
}

} // namespace kmtrade
