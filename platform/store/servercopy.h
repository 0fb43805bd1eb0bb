#pragma once

// Moving an installation from its SQLite files onto its server: each table of a folder's database
// is copied into the folder's schema in one unit of the server (the table made as the record layer
// makes it, its records with their row ids and sort keys, its keys, its numbering marks), checked
// there against the file, and marked as copied in the same unit. A run killed anywhere leaves each
// table either whole and marked or not there at all; the SQLite file is only ever read.

#include "platform/store/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace store
{

class Connection;
class Session;
struct TableDef;

// A table of a folder's SQLite database with the signature of the layout it was made under.
struct StoredTable {
    QString name;
    QString signature;
};

// The tables the record layer made in the folder's SQLite database (its own aside), by name, read
// without changing the file; `others`: tables there that it did not make. 2 when there is no database.
Error storedTables(const QString &folder, std::vector<StoredTable> &tables, QStringList *others = nullptr);

// What a copy is checked by: how many records, and a digest of their row ids and key columns, with
// the sort keys the server compares case-insensitive keys by (computed from the texts on SQLite).
// A record whose texts lost NUL characters on the way to the server: its row id and columns.
struct NulsDropped {
    std::int64_t rowid = 0;
    QStringList columns;
};

struct TableCheck {
    std::int64_t rows = 0;
    QByteArray signature; // hex
    // Of a copy: the records it stored without the NUL characters their texts held.
    std::vector<NulsDropped> nulsDropped = {};
    bool operator==(const TableCheck &o) const { return rows == o.rows && signature == o.signature; }
    bool operator!=(const TableCheck &o) const { return !(*this == o); }
};

// The check of a table of the folder's SQLite database under its layout.
Error checkStored(const QString &folder, const QString &table, const TableDef &def, TableCheck &check);

// The copies into one folder's schema on the server, through a session whose folders below the
// installation are on the server (setServer()).
class ServerCopy
{
public:
    ServerCopy(Session &session, const QString &folder);

    // Opens the folder's schema, made when missing. Refused when it already holds tables that no
    // move put there: a move goes into an empty database or finishes its own earlier run.
    Error open();
    // Whether an earlier run copied the table, and its check as then.
    bool copied(const QString &table, TableCheck *check = nullptr);
    // Copies the table of the folder's SQLite database under `def` in one unit: whatever a killed
    // run left of it goes first. `progress` hears the records sent so far, every few thousand.
    Error copy(const QString &table, const TableDef &def, TableCheck &check,
        const std::function<void(std::int64_t)> &progress = {});
    // Forgets that the table was copied: the next run copies it again.
    Error forget(const QString &table);
    // The check of the table as the server holds it now.
    Error check(const QString &table, const TableDef &def, TableCheck &check);

    // A mark of the move's own beside the tables' ("" for none).
    QString mark(const QString &name);
    Error setMark(const QString &name, const QString &value);

private:
    Error connection(Connection *&c);

    Session &m_session;
    QString m_folder;
};

} // namespace store
