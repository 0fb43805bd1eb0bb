#pragma once

#include "platform/rt/decimal.h"
#include "reports/kmrpta.h"
#include "reports/kmrptc/activityselection.h"

#include <QString>

#include <memory>
#include <vector>

namespace report
{
class ReportProcedure;
}

// The activity reports: by date (R_Activity), grouped by contact (R_ActivityByContact) and grouped
// by project (R_ActivityByProject), printed from the run's WKMTMP3.
enum class ActivityReportKind { ByDate, ByContact, ByProject };

// What a run prints with, taken from its prompt and selection.
struct ActivityReportRun {
    ActivityReportKind kind = ActivityReportKind::ByDate;
    QString title;
    // The run's work table, filled by the selection.
    QString workTable;
    bool printSecondary = false;
    std::vector<CActivitySelection::SecondContact> secondContacts;
};

std::unique_ptr<report::ReportProcedure> makeActivityReport(const ActivityReportRun &run);

// The duration as the reports print it: days, hours and minutes in 20 characters, a text without
// days starting with a blank.
QString activityDurationText(int days, int hours, int minutes);
// Hours and minutes as hours with two places, rounded half away from zero.
rt::Decimal activityHours(int hours, int minutes);

// The dispatcher's procedures of codes 1, 2 and 3.
ReportCommand activityReportCommand(ActivityReportKind kind);
