#pragma once

// Mailing labels of the marketing plans' label actions (R_MktPlanMailLabel, command 15): one label
// per open label action of the logged-in user due in a date range, on the sheets of a label type,
// with the contact fields chosen in the contact prompt. The actions are marked done once the
// labels have been printed.

#include "objects/filters/criteria.h"
#include "platform/report/run.h"
#include "platform/rt/date.h"

#include <QString>
#include <QStringList>

#include <memory>

struct ReportCommand;

namespace abc
{
class Context;
}

namespace kmrpta
{

struct PlanLabelRun {
    rt::Date first = 0;
    rt::Date last = 0;
    QString user;
    kmcrm::ReportSettings settings; // the label type and the chosen columns
};

class PlanLabelReport : public report::ReportProcedure
{
public:
    // The actions whose labels the run printed, in print order.
    virtual const QStringList &printedActions() const = 0;
};
std::unique_ptr<PlanLabelReport> makePlanLabelReport(const PlanLabelRun &run);

// Marks the actions done in one unit of work: empty, or why nothing was marked.
QString markPlanLabelsDone(abc::Context &db, const QStringList &actionOids);

// The labels through the report frame, their actions marked done when the user printed them: true
// when marked.
bool printPlanLabels(abc::Context &db, const PlanLabelRun &run);

// The dispatcher's procedure of code 15: the last and the first date as day numbers.
ReportCommand planLabelCommand();

} // namespace kmrpta
