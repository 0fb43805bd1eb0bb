#pragma once

// Sums of a table's columns over its records grouped by other columns, in one statement instead of
// a read of every record.

#include "platform/store/condition.h"
#include "platform/store/error.h"
#include "platform/store/value.h"

#include <cstdint>
#include <vector>

namespace store
{

class Table;

struct GroupedSums {
    std::vector<int> by; // the columns whose equal values (texts exactly) make a group
    std::vector<int> sums; // whole-number or decimal columns, summed as stored
    Condition where; // the records that count
};

// One group: its values of `by`, how many records it holds, the sums, and its first record.
struct GroupedRow {
    Row values;
    std::int64_t count = 0;
    std::vector<std::int64_t> sums;
    std::int64_t first = 0;
};

// The groups of the records meeting `where`, in the order of their first record (lowest row id):
// a fold over them in that order meets each key where a read in row id order would first meet it.
// 37 for a column the table does not have; the driver's error when a sum overflows.
Error groupedSums(Table &table, const GroupedSums &spec, std::vector<GroupedRow> &out);

} // namespace store
