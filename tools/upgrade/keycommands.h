#pragma once

// The upgrade tool's commands for the installation key, which every workstation of an installation
// needs: "exportkey=FILE" writes it to a file only its owner may read ("overwrite=1" lets it
// replace one), "importkey=FILE" makes the key of such a file this workstation's. Only an
// administrator may run them: "user=" names him, and his password comes from standard input
// ("pwd=-", its first line) or from a file that only its owner may read ("pwdfile=FILE"), never
// from the command line itself, which every local user can see.

#include <QStringList>

class QIODevice;
class QString;
class QTextStream;

namespace upgrade
{

// The value of "name=" (any case) among the arguments, and whether it was given.
bool argumentValue(const QStringList &arguments, const QString &name, QString &value);
// Why the arguments do not name an administrator ("user=" and his password: the first line of
// `input` with "pwd=-", or a file only its owner may read with "pwdfile=FILE"); "" when they do.
QString commandAdministratorRefusal(const QStringList &arguments, QIODevice *input);

// Whether the arguments ask for a key command (the run is then that command alone).
bool isKeyCommand(const QStringList &arguments);

// Runs it on the installation GV_CSYSTEM.INIT named: 0 when done, 1 when refused or failed. What
// it did goes to `out`, why it did not to `err`. `input` stands for standard input.
int RunKeyCommand(const QStringList &arguments, QIODevice *input, QTextStream &out, QTextStream &err);

} // namespace upgrade
