#pragma once

// The reading helpers of the stock calculations: a stock table opened through the common opener,
// its columns named from the dictionary, codes compared blank-padded as the keys compare them.

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/store/connection.h"
#include "platform/store/table.h"
#include "reports/kmrptb/stock/stockranges.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <sqlite3.h>

namespace stocksql
{

inline std::string quote(const char *name)
{
    std::string s = "\"";
    for (const char *p = name; *p; ++p) {
        if (*p == '"')
            s += '"';
        s += *p;
    }
    return s + '"';
}

// A table opened through the common opener for one calculation; names in SQL come only from its
// dictionary entry.
class Source
{
public:
    Source(abc::FileManager &fm, const char *alias)
        : m_fm(fm)
        , m_alias(alias)
    {
        GV_CHKOPEN.OPENFILE(fm, QStringLiteral("S"));
    }
    // Null when the file could not be opened: it then contributes nothing.
    store::Table *table() const { return m_fm.isOpen() ? m_fm.table() : nullptr; }
    store::Connection *connection() const { return table() ? table()->connection() : nullptr; }

    std::string from() const { return table()->quotedName() + " " + m_alias; }
    std::string column(const char *field) const
    {
        return std::string(m_alias) + "." + quote(table()->def().columns[columnOf(field)].name);
    }
    // A decimal field's value as the query returns it, scaled by its places.
    rt::Decimal decimal(const char *field, std::int64_t scaled) const
    {
        return rt::Decimal::fromScaled(scaled, table()->def().columns[columnOf(field)].places);
    }
    // The product test: through the product key's index (its collation) to find the rows, then the
    // exact value, as the scans of the key compare it.
    std::string productIs(const char *param) const
    {
        const int key = m_fm.info().keyIndex("PROD_CODE_KEY");
        Q_ASSERT(key >= 0);
        const std::string exact = column("PROD_CODE");
        return std::string(m_alias) + "." + table()->keySql(key).exprs.front() + " = " + param + " AND " + exact + " = "
            + param;
    }

    // The document numbered `number`, read by its unique TRAN_NO_KEY; false when there is none.
    bool document(std::int64_t number, store::Row &row) const
    {
        const store::TableDef &def = table()->def();
        store::Row values;
        for (int c = 0; c < def.columnCount; ++c)
            values.push_back(def.columns[c].type == store::ColumnType::Text ? store::Value(QString())
                                                                              : store::Value(std::int64_t(0)));
        values[std::size_t(columnOf("TRAN_NO"))] = number;
        store::RowId id = 0;
        return table()->fetch(m_fm.info().keyIndex("TRAN_NO_KEY"), values, row, id).ok();
    }
    QString text(const store::Row &row, const char *field) const
    {
        return store::asText(row[std::size_t(columnOf(field))]);
    }
    std::int64_t whole(const store::Row &row, const char *field) const
    {
        return store::asInt(row[std::size_t(columnOf(field))]);
    }

private:
    int columnOf(const char *field) const
    {
        const abc::TableInfo &info = m_fm.info().base();
        const int f = info.fieldIndex(field);
        Q_ASSERT(f >= 0);
        return info.fields[f].firstColumn;
    }

    abc::FileManager &m_fm;
    const char *m_alias;
};

inline QString textAt(sqlite3_stmt *s, int i)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(s, i)) : QString();
}

// Runs a grouped sum; each row goes to `row`. A failed read ends it with what was summed so far.
template <class Fn> void eachGroup(store::Connection &c, const std::string &sql, const QString &product,
    std::int32_t date, Fn row)
{
    store::Stmt s = c.prepare(sql);
    if (!s)
        return;
    s.bind(1, product);
    s.bind(2, std::int64_t(date));
    while (s.step() == SQLITE_ROW)
        row(s.get());
}

} // namespace stocksql
