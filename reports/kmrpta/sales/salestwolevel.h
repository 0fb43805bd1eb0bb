#pragma once

// The two-level sales analyses: sales person/customer (R_Sales_SalesmanCom), sales person/product
// (R_Sales_SalesmanProd), customer/product (R_Sales_ComProd), area/customer (R_Sales_AreaCom) and
// area/product (R_Sales_AreaProd). Each prints a line per second-level key under a heading per
// first-level key, with subtotals and a grand total.

#include "reports/kmrpta.h"
#include "reports/kmrpta/sales/salesanalysis.h"

#include <cstdint>
#include <memory>

// The analysis of dispatcher code `code` (403, 406, 407, 415, 416); null for any other code.
std::unique_ptr<SalesAnalysis> makeSalesTwoLevel(std::int16_t code, const SalesOptions &options,
    const RPTOPTIONGRP &record);

// The dispatcher's procedures of those codes: GetSales, then the analysis.
ReportCommand salesTwoLevelCommand(std::int16_t code);
