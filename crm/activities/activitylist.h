#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The list of the CRM's activities ("Activities"): by date, by assignee, today's, and six tabs of a
// configured type and set of statuses. To-dos are never listed; activities of the working date are
// drawn in red. Insert, change and delete go through the activity form.
std::unique_ptr<ui::WindowManager> makeBrowseActivity(ui::WindowContext &context);
int BrowseActivity();
