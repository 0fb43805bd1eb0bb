#pragma once

// The sales analyses by product (R_Sales_Prod), by product group (R_Sales_Group) and by sales
// value (R_Sales_By_Value).

#include "reports/kmrpta.h"
#include "reports/kmrpta/sales/salesanalysis.h"

#include <cstdint>
#include <memory>

std::unique_ptr<SalesAnalysis> makeSalesByProduct(const SalesOptions &options, const RPTOPTIONGRP &record);
std::unique_ptr<SalesAnalysis> makeSalesByGroup(const SalesOptions &options, const RPTOPTIONGRP &record);
std::unique_ptr<SalesAnalysis> makeSalesByValue(const SalesOptions &options, const RPTOPTIONGRP &record);

// The dispatcher's procedures of codes 404, 405 and 412: GetSales, then the analysis.
ReportCommand salesProductCommand(std::int16_t code);

#include <vector>

namespace report
{
class Band;
class ReportLayout;
}

// Helpers the sales analyses of this family share.
int salesHeaderHeight(int lines);
void salesSmallFont(report::ReportLayout &l);
QString salesAreaDesc(abc::Context &db, const QString &area);
// The description of a product group (type "P"), blank when not on file.
QString salesGroupDesc(abc::Context &db, const QString &code);
// The quantity and amount sums of the detail lines in the columns from x[2] to x[4], named
// `prefix`_QNTY and `prefix`_AMOUNT, starting again with each group `reset` (never when blank).
void salesQuantityAmountSums(report::Band &band, const std::vector<int> &x, int y, const QString &quantity,
    const QString &reset, const QString &prefix);

// The picture of a quantity column: `base` ("n-14.") with the receivables' quantity places.
QString salesQuantityPicture(const char *base);
