#pragma once

#include <QStringList>

#include <functional>

class QObject;

// mxrelay started for a program lives no longer than that program: a killed kmmain must not leave
// a mailer behind that holds the user's socket and its single-copy flag.
namespace relay
{

// The owner's pid from mxrelay's command line (net::kMailerOwnerOption); 0 without one.
qint64 ownerFromArguments(const QStringList &arguments);

// Calls `gone` once, on `context`'s thread, when the process `pid` has ended; at once when there
// is no such process.
void watchOwner(qint64 pid, QObject *context, std::function<void()> gone);

} // namespace relay
