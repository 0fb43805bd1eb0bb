#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The company list "Company Profiles" (BrowseCompany): five tabs over the CRM companies with their
// head-office address, numbers, e-mail and web address, marks, and the way to the company form.
// Started on a context of its own.
std::unique_ptr<ui::WindowManager> makeBrowseCompany(ui::WindowContext &context);
