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

// "Setup State Records": the states of the ticked countries from their files in the system folder.
std::unique_ptr<ui::WindowManager> makeImportStates(ui::WindowContext &context);

} // namespace kmsys
