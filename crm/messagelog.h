#pragma once

// The message log: every sending a broadcast saved, the recipients logged for it, their counts,
// corrections of one recipient's address and status, and the removal of a whole sending.

#include "platform/store/error.h"
#include "platform/store/table.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace abc
{
class Context;
}

namespace ui
{
class Progress;
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmcrm
{

struct SendingCounts {
    std::int64_t total = 0;
    std::int64_t sent = 0;
    std::int64_t notSent = 0;
};
// The counts of a sending's log rows, by count queries.
store::Error countSendingLog(abc::Context &db, const QString &sendOid, SendingCounts &counts);
// The log rows of a sending in key order: tab 0 all, 1 sent ("1"), 2 not sent ("2").
store::Error sendingLogRows(abc::Context &db, const QString &sendOid, int tab, std::vector<store::RowId> &rows);
// What the "Remark" column says of a row.
QString logRemark(int system2, bool inDoubt);
// Removes a sending with its attachment rows, its log rows and their in-flight marks, in one unit
// of work; cancelling the progress leaves everything as it was.
store::Error deleteSending(abc::Context &db, const QString &sendOid, ui::Progress *progress = nullptr);

} // namespace kmcrm

// "Broadcast Email Logs".
std::unique_ptr<ui::WindowManager> makeBrowseMessageLog(ui::WindowContext &context);
int BrowseMessageLog();
// The form over the KM_MLOG buffer (GLOBALREQUEST 2 change, 3 delete, 6 view).
void UpdateLogEmailAddress(ui::WindowContext &context);
