#pragma once

#include <QString>

#include <cstdint>

namespace kmcrm
{

// The private rule of contacts and opportunities: a record whose private flag is 1 is seen only by
// the user who entered it (a contact's ENTERED_BY, an opportunity's CREATED_BY). User ids compare
// as stored, trailing blanks aside.
bool privateVisible(std::int64_t privateFlag, const QString &owner, const QString &userId);
// The same for a list row, where the flag comes as its text.
bool privateVisible(const QString &privateFlag, const QString &owner, const QString &userId);
// A private opportunity is seen by the user who created it, its manager and its sales person, as
// the people who work on it; other users see it nowhere (lookups and reports alike).
bool opportunityVisible(std::int64_t privateFlag, const QString &createdBy, const QString &manager,
    const QString &salesPerson, const QString &userId);

} // namespace kmcrm
