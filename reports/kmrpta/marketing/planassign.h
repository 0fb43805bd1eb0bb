#pragma once

// Putting a marketing plan to work (MarketingPlanAssign, command 105): one action per step of the
// plan for one contact or every contact of a selection, each due a step's months, weeks and days
// after a base date.

#include "platform/rt/date.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct ReportCommand;

namespace abc
{
class Context;
}
namespace kmdata
{
struct KM_MKTS_Record;
}
namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmrpta
{

// Where the base date of a contact's actions comes from ("Effective date:").
enum PlanBaseDate : std::int16_t {
    BaseCustomDate = 0,
    BaseDateEntered = 1,
    BaseDateUpdated = 2,
    BaseUserDate1 = 3, // ... BaseUserDate1 + 4 is user date 5
};

// A contact a plan is assigned to, with the dates its base date may come from.
struct PlanContact {
    QString oid;
    QString name;
    rt::Date entered = 0;
    rt::Date updated = 0;
    std::array<rt::Date, 5> userDates {}; // 0 when the contact has no user-field row
};

// The contact's base date by the option; blank (0) becomes the working date.
rt::Date planBaseDate(const PlanContact &contact, std::int16_t option, rt::Date effective, rt::Date working);
// The step's due date from a base date: months, then days and weeks, then the weekend rule.
rt::Date planStepDue(rt::Date base, const kmdata::KM_MKTS_Record &step);

struct PlanAssignment {
    QString planOid;
    std::int16_t baseOption = BaseCustomDate;
    rt::Date effective = 0;
    rt::Date working = 0;
    QString user;
};

struct PlanAssignOutcome {
    long written = 0;
    long failed = 0; // single adds refused; the others are kept
    QString failure; // the unit of work failed: nothing was kept
};

// Writes the actions of every contact and marks the plan deployed when any was written, all in one
// unit of work. `progress` is told each contact and step as it goes.
PlanAssignOutcome assignMarketingPlan(abc::Context &db, const PlanAssignment &assignment,
    const std::vector<PlanContact> &contacts, const std::function<void(const QString &)> &progress = {});

// The end box's text: "Marketing steps assigned." with the counts.
QString planAssignedText(const PlanAssignOutcome &outcome);

// The assignment window, started with the plan's name and OID.
std::unique_ptr<ui::WindowManager> makeMarketingPlanAssign(
    ui::WindowContext &context, const QString &planName, const QString &planOid);

// The dispatcher's procedure of code 105.
ReportCommand marketingPlanAssignCommand();

} // namespace kmrpta
