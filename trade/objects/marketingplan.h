#pragma once

#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mkts.h"
#include "platform/rt/date.h"
#include "platform/store/error.h"

#include <QString>

#include <optional>
#include <vector>

namespace abc
{
class Context;
}

// Marketing plans without windows: a step's date and schedule texts, the step numbers of a plan and
// their exchange, and the plan actions of a contact. The plan windows and the reports that assign
// plans and print their labels share them.
namespace kmtrade
{

// The step kinds (KM_MKTS:TYPE1).
enum MarketingStepKind : std::int16_t {
    StepEmail = 1,
    StepFax = 2,
    StepLetter = 3,
    StepLabel = 4,
    StepPhoneCall = 5,
};

// The date of a step from `start`: months first (the day of month kept, running on past a short
// month's end), then days and weeks, then the weekend rule (1 next Monday, 2 the Friday before).
rt::Date marketingStepDate(rt::Date start, int months, int weeks, int days, int weekendRule);
rt::Date marketingStepDate(rt::Date start, const kmdata::KM_MKTS_Record &step);
// "1m 2w 3d(Mon)", "2w", "(Fri)" or empty.
QString marketingScheduleText(int months, int weeks, int days, int weekendRule);
// The distance from `today` to `date` as the step form says it: "Today", "N days from today" or
// "-N days before today".
QString marketingDaysText(rt::Date today, rt::Date date);
// "Monday, <date>" with the date in `picture`.
QString marketingDayAndDate(rt::Date date, const QString &picture);

// A step number as a number, when its text is all digits.
std::optional<long long> marketingStepValue(const QString &number);
// The steps of a plan in the order of their numbers: numeric numbers by value, the others after
// them by text (the key compares text, which puts "10" before "2").
std::vector<kmdata::KM_MKTS_Record> marketingPlanSteps(abc::Context &db, const QString &planOid);
// The number a new step of the plan gets: its highest numeric number plus 1 ("1" for none).
QString nextMarketingStepNumber(abc::Context &db, const QString &planOid);
// Exchanges the numbers of two steps of a plan in one unit, through a number no step carries; on an
// error nothing changes. The actions keep their numbers.
store::Error swapMarketingSteps(abc::Context &db, const QString &planOid, const QString &first, const QString &second);
// Deletes the steps of a plan (those saved while a new plan's insert was cancelled).
store::Error deleteMarketingSteps(abc::Context &db, const QString &planOid);
// Deletes the plan held in the KM_MKTP buffer with its steps and actions, in one unit.
store::Error deleteMarketingPlan(abc::Context &db);

// The name of the message (kind 1) or the description of the document (kinds 2 and 3) a step
// names; blank for other kinds or a record that is gone.
QString marketingStepDocument(abc::Context &db, std::int16_t kind, const QString &oid);

// What the plan contacts list shows of a contact beside its own fields: the company name, the
// business phone and fax (first 20 characters) and the default e-mail address; blank where the record
// is missing.
struct MarketingContactColumns {
    QString company;
    QString phone;
    QString fax;
    QString email;
};
MarketingContactColumns marketingContactColumns(
    abc::Context &db, const QString &contactOid, const QString &companyOid, const QString &sourceModule);

// One action of a contact as its list shows it, with its step and plan.
struct MarketingActionRow {
    kmdata::KM_MKTA_Record action;
    QString planName;
    bool stepFound = false;
    QString stepAction; // the step's ACTION1
    QString document; // the message or document text of the step's kind
};
// The actions of a contact in date order.
std::vector<MarketingActionRow> marketingContactActions(abc::Context &db, const QString &contactOid);

// Writes the changes of the action form: the step number, user, date, time and done state of the
// action in `changes` (found by its OID); everything else stays as stored.
store::Error saveMarketingAction(abc::Context &db, const kmdata::KM_MKTA_Record &changes);

} // namespace kmtrade
