#include "crm/broadcast/sendinglock.h"

#include "platform/rt/namedflag.h"

namespace kmcrm
{

namespace
{

QString &lockFolder()
{
    static QString folder;
    return folder;
}

// Flag names take letters, digits, "_" and "-": anything else in an id is written as its code.
QString lockName(const QString &sendOid)
{
    QString name = QStringLiteral("KM_SENDING-");
    for (const QChar c : sendOid.trimmed()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            name += c;
        else
            name += u'_' + QString::number(c.unicode(), 16);
    }
    return name;
}

} // namespace

std::shared_ptr<void> holdSending(const QString &sendOid, const QString &dir)
{
    auto flag = std::make_shared<rt::NamedFlag>(lockName(sendOid), dir.isEmpty() ? lockFolder() : dir);
    if (!flag->set())
        return nullptr;
    return flag;
}

void setSendingLockFolder(const QString &dir)
{
    lockFolder() = dir;
}

} // namespace kmcrm
