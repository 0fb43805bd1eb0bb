#pragma once

// How a unit guards what it reads to decide its writes.

#include "platform/store/error.h"

#include <QString>

namespace store
{

class Session;

// Declares the session's open unit, in the database that holds the table file `path`, guarded by
// its own holds: it holds each record it decides on (a record's own hold, a number series' row)
// before it reads that record again, and changes only records so held or added by itself. On the
// server its reads then take no lock and other such units, adds and quantity steps go on beside it,
// while units that read to change what they read wait for it. Called before the unit's first
// write; nothing outside a unit, inside another (part of the outer one, which may read to change
// what it reads), after a write, or on SQLite, where the unit writes alone.
Error guardByHolds(Session &session, const QString &path);

} // namespace store
