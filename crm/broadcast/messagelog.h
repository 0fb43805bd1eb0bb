#pragma once

// The message log: every sending a broadcast saved, the recipients logged for it, their counts,
// corrections of one recipient's address and status, and the removal of a whole sending.

#include "mail/objects/sendinglog.h"
#include "platform/store/error.h"
#include "platform/store/table.h"

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace abc
{
class Context;
}

namespace ui
{
class BrowseClass;
class Progress;
class TableRows;
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmcrm
{

// The broadcast sendings' two orders and tabs ("By Date", "By Message Name"), as the message log and
// the broadcast responses list them; returns the date picture their Date column shows.
QString addSendingOrders(ui::BrowseClass &b);
// Removes a sending with its attachment rows, its log rows and their in-flight marks, in one unit
// of work; cancelling the progress leaves everything as it was.
store::Error deleteSending(abc::Context &db, const QString &sendOid, ui::Progress *progress = nullptr);

} // namespace kmcrm

// "Broadcast Email Logs".
std::unique_ptr<ui::WindowManager> makeBrowseMessageLog(ui::WindowContext &context);
int BrowseMessageLog();
// The form over the KM_MLOG buffer (GLOBALREQUEST 2 change, 3 delete, 6 view).
void UpdateLogEmailAddress(ui::WindowContext &context);
