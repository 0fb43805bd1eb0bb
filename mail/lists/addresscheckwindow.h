#pragma once

// The address validation windows: the mode prompt and the check window (the dispatcher's command
// 12), and the hand-over of every address to the outside address checker (command 4).

#include <QString>

#include <cstdint>
#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The mode prompt: 1 syntax check, 2 DNS check, 0 cancelled.
std::int16_t ValidateEmailAddress();
// The check window for mode "1" or "2".
std::unique_ptr<ui::WindowManager> makeValidateEmailAddressProcess(ui::WindowContext &context, const QString &mode);
// The address checker's window.
std::unique_ptr<ui::WindowManager> makeMailListVerify(ui::WindowContext &context);
