#pragma once

#include "data/dictionary/tables/km_msch.h"
#include "platform/rt/date.h"

#include <QString>

#include <memory>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The agent's job lists ("Agent Jobs", "Forward/Redirect Message using a Mailing List Jobs"), the
// job-type choice and the job form.
namespace kmtrade
{

// What the job form keeps beside the record: the recurrence as the user chose it.
struct JobFormChoices {
    QString occurs = QStringLiteral("D");
    int dayFreqType = 0; // 0 once a day, 1 repeated
    QString freqHrMin = QStringLiteral("Hours");
    QString dayNo = QStringLiteral("1st"); // "1st" .. "4th", "Last"
    QString weekday = QStringLiteral("Monday");
    std::int16_t mths = 1;
    std::int16_t mthEnd = 1;
    rt::Date oneTimeDate = 0;
    rt::Time oneTimeTime = 0;
};

// The choices of a job as the form opens on it.
JobFormChoices jobFormChoices(const kmdata::KM_MSCH_Record &job);
// What OK completes before the record is written: the frequency type, the monthly rule's day and
// weekday (Sunday 0), the one-time date and time, and every time cut to whole minutes.
void completeJobRecord(kmdata::KM_MSCH_Record &job, const JobFormChoices &choices);
// Why OK refuses the job (a broadcast without its list and message, a daily interval or a
// frequency below 1); empty when it may be written.
QString jobRefusal(const kmdata::KM_MSCH_Record &job, const JobFormChoices &choices);
// The form's title: "Adding a Job Schedule for ..." or "Changing a Job Schedule for ...".
QString jobFormTitle(bool adding, const QString &type);
// The name of the job type as the lists show it.
QString jobTypeText(const QString &type);

// "Choose a Job Type": "A", "A02" or "A03".
QString SelectJobType(ui::WindowContext &context);
// The job form for the request in the context's GLOBALREQUEST, on the context's KM_MSCH buffer.
void UpdateScheduler(ui::WindowContext &context, const QString &type);

std::unique_ptr<ui::WindowManager> makeBrowseScheduler(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeBrowseRedirectMsgJob(ui::WindowContext &context);

} // namespace kmtrade
