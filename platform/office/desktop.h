#pragma once

#include <QString>

// Hands a finished file to the desktop's own program for its kind (a spreadsheet program for an
// .xlsx) through xdg-open.
namespace office
{

// The opener: the program path set for "xdg-open" under the registry's "Programs" subkey, else
// /usr/bin/xdg-open.
QString desktopOpener();

// The user's documents folder when it exists, else the home folder: where a file offered to be
// saved can be saved (a new account or a server desktop often has no documents folder).
QString documentsOrHome();

// Where exported files go, for the user to find: the folder set as "Exports" under the registry's
// "Folders" subkey when it exists, else the user's documents folder when it exists, else home.
QString exportFolder();
// A new empty file there, named `stem`, the date and time and `suffix` ("Book-20261225-143705.xlsx",
// "-2" and so on for a name taken). Empty and `problem` set when none could be made.
QString createExportFile(const QString &stem, const QString &suffix, QString *problem = nullptr);

// Whether the desktop knows a program for the file's kind, as xdg-mime answers (the one set as
// "xdg-mime" under the registry's "Programs" subkey, else the system's). An opener set there
// without a query of its own is trusted, and so is every opener when the query cannot answer.
bool desktopHasProgramFor(const QString &file);

// Starts the opener on the file and does not wait. Empty on success; else why the file could not
// be handed over, for the user.
QString openWithDesktop(const QString &file);

} // namespace office
