#pragma once

// A user's own KM_CTRL records ("MU1" and its kin, CODESTR = the user id): read, and added or
// changed so that two windows of the same user never add the record twice.

#include <QString>

#include <functional>

namespace abc
{
class Context;
}

namespace kmdata
{
struct KM_CTRL_Record;
}

namespace store
{
struct Error;
}

namespace kmsys
{

// Reads the user's record of `type` into db's KM_CTRL buffer; false when there is none (or the
// table cannot be opened).
bool fetchUserRecord(abc::Context &db, const QString &type, const QString &userId);

// Reads the user's record and lets `change` set its fields, then writes it: a missing record is
// added (cleared, a new OID, TYPE1 and CODESTR set before `change`). When another window added it
// in the meantime (a duplicate key) the record is read again and changed.
store::Error writeUserRecord(abc::Context &db, const QString &type, const QString &userId,
    const std::function<void(kmdata::KM_CTRL_Record &)> &change);

} // namespace kmsys
