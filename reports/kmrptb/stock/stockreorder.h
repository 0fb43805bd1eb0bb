#pragma once

#include "platform/rt/decimal.h"
#include "reports/kmrpta.h"
#include "reports/kmrptb/stock/stockreports.h"

#include <memory>

// The two lists over a product range at one date, asked through the product date prompt.

// The re-order list: products whose stock as at the date is at or below their minimum stock.
std::unique_ptr<report::ReportProcedure> makeStockReOrderReport(const StockReportOptions &options);
// Stock availability: on hand, committed to sales orders and on order from suppliers per product.
std::unique_ptr<report::ReportProcedure> makeStockAvailReport(const StockReportOptions &options);

// One product's availability: the three quantities kept to four places, then on hand less committed
// (balance) and that plus the quantity on order (available).
struct StockAvailability {
    rt::Decimal onHand, committed, onOrder, balance, available;
};
StockAvailability stockAvailability(const rt::Decimal &committed, const rt::Decimal &onOrder, const rt::Decimal &onHand);

// The dispatcher's procedures of codes 105 and 108.
ReportCommand stockReOrderCommand();
ReportCommand stockAvailCommand();
