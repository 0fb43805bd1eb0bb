#pragma once

// The users' mail-server accounts ("Email Servers") and the receive-side exclude list ("Message
// Exclude List"), each a list with its form.

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmcrm
{
std::unique_ptr<ui::WindowManager> makeBrowseMailServer(ui::WindowContext &context);
// The account form, on the caller's context with GLOBALREQUEST set and the KM_WSVR buffer loaded.
void UpdateMailServer(ui::WindowContext &context);

std::unique_ptr<ui::WindowManager> makeBrowseMailExcludeList(ui::WindowContext &context);
void UpdateMailExcludeList(ui::WindowContext &context);
} // namespace kmcrm
