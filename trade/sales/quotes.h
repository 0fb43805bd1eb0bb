#pragma once

#include "platform/rt/decimal.h"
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

namespace kmdata
{
struct SQUOITEM_Record;
}

namespace kmtrade
{

// Quotations: a header in SQUOTE with its remark, its lines in SQUOITEM (each naming the header's
// OID in SOID, with its detailed description). Nothing here needs a window: the quotation windows
// and the tests share it.

// What a quotation step reports: 0 or the error number, with the message to show and the file
// error behind it.
using QuoteResult = LedgerResult;

// The list's text of a status: "Open", "Pending", "Accepted", "Declined", "Cancelled", else "Unknown".
QString quoteStatusText(const QString &status);

// A new quotation: numbered from the "QUO" series and added with its defaults, the user as its
// issuer and the working date as its valid date, in one unit that holds the file from its start,
// so two workstations never take one number. A series kept by hand leaves the placeholder, which
// the form blanks for the user to type (`manual`). The header is left in the SQUOTE buffer.
QuoteResult reserveQuotation(
    abc::Context &db, const QString &user, std::int32_t validDate, bool &manual, DocumentHold *hold = nullptr);

// Writes the quotation in the SQUOTE buffer over its stored record, unless the stored one was
// locked meanwhile: "Record locked. Cannot change record.". `lines` writes its lines in the same
// unit first; its failure writes nothing.
QuoteResult saveQuotation(abc::Context &db, const std::function<store::Error()> &lines = {});
// Deletes the quotation in the SQUOTE buffer with its lines, unless the stored one is locked:
// "Record locked. Cannot delete record.".
QuoteResult deleteQuotation(abc::Context &db);
// Removes a new quotation that was never saved, with the lines entered meanwhile.
QuoteResult abandonQuotation(abc::Context &db, std::int64_t tranNo);

// The lines of the quotation with the OID, in line order (read through the alias).
std::vector<kmdata::SQUOITEM_Record> quotationLines(abc::Context &db, const QString &oid);

// The number a new line of the quotation takes: the highest plus one, 1 for the first.
std::int16_t nextQuoteLineNumber(abc::Context &db, const QString &oid);
// Exchanges the places of two lines of the quotation in one unit: numbers and printed numbers stay
// with the positions. `up` chooses the failure's message.
QuoteResult swapQuoteLines(abc::Context &db, const QString &oid, std::int16_t line, std::int16_t other, bool up);

// The amount rule of the line form: quantity x price to the cent, half away from zero.
rt::Decimal quoteLineAmount(const rt::Decimal &quantity, const rt::Decimal &price);
// "Calculate Amount": quantity x price kept at the four places of the amount.
rt::Decimal calculatedQuoteAmount(const rt::Decimal &quantity, const rt::Decimal &price);
// The price a line takes from a product at an account's price level (0 counts as 1).
int quotePriceLevel(int priceSel);

// Lock and unlock of the quotations of `code` numbered from `from` to `to` (text order): each one
// not yet in the new state is one unit that reads it again, and the lock stores its lines' sum in
// FRAMT and that sum at its rate in AMT, both to the cent; the unlock clears them. `progress` hears
// each number about to change. Stops at the first failure, whose message is set.
struct QuoteRun {
    int count = 0;
    int error = 0;
    QString message;
    // The quotations of the range another workstation locked or unlocked between the listing and
    // the run's own change.
    QStringList elsewhere;
    // Those left as they were because a form elsewhere has them open for change.
    QStringList inUse;
};
QuoteRun lockQuotations(abc::Context &db, const QString &code, const QString &from, const QString &to, bool lock,
    const std::function<void(const QString &number, int count)> &progress = {});

// The number the duplicate proposes: the one after the highest number of the code, else the
// series' first.
QString proposedQuotationNumber(abc::Context &db, const QString &code);
// The number after `number` in the code's series ("" when there is none).
QString followingQuotationNumber(abc::Context &db, const QString &code, const QString &number);

// Copies the quotation of `code` numbered `from` under `newNumber` with its remark and every line,
// new OIDs, a TRAN_NO from the file's counter, open and unlocked (no locked amounts), in one unit.
// count is 1 when it was copied, 0 when there is no such quotation.
QuoteRun duplicateQuotation(abc::Context &db, const QString &code, const QString &from, const QString &newNumber,
    const std::function<void(const QString &number)> &progress = {});

} // namespace kmtrade
