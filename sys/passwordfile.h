#pragma once

#include <QString>

// The first line of a password file, when only its owner (this user) may read or write it: a
// password given to a program started without a window never stands on its command line.
// Returns false with a reason otherwise.
bool readOwnerOnlyPasswordFile(const QString &path, QString &password, QString &problem);
