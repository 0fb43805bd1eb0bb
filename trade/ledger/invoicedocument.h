#pragma once

// The receivables documents that are entered by hand (invoices "ARB", cash sales "ACS", debit notes
// "ADN", credit notes "ACN") as whole documents: their words and rights per code, their totals,
// the settlement test, and saving, restoring, discarding, deleting and duplicating them, each in
// one unit.

#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "platform/rt/decimal.h"
#include "sys/lookups/salescodes.h"
#include "trade/objects/invoicelines.h"
#include "trade/objects/ledgersteps.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace abc
{
class Context;
}

namespace kmtrade
{

// What changes with the document code.
struct InvoiceWords {
    QString word; // "Invoice", "Cash Sale", "Debit Note", "Credit Note"
    QString numberPrompt;
    QString datePrompt;
    QString listTitle;
    QString numberColumn;
    QString dateColumn;
    QString firstTab;
    QString viewTitle;
    QString duplicateTitle;
    QString duplicatePrompt;
    // The list's rights: insert, change, delete, view, print, duplicate, lock, unlock.
    std::int32_t rights[8];
};
// The words of a code; an unknown code gets the invoice's words with "A/R".
const InvoiceWords &invoiceWords(const QString &code);

// Whether the code is one of the four documents entered by hand.
bool handEnteredDocument(const QString &code);

// The side of the total line: "C" on a credit note, else "D".
QString totalLineSide(const QString &code);

// The number of the receipt or set-off that settles the document: any allocation line (above 10)
// of an "ARR" or "ARO" transaction filed under the document's code and number. "" when none.
// Reads through A_LETXSUB and A_LETRANS2.
QString settlingReceipt(abc::Context &db, const QString &code, const QString &number);

// The totals a form shows, in the document's currency, to the cent.
struct InvoiceFigures {
    rt::Decimal items; // the item lines' amounts
    rt::Decimal taxable; // those of the taxable lines
    rt::Decimal taxBase;
    rt::Decimal netAfterDiscount;
    rt::Decimal netTotal;
    rt::Decimal invoiceTotal; // net total less the deposit
};
// The items and taxable totals of the stored item lines of a transaction.
void storedItemTotals(abc::Context &db, std::int64_t tranNo, rt::Decimal &items, rt::Decimal &taxable);
// The same of the item lines (above 10) among `lines`.
void itemTotals(const std::vector<kmdata::LETXSUB_Record> &lines, rt::Decimal &items, rt::Decimal &taxable);
// The totals from the item sums, the header's discount, freight, misc charge and deposit and the
// tax amount; the tax base adds the freight when shipping is taxed.
InvoiceFigures invoiceFigures(const rt::Decimal &items, const rt::Decimal &taxable,
    const kmdata::LETRANS_Record &header, const rt::Decimal &tax, bool taxShipping);

// A document as its form saves it.
struct InvoiceSave {
    kmdata::LETRANS_Record header; // as edited, its TRAN_NO the stored one
    QString debtorAccount; // the total line's account
    QString department;
    QString description;
    DocumentTax tax;
    TAXQUEUE queue;
    // A form's unsaved lines and links, written inside the save's unit before the derived lines
    // are worked out from them; a refusal it sets writes nothing.
    std::function<store::Error(QString &refused)> draft;
    // What a document deleted meanwhile is refused with; empty for a file error.
    QString goneRefusal;
};

// Saves the document in one unit: the item lines' base amounts (to the cent), the tax, shipping
// (6), misc charge (7) and discount (10) lines, the total line (1) as the exact balance of the
// others, and the header. Inside the unit the stored header is read again: a posted or settled
// document, a number taken by another document of the code or in the history, and a blank
// account are refused with their message, and nothing is written.
LedgerResult saveInvoice(abc::Context &db, InvoiceSave &save);

// Removes a document that was never saved: header, lines and the links of the delivery lines
// picked into it, in one unit.
LedgerResult discardInvoice(abc::Context &db, std::int64_t tranNo);

// Deletes a stored document with its lines and links in one unit, unless (read again inside it)
// it is posted or settled.
LedgerResult deleteInvoice(abc::Context &db, std::int64_t tranNo);

// The message that keeps a stored document from being changed or deleted: "" when it may be.
QString invoiceLockProblem(abc::Context &db, const kmdata::LETRANS_Record &stored, bool deleting);

// The number a copy of a document of the code is proposed: the one after the highest of the code.
QString proposedInvoiceNumber(abc::Context &db, const QString &code);

struct InvoiceCopyOutcome {
    int copied = 0;
    QStringList refusals; // a message for each copy refused
    QString message; // the failure's message
    bool stopped = false; // a write failed: the run ended there
};
// Copies every document of the code with the source number into new documents numbered
// `newNumber`, each with its lines in one unit (new TRAN_NO and OID, not posted, not cleared, no
// last payment date). A number the code already uses refuses that copy.
InvoiceCopyOutcome duplicateInvoices(abc::Context &db, const QString &code, const QString &sourceNumber,
    const QString &newNumber, const std::function<void(const QString &)> &progress = {});

} // namespace kmtrade
