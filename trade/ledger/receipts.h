#pragma once

// Customer receipts: the header with its bank line (1) and bank-charges line (2), the open
// documents of an account that its allocation lines pay, and the quick insertion of those lines.
// Every write is one unit: all of it is kept or none.

#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "platform/rt/decimal.h"
#include "trade/objects/ledgersteps.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace abc
{
class Context;
}

namespace kmtrade
{

// The signed amount of an allocation line: its amount on a credit line, minus it on a debit line.
rt::Decimal signedAllocation(const QString &side, const rt::Decimal &amount);

// A line of a transaction, read through A_LETXSUB so no form's buffer moves.
std::optional<kmdata::LETXSUB_Record> receiptLine(abc::Context &db, std::int64_t tranNo, std::int16_t item);

// "Total:" of a receipt: the signed amounts of its allocation lines (above 10).
rt::Decimal receiptLineTotal(abc::Context &db, std::int64_t tranNo);

// A new receipt of the code: the header numbered and stored (left in the LETRANS buffer) and its
// line 1. `manual` is set when the series is kept by hand and the number must be typed.
LedgerResult newReceipt(abc::Context &db, const QString &code, bool &manual, DocumentHold *hold = nullptr);

// "" when no other receipt of the code and no history header holds the number, else the message.
QString receiptNumberProblem(abc::Context &db, const QString &code, const QString &number, std::int64_t tranNo);

// The allocation lines of a receipt open in its form: as stored when the form read them and as the
// form has them now. What the form pays beyond what is stored counts in the documents' balances.
struct DraftAllocations {
    std::vector<kmdata::LETXSUB_Record> stored;
    std::vector<kmdata::LETXSUB_Record> draft;
    // What the form's lines pay of the document beyond the stored ones: base and foreign amounts.
    std::pair<rt::Decimal, rt::Decimal> beyondStored(const QString &code, const QString &number) const;
};

// A receipt as its form saves it.
struct ReceiptSave {
    kmdata::LETRANS_Record header; // as edited, its TRAN_NO the stored one
    QString bank;
    QString chargeCategory;
    rt::Decimal charges;
    QString description;
    // A form that keeps its lines until OK: they are written first, inside the unit (a refusal sets
    // its text), and then no document they pay may owe less than nothing more than before.
    std::function<store::Error(QString &refusal)> lines;
    const DraftAllocations *allocations = nullptr;
};

// Saves the header (amounts = the nett), line 1 and line 2 in one unit. Inside it the stored
// header and lines are read again: a locked receipt, a number taken by another receipt or in the
// history, a blank account or bank, a negative total and charges without a category are refused
// with their message, and nothing is written. A header reserved by its form is listed from then on.
LedgerResult saveReceipt(abc::Context &db, ReceiptSave &save);

// Removes a receipt that was never saved, with every line written for it.
LedgerResult discardReceipt(abc::Context &db, std::int64_t tranNo);

// Deletes a receipt with its lines, unless (read again inside the unit) it is locked.
LedgerResult deleteReceipt(abc::Context &db, std::int64_t tranNo);

// The message that keeps a receipt from being changed or deleted: "" when it may be.
QString receiptLockProblem(const kmdata::LETRANS_Record &stored, bool deleting);

// An open receivables document of an account, with what it still owes.
struct OpenDocument {
    std::int64_t tranNo = 0;
    QString code;
    QString number;
    QString account;
    std::int32_t date = 0;
    QString side; // "D" or "C", the document's own
    QString currency;
    rt::Decimal total, paid, balance;
    rt::Decimal foreignTotal, foreignPaid, foreignBalance;
};

// The documents of the account whose balance is not 0, in account and number order: of the code,
// or of every receivables kind when `code` is empty. The account and code are bound values. A
// receipt's form counts what its own lines pay beyond the stored ones (`draft`).
std::vector<OpenDocument> openDocuments(abc::Context &db, const QString &account, const QString &code = QString(),
    const DraftAllocations *draft = nullptr);

// The allocation lines that pay each of the documents in full at its balance, numbered from
// `firstItem`: what the quick insertion adds to a receipt whose form keeps its lines.
std::vector<kmdata::LETXSUB_Record> quickAllocationLines(abc::Context &db, const kmdata::LETRANS_Record &receipt,
    const std::vector<OpenDocument> &documents, std::int16_t firstItem);

// Pays each of the documents in full with an allocation line of the receipt, in order, in one
// unit: the balance is read again inside it, so a document settled meanwhile gets no line.
// `progress` hears each document number before its line. Returns the lines added through `added`.
LedgerResult quickInsertAllocations(abc::Context &db, const kmdata::LETRANS_Record &receipt,
    const std::vector<OpenDocument> &documents, int &added, const std::function<void(const QString &)> &progress = {});

// The receivables document types an allocation line may pay, as (description, code) in
// description order: the catalogue rows of company "930" marked "AR", without "ARL" and "ARM".
std::vector<std::pair<QString, QString>> receivableTypes(abc::Context &db);

// Gives a catalogue without any receivables type the four documents entered by hand, each only
// where its key is free; a catalogue that holds one keeps what it has. The windows ignore its answer.
store::Error addDefaultReceivableTypes(abc::Context &db);

} // namespace kmtrade
