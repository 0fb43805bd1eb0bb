#pragma once

// The work-group folder management window, its four folder forms and the emptying of a folder.

#include <QString>

#include <cstdint>

namespace ui
{
class WindowContext;
}

namespace kmcrm
{
// "Manage Mail Folder", on the caller's thread.
void ManageMailFolder(ui::WindowContext &context);
// Mode 0 asks in the "Empty Mail Folder" window first; mode 1 deletes at once. The name is not shown.
void EmptyMailFolder(ui::WindowContext &context, const QString &folderName, std::int32_t mode, std::int32_t folderNo);
} // namespace kmcrm
