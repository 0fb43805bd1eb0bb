#pragma once

#include "platform/store/error.h"

#include <QString>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
}

// UpdateDocLinks: the document-link form on the context's KM_DOCS buffer, for the request in its
// GLOBALREQUEST: 1 adds a document tied to the contact in the context's KM_CONTACT buffer (and to
// that contact's company), 2 changes and 6 views the document in the buffer, 3 deletes it after the
// record layer's confirmation. OK writes the document and its company link in one unit; a delete
// removes the document with its company link and its type-168 links in one unit. GLOBALRESPONSE
// holds 1 when something was written or deleted, else 2.
void UpdateDocLinks(ui::WindowContext &context);

// The contacts library's command 52: the request letter "I" insert (the buffer cleared first),
// "C" change, "D" delete, "V" view, anything else change.
void UpdateDocLinksFor(ui::WindowContext &context, const QString &request);

namespace kmcrm
{

// The last part of a path, after its last "/" or "\" (imported paths carry either).
QString docFileName(const QString &path);

// Ties a document to a company (a blank company too): its one KM_LINK row of type 100, added or
// rewritten. The caller holds the unit of work.
store::Error writeCompanyLink(abc::Context &db, const QString &documentOid, const QString &companyOid);
// Removes the document's KM_LINK row and its KM_LINK2 rows of type 168, nothing else. The caller
// holds the unit of work.
store::Error removeDocumentLinks(abc::Context &db, const QString &documentOid);

} // namespace kmcrm
