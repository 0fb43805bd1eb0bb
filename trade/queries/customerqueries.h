#pragma once

// The customer queries: one account's sales-order lines with their delivery state, its receivables
// activity with a running balance and its open documents, and the products invoiced or credited
// to it. They only read; each walk gives `progress` a turn per header so that a window can repaint
// its message line.

#include "platform/rt/decimal.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace abc
{
class Context;
}

namespace kmtrade
{

using QueryProgress = std::function<void(const QString &)>;

// --- Sales orders by customer

struct SalesOrderQueryCriteria {
    int delivery = 0; // 0 all, 1 fully delivered (COMPLETE "Y"), 2 undelivered or partly ("N")
    bool production = true;
    bool sample = true;
    bool approved = true;
    bool pending = true;
    bool cancelled = true;
    bool notApproved = true;
    int itemQuantity = 0; // 0 all, 1 fully delivered, 2 undelivered or partly
    int itemAmount = 0; // 0 all, 1 non-zero, 2 zero
};

struct SalesOrderQueryRow {
    QString poNo;
    std::int32_t poDate = 0;
    QString salesNo;
    std::int32_t salesDate = 0;
    QString status;
    QString product;
    QString description;
    rt::Decimal quantity;
    QString unit;
    rt::Decimal price;
    rt::Decimal amount;
    QString currency;
    rt::Decimal lastCost;
    rt::Decimal delivered;
    rt::Decimal balance;
    rt::Decimal nextDelivery;
    std::int32_t requestedDate = 0;
    QString carrier;
    QString paymentTerm;
    std::int32_t confirmedDate = 0;
    QString shipTo;
    int seq = 0; // the place in the walk, so that equal keys keep it
};

// The order lines of the account that pass the criteria, sorted by "O" (P/O number).
std::vector<SalesOrderQueryRow> querySalesOrdersByCustomer(abc::Context &db, const QString &account,
    const SalesOrderQueryCriteria &criteria, const QueryProgress &progress = {});
// Sorts by the code of "Order By:": "D" P/O date, "S" S/O number, "A" S/O date, "P" product,
// "O" P/O number.
void sortSalesOrderQuery(std::vector<SalesOrderQueryRow> &rows, QChar code);
// The text of an approval status (ORD:SYSTEM7); a value other than 0 to 3 reads "Unknown".
QString approvalStatusText(const rt::Decimal &status);

// --- Account activity

struct AccountActivityRow {
    std::int32_t date = 0;
    QString documentNo;
    rt::Decimal debit;
    rt::Decimal credit;
    rt::Decimal balance; // activity rows only
    QString description;
};

struct AccountActivity {
    rt::Decimal broughtForward;
    std::vector<AccountActivityRow> activity; // in (date, document number) order, balances run
    std::vector<AccountActivityRow> outstanding; // in (date, document number) order
};

// The account's documents and receipts up to `lastDate`: those before `firstDate` make up the
// brought-forward amount, the others the activity; documents with something left to settle at
// `lastDate` are outstanding.
AccountActivity queryAccountActivity(abc::Context &db, const QString &account, std::int32_t firstDate,
    std::int32_t lastDate, bool paymentDetails, const QueryProgress &progress = {});

// The description of a document code on the activity, blank for a code it does not list.
QString activityDescription(const QString &code);

// --- Product sales

struct ProductSalesCriteria {
    bool allProducts = true;
    QString firstProduct;
    QString lastProduct;
    bool allDates = true;
    std::int32_t firstDate = 0;
    std::int32_t lastDate = 0;
};

struct ProductSalesRow {
    QString product;
    QString description;
    std::int32_t date = 0;
    rt::Decimal quantity;
    QString currency;
    rt::Decimal price;
    rt::Decimal discountRate;
    rt::Decimal discountedPrice;
    rt::Decimal amount;
    QString documentNo;
    QString unit;
    QString source;
};

// The item lines of the account's invoices, cash sales, debit and credit notes, in (product, date,
// document number) order. Credited lines (side "D") show negative amounts.
std::vector<ProductSalesRow> queryProductSales(
    abc::Context &db, const QString &account, const ProductSalesCriteria &criteria, const QueryProgress &progress = {});
// "Sort by:" 0 (product, date) or 1 (date, document number).
void sortProductSales(std::vector<ProductSalesRow> &rows, int sortBy);

} // namespace kmtrade
