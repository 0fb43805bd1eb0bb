#pragma once

#include "objects/contacts/contact.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace ui
{
class WindowContext;
}

// GetRelatedContact: the dialog "Choose a Contact Relationship" in which the user picks another
// contact and how it relates to the contact `contactOid` (named `contactName`). Reads through the
// alias tables, so the caller's KM_CONTACT and KM_COMPANY buffers stay put, and writes nothing.
// The contact itself and other users' private contacts are never offered; OK needs a highlighted
// contact and a highlighted relationship. 0 with the choice added to `queue`, or 1 when cancelled
// (the queue untouched).
std::int16_t GetRelatedContact(ui::WindowContext &context, const QString &contactOid, const QString &contactName,
    std::vector<CCONTACTOBJ::RelatedContact> &queue);
