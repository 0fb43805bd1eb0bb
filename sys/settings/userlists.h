#pragma once

#include "sys/menu/menubuilder.h"

#include <QString>

#include <vector>

namespace abc
{
class Context;
}
namespace ui
{
class WindowContext;
}

// A user's toolbar ("KV2") or shortcut ("KV3") list in SYSDEF: MEMO1 holds 60 slots of 15
// characters, each the item id of one entry in list order, blank-padded; entries beyond the 60th
// are not stored. An existing record keeps its other fields; a new one gets a new object id.
QString userListMemo(const std::vector<ToolbarEntry> &entries);
// Writes the list; false when the record could not be read, added or updated (not reported).
bool saveUserList(
    abc::Context &context, const QString &type, const QString &userId, const std::vector<ToolbarEntry> &entries);

// The menu builder with the two operations that write a user's lists.
class KmsysMenuBuilder : public CMENUBUILDER
{
public:
    // Opens SYSDEF and SYSCONF of `context` and keeps it for the saves.
    void OPENFILES(abc::Context &context);
    // USERTOOLBARQ in its present order as the user's list of `type` ("KV2").
    void SAVEUSERTOOLBAR(const QString &userId, const QString &type);
    // USERSHORTCUTQ in its present order as the user's list of `type` ("KV3").
    void SAVEUSERSHORTCUTS(const QString &userId, const QString &type);

private:
    abc::Context *m_files = nullptr;
};

// The event the toolbar thread rebuilds its buttons on.
inline constexpr int kToolbarChangedEvent = 1187;

// "Customize Toolbar " and "Customize Shortcut", run modally on the caller's context.
void ToolbarCustomization(ui::WindowContext &context);
void UserShortCutSetting(ui::WindowContext &context);
