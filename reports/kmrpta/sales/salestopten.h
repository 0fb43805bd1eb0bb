#pragma once

// The top and bottom ten customers by quantity and by amount (R_ARTop10Company).

#include "reports/kmrpta.h"
#include "reports/kmrpta/sales/salesanalysis.h"

#include <memory>

std::unique_ptr<SalesAnalysis> makeSalesTopTen(const SalesOptions &options, const RPTOPTIONGRP &record);

// The dispatcher's procedure of code 426: GetSales, then the four lists.
ReportCommand salesTopTenCommand();
