#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// Everything the system holds about the contact chosen in a list of all contacts ("View Activities
// By Contact"): activities, marketing-plan steps, broadcasts and quick letters sent, mails, member
// groups, mailing lists, documents, notes, sales of the linked customer account and the merged
// history.
std::unique_ptr<ui::WindowManager> makeViewActivitybyContact(ui::WindowContext &context);
int ViewActivitybyContact();
