#pragma once

// The allocation lines of a receipt (LETXSUB lines numbered 11 and up): which receivables
// documents of the receipt's account it pays, and how much of each. The outstanding test and the
// line's write are one unit under the write lock, so two workstations cannot together pay more
// than a document owes.

#include "data/dictionary/tables/letxsub.h"
#include "platform/rt/decimal.h"
#include "trade/objects/ledgersteps.h"

#include <QString>

#include <cstdint>

namespace abc
{
class Context;
}

namespace kmtrade
{

// The item number of a receipt's next allocation line: 11 for the first, else one more than the
// highest line of 11 or more.
std::int16_t nextAllocationItem(abc::Context &db, std::int64_t receiptTranNo);

// One allocation line as the line form confirms it.
struct ReceiptAllocation {
    std::int64_t receiptTranNo = 0;
    QString receiptAccount;
    std::int16_t year = 0;
    std::int16_t period = 0;
    QString code; // the paid document's code; "ARB" for a prepayment
    QString documentNo; // its number; "*" for a prepayment
    rt::Decimal amount;
    // A change: the line's number, and the document number and amount it had when the form opened.
    std::int16_t itemNo = 0;
    QString openedDocumentNo;
    rt::Decimal openedAmount;
};

// The refusal text of an amount above what the document still owes.
QString overpaymentMessage(
    const rt::Decimal &total, const rt::Decimal &paid, const rt::Decimal &amount);

struct DraftAllocations;

// The line as saveReceiptAllocation would write it into `out`, tested the same way, without a
// write: for a receipt whose form keeps its lines, whose own lines (`draft`) count in what the
// document has been paid. A new line takes `out.ITEMNO` as it comes.
LedgerResult draftReceiptAllocation(
    abc::Context &db, const ReceiptAllocation &line, const DraftAllocations &draft, kmdata::LETXSUB_Record &out);

// Tests the line against the document (exists, belongs to the account, amount within what it still
// owes, a rate of 0 counting as 1) and adds or rewrites it, in one unit. A refusal has its message
// and writes nothing; the item number written is in `line.itemNo` afterwards.
LedgerResult saveReceiptAllocation(abc::Context &db, ReceiptAllocation &line);

} // namespace kmtrade
