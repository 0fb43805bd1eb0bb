#pragma once

#include "platform/store/error.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace abc
{
class Context;
}

namespace kmdata
{
struct SYSDEF_Record;
}

namespace kmsys
{

// The system's default administrator: never deleted, its id and user type never changed.
inline constexpr const char *kDefaultAdministrator = "ADMIN";
bool isDefaultAdministrator(const QString &userId);

// A new user's access rights: one USER_ACCESS row per SYS_FUNCTION row, "No" when `allNo`, else
// "Yes", all in one unit (nothing is written when one add fails). `progress` sees each function as
// "Creating security record n/total-name". Returns the number of rows added.
struct [[nodiscard]] RightsResult {
    store::Error error;
    int added = 0;
};
RightsResult createUserRights(abc::Context &context, const QString &userOid, bool allNo,
    const std::function<void(const QString &)> &progress = {});

// Deletes the user `userId` with everything that belongs to them: access rights, preference record
// "MU1", database-access, toolbar and shortcut records ("SY5", "KV2", "KV3"), mail-server accounts,
// message rules and saved report archives with their files, in one unit: all of it goes, or
// nothing does. "ADMIN" is refused with "Cannot delete system default administrator ID.", the last
// administrator with lastAdministratorText().
// Returns the message to show, empty when the user is gone.
QString deleteSystemUser(abc::Context &context, const QString &userId,
    const std::function<void(const QString &)> &progress = {});
QString cannotDeleteAdministratorText();
// An administrator (type 1) with no other administrator beside him cannot be deleted: nobody could
// maintain the users or log in as administrator again.
bool isLastAdministrator(abc::Context &context, const QString &userId);
QString lastAdministratorText();

// The database codes of a database-access list ("SY5" MEMO1): the list split at each "#" into up to
// 100 codes of 8 characters, without the blank ones, in their order.
QStringList databaseAccessCodes(const QString &list);

// Writes the database-access record ("SY5") of `userId`: the permitted database codes, each
// followed by "#" (none: every database), and the workstation that wrote it.
store::Error writeDatabaseAccess(abc::Context &context, const QString &userId, const QStringList &databases);
// The database-access record's list and the stamps of the workstation that writes it, into `def`:
// those of a new record when `adding` (its id too), else those of a change.
void stampDatabaseAccess(kmdata::SYSDEF_Record &def, const QStringList &databases, bool adding);

// A user's id changed from `oldId` to `newId`: his database-access record, toolbar and shortcut
// lists, mail-server accounts and message rules follow him; the old database-access record goes.
// The preference record and the user log keep the old id.
store::Error moveUserId(abc::Context &context, const QString &oldId, const QString &newId,
    const std::function<void(const QString &)> &progress = {});

// Copies user `fromId` to `toId` with his password, type and every access right, in one unit.
// Returns the message to show, empty when done.
QString duplicateUser(abc::Context &context, const QString &fromId, const QString &toId,
    const std::function<void(const QString &)> &progress = {});

// Whether the logged-in user may change the password of `userId`: his own, or anyone's for the
// built-in administrators.
bool mayChangePasswordOf(const QString &userId);

// Changes the password of `userId`. The old password must verify against the stored hash (the
// built-in administrators changing another user's password are not asked for it), the two new
// entries must agree and the new one must not be empty; the new password is stored hashed.
// Returns the message to show, empty when the password was changed.
QString changePassword(abc::Context &context, const QString &userId, const QString &oldPassword,
    const QString &newPassword, const QString &reEntered);

} // namespace kmsys
