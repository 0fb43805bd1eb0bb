#pragma once

// The lead source sales analysis (R_Sales_LeadSource): the rows the sales analysis by contact
// counted per lead source, with each source's share of all sales by number and by value.

#include "platform/report/report.h"
#include "reports/kmrpta/analysis/salescontact.h"

#include <memory>
#include <vector>

namespace kmrpta
{

// A share in percent of `part` in `whole`, 0 when the whole is 0.
rt::Decimal leadShare(const rt::Decimal &part, const rt::Decimal &whole, int places);

std::unique_ptr<report::ReportProcedure> makeLeadSourceReport(std::vector<LeadSourceRow> rows, QString comname);

} // namespace kmrpta
