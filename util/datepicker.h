#pragma once

#include "platform/rt/date.h"

#include <QDialog>

class QLabel;
class QSpinBox;

// A month calendar that returns the day the user clicks, or the start date on Esc, a right click
// or any other close. An omitted or 0 date starts on today. VQXAPI_CALENDAR opens a pop-up
// window, VQXAPI_CALENDAR2 a window inside the main frame (a pop-up when there is none).
rt::Date VQXAPI_CALENDAR(rt::Date date = rt::kNoDate);
rt::Date VQXAPI_CALENDAR2(rt::Date date = rt::kNoDate);
// The pop-up under the caller's title until the user moves to another month.
rt::Date VQXAPI_CALENDAR(rt::Date date, const QString &title);

class CalendarPicker : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kCells = 37;

    explicit CalendarPicker(rt::Date start, QWidget *parent = nullptr);

    // The day clicked, or the start date when the window closed otherwise.
    rt::Date chosenDate() const { return m_chosen; }
    rt::Date startDate() const { return m_start; }
    int shownMonth() const { return m_month; }
    int shownYear() const { return m_year; }
    // Cells 1 to 37, Sunday first: the day number shown, or an empty text.
    QString cellText(int cell) const;
    QLabel *cell(int cell) const;
    // The marked cell (the start date's day), 0 when none is marked.
    int markedCell() const;
    QSpinBox *monthSpin() const { return m_monthSpin; }
    QSpinBox *yearSpin() const { return m_yearSpin; }

    // Moves and choices as the keys, spin boxes and clicks make them.
    void moveMonths(int delta);
    void moveYears(int delta);
    void setShownMonth(int month);
    void setShownYear(int year);
    void chooseCell(int cell);

    static int daysInMonth(int month, int year);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void init();
    void refresh(bool testYear);
    void normaliseMonth();

    rt::Date m_start = rt::kNoDate;
    rt::Date m_chosen = rt::kNoDate;
    int m_month = 1;
    int m_year = 1801;
    bool m_updating = false;
    QSpinBox *m_monthSpin = nullptr;
    QSpinBox *m_yearSpin = nullptr;
    QLabel *m_cells[kCells] = {};
};
