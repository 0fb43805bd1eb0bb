#pragma once

// Mailing lists of contacts and member groups: the list browse and form, the entry form, the
// organisers of a list and of a member group, and the merge-type prompt; with the record work
// they do, kept apart for reuse and tests.

#include "objects/lists/maillistentries.h"
#include "platform/store/error.h"

#include <QString>
#include <QStringList>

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

namespace kmcrm
{

class MailLogProgress;

// Adds one entry of type "C" or "G", stamped; a contact or group already on the list gives 40.
store::Error addMailListEntry(abc::Context &db, const QString &listOid, const QString &soid, const QString &type);
// Adds a membership of a contact in a member group; 40 when it is already one.
store::Error addGroupMember(abc::Context &db, const QString &groupOid, const QString &contactOid);
// Whether a contact of the list's windows may be offered to the logged-in user (another user's
// private contact is not).
bool contactOffered(const QString &sourceModule, const QString &privateFlag, const QString &enteredBy);

// Adds every contact of the list's windows that `offered` lets through (its OID, private flag and
// writer), in units of `batch` in name order, telling `progress` as it goes; stops between units
// when Cancel is pressed. `add` writes one (a duplicate is passed over). The number added.
int addAllContacts(abc::Context &db,
    const std::function<bool(const QString &oid, const QString &privateFlag, const QString &enteredBy)> &offered,
    const std::function<store::Error(const QString &contactOid)> &add, MailLogProgress *progress, int batch = 200);

std::unique_ptr<ui::WindowManager> makeBrowseMailList(ui::WindowContext &context, const QString &sourceModule);
int BrowseMailList(const QString &sourceModule);
void UpdateMailList(ui::WindowContext &context, const QString &sourceModule);
void UpdateMailListItem(ui::WindowContext &context);
void OrganizeMailItem(ui::WindowContext &context, const QString &listOid);
void MemberOrganize(ui::WindowContext &context, const QString &groupOid);
// 0 the word-processor merge, 1 the quick-letter merge; -1 when the window was closed otherwise.
std::int16_t GetMailMergeType(ui::WindowContext &context);

} // namespace kmcrm
