#pragma once

// The mailing-list report: the contacts a list reaches with their company, address and the date
// they were added to the list, optionally only those added within a range, by name or by date.

#include "platform/rt/date.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace report
{
class ReportProcedure;
}
namespace ui
{
class WindowContext;
}

struct MailingListReportParams {
    QString listOid;
    QString listName;
    rt::Date firstDate = 0;
    rt::Date lastDate = 0;
    std::uint8_t range = 0; // 1: only the contacts added within the dates
    QString title;
    std::uint8_t order = 0; // 1: by date added, then name; else by name
};

// The prompt: 0 when OK was pressed with a list (the answers in `params`), 1 when cancelled.
std::int16_t Get_MailingList1(ui::WindowContext &context, const QString &windowTitle, MailingListReportParams &params);
// The report itself on its answers, for the frame or a test run.
std::unique_ptr<report::ReportProcedure> makeMailingListReport(const MailingListReportParams &params);
// Prompt, report, preview.
void R_MailingList1();
