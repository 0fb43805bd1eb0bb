#pragma once

// A condition over one table's own columns: "and" and "or" over tests of a column against a value.
// The table states it in SQL from its own column names, with every value bound, so a whole table is
// tested in one statement instead of record by record.

#include "platform/rt/decimal.h"
#include "platform/store/dialect.h"
#include "platform/store/value.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace store
{

struct Condition {
    enum class Kind : std::uint8_t {
        True, // every record
        And, // every part
        Or, // any part
        Compare, // the column against the value
        Contains, // case-blind text tests against the value as a pattern
        StartsWith,
        EndsWith,
    };
    enum class Cmp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

    Kind kind = Kind::True;
    int column = -1;
    Cmp cmp = Cmp::Eq;
    // Compare: a text column and the value are taken in upper case (full Unicode case mapping) and
    // compared in code point order, trailing blanks aside. Otherwise texts compare exactly.
    bool upper = false;
    // Compare: texts compare as case-insensitive keys do (KMNOCASE); `upper` aside.
    bool nocase = false;
    // Contains, StartsWith, EndsWith: the outcome turned round.
    bool negate = false;
    Value value;
    std::vector<Condition> parts;

    static Condition all() { return {}; }
    static Condition compare(int column, Cmp cmp, Value value, bool upper = false)
    {
        Condition c;
        c.kind = Kind::Compare;
        c.column = column;
        c.cmp = cmp;
        c.value = std::move(value);
        c.upper = upper;
        return c;
    }
    static Condition match(Kind kind, int column, const QString &pattern, bool negate)
    {
        Condition c;
        c.kind = kind;
        c.column = column;
        c.value = pattern;
        c.negate = negate;
        return c;
    }
    static Condition join(Kind kind, std::vector<Condition> parts)
    {
        Condition c;
        c.kind = kind;
        c.parts = std::move(parts);
        return c;
    }
};

// A decimal changed by a percentage or an amount: `op` 1 adds `operand` per cent, 2 takes it off,
// 3 adds the amount, 4 takes it off, others leave it. A result below zero keeps the value as it was
// (`kept` is set); then `decimals` from 1 to 4 round it, half away from zero. Set statements apply
// it in SQL as kmchange(column, places, digits, op, operand as text, decimals, 0), the value a field
// of `digits` digits and `places` places then holds (a result too wide for it keeps the value);
// with 1 as the last argument, 1 when the change is kept and 0 otherwise.
rt::Decimal changeDecimal(const rt::Decimal &value, int op, const rt::Decimal &operand, int decimals, bool &kept);

// Registers the SQL functions and collation the conditions use on a connection.
void registerConditionFunctions(sqlite3 *db);

// The condition as SQL over the quoted column names of a table (`columns`, by column number), its
// values appended to `values` and marked in the SQL by their number, from `first` on. On the server
// a test in our collation compares `noCase` (each text column's sort key, see Table::noCaseOf)
// with the value's sort key. False for a column outside the table, and on the server for a test in
// our collation without a sort key to hand.
bool conditionSql(const Condition &c, const std::vector<std::string> &columns, int first, std::string &sql,
    std::vector<Value> &values, const Dialect &dialect = Dialect::sqlite(),
    const std::vector<std::string> *noCase = nullptr);

} // namespace store
