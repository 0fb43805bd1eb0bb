#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace rt
{
class ERRORCLASS;
class INICLASS;
} // namespace rt

namespace ui
{
class WindowContext;
}

// The desk library: the activity calendar, the activity alarms and the desk's menu commands.

// Starts the library once per process and the libraries it builds on; registers its dispatcher.
void KMDESK_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings);
// Ends the library once per process.
void KMDESK_KILL();
bool kmdeskInitialised();
rt::ERRORCLASS *kmdeskErrors();
rt::INICLASS *kmdeskSettings();

// The command dispatcher: refuses a command the user has no right to with the no-access box,
// starts the command's window on a context of its own and returns at once. Only code 62 and 304
// use the second string. An unknown command, or one whose window is not part of this build, does
// nothing.
void KMDESK(const QString &first, const QString &second, std::int16_t command);

// The right a command asks for: 0 none, -1 an unknown command.
std::int32_t kmdeskCommandRight(std::int16_t command);

// The activity form of the contact library, on the activity in the KM_ACT buffer of `context` for
// the request in its GLOBALREQUEST; `keepDateTime` 1 keeps a new activity's date and time. The
// contact library installs it; without it the desk's windows say the form is not available.
using ActivityForm = std::function<void(ui::WindowContext &context, std::int16_t keepDateTime)>;
void setActivityForm(ActivityForm form);
// Runs the installed form; false (after a message) when none is installed.
bool UPDATEACTIVITY(ui::WindowContext &context, std::int16_t keepDateTime);
