#pragma once

namespace ui
{
class WindowContext;
}

namespace kmtrade
{

// The window "Recalculate Sales Order Balance", modal on the sales-order list's context: by date
// from the start of the current period, or the order in the ORDER buffer by its number. The run
// goes in time slices with Cancel live; the ORDER buffer is left as it was.
void RecalcSalesOrderBal(ui::WindowContext &context);

} // namespace kmtrade
