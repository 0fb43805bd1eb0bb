#pragma once

// The upgrade tool's "move to server": "movetoserver=SERVICE" copies every table of the
// installation and of each database folder below it from their SQLite files into the server that
// the service of the user's pg_service.conf names (its password in ~/.pgpass, never here), moves
// the files another workstation must see (mail attachments, contact pictures, print-form images)
// into the databases there, checks each table's records and key signature against its file, and
// only then points startup.ini at the server (BACKEND=postgresql, PG_SERVICE=SERVICE). An
// administrator runs it ("user=", and the password as the key commands take it). The SQLite files
// are only read: a run stopped anywhere is finished by running it again, and until it ends the
// installation stays on them.

#include <QStringList>

class QIODevice;
class QTextStream;

namespace upgrade
{

bool isMoveCommand(const QStringList &arguments);

// Runs it on the installation GV_CSYSTEM.INIT named: 0 when the installation is on the server, 1
// when refused or stopped (the installation is then still on its files). What it did goes to
// `out`, why it did not to `err`.
int RunMoveCommand(const QStringList &arguments, QIODevice *input, QTextStream &out, QTextStream &err);

} // namespace upgrade
