#pragma once

// The entries of a mailing list as the list windows show them: a page at a time in display-name
// order, read by position in one query over the entries and their contacts and member groups.

#include "platform/store/error.h"
#include "platform/store/table.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace abc
{
class Context;
class FileManager;
} // namespace abc

namespace kmcrm
{

// One entry of a list as the windows show it.
struct MailListEntry {
    std::int64_t rowId = 0;
    QString oid;
    QString soid;
    QString type; // "C" a contact, "G" a member group
    QString name; // the contact's or group's name, or that it was not found
    QString order; // the text the list is ordered by, with the row id its position
    QString email; // the contact's default address; blank for a group
    QString date;
    QString time;
    QString updateBy;
};

// Opens the lists, their entries, the contacts, the control codes and the group members.
store::Error openMailListFiles(abc::Context &db);

// An order of `from` by the text `order` of `other`, joined on `local` = the other's OID.
store::Table::JoinOrder joinOn(abc::FileManager &from, const char *local, abc::FileManager &other, const char *order);

// A page of a list's entries in display-name order, `limit` from the `offset`-th, or after the entry
// `after` (read by its position, not counted). With `namesOnly` an entry carries its name alone, blank
// when its contact or group is gone; otherwise the not-found texts and each contact's default address.
// And how many entries the list has.
store::Error mailListEntries(abc::Context &db, const QString &listOid, std::int64_t offset, int limit,
    std::vector<MailListEntry> &out, bool namesOnly = false, const MailListEntry *after = nullptr);
store::Error countMailListEntries(abc::Context &db, const QString &listOid, std::int64_t &count);

} // namespace kmcrm
