/*
 * Moves number columns by building a single UPDATE ... RETURNING, so the engine does the
 * arithmetic and hands back the result. raiseCounters and addToColumns check their columns, let
 * target join the session's unit and write the WHERE, then bind by parameter number and step the
 * statement to its end. addToColumnOfEach sends a whole list as arrays to the server, or falls
 * back to addToColumns record by record. Since parameters are numbered while the SQL is written
 * and bound afterwards, both orders have to be changed together.
 */
#include "platform/store/columnstep.h"

#include "platform/store/collation.h"
#include "platform/store/connection.h"
#include "platform/store/session.h"

#include <set>
#include <string>

namespace store
{

namespace
{

// The statement's WHERE over the whole key (its values bound from ?first on), after joining the
// session's unit when one is open.
Error target(Table &table, int key, Connection *&conn, const Table::KeySql *&ks, int first, std::string &where)
{
    conn = table.connection();
    if (!conn)
        return Error::of(FileNotOpen, table.path());
    if (!table.hasKey(key))
        return Error::of(FileNotOpen, table.path(), QStringLiteral("no such key"));
    ks = &table.keySql(key);
    if (ks->exprs.empty())
        return Error::of(FileNotOpen, table.path(), QStringLiteral("no such key"));
    if (Error e = table.session().writing(*conn))
        return e;
    where = " WHERE ";
    // One parameter for each key expression: with first = 2 and two expressions they are ?2 and
    // ?3. The callers bind one value per key column from the same number, so columns and
    // expressions must match in count and order.
    for (std::size_t i = 0; i < ks->exprs.size(); ++i)
        where += (i ? " AND " : "") + ks->exprs[i] + " = ?" + std::to_string(first + int(i));
    // The key's partial condition takes no parameter, so it does not shift the numbers of those
    // that follow.
    if (!ks->partial.empty())
        where += " AND " + ks->partial;
    return Error();
}

// The range check comes first, so callers may index the table's columns with any number that
// passed.
bool isNumber(const Table &table, int column)
{
    if (column < 0 || column >= table.columnCount())
        return false;
    const ColumnType t = table.def().columns[std::size_t(column)].type;
    return t == ColumnType::Int || t == ColumnType::Decimal || t == ColumnType::Real;
}

} // namespace

// The bound is ?1 and the key values start at ?2. keyValues is indexed by table column, not by
// position in the key, so it must reach as far as the key's columns.
Error raiseCounters(Table &table, int key, const Row &keyValues, const std::vector<int> &columns, std::int64_t bound,
    std::vector<std::int64_t> &after)
{
    after.clear();
    for (const int c : columns)
        if (!isNumber(table, c) || table.def().columns[std::size_t(c)].type != ColumnType::Int)
            return Error::of(FileNotOpen, table.path(), QStringLiteral("not a whole-number column"));
    if (columns.empty())
        return Error();
    Connection *conn = nullptr;
    const Table::KeySql *ks = nullptr;
    std::string where;
    if (Error e = target(table, key, conn, ks, 2, where))
        return e;
    // Each column's right-hand side reads the values as they were before the statement (on both
    // engines), so a counter restarts exactly when all the ones below it are at the bound.
    std::string sql = "UPDATE " + table.quotedName() + " SET ";
    std::string full; // the counters below this one are all at the bound: this one moves
    std::string returning;
    // For columns a, b and bound 99 this gives a = CASE WHEN a >= ?1 THEN 1 ELSE a + 1 END and b =
    // CASE WHEN a >= ?1 THEN b + 1 ELSE b END. So (98, 4) becomes (99, 4), and (99, 4) becomes (1,
    // 5).
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string col = table.quotedColumn(columns[i]);
        const std::string moves = full.empty() ? std::string() : "CASE WHEN " + full + " THEN ";
        const std::string raised = i + 1 == columns.size()
            ? col + " + 1"
            : "CASE WHEN " + col + " >= ?1 THEN 1 ELSE " + col + " + 1 END";
        sql += (i ? ", " : "") + col + " = " + (moves.empty() ? raised : moves + raised + " ELSE " + col + " END");
        full += (full.empty() ? "" : " AND ") + col + " >= ?1";
        returning += (i ? ", " : "") + col;
    }
    sql += where + " RETURNING " + returning;
    Stmt s = conn->prepare(Dialect::standsAlone(sql));
    if (!s)
        return conn->lastError(table.path());
    s.bind(1, bound);
    for (std::size_t i = 0; i < ks->columns.size(); ++i)
        table.bindKey(s, int(i + 2), *ks, i, keyValues[std::size_t(ks->columns[i])]);
    // Finishing without a row means the key matched no record; that is told apart from a failed
    // step.
    int rc = s.step();
    if (rc == StepDone)
        return Error::of(RecordNotFound, table.path());
    if (rc != StepRow)
        return conn->error(rc, table.path());
    for (std::size_t i = 0; i < columns.size(); ++i)
        after.push_back(s.integer(int(i)));
    // The key may find several records. Only the first one's values are kept, but stepping goes on
    // so that the statement completes and a late error is still reported.
    while ((rc = s.step()) == StepRow) {
    }
    return rc == StepDone ? Error() : conn->error(rc, table.path());
}

// Parameters run in three groups: deltas, key values, then the limits that are present. With two
// deltas, a key of one column and a limit on the second delta, they are ?1 and ?2, ?3, and ?4.
Error addToColumns(Table &table, int key, const Row &keyValues, const std::vector<ColumnDelta> &deltas, Row *after,
    std::int64_t *changed)
{
    if (after)
        after->clear();
    if (changed)
        *changed = 0;
    for (const ColumnDelta &d : deltas)
        if (!isNumber(table, d.column))
            return Error::of(FileNotOpen, table.path(), QStringLiteral("not a number column"));
    if (deltas.empty())
        return Error();
    Connection *conn = nullptr;
    const Table::KeySql *ks = nullptr;
    std::string where;
    const int first = int(deltas.size()) + 1;
    if (Error e = target(table, key, conn, ks, first, where))
        return e;
    std::string sql = "UPDATE " + table.quotedName() + " SET ";
    std::string returning;
    int next = first + int(ks->columns.size());
    for (std::size_t i = 0; i < deltas.size(); ++i) {
        const std::string col = table.quotedColumn(deltas[i].column);
        const std::string moved = col + " + ?" + std::to_string(i + 1);
        sql += (i ? ", " : "") + col + " = " + moved;
        returning += (i ? ", " : "") + col;
        // The WHERE sees the old value, so it tests the sum: 95 + 10 against a limit of 99 gives
        // 105 and the record does not match. The tests are joined by AND, so one delta past its
        // limit holds back the record's other columns too.
        if (deltas[i].limit)
            where += " AND abs(" + moved + ") <= ?" + std::to_string(next++);
    }
    sql += where + " RETURNING " + returning;
    Stmt s = conn->prepare(Dialect::standsAlone(sql));
    if (!s)
        return conn->lastError(table.path());
    for (std::size_t i = 0; i < deltas.size(); ++i)
        table.bindColumn(s, int(i + 1), deltas[i].column, deltas[i].delta);
    for (std::size_t i = 0; i < ks->columns.size(); ++i)
        table.bindKey(s, first + int(i), *ks, i, keyValues[std::size_t(ks->columns[i])]);
    // The limits are bound in the order in which the loop above numbered them, skipping deltas
    // without one.
    next = first + int(ks->columns.size());
    for (const ColumnDelta &d : deltas)
        if (d.limit)
            table.bindColumn(s, next++, d.column, *d.limit);
    int rc;
    std::int64_t rows = 0;
    while ((rc = s.step()) == StepRow) {
        if (rows++ == 0 && after)
            for (std::size_t i = 0; i < deltas.size(); ++i)
                after->push_back(table.columnValue(s, int(i), deltas[i].column));
    }
    if (rc != StepDone)
        return conn->error(rc, table.path());
    if (changed)
        *changed = rows;
    // No row can mean that the key found nothing or that a limit held the record back; the caller
    // gets the same code for both.
    return rows ? Error() : Error::of(RecordNotFound, table.path());
}

// The single statement is used only on the server, for at least two values that all differ as
// keys. Otherwise the records are moved one at a time, in list order.
Error addToColumnOfEach(Table &table, int key, const std::vector<Value> &keyValues, int column,
    const std::vector<Value> &deltas, std::optional<std::int64_t> limit, std::vector<bool> &moved)
{
    moved.assign(keyValues.size(), false);
    if (keyValues.size() != deltas.size() || !isNumber(table, column))
        return Error::of(FileNotOpen, table.path(), QStringLiteral("not a number column"));
    if (!table.hasKey(key) || table.keySql(key).columns.size() != 1)
        return Error::of(FileNotOpen, table.path(), QStringLiteral("not a key of one component"));
    const Table::KeySql &ks = table.keySql(key);
    const int keyColumn = ks.columns.front();
    const bool sortKey = !ks.sortKey.empty() && ks.sortKey.front();
    const ColumnDef &keyDef = table.def().columns[std::size_t(keyColumn)];
    ArrayLiteral indexes, keys, steps;
    std::set<QByteArray> seen;
    bool apart = table.server() && keyValues.size() > 1;
    // Stops at the first repeated key, leaving the arrays half filled; they are then not used.
    // With a sort key the comparison is on its bytes, so "émile" and "ÉMILE" count as a repeat.
    for (std::size_t i = 0; apart && i < keyValues.size(); ++i) {
        ArrayLiteral one;
        if (sortKey)
            one.addBytes(noCaseSortKey(asText(keyValues[i])));
        else
            one.add(keyDef, keyValues[i]);
        // Two values of one record would match it twice, and one statement moves a record once.
        apart = seen.insert(one.text()).second;
        keys.add(one);
        indexes.add(QByteArray::number(qulonglong(i)));
        steps.add(table.def().columns[std::size_t(column)], deltas[i]);
    }
    // Repeats add up here: the same key twice with deltas 2 and 3 moves its record by 5. An empty
    // list succeeds without a statement.
    if (!apart) {
        // In the engine's own process a statement costs no round trip: one a record.
        for (std::size_t i = 0; i < keyValues.size(); ++i) {
            // Only the key's column is filled, as addToColumns reads no other from the row.
            Row keyRow(std::size_t(table.columnCount()));
            keyRow[std::size_t(keyColumn)] = keyValues[i];
            std::int64_t changed = 0;
            const Error e = addToColumns(table, key, keyRow, { { column, deltas[i], limit } }, nullptr, &changed);
            // A record not found or held by the limit just stays false in moved. Another error
            // ends the loop, with the entries already set to true left so.
            if (e && e.code != RecordNotFound)
                return e;
            moved[i] = changed > 0;
        }
        return Error();
    }
    Connection *conn = table.connection();
    if (!conn)
        return Error::of(FileNotOpen, table.path());
    if (Error e = table.session().writing(*conn))
        return e;
    const Dialect &d = conn->dialect();
    const std::string t = table.quotedName();
    const std::string col = table.quotedColumn(column);
    // unnest walks the three arrays in step and yields rows of index, key and delta, which join
    // the table on the key. The index comes along because RETURNING promises no order: rows 2 and
    // 0 coming back set moved[2] and moved[0], and moved[1] stays false.
    std::string sql = "UPDATE " + t + " SET " + col + " = " + t + "." + col + " + v.km_d FROM unnest(?1::integer[], ?2::"
        + (sortKey ? std::string("bytea") : d.valueType(keyDef)) + "[], ?3::"
        + d.valueType(table.def().columns[std::size_t(column)]) + "[]) AS v(km_i, km_k, km_d) WHERE " + ks.exprs.front()
        + " = v.km_k";
    if (!ks.partial.empty())
        sql += " AND " + ks.partial;
    if (limit)
        sql += " AND abs(" + t + "." + col + " + v.km_d) <= ?4";
    sql += " RETURNING v.km_i";
    Stmt s = conn->prepare(Dialect::standsAlone(sql));
    if (!s)
        return conn->lastError(table.path());
    int at = 1;
    // The list order must match ?1, ?2 and ?3 in the SQL; the limit, when there is one, follows as
    // ?4.
    for (const ArrayLiteral *list : { &indexes, &keys, &steps }) {
        const QByteArray text = list->text();
        s.impl()->bindText(at++, text.constData(), int(text.size()));
    }
    if (limit)
        table.bindColumn(s, 4, column, *limit);
    int rc;
    while ((rc = s.step()) == StepRow) {
        const std::int64_t i = s.integer(0);
        if (i >= 0 && std::size_t(i) < moved.size())
            moved[std::size_t(i)] = true;
    }
    return rc == StepDone ? Error() : conn->error(rc, table.path());
}

} // namespace store
