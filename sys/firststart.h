#pragma once

#include <QString>

namespace abc
{
class Context;
}

namespace kmsys
{

// Makes a missing installation usable: the access-right functions, number-series templates,
// currencies and countries of the installation, the menu, the pre-installed administrator (with the
// default password, hashed) and the example database with its folder and upgrade log. Each part is
// written only while its table is empty, so a second run changes nothing. Needs GV_CSYSTEM.INIT.
void firstStart();

// Writes each user-field group of the seed ("ContactProfile", "CompanyProfile") that HV_FLDGRP
// lacks, with its items (User01-User50, Flag01-Flag50, Number01-Number10, Date01-Date05), each group
// in one unit. A group that exists is left as it is. The number of groups written.
int seedFieldGroups(abc::Context &context);

// The login window's hint, while the pre-installed account still has its default password; blank
// once that password has been changed.
QString preinstalledHint();

} // namespace kmsys
