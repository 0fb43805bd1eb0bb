#pragma once

#include "objects/contacts/activity.h"

#include <QString>

#include <cstdint>
#include <vector>

class CActivitySelection;
class CRPTTITLE;

namespace ui
{
class WindowContext;
}

// The option prompt of the activity reports and day calendars, modal on `context`: fills the
// criteria of `activities` on OK and returns 0; Cancel or the close box returns 1 and changes
// nothing. "Report Properties" edits `title`.
std::int16_t GetDate1(ui::WindowContext &context, const QString &caption, CRPTTITLE &title, CActivitySelection &activities);
// GetDate1, then the activity object made ready to select what it answered: INIT on the system
// object, read by date, into CONTACTACTQ (`toQueue`) or the work table, the marked contacts in OID
// order. 1 when the prompt was cancelled.
std::int16_t promptForActivities(
    ui::WindowContext &context, const QString &caption, CRPTTITLE &title, CActivitySelection &activities, bool toQueue);
// Valid_Contact_Selective over `contacts`, which holds the contacts marked when it closes.
void selectContactsInto(ui::WindowContext &context, std::vector<CCONTACTACTOBJ::SelectedContact> &contacts);
