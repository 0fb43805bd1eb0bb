#pragma once

// Transacted prices (R_Sales_TransactedPrice): product by product and within a product customer
// by customer, the prices a product was sold at, every line or each customer's latest one or three.

#include "reports/kmrpta.h"
#include "reports/kmrpta/sales/salesanalysis.h"

#include <memory>

std::unique_ptr<SalesAnalysis> makeSalesPrices(const SalesOptions &options, const RPTOPTIONGRP &record);

// The dispatcher's procedure of code 409: GetSales, then the report.
ReportCommand salesPricesCommand();
