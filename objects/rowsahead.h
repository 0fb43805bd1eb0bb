#pragma once

// Reads a list or a run makes for many records at once, so that what it then does record by record
// is answered from them instead of one statement per record (each a round trip on a server).

#include "platform/store/error.h"
#include "platform/store/table.h"
#include "platform/store/value.h"

#include <QStringList>

#include <map>
#include <vector>

namespace abc
{
class Context;
class FileManager;
} // namespace abc

namespace kmcrm
{

// The records of `fm`'s table whose row ids are `ids`, each whole as the table stores it, by one
// statement per slice of them; a record no longer there is not among them.
store::Error recordsById(
    abc::FileManager &fm, const std::vector<store::RowId> &ids, std::map<store::RowId, store::Row> &out);

// The countries the addresses of `owners` name, read ahead on `db`'s country table (see
// FileManager::readAhead) by one read of the codes and one of the countries: loading those addresses
// then looks up no country by itself. Until dropCountriesAhead(db).
store::Error readCountriesAhead(abc::Context &db, const QStringList &owners);
void dropCountriesAhead(abc::Context &db);

} // namespace kmcrm
