#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmsys
{

// "Import Contacts (within Kestrova)": contacts from a database of another installation, in three steps.
std::unique_ptr<ui::WindowManager> makeImportContactTps(ui::WindowContext &context);

} // namespace kmsys
