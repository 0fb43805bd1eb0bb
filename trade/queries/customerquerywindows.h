#pragma once

// The customer query windows: sales orders by customer, the account activity and the products
// sold to a customer.

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmtrade
{

std::unique_ptr<ui::WindowManager> makeQSalesOrderByPO(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeQ_AccountBal(ui::WindowContext &context);
std::unique_ptr<ui::WindowManager> makeQ_Prod_AR_Sales(ui::WindowContext &context);

} // namespace kmtrade
