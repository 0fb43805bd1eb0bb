#pragma once

#include "platform/rt/date.h"
#include "reports/kmrpta.h"

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
}

// The delivery orders of a date range not yet invoiced.
struct DeliveryCheckOptions {
    rt::Date date1 = 0;
    rt::Date date2 = 0;
    // 0: an invoice header carries the delivery-order number; 1: invoice lines link the
    // delivery-order lines; anything else lists every delivery order of the range.
    int rule = 0;
};

// The prompt; false when cancelled.
bool GetDateDOCheck(ui::WindowContext &context, const QString &title, DeliveryCheckOptions &options);

std::unique_ptr<report::ReportProcedure> makeStockCheckDOReport(const DeliveryCheckOptions &options);

// The dispatcher's procedure of code 107.
ReportCommand stockCheckDOCommand();
