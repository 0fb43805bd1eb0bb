#pragma once

namespace ui
{
class WindowContext;
}

namespace kmtrade
{

// "Generate Delivery Order": delivery orders for a range of sales orders, its defaults from the order
// in the ORDER buffer (the order highlighted in the list).
void GenerateDO(ui::WindowContext &context);

} // namespace kmtrade
