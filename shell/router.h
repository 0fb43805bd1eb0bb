#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// A library's command dispatcher (KMSYS, KMCRM ...): two strings and the command code.
using LibraryDispatcher = std::function<void(const QString &, const QString &, std::int16_t)>;

// The libraries the menu routes to, by file name: kmpost, kmrpta, kmrptb, kmsys, kmcrm, kmtrade,
// kmdesk, kmrptc.
const QStringList &routedLibraries();

// Each library registers its dispatcher when the program starts it. Returns false for a name the
// router does not route; an empty dispatcher removes the registration.
bool registerLibraryDispatcher(const QString &library, LibraryDispatcher dispatcher);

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
