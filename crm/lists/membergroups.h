#pragma once

#include "platform/store/error.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// Member groups: rows of KM_CTRL (type "ME1") whose members are KM_MEMBER rows, one per contact.
namespace kmcrm
{

struct GroupMember {
    QString name;
    QString idNo;
    bool operator==(const GroupMember &) const = default;
};

// A page of a group's members in contact-name order (`limit` from the `offset`-th), read by
// position so that a large group opens at once; and how many members it has.
store::Error groupMembers(
    abc::Context &db, const QString &groupOid, std::int64_t offset, int limit, std::vector<GroupMember> &out);
store::Error countGroupMembers(abc::Context &db, const QString &groupOid, std::int64_t &count);

// Deletes a group with its members in one unit of work: a failure keeps every member and the
// group. `progress` hears of each membership deleted ("Delete " and its OID).
store::Error deleteMemberGroup(
    abc::Context &db, const QString &groupOid, const std::function<void(const QString &)> &progress = {});

// What the member builder is handed: the group's description, "##**" and the window's thread
// number in 20 characters.
QString memberCriteriaText(const QString &description, int threadNo);

std::unique_ptr<ui::WindowManager> makeBrowseMemberGroup(ui::WindowContext &context, const QString &type);
int BrowseMemberGroup(const QString &type);
void UpdateMembergroup(ui::WindowContext &context, const QString &type);

} // namespace kmcrm
