#pragma once

// The write steps of Access:STCITEM: every stock line that is added, changed or deleted moves the
// running stock quantity of its product (PRO:SYSTEM7), in the line's own transaction.

#include <QString>

namespace kmdata
{

// A stock line's direction letter: a posted line ("Y") keeps its own, any other line takes the third
// character of its document's code. The running quantity reads the line's own letter, so a line
// written unposted must carry its document's letter as well for the two to agree.
QString stockLineDirection(const QString &posted, const QString &ownLetter, const QString &documentCode);

// Whether a direction letter moves stock in: "I" only; any other letter, blank included, moves it out.
bool movesStockIn(const QString &letter);

// A stock transaction code's direction: its third character "I" in, "O" out, anything else none.
// Quantities count every code but "I" as out (movesStockIn); the direction is what the user sees.
enum class StockDirection { In, Out, Unknown };
StockDirection stockCodeDirection(const QString &code);
// "Stock In", "Stock Out" or "Unknown".
QString stockDirectionText(StockDirection direction);

// Registers the steps with STCITEM's file manager. The data library does this when it is loaded;
// calling it again changes nothing.
void installStockQuantitySteps();

} // namespace kmdata
