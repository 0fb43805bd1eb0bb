#include "sys/overwrite.h"

#include "platform/rt/messages.h"
#include "sys/checkaccess.h"

std::int16_t OverWrite2(const QString &, const QString &, const QString &message)
{
    // A right that could not be read was told as such: the user may well have it.
    if (message == noAccessText() && accessUnread())
        return 0;
    rt::MessageRequest request;
    request.title = QStringLiteral("Function Security  Access");
    request.text = message.left(512);
    request.icon = rt::Icon::None;
    request.buttons = rt::ButtonSet::Ok;
    rt::message(request);
    return 0;
}

QString noAccessText()
{
    return QStringLiteral(
        "User has no access to this function.\r\nCheck with system administrator for permission to this function.");
}
