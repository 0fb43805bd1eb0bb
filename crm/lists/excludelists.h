#pragma once

// The exclude lists of a module (the dispatcher's command 21) and their two forms.

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmcrm
{
std::unique_ptr<ui::WindowManager> makeBrowseExcludeList(ui::WindowContext &context, const QString &module);
// The forms, on the caller's context with GLOBALREQUEST set; the KM_MEXH buffer holds the list.
void UpdateExcludeList(ui::WindowContext &context, const QString &module);
void UpdateExcludeListDetail(ui::WindowContext &context);
} // namespace kmcrm
