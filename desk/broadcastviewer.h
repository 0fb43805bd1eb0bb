#pragma once
// "View Broadcast Email Message": one broadcast message template, read-only.

#include <QString>

namespace ui
{
class WindowContext;
}

// Shows the KM_MSG message of `oid` on the caller's context; a missing message says so and opens
// nothing. The response is left in GLOBALRESPONSE.
void ViewbroadcastMessage(ui::WindowContext &context, const QString &oid);
