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

// Writes each user-field group of the seed ("ContactProfile", "CompanyProfile") that HV_FLDGRP
// lacks, with its items (User01-User50, Flag01-Flag50, Number01-Number10, Date01-Date05), each group
// in one unit. A group that exists is left as it is. The number of groups written.
int seedFieldGroups(abc::Context &context);

// The login window's hint, while the pre-installed account still has its default password; blank
// once that password has been changed.
QString preinstalledHint();

} // namespace kmsys
