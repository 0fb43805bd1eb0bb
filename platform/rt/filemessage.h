#pragma once

#include "platform/rt/fileerrors.h"

#include <QString>

namespace rt
{

// Tells the user what could not be done (`text`, the box's first line) and the file error's words
// and detail after it, in one error box.
void tellFileError(const QString &text, const FileError &e);

// Writes one value of an INI file (writeIni); a write that fails is told to the user. False then.
bool writeIniOrTell(const QString &file, const QString &section, const QString &key, const QString &value);

} // namespace rt
