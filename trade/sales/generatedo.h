#pragma once

// Delivery orders made from approved sales orders. Each delivery order is written with its lines,
// the order lines it delivers and the order's completion in one unit; the data library's line
// steps take the delivered quantity off the product's balance (by the delivery order's direction
// letter) and off its committed quantity (by the order line's pending quantity), so nothing here
// moves a product itself.

#include "trade/objects/documentuse.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace abc
{
class Context;
}

namespace kmtrade
{

// The document code of delivery orders.
inline const QString kDeliveryOrderCode = QStringLiteral("SEO");

// What becomes of an order line with nothing set to deliver.
enum class ZeroLines {
    Skip = 0, // left out
    AsZero = 1, // written with quantity 0
    AsPending = 2, // written with its pending quantity, which is delivered
};

struct [[nodiscard]] GenerateDoResult {
    int written = 0;
    int error = 0;
    QString message; // the failure that stopped the run
    QStringList nothingToDeliver; // the orders passed over for having no quantity to deliver
    QStringList inUse; // the orders left for being open for change elsewhere
};

// The box that ends a run without a failure: done or nothing generated, and the orders that had
// nothing to deliver with what to do about them, and those left for being in use.
QString deliveryOrderRunMessage(const GenerateDoResult &result);

// The delivery-order number the windows propose: the one after the highest delivery order, or the
// series' first; "" for a series kept by hand.
QString proposedDeliveryOrderNumber(abc::Context &db);

// Writes a delivery order, numbered from `firstNumber` on, for every approved, unposted, undelivered
// order of `orderCode` numbered `from` to `to` with something to deliver. An order refused by its
// status is told through `notice` and passed over, and so is one open for change elsewhere (listed
// in `inUse`, nothing of it written); `progress` hears each order generated. A failure
// keeps the delivery orders written before it and nothing of the order that failed, and stops.
GenerateDoResult generateDeliveryOrders(abc::Context &db, const QString &orderCode, const QString &from,
    const QString &to, const QString &firstNumber, ZeroLines zeroLines,
    const std::function<void(const QString &)> &notice = {}, const std::function<void(const QString &)> &progress = {});

} // namespace kmtrade

namespace kmtrade
{

// Copies lines of the sales order `orderTranNo` into the stock document `documentTranNo`: the line
// `onlyLine`, or every line when it is 0, each with the ordered quantity (`ordered`) or the pending
// one, numbered after the document's last line. Each line is written with its order line marked
// delivered in one unit; the order becomes fully delivered when all its lines are. A line whose
// product is missing or has no default location, or that cannot be written, is told through
// `notice` and passed over. Before the first line the order is handed to `writesInto` (the form the
// lines go into keeps it); an order open for change elsewhere is left as it is, and `notice` says
// it is in use. Returns the number of lines copied.
int copySalesOrderLines(abc::Context &db, double documentTranNo, double orderTranNo, int onlyLine, bool ordered,
    const std::function<void(const QString &)> &notice = {}, const WritesInto &writesInto = {});

} // namespace kmtrade
