#pragma once

#include "platform/rt/date.h"

#include <QString>

#include <array>
#include <memory>

namespace abc
{
class Context;
}
namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// "Perform Marketing Plan Action": the user's pending plan actions of a date range, counted by the
// kind of their step, with a run for each kind.
namespace kmtrade
{

// The due actions by the kind of their step, kinds 1 to 5.
using PerformCounts = std::array<long, 5>;

// The actions of `user` not done, dated first..last, counted by their step's kind in one grouped
// query (an action whose step is gone counts nowhere).
PerformCounts countPerformActions(abc::Context &db, const QString &user, rt::Date first, rt::Date last);

std::unique_ptr<ui::WindowManager> makeMarketingPlanPerform(ui::WindowContext &context);
// Registers the window with the plan list's "Perform" (and takes it away with false).
void registerMarketingPlanPerform(bool on);

} // namespace kmtrade
