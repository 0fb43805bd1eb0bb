#pragma once

// The work-group Outbox send: every mail of the shared Outbox goes out through the user's default
// account and is filed in Sent Items, by the mail library's one Outbox sender.

#include "mail/send/outboxsend.h"

#include <QString>

class CVQXSYSTEM;

namespace abc
{
class Context;
}

namespace ui
{
class Progress;
}

namespace kmcrm
{

using OutboxOutcome = outbox::Outcome;

// The work-group Outbox on `db`. The Outbox folder's record is held for the whole run, so that a
// second run (any workstation) finds it busy; each mail is read again just before it is sent and
// passed over when it has left the Outbox meanwhile.
std::unique_ptr<outbox::Store> workgroupStore(abc::Context &db, std::int32_t outboxFolder, std::int32_t sentFolder);

// Sends the Outbox on its own connection through the user's default account (none: nothing sent).
OutboxOutcome sendOutbox(abc::Context &db, CVQXSYSTEM &system, ui::Progress *progress);

} // namespace kmcrm

// "0" (or anything but "1") by hand from the mail windows, "1" the scheduler's automatic run, which
// opens on a context of its own and returns at once; its end event carries `reportId`.
void SendStmpEmailOutbox(const QString &mode, const QString &reportId = QString());
