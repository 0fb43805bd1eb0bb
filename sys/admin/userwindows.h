#pragma once

#include <QString>

#include <memory>

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// The system users' windows. Each procedure runs its window modally on `context`; the make...
// functions give the windows that start on a context of their own (WindowManager::startThread).

// "System Users": administrators only.
std::unique_ptr<ui::WindowManager> makeBrowseSystemUser(ui::WindowContext &context);
void BrowseSystemUser(ui::WindowContext &context);
// "Update System User Record", for the request in GLOBALREQUEST on the user in the USER_SYS buffer.
void UpdateSystemUser(ui::WindowContext &context);

// "Duplicate User": copies the user in the USER_SYS buffer with every access right.
void DuplicateUser(ui::WindowContext &context);
// "Select a User": with GLOBALREQUEST set to select, a completed response leaves the chosen user in
// the USER_SYS buffer of `context`.
void Valid_User(ui::WindowContext &context);

// "Change Password": every user his own, the built-in administrators anyone's.
std::unique_ptr<ui::WindowManager> makeBrowseChangePassword(ui::WindowContext &context);
void BrowseChangePassword(ui::WindowContext &context);
// "Update System User Password Record" for `userId`; true when the password was changed.
bool UpdatePassword(ui::WindowContext &context, const QString &userId, const QString &userName);
