#pragma once

// Sent and stored mail: the read-only view of a broadcast's stored message, and the purge of the
// broadcast logs of a date range with the stored messages they leave without entries.

#include "platform/rt/date.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace abc
{
class Context;
}
namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

namespace sentmail
{

// The same month and day a year earlier; 29 February becomes 28 February.
rt::Date yearEarlier(rt::Date date);

// Deletes the log entries (KM_MLOG) of one sending a batch at a time: `step` hears each entry's
// address and answers false to stop (cancelled). 1 when stopped, else 0; `count` the entries
// deleted. A failed delete ends the purge (reported through the file's error object).
std::int16_t purgeLogEntries(abc::Context &db, const QString &sendingOid, std::int32_t &count,
    const std::function<bool(const QString &address)> &step = {});

// When no log entry of the sending remains: its attachment rows (never the files), its in-flight
// marks and the sending itself, in one unit. True when it was deleted.
bool deleteSendingWhenEmpty(abc::Context &db, const QString &sendingOid);

struct PurgeOutcome {
    std::int32_t total = 0;
    bool cancelled = false;
};
// Every broadcast sending ("MCA") dated within from..to, in date order: its log purged by
// `purgeLog` (1 when the user cancelled), then the sending when nothing of its log remains.
// Messages of other modules are never touched. `status` hears "Purging <date> <name>".
PurgeOutcome purgeBroadcastLogs(abc::Context &db, rt::Date from, rt::Date to,
    const std::function<std::int16_t(const QString &oid, std::int32_t &count)> &purgeLog,
    const std::function<void(const QString &)> &status = {});

} // namespace sentmail

// "View Sent Message ": read-only, with "Preview Html". A missing message says so and opens nothing.
std::unique_ptr<ui::WindowManager> makeViewMessageLog(ui::WindowContext &context, const QString &messageOid);
void ViewMessageLog(const QString &messageOid);

// "Purge Broadcast Email Log": the date range, then the purge with a progress window a sending.
std::unique_ptr<ui::WindowManager> makePurgeEmailLogGet(ui::WindowContext &context);
void PurgeEmailLogGet();
// The progress window over one sending's log: 1 when cancelled; `count` the entries deleted.
std::int16_t PurgeEmailLog(ui::WindowContext &context, const QString &messageOid, std::int32_t &count);
