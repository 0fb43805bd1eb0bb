/*
 * Decides who may see a private record; the text and opportunity checks both go through the
 * numeric privateVisible.
 */
#include "objects/contacts/privaterule.h"

#include "platform/rt/text.h"

namespace kmcrm
{

bool privateVisible(std::int64_t privateFlag, const QString &owner, const QString &userId)
{
    // Any flag but 1, such as 0 or 2, shows the record whoever owns it.
    return privateFlag != 1 || rt::equalsFixed(owner, userId);
}

bool privateVisible(const QString &privateFlag, const QString &owner, const QString &userId)
{
    // An empty flag or "01" becomes 0, so not private.
    return privateVisible(privateFlag.trimmed() == u"1" ? 1 : 0, owner, userId);
}

bool opportunityVisible(std::int64_t privateFlag, const QString &createdBy, const QString &manager,
    const QString &salesPerson, const QString &userId)
{
    return privateVisible(privateFlag, createdBy, userId) || rt::equalsFixed(manager, userId)
        || rt::equalsFixed(salesPerson, userId);
}

} // namespace kmcrm
