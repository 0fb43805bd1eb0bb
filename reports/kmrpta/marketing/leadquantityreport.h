#pragma once

// The lead source quantity report (R_MktLead): how many of the contacts a selection keeps have each
// lead source, each source's share of them and the total. The contact analysis counts; the report
// lays out its lead-source list.

#include "platform/report/report.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/analysis/contactanalysis.h"

#include <QString>

#include <memory>
#include <vector>

namespace kmrpta
{

// The report over the analysis's lead-source list, printed in the list's order (blank first).
std::unique_ptr<report::ReportProcedure> makeLeadQuantityReport(
    std::vector<LEADQUEUE> sources, QString comname, QString title);

// The dispatcher's procedure of code 18: the selection method, the contact prompt with its report
// title, the selection and the analysis, then the report.
ReportCommand leadQuantityCommand();

} // namespace kmrpta
