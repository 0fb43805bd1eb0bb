#pragma once

// Reads of a slice of key values by one statement: what a key walk from each of the values would
// read, for a report that works through many of them (the stock lines of a few hundred products).

#include "platform/store/condition.h"
#include "platform/store/error.h"
#include "platform/store/table.h"
#include "platform/store/value.h"

#include <vector>

namespace store
{

// The records whose first component of `key` equals one of `values` (as the key compares it, so a
// case-insensitive key matches other cases too; a blank value matches blank records) and that meet
// `where` (over the table's own columns, its values bound), in the order of the key and then of row
// id. Each comes with only `columns` read, in that order: row.values[i] is column columns[i]. The
// values are taken 1,024 at a time, each such run in key order after the one before. 37 for a column
// or a key the table lacks.
Error readKeyedIn(Table &table, int key, const std::vector<Value> &values, const Condition &where,
    const std::vector<int> &columns, std::vector<SliceRow> &out);

// The values of the text component that follows `leading` in the table's key `key`, among the
// records whose key begins with `leading` (equal as the key compares) and that meet `where`, that no
// record held by the other table's key `otherKey` has as that key's first component: each once, in
// the key's order, as stored. Both components must be texts compared alike (both keys without case
// or both exact), else 47. The two keys are walked in order side by side, so references to records
// that are gone are found without a search of the other key for every record that refers.
Error valuesWithout(Table &table, int key, const std::vector<Value> &leading, const Condition &where, Table &other,
    int otherKey, std::vector<Value> &out);

} // namespace store
