#pragma once

#include "platform/rt/date.h"
#include "reports/kmrpta.h"

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
}

// The stock card: per product the quantity brought forward to the period, every movement of the
// period with its running balance, and the product's and the grand totals.
struct StockCardOptions {
    rt::Date date1 = 0;
    rt::Date date2 = 0;
    bool allProducts = true;
    QString prod1, prod2;
    bool allAccounts = true;
    QString acc1, acc2;
    bool allLocations = true;
    QString area1, area2;
    bool printPrice = true;
    bool newPage = false;
};

// The prompt; false when cancelled.
bool GetStock(ui::WindowContext &context, const QString &title, StockCardOptions &options);

std::unique_ptr<report::ReportProcedure> makeStockCardReport(const StockCardOptions &options);

// The dispatcher's procedure of code 100.
ReportCommand stockCardCommand();
