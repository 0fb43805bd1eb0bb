#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmsys
{

// "Import Sales Orders": sales orders with their items from a delimited text file.
std::unique_ptr<ui::WindowManager> makeImportSalesOrder(ui::WindowContext &context);

} // namespace kmsys
