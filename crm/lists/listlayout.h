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

// A button of the window in the row of its "Close", before it.
QAbstractButton *buttonBeforeClose(
    ui::WindowManager &window, const QString &name, const QString &text, std::function<void()> action);

} // namespace kmcrm
