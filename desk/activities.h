#pragma once

#include "platform/rt/date.h"
#include "platform/store/error.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace abc
{
class Context;
}

namespace kmdata
{
struct KM_ACT_Record;
}

// The data side of the activity calendar and the activity alarms: what the windows show, read
// from KM_ACT by key ranges, never the whole table.
namespace desk
{

// A day is 48 half-hour slots; slot k starts at 1 + k * 180000 and ends at the next one's start.
inline constexpr int kSlots = 48;
inline constexpr rt::Time kSlotLength = 180000;
inline constexpr rt::Time slotStart(int slot) { return 1 + slot * kSlotLength; }
inline constexpr rt::Time slotEnd(int slot) { return slotStart(slot) + kSlotLength - 1; }
// The slot of a time of day; -1 for no time.
inline constexpr int slotOf(rt::Time time)
{
    return time < 1 || time > rt::kLastTime ? -1 : (time - 1) / kSlotLength;
}

// Called between records so that the window stays responsive.
using Yield = std::function<void()>;
// A yield that lets the event loop run once a time slice has passed, without user input.
Yield timeSliceYield();

// The calendar's user choice: 0 the logged-in user, 1 every user, 2 the selected user.
enum UserChoice : std::int16_t { ChoiceUser = 0, ChoiceAllUsers = 1, ChoiceSelected = 2 };

struct ActivityFilter {
    std::int16_t choice = ChoiceUser;
    QString loginUser;
    QString selectedUser;
    // The day and week views show the contact module's activities only.
    bool contactModuleOnly = true;
    bool accepts(const kmdata::KM_ACT_Record &activity) const;
};

// The system's date picture ("@d6" when none is set) and the calendar's time picture.
QString datePicture();
QString timeText(rt::Time time);

// The display name of an activity's contact (blank when there is none or it cannot be read).
QString contactName(abc::Context &records, const QString &contactOid);
// The comments on one line.
QString commentsLine(const kmdata::KM_ACT_Record &activity);

// Day list: one row per slot.
struct DayRow {
    QString time;
    QString text;
    int style = 2; // 2 empty, 3 with an activity
    QString oid;   // the slot's first activity
};
std::vector<DayRow> buildDayList(abc::Context &records, rt::Date date, const ActivityFilter &filter, const Yield &yield = {});

// Week list: one row per slot, a cell per day Monday to Sunday.
struct WeekCell {
    QString text;
    int style = 1; // 1 empty, 2 occupied
    int count = 0;
};
struct WeekRow {
    QString time;
    std::array<WeekCell, 7> days;
};
// The seven dates Monday to Sunday of the week that holds `date`.
std::array<rt::Date, 7> weekOf(rt::Date date);
std::vector<WeekRow> buildWeekList(abc::Context &records, rt::Date monday, const ActivityFilter &filter, const Yield &yield = {});
// The single activity of a week cell: the first of the slot that the filter keeps; blank when none.
QString findSlotActivity(abc::Context &records, rt::Date date, int slot, const ActivityFilter &filter);

// Month grid: 42 cells, six weeks Monday first.
struct MonthCell {
    QString label;
    std::array<QString, 3> lines;
    std::array<QString, 3> oids;
    rt::Date date = 0;
};
using MonthGrid = std::array<MonthCell, 42>;
// The cell (1..42) of the 1st of the month of `date`.
int firstCell(rt::Date date);
MonthGrid buildMonthGrid(abc::Context &records, rt::Date date, const ActivityFilter &filter, const Yield &yield = {});
// Writes the grid to WKMTMP6 (under the context's name for it) in one transaction: the old cells
// go, the 42 new ones come.
store::Error writeMonthGrid(abc::Context &records, const MonthGrid &grid);
// The chosen day moved by whole months, kept inside the target month (31 March + 1 is 30 April).
rt::Date stepMonth(rt::Date date, int months);

// Alarm settings of a user (KM_CTRL "MU1"): all off when the record is missing.
struct AlarmSettings {
    bool enabled = false;
    std::int16_t checkOnStartup = 0;
    rt::Time lead = 0; // hundredths
    QString soundFile;
};
AlarmSettings loadAlarmSettings(abc::Context &records, const QString &userId);
// Turns the user's alarms on ("MU1" added when missing, its other settings kept) and tells a
// running alarm check to read its settings again.
store::Error enableAlarms(abc::Context &records, const QString &userId);

// Whether an activity's alarm rings now for `userId`.
bool alarmDue(const kmdata::KM_ACT_Record &activity, const QString &userId, rt::Time lead, rt::Date today, rt::Time now);

struct AlarmEntry {
    rt::Date activityDate = 0;
    rt::Time alarmTime = 0;
    rt::Time activityTime = 0;
    QString activityType;
    QString project;
    QString priority;
    QString status;
    QString contact;
    QString company;
    QString comments;
    QString contactOid;
    QString activityOid;
};
// The due alarms, latest activity time first (equal times in the order read).
std::vector<AlarmEntry> checkAlarms(
    abc::Context &records, const QString &userId, rt::Time lead, rt::Date today, rt::Time now, const Yield &yield = {});
// Sets ALARM "N" on the activity; 35 when it cannot be read.
store::Error clearAlarm(abc::Context &records, const QString &activityOid);

// The priority's short description ("MD9" code) and the status's text.
QString priorityText(abc::Context &records, const QString &code);
QString statusText(const QString &status);

} // namespace desk
