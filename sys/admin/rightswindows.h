#pragma once

#include <QString>

#include <cstdint>

namespace ui
{
class WindowContext;
}

// "User Security Setting": the rights of one user as a tree, changed row by row.
void ViewUserAccessRights(ui::WindowContext &context, const QString &name, const QString &id, const QString &oid);

// "Update Security Record": the chosen answer ("Yes" or "No"), or a blank text when cancelled;
// `lower` is set to whether "Update lower level permission record" was ticked.
QString UpdateUserAccessRight(ui::WindowContext &context, const QString &allow, const QString &functionName,
    const QString &userName, const QString &userId, const QString &rowOid, int &lower);

// "Users Security Status For A Function": every user's answer for one right.
void UserSecurityRecordPerFunction(ui::WindowContext &context, std::int32_t right, const QString &functionName);
