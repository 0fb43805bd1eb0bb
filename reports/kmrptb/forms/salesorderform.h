#pragma once

#include "reports/kmrpta.h"
#include "reports/kmrptb/forms/printforms.h"

#include <QString>

#include <memory>

namespace report
{
class ReportProcedure;
}

// R_SalesOrder: sales orders ("ORD") on the user's sales-order forms (type 18).

// What GetDocNo_SalesOrder was answered with.
struct SalesOrderRange {
    bool excludeDelivered = false; // leave out lines delivered in full
    QString first; // 15
    QString last; // 15
};

std::unique_ptr<report::ReportProcedure> makeSalesOrderReport(const SalesOrderRange &range, const PrintFormChoice &form);

// The dispatcher's procedure of code 403 (the order number).
ReportCommand salesOrderCommand();
