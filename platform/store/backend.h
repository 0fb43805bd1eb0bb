#pragma once

// Where an installation's tables live: SQLite files in their folders (the default, one
// workstation), or one PostgreSQL database that several workstations share. On the server the
// installation folder's tables are the schema "install", and each company database folder below it
// ("00000001") the schema "c00000001"; folders outside the installation (private work tables) stay
// SQLite files on the workstation.

#include <QString>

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

} // namespace store
