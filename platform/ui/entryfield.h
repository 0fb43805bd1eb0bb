#pragma once

class QWidget;

namespace ui
{

// A control the user types or chooses a value in (a one-line entry, a drop list, a number box, a
// text), not read only.
bool isEntryField(const QWidget *w);
// The first entry field of `window` that Tab reaches, on the tab showing; none when it has none.
QWidget *firstEntryField(QWidget &window);

} // namespace ui
