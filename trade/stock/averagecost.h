#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// The monthly average cost table: STCMPRC rows of source module "SM1", one per product, year,
// month and currency. Rows of other source modules belong to other windows and are never touched.

// Told "Process: " and the code before each row; answering false stops the run (the mass delete
// then deletes nothing, the quick update keeps the slices it wrote before).
using AverageCostProgress = std::function<bool(const QString &)>;

struct AverageCostRun {
    int count = 0; // rows deleted, added or rewritten
    int error = 0; // the error that undid the run, 0 when it was kept
    bool cancelled = false;
};

// Deletes every "SM1" row of a year and month in one unit.
AverageCostRun massDeleteAverageCosts(
    abc::Context &db, std::int16_t year, std::int16_t month, const AverageCostProgress &progress = {});

struct AverageCostCopy {
    bool byGroup = false; // else by product code
    QString prod1;
    QString prod2;
    QString grp1;
    QString grp2;
    bool fromMonth = false; // copy another month's rows; else the products' average cost
    std::int16_t fromYear = 0;
    std::int16_t fromMth = 0;
    std::int16_t toYear = 0;
    std::int16_t toMth = 0;
    bool overwrite = false; // only for the copy from the products' average cost
};

// Fills a month's rows and counts the rows written: a slice of rows at a time, each slice in a
// unit of its own, so an interrupted run keeps the slices done before it.
AverageCostRun quickUpdateAverageCosts(
    abc::Context &db, const AverageCostCopy &copy, const AverageCostProgress &progress = {});

std::unique_ptr<ui::WindowManager> makeBrowseMonthlyAverageStockPrice(ui::WindowContext &context);
void BrowseMonthlyAverageStockPrice(ui::WindowContext &context);
void UpdateMonthlyAverageStockPrice(ui::WindowContext &context);
void MonthlyAverageCostMassDelete(ui::WindowContext &context);
void MonthlyAverageCostQuickUpdate(ui::WindowContext &context);

} // namespace kmtrade
