#pragma once

#include <QString>

#include <memory>

// One run at a time per sending: a broadcast and both resends hold the lock of the sending they
// write, in this process or another, so no two runs mail the same recipients. It is an flock on a
// file in the user's private folder (rt::NamedFlag) and goes with the process that held it.
namespace kmcrm
{

inline const QString kSendingBusyText = QStringLiteral("This sending is being sent in another window.");

// The lock of the sending, held until the last copy of the handle goes; null when another run
// holds it. `dir`: the folder of the lock files, blank for the user's private folder.
std::shared_ptr<void> holdSending(const QString &sendOid, const QString &dir = QString());
// The folder for runs that name none (tests point it at their own).
void setSendingLockFolder(const QString &dir);

} // namespace kmcrm
