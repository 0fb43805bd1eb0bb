#pragma once

#include <QString>

// Hands a finished file to the desktop's own program for its kind (a spreadsheet program for an
// .xlsx) through xdg-open.
namespace office
{

// The opener: the program path set for "xdg-open" under the registry's "Programs" subkey, else
// /usr/bin/xdg-open.
QString desktopOpener();

// Starts the opener on the file and does not wait. Empty on success; else why the file could not
// be handed over, for the user.
QString openWithDesktop(const QString &file);

} // namespace office
