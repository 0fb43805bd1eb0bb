/*
 * A record is hidden only when its flag is 1 and the user is not its owner; text flags are trimmed
 * first.
 */
#include "crm/objects/privaterule.h"

#include "platform/rt/text.h"

namespace kmcrm
{

bool privateVisible(std::int64_t privateFlag, const QString &owner, const QString &userId)
{
    return privateFlag != 1 || rt::equalsFixed(owner, userId);
}

bool privateVisible(const QString &privateFlag, const QString &owner, const QString &userId)
{
    return privateVisible(privateFlag.trimmed() == u"1" ? 1 : 0, owner, userId);
}

} // namespace kmcrm
