#include "platform/store/grouped.h"

#include "platform/store/connection.h"
#include "platform/store/table.h"

#include <sqlite3.h>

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
    std::vector<std::string> columns;
    for (int c = 0; c < def.columnCount; ++c)
        columns.push_back(table.quotedColumn(c));
    std::string by;
    for (const int c : spec.by) {
        if (!valid(c))
            return Error::of(FileNotOpen, table.path());
        by += (by.empty() ? "" : ", ") + columns[std::size_t(c)];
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
    if (!conditionSql(spec.where, columns, 1, cond, values))
        return Error::of(FileNotOpen, table.path());
    sql += " FROM " + table.quotedName() + " WHERE " + cond;
    if (!by.empty())
        sql += " GROUP BY " + by;
    sql += " ORDER BY 2";
    Stmt s = conn->prepare(sql);
    if (!s)
        return conn->error(sqlite3_errcode(conn->db()), table.path());
    int i = 1;
    for (const Value &v : values) {
        if (const auto *n = std::get_if<std::int64_t>(&v))
            s.bind(i, *n);
        else if (const auto *d = std::get_if<double>(&v))
            sqlite3_bind_double(s.get(), i, *d);
        else
            s.bind(i, asText(v));
        ++i;
    }
    int rc;
    const int first = 2 + int(spec.sums.size());
    while ((rc = s.step()) == SQLITE_ROW) {
        // An empty table still answers one row without a group.
        if (sqlite3_column_int64(s.get(), 0) == 0)
            continue;
        GroupedRow g;
        g.count = sqlite3_column_int64(s.get(), 0);
        g.first = sqlite3_column_int64(s.get(), 1);
        for (std::size_t k = 0; k < spec.sums.size(); ++k)
            g.sums.push_back(sqlite3_column_int64(s.get(), 2 + int(k)));
        for (std::size_t k = 0; k < spec.by.size(); ++k) {
            const int at = first + int(k);
            switch (def.columns[spec.by[k]].type) {
            case ColumnType::Text:
                g.values.push_back(QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(s.get(), at)), sqlite3_column_bytes(s.get(), at)));
                break;
            case ColumnType::Real:
                g.values.push_back(sqlite3_column_double(s.get(), at));
                break;
            case ColumnType::Blob:
                g.values.push_back(QByteArray(static_cast<const char *>(sqlite3_column_blob(s.get(), at)),
                    sqlite3_column_bytes(s.get(), at)));
                break;
            default:
                g.values.push_back(std::int64_t(sqlite3_column_int64(s.get(), at)));
                break;
            }
        }
        out.push_back(std::move(g));
    }
    if (rc != SQLITE_DONE) {
        out.clear();
        return conn->error(rc, table.path());
    }
    return Error();
}

} // namespace store
