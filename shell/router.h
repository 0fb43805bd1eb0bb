#pragma once

#include "data/dispatchers.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// How the calculator entry starts the calculator; by default a new calculator window opens.
void setCalculatorStarter(std::function<void()> starter);

// Runs a menu, toolbar or shortcut command: "calculator" starts a calculator; a library name (in
// any letter case, trailing blanks ignored) calls that library's dispatcher with two empty strings
// and the command code narrowed to 16 bits. A command that is not part of this build says so,
// naming `caption` (the entry, button or shortcut); any other name does nothing.
void RunMenuCommand(const QString &libraryName, std::int32_t commandCode, const QString &caption = QString());

// Calls a library's dispatcher with two strings (KMDESK command 304 with "1", KMPOST command 7
// with "1" and "1"); a routed library whose dispatcher is not registered (not started by this
// program) says the command is not available.
void CallLibrary(const QString &libraryName, const QString &first, const QString &second, std::int32_t commandCode);
