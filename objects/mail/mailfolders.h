#pragma once

// Numbering of the work-group mail folders (KM_MFOLDER): a folder's path is its parent's path
// followed by a three-digit number, the lowest one free under that parent.

#include <QString>

#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace abc
{
class Context;
}

namespace kmdata
{
class SharedFiles;
}

namespace kmcrm
{
// The lowest free number under the parent path ("000" for the top level) among the "DEFAULT"
// folders; 0 when all 999 are taken. Read inside the caller's write transaction, so that the
// number is still free when the caller writes it.
std::int32_t nextMailFolderNo(abc::Context &db, const QString &parentPath);
// The top-level case.
std::int32_t GetNextMailFolderNo(abc::Context &db);
// The path of a new folder: the parent's path (without "000" at the top) and the number.
QString mailFolderPath(const QString &parentPath, std::int32_t number);
} // namespace kmcrm

namespace kmcrm
{
// A new folder under the parent path ("000" for the top level), numbered and written in one unit
// under the table's write lock, so that two workstations never take one path. Its FOLDER_NO, or 0
// with `error` set (the parent has 999 sub-folders, or the write failed).
std::int32_t addMailFolder(abc::Context &db, const QString &parentPath, const QString &name, QString &error);

// What a long delete tells after each mail (its count, date text and subject); false stops it after
// that mail.
using MailDeleteStep = std::function<bool(int, const QString &, const QString &)>;

// Deletes a folder and its sub-folders in one unit, then the mails filed in them as emptyMailFolder
// does, a mail at a time: stopped by `step`, the folders are gone and the mails not reached stay
// whole. false with `error` set when no folder was deleted ("System folder cannot delete." for a
// system folder).
bool deleteMailFolder(abc::Context &db, std::int32_t folderNo, QString &error, const MailDeleteStep &step = {});

// Deletes every mail of a folder with its parts, one unit per mail, and afterwards the mail's
// attachment files that lie in the attachment folder; `step` hears of each mail deleted, between
// the units. Returns the count.
int emptyMailFolder(abc::Context &db, std::int32_t folderNo, const MailDeleteStep &step = {});

// Deletes one mail for good: its parts and the mail in one unit, then its attachment files that
// lie in the attachment folder. false when nothing was deleted.
bool deleteMailForGood(abc::Context &db, const QString &oid);
// The work-group mails of a folder in the order they entered it (key DK_FOLDER_LOC).
QStringList mailsIn(abc::Context &db, std::int32_t folderNo);

// The attachment files of the work-group mails: the attachment folder, or with the installation on
// the server the mails' database, keyed by the mail's OID.
std::unique_ptr<kmdata::SharedFiles> mailAttachments(abc::Context &db);

// Removes the stored attachment files of a mail's parts that lie inside the attachment folder;
// names that are no plain file names (a sender's "..", an Outbox mail's own file) are left alone.
// On the server the files went with the mail, in its unit.
void removeAttachmentFiles(abc::Context &db, const QString &oid, const QStringList &names);
} // namespace kmcrm
