#pragma once

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmsys
{

// "Import Contacts/Mailing List (Copy and Paste)": pasted names and addresses into new contacts
// and a mailing list.
std::unique_ptr<ui::WindowManager> makeImportContactCopyPaste(ui::WindowContext &context);

} // namespace kmsys
