#pragma once

// A document open for change in a form is in use. The form holds the document's header by a
// record hold that every session sees (a session-level advisory lock on the server, the lock table
// on SQLite), from its opening until it ends: another form, a lock or a post leaves that document
// alone and says it is in use, and a workstation that dies lets go of it with its connection. A new
// document is held from the unit that reserves its header, and listed as reserved until its form
// saves it: a listed header that no live session holds was left by a form that never ended, and is
// tidied away with what was entered into it. What was stored when a form opened a document is kept
// by the form, to be put back when it is left without OK.

#include "platform/store/error.h"
#include "platform/store/value.h"
#include "trade/objects/ledgersteps.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace abc
{
class Context;
class FileManager;
struct TableInfo;
} // namespace abc

namespace ui
{
class TableRows;
}

namespace store
{
class Table;
using RowId = std::int64_t;
} // namespace store

namespace kmtrade
{

// What is said of a document that another window or workstation has open for change.
QString inUseText();
// The line of a run's closing message that names the documents it left because they were in use,
// with what it did not do to them (`left`, as "not locked"); "" for none.
QString inUseNote(const QStringList &documents, const QString &left);
// The same for a lock or unlock run.
QString inUseNote(const QStringList &documents, bool locking);

// A hold of one document's header, its own: no form's buffer moves, and no write through the
// table's managers ends it. Let go of when released or destroyed.
class DocumentHold
{
public:
    DocumentHold();
    ~DocumentHold();
    DocumentHold(const DocumentHold &) = delete;
    DocumentHold &operator=(const DocumentHold &) = delete;

    // Holds the header of `headers` that its unique key `key` finds from the values in its buffer:
    // 43 when another live session holds it, 35 when it is not there. The buffer stays as it is.
    store::Error take(abc::FileManager &headers, const char *key);
    // Holds the header `rowid` of `headers` (one the caller's unit has just added).
    store::Error take(abc::FileManager &headers, store::RowId rowid);
    void release();
    bool held() const { return m_rowid != 0; }
    store::RowId row() const { return m_rowid; }
    // The held header as stored now; 35 when it is gone.
    store::Error stored(store::Row &row) const;

private:
    store::Error open(abc::FileManager &headers);

    std::unique_ptr<store::Table> m_table;
    store::RowId m_rowid = 0;
};

// Whether another live session holds the record `rowid` of `file`: a form has that document open.
bool heldElsewhere(abc::FileManager &file, store::RowId rowid);

// What a step asks before its first write into a document that the form it serves does not own
// (the sales order whose lines a delivery order takes): the form holds that document from now on
// and keeps it as stored (see StoredDocument::takeAlso). 43 when it is in use elsewhere. Empty
// outside a form: the step then leaves a document in use elsewhere by itself.
using WritesInto = std::function<store::Error(
    abc::FileManager &headers, store::RowId rowid, const char *serialField, std::vector<LineRows> parts)>;

// --- Reserved documents

// Lists the new header `serial` of `headers`' table as reserved by a form, in the caller's unit.
store::Error markReserved(abc::Context &db, const abc::FileManager &headers, std::int64_t serial);
// Ends that listing, in the unit of the form's save; nothing when the header is not listed.
store::Error endReserved(abc::Context &db, const abc::FileManager &headers, std::int64_t serial);
// Leaves out of the list `rows` of `headers`' table the headers listed as reserved: a new document
// another form is still typing is listed nowhere until its save. Tested in the statement that reads
// the rows, by the listing's key; without a listing to read, every header is listed.
void hideReserved(abc::Context &db, ui::TableRows &rows, abc::FileManager &headers, const char *serialField = "TRAN_NO");
// The serials of `headers`' table that forms have reserved and not yet saved, as listed when it is
// made: a report leaves those headers out as the lists do (hideReserved), a new document being typed
// counts nowhere. Read once, by the listing's key; without a listing to read, none is reserved.
class ReservedSerials
{
public:
    ReservedSerials(abc::Context &db, const abc::FileManager &headers);
    bool has(std::int64_t serial) const { return m_serials.count(serial) != 0; }

private:
    std::set<std::int64_t> m_serials;
};

// Removes the reserved headers of the table `headers` (of every table of documents when null) that
// no live session holds, each with its lines, their details and links, and the quantities they
// moved, in a unit of its own. What cannot be removed now stays listed for the next time; the
// number of documents removed.
int tidyReservedDocuments(abc::Context &db, const abc::TableInfo *headers = nullptr);

// --- The stored copy

// A document's rows as stored when its form opened it: the header and, of each table in `parts`,
// the rows whose key leads with the document's serial (see LineRows). Put back when the form is
// left without OK: rows added since go, rows changed or removed come back through their tables'
// managers (so that the write steps move the quantities back), and the header's columns take
// their stored values again, all in one unit. Nothing is written where nothing changed.
// The copy also keeps the other documents that the form writes into (a sales order whose lines a
// delivery order takes): each is held by the copy from before that first write until the copy lets
// go of it, so that no other form or run changes it meanwhile, and is put back with the form's own.
// A copy is read in a unit that holds the header's file: a run that wrote the document before its
// hold (a run asks for the hold inside its own unit) has ended by then.
// The stored rows of `part` whose key leads with `serial`, with their row ids, in the key's order.
// The part's buffer is left as it was.
store::Error storedPartRows(
    const LineRows &part, const store::Value &serial, std::vector<std::pair<store::RowId, store::Row>> &out);

class StoredDocument
{
public:
    StoredDocument();
    ~StoredDocument();
    StoredDocument(const StoredDocument &) = delete;
    StoredDocument &operator=(const StoredDocument &) = delete;

    // Reads the header `hold` holds and the rows of the parts that belong to it; `serialField` is
    // the header's field the parts' keys lead with.
    store::Error take(abc::Context &db, const DocumentHold &hold, abc::FileManager &headers, const char *serialField,
        std::vector<LineRows> parts);
    // Holds the header `rowid` of `headers` and keeps its rows and those of `parts` as they are
    // stored now, before the form's first write into them; nothing when that document is kept
    // already. 43 when another live session holds it (it is in use). Outside any unit.
    store::Error takeAlso(abc::Context &db, abc::FileManager &headers, store::RowId rowid, const char *serialField,
        std::vector<LineRows> parts);
    // Whether anything is kept to be put back.
    bool taken() const { return !m_kept.empty(); }
    store::Error putBack(abc::Context &db);
    // Forgets what is kept and lets go of the other documents' holds (the form's own is its own).
    void release();

private:
    struct Stored {
        LineRows part;
        std::vector<std::pair<store::RowId, store::Row>> rows;
    };
    struct Kept {
        abc::FileManager *headers = nullptr;
        const DocumentHold *hold = nullptr;
        std::unique_ptr<DocumentHold> own; // the hold of another document
        store::Value serial;
        store::Row header;
        std::vector<Stored> parts;
    };
    store::Error read(abc::Context &db, Kept &kept, const char *serialField, std::vector<LineRows> parts) const;
    static store::Error rowsNow(const Kept &kept, const LineRows &part, std::vector<std::pair<store::RowId, store::Row>> &out);
    static store::Error putBack(const Kept &kept);

    std::vector<Kept> m_kept;
};

} // namespace kmtrade
