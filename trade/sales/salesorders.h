#pragma once

// Sales orders: a header in ORDER, its lines in ORDITEM and each line's delivery details in
// ORI_SUB. The data library moves a product's committed quantity (PRO:SYSTEM8) whenever a line is
// written or deleted, by the change of the line's pending quantity; nothing here moves it again.
// Every write below is one unit: a product that cannot take its new committed quantity leaves the
// order as it was.

#include "platform/rt/decimal.h"
#include "trade/objects/stockdocuments.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace abc
{
class Context;
}

namespace kmdata
{
struct COMPANY_Record;
struct ORDER_Record;
struct ORDITEM_Record;
struct PRODUCT_Record;
} // namespace kmdata

namespace kmtrade
{

class DocumentHold;

// The document code of sales orders.
inline const QString kSalesOrderCode = QStringLiteral("ORD");

struct [[nodiscard]] SalesResult {
    int error = 0;
    QString message;
    bool ok() const { return error == 0; }
};

// --- Numbers and headers

// The number the next new order takes; `manual` is set for a series kept by hand.
QString nextSalesOrderNumber(abc::Context &db, bool &manual);

// Reserves a new order dated the working date: numbered from its series (a series kept by hand
// gives the placeholder " New" followed by the serial) and added at once so that its lines can
// refer to it. The customer P/O number keeps the dictionary's placeholder, redrawn when taken, so
// two orders being entered never meet under the unique (account, P/O number) key. The header is
// left in the ORDER buffer.
SalesResult reserveSalesOrder(abc::Context &db, bool &manual, DocumentHold *hold = nullptr);

// Removes a new order that was never saved: its lines, their delivery details and its header.
// A product that cannot be written keeps all of it and names the product.
SalesResult abandonSalesOrder(abc::Context &db, const rt::Decimal &tranNo);

// Deletes the order in the ORDER buffer with its lines and their delivery details. A posted order
// (read again under the lock) is refused with its message.
SalesResult deleteSalesOrder(abc::Context &db);

// Removes the header a broken entry left with serial 0 and no document code.
void tidySalesOrders(abc::Context &db);

// --- Lines

// What a line keeps in ORI_SUB besides its key.
struct SalesLineDetails {
    std::int32_t requested = 0; // requested delivery date
    std::int32_t confirmed = 0; // confirmed delivery date
    QString paymentTerm; // "ME3" code, 8 characters
    QString carrier; // "ME2" code
    QString description; // the detail description
};

// The line's details; blank when it has none.
SalesLineDetails salesLineDetails(abc::Context &db, const rt::Decimal &tranNo, std::int16_t num);

// The number a new line of the order takes: the highest plus one, 1 for none.
std::int16_t nextSalesOrderLine(abc::Context &db, const rt::Decimal &tranNo);

// Writes the line in the ORDITEM buffer (added or changed) with its details, in one unit. A new
// line draws its number (and item number) inside the unit.
SalesResult saveSalesOrderLine(abc::Context &db, bool adding, const SalesLineDetails &details);
// Deletes the line in the ORDITEM buffer with its details, in one unit.
SalesResult deleteSalesOrderLine(abc::Context &db);

// Swaps the numbers of two lines with their delivery details, in one unit; the item numbers
// stay where they were, so the list keeps counting 1, 2, 3. `up` chooses the failure's message.
SalesResult swapSalesOrderLines(
    abc::Context &db, const rt::Decimal &tranNo, std::int16_t line, std::int16_t other, bool up);

// --- Amounts and rules

struct SalesOrderTotals {
    rt::Decimal amount; // the lines' amounts, each addition to the cent
    int items = 0;
};
SalesOrderTotals salesOrderTotals(abc::Context &db, const rt::Decimal &tranNo);
// What the list shows as an order's amount: a posted order's stored amount, else its lines'.
rt::Decimal salesOrderListAmount(abc::Context &db, const kmdata::ORDER_Record &order);

// The list price of a line at the account's level (0 counts as 1) with the quantity-break tiers
// strictly below the quantity, the last that applies winning.
rt::Decimal salesLinePrice(
    abc::Context &db, int level, const kmdata::PRODUCT_Record &product, const rt::Decimal &quantity);

// "" when the account may take an order, else the message.
QString salesAccountProblem(const kmdata::COMPANY_Record &account);
// "" when the product may be sold, else the message.
QString salesProductProblem(const kmdata::PRODUCT_Record &product);
// "Duplicate P/O number." when another order of the account carries the P/O number.
QString salesPoProblem(abc::Context &db, const QString &account, const QString &po, const rt::Decimal &tranNo);
// "Quantity delivered cannot be more than quantity ordered." and the like, for a line's quantities.
QString deliveredProblem(const kmdata::ORDITEM_Record &line);
QString toDeliverProblem(const kmdata::ORDITEM_Record &line);

// The three text colours of the lines (Windows colour values, red in the low byte).
struct SalesLineColours {
    std::uint32_t untouched = 32768; // nothing delivered, everything to deliver
    std::uint32_t waiting = 255; // something pending, nothing set to deliver
    std::uint32_t partial = 0xFF0080; // something pending and something to deliver
};
SalesLineColours salesLineColours(abc::Context &db);
std::uint32_t salesLineColour(const SalesLineColours &colours, const kmdata::ORDITEM_Record &line);

// Whether the order form walks the lines for the minimum price at OK (CTRLCODE "SY1").
bool checksMinimumPrice(abc::Context &db);

// --- Duplicate

// Copies the "ORD" orders numbered `from` into new orders numbered `number` with the P/O number
// `po`, each with its lines and their details in one unit: a taken number or P/O number leaves
// nothing of the copy. `progress` hears each source order's number.
DuplicateResult duplicateSalesOrder(abc::Context &db, const QString &from, const QString &number, const QString &po,
    const std::function<void(const QString &)> &progress = {});

// The message of a product that could not take its new committed quantity.
QString committedBalanceMessage(const QString &product);

} // namespace kmtrade
