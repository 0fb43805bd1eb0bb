#pragma once

#include "platform/rt/date.h"

#include <QString>

namespace ui
{
class FormWindow;
}

// What the plan, step and action forms share: their user entry with its lookup, and a calendar
// button beside a date.
namespace kmtrade
{

// A user id typed into `field` is looked up among the users; one that is none opens "Select a
// User", whose choice replaces it. False when the selection was cancelled: the focus is back in
// the entry. A blank id is accepted.
bool acceptUserField(ui::FormWindow &form, const QString &field);
// The lookup button of a user entry: opens the selection at once.
void addUserLookup(ui::FormWindow &form, const QString &field);
// A date as the plan windows show it: the system's date picture; blank for no date.
QString planDateText(rt::Date date);
// A calendar button beside the date entry of `field`.
void addCalendarButton(ui::FormWindow &form, const QString &field);

} // namespace kmtrade
