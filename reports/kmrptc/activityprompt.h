#pragma once

#include <QString>

#include <cstdint>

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
