#pragma once

// The three sales summaries built on the common sales analysis: by customer (R_Sales_Com_Summary),
// by sales person (R_Sales_Salesman_Summary) and by account type (R_Sales_ComType_Summary).

#include "reports/kmrpta/sales/salesanalysis.h"

#include <QString>

#include <cstdint>
#include <memory>

// One line of the customer summary.
struct SalesCustomerLine {
    QString QACC_CODE;
    QString QACC_NAME; // the account's name, or its code when the account is missing
    rt::Decimal QAMT_INV; // invoices and any other document type
    rt::Decimal QAMT_DN;
    rt::Decimal QAMT_CN;
    rt::Decimal QAMT_CS;
    rt::Decimal QPCTG; // share of the total, 0 when the total is 0
};

std::unique_ptr<SalesAnalysis> makeSalesComSummary(const SalesOptions &options, const RPTOPTIONGRP &record);
std::unique_ptr<SalesAnalysis> makeSalesSalesmanSummary(const SalesOptions &options, const RPTOPTIONGRP &record);
std::unique_ptr<SalesAnalysis> makeSalesComTypeSummary(const SalesOptions &options, const RPTOPTIONGRP &record);

// The dispatcher's procedures of codes 402, 408 and 425: GetSales, then the summary.
ReportCommand salesSummaryCommand(std::int16_t code);
