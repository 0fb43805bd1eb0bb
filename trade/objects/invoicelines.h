#pragma once

// The item lines of receivables documents (invoices, cash sales, debit and credit notes): how a
// line is priced, costed and deleted, and the tax of a document from its tax code with the tax
// lines (items 2 to 4) written when the document is saved.

#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "platform/rt/decimal.h"
#include "platform/store/error.h"
#include "sys/lookups/taxqueue.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace abc
{
class Context;
}

namespace kmdata
{
struct PRODUCT_Record;
}

namespace kmtrade
{

// --- Item lines

// "" when the product may be sold, else the message that refuses it (withheld or inactive).
QString productSaleProblem(const kmdata::PRODUCT_Record &product);
// The income category a line of the document code takes from the product: on a cash sale the
// product's cash-sale category when it has one, else its sales category.
QString invoiceIncomeCategory(const kmdata::PRODUCT_Record &product, const QString &documentCode);
// Whether the options have the line amount worked out from price and quantity for the code.
bool autoLineAmount(const QString &documentCode);

// The net price and amount rule of the line form: the net price from the price before discount
// and the rate, rounded to the step of `decimals`; with the code's automatic amount on, the
// amount (to the cent), the cost (to the step) and the cost amount (to the cent).
void priceItemLine(kmdata::LETXSUB_Record &line, const QString &documentCode, int decimals);

// Deletes the item line (TRAN_NO, ITEMNO) with the links of the delivery lines billed on it, in
// one unit.
store::Error deleteItemLine(abc::Context &db, std::int64_t tranNo, std::int16_t itemNo);

// --- Tax

// A document's tax: its kind (1 consolidated), its three components (code, rate, amount; a single
// rate in the first) and their sums.
struct DocumentTax {
    std::uint8_t kind = 0;
    std::array<QString, 3> codes;
    std::array<rt::Decimal, 3> rates;
    std::array<rt::Decimal, 3> amounts;
    rt::Decimal rate;
    rt::Decimal amount;
};

// The tax-code queue's row of a code (its first three characters), or null.
const TaxQueueEntry *findTaxCode(const TAXQUEUE &queue, const QString &code);

// The tax of `base` by the tax code. A blank code clears the tax; a code not in the queue leaves
// `tax` as it is (false). Each component's amount is rounded to the cent and the tax amount is
// their sum, so the tax lines add up to the document's tax.
bool taxFromCode(const TAXQUEUE &queue, const QString &taxCode, const rt::Decimal &base, DocumentTax &tax);

// Writes the tax lines of the document `header` (items 2 to 4, one per component with an amount;
// lines of components without one deleted; all of 2 to 5 deleted when the tax is 0). For the
// caller's unit of the whole document; the LETXSUB buffer is used.
// `stored`, when given, is the document's lines as read in the caller's unit: a line not among
// them is neither looked up nor removed.
store::Error writeTaxLines(abc::Context &db, const kmdata::LETRANS_Record &header, const DocumentTax &tax,
    const QString &department, const TAXQUEUE &queue, const std::vector<kmdata::LETXSUB_Record> *stored = nullptr);

// Positions the LETXSUB buffer on a line of the transaction; false when it has none. With
// `stored`, the document's lines as read in the caller's unit, a line not among them is not looked up.
bool fetchLine(abc::FileManager &lines, kmdata::LETXSUB_Record &les, std::int64_t tranNo, std::int16_t itemNo,
    const std::vector<kmdata::LETXSUB_Record> *stored = nullptr);

// --- The consolidated tax window's figures

struct TaxComponent {
    QString code;
    QString description;
    rt::Decimal rate;
    rt::Decimal amount;
};
struct ConsolidatedTax {
    bool found = false; // the consolidated code is a tax code
    std::array<TaxComponent, 3> rows;
    rt::Decimal rate;
    rt::Decimal amount;
};
// The components of a consolidated tax code as its record names them, priced on `base`. Reads
// ACCTRL.
ConsolidatedTax consolidatedTax(abc::Context &db, const QString &code, const rt::Decimal &base);
// Works the amounts and the totals out again from the rows' rates (as edited).
void recalculateTax(ConsolidatedTax &tax, const rt::Decimal &base);

} // namespace kmtrade
