#pragma once

#include "platform/store/condition.h"
#include "platform/store/error.h"
#include "platform/store/tabledef.h"
#include "platform/store/value.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace store
{

class Connection;
class Session;
class Stmt;
class StmtImpl;

using RowId = std::int64_t;

// The table a path names in its folder's database: the file name without its extension when that
// is ".tps" (in any case), else the whole file name ("company.420" is a table of its own).
QString tableNameOf(const QString &path);
// Whether the table of a path exists; a folder without a database holds none.
Error tableExists(Session &session, const QString &path, bool &exists);
// Moves a table to another name in the same folder with its keys, layout, holds and numbering
// marks, in one unit (a savepoint inside the session's transaction): 2 when it does not exist, 90
// when the new name is taken, 45 for another folder.
Error renameTable(Session &session, const QString &from, const QString &to);

// The first decimal value of `row` (of the columns named, or all) that its column's digits do not
// hold: error 97 with the column ("PRICE[3]") in `key` and what it holds in `driverText`; none when
// every value fits. Every write of a row asks it first, so a value that does not fit is refused,
// never stored as another.
Error unfitValue(const TableDef &def, const Row &row, const QString &path, const std::vector<int> *columns = nullptr);

// A server array's text literal ({"a","b"}), built an element at a time: a statement that takes
// many records' values as one array a column (unnest) binds it as one text.
class ArrayLiteral
{
public:
    // Quoted, its quotes and backslashes escaped.
    void add(const QByteArray &element);
    // The value of a column, as an array of the column's type (Dialect::valueType) reads it.
    void add(const ColumnDef &c, const Value &v);
    // Bytes, as a bytea array reads them (a sort key).
    void addBytes(const QByteArray &bytes);
    // The elements of another literal, after these.
    void add(const ArrayLiteral &other);
    QByteArray text() const { return m_text + '}'; }

private:
    QByteArray m_text = "{";
};

// One record of a slice for a set statement: its row id and values (the statement's columns in
// its order for a write; the whole row, read columns filled, from a slice reader).
struct SliceRow {
    RowId rowid = 0;
    Row values;
};

// One table of a folder's database, opened under a path: the folder selects the database, the file
// name without its extension the table. The interface is what the record layer needs and no more:
// open, create, keyed read, add, put, delete, hold; transactions belong to the session.
class Table
{
public:
    Table(Session &session, const TableDef &def);
    ~Table();
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    const TableDef &def() const { return m_def; }
    const QString &path() const { return m_path; }
    bool isOpen() const { return m_conn != nullptr; }

    // Opens the table: 2 when the database or table does not exist, 47 when its stored layout is not
    // the declared one, 46 when a key's index is missing or not as declared, 52 when already open.
    Error open(const QString &path);
    // Creates the table and its keys under the path, emptying a table of that name if one exists.
    Error create(const QString &path);
    // Creates the table only when it is still missing, decided under the write lock: two processes
    // that both found it missing never empty each other's records.
    Error createMissing(const QString &path);
    void close();
    // Creates the table and its layout without its keys and leaves it open, for a bulk load whose
    // keys rebuildKeys builds once at the end (opening it elsewhere gives 46 until then).
    Error createUnkeyed(const QString &path);
    // Removes the table under the path with its keys and layout (closing it first); 2 when none.
    Error dropFile(const QString &path);
    // Drops every key's index and builds it again; 40 when a unique key holds duplicates.
    Error rebuildKeys(const QString &path);
    // For a bulk fill of an open table: drops the declared keys' indexes, so that the fill writes
    // only the records, and builds them once at its end (reads meanwhile stay in order, only slower).
    Error dropKeys();
    Error buildKeys();
    // Builds only these keys after dropKeys(), for a table every reader reads through them (a
    // run's own work table): the others stay dropped, so reads through them stay in order but
    // slower, and an open elsewhere gives 46 until buildKeys() builds them all.
    Error buildKeys(const std::vector<int> &keys);
    // Gives the dynamic key its components at run time and builds its index.
    Error buildDynamicKey(int key, const std::vector<KeyPart> &parts);

    [[nodiscard]] Error insert(const Row &row, RowId *rowid = nullptr);
    // On the server, for a key whose last component is a whole number: adds the row with that
    // component one past the highest among the records whose other components equal the row's,
    // drawn by the insert's own statement (one round trip, under the schema's write lock whether
    // or not a unit is open), and sets it in `row`. False, with nothing done, where it does not
    // apply (SQLite, another key): the caller draws the number itself (highest()).
    [[nodiscard]] bool insertNumbered(int key, Row &row, RowId *rowid, Error &error);
    [[nodiscard]] Error update(RowId rowid, const Row &row);
    // The records `rows` (row id, whole record) written over as update() writes each, all or nothing
    // of them with the unit around: on the server in a statement for many at a time. The first
    // record that is not there or is held by another session fails it, as update() would; `failedAt`
    // then names it (the first of a statement that failed as a whole).
    [[nodiscard]] Error updateRows(const std::vector<std::pair<RowId, Row>> &rows, std::size_t *failedAt = nullptr);
    // A change of a record another writer may change meanwhile, in one statement: sets only
    // `columns` to their values in `row`, and only while the stored record still holds in each of
    // `unchanged` its value in `read` (both whole rows). 89 when it no longer does (nothing is
    // written), 35 when the record is gone.
    [[nodiscard]] Error updateUnchanged(RowId rowid, const Row &row, const std::vector<int> &columns,
        const std::vector<int> &unchanged, const Row &read);
    [[nodiscard]] Error remove(RowId rowid);
    Error get(RowId rowid, Row &row);
    // The first record in key order whose key equals the key's values in `values` (a whole row);
    // 35 when there is none.
    Error fetch(int key, const Row &values, Row &row, RowId &rowid);
    Error count(std::int64_t &n);
    [[nodiscard]] Error empty();
    // The highest value of the key's last component among the records whose other components equal
    // those in `values`; 0 when there is none. For a key that keeps its high-water mark, never less
    // than the highest number it has drawn.
    Error highest(int key, const Row &values, std::int64_t &value);
    // Raises the high-water mark of a key that keeps one to `value` (inside the writer's transaction).
    Error keepHigh(int key, std::int64_t value);
    // The records whose `columns` equal those of `values` (a whole row), in the order of `key`; the
    // columns compare as that key compares them.
    Error matching(int key, const std::vector<int> &columns, const Row &values, std::vector<RowId> &rowids);
    // How many records `matching` would give, counted by one query.
    Error countMatching(int key, const std::vector<int> &columns, const Row &values, std::int64_t &n);
    // One statement that sets a text column to `to` in every record whose first `width` characters
    // of it, trailing blanks ignored, equal `from` (a code carried into the records that hold it).
    [[nodiscard]] Error replaceText(
        int column, int width, const QString &from, const QString &to, std::int64_t *changed = nullptr);
    // An order by a text column of another table of the same database, joined outward on one column
    // of each (a row without a partner orders as blank), then by row id.
    struct JoinOrder {
        Table *other = nullptr;
        int localColumn = -1;
        int otherColumn = -1;
        int orderColumn = -1;
        // For firstJoinedRows: the join takes part only for rows whose `whenColumn` equals
        // `whenValue` (any row without one), and such a row without a partner orders as `missing`.
        int whenColumn = -1;
        QString whenValue;
        QString missing;
    };
    // Up to `limit` row ids with their order values, after the position (value, row id) or at it
    // when `inclusive`, or from the start without one; forward or backward. 37 when the other table
    // is not open in the same database.
    Error joinedPage(const JoinOrder &join, const QString *afterValue, RowId afterId, bool inclusive, bool forward,
        int limit, std::vector<std::pair<RowId, QString>> &out);
    // The records whose `column` equals `value`, ordered by the first partner any of `joins` finds
    // (its order column; the join's `missing` text, else blank, without one), then by row id: each
    // row id with that order text, `limit` rows from the `offset`-th on.
    // With `after` (an order text and a row id) the rows come after that one instead, found by their
    // order rather than counted from the first, so a page deep in a long list costs what the first does.
    struct JoinedPosition {
        QString order;
        RowId rowid = 0;
    };
    // The records whose `column` equals `value`, in the join's order: each one's row id, its order
    // text and the texts of `otherColumns` of its partner (blank without one); `limit` rows from the
    // first, or after `after` (the last row of the page before), found by their order.
    struct JoinedRow {
        JoinedPosition position;
        QStringList texts;
    };
    Error joinedRows(const JoinOrder &join, int column, const QString &value, const std::vector<int> &otherColumns,
        int limit, std::vector<JoinedRow> &out, const JoinedPosition *after = nullptr);
    Error firstJoinedRows(const std::vector<JoinOrder> &joins, int column, const QString &value, std::int64_t offset,
        int limit, std::vector<std::pair<RowId, QString>> &out, const JoinedPosition *after = nullptr);
    // How many records have `column` equal to `value`.
    Error countEqual(int column, const QString &value, std::int64_t &n);
    // The order value of one row; 35 when there is no such row.
    Error joinedValue(const JoinOrder &join, RowId rowid, QString &value);

    // A run over the table in slices of row ids, each answered by one statement: of the records
    // whose row id lies after `after` and up to `upTo`, how many there are and how many meet `where`;
    // and the row ids of those that meet it, ascending. 37 for a condition on a column not in the
    // table.
    Error countMeeting(const Condition &where, RowId after, RowId upTo, std::int64_t &rows, std::int64_t &meeting);
    Error rowsMeeting(const Condition &where, RowId after, RowId upTo, std::vector<RowId> &rowids);
    // The same records, each with `columns` read (the others blank): a search over a table's
    // stored texts in its file order, reading only the records that hold what it looks for.
    Error rowsMeeting(const Condition &where, RowId after, RowId upTo, const std::vector<int> &columns,
        std::vector<SliceRow> &out);
    // Up to `limit` records whose row id lies after `after` and up to `upTo`, in row id order, each
    // with `columns` read (the others blank): a table read in its file order a slice at a time.
    Error rowsAfter(RowId after, RowId upTo, int limit, const std::vector<int> &columns, std::vector<SliceRow> &out);
    // The same slice with each row holding only the values of `columns`, in their order: a read of a
    // few columns of a wide table, whose whole rows cost more to make than the read itself.
    Error columnsAfter(RowId after, RowId upTo, int limit, const std::vector<int> &columns, std::vector<SliceRow> &out);
    // The highest row id in the table, 0 when it is empty.
    Error highestRowId(RowId &rowid);

    // A set statement over the records whose row id lies after `after` and up to `upTo` and that
    // meet `where` (one pass over that range of the table, whatever keys the condition could use).
    // Each replacement sets its text column to `to` where it equals `from` exactly; the change (when
    // its column is >= 0) sets a decimal column to changeDecimal() of it, as the column stores it.
    // Its counts: how many records it writes, how many changes it keeps because they would fall below
    // zero, how many records have a replacement, and how many have a replacement or a change made.
    struct Replacement {
        int column = -1;
        QString from, to;
    };
    struct DecimalChange {
        int column = -1;
        int op = 0;
        rt::Decimal operand;
        int decimals = 0;
    };
    // `first`: the lowest row id among them.
    struct SetCounts {
        std::int64_t rows = 0, kept = 0, replaced = 0, replacedOrChanged = 0;
        RowId first = 0;
    };
    // countMeeting() counts what updateMeeting() would do, reading only.
    Error countMeeting(const Condition &where, RowId after, RowId upTo, const std::vector<Replacement> &replacements,
        const DecimalChange &change, SetCounts &counts);
    // `written`, when given: how many records the statement wrote.
    [[nodiscard]] Error updateMeeting(const Condition &where, RowId after, RowId upTo,
        const std::vector<Replacement> &replacements, const DecimalChange &change, std::int64_t *written = nullptr);
    // The records meeting `where` that another live session holds.
    Error heldMeeting(const Condition &where, std::vector<RowId> &held);

    // A second table of the same database read with this one in one statement: its record whose
    // columns equal this record's (pairs of this table's column and its column; texts compare
    // without case and trailing blanks count as in keys), or none.
    struct Partner {
        Table *other = nullptr;
        std::vector<std::pair<int, int>> on;
    };
    struct Paired {
        RowId rowid = 0;
        Row row;
        bool found = false; // a partner was there
        Row partner; // empty without one
    };
    // Up to `limit` records in the order of `key` (ascending components only) whose first key
    // component lies from `from` to `to`, each with its partner; after the record `after` when
    // given. 37 when the partner is not open in the same database or the key runs descending.
    Error pairedRange(const Partner &partner, int key, const Value &from, const Value &to, const Paired *after,
        int limit, std::vector<Paired> &out);
    // How many records meet `where` and have no partner: no record of `partner.other` whose
    // columns equal theirs and whose `otherColumn` equals `otherValue`, as case-insensitive keys
    // compare them. One statement; 37 when the other table is not open in the same database.
    Error countWithoutPartner(const Condition &where, const Partner &partner, int otherColumn,
        const QString &otherValue, std::int64_t &n);

    // Set statements over a slice of records named by row id. The slice is staged in a table of
    // the connection's own (never seen by another connection), so each statement is one pass over
    // the slice whatever its size, and every value stays a bound parameter.
    // Sets `columns` of each record of the slice to its values: all or none (a duplicate key fails
    // the whole statement with 40 and changes nothing).
    [[nodiscard]] Error updateSlice(
        const std::vector<int> &columns, const std::vector<SliceRow> &rows, std::int64_t *changed = nullptr);
    // Adds the rows (whole records, in column order) in the slice's order: all or none (a
    // duplicate key fails the whole slice with 40 and adds nothing).
    [[nodiscard]] Error insertSlice(const std::vector<Row> &rows, std::int64_t *added = nullptr);
    // Deletes the records of the slice.
    [[nodiscard]] Error removeSlice(const std::vector<RowId> &rowids, std::int64_t *changed = nullptr);
    // The records whose `column` equals one of `values` (compared as `key` compares it; blank
    // values match nothing) and, when `other` >= 0, whose `other` column equals `otherValue`: each
    // with `columns` read, the others blank. One statement over the staged values.
    Error matchingIn(int key, int column, const std::vector<Value> &values, int other, const Value &otherValue,
        const std::vector<int> &columns, std::vector<SliceRow> &out);
    // As matchingIn without the second column, each row holding only `columns`' values, in that
    // order: a batch's few columns without the table's width.
    Error matchingColumnsIn(int key, int column, const std::vector<Value> &values, const std::vector<int> &columns,
        std::vector<SliceRow> &out);
    // As matchingIn, with `where` (a condition over the table's own columns, its values bound) in
    // place of the second column: the records of those values that meet it, in row id order. A
    // search tests the bodies of a batch of records where they are stored, reading only the few
    // that pass.
    Error matchingInMeeting(int key, int column, const std::vector<Value> &values, const Condition &where,
        const std::vector<int> &columns, std::vector<SliceRow> &out);
    // The records of the slice that another live session holds (a set statement passes them over).
    Error heldInSlice(const std::vector<RowId> &rowids, std::vector<RowId> &held);

    // When a unique key fails with 40, names the key that the row would duplicate.
    QString duplicateKeyOf(const Row &row, RowId self);
    // A 40 of a write of `row` (record `self`, 0 for an add): the key it would duplicate named, and
    // the engine's words made the key and the row's values in it.
    void nameDuplicate(Error &e, const Row &row, RowId self);
    // The error of a write of `row` (record `self`, 0 for an add) that the engine refused with `rc`,
    // naming the key it would duplicate.
    Error writeRefused(int rc, const Row &row, RowId self);

    // Record holds, seen by every process: 43 when another session holds the record. A hold of a
    // process that has ended is free.
    Error hold(RowId rowid);
    Error release(RowId rowid);
    void releaseAll();
    bool holding(RowId rowid) const;

    struct KeySql;
    // Values in and out of statements as the engine keeps them (for the store's own readers).
    // One column's value from a statement's result at `at`, as the column stores it.
    Value columnValue(Stmt &stmt, int at, int column) const;
    void bindValue(Stmt &stmt, int index, const Value &v) const;
    // A value of a column (a decimal goes to the server as its number, not its scaled digits).
    void bindColumn(Stmt &stmt, int index, int column, const Value &v) const;
    // A value of a key's component: a sort key where the component compares by one.
    void bindKey(Stmt &stmt, int index, const KeySql &ks, std::size_t component, const Value &v) const;
    // The text columns that carry a sort key on the server (those of case-insensitive keys).
    const std::vector<int> &sortKeyColumns() const { return m_sortKeyColumns; }
    bool server() const;
    // The session the table writes in (the store's own set statements join its unit).
    Session &session() const { return m_session; }

    // Reading in key order (see Cursor).
    struct KeySql;
    const KeySql &keySql(int key);
    Connection *connection() const { return m_conn; }
    const std::string &quotedName() const { return m_quoted; }
    const std::string &columnList() const { return m_columns; }
    // A column's name as SQL.
    std::string quotedColumn(int column) const;
    // Each column as a condition reads it (by column number).
    std::vector<std::string> conditionColumns() const;
    // A text column as case-insensitive keys compare it, named after `qualifier` ("t", or "" for
    // none): SQLite's collation; on the server a sort key, the column's stored one where it carries
    // one, else the server's function of it (the same bytes), so its bound values are sort keys.
    std::string noCaseOf(const std::string &qualifier, int column) const;
    // noCaseOf() of each column for a condition ("" for a column that is not a text).
    std::vector<std::string> noCaseColumns() const;
    int columnCount() const { return m_def.columnCount; }
    bool hasKey(int key) const { return key >= 0 && key < m_def.keyCount; }

    // One component of a key as SQL: the column, its collation, its direction.
    struct KeySql {
        std::vector<std::string> exprs; // column with collation (on the server: its sort-key column)
        // Whether a component compares by sort key: its bound values are sort keys (the server).
        std::vector<bool> sortKey;
        std::vector<bool> descending;
        std::vector<int> columns;
        std::string partial; // the records the key holds (optional, or its own tests); empty: every one
        bool sameDirection = true;
        // The statement that fetches one row by the whole key, built on first use: a record read by
        // key is the commonest statement, and its text lists every column. Kept prepared for the
        // connection it was made on, so a read does not look its long text up again.
        mutable std::string fetchSql;
        mutable StmtImpl *fetchStmt = nullptr; // of the connection's cache
        mutable Connection *fetchConn = nullptr;
    };

private:
    Error createTable(const QString &path, bool onlyIfMissing, bool keys = true);
    Error check();
    Error createKeys();
    // On the server, adds the sort-key columns the stored table lacks (its keys gained a
    // case-blind text column) and fills them from their texts.
    Error addSortKeys();
    std::string indexName(int key) const;
    void dropStaleDynamicIndexes();
    void dropOwnDynamicIndexes();
    std::string indexSql(int key) const;
    Error readRow(Stmt &stmt, Row &row, RowId &rowid, int first = 0) const;
    // Reads only `columns` (in that order after the row id); the other columns stay blank.
    void readColumns(Stmt &stmt, const std::vector<int> &columns, Row &row, RowId &rowid) const;
    // The row id and `columns`' values only, in their order.
    void readNarrow(Stmt &stmt, const std::vector<int> &columns, SliceRow &row) const;
    // Every row of a slice statement into `out`: whole width, or narrow (only `columns`, in order).
    Error readSlice(Stmt &stmt, const std::vector<int> &columns, std::vector<SliceRow> &out, bool narrow) const;
    Error matchingRows(int key, int column, const std::vector<Value> &values, int other, const Value &otherValue,
        const std::vector<int> &columns, std::vector<SliceRow> &out, bool narrow);
    Error sliceAfter(
        RowId after, RowId upTo, int limit, const std::vector<int> &columns, std::vector<SliceRow> &out, bool narrow);
    // Why a write of one record on the server changed nothing.
    Error refusedOnServer(RowId rowid);

    struct SetSql;
    Error setSql(
        const Condition &where, const std::vector<Replacement> &replacements, const DecimalChange &change, SetSql &out);
    // `columnsOf`: the table's column each staged value belongs to (its type on the server).
    Error stageSlice(int width, const std::vector<SliceRow> *rows, const std::vector<RowId> *rowids,
        std::string &staged, const std::vector<int> *columnsOf = nullptr);


    Session &m_session;
    const TableDef &m_def;
    Connection *m_conn = nullptr;
    QString m_path;
    QString m_table;
    std::string m_quoted;
    std::string m_columns;
    // The text of update(), made once an open: a document's OK writes its lines over one by one
    // in the engine's own process.
    std::string m_updateSql;
    StmtImpl *m_insertStmt = nullptr; // of the connection's cache
    StmtImpl *m_getStmt = nullptr; // the read by row id, likewise
    Connection *m_getConn = nullptr;
    std::string m_getFor;
    Connection *m_insertConn = nullptr;
    std::string m_insertFor;
    std::map<int, std::vector<KeyPart>> m_dynamic;
    std::map<int, KeySql> m_keySql;
    std::vector<RowId> m_holds;
    std::vector<int> m_sortKeyColumns;
    friend class Cursor;
};

// Reads a table in the order of one key, forward or backward, from a position, fetching a batch at a
// time: the position is the last record's key values and row id, never a row number.
class Cursor
{
public:
    enum Direction { Forward, Backward };

    // A condition the records read must meet: any one of its tests (a column equal or not equal to
    // a value). The values are bound, never written into the query.
    struct Test {
        int column = -1;
        bool equal = true;
        Value value;
    };
    using Condition = std::vector<Test>;

    Cursor(Table &table, int key);

    // Only the records that meet every condition are read (set before the first read).
    void setConditions(std::vector<Condition> conditions);
    // Only the records that also meet `where` (a condition over the table's own columns, its values
    // bound) are read: the whole test runs in the key walk's own statement.
    void setWhere(store::Condition where);
    // Only these columns are read (with the key's own); the others come back blank. For walks that
    // need a few fields of wide records (set before the first read).
    void setColumns(std::vector<int> columns);
    // The first batch after a start reads this many records (8 unless told, at most 512), each next
    // one twice as many: a reader that knows how many rows it wants has them from one search.
    void setFirstBatch(int rows);

    // A bound on one key component in the key's collation (at or above / at or below a value, or
    // strictly below): the index search itself stops there, so conditions that hold for few records
    // never walk the key past the range a list reads.
    struct Bound {
        int component = 0;
        bool upper = false;
        bool inclusive = true;
        Value value;
    };
    void setBounds(std::vector<Bound> bounds);

    // Only the records with a partner in a second table of the same database: a record of it whose
    // key `key` leads with the values of these columns, equal as that key compares them and byte for
    // byte. Each record read is tested by one search of that key (set before the first read).
    struct Partner {
        Table *table = nullptr;
        int key = -1;
        std::vector<int> columns;
        // The values of the key's components after `columns`, each held equal.
        std::vector<Value> fixed;
        // With a column of the partner: the record passes when it has no partner, or the partner's
        // column is blank or one of `allowed` (the partner is then a test, not a need).
        int testColumn = -1;
        std::vector<Value> allowed;
        // The values of the key's first components, each held equal, before `columns`.
        std::vector<Value> lead = {};
    };
    void setPartner(std::optional<Partner> partner);

    // A column of a second table of the same database read in the same statement beside each record:
    // `column` of the first record in the order of its key `key` whose leading components equal this
    // record's `columns` as that key compares them. Each lookup's text follows the record's own
    // columns in the row read (at columnCount() + its index), blank when there is no such record or
    // the table is out of reach of the statement (set before the first read).
    struct Lookup {
        Table *table = nullptr;
        int key = -1;
        std::vector<int> columns;
        int column = -1;
    };
    void setLookups(std::vector<Lookup> lookups);
    // Whether the lookup can be read in this table's statements: the same database, another table.
    bool reaches(const Lookup &lookup) const;

    // Starts at the first record (Forward) or the last (Backward) of the key.
    void reset(Direction direction);
    // Starts at the first record whose first `components` key values are at or after those in
    // `values` (Forward), or the last at or before them (Backward). A text component made only of
    // character 255 stands for the highest value: it and the components after it bound nothing.
    void seek(const Row &values, int components, Direction direction);
    // Starts right after the record with these key values (in a whole row) and row id, or at it when
    // `inclusive`: a seek on the key and the row id, so a long run of equal keys is not read again
    // from its start.
    void seekAt(const Row &values, RowId rowid, bool inclusive, Direction direction);
    // The next record in the direction; 33 past the end.
    Error next(Row &row, RowId &rowid);
    void setDirection(Direction d);

private:
    // The statements of one batch as fetchBatch builds them (see table.cpp).
    struct Batch;
    Error fetchBatch();
    void startAtPosition(Batch &batch) const;
    std::string selectedSql() const;
    Error readOneRange(Batch &batch);
    Error readLevels(Batch &batch);
    std::optional<std::string> levelSql(const Batch &batch, int level) const;
    Error readStatement(Batch &batch, const std::string &sql, int bound, bool withRowid);
    void bindBatch(Stmt &s, const Batch &batch, int bound, bool withRowid) const;

    Table &m_table;
    int m_key;
    Direction m_dir = Forward;
    // The start bound (seek) before the first batch, then the last row read.
    std::vector<Value> m_bound;
    bool m_boundInclusive = true;
    bool m_started = false;
    bool m_atEnd = false;
    RowId m_lastRowId = 0;
    std::vector<Value> m_lastKey;
    std::deque<std::pair<RowId, Row>> m_batch;
    int m_batchSize = 8;
    int m_firstBatch = 8;
    std::vector<Condition> m_conditions;
    store::Condition m_where;
    std::vector<Bound> m_bounds;
    std::optional<Partner> m_partner;
    std::vector<Lookup> m_lookups;
    std::vector<int> m_columns; // empty: every column
};

} // namespace store
