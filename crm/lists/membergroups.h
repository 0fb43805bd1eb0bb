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
    // Its place in the order (the name as it orders and the membership's row id): the next page
    // starts after it.
    QString order;
    std::int64_t rowid = 0;
    bool operator==(const GroupMember &) const = default;
};

// A page of a group's members in contact-name order: `limit` from the first, or after `after` (the
// last member of the page before), found by its place rather than counted, so that a page deep in
// a large group costs what the first does; and how many members it has.
store::Error groupMembers(
    abc::Context &db, const QString &groupOid, const GroupMember *after, int limit, std::vector<GroupMember> &out);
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
