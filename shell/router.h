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
// and the command code narrowed to 16 bits. Any other name, or a library whose dispatcher is not
// registered, does nothing.
void RunMenuCommand(const QString &libraryName, std::int32_t commandCode);

// Calls a library's dispatcher with two strings (KMDESK command 304 with "1", KMPOST command 7
// with "1" and "1"); a library whose dispatcher is not registered does nothing.
void CallLibrary(const QString &libraryName, const QString &first, const QString &second, std::int32_t commandCode);
