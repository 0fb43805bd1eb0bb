#pragma once

#include "objects/contacts/activity.h"
#include "reports/kmrpta.h"

#include <QString>

#include <memory>
#include <vector>

namespace report
{
class ReportProcedure;
}

// The day calendars: every activity day of the selection as a grid of its time slots.
// Hours24 (R_CalendarDay1): 48 half hours from midnight, one column. Hours12 (R_CalendarDay2): 48
// quarter hours from the chosen start, with the day's other activities beside them. Hours9
// (R_CalendarDay3): 36 quarter hours, the same two columns on a landscape page.
enum class DayCalendarKind { Hours24 = 1, Hours12 = 2, Hours9 = 3 };

// The slots of one day, filled an activity at a time.
class DayCalendarGrid
{
public:
    DayCalendarGrid(DayCalendarKind kind, rt::Time startTime, bool printContactName);

    int rowCount() const { return int(m_start.size()); }
    // A row's start time (0: the row has none, past midnight).
    rt::Time rowStart(int row) const { return m_start.at(std::size_t(row)); }
    // The row an activity starting at `time` goes into; -1 for none.
    int rowOf(rt::Time time) const;
    void clear();
    // `priority` is the priority code as printed (5 characters at most).
    void add(const CCONTACTACTOBJ::ContactAct &act, const QString &priority);

    // The type text of a row (the activity type alone on the 24-hour calendar, joined with the
    // priority by "/" on the others), the 24-hour calendar's priority, and the description.
    const QString &typeText(int row) const { return m_type.at(std::size_t(row)); }
    const QString &priorityText(int row) const { return m_priority.at(std::size_t(row)); }
    const QString &description(int row) const { return m_desc.at(std::size_t(row)); }
    // The day's activities that fall in no row (the two-column calendars).
    const QString &other() const { return m_other; }

private:
    DayCalendarKind m_kind;
    bool m_printContactName;
    std::vector<rt::Time> m_start;
    std::vector<QString> m_type;
    std::vector<QString> m_priority;
    std::vector<QString> m_desc;
    QString m_other;
};

// A time as the calendars print it: hours and minutes with AM or PM ("9:00PM"); empty for none.
QString calendarTimeText(rt::Time time);

// What a calendar run prints: the selected activities (CONTACTACTQ) and the prompt's answers.
struct DayCalendarRun {
    DayCalendarKind kind = DayCalendarKind::Hours12;
    QString title;
    rt::Time startTime = 8 * 360000 + 1;
    bool printContactName = true;
    std::vector<CCONTACTACTOBJ::ContactAct> activities;
};

std::unique_ptr<report::ReportProcedure> makeDayCalendar(DayCalendarRun run);

// The procedures of the three calendars, and of the chooser "Print Calendar". `start` starts the
// chosen calendar (by default on a context of its own); tests pass their own.
ReportCommand dayCalendarCommand(DayCalendarKind kind);
using CalendarStarter = std::function<void(DayCalendarKind)>;
ReportCommand calendarListCommand(CalendarStarter start = {});
