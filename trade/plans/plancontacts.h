#pragma once

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// "Contacts with Marketing Plans Assigned": the contacts that have plan actions, and the actions of
// the one selected.
std::unique_ptr<ui::WindowManager> makeMarketingPlanContact(ui::WindowContext &context);
// The action form for the request in GLOBALREQUEST, on the context's KM_MKTA buffer; `action` is
// the step's action text as the calling list read it.
void UpdateMarketingAction(ui::WindowContext &context, const QString &action = {});

} // namespace kmtrade
