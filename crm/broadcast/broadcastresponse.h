#pragma once

// "View Broadcast eMail Response": each broadcast sending, its recipients, and the responses
// (activities linked to the sending and to the recipient's contact) recorded for them.

#include "platform/rt/date.h"

#include <QString>

#include <memory>
#include <optional>

namespace abc
{
class Context;
}
namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmcrm
{

struct BroadcastResponse {
    rt::Date date = 0;
    QString activityType;
    QString responseType;
    QString comments; // the first 1024 characters
};

// A recipient's response to a sending: the first of the contact's activities of the sending in key
// order (DK_SOID), found by key; nothing when there is none.
std::optional<BroadcastResponse> firstResponse(abc::Context &db, const QString &sendingOid, const QString &contact);

} // namespace kmcrm

std::unique_ptr<ui::WindowManager> makeViewMsgBroadcastResponse(ui::WindowContext &context);
void ViewMsgBroadcastResponse();
