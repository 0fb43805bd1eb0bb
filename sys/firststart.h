#pragma once

#include <QString>

namespace abc
{
class Context;
}

namespace kmsys
{

struct SeedTexts;

// Makes a missing installation usable: the access-right functions, number-series templates,
// currencies and countries of the installation and the menu (brought in by key, see syncSeed), the
// pre-installed administrator (with the default password, hashed) and the example database with its
// folder and upgrade log, each written only while its table is empty. A second run changes nothing.
// Needs GV_CSYSTEM.INIT.
void firstStart();
// The same with a given seed in place of the one built into the program.
void firstStart(const SeedTexts &seed);

// The login window's hint, while the pre-installed account still has its default password; blank
// once that password has been changed.
QString preinstalledHint();

} // namespace kmsys
