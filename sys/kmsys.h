#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace rt
{
class ERRORCLASS;
class INICLASS;
} // namespace rt

// Starts the library once per process (a second call returns at once): keeps the error and
// settings objects (a null one keeps what is there), starts the data library and registers the
// command dispatcher with the menu router.
void KMSYS_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings);
// Ends the library once per process.
void KMSYS_KILL();
bool kmsysInitialised();

// The library's command dispatcher: checks the command's right (refusals show the no-access box)
// and runs it. An unknown command, or one whose window is not part of this build, does nothing.
void KMSYS(const QString &first, const QString &second, std::int16_t command);

// A library above this one hands in the window of one of this dispatcher's commands at its start
// (an empty action takes it back); the command keeps its right here. False for a code outside the
// table or one this library opens itself.
bool registerKmsysCommand(std::int16_t command, std::function<void(const QString &second)> action);

// The right a command needs: 0 none, -1 not a command of this library.
std::int32_t kmsysCommandRight(std::int16_t command);

// Where command 500 (close down) goes; by default the active window is closed.
void setKmsysCloseHandler(std::function<void()> handler);
