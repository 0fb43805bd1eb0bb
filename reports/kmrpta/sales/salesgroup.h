#pragma once

// Sales by product group, product and customer (R_Sales_GroupProdCust): a line per customer within
// each product, the products under their groups, with product, group and grand totals.

#include "reports/kmrpta.h"
#include "reports/kmrpta/sales/salesanalysis.h"

#include <memory>

std::unique_ptr<SalesAnalysis> makeSalesGroupProductCustomer(const SalesOptions &options, const RPTOPTIONGRP &record);

// The dispatcher's procedure of code 424: GetSales, then the analysis.
ReportCommand salesGroupProductCustomerCommand();
