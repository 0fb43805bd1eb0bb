#pragma once

#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "reports/kmrpta.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace ui
{
class WindowContext;
}

// The stock movement reports: inventory movement by product (R_StockMovementTransaction) and
// quantity analysis by account (R_StockMovementAcc), over the stock movement work file, with their
// shared prompt.

// What the prompt was answered with. The marked types and locations belong to the run, so two
// movement reports running at once keep their own.
struct StockMovementOptions {
    QString title; // the report title, as "Report Properties" left it
    rt::Date date1 = 0;
    rt::Date date2 = 0;
    bool selDept = false;
    QString dept1, dept2;
    bool selProd = false;
    QString prod1, prod2;
    bool selGroup = false;
    QString grp1, grp2;
    bool selAccount = false;
    QString acc1, acc2;
    bool selSalesman = false;
    QString salesman1, salesman2;
    bool switchSign = false;
    // Only the products picked with "Select Product" ("All" cleared).
    bool selectedProductsOnly = false;
    QStringList selectedProducts;
    QStringList types; // the marked transaction types
    QStringList locations; // the marked locations
};

enum class StockMovementKind { ByProduct, ByAccount };

// The prompt; false when cancelled.
bool GetDateTran2(ui::WindowContext &context, const QString &caption, StockMovementOptions &options);

std::unique_ptr<report::ReportProcedure> makeStockMovementReport(
    StockMovementKind kind, const StockMovementOptions &options);

// The dispatcher's procedures of codes 110 and 111.
ReportCommand stockMovementByProductCommand();
ReportCommand stockMovementByAccountCommand();
