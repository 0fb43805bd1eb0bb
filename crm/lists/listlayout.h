#pragma once

#include <QString>

#include <functional>

class QAbstractButton;
class QBoxLayout;
class QVBoxLayout;

namespace ui
{
class WindowManager;
}

namespace kmcrm
{

// Takes the items [first, last) out of `from` into a column of their own, so that two lists can
// stand side by side; a list keeps growing with the window.
QVBoxLayout *layoutColumn(QBoxLayout *from, int first, int last);

// Gives a list's controls ("Tabs", "Find", "List") names of their own after the prefix, so that two
// lists can share a window; `dropButtons` takes away the standard buttons of the list that does not
// end the window.
void renameListControls(ui::WindowManager &window, const QString &prefix, bool dropButtons);

// A button of the window in the row of its "Close", before it.
QAbstractButton *buttonBeforeClose(
    ui::WindowManager &window, const QString &name, const QString &text, std::function<void()> action);

} // namespace kmcrm
