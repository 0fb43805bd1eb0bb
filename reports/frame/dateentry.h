#pragma once

#include "platform/rt/date.h"

#include <QString>

class QAbstractButton;
class QBoxLayout;
class QLineEdit;

namespace ui
{
class WindowManager;
}

// The date entry every prompt shares: typed and shown in the user's date picture, whose layout
// ("DD/MM/YYYY") it shows while it is empty, with a calendar button "..." beside it that starts on
// the date typed (today when the text reads as none) and puts the day chosen back in the picture.
struct DateEntryOptions {
    // The calendar button's name; blank: the entry's name followed by "_CAL".
    QString button;
    // The calendar the button opens: a pop-up (the default), or VQXAPI_CALENDAR2's window in the frame.
    rt::Date (*calendar)(rt::Date) = nullptr;
    // The entry's tip.
    QString tip;
    // Accepting a text that reads as no date says so and keeps the text and the focus there.
    bool checked = false;
};

// Makes `entry` a date entry of `window` and adds its calendar button to `row`; the button.
QAbstractButton *makeDateEntry(
    ui::WindowManager &window, QLineEdit *entry, QBoxLayout *row, const DateEntryOptions &options = {});

// A date entry named `name` showing `value` (blank for no date), added to `row` with its button
// after it; `button`, when given, gets the button.
QLineEdit *addDateEntry(ui::WindowManager &window, QBoxLayout *row, const QString &name, rt::Date value = rt::kNoDate,
    const DateEntryOptions &options = {}, QAbstractButton **button = nullptr);

// A date in the user's picture as an entry shows it; blank for no date.
QString dateEntryText(rt::Date date);
// An entry's text as a date in the user's picture; 0 when blank or not a date.
rt::Date dateEntryValue(const QLineEdit *entry);
