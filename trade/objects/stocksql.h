#pragma once

// The reading helpers of the stock calculations: a stock table opened through the common opener,
// its columns named from the dictionary, a product picked as its key finds it and then exactly,
// codes compared blank-padded as the keys compare them. The reads themselves are the record
// layer's grouped sums and joined reads, so they run on either engine.

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/terms.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/store/condition.h"
#include "platform/store/grouped.h"
#include "platform/store/joinedread.h"
#include "platform/store/keyedread.h"
#include "platform/store/table.h"
#include "trade/objects/stockranges.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace stocksql
{

using Cmp = store::Condition::Cmp;

inline store::Condition all(std::vector<store::Condition> parts)
{
    return store::Condition::join(store::Condition::Kind::And, std::move(parts));
}

inline store::Condition any(std::vector<store::Condition> parts)
{
    return store::Condition::join(store::Condition::Kind::Or, std::move(parts));
}

// The count of the read's rows that every location surely holds: their location (column
// `location` of the read) blank, or starting with a character past the blank. One that starts with
// a blank or a character below it the padded comparison of the range may leave out.
inline store::JoinedRead::Sum plainLocations(int location)
{
    return { -1,
        any({ store::Condition::compare(location, Cmp::Eq, QString()),
            store::Condition::compare(location, Cmp::Ge, QStringLiteral("!")) }) };
}

// Whether two open tables can be read by one joined statement: they live in the same database
// folder (on the server one connection reaches every folder, so the connection alone says nothing).
inline bool sameFolder(const store::Table *a, const store::Table *b)
{
    if (!a || !b || !a->isOpen() || !b->isOpen() || a->connection() != b->connection())
        return false;
    const auto folder = [](const QString &path) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return QStringView(path).left(slash < 0 ? 0 : slash);
    };
    if (folder(a->path()) == folder(b->path()))
        return true;
    const auto clean = [](const store::Table *t) { return QDir::cleanPath(QFileInfo(t->path()).absolutePath()); };
    return clean(a) == clean(b);
}

// The result of a sum or read of the calculations: a failure is shown and its rows are dropped,
// so that it contributes nothing, as a file that does not open. True when read.
template <class Rows> bool readOrShown(const store::Error &e, Rows &rows)
{
    if (!e)
        return true;
    GV_CTERMS.showError(QStringLiteral("Unable to read the stock records."), e);
    rows.clear();
    return false;
}

// A table opened through the common opener for one calculation.
class Source
{
public:
    explicit Source(abc::FileManager &fm)
        : m_fm(fm)
    {
        GV_CHKOPEN.openShown(fm, QStringLiteral("S"));
    }
    // Null when the file could not be opened: it then contributes nothing. A read of it that fails
    // is shown, and contributes nothing either (see readOrShown()).
    store::Table *table() const { return m_fm.isOpen() ? m_fm.table() : nullptr; }

    // A field's (first) column.
    int column(const char *field) const
    {
        const abc::TableInfo &info = m_fm.info().base();
        const int f = info.fieldIndex(field);
        Q_ASSERT(f >= 0);
        return info.fields[f].firstColumn;
    }
    // A decimal field's value as a sum or a read gives it, scaled by its places.
    rt::Decimal decimal(const char *field, std::int64_t scaled) const
    {
        return rt::Decimal::fromScaled(scaled, table()->def().columns[column(field)].places);
    }
    int key(const char *name) const { return m_fm.info().keyIndex(name); }
    // The read's column of a field of this table as its `source`.
    int at(int source, const char *field) const { return store::JoinedRead::column(source, column(field)); }

    // The product test of a grouped sum: through the product key's collation (its index finds the
    // rows), then the exact value, as the scans of the key compare it.
    store::Condition productIs(const QString &code) const
    {
        const int c = column("PROD_CODE");
        store::Condition exact = store::Condition::compare(c, Cmp::Eq, code);
        if (!productKeyNoCase())
            return exact;
        store::Condition keyed = exact;
        keyed.nocase = true;
        return all({ keyed, exact });
    }
    // The same test of the first source of a joined read, as its tests (bound values, each column
    // stated once, so the read costs what its statement costs).
    void productIs(store::JoinedRead &read, const QString &code) const
    {
        const int c = store::JoinedRead::column(0, column("PROD_CODE"));
        if (productKeyNoCase())
            read.tests.push_back({ { c, Cmp::Eq, code, true } });
        read.tests.push_back({ { c, Cmp::Eq, code, false } });
    }

    // The documents numbered `numbers`, each read once by its unique TRAN_NO_KEY in one statement:
    // by number, `fields` in that order. A number without a document is not in the map.
    std::unordered_map<std::int64_t, store::Row> documents(
        const std::vector<std::int64_t> &numbers, const std::vector<const char *> &fields) const
    {
        std::unordered_map<std::int64_t, store::Row> out;
        std::vector<store::Value> keys;
        for (const std::int64_t n : numbers)
            keys.emplace_back(n);
        std::vector<int> columns { column("TRAN_NO") };
        for (const char *f : fields)
            columns.push_back(column(f));
        std::vector<store::SliceRow> rows;
        if (keys.empty()
            || store::readKeyedIn(*table(), key("TRAN_NO_KEY"), keys, store::Condition::all(), columns, rows))
            return out;
        for (store::SliceRow &r : rows) {
            const std::int64_t n = store::asInt(r.values.front());
            r.values.erase(r.values.begin());
            out.emplace(n, std::move(r.values));
        }
        return out;
    }

private:
    bool productKeyNoCase() const
    {
        const int k = key("PROD_CODE_KEY");
        Q_ASSERT(k >= 0);
        return table()->def().keys[k].noCase();
    }

    abc::FileManager &m_fm;
};

inline QString textOf(const store::Value &v)
{
    return store::asText(v);
}

} // namespace stocksql
