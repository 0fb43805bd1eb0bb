/*
 * Builds one aggregate SELECT from the requested groups, sums and condition, binds the condition's
 * values and turns the result rows into GroupedRows. The SELECT list runs count, lowest row id,
 * sums, then group columns, and the reading loop relies on those positions. Without group columns,
 * all matching records form one group, or none when nothing matches.
 */
#include "platform/store/grouped.h"

#include "platform/store/connection.h"
#include "platform/store/table.h"

#include <string>

namespace store
{

Error groupedSums(Table &table, const GroupedSums &spec, std::vector<GroupedRow> &out)
{
    out.clear();
    Connection *conn = table.connection();
    if (!conn)
        return Error::of(FileNotOpen, table.path());
    const TableDef &def = table.def();
    const auto valid = [&](int c) { return c >= 0 && c < def.columnCount; };
    // Conditions and sums take decimals scaled, as records carry them; groups are read as stored.
    const std::vector<std::string> columns = table.conditionColumns();
    std::string by;
    for (const int c : spec.by) {
        if (!valid(c))
            return Error::of(FileNotOpen, table.path());
        by += (by.empty() ? "" : ", ") + table.quotedColumn(c);
    }
    std::string sql = "SELECT count(*), min(rowid)";
    for (const int c : spec.sums) {
        if (!valid(c))
            return Error::of(FileNotOpen, table.path());
        sql += ", sum(" + columns[std::size_t(c)] + ")";
    }
    if (!by.empty())
        sql += ", " + by;
    std::string cond;
    std::vector<Value> values;
    const std::vector<std::string> noCase = table.noCaseColumns();
    if (!conditionSql(spec.where, columns, 1, cond, values, conn->dialect(), &noCase))
        return Error::of(FileNotOpen, table.path());
    sql += " FROM " + table.quotedName() + " WHERE " + cond;
    if (!by.empty())
        sql += " GROUP BY " + by;
    // The 2 is the position of min(rowid) in the SELECT list, so moving that column would change
    // the order of the groups.
    sql += " ORDER BY 2";
    Stmt s = conn->prepare(sql);
    if (!s)
        return conn->lastError(table.path());
    // conditionSql() numbered its parameters from 1 and nothing else in the statement is bound, so
    // the values follow in order.
    int i = 1;
    for (const Value &v : values) {
        if (const auto *n = std::get_if<std::int64_t>(&v))
            s.bind(i, *n);
        else if (const auto *d = std::get_if<double>(&v))
            s.bind(i, *d);
        else if (const auto *b = std::get_if<QByteArray>(&v))
            s.bindBytes(i, *b);
        else
            s.bind(i, asText(v));
        ++i;
    }
    int rc;
    // With two sums, they take result columns 2 and 3 and the group columns start at 4.
    const int first = 2 + int(spec.sums.size());
    while ((rc = s.step()) == StepRow) {
        // An empty table still answers one row without a group.
        if (s.integer(0) == 0)
            continue;
        GroupedRow g;
        g.count = s.integer(0);
        g.first = s.integer(1);
        for (std::size_t k = 0; k < spec.sums.size(); ++k)
            g.sums.push_back(s.integer(2 + int(k)));
        for (std::size_t k = 0; k < spec.by.size(); ++k)
            g.values.push_back(table.columnValue(s, first + int(k), spec.by[k]));
        out.push_back(std::move(g));
    }
    // A failure partway drops the groups already read, so the caller never gets a partial list.
    if (rc != StepDone) {
        out.clear();
        return conn->error(rc, table.path());
    }
    return Error();
}

} // namespace store
