#pragma once

#include "platform/store/error.h"

#include <QString>

#include <cstdint>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
}

// Removes what still names a deleted contact besides its cascade: its group memberships,
// marketing-plan actions, mailing-list entries and user-defined values ("Contact" row of
// `sourceModule`), the links that name it as an activity's further contact (160) or as the owner of
// related-contact links (175), its secondary-company links (161), and the related-contact links of
// other contacts that point at it by its transaction number. Documents and activities stay. Runs
// inside the caller's unit of work: the first failed read or delete is returned and the caller
// rolls back.
store::Error DeleteContactItems(
    abc::Context &db, const QString &contactOid, const QString &sourceModule, std::int64_t tranNo);

// What a copy of a contact came to.
enum class [[nodiscard]] DuplicateResult { Copied, BlankId, BlankName, SourceMissing, Failed };

// Copies the contact of source module "MCR" with id `sourceId` under a new id and full name, with
// its business and home address, its numbers, its user-defined values and the e-mail rows of its
// own module, in one unit: all of it, or nothing (the failure told once the unit is rolled back).
// The copy gets the next transaction number, a new OID and the user's stamps; it is left in the
// KM_CONTACT buffer.
DuplicateResult duplicateContact(
    abc::Context &db, const QString &sourceId, const QString &newId, const QString &newName);

// The window "Duplicate Contact Record" over the contact in the context's KM_CONTACT buffer; its
// GLOBALRESPONSE is 1 after a copy (the buffer then holds the copy), else 2.
void DuplicateContact(ui::WindowContext &context);
