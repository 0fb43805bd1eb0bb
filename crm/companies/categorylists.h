#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The companies and the contacts listed by the codes that classify them ("Companies By
// Category/Group", "Contacts By Category/Type/Relationship"), each on a context of its own.
std::unique_ptr<ui::WindowManager> makeViewCompanyByCategory(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeViewContactByCategory(ui::WindowContext &context);
