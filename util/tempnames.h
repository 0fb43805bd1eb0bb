#pragma once

#include <QString>

// A new work file: prefix, six random digits, "." and the extension in the user's private
// temporary folder. Modes other than "2" create the file, empty and exclusively (mode 0600), so
// the name is the caller's alone; mode "2" gives prefix "." extension there, the same name on
// every call, without creating it. When the private folder cannot be made, the name lies in the
// "system" subfolder of `folder` (the caller's installation or data folder).
QString VQXAPI_TEMPFILENAME(
    const QString &folder, const QString &prefix, const QString &mode, const QString &extension);

// The user's private temporary folder, ending with the folder separator; blank when it cannot
// be made.
QString VQXAPI_GETTEMPPATH();
