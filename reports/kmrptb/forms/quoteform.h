#pragma once

#include "reports/kmrpta.h"
#include "reports/kmrptb/forms/printforms.h"

#include <memory>

namespace report
{
class ReportProcedure;
}

// R_Quotation: quotations ("QUO") on the user's quotation forms (type 40), the range and form of
// the choice.
std::unique_ptr<report::ReportProcedure> makeQuotationReport(const PrintFormChoice &form);

// The dispatcher's procedure of code 16 (the quotation number).
ReportCommand quotationCommand();
