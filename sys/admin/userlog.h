#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// "User System Activity Log": the user log, read only, by date or by user id. The list reads by
// key position a batch at a time, so a log of years opens at once.
std::unique_ptr<ui::WindowManager> makeBrowseUserLog(ui::WindowContext &context);
