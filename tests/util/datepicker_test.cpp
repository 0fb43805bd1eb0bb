/*
 * Drives a month calendar dialog in two ways. Most tests build the picker directly, send it keys,
 * clicks or spin box values, and read back its title, cells and dates. The last two go through
 * calls that block until the picker closes, so a polling timer is armed beforehand and acts from
 * inside the modal event loop. Cells count from 1 with Sunday first, so a day's cell is its number
 * plus the empty cells before the 1st.
 */
#include "util/datepicker.h"

#include "platform/rt/messages.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Runs `drive` on the picker once the modal call has opened it.
void whenPickerOpens(std::function<void(CalendarPicker *)> drive)
{
    // Must be armed before the blocking call, whose own event loop is what makes the timer fire.
    // It has no parent and deletes itself once the picker has been driven.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, drive] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *picker = qobject_cast<CalendarPicker *>(w);
            if (!picker) {
                // A picker opened inside the main frame is not a top-level widget, so it is
                // reached through the MDI subwindow that holds it.
                if (auto *sub = w->findChild<QMdiSubWindow *>())
                    picker = qobject_cast<CalendarPicker *>(sub->widget());
            }
            // If the picker is not visible yet, nothing happens and the next tick looks again.
            if (picker && picker->isVisible()) {
                // Stopped before driving, so that events run by the driver cannot enter it a
                // second time. Deletion is deferred because this lambda belongs to the timer's
                // connection and is still running.
                timer->stop();
                timer->deleteLater();
                drive(picker);
                return;
            }
        }
    });
    timer->start();
}

void press(CalendarPicker &picker, Qt::Key key)
{
    // Keys go to the month spin box and not to the dialog. A spin box would use Up and Down to
    // step its own value, so the picker has to take these keys first.
    QTest::keyClick(picker.monthSpin(), key);
}

QString monthOf(const CalendarPicker &p)
{
    return p.windowTitle();
}

} // namespace

TEST(CalendarPicker, OpensOnTheStartMonthWithItsDayMarked)
{
    CalendarPicker picker(rt::makeDate(2006, 3, 15));
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("March 2006"));
    EXPECT_EQ(picker.monthSpin()->value(), 3);
    EXPECT_EQ(picker.yearSpin()->value(), 2006);
    // 1 March 2006 is a Wednesday: cells 1 to 3 are empty.
    EXPECT_EQ(picker.cellText(3), QString());
    EXPECT_EQ(picker.cellText(4), QStringLiteral("1"));
    EXPECT_EQ(picker.cellText(34), QStringLiteral("31"));
    EXPECT_EQ(picker.cellText(35), QString());
    // Three empty cells come before the 1st, so the 15th is in cell 18, just as the 31st is in
    // cell 34.
    EXPECT_EQ(picker.markedCell(), 18);
}

TEST(CalendarPicker, ZeroStartsOnToday)
{
    // Passing 0 as the start date stands for the current day, which startDate() then reports as a
    // real date.
    const rt::Date today = rt::today();
    CalendarPicker picker(0);
    EXPECT_EQ(picker.startDate(), today);
    EXPECT_EQ(picker.shownMonth(), rt::monthOf(today));
    EXPECT_EQ(picker.cellText(picker.markedCell()), QString::number(rt::dayOf(today)));
}

TEST(CalendarPicker, MarksTheStartDayOnlyInMonthsThatHaveIt)
{
    CalendarPicker picker(rt::makeDate(2006, 1, 31));
    // January 2006 begins on a Sunday, so cell and day numbers are equal.
    EXPECT_EQ(picker.markedCell(), 31);
    press(picker, Qt::Key_Right);
    EXPECT_EQ(monthOf(picker), QStringLiteral("February 2006"));
    EXPECT_EQ(picker.cellText(31), QStringLiteral("28"));
    EXPECT_EQ(picker.cellText(32), QString());
    // Cell 0 means that no day is marked. The 31st is not moved to the 28th, and the mark returns
    // in March, so the start day has to be kept apart from the month shown.
    EXPECT_EQ(picker.markedCell(), 0);
    press(picker, Qt::Key_Right);
    EXPECT_EQ(monthOf(picker), QStringLiteral("March 2006"));
    EXPECT_EQ(picker.cellText(picker.markedCell()), QStringLiteral("31"));
}

TEST(CalendarPicker, LeapYears)
{
    // Century years are leap years only when 400 divides them: 2000 is, 1900 is not.
    EXPECT_EQ(CalendarPicker::daysInMonth(2, 2000), 29);
    EXPECT_EQ(CalendarPicker::daysInMonth(2, 1900), 28);
    EXPECT_EQ(CalendarPicker::daysInMonth(2, 2004), 29);
    EXPECT_EQ(CalendarPicker::daysInMonth(2, 2005), 28);
    CalendarPicker picker(rt::makeDate(2000, 2, 10));
    // 1 February 2000 is a Tuesday.
    EXPECT_EQ(picker.cellText(31), QStringLiteral("29"));
    EXPECT_EQ(picker.cellText(32), QString());
}

TEST(CalendarPicker, KeysMoveByMonthsAndYears)
{
    rt::ScriptedMessages boxes;
    CalendarPicker picker(rt::makeDate(2006, 1, 10));
    // Left and Up go back a month, Down goes forward one, and the page keys move by a year.
    // December 2005 to January 2006 and back shows the year following the month.
    press(picker, Qt::Key_Left);
    EXPECT_EQ(monthOf(picker), QStringLiteral("December 2005"));
    press(picker, Qt::Key_Down);
    EXPECT_EQ(monthOf(picker), QStringLiteral("January 2006"));
    press(picker, Qt::Key_Up);
    EXPECT_EQ(monthOf(picker), QStringLiteral("December 2005"));
    press(picker, Qt::Key_PageDown);
    EXPECT_EQ(monthOf(picker), QStringLiteral("December 2006"));
    press(picker, Qt::Key_PageUp);
    press(picker, Qt::Key_PageUp);
    EXPECT_EQ(monthOf(picker), QStringLiteral("December 2004"));
    EXPECT_EQ(picker.yearSpin()->value(), 2004);
    // Moves inside the allowed years must not raise a message.
    EXPECT_EQ(boxes.count(), 0);
}

TEST(CalendarPicker, StaysWithinTheYears1801To2099)
{
    rt::ScriptedMessages boxes;
    CalendarPicker early(rt::makeDate(1801, 1, 5));
    // The step to 1800 raises the message and the year is put back to 1801.
    press(early, Qt::Key_PageUp);
    EXPECT_EQ(monthOf(early), QStringLiteral("January 1801"));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().title, QStringLiteral("Date Out Of Range"));
    EXPECT_EQ(boxes.last().lines(),
        (QStringList {
            QStringLiteral("You cannot use the calendar for"), QStringLiteral("dates before the year 1801") }));
    press(early, Qt::Key_Left);
    EXPECT_EQ(monthOf(early), QStringLiteral("December 1801")); // only the year is corrected
    EXPECT_EQ(boxes.count(), 2);

    CalendarPicker late(rt::makeDate(2099, 12, 5));
    press(late, Qt::Key_PageDown);
    EXPECT_EQ(monthOf(late), QStringLiteral("December 2099"));
    // value(1) gives an empty string if the message has a single line, so the test fails there
    // without an index error.
    EXPECT_EQ(boxes.last().lines().value(1), QStringLiteral("dates after the year 2099"));
}

TEST(CalendarPicker, SpinBoxesCarryOverMonths)
{
    CalendarPicker picker(rt::makeDate(2006, 6, 1));
    // The spin box has to accept 13 and 0, one step beyond the real months, because those values
    // carry into the next or previous year. Afterwards it shows the wrapped month, here 1.
    picker.monthSpin()->setValue(13);
    EXPECT_EQ(monthOf(picker), QStringLiteral("January 2007"));
    EXPECT_EQ(picker.monthSpin()->value(), 1);
    picker.monthSpin()->setValue(0);
    EXPECT_EQ(monthOf(picker), QStringLiteral("December 2006"));
    picker.yearSpin()->setValue(2010);
    EXPECT_EQ(monthOf(picker), QStringLiteral("December 2010"));
}

TEST(CalendarPicker, ClickingADayReturnsItAndEmptyCellsAreIgnored)
{
    // October 2005 begins on a Saturday and fills all 37 cells.
    CalendarPicker picker(rt::makeDate(2005, 10, 20));
    picker.show();
    EXPECT_EQ(picker.cellText(7), QStringLiteral("1"));
    // With six empty cells in front, day 31 needs cell 37, the highest any month can reach.
    EXPECT_EQ(picker.cellText(37), QStringLiteral("31"));
    QTest::mouseClick(picker.cell(1), Qt::LeftButton);
    EXPECT_TRUE(picker.isVisible());
    // The result is 0 both before a choice and after a rejection, so the visibility check is what
    // shows that the dialog is still open.
    EXPECT_EQ(picker.result(), 0);
    press(picker, Qt::Key_Right);
    QTest::mouseClick(picker.cell(5), Qt::LeftButton); // November 2005 begins on a Tuesday
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.chosenDate(), rt::makeDate(2005, 11, 3));
}

TEST(CalendarPicker, EscapeAndRightClickReturnTheStartDate)
{
    const rt::Date start = rt::makeDate(2006, 4, 12);
    {
        CalendarPicker picker(start);
        picker.show();
        // Moves to May first, to show that Escape gives back the original date and not one from
        // the month on view.
        press(picker, Qt::Key_Right);
        press(picker, Qt::Key_Escape);
        EXPECT_EQ(picker.result(), QDialog::Rejected);
        EXPECT_EQ(picker.chosenDate(), start);
    }
    {
        CalendarPicker picker(start);
        picker.show();
        // Cell 20 holds 14 April, since the month begins in cell 7. The right button must not
        // choose that day, so the 12th comes back.
        QTest::mouseClick(picker.cell(20), Qt::RightButton);
        EXPECT_FALSE(picker.isVisible());
        EXPECT_EQ(picker.chosenDate(), start);
    }
}

TEST(CalendarCall, PopUpReturnsTheDayClicked)
{
    // Page Down leads to August 2007, where three empty cells put the 7th in cell 10.
    whenPickerOpens([](CalendarPicker *picker) {
        QTest::keyClick(picker->monthSpin(), Qt::Key_PageDown);
        QTest::mouseClick(picker->cell(10), Qt::LeftButton); // 1 August 2007 is a Wednesday
    });
    EXPECT_EQ(VQXAPI_CALENDAR(rt::makeDate(2006, 8, 1)), rt::makeDate(2007, 8, 7));

    // Closing the window counts as cancelling and returns the date passed in.
    whenPickerOpens([](CalendarPicker *picker) { picker->close(); });
    EXPECT_EQ(VQXAPI_CALENDAR(rt::makeDate(2006, 8, 1)), rt::makeDate(2006, 8, 1));
}

TEST(CalendarCall, ChildWindowOfTheMainFrame)
{
    // The call below receives only a date, so it has to find this frame and its MDI area without
    // help.
    QMainWindow frame;
    auto *area = new QMdiArea;
    frame.setCentralWidget(area);
    frame.show();
    bool inFrame = false;
    whenPickerOpens([&](CalendarPicker *picker) {
        // Has to be read while the picker is open. The captured reference stays valid because the
        // call does not return before the picker is done.
        inFrame = qobject_cast<QMdiSubWindow *>(picker->parentWidget()) != nullptr;
        QTest::mouseClick(picker->cell(1), Qt::LeftButton); // 1 January 2006 is a Sunday
    });
    EXPECT_EQ(VQXAPI_CALENDAR2(rt::makeDate(2006, 1, 20)), rt::makeDate(2006, 1, 1));
    EXPECT_TRUE(inFrame);
    // Lets pending events run, so the area is checked after the picker's subwindow has been
    // removed.
    QApplication::processEvents();
    EXPECT_TRUE(area->subWindowList().isEmpty());

    whenPickerOpens([](CalendarPicker *picker) { QTest::keyClick(picker->monthSpin(), Qt::Key_Escape); });
    EXPECT_EQ(VQXAPI_CALENDAR2(rt::makeDate(2006, 1, 20)), rt::makeDate(2006, 1, 20));
}
