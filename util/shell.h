#pragma once

#include <QString>

class QObject;

// Opens a document, a folder, a web address (http, https) or a "mailto:" address with the
// desktop's program for it, or runs a program with the parameters as its arguments (split like a
// command line, never through a shell; the user is asked first). Only the operation "open" (or
// none) is known. Returns a value above 32 on success, else an error code (2 no such file,
// 3 no such folder, 5 refused, 31 nothing to open it with), which is also shown to the user. A
// "mailto:" address on a desktop that names no mail program says so and gives 31.
// Texts are clipped and cut: operation 7, file 255, parameters 64, folder 255 characters.
long VQXAPI_SHELLEXECUTE(QObject *window, const QString &operation, const QString &file, const QString &parameters,
    const QString &folder, long show);

// Plays a sound file without waiting, with the first sound player of the desktop found;
// a blank name or a missing player does nothing.
void VQXAPI_PLAYSOUND(const QString &file);

// What a file handed to the shell is taken for.
enum class ShellTarget { Web, Mail, Document, Folder, Program, Refused, Missing, MissingFolder };
ShellTarget classifyShellTarget(const QString &file, const QString &folder, QString *resolved = nullptr);
