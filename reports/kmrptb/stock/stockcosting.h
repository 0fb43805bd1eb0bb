#pragma once

#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "reports/kmrpta.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace ui
{
class WindowContext;
}

// The stock costing reports: stock status and value (R_StockCost2), the same per product group
// (R_StockCost3) and the stock value at one date (R_StockCost), with their two prompts.

// What a costing prompt was answered with; each run keeps its own copy.
struct StockCostOptions {
    bool monthlyAverageCost = false; // the "SM1" cost of the end date's month, in the base currency
    bool byGroup = false; // select records by product group, else by product code
    QString prod1, prod2; // blank ends bound nothing
    QString grp1, grp2;
    // Every location, a blank one included; otherwise loc1 to loc2.
    bool allLocations = true;
    QString loc1, loc2;
    rt::Date date1 = 0; // period start (R_StockCost: the "as at" date)
    rt::Date date2 = 0; // period end
    int costing = 0; // 0 average, 1 last purchased, 2 manufacturing fixed cost, 3 FIFO; others average
    bool sendToExcel = false;
    bool includeNegative = false;
    bool includeZero = false;
    bool includeInactive = false;
};

enum class StockCostKind { Status, GroupStatus, Value };

// The prompts; false when cancelled. GetStockCost2 asks a period and a costing method,
// GetStockCost a balance date and the spreadsheet box.
bool GetStockCost2(ui::WindowContext &context, const QString &title, StockCostOptions &options);
bool GetStockCost(ui::WindowContext &context, const QString &title, StockCostOptions &options);

std::unique_ptr<report::ReportProcedure> makeStockCostReport(StockCostKind kind, const StockCostOptions &options);

// The dispatcher's procedures of codes 113, 114 and 115.
ReportCommand stockValueCommand();
ReportCommand stockStatusValueCommand();
ReportCommand stockGroupStatusValueCommand();
