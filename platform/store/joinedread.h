#pragma once

// Reads over a table and its partners in other tables of the same database folder, each by one
// statement: the rows the tables give together, a page of them in an order from a position, or
// their counts and sums grouped by some of their columns. A report or a list that would read a
// partner record for every record of a walk reads both in one go instead, on either engine.

#include "platform/store/condition.h"
#include "platform/store/error.h"
#include "platform/store/grouped.h"
#include "platform/store/value.h"

#include <functional>
#include <vector>

namespace store
{

class Table;

struct JoinedRead {
    // One table of the read. The first is read by itself; each later one joins those before it.
    struct Source {
        Table *table = nullptr;
        // Its column equal to a column of the read before it; with `noCase`, texts compare as
        // case-insensitive keys compare them.
        struct On {
            int read = -1;
            int column = -1;
            bool noCase = false;
        };
        std::vector<On> on = {};
        // Its column equal to a value (a whole number or a code, compared as stored).
        std::vector<std::pair<int, Value>> fixed = {};
        // A record of the read without a partner here is kept, this table's columns blank and its
        // row id 0; otherwise it is left out.
        bool outer = false;
        // The partner is looked for only for the records of the read before it that meet every one
        // of these (a column of theirs against a value, texts exactly); the others have none here.
        // A read that needs a partner for some of its records only does not search for the rest.
        struct When {
            int read = -1;
            Condition::Cmp cmp = Condition::Cmp::Eq;
            Value value;
        };
        std::vector<When> when = {};
        // `on` names a unique key of this table: at most one partner, which the server looks up by
        // that key for each record of the read. Its planner, costing a join of a few records to a
        // whole table, would otherwise read all of the table.
        bool byKey = false;
    };
    std::vector<Source> sources;
    // The sources are walked in the order given (on SQLite, whose planner might otherwise start
    // from a later one): a page in the order of the first source's key then reads only its rows.
    bool inOrder = false;

    // The read's columns are numbered across its tables: column c of source s is column(s, c), its
    // row id rowId(s).
    static int column(int source, int c);
    static int rowId(int source);

    // A test of a column of the read against a value (bound); with `noCase` as case-insensitive
    // keys compare, else texts exactly.
    struct Test {
        int column = -1;
        Condition::Cmp cmp = Condition::Cmp::Eq;
        Value value;
        bool noCase = false;
    };
    // Every group holds for the rows read when any one of its tests does.
    std::vector<std::vector<Test>> tests;
    // And the rows meet `where` (over the read's columns; texts compare exactly).
    Condition where;

    // The order of the rows (ties in no set order); a text with `noCase` as case-insensitive keys
    // order it.
    struct Order {
        int column = -1;
        bool descending = false;
        bool noCase = false;
    };
    std::vector<Order> order;
    // A page: only the rows after the position given by the leading order columns' values (at it
    // when `inclusive`), all of the order ascending or all descending; and at most `limit` rows.
    // Its index search starts at the position's first value, not at the tests' bound on that side.
    std::vector<Value> after;
    bool inclusive = false;
    int limit = 0; // 0: every row

    // What each row gives, in this order.
    std::vector<int> columns;

    // A sum over the rows that meet `when` (over the read's columns, texts exactly):
    // of a whole-number or decimal column, or for -1 their number.
    struct Sum {
        int column = -1;
        Condition when;
    };
};

// The rows of the read, each with `columns` (row.values[i] is columns[i]; a row id as a whole
// number). 37 when a source is not open, is in another database folder than the first, or names a
// column it lacks.
Error joinedRead(const JoinedRead &read, std::vector<Row> &out);

// Every row of the read in its order, `page` rows at a time (all at once for 0), each page by one
// statement that starts at the position of the last one's last row, as a key walk goes on from its
// last key and row id: no page reads the range from its start again. The order must tell every row
// apart (as one that ends in the row ids does). The rows carry `columns`, then the order's columns
// that are not among them. `each` takes a page (its rows may be moved from) and stops the read by
// answering false. The read's own position and limit do not apply.
Error joinedPages(JoinedRead read, int page, const std::function<bool(std::vector<Row> &)> &each);

// How many rows the read gives, counted only up to its limit when it has one (whether a list is
// that long costs what reading that many would, without reading them); its order and position do
// not apply.
Error joinedCount(const JoinedRead &read, std::int64_t &n);

// The groups of the read's rows by `by` (its columns; texts group exactly), each with its number of
// rows, the sums of `sums` (whole-number or decimal columns, decimals scaled as records carry them)
// and the lowest row id of the first source among them, in the order of that row id. The read's
// order, position and limit do not apply.
Error joinedSums(
    const JoinedRead &read, const std::vector<int> &by, const std::vector<int> &sums, std::vector<GroupedRow> &out);
// The same with sums that each count only some of a group's rows: several figures of the rows by
// one pass over them.
Error joinedSumsWhen(const JoinedRead &read, const std::vector<int> &by, const std::vector<JoinedRead::Sum> &sums,
    std::vector<GroupedRow> &out);

} // namespace store
