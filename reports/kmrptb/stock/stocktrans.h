#pragma once

#include "platform/rt/date.h"
#include "reports/kmrpta.h"
#include "reports/kmrptb/forms/printforms.h"

#include <QString>

#include <memory>
#include <vector>

namespace abc
{
class Context;
}
namespace ui
{
class WindowContext;
}

// The stock transaction listing and summary: the documents of one stock transaction type over a
// date range or a range of document numbers.

// What the transaction prompt was answered with, and the type list the run loaded for it: each run
// has its own, so a report started meanwhile never reloads a running one's list.
struct StockTranOptions {
    std::vector<TransactionType> types;
    QString typeCode = QStringLiteral("SEO");
    QString typeDesc;
    rt::Date date1 = 0;
    rt::Date date2 = 0;
    QString doc1;
    QString doc2;
    int order = 0; // 0 by date, 1 by document number
    bool printPrice = true;
    bool priceFixed = false; // the "Print item price" box cannot be changed
};

// The stock transaction types (SYS_ANO rows of company "998") in code order.
std::vector<TransactionType> LoadStockTranTypes(abc::Context &db);
// The description of the first type with this code, blank when none.
QString GetStockTranTypeDesc(const std::vector<TransactionType> &types, const QString &code);

// The prompt; false when cancelled.
bool GetDate(ui::WindowContext &context, const QString &title, StockTranOptions &options);

std::unique_ptr<report::ReportProcedure> makeStockTransactionReport(const StockTranOptions &options);
std::unique_ptr<report::ReportProcedure> makeStockTranSummaryReport(const StockTranOptions &options);

// The dispatcher's procedures of codes 103 and 102.
ReportCommand stockTransactionCommand();
ReportCommand stockTranSummaryCommand();
