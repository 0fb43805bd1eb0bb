#pragma once

#include "platform/rt/date.h"

namespace ui
{
class WindowContext;
}

namespace kmtrade
{

// "Marketing Plan - Letter": the user's pending letter actions of first..last into the mail-merge
// text file, or merged from their letter documents and printed or left open.
void MarketingPlanLetter(ui::WindowContext &context, rt::Date first, rt::Date last);

} // namespace kmtrade
