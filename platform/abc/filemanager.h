#pragma once

#include "platform/store/error.h"
#include "platform/store/tabledef.h"
#include "platform/store/value.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace rt
{
class ERRORCLASS;
}

namespace store
{
class Cursor;
class StreamFile;
class Table;
using RowId = std::int64_t;
struct SliceRow;
} // namespace store

namespace abc
{

class Context;
struct TableInfo;

// Access:LABEL: one table's file manager in one context. It owns the record buffer, opens the file
// under the path its name variable holds, and reads and writes records with the table's keys,
// defaults, auto-numbers, checks and write hooks. Every operation returns the file error (0 ok).
class FileManager
{
public:
    FileManager(Context &context, const TableInfo &info);
    ~FileManager();
    FileManager(const FileManager &) = delete;
    FileManager &operator=(const FileManager &) = delete;

    const TableInfo &info() const { return m_info; }
    Context &context() { return m_context; }
    void *buffer() { return m_buffer; }
    const void *buffer() const { return m_buffer; }
    template <class R> R &rec() { return *static_cast<R *>(m_buffer); }
    // The record as it was last read (kept while SAVEPREVIOUSBUFFER is set); while the steps after a
    // change or a delete run, the record as it was stored before that write.
    const void *previousBuffer() const { return m_previous; }
    bool SAVEPREVIOUSBUFFER = false;

    // USEFILE: on first use registers the keys and sets CREATE and LOCKRECOVER.
    void USEFILE();
    bool initialised() const { return m_initialised; }
    int CREATE = 0;
    int LOCKRECOVER = 0;
    void setErrors(rt::ERRORCLASS *errors) { m_errors = errors; }
    rt::ERRORCLASS *errors() const { return m_errors; }

    // The file's path: what the table's name variable holds now.
    QString fileName() const;
    // Opens with the manager's own recovery: a locked file waits LOCKRECOVER seconds once, a
    // missing one is created when CREATE is set, one whose keys the program declares otherwise
    // (a key a newer version added) has its keys built again.
    store::Error open();
    // Opens without any recovery (the common opener decides what to do).
    store::Error openFile();
    store::Error create();
    // Creates the file only when it is still missing (what opening a missing file does): another
    // process that made it meanwhile keeps its records.
    store::Error createMissing();
    store::Error rebuildKeys();
    // A bulk fill's keys: dropped before it, built once after it (see store::Table::dropKeys).
    store::Error dropKeys();
    store::Error buildKeys();
    void close();
    // Removes the file (a work table its user is done with).
    [[nodiscard]] store::Error removeFile();
    bool isOpen() const;
    // A driver command ("Recover=10").
    void sendCommand(const QString &command);

    // PRIMEFIELDS: clears the buffer and fills in the table's defaults.
    void PRIMEFIELDS();
    void clearBuffer();
    // Adds the buffer as a new record: auto-numbered keys get the next number, the write hooks run.
    [[nodiscard]] store::Error insert();
    // Changes the current record (the one last read or added) to the buffer.
    [[nodiscard]] store::Error update();
    // The records to be written together by the table's updateRows(), each as update() left it.
    using LaterRows = std::vector<std::pair<store::RowId, store::Row>>;
    // update() whose write of the record waits in `later`, its write hooks run now: for a run of
    // many changes whose hooks do not read this table, written in one go before the table is read
    // or written again. A guarded record is written at once.
    [[nodiscard]] store::Error updateLater(LaterRows &later);
    // Guards the next update() of record `rowid` against other writers: one statement writes only
    // the columns in which the buffer differs from `read` (the record as this writer read it), and
    // only while the stored record still holds `read` in the `unchanged` columns; else the update
    // fails with 89 and writes nothing. After it the buffer holds the record as stored, with what
    // others wrote meanwhile to the columns this writer left alone. Ends with that update or
    // dropGuard().
    void guardUpdate(store::RowId rowid, store::Row read, std::vector<int> unchanged);
    void dropGuard();
    // Deletes the current record.
    [[nodiscard]] store::Error remove();
    // Reads the first record whose key equals the buffer's key values; 35 when none.
    store::Error fetch(int key);
    bool tryFetch(int key) { return fetch(key).ok(); }
    store::Error fetch(const char *keyName);
    store::Error get(store::RowId rowid);
    // Positioned on the record `rowid` as the caller's unit has just read it (`row`, under that unit's
    // write lock), as get() would be, without reading it again: the change written next weighs its
    // steps against `row` rather than against a read of its own.
    store::Error takeRead(const store::Row &row, store::RowId rowid);

    // Keyed reads answered ahead: the records of `key` whose first component is one of `owners`,
    // read now by one statement. Until dropReadAhead(), fetch(key) for one of those owners is
    // answered from them as the table answered when they were read (none there: 35); any other
    // fetch reads the table, and a write through this manager drops them. A run over a slice of
    // profiles reads their satellites so, not one keyed read per profile. Only a unique
    // case-insensitive key whose first component is a text is read ahead; for another key nothing
    // is, and every fetch reads the table.
    store::Error readAhead(int key, const QStringList &owners);
    void dropReadAhead();
    store::RowId position() const { return m_rowid; }

    // Key-order reading: set() from the first record, setFrom() from the buffer's first `components`
    // key values (all when -1); then next() and previous() until 33.
    void set(int key);
    void setFrom(int key, int components = -1);
    store::Error next();
    store::Error previous();

    // Set statements over a slice of records (see store::Table::updateSlice): records another
    // session holds are passed over and listed in `held`. A table whose manager runs write steps
    // has each record of the slice written through update() or remove() instead, so its steps see
    // every record as a single write would show it. The manager's buffer and position are left as
    // they were unless that happens.
    [[nodiscard]] store::Error updateSlice(const std::vector<int> &columns, const std::vector<store::SliceRow> &rows,
        std::int64_t *changed = nullptr, std::vector<store::RowId> *held = nullptr);
    [[nodiscard]] store::Error removeSlice(const std::vector<store::RowId> &rowids, std::int64_t *changed = nullptr,
        std::vector<store::RowId> *held = nullptr);
    // Adds records by one set statement (see store::Table::insertSlice), all or none: each row a
    // whole record as the buffer holds one (see rowOfBuffer). A table whose keys are numbered on
    // add, whose placeholders are drawn again when taken, or whose manager runs steps after an add
    // has each row added through insert() instead, in one unit, so its numbers and steps come as
    // a single add would give them. The buffer and position are left as they were unless that
    // happens.
    [[nodiscard]] store::Error insertSlice(const std::vector<store::Row> &rows, std::int64_t *added = nullptr);
    // The buffer as a whole record, for insertSlice.
    void rowOfBuffer(store::Row &row) const;
    // The records of a slice that another live session holds.
    store::Error heldInSlice(const std::vector<store::RowId> &rowids, std::vector<store::RowId> &held);
    // The column of a field (its first column for an array).
    int columnOf(const char *field) const;

    store::Error hold();
    store::Error release();
    store::Error records(std::int64_t &count);
    [[nodiscard]] store::Error empty();
    store::Error buildDynamicKey(int key, const std::vector<store::KeyPart> &parts);

    // VALIDATEFIELDSERVER: Benign, or Notify when the field's check fails (with message 17 or 18
    // shown when handleErrors is set, and the error object's answer returned).
    int VALIDATEFIELDSERVER(int field, bool handleErrors);
    // Every checked field; the first failure's level.
    int validateFields(bool handleErrors);
    // The name a key is registered under: the record prefix, a colon and the key's name
    // ("LED:GLED_CODE_KEY").
    QString keyName(int key) const;
    // BINDFIELDS: the memo names bound for run-time expressions.
    QStringList BINDFIELDS() const;

    // Generic field access by column, for imports, filters and lists.
    store::Value column(int c) const;
    void setColumn(int c, const store::Value &v);

    // The manager's low-level write without hooks or auto-numbers (the relation engine's own use).
    store::Table *table() { return m_table.get(); }

private:
    store::Error update(LaterRows *later);
    store::Error done(const store::Error &e);
    store::Error readInto(const store::Row &row, store::RowId rowid);
    store::Error runHook(unsigned hook);
    store::Error keepStored();
    store::Error step(bool forward);
    struct ReadAhead;
    bool answerAhead(int key, store::Error &e);

    Context &m_context;
    const TableInfo &m_info;
    void *m_buffer = nullptr;
    void *m_previous = nullptr;
    rt::ERRORCLASS *m_errors = nullptr;
    bool m_initialised = false;
    std::unique_ptr<store::Table> m_table;
    std::unique_ptr<store::StreamFile> m_stream;
    std::unique_ptr<store::Cursor> m_cursor;
    int m_cursorKey = -1;
    bool m_cursorForward = true;
    bool m_cursorFresh = false;
    store::Row m_seekRow;
    int m_seekComponents = 0;
    store::RowId m_rowid = 0;
    // The record that takeRead() gave as stored in the caller's unit: its change reads it no more.
    store::RowId m_storedKnown = 0;
    store::Row m_row;
    std::unique_ptr<ReadAhead> m_ahead;
    struct Guard;
    std::unique_ptr<Guard> m_guard;
};

// Reads a table in the order of one key a slice at a time, only the columns asked for (and the
// key's): the walk behind a set statement, apart from the manager's own position and buffer.
class SliceReader
{
public:
    SliceReader(FileManager &file, int key, std::vector<int> columns);
    ~SliceReader();
    // Starts at the buffer's first `components` key values (all when -1), as setFrom() does.
    void from(int components = -1);
    // Up to `limit` records after the last slice; an empty slice at the end.
    store::Error next(int limit, std::vector<store::SliceRow> &slice);

private:
    FileManager &m_file;
    std::unique_ptr<store::Cursor> m_cursor;
};

// Steps a table's file manager runs around its writes (the dictionary's `hook` lines). A hook sees
// the manager, with the record in its buffer and, when saved, the record as last read; an error
// stops the write (and the transaction around it rolls back).
using WriteHook = std::function<store::Error(FileManager &)>;
void setWriteHook(const TableInfo &table, unsigned hook, WriteHook fn);
// The step set for a table's write, empty for none: a caller that adds a step of its own runs it too.
WriteHook writeHook(const TableInfo &table, unsigned hook);

} // namespace abc
