#pragma once

// The work-group Outbox send: every mail of the shared Outbox goes out through the user's default
// account and is filed in Sent Items.

#include <QString>

#include <cstdint>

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

extern const QString kOutboxBusyText;

struct OutboxOutcome {
    int sent = 0;
    int notSent = 0;
    int taken = 0; // mails of the Outbox with a recipient
    QString report; // one numbered line per mail not sent
    QString failure; // what stopped the run (a failed write), blank otherwise
    bool busy = false; // another Outbox send holds the Outbox
};

// Sends the Outbox on its own connection. The Outbox folder's record is held for the whole run,
// so that a second run (any workstation) finds it busy; each mail is read again just before it is
// sent and passed over when it has left the Outbox meanwhile.
OutboxOutcome sendOutbox(abc::Context &db, CVQXSYSTEM &system, ui::Progress *progress);

} // namespace kmcrm

// "0" (or anything but "1") by hand from the mail windows, "1" the scheduler's automatic run.
void SendStmpEmailOutbox(const QString &mode);
