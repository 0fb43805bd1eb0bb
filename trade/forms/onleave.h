#pragma once

#include <functional>

class QWidget;

namespace ui
{
class WindowManager;
} // namespace ui

namespace kmtrade
{

// Runs `action` whenever the user leaves `control`, when it is an entry: a document's field rules.
void onLeave(QWidget *control, std::function<void()> action);
// The same for the entry named `field` of `window`.
void onLeave(const ui::WindowManager &window, const char *field, std::function<void()> action);

} // namespace kmtrade
