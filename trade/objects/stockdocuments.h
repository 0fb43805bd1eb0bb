#pragma once

#include "platform/rt/decimal.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace abc
{
class Context;
}

namespace kmdata
{
struct COMPANY_Record;
struct PRODUCT_Record;
} // namespace kmdata

namespace kmtrade
{

class DocumentHold;

// Stock documents: a header in STC_HDR, its lines in STCITEM and each line's detailed description in
// STCISUB. The data library moves a product's running quantity (PRO:SYSTEM7) whenever a line is
// written or deleted, by the direction letter the line carries in STC:SYSTEM1; nothing here moves it
// a second time.

// The direction letter a line of a document of `code` carries: the code's third character.
QString stockLineLetter(const QString &code);
// Whether a document of the code moves stock in ("I" third).
bool stockCodeMovesIn(const QString &code);
// Whether the code's third character is "O": the lines' sales-only rules apply.
bool stockCodeSells(const QString &code);

// The code's description followed by " (stock in)" or " (stock out)".
QString stockTransactionText(const QString &code, const QString &description);

// What the document form reports of a result: 0 or the error number, with the message to show.
struct [[nodiscard]] StockResult {
    int error = 0;
    QString message;
    bool ok() const { return error == 0; }
};

// The document number the next new document of `code` takes: the number after the highest one of
// the code that fits its series, or the series' first. `manual` is set for a series kept by hand.
QString nextStockDocumentNumber(abc::Context &db, const QString &code, bool &manual, QString &picture);

// Reserves a new document of `code` dated `date`: numbers it and adds its header in one unit that
// holds the header file from its start, so two workstations never draw one number. A series kept by
// hand gives the placeholder " New" followed by the serial. The header is left in the STC_HDR buffer.
StockResult reserveStockDocument(
    abc::Context &db, const QString &code, std::int32_t date, bool &manual, DocumentHold *hold = nullptr);

// Writes the line in the STCITEM buffer (added or changed) for the header in the STC_HDR buffer,
// with its direction letter and its detailed description, in one unit. The last cost of goods
// received is the document's to set, at its OK (updateLastCosts): a line entered and then left
// with Cancel leaves the product as it was.
StockResult saveStockLine(abc::Context &db, bool adding, const QString &memo);
// Deletes the line in the STCITEM buffer with its description and its link row, in one unit.
StockResult deleteStockLine(abc::Context &db);
// Deletes the document in the STC_HDR buffer with its lines, their descriptions and its link rows of
// type 1, in one unit. A posted document is refused with its message.
StockResult deleteStockDocument(abc::Context &db);
// Removes a new document that was never saved: its lines, their descriptions and its header.
StockResult abandonStockDocument(abc::Context &db, const rt::Decimal &tranNo);
// Swaps the numbers of two lines of a document (and of their descriptions and invoice links),
// through a number no line of the document uses, in one unit. `up` only chooses the message of a
// failure.
StockResult swapStockLines(abc::Context &db, const rt::Decimal &tranNo, std::int16_t line, std::int16_t other, bool up);
// For "SAI" at OK: every line's product whose last cost differs from the line's price at `rate`
// takes it, each product read and written inside one unit.
StockResult updateLastCosts(abc::Context &db, const rt::Decimal &tranNo, const rt::Decimal &rate);

// The next line number of a document: the highest plus one, 1 for none.
std::int16_t nextStockLineNumber(abc::Context &db, const rt::Decimal &tranNo);

// The account rules of the document form: "" when the account may take a document of the code.
QString stockAccountProblem(const QString &code, const kmdata::COMPANY_Record &account);
// The product rules of the line form: "" when the product may go on a line of the code.
QString stockProductProblem(const QString &code, const kmdata::PRODUCT_Record &product);
// "For base currency <code>, the exchange rate must be 1." when it applies, else "".
QString stockRateProblem(const QString &currency, const rt::Decimal &rate);
// The exchange rate of a currency from its "SY4" row; 1 without one.
rt::Decimal currencyRate(abc::Context &db, const QString &currency, bool *found = nullptr);
// Whether a code that a document header looks up is blank (or 0) or on file, by the header's
// field: "SALESMAN" (persons), "COLL_CODE" (collection codes), "SHIPVIA" (carriers), "DOADDR" (the
// ship-to addresses of `account`), "DEPT" (departments), "CUR" (currencies); any other field is
// known. Moves the buffer of the table it reads.
bool headerCodeKnown(abc::Context &db, const QString &field, const QString &code, const QString &account);

// The default unit price of a line: the level's price with the quantity-break tiers below the
// quantity (a later tier wins); "SAI" takes the product's last cost. A level of 0 counts as 1.
rt::Decimal stockLinePrice(abc::Context &db, const QString &code, int level, const kmdata::PRODUCT_Record &product,
    const rt::Decimal &quantity);
// The discounted price, rounded to the step of `decimals` (1 to 4, else 2) half away from zero.
rt::Decimal discountedPrice(const rt::Decimal &price, const rt::Decimal &rate, int decimals);
// A product's income category as a line proposes it: the code as the chart of accounts has it,
// blank when the chart has no such category, so that no line starts with a category the user
// could neither keep nor find in the lookup.
QString proposedStockCategory(abc::Context &db, const QString &category);
// Whether the amount question is asked: quantity and price set and their product, rounded to
// cents, differs from the amount rounded to cents.
bool amountDiffers(const rt::Decimal &quantity, const rt::Decimal &price, const rt::Decimal &amount);
QString amountQuestion(const rt::Decimal &quantity, const rt::Decimal &price, const rt::Decimal &amount);

// Copies the documents of `sourceCode` numbered from `from` to `to` into new documents of
// `targetCode`, dated `date`, numbered from `firstNumber` on. The source serials are read before
// anything is written, so copies into the same code never meet their own new documents. A series
// kept by hand is refused for more than one document before writing. Each document with its lines
// and descriptions is one unit. `progress` hears each source number.
struct [[nodiscard]] DuplicateResult {
    int copied = 0;
    int error = 0;
    QString message; // the message to show when error is set
};
DuplicateResult duplicateStockDocuments(abc::Context &db, const QString &sourceCode, const QString &from,
    const QString &to, const QString &targetCode, const QString &firstNumber, std::int32_t date,
    const std::function<void(const QString &)> &progress = {});

} // namespace kmtrade
