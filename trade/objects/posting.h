#pragma once

// Posting (locking) and unposting ranges of ledger transactions, and the opening balances of the
// next year (LETXBAL, period 0) that follow every lock and unlock. Each document is one unit: its
// flag, its balance rows and the settlement of what a receipt pays are kept together or not at all.

#include "platform/rt/date.h"
#include "trade/objects/ledgersteps.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace abc
{
class Context;
}

namespace kmtrade
{

// A document code that the lock and unlock windows take, in the order a lock run locks them.
struct PostingType {
    const char *code;
    const char *box; // its check box in the lock window
    std::int32_t lockRight;
    std::int32_t unlockRight;
};
const std::vector<PostingType> &postingTypes();
// The type of a code; null for a code no lock window takes.
const PostingType *postingType(const QString &code);

// The profit account that the seed names in system account "1".
inline const QString kSeededProfitAccount = QStringLiteral("2900");
// The sales and purchase categories a new product gets.
inline const QString kSeededSalesAccount = QStringLiteral("3000");
inline const QString kSeededPurchaseAccount = QStringLiteral("4010");

// Adds INCOME (R), EXPENSES (X), BANK (A, marked) and PURCHASE (M), each only while the chart has no
// account of its group; the checks and adds are one unit. The windows ignore its answer.
store::Error CreateDefaultGLAccounts(abc::Context &db);

// Adds the defaults above first, then, in one unit and only where missing, the accounts that
// documents name by constant (debtors "1010", creditors "2010", tax "2020", shipping "3010",
// discount "3020"), those a new product gets (sales "3000", purchases "4010"), the profit account
// and system account "1" naming it. Rows already there stay as they are.
store::Error seedPostingAccounts(abc::Context &db);

// The chart every database needs before its first document (seedPostingAccounts), for the login:
// a chart that holds it all already is only read, so no login waits for another writer's unit.
store::Error seedDatabaseChart(abc::Context &db);

// Applies the transaction (its header in the LETRANS buffer) to the opening balances of `year`:
// mode 0 adds it, mode 1 takes it out. Income-statement lines reach the profit account of system
// account "1" as their net on one side; other lines go line by line to their account (level 1)
// and, with a department, to its row (level 11). Without system account "1", or with an account
// (the profit account too) that GLEDGER does not hold, the transaction is refused (an error
// without a file error) and nothing is written; a failed write gives its message and file error.
// Runs inside the caller's unit.
LedgerResult UpdateBalanceForward(abc::Context &db, std::int16_t year, std::int16_t mode, double tranNo);

// Refreshes the cleared flag and last payment date of every document that the allocation lines of
// the receipt `tranNo` pay, from the posted receipts and set-offs that pay it. `unposted`: the
// receipt was just unposted, so each such document is first cleared and undated.
store::Error refreshSettlements(abc::Context &db, std::int64_t tranNo, bool unposted);

enum class PostingMode { Lock, Unlock };

// A run's range: by document number, or by document date.
struct PostingRange {
    bool byDate = false;
    QString firstNo;
    QString lastNo;
    rt::Date firstDate = rt::kNoDate;
    rt::Date lastDate = rt::kNoDate;
};

// One lock or unlock run over the range of each code (a lock run takes them in the order of
// postingTypes()). step() handles one document in a unit of its own, so a window can keep its
// message lines moving between steps; each refused document gets its message box, and finish()
// shows the closing one.
class PostingRun
{
public:
    PostingRun(abc::Context &db, PostingMode mode, const QStringList &codes, const PostingRange &range);
    ~PostingRun();
    PostingRun(const PostingRun &) = delete;
    PostingRun &operator=(const PostingRun &) = delete;

    // Handles the next document; false once the run has ended.
    bool step();
    // Ends the run after the document in hand.
    void stop();
    // Shows the closing message (none after a failed unposting, which closes its window at once).
    void finish();

    // The two message lines: what is being done, and the document in hand.
    const QString &progressText() const;
    const QString &documentText() const;
    // Documents posted or unposted so far.
    int count() const;
    // A header could not be written: the run stopped there.
    bool failed() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Runs to the end and shows the closing message; the number of documents posted or unposted.
int runPosting(abc::Context &db, PostingMode mode, const QStringList &codes, const PostingRange &range);

} // namespace kmtrade
