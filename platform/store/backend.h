#pragma once

// Where an installation's tables live: SQLite files in their folders (the default, one
// workstation), or one PostgreSQL database that several workstations share. On the server the
// installation folder's tables are the schema "install", and each company database folder below it
// ("00000001") the schema "c00000001"; folders outside the installation (private work tables) stay
// SQLite files on the workstation.

#include <QString>

#include <cstdint>
#include <optional>

namespace store
{

struct ServerPlace {
    QString conninfo; // libpq's connection string ("service=office")
    QString schema;
};

// Puts the folders below `installDir` on the server named by `conninfo` (for this process, from the
// next connection on). `schemaPrefix` goes ahead of every schema name (a test's own, say).
void setServer(const QString &conninfo, const QString &installDir, const QString &schemaPrefix = QString());
void clearServer();
bool serverConfigured();

// libpq's connection string for a service of the user's service file ("" leaves it to libpq's own
// environment: PGSERVICE, PGHOST ...).
QString serviceConnInfo(const QString &service);

// The server's place of a database folder, or none for a folder that stays an SQLite file.
std::optional<ServerPlace> serverPlace(const QString &folder);

// The schema of a folder below the installation folder ("" for the installation folder itself).
QString schemaOf(const QString &relativeFolder);

// The user takes a step (a click, a key press): a connection that found its server gone tries it
// again at the step's first statement, however short ago its last try was; the back-off between
// tries spaces only the statements within one step and the work nobody waits for (timers, worker
// threads, the agent). Only steps on the program's main thread count.
void userStep();
// The steps the user took so far, as a statement on the calling thread sees them: 0 off the main
// thread, where every try keeps to the back-off.
std::uint64_t currentUserStep();

} // namespace store
