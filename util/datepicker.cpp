/*
 * Shows a month grid in a dialog and lets the user pick a day by mouse or move by month and year
 * with keys and spin boxes. The shown month and year are kept apart from the start date and the
 * chosen date, so browsing changes neither. Each move updates the shown month or year and then
 * calls refresh, which redraws title, spin boxes and cells from them. One event filter on the
 * dialog and its children handles keys and clicks, and the VQXAPI functions wrap the dialog for
 * callers.
 */
#include "util/datepicker.h"

#include "platform/rt/messages.h"
#include "util/mdihost.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace
{

const char *const kMonthNames[] = { "January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December" };

void mark(QLabel *cell, bool on)
{
    cell->setFrameStyle(on ? (QFrame::Panel | QFrame::Sunken) : QFrame::NoFrame);
    cell->setLineWidth(1);
}

} // namespace

CalendarPicker::CalendarPicker(rt::Date start, QWidget *parent)
    : QDialog(parent)
{
    // Without a date the calendar opens on today. The chosen date starts equal to the start date
    // and changes only when a day is clicked, so cancelling leaves it as it was.
    m_start = start == rt::kNoDate ? rt::today() : start;
    m_chosen = m_start;
    m_month = rt::monthOf(m_start);
    m_year = rt::yearOf(m_start);
    init();
    refresh(false);
}

void CalendarPicker::init()
{
    setWindowTitle(QStringLiteral("Calendar"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Month"), this));
    m_monthSpin = new QSpinBox(this);
    top->addWidget(m_monthSpin);
    top->addWidget(new QLabel(QStringLiteral("Year"), this));
    m_yearSpin = new QSpinBox(this);
    top->addWidget(m_yearSpin);
    for (QSpinBox *spin : { m_monthSpin, m_yearSpin }) {
        // Step 1 and no range of their own: the picker corrects what is entered.
        spin->setRange(-99999, 99999);
        // The value is reported when entry is finished, not per keystroke. Otherwise typing 2024
        // would first report 2, which refresh would reject with a message and turn into 1801.
        spin->setKeyboardTracking(false);
    }

    auto *panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *grid = new QGridLayout(panel);
    static const char *const kDayNames[] = { "Su", "Mo", "Tu", "We", "Th", "Fr", "Sa" };
    for (int c = 0; c < 7; ++c) {
        auto *head = new QLabel(QString::fromLatin1(kDayNames[c]), panel);
        head->setAlignment(Qt::AlignCenter);
        grid->addWidget(head, 0, c);
    }
    for (int k = 0; k < kCells; ++k) {
        auto *cell = new QLabel(panel);
        cell->setAlignment(Qt::AlignCenter);
        cell->setMinimumSize(24, 20);
        cell->installEventFilter(this);
        mark(cell, false);
        m_cells[k] = cell;
        grid->addWidget(cell, 1 + k / 7, k % 7);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(panel);

    connect(m_monthSpin, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_updating)
            setShownMonth(v);
    });
    connect(m_yearSpin, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_updating)
            setShownYear(v);
    });
    // The window takes its navigation keys and the right button before any control sees them.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    // Must come after all controls exist, since findChildren sees only those already created,
    // including the edit fields inside the spin boxes.
    installEventFilter(this);
}

int CalendarPicker::daysInMonth(int month, int year)
{
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        // Gregorian leap rule: 2000 and 2024 give 29, 1900 gives 28.
        return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28;
    default:
        return 31;
    }
}

// Cells are numbered from 1 here, while m_cells counts from 0; a number outside the grid gives an
// empty string.
QString CalendarPicker::cellText(int cell) const
{
    return cell >= 1 && cell <= kCells ? m_cells[cell - 1]->text() : QString();
}

QLabel *CalendarPicker::cell(int cell) const
{
    return cell >= 1 && cell <= kCells ? m_cells[cell - 1] : nullptr;
}

int CalendarPicker::markedCell() const
{
    for (int k = 0; k < kCells; ++k) {
        if (m_cells[k]->frameShadow() == QFrame::Sunken && m_cells[k]->frameShape() != QFrame::NoFrame)
            return k + 1;
    }
    return 0;
}

// Carries one year at most: 13 becomes January of the next year and 0 December of the one before.
// Larger values typed in the spin box end the same way, so 50 also gives January of the next year.
// The result is always 1 to 12, which the month name lookup in refresh relies on.
void CalendarPicker::normaliseMonth()
{
    if (m_month > 12) {
        m_month = 1;
        ++m_year;
    } else if (m_month < 1) {
        m_month = 12;
        --m_year;
    }
}

void CalendarPicker::moveMonths(int delta)
{
    m_month += delta;
    normaliseMonth();
    refresh(true);
}

void CalendarPicker::moveYears(int delta)
{
    m_year += delta;
    refresh(true);
}

void CalendarPicker::setShownMonth(int month)
{
    m_month = month;
    normaliseMonth();
    refresh(true);
}

void CalendarPicker::setShownYear(int year)
{
    m_year = year;
    refresh(true);
}

// Redraws everything from m_month and m_year. With testYear the year is first held within 1801 to
// 2099; the constructor passes false, so a start date outside that range opens without a message.
void CalendarPicker::refresh(bool testYear)
{
    if (testYear && m_year <= 1800) {
        m_year = 1801;
        rt::message(QStringLiteral("You cannot use the calendar for|dates before the year 1801"),
            QStringLiteral("Date Out Of Range"), rt::Icon::Information);
    } else if (testYear && m_year >= 2100) {
        m_year = 2099;
        rt::message(QStringLiteral("You cannot use the calendar for|dates after the year 2099"),
            QStringLiteral("Date Out Of Range"), rt::Icon::Information);
    }
    setWindowTitle(QString::fromLatin1(kMonthNames[m_month - 1]) + QLatin1Char(' ') + QString::number(m_year));

    // Setting the spin boxes fires valueChanged; the flag keeps that from calling refresh again
    // from inside itself.
    m_updating = true;
    m_monthSpin->setValue(m_month);
    m_yearSpin->setValue(m_year);
    m_updating = false;

    for (QLabel *c : m_cells)
        mark(c, false);
    const int first = rt::weekdayOf(rt::makeDate(m_year, m_month, 1));
    const int days = daysInMonth(m_month, m_year);
    for (int k = 1; k <= kCells; ++k) {
        // first is the number of blank cells before day 1. If it is 3, cell 4 holds day 1, under
        // We, and cells before it or past the month's end are cleared.
        const int day = k - first;
        m_cells[k - 1]->setText(day >= 1 && day <= days ? QString::number(day) : QString());
    }
    // The start date's day is marked in whatever month is shown, when that month has the day.
    const int startDay = rt::dayOf(m_start);
    // Day d sits in cell d + first, so its index is one less: day 10 with first 3 is index 12. A
    // start day of 31 leaves April unmarked.
    if (startDay >= 1 && days >= startDay)
        mark(m_cells[startDay + first - 1], true);
}

void CalendarPicker::chooseCell(int cell)
{
    const QString text = cellText(cell);
    // Blank cells outside the month are ignored and the dialog stays open.
    if (text.isEmpty())
        return;
    m_chosen = rt::makeDate(m_year, m_month, text.toInt());
    accept();
}

// Returning true stops the event, so arrow and page keys move the calendar even while a spin box
// has the focus. Left clicks that hit no day cell go on to their control.
bool CalendarPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            moveMonths(-1);
            return true;
        case Qt::Key_Right:
        case Qt::Key_Down:
            moveMonths(1);
            return true;
        case Qt::Key_PageUp:
            moveYears(-1);
            return true;
        case Qt::Key_PageDown:
            moveYears(1);
            return true;
        case Qt::Key_Escape:
            reject();
            return true;
        default:
            break;
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            reject();
            return true;
        }
        if (mouse->button() == Qt::LeftButton) {
            for (int k = 0; k < kCells; ++k) {
                if (watched == m_cells[k]) {
                    chooseCell(k + 1);
                    return true;
                }
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

rt::Date VQXAPI_CALENDAR(rt::Date date)
{
    CalendarPicker picker(date, QApplication::activeWindow());
    picker.exec();
    // The result of exec is not checked: cancelling returns normally, so callers cannot tell it
    // from choosing the start date.
    return picker.chosenDate();
}

rt::Date VQXAPI_CALENDAR(rt::Date date, const QString &title)
{
    CalendarPicker picker(date, QApplication::activeWindow());
    // Set after construction because the constructor's refresh writes its own title. The next
    // change of month or year replaces this one with the month name and year.
    picker.setWindowTitle(title);
    picker.exec();
    return picker.chosenDate();
}

rt::Date VQXAPI_CALENDAR2(rt::Date date)
{
    CalendarPicker picker(date);
    // The modal exec is used only when runInMainFrame returns false.
    if (!runInMainFrame(&picker))
        picker.exec();
    return picker.chosenDate();
}
