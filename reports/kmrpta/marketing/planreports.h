#pragma once

// The marketing plan reports: the plans with their steps (R_MktPlan, command 16, prompt GetMPlan1)
// and the plans' actions by date (R_MktPlanByDate, command 17, prompt GetMPlan2).

#include "platform/rt/date.h"

#include <QString>

#include <cstdint>
#include <memory>

struct ReportCommand;

namespace report
{
class ReportProcedure;
}
namespace ui
{
class WindowContext;
}

namespace kmrpta
{

// The ranges the two prompts share. A blank last value means no upper bound.
struct PlanRanges {
    rt::Date date1 = 0;
    rt::Date date2 = 0;
    QString salesman1, salesman2;
    QString name1, name2; // contacts; GetMPlan1 keeps its plans here
    QString plan1, plan2;
    std::uint8_t opt1 = 0; // GetMPlan2: done 0 all, 1 yes, 2 no; GetMPlan1: 0 all plans, 1 selected
    std::uint8_t opt2 = 0; // step type, 0 all
};

// Trailing blanks ignored; a blank `high` is no upper bound. The plans report's range follows its
// key (no case), the by-date checks compare case-sensitively.
bool planInRange(
    const QString &value, const QString &low, const QString &high, Qt::CaseSensitivity cs = Qt::CaseSensitive);

// "1m 2w 3d(Mon)": months, weeks and days that are not 0, then the weekend rule.
QString planSchedule(int months, int weeks, int days, int weekendRule);
// "No" for 'N', else "Yes".
QString planDone(const QString &stat);

// An action as the by-date report checks it.
struct PlanActionRow {
    rt::Date date = 0;
    rt::Time time = 0;
    QString step, action, by, plan, stat, contact;
    int type = 0;
};
// The record check of the by-date report, in its order.
bool planActionKept(const PlanRanges &ranges, const PlanActionRow &row);

// The prompts: 0 on OK (the ranges then hold the answers), 1 when cancelled.
std::int16_t GetMPlan1(ui::WindowContext &context, const QString &caption, const QString &title, PlanRanges &ranges);
std::int16_t GetMPlan2(ui::WindowContext &context, const QString &caption, const QString &title, PlanRanges &ranges);

std::unique_ptr<report::ReportProcedure> makeMktPlanReport(const PlanRanges &ranges);
std::unique_ptr<report::ReportProcedure> makeMktPlanByDateReport(const PlanRanges &ranges);

// The dispatcher's procedures of codes 16 and 17.
ReportCommand mktPlanCommand();
ReportCommand mktPlanByDateCommand();

} // namespace kmrpta
