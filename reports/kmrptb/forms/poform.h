#pragma once

#include "reports/kmrpta.h"
#include "reports/kmrptb/forms/printforms.h"

#include <memory>

namespace report
{
class ReportProcedure;
}

// R_PO: purchase orders ("POR") on the user's purchase-order forms (type 17), the range and form
// of the choice.
std::unique_ptr<report::ReportProcedure> makePurchaseOrderReport(const PrintFormChoice &form);

// The dispatcher's procedure of code 12 (the purchase-order number).
ReportCommand purchaseOrderCommand();
