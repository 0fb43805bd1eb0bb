#pragma once

#include "reports/kmrpta.h"
#include "reports/kmrptb/forms/printforms.h"

#include <QString>

#include <memory>

namespace report
{
class ReportProcedure;
}

// R_Receipt: official receipts of customer payments ("ARR") on the user's receipt form, the receipts
// numbered from the choice's idNo1 to idNo2.
std::unique_ptr<report::ReportProcedure> makeReceiptReport(const PrintFormChoice &form);

// The characters a "PaymentforLine" of this size holds: 12 a inch across, 6 lines an inch down.
int paymentForCapacity(int width, int height);

// The dispatcher's procedure of code 11 (the receipt number).
ReportCommand receiptCommand();
