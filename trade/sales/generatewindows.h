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

// "Create Delivery Order items from Sales Order": copies lines of the customer's approved orders into
// the stock document `tranNo`, which the STC_HDR buffer holds (its customer in the COMPANY buffer).
void GetSOItemforDO(ui::WindowContext &context, double tranNo);

} // namespace kmtrade
