#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// "Email Header Viewer": the mail waiting on the servers of the user's accounts, listed from their
// headers, to be marked by hand or by a criterion and then deleted on the servers or downloaded
// into a chosen work-group folder.
std::unique_ptr<ui::WindowManager> makeEmailHeaderViewer(ui::WindowContext &context);
// Opens the viewer on a context of its own; its thread number, 0 when it did not open.
int EmailHeaderViewer();
