#pragma once

#include <memory>
#include <vector>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmsys
{

struct ProductTestRow;

// "Import Products": products from a delimited text file.
std::unique_ptr<ui::WindowManager> makeImportProduct(ui::WindowContext &context);

// "Test Import Data": how the first lines of the file read, on the caller's context.
void ImportProductTest(ui::WindowContext &context, const std::vector<ProductTestRow> &rows);

} // namespace kmsys
