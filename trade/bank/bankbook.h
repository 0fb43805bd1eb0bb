#pragma once

// The bank book: entries ("BNK") with their total line (1, the bank side) and category lines (11
// and up), and the clearing state of every ledger line of a bank account. Every write is one unit:
// all of it is kept or none.

#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "platform/rt/decimal.h"
#include "trade/objects/ledgersteps.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace abc
{
class Context;
}

namespace kmtrade
{

inline const QString kBankBookCode = QStringLiteral("BNK");

// The side of a category line: `entryType` 'D' (deposit) or 'P' (payment), by the sign of the
// amount as typed.
QString bankLineSide(QChar entryType, const rt::Decimal &typed);

// The message that keeps the entry form from opening for the request (ui:: requests), "" when it
// may open. A locked change is refused here, before anything is written.
QString bankEntryRefusal(const kmdata::LETRANS_Record &stored, std::int32_t request);

// A new entry: the header numbered in the "BNK" series and stored (left in the LETRANS buffer).
// `manual` is set when the series gives no number and the user must type it.
LedgerResult newBankEntry(abc::Context &db, bool &manual, DocumentHold *hold = nullptr);

// "" when no other "BNK" entry and no history header holds the number, else the message.
QString bankNumberProblem(abc::Context &db, const QString &number, std::int64_t tranNo);

// The total line of an entry, read through A_LETXSUB; nullopt when there is none.
std::optional<kmdata::LETXSUB_Record> bankTotalLine(abc::Context &db, std::int64_t tranNo);

// Adds the total line of an opened entry that has none: a deposit on `bank`, blank otherwise.
LedgerResult ensureBankTotalLine(abc::Context &db, const kmdata::LETRANS_Record &header, const QString &bank);

// The entry's lines from `first` on, in item order, read through A_LETXSUB.
std::vector<kmdata::LETXSUB_Record> bankLines(abc::Context &db, std::int64_t tranNo, std::int16_t first = 11);

// TOT_CAT: the typed amounts (SYSTEM9) of the entry's category lines.
rt::Decimal bankCategoryTotal(abc::Context &db, std::int64_t tranNo);

// The next category line number: one above the highest from 11 on, 11 for the first.
std::int16_t nextBankItem(abc::Context &db, std::int64_t tranNo);

// An entry as its form saves it.
struct BankEntrySave {
    kmdata::LETRANS_Record header; // as edited, its TRAN_NO the stored one
    QString bank; // BANKGL
    QChar type = u'P'; // 'D' deposit, 'P' payment
    rt::Decimal amount; // BANKAMT
    QString description; // DESC1
    QString dept;
    QString detail; // DESC2
    // A form that keeps its lines until OK: they are written first, inside the unit (a refusal sets
    // its text), and the rest is tested and written on them.
    std::function<store::Error(QString &refusal)> lines;
};

// OK: inside one unit the stored header is read again; a locked entry, a blank bank, categories
// that do not sum to the amount and a number held elsewhere are refused with their message and
// nothing is written. Else the category sides, the header (amounts = the amount) and the total
// line are written together.
LedgerResult saveBankEntry(abc::Context &db, BankEntrySave &save);

// Removes an entry that was never saved, with every line written for it.
LedgerResult discardBankEntry(abc::Context &db, std::int64_t tranNo);

// Deletes an entry with its lines, unless (read again inside the unit) it is locked or not "BNK".
LedgerResult deleteBankEntry(abc::Context &db, std::int64_t tranNo);

// --- Clearing

// A line of a bank account as the reconciliation lists it.
struct ReconLine {
    std::int64_t tranNo = 0;
    std::int16_t itemNo = 0;
    QString chequeNo;
    std::int32_t date = 0;
    rt::Decimal amount; // signed: plus on a debit (deposit)
    QString documentNo;
    QString description;
    bool marked = false;
};

struct Reconciliation {
    std::vector<ReconLine> open; // in cheque number order
    rt::Decimal cleared; // (A) as loaded: the lines cleared up to the statement
};

// The account's lines read by GLED_CODE_KEY, each with one keyed header read (lines without a
// header are skipped): cleared ones up to `endDate` and `period` count in (A), the others up to
// `endDate` are listed.
Reconciliation loadReconciliation(abc::Context &db, const QString &bank, std::int32_t endDate, std::int32_t period,
    const std::function<void(const QString &)> &progress = {});

// Totals of the marked lines: deposits and cheques (both positive).
struct MarkedTotals {
    rt::Decimal deposits, cheques;
};
MarkedTotals markedTotals(const std::vector<ReconLine> &lines);

// Marks the listed lines whose cheque number lies from `from` to `to`: as whole numbers when both
// ends and the cheque are, else as texts without case; a line without a cheque is never in a
// range. Returns how many lines it marked that were not marked before.
int markChequeRange(std::vector<ReconLine> &lines, const QString &from, const QString &to);

enum class ReconOrder { Cheque, Date, Amount, Document };
void sortReconciliation(std::vector<ReconLine> &lines, ReconOrder order);

// Clears the marked lines for the period in one unit, each line read again so only its status
// and period change. A failure writes nothing and gives the message to show. The lines of a
// document open for change in a form elsewhere are left as they are, the document named in `inUse`.
LedgerResult saveReconciliation(abc::Context &db, const std::vector<ReconLine> &lines, std::int32_t period,
    QStringList &inUse, const std::function<void(const ReconLine &)> &progress = {});

// Sets the status ('O' or 'C') and period of one line, the line read again; refused with the
// in-use words while its document is open for change elsewhere.
LedgerResult setLineStatus(
    abc::Context &db, std::int64_t tranNo, std::int16_t itemNo, const QString &status, std::int32_t period);

// Moves the lines of the account dated `from`..`to` whose period is `fromPeriod` to `toPeriod`,
// reopening cleared ones when `reset`, in one unit; `updated` counts them. The lines of documents
// open for change elsewhere are left, those documents named in `inUse`.
LedgerResult quickUpdateStatus(abc::Context &db, const QString &bank, std::int32_t from, std::int32_t to,
    std::int32_t fromPeriod, std::int32_t toPeriod, bool reset, int &updated, QStringList &inUse,
    const std::function<void(const kmdata::LETRANS_Record &)> &progress = {});

// A line of a bank account with its header, as the status list shows it.
struct BankStatusRow {
    kmdata::LETXSUB_Record line;
    kmdata::LETRANS_Record header;
};

} // namespace kmtrade
