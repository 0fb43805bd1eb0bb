#pragma once

#include "objects/bizobject.h"
#include "platform/rt/decimal.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class CVQXSYSTEM;

// What is still owed on a receivables document, in the base currency and in the document's own.
struct ArOutstanding {
    rt::Decimal amount;
    rt::Decimal foreign;
    bool settled() const { return amount.isZero(); }
};

// A receivables document by its transaction, code and number, and its figures: the total line's
// amounts (GETTOTALLINE) and the sums of the lines that settle it (SUMALLOCATED counting every one).
struct ArDocumentRef {
    std::int64_t tranNo = 0;
    QString code;
    QString number;
};
struct ArFigures {
    rt::Decimal total, foreignTotal;
    rt::Decimal allocated, allocatedForeign;
};

// The receivables documents: the total line of a ledger transaction and the receipt and set-off
// lines that settle it. Reads through the A_LETXSUB2, A_LETRANS and A_LETRANS2 buffers, so a
// caller's main buffers keep their document.
class CARDOCUMENT : public kmcrm::BizObject
{
public:
    explicit CARDOCUMENT(abc::Context &context);

    // Opens A_LETXSUB2, A_LETRANS and A_LETRANS2 shared; 0 (the opener reports its own failures).
    std::int16_t INIT(CVQXSYSTEM &system);
    void KILL() { }

    // The total line (ITEMNO 1) of the transaction: its AMOUNT, and its FOREIGNAMOUNT or, when that
    // is zero, its AMOUNT again. Both 0 without a total line.
    void GETTOTALLINE(std::int64_t tranNo, rt::Decimal &amount, rt::Decimal &foreignAmount);

    // The sums of the receipt and set-off lines (ITEMNO above 10 of an "ARR" or "ARO" transaction)
    // filed under the document's code and number. Mode 2 counts only those whose transaction is
    // dated on or before `date`; any other mode counts them all. A line whose transaction is gone
    // settles nothing. A zero FOREIGNAMOUNT counts the line's AMOUNT in both sums.
    void SUMALLOCATED(const QString &documentCode, const QString &documentNo, std::int16_t mode, std::int32_t date,
        rt::Decimal &allocated, rt::Decimal &allocatedForeign);

    // The base sum of the same lines as the running total of the debtor reports keeps it: rounded
    // to 2 places after each line's addition, in the order the lines were filed.
    rt::Decimal SUMALLOCATED(const QString &documentCode, const QString &documentNo, std::int16_t mode, std::int32_t date);
    // The AMOUNT of the transaction's total line (ITEMNO 1), 0 without one; the number is taken
    // truncated towards zero.
    rt::Decimal GETLINEAMOUNT(double tranNo);

    // The figures of many documents, each as GETTOTALLINE and SUMALLOCATED in mode 1 give them, read
    // together: a few statements for a list of an account's documents instead of two for each.
    std::vector<ArFigures> figuresOf(const std::vector<ArDocumentRef> &documents);

    // The total line less what settles it (SUMALLOCATED in `mode` at `date`).
    ArOutstanding outstanding(std::int64_t tranNo, const QString &documentCode, const QString &documentNo,
        std::int16_t mode = 1, std::int32_t date = 0);

private:
    // Each allocation line (base amount, foreign amount or the base one when that is zero) by the
    // walk of the alias buffers, for tables that are not in one database.
    void forEachAllocation(const QString &documentCode, const QString &documentNo, std::int16_t mode,
        std::int32_t date, const std::function<void(const rt::Decimal &, const rt::Decimal &)> &take);
};

// 1 when the history of ledger transactions (WLETRANS) holds no document of the code with the
// number, 0 when it does.
std::int16_t DocNoFreeInHistory(abc::Context &context, const QString &documentNo, const QString &documentCode);
