#pragma once

#include "desk/activities.h"
#include "platform/ui/window.h"

#include <QString>

#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QTabWidget;
class QTableWidget;

// "Calendar": the user's activities by day, week and month, for the user, all users or a selected
// user; adds, changes and deletes them through the activity form and opens the list of a slot or a
// day where it holds more than one.
class ActivityCalendarWindow : public ui::WindowManager
{
public:
    enum Tab { DayTab = 0, WeekTab = 1, MonthTab = 2 };

    explicit ActivityCalendarWindow(ui::WindowContext &context);
    ~ActivityCalendarWindow() override;

    rt::Level Init() override;
    void Kill() override;

    // What the window shows, for tests and the tab hand-over.
    rt::Date chosenDate() const { return m_date; }
    void setChosenDate(rt::Date date);
    const std::vector<desk::DayRow> &dayRows() const { return m_day; }
    const std::vector<desk::WeekRow> &weekRows() const { return m_weekRows; }
    const std::array<rt::Date, 7> &week() const { return m_week; }
    const desk::MonthGrid &grid() const { return m_grid; }
    // The WKMTMP6 file of this window.
    const QString &gridFile() const { return m_gridFile; }
    void showTab(Tab tab);
    Tab currentTab() const;
    // Current day-list row (0..47), week cell (row 0..47, column 0 time, 1 Monday .. 7 Sunday), grid
    // cell (1..42).
    void selectDayRow(int row);
    int dayRow() const;
    void selectWeekCell(int row, int column);
    int weekRow() const;
    int weekColumn() const;
    void selectMonthCell(int cell);
    int monthCell() const;
    void setUserChoice(std::int16_t choice);

private:
    QWidget *buildDayTab();
    QWidget *buildWeekTab();
    QWidget *buildMonthTab();
    desk::ActivityFilter filter(bool contactModuleOnly) const;
    void fillDay();
    void setDayPanel();
    void fillWeek();
    void fillMonth();
    void refresh();
    void tabChanged(int index);
    rt::Date weekColumnDate() const;
    rt::Date monthCellDate() const;
    bool pickDate();

    // Actions.
    void dayInsert();
    void dayChange();
    void dayDelete();
    void dayOpen();
    void weekInsert();
    void weekChangeOrDelete(bool erase);
    void weekOpen();
    void monthUpdate();
    void monthStep(int months);
    void choiceChanged(int choice);
    void selectUser(bool sayWhenNone);

    // Runs the activity form: a new activity at (date, time), or the request on an activity by OID.
    void insertActivity(rt::Date date, rt::Time time);
    void editActivity(const QString &oid, std::int32_t request);
    void slotList(rt::Date date, rt::Time from, rt::Time to);

    rt::Date m_date = 0;
    std::int16_t m_choice = desk::ChoiceUser;
    QString m_selectedUser;
    std::array<rt::Date, 7> m_week {};
    int m_lastTab = -1;
    int m_shownTab = 0;
    int m_weekClickedColumn = 0;
    QString m_gridFile;
    std::vector<desk::DayRow> m_day;
    std::vector<desk::WeekRow> m_weekRows;
    desk::MonthGrid m_grid {};

    QTabWidget *m_tabs = nullptr;
    QTableWidget *m_dayList = nullptr;
    QTableWidget *m_weekList = nullptr;
    QTableWidget *m_monthList = nullptr;
    QLabel *m_dayName = nullptr;
    QLabel *m_dayNumber = nullptr;
    QLabel *m_longDate = nullptr;
    QButtonGroup *m_choices = nullptr;
};

// BrowseActivityCalendar: the factory the dispatcher starts on a context of its own.
std::unique_ptr<ui::WindowManager> makeBrowseActivityCalendar(ui::WindowContext &context);

// "Activities": the activities of one date between two times (both included), to-dos left out; the
// "User" tab shows the list user's only. Runs modally on the caller's context.
void BrowseActivityDay(ui::WindowContext &context, const QString &user, std::int16_t choice, rt::Date date,
    rt::Time from, rt::Time to);

// The rows BrowseActivityDay lists: OIDs in key order; with `user`, that user's only.
std::vector<QString> activityDayRows(
    abc::Context &records, rt::Date date, rt::Time from, rt::Time to, const std::optional<QString> &user);
