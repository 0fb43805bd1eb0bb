#pragma once

// Adding records to a table from one read of other tables joined in one statement (INSERT ...
// SELECT): a work table filled by a set statement instead of a record at a time. The records are
// those a copy through the record buffers would write: a column reads as stored, which the record
// layer keeps as its field holds it, and each written value is kept as the target's field keeps it
// (a text cut to its width without trailing blanks, a decimal too wide for its digits 0). Every
// value is a bound parameter.

#include "platform/store/condition.h"
#include "platform/store/error.h"
#include "platform/store/value.h"

#include <optional>
#include <utility>
#include <vector>

namespace store
{

class Session;
class Table;

struct InsertFrom {
    // One table of the read, open in the target's database or in one other database (all sources
    // in the same one). The first is read by itself; each later one joins those before it, either
    // on equal columns (`on`: a column of the read and a column of this table, compared as stored,
    // for whole numbers and codes) or as a look-up (`key` >= 0): the first record whose key's first
    // component equals a column of the read, compared as that key compares it, its columns blank
    // where there is none.
    struct Source {
        Table *table = nullptr;
        std::vector<std::pair<int, int>> on;
        int key = -1;
        int lookup = -1; // a column of the read
        int lookupWidth = 0; // > 0: only its first characters, trailing blanks dropped
    };
    std::vector<Source> sources;

    // The read's columns are numbered across its tables: column c of source s is column(s, c).
    // found(s) reads 1 where a look-up found its record, else 0.
    int column(int source, int c) const;
    int found(int source) const;

    // The records read meet `where` (over the read's columns; texts compare exactly, trailing blanks
    // aside) and, for each membership, have its column equal to one of its values.
    Condition where;
    struct Among {
        int column = -1;
        std::vector<Value> values;
    };
    std::vector<Among> among;

    // Written in the order of the first source's key `orderKey` and its row id, then of `thenBy`
    // (columns of the read, ascending); in no set order without a key.
    int orderKey = -1;
    std::vector<int> thenBy;

    // What a written column gets: a column of the read (`from`), or without one `value`. With
    // `negateWhen`, the column's value made negative (its absolute value negated) where that column
    // of the read equals `negateValue`; with `ifBlank`, that value where the column reads blank.
    // Columns no field names are written blank.
    struct Field {
        int column = -1; // of the target
        int from = -1;
        Value value;
        int negateWhen = -1;
        Value negateValue;
        std::optional<Value> ifBlank;
    };
    std::vector<Field> fields;
};

// Adds the records the read gives to `into` (open in `session`) by one statement: all or none, a
// failure takes back what it wrote. Sources in another database are read as committed there (that
// database is attached to the target's connection until detachSources()). Sources on the server
// filling a table of this workstation's own SQLite file are read by one statement there, whose
// rows go in by one prepared insert in one unit here. 40 for a duplicate key, 37 for a
// source that is not open or a column the read does not have, 47 for a decimal written into a
// field of other places.
Error insertFrom(Session &session, Table &into, const InsertFrom &from, std::int64_t *added = nullptr);

// Lets go of the databases insertFrom attached to the table's connection, once no unit holds it
// (inside one it leaves them, and says so with false): a fill calls it after its commit.
bool detachSources(Table &into);

} // namespace store
