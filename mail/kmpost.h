#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace rt
{
class ERRORCLASS;
class INICLASS;
} // namespace rt

// The mail library: its start, its end and its command dispatcher.

// Starts the library once per process (a second call returns at once, whatever it is given): keeps
// the error and settings objects (a null one keeps the library's own), starts kmdata, kmsys and
// kmcrm (when the program registered it) with the same two objects, starts the mail libraries (GMime, libcurl) on this, the main, thread and
// registers the dispatcher with the menu router.
void KMPOST_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings);
// Ends the library once per process: removes the dispatcher and ends kmdata, kmsys and kmcrm.
void KMPOST_KILL();
bool kmpostInitialised();
bool kmpostKilled();
rt::ERRORCLASS *kmpostErrors();

// The dispatcher. Commands with a right ask it first and refuse with the no-access box. Returns 0
// except for 7 (the probe's answer), 8 (the send method) and 13 (1 when no receive started: one
// runs already, or the program has no receiver).
std::int16_t KMPOST(const QString &first, const QString &second, std::int16_t command);
// The right of a command (0 none), -1 for a code the dispatcher does not know.
std::int32_t kmpostCommandRight(std::int16_t command);

// The send-method prompt: 1 standard (SMTP), 2 direct, 0 cancelled.
std::int16_t SelectSendMailMethod(const QString &unused);
// The direct-send service probe: 0 when the mailer answers, else 1 (and, unless silent, says so).
std::int16_t CheckMxRelayServcie(std::int16_t silent);
// Whether the direct-send mailer answers, for tests; without one the mailer's socket is asked.
void setMxRelayConnect(std::function<bool()> connect);

// Starts the mail receiver with its two arguments and returns its thread number (0: not started);
// the receive run registers it. Without one, a receive request starts nothing. A run given a
// `reportId` (the scheduler's, command 13 with "1" and the job's id) posts 1157 with it once, at
// its end, whatever mode it ran in.
using ReceiveStarter
    = std::function<std::int32_t(const QString &first, const QString &second, const QString &reportId)>;
void setReceiveEmailStarter(ReceiveStarter starter);
// The receiver clears its thread number when it ends (from its own thread).
void endReceiveEmailThread(std::int32_t threadNo);
