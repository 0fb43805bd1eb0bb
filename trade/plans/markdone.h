#pragma once

// Working off the logged-in user's pending plan actions of one kind: the fax and letter actions
// into the mail-merge data file mailmerge.txt, the phone calls into activities. Each action is
// marked done only once its line or activity is written.

#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mkts.h"
#include "platform/rt/date.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class CVQXSYSTEM;

namespace abc
{
class Context;
}
namespace ui
{
class Progress;
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// Each plan action dated first..last in date order with its step (null when the step is gone), read
// a page at a time after the last one, so that `visit` may write actions; `visit` answers false to
// stop. Empty, or why the reading failed.
using PlanActionVisit = std::function<bool(const kmdata::KM_MKTA_Record &, const kmdata::KM_MKTS_Record *)>;
QString eachPlanAction(abc::Context &db, rt::Date first, rt::Date last, const PlanActionVisit &visit);

// "[[NAME]]" gives "NAME": the token without its brackets, in 40 characters.
QString MergeFieldName(const QString &token);
// The 57 field names of the data file's first line, in order.
QStringList markDoneFieldNames();
// The first line: the names, each in double quotes, separated by commas.
QString markDoneTitleLine();
// The data line of a contact (values of the names above); empty values for one not found.
QStringList markDoneContactValues(abc::Context &db, CVQXSYSTEM &system, const QString &contactOid);

// The fixed data file, in the user's private temporary folder.
QString markDoneDataFile();

struct MarkDoneRun {
    rt::Date first = 0;
    rt::Date last = 0;
    std::int16_t kind = 0; // 2 fax, 3 letter, 5 phone call
    bool writeFile = false; // kinds 2 and 3
    QString activityType; // kind 5
    QString user;
    QString dataFile; // where the data file ends up; blank for markDoneDataFile()
};

struct MarkDoneOutcome {
    long handled = 0;
    QString failure; // a failed write ends the run
    QString dataFile; // the data file written, when one was
};

// One pass over the actions dated first..last in date order; a cancelled progress stops after the
// action in hand. The data file is written under a private name and moved into place at the end.
MarkDoneOutcome markPlanActionsDone(
    abc::Context &db, CVQXSYSTEM &system, const MarkDoneRun &run, ui::Progress *progress = nullptr);

// The OK (default) and Cancel row at the foot of the plan windows' small dialogs.
void addOkCancel(ui::WindowManager &window, std::function<void()> ok);

// "Activity": the activity type of the phone calls; 0 with the code in `type`, 1 when cancelled.
std::int16_t GetActivityType(ui::WindowContext &context, const QString &title, QString &type);

// The run with its progress window; the end dates as day numbers in text, end first.
void MarketingPlanMarkDone(const QString &endDate, const QString &startDate, std::int16_t kind, std::int16_t writeFile);

} // namespace kmtrade
