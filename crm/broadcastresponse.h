#pragma once

// "View Broadcast eMail Response": each broadcast sending, its recipients, and the responses
// (activities linked to the sending and to the recipient's contact) recorded for them.

#include "platform/rt/date.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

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

// The responses of one sending by contact: each contact's first activity in key order (DK_SOID),
// read in one pass over the sending's activities.
QHash<QString, BroadcastResponse> sendingResponses(abc::Context &db, const QString &sendingOid);

struct SendingRecipient {
    QString contact;
    QString name; // blank when the contact is missing
    QString address;
};
// The sending's log entries in key order (DK_SOID); with `responsesOnly` those with a response.
std::vector<SendingRecipient> sendingRecipients(abc::Context &db, const QString &sendingOid,
    const QHash<QString, BroadcastResponse> &responses, bool responsesOnly);

} // namespace kmcrm

std::unique_ptr<ui::WindowManager> makeViewMsgBroadcastResponse(ui::WindowContext &context);
void ViewMsgBroadcastResponse();
