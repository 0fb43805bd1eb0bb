#pragma once

// The sales line listings: by vendor and customer (R_Sales_VendorCustomer), by vendor and product
// (R_Sales_VendorProduct), a product line per area within each vendor (R_Sales_VendorArea), and
// by customer in detail (R_Sales_CustomerDetail), whose sheet lists the lines as the documents
// hold them.

#include "reports/kmrpta.h"
#include "reports/kmrpta/sales/salesanalysis.h"

#include <cstdint>
#include <memory>
#include <vector>

class KeyOrderRows;

// The analysis of dispatcher code `code` (418, 419, 421, 427); null for any other code.
std::unique_ptr<SalesAnalysis> makeSalesLineListing(std::int16_t code, const SalesOptions &options,
    const RPTOPTIONGRP &record);

// The dispatcher's procedures of those codes: GetSales, then the listing.
ReportCommand salesLineListingCommand(std::int16_t code);

namespace report
{
class Band;
class ReportWriter;
}
namespace kmdata
{
struct WFILE03_Record;
}

// The columns a sales line prints after its code and name, from x[2] on: quantity, price,
// currency, amount, date and document number (x has nine entries).
void salesLineColumns(report::Band &band, const std::vector<int> &x);
// The fields of one work line those columns and the headings read.
void setSalesLine(report::ReportWriter &w, const kmdata::WFILE03_Record &r);

