#pragma once

// The texts the trade documents share: the answer to a change or a deletion of a posted or locked
// one, and the head of a failed move of a line.

#include <QString>

namespace kmtrade
{

// A quotation, sales or purchase order or stock document that is posted.
inline QString postedNoChangeText()
{
    return QStringLiteral("Posted transaction. No changes is allowed. | ");
}

inline QString postedNoDeletionText()
{
    return QStringLiteral("Posted transaction. No deletion is allowed. | ");
}

// An invoice, receipt or bank book entry that is locked.
inline QString lockedNoChangeText()
{
    return QStringLiteral("Transaction locked. No changes is allowed. | ");
}

inline QString lockedNoDeletionText()
{
    return QStringLiteral("Transaction locked. No deletion is allowed. | ");
}

inline QString lockedRefusalText(bool deleting)
{
    return deleting ? lockedNoDeletionText() : lockedNoChangeText();
}

// The head of the message of a line that could not be moved; the error's text follows it.
inline QString lineMoveFailedText(bool up)
{
    return up ? QStringLiteral("Unable to move item up.|Error: ") : QStringLiteral("Unable to move item down.|Error: ");
}

} // namespace kmtrade
