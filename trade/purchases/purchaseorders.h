#pragma once

// Purchase orders without windows: the header in PURORD, its lines in PUITEM and its extra data
// in PUR_SUB; the numbering of new orders, the whole-order writes of the order form, the goods
// received from a range of orders, the duplicate of one order and the supplier query.

#include "platform/rt/decimal.h"
#include "platform/store/error.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace abc
{
class Context;
}

namespace kmdata
{
struct COMPANY_Record;
struct COM_DO_Record;
struct PUR_SUB_Record;
} // namespace kmdata

namespace kmtrade
{

class DocumentHold;

// The document code of purchase orders and of their number series.
inline const QString kPurchaseOrderCode = QStringLiteral("POR");

struct [[nodiscard]] PurchaseResult {
    int error = 0;
    QString message;
    bool ok() const { return error == 0; }
};

// "Open", "Pending", "Closed", "Cancelled" or "Unknown" for an order status.
QString purchaseStatusText(const QString &status);

// The sum of the lines' amounts and the number of lines of an order.
struct PurchaseTotals {
    rt::Decimal amount;
    int items = 0;
};
PurchaseTotals purchaseOrderTotals(abc::Context &db, const rt::Decimal &tranNo);
// The amounts of several orders from their lines, in one statement (an order without lines: 0);
// nothing when the lines cannot be read.
std::optional<std::map<rt::Decimal, rt::Decimal>> purchaseOrderAmounts(
    abc::Context &db, const std::vector<rt::Decimal> &tranNos);

// --- The order form

// The number the next new order takes (the one after the highest "POR" number of the series, else
// its first); `manual` is set for a series kept by hand.
QString nextPurchaseOrderNumber(abc::Context &db, bool &manual);

// A new order in the PURORD buffer: primed, numbered and added in one unit holding the file, so
// two workstations never draw one number; a series kept by hand gives the placeholder " NewNo"
// and the order's serial, unique like the serial. SRC_MODULE "POR" and ISSUED_BY the user.
PurchaseResult reservePurchaseOrder(abc::Context &db, bool &manual, DocumentHold *hold = nullptr);

// The account rules of the order form: "" when the account may take an order. A typed code is
// tested as a vendor and for its status; a code chosen in the vendor look-up only for its status.
QString purchaseAccountProblem(const kmdata::COMPANY_Record &account, bool typed);

// Writes the order in the PURORD buffer with its extra record, in one unit: the extra record is
// added or changed by whether it is stored at that moment. `lines` writes the order's lines in the
// same unit first; its failure writes nothing.
PurchaseResult savePurchaseOrder(
    abc::Context &db, const kmdata::PUR_SUB_Record &extra, const std::function<store::Error()> &lines = {});

// Removes a new order that was not saved: its lines, its extra record and its header, in one unit.
PurchaseResult abandonPurchaseOrder(abc::Context &db, const rt::Decimal &tranNo);

// Deletes the order in the PURORD buffer with its lines and extra record, in one unit; a posted
// order is refused with its message.
PurchaseResult deletePurchaseOrder(abc::Context &db);

// The list's tidy-up: an order of serial 0 without a document code is removed.
void removeEmptyPurchaseOrder(abc::Context &db);

// --- The line form

// The next line number of an order: the highest plus one (numbers freed below it are not reused).
std::int16_t nextPurchaseLineNumber(abc::Context &db, const rt::Decimal &tranNo);
// The amount the option "work out the line amount" gives: price x quantity to the cent.
rt::Decimal purchaseLineAmount(const rt::Decimal &price, const rt::Decimal &quantity);

// --- Goods received

// The goods-received number proposed: the one after the highest "SAI" number, else the first.
QString proposedGoodsReceivedNumber(abc::Context &db, QString &picture, bool &manual);

struct GoodsReceivedRun {
    QString code = kPurchaseOrderCode; // the orders' document code
    QString first; // first and last order number
    QString last;
    QString number; // the first goods-received number; the next one afterwards
    bool useOutstanding = true; // a line with nothing to receive now takes its outstanding quantity
    std::int32_t workDate = 0; // the date of a note whose order has no delivery date
    QString user;
};

struct [[nodiscard]] GoodsReceivedResult {
    int notes = 0; // notes written
    int error = 0; // set when a failure ended the run
    QString message; // its message
};

// Writes a goods-received note ("SAI") for each open or pending order of the range: each note with
// its lines, their descriptions, the order lines' received quantities and the order's close is one
// unit. Posted orders are passed by; closed and cancelled ones are told to `inform` and passed by.
// The first failure rolls its note back and ends the run; the notes before it stay.
GoodsReceivedResult generateGoodsReceived(abc::Context &db, GoodsReceivedRun &run,
    const std::function<void(const QString &)> &inform, const std::function<void(const QString &)> &progress = {});

// --- Duplicate

struct [[nodiscard]] PurchaseDuplicateResult {
    int copied = 0;
    int error = 0;
    QString message;
};

// Copies the order `number` of `code` under `newNumber` (an Open, unposted order with the source's
// lines as they are and its extra record), in one unit. `newNumber` becomes the series' next one.
PurchaseDuplicateResult duplicatePurchaseOrder(
    abc::Context &db, const QString &code, const QString &number, QString &newNumber);

// --- Supplier query

struct SupplierQuery {
    bool allAccounts = true;
    QString account;
    bool allProducts = true;
    QString firstProduct;
    QString lastProduct;
    std::int32_t firstDate = 0;
    std::int32_t lastDate = 0;
};

// The first input problem of the query and the field it names ("FirstDate", "Account",
// "FirstProduct"); "" when it may run.
QString supplierQueryProblem(const SupplierQuery &query, QString &field);

struct SupplierOrderLine {
    QString product;
    QString description;
    std::int32_t date = 0;
    rt::Decimal quantity;
    rt::Decimal received;
    rt::Decimal balance;
    rt::Decimal price;
    rt::Decimal amount;
    QString currency;
    QString number;
    QString orderDescription;
    QString accountName;
    QString shipTo;
    QString reference;
    QString source;
};

// The ship-to text of a delivery address: lines 1 to 3, city, state and post code, then the
// country, joined by single blanks.
QString purchaseShipToText(const kmdata::COM_DO_Record &address);

std::vector<SupplierOrderLine> querySupplierOrders(
    abc::Context &db, const SupplierQuery &query, const std::function<void(const QString &)> &progress = {});

// The sort orders of the query's list, by their letters N, C, P, R, A, S and D.
void sortSupplierOrders(std::vector<SupplierOrderLine> &rows, QChar order);

} // namespace kmtrade
