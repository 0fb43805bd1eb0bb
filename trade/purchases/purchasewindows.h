#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

// The purchase-order windows: the list (on a context of its own) with its order form, line form,
// goods-received generation, duplicate and print choices (on the list's context), and the supplier
// query (on a context of its own).

std::unique_ptr<ui::WindowManager> makeBrowsePurchaseOrder(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeQ_SupplierPO(ui::WindowContext &context);
// The order in the PURORD buffer, for the request in GLOBALREQUEST.
void UpdatePO(ui::WindowContext &context);
// The line in the PUITEM buffer of the order in the PURORD buffer.
void UpdatePOItem(ui::WindowContext &context);
// Goods received for a range of orders, starting from the order in the PURORD buffer.
void GenerateGRN(ui::WindowContext &context);
// Copies the order in the PURORD buffer under a new number.
void DuplicatePO(ui::WindowContext &context);
// The window "Print Reports" for the order in the PURORD buffer.
void PrintPOMenu(ui::WindowContext &context);

} // namespace kmtrade
