#pragma once

#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "reports/kmrpta.h"

#include <QString>

#include <array>
#include <memory>

namespace ui
{
class WindowContext;
}

// The stock balance reports (R_StockBalance, R_StockBalanceByGroup), the price analysis
// (R_ProductPriceAnalysis) and the group code list (R_ProductGroup), with their prompts.

// What a stock prompt was answered with. Each run keeps its own copy, so a second report started
// meanwhile never changes a running one's ranges.
struct StockReportOptions {
    QString prod1; // blank: from the first product
    QString prod2; // blank: to the last product
    QString grp1;
    QString grp2;
    // Every location, a blank one and codes no longer in STC_LOC included; otherwise area1 to area2.
    bool allLocations = true;
    QString area1;
    QString area2;
    rt::Date asAt = 0;
    bool onlyWithBalance = false;
    std::array<bool, 4> types { true, true, true, true }; // Normal, Service, Text, Other
    std::array<bool, 3> statuses { true, true, true }; // Active, Inactive, Withhold
    QChar priceStatus = u'A'; // 'A' all, 'P' active (blank too), 'I' inactive, 'C' withhold
    int cost = 1; // 1 last purchase price, 2 average cost, 3 manufacturing fixed cost
};

// The location bounds a run hands to the stock calculations.
QString stockLocationLow(const StockReportOptions &options);
QString stockLocationHigh(const StockReportOptions &options);
// Whether a product of this type letter passes the type boxes (letters other than N S T O pass).
bool stockTypeIncluded(const StockReportOptions &options, const QString &type);

// The prompts; false when cancelled. The group prompt starts from the group and location ranges the
// last stock prompt of this process was confirmed with.
bool GetProduct2(ui::WindowContext &context, const QString &title, StockReportOptions &options);
bool GetProductGroup(ui::WindowContext &context, const QString &title, StockReportOptions &options);
bool GetProduct3(ui::WindowContext &context, const QString &title, StockReportOptions &options);
// Products, locations and an as-at date: the re-order and availability prompt.
bool GetProductDate(ui::WindowContext &context, const QString &title, StockReportOptions &options);

// The inventory balance by product code. A run over every location as at the working date also
// brings each printed-or-skipped product's running quantity (PRO:SYSTEM7) back to what its stock
// lines moved; any other run only prints.
std::unique_ptr<report::ReportProcedure> makeStockBalanceReport(const StockReportOptions &options);
// The same balances grouped by product group, with group and grand totals; writes nothing.
std::unique_ptr<report::ReportProcedure> makeStockBalanceByGroupReport(const StockReportOptions &options);
// Each product's price levels against the chosen cost.
std::unique_ptr<report::ReportProcedure> makePriceAnalysisReport(const StockReportOptions &options);
// The group codes whose GRO:TYPE is the first character of `kind`.
std::unique_ptr<report::ReportProcedure> makeProductGroupReport(const QString &kind);
QString productGroupListTitle(const QString &kind);

// One price level against a cost: the gross profit to 2 places, margin and mark-up in per cent to
// 1 place from that rounded profit (0 where the price or the cost is 0).
struct PriceLevelFigures {
    rt::Decimal profit;
    rt::Decimal margin;
    rt::Decimal markup;
};
PriceLevelFigures priceLevelFigures(const rt::Decimal &price, const rt::Decimal &cost);

// The dispatcher's procedures of codes 101, 112, 106 and 501.
ReportCommand stockBalanceCommand();
ReportCommand stockBalanceByGroupCommand();
ReportCommand priceAnalysisCommand();
ReportCommand productGroupCommand();
