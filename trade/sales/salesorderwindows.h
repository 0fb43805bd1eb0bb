#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// The sales-order windows: the list (on a context of its own), the order form and its line form
// (on the list's context), the duplicate tool and the print menu.

std::unique_ptr<ui::WindowManager> makeBrowseSalesOrder(ui::WindowContext &context);
void BrowseSalesOrder(ui::WindowContext &context);
// The order in the ORDER buffer, for the request in GLOBALREQUEST.
void UpdateSalesOrder(ui::WindowContext &context);
// The line in the ORDITEM buffer of the order in the ORDER buffer.
void UpdateSalesItem(ui::WindowContext &context);
// Copies the order in the ORDER buffer into a new number.
void DuplicateSalesOrder(ui::WindowContext &context);
// The window "Print Reports" for the order in the ORDER buffer.
void PrintSalesOrderMenu(ui::WindowContext &context);

} // namespace kmtrade
