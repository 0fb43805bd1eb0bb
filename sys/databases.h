#pragma once

#include "platform/store/error.h"

#include <QString>

#include <functional>

namespace abc
{
class Context;
}

// The installation's list of databases (USER_COM) and the folders that hold their data.
namespace kmsys
{

// The example database that every installation has; it can be renamed, never deleted.
inline const QString kExampleDatabase = QStringLiteral("00000001");

// Why there is no installation to work on where this workstation's startup.ini points: it has no
// system users (an empty database on the server, a folder nobody started Kestrova in), or the
// server's role may not use them, or they cannot be read; "" when it is there. Makes nothing.
QString installationRefusal();

// The code the next new database gets: one above the highest code when it is numeric, as eight
// digits with leading zeros.
QString nextDatabaseCode(abc::Context &context);

// The folder of a database: inside the installation folder, named by its code.
QString databaseFolder(const QString &code);

// Adds a database named `name` with the next code: makes its folder, adds its USER_COM record
// (left in the context's buffer) and writes its upgrade log. "Unable to create directory." when the
// folder cannot be made; nothing is added then, and `shown` (when given) is set: the user was told.
store::Error addDatabase(abc::Context &context, const QString &name, QString *code = nullptr, bool *shown = nullptr);

// Copies the names, folder and headings of the database in the USER_COM buffer to every user
// whose current database it is.
store::Error updateDatabaseUsers(abc::Context &context, const QString &code);

// The first deletion of the database in the USER_COM buffer marks it "D" (its users move to the
// database with the highest code); a second removes it from the list. Asks first; the example
// database is refused.
void deleteDatabase(abc::Context &context);

// What a database needs before its first document that a library above this one keeps (the trade
// library: the chart of accounts its documents name). A library hands its part in under its own
// name at its start (an empty one takes it back). The login runs every part on the database it has
// opened, before any window of it: a new database gets them with its first tables, and one made
// before a part came gets what it lacks. A part tells its own failures.
void setDatabaseSetUp(const QString &name, std::function<void(abc::Context &)> setUp);
void setUpDatabase(abc::Context &context);

} // namespace kmsys

// Writes the upgrade log into the folder of the database in the USER_COM buffer, so that the login
// starts no upgrade for it.
void CREATEUPGRADELOGRECORD(abc::Context &context);

// The database form: GLOBALREQUEST of `context` says insert, change, delete or view; the outcome is
// left in GLOBALRESPONSE.
void UpdateUserCom(abc::Context &context);
