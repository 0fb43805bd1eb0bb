/*
 * Reads slices of a table's key, building the SQL from the key's own expressions so that the index
 * behind the key can serve it. One function asks for the records of many key values, a run of
 * values to a statement, and appends the rows to one list. The other steps two ordered statements
 * side by side, one on each table, and keeps the values that the second lacks. In both, the key's
 * values take the first parameter numbers and the condition's values follow. The output is emptied
 * at the start, and after a failed step it keeps what was read before.
 */
#include "platform/store/keyedread.h"

#include "platform/store/collation.h"
#include "platform/store/connection.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <sqlite3.h>

namespace store
{

namespace
{

// The most key values one statement lists. The list lengths below grow 16, 64, 256, 1024, so a
// full run fills the longest list exactly.
constexpr std::size_t kRun = 1024;

} // namespace

// A value given twice in one run yields its records once, since IN only tests membership; given in
// two different runs, it yields them twice. With no values no statement is prepared and the result
// is empty.
Error readKeyedIn(Table &table, int key, const std::vector<Value> &values, const Condition &where,
    const std::vector<int> &columns, std::vector<SliceRow> &out)
{
    out.clear();
    Connection *conn = table.connection();
    if (!conn)
        return Error::of(FileNotOpen, table.path());
    if (!table.hasKey(key))
        return Error::of(FileNotOpen, table.path(), QStringLiteral("no such key"));
    const TableDef &def = table.def();
    for (int c : columns)
        if (c < 0 || c >= def.columnCount)
            return Error::of(FileNotOpen, table.path(), QStringLiteral("no such column"));
    const Table::KeySql &ks = table.keySql(key);
    if (ks.exprs.empty())
        return Error::of(FileNotOpen, table.path(), QStringLiteral("no such key"));

    // The row id is result column 0, so columns[i] is read back from result column i + 1.
    std::string head = "SELECT rowid";
    for (int c : columns)
        head += ", " + table.quotedColumn(c);
    head += " FROM " + table.quotedName() + " WHERE ";
    if (!ks.partial.empty())
        head += ks.partial + " AND ";
    const std::vector<std::string> names = table.conditionColumns();
    std::string order;
    for (std::size_t i = 0; i < ks.exprs.size(); ++i)
        order += ks.exprs[i] + (ks.descending[i] ? " DESC, " : ", ");
    // The row id settles ties between equal keys. A key of a and then b descending gives "a, b
    // DESC, rowid".
    order += "rowid";

    for (std::size_t start = 0; start < values.size(); start += kRun) {
        const std::size_t n = std::min(kRun, values.size() - start);
        // A list of one of a few lengths, the rest NULL (which matches nothing), so each length's
        // statement is prepared once for the connection.
        std::size_t listed = 16;
        // For 20 values the list has 64 places, and 44 of them stay unbound.
        while (listed < n)
            listed *= 4;
        std::string sql = head + ks.exprs.front() + " IN (";
        for (std::size_t i = 0; i < listed; ++i)
            sql += (i ? ", ?" : "?") + std::to_string(i + 1);
        sql += ")";
        std::vector<Value> whereValues;
        if (where.kind != Condition::Kind::True) {
            std::string cond;
            const std::vector<std::string> noCase = table.noCaseColumns();
            // The condition's parameters start after the whole list, not after the values in use:
            // with 20 values in a list of 64 the first is ?65. The binding below counts from the
            // same place, and the text stays the same for every run of that list length.
            if (!conditionSql(where, names, int(listed) + 1, cond, whereValues, conn->dialect(), &noCase))
                return Error::of(FileNotOpen, table.path(), QStringLiteral("condition on a column not in the table"));
            sql += " AND " + cond;
        }
        sql += " ORDER BY " + order;
        Stmt s = conn->prepare(sql);
        if (!s)
            return conn->lastError(table.path());
        for (std::size_t i = 0; i < n; ++i)
            table.bindKey(s, int(i + 1), ks, 0, values[start + i]);
        for (std::size_t i = 0; i < whereValues.size(); ++i)
            table.bindValue(s, int(listed + 1 + i), whereValues[i]);
        int rc;
        while ((rc = s.step()) == StepRow) {
            SliceRow row;
            row.rowid = s.integer(0);
            row.values.reserve(columns.size());
            for (std::size_t i = 0; i < columns.size(); ++i)
                row.values.push_back(table.columnValue(s, int(i + 1), columns[i]));
            out.push_back(std::move(row));
        }
        if (rc != StepDone)
            return conn->error(rc, table.path());
    }
    return Error();
}

// The number of leading values picks the component to compare: with two of them it is the key's
// third. The checks come before any statement, because a merge of texts ordered by different rules
// would miss matches.
Error valuesWithout(Table &table, int key, const std::vector<Value> &leading, const Condition &where, Table &other,
    int otherKey, std::vector<Value> &out)
{
    out.clear();
    Connection *conn = table.connection();
    Connection *otherConn = other.connection();
    if (!conn || !otherConn)
        return Error::of(FileNotOpen, conn ? other.path() : table.path());
    if (!table.hasKey(key) || !other.hasKey(otherKey))
        return Error::of(InvalidRecordDeclaration, table.path());
    const Table::KeySql &ks = table.keySql(key);
    const Table::KeySql &oks = other.keySql(otherKey);
    const std::size_t at = leading.size();
    if (at >= ks.columns.size() || oks.columns.empty())
        return Error::of(InvalidRecordDeclaration, table.path());
    // Both sides texts compared alike: the merge compares them as both indexes order them.
    const auto noCaseOf = [](const Table::KeySql &k, std::size_t i) {
        // A key component ignores case when it is marked as a sort key or when its expression ends
        // in this collation.
        static const std::string suffix = " COLLATE KMNOCASE";
        const std::string &expr = k.exprs[i];
        return (i < k.sortKey.size() && k.sortKey[i])
            || (expr.size() >= suffix.size() && expr.compare(expr.size() - suffix.size(), suffix.size(), suffix) == 0);
    };
    const bool noCase = noCaseOf(ks, at);
    if (table.def().columns[ks.columns[at]].type != ColumnType::Text
        || other.def().columns[oks.columns[0]].type != ColumnType::Text || noCaseOf(oks, 0) != noCase)
        return Error::of(InvalidRecordDeclaration, table.path());
    // A test of a key column in `where` is only a test ("+"): beside the key's own terms SQLite could
    // take another index for it and sort what it finds instead of walking the key.
    const Dialect &d = conn->dialect();
    std::vector<std::string> names = table.conditionColumns();
    for (int c = 0; c < table.def().columnCount; ++c)
        if (std::find(ks.columns.begin(), ks.columns.end(), c) != ks.columns.end())
            names[std::size_t(c)] = d.testOnly(names[std::size_t(c)]);
    std::string sql = "SELECT " + table.quotedColumn(ks.columns[at]) + " FROM " + table.quotedName() + " WHERE "
        + (ks.partial.empty() ? std::string(d.trueSql()) : ks.partial);
    for (std::size_t i = 0; i < at; ++i)
        sql += " AND " + ks.exprs[i] + " = ?" + std::to_string(i + 1);
    std::string cond;
    std::vector<Value> whereValues;
    const std::vector<std::string> sortKeys = table.noCaseColumns();
    if (!conditionSql(where, names, int(at) + 1, cond, whereValues, d, &sortKeys))
        return Error::of(InvalidRecordDeclaration, table.path());
    // The leading components are fixed by equality, so ordering by this one is enough. Both
    // statements sort ascending, which the merge relies on, since neither side can go back.
    sql += " AND " + cond + " ORDER BY " + ks.exprs[at];
    Stmt mine = conn->prepare(sql);
    if (!mine)
        return conn->lastError(table.path());
    Stmt theirs = otherConn->prepare("SELECT " + other.quotedColumn(oks.columns[0]) + " FROM " + other.quotedName()
        + " WHERE " + (oks.partial.empty() ? std::string(otherConn->dialect().trueSql()) : oks.partial) + " ORDER BY "
        + oks.exprs[0]);
    if (!theirs)
        return otherConn->lastError(other.path());
    for (std::size_t i = 0; i < at; ++i)
        table.bindKey(mine, int(i + 1), ks, i, leading[i]);
    for (std::size_t i = 0; i < whereValues.size(); ++i)
        table.bindValue(mine, int(at + 1 + i), whereValues[i]);
    // Gives -1, 0 or 1. Without the length test "AB" and "ABC" would tie on their two shared
    // bytes; the shorter comes first.
    const auto compare = [noCase](const char *a, int na, const char *b, int nb) {
        if (noCase)
            return compareNoCaseUtf8(a, na, b, nb);
        const int c = std::memcmp(a, b, std::size_t(std::min(na, nb)));
        return c != 0 ? (c < 0 ? -1 : 1) : (na < nb ? -1 : (na > nb ? 1 : 0));
    };
    // The texts stay where SQLite keeps them until their statement steps on; only the one held over
    // a step is copied, into a buffer used again. A server's texts come through `hold`.
    const auto text = [](Stmt &s, QByteArray &hold, const char *&t, int &n) {
        if (sqlite3_stmt *raw = s.get()) {
            t = reinterpret_cast<const char *>(sqlite3_column_text(raw, 0));
            // Asked for after the text, so that the length is that of the UTF-8 form.
            n = sqlite3_column_bytes(raw, 0);
        } else {
            hold = s.text(0).toUtf8();
            t = hold.constData();
            n = int(hold.size());
        }
        // A NULL column gives a null pointer and length 0, so it compares as an empty text.
        if (!t)
            t = "";
    };
    QByteArray mineHold, theirsHold;
    std::string previous, theirsAt;
    bool first = true, theirsLeft = true, theirsRead = false;
    int rc;
    while ((rc = mine.step()) == StepRow) {
        const char *value;
        int n;
        text(mine, mineHold, value, n);
        // Equal values arrive next to each other, so comparing with the last one is enough to give
        // each once. The flag is needed because `previous` starts empty and would swallow an empty
        // first value.
        if (!first && compare(previous.data(), int(previous.size()), value, n) == 0)
            continue;
        first = false;
        previous.assign(value, std::size_t(n));
        // The other side moves on to its first value at or past this one.
        while (theirsLeft && (!theirsRead || compare(theirsAt.data(), int(theirsAt.size()), value, n) < 0)) {
            const int step = theirs.step();
            if (step == StepRow) {
                const char *t;
                int tn;
                text(theirs, theirsHold, t, tn);
                theirsAt.assign(t, std::size_t(tn));
                theirsRead = true;
            } else if (step == StepDone) {
                // From here on each new value is kept without another step of the other statement.
                theirsLeft = false;
            } else {
                return otherConn->error(step, other.path());
            }
        }
        if (!theirsLeft || compare(theirsAt.data(), int(theirsAt.size()), value, n) != 0)
            out.push_back(QString::fromUtf8(value, n));
    }
    return rc == StepDone ? Error() : conn->error(rc, table.path());
}

} // namespace store
