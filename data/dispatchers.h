#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// The command dispatchers of the feature libraries, by library file name. Each library registers
// its own in its INIT, so the menus reach it without the library knowing the program that loads it.

// A library's command dispatcher (KMSYS, KMCRM ...): two strings and the command code.
using LibraryDispatcher = std::function<void(const QString &, const QString &, std::int16_t)>;

// The libraries the menu routes to, by file name: kmpost, kmrpta, kmrptb, kmsys, kmcrm, kmtrade,
// kmdesk, kmrptc.
const QStringList &routedLibraries();

// Returns false for a name the router does not route; an empty dispatcher removes the registration.
bool registerLibraryDispatcher(const QString &library, LibraryDispatcher dispatcher);

// The dispatcher registered under a lower-case library name; empty when none.
LibraryDispatcher libraryDispatcher(const QString &library);
