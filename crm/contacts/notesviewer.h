#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The "active view" windows beside the contact and company lists: the notes of the record
// highlighted in the list, followed through events 1154 and 1159.
std::unique_ptr<ui::WindowManager> makeViewContactNotes(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeViewCompanyNotes(ui::WindowContext &context);

// Start the viewer on a context of its own unless one of its kind runs already.
void startContactNotes();
void startCompanyNotes();
