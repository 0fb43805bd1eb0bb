#pragma once

// Numbers of a record moved by one statement: the read, the change and the write of counters and
// quantities happen inside the engine (UPDATE ... SET x = x + ? ... RETURNING), so another
// workstation or process that moves the same record at the same moment can neither come between
// them nor lose its own step, and no write lock on the whole database is needed for it.

#include "platform/store/error.h"
#include "platform/store/table.h"
#include "platform/store/value.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace store
{

// Raises a chain of counters of the records a key finds by one, as the digits of a number: the
// first column goes up by one; past `bound` it starts again at 1 and carries into the next, and so
// on up the chain (the last one only grows). `after`: the new values of the first such record,
// in the order of `columns`. 35 when the key finds none.
Error raiseCounters(Table &table, int key, const Row &keyValues, const std::vector<int> &columns, std::int64_t bound,
    std::vector<std::int64_t> &after);

// Adds each delta to its number column (whole or decimal, scaled as the record carries it) in the
// records a key finds. A delta with a limit moves only records whose new value stays within
// -limit ... limit (a figure that must keep to its digits); a record it would carry past them is left
// as it was, as if the key had not found it. `after`, when given: the first such record's new values
// of those columns, in the order of `deltas`. `changed`, when given: how many records moved. 35 when
// none did.
struct ColumnDelta {
    int column = -1;
    Value delta;
    std::optional<std::int64_t> limit = {};
};
Error addToColumns(Table &table, int key, const Row &keyValues, const std::vector<ColumnDelta> &deltas,
    Row *after = nullptr, std::int64_t *changed = nullptr);

// addToColumns of one column over many records, each found by its own value of a key of one
// component and moved by its own delta: on the server one statement for them all. `moved[i]`: whether
// the record of keyValues[i] moved (false where none was found or the limit kept it as it was).
Error addToColumnOfEach(Table &table, int key, const std::vector<Value> &keyValues, int column,
    const std::vector<Value> &deltas, std::optional<std::int64_t> limit, std::vector<bool> &moved);

} // namespace store
