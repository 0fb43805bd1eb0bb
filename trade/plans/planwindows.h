#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The marketing plans: the plan list ("Marketing Plans"), the plan form with its steps, the step
// form and the schedule window of a step.
namespace kmtrade
{

std::unique_ptr<ui::WindowManager> makeBrowseMarketingPLan(ui::WindowContext &context);
void BrowseMarketingPLan(ui::WindowContext &context);
// The plan form for the request in GLOBALREQUEST, on the context's KM_MKTP buffer.
void UpdateMarketingPlan(ui::WindowContext &context);
// The step form for the request in GLOBALREQUEST, on the context's KM_MKTS buffer; a new step
// belongs to the plan `planOid`.
void UpdateMarketingStep(ui::WindowContext &context, const QString &planOid);
// "Schedule Marketing Step": true when OK wrote the four values back.
bool MarketingPlanSchedule(
    ui::WindowContext &context, std::int16_t &months, std::int16_t &weeks, std::int16_t &days, std::int16_t &rule);

// The window that performs plan actions, which the list's "Perform" starts; registered by the
// library that holds it. Without one, "Perform" says it is not available.
void setMarketingPlanPerform(std::function<void()> start);

} // namespace kmtrade
