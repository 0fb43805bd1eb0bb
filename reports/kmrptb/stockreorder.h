#pragma once

#include "reports/kmrpta.h"
#include "reports/kmrptb/stockreports.h"

#include <memory>

// The re-order list: products whose stock as at a date is at or below their minimum stock.
std::unique_ptr<report::ReportProcedure> makeStockReOrderReport(const StockReportOptions &options);

// The dispatcher's procedure of code 105.
ReportCommand stockReOrderCommand();
