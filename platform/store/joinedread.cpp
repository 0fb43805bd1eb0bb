#include "platform/store/joinedread.h"

#include "platform/store/collation.h"
#include "platform/store/connection.h"
#include "platform/store/table.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <string>

namespace store
{

namespace
{

// The read's columns are numbered source after source; the last number of a source's span is its
// row id.
constexpr int kSpan = 4096;

QString folderOf(const Table &t)
{
    return QDir::cleanPath(QFileInfo(t.path()).absolutePath());
}

// Whether two tables live in one database folder: their paths' folders as they are written, and
// only when those differ the folders made absolute (a read asks it of each source every time).
bool sameFolder(const Table &a, const Table &b)
{
    const qsizetype sa = a.path().lastIndexOf(QLatin1Char('/')), sb = b.path().lastIndexOf(QLatin1Char('/'));
    if (sa >= 0 && sa == sb && QStringView(a.path()).left(sa) == QStringView(b.path()).left(sb))
        return true;
    return folderOf(a) == folderOf(b);
}

// A value bound to the statement: as a column of its table stores it, as a sort key, or as it is.
struct Bound {
    const Table *table = nullptr;
    int column = -1;
    bool sortKey = false;
    Value value;
};

// A page's start: the leading order column at or past the position's value, the search's bound on
// the side the read comes from.
struct Start {
    int column = -1;
    bool upper = false;
};

class Builder
{
public:
    explicit Builder(const JoinedRead &r)
        : m_read(r)
    {
    }

    Error check()
    {
        if (m_read.sources.empty())
            return Error::of(FileNotOpen, QString());
        const Table *first = m_read.sources.front().table;
        if (!first || !first->isOpen())
            return Error::of(FileNotOpen, first ? first->path() : QString());
        m_conn = first->connection();
        m_server = m_conn->onServer();
        for (const JoinedRead::Source &s : m_read.sources) {
            // One statement reaches the tables of one database folder only, whatever else the
            // connection could reach.
            if (!s.table || !s.table->isOpen() || s.table->connection() != m_conn || !sameFolder(*s.table, *first)
                || s.table->columnCount() >= kSpan - 1)
                return Error::of(FileNotOpen, s.table ? s.table->path() : first->path());
        }
        return Error();
    }

    const Dialect &dialect() const { return m_conn->dialect(); }
    Connection *connection() const { return m_conn; }
    const Table &first() const { return *m_read.sources.front().table; }

    static std::string alias(std::size_t s) { return "j" + std::to_string(s); }

    // Source and column of a read column; false outside the read.
    bool split(int n, std::size_t &s, int &c) const
    {
        if (n < 0)
            return false;
        s = std::size_t(n / kSpan);
        c = n % kSpan;
        if (s >= m_read.sources.size())
            return false;
        if (c == kSpan - 1) {
            c = -1; // the row id
            return true;
        }
        return c < m_read.sources[s].table->columnCount();
    }

    const ColumnDef *def(int n) const
    {
        std::size_t s;
        int c;
        if (!split(n, s, c) || c < 0)
            return nullptr;
        return &m_read.sources[s].table->def().columns[c];
    }

    // A column of the read as stored; blank where an outer source has no record.
    std::optional<std::string> plain(int n)
    {
        std::size_t s;
        int c;
        if (!split(n, s, c))
            return std::nullopt;
        const Table &t = *m_read.sources[s].table;
        const bool outer = s > 0 && m_read.sources[s].outer;
        if (c < 0)
            return outer ? "coalesce(" + alias(s) + ".rowid, 0)" : alias(s) + ".rowid";
        const std::string e = alias(s) + "." + t.quotedColumn(c);
        return outer ? "coalesce(" + e + ", " + dialect().zeroOf(t.def().columns[c].type) + ")" : e;
    }

    // A column of the read compared as case-insensitive keys compare: in our collation, or on the
    // server by the sort key its table keeps beside it (or the server's sort-key function of it).
    std::optional<std::string> noCase(int n)
    {
        const ColumnDef *d = def(n);
        if (!d || d->type != ColumnType::Text)
            return plain(n);
        if (!m_server) {
            const std::optional<std::string> e = plain(n);
            return e ? std::optional<std::string>(*e + " COLLATE KMNOCASE") : std::nullopt;
        }
        std::size_t s;
        int c;
        split(n, s, c);
        const Table &t = *m_read.sources[s].table;
        const std::vector<int> &keyed = t.sortKeyColumns();
        if (std::find(keyed.begin(), keyed.end(), c) == keyed.end())
            return dialect().call(Dialect::Function::Key, *plain(n));
        const std::string e = alias(s) + "." + dialect().sortKeyColumn(d->name);
        if (s > 0 && m_read.sources[s].outer)
            return "coalesce(" + e + ", " + bind(Bound { nullptr, -1, false, noCaseSortKey(QString()) }) + ")";
        return e;
    }

    // A column compared exactly (texts by their bytes).
    std::optional<std::string> exact(int n)
    {
        std::optional<std::string> e = plain(n);
        const ColumnDef *d = def(n);
        if (e && d && m_server && d->type == ColumnType::Text)
            return dialect().exactText(*e);
        return e;
    }

    // A column as conditions and sums take it: decimals scaled, as records carry them.
    std::optional<std::string> scaled(int n)
    {
        std::optional<std::string> e = exact(n);
        const ColumnDef *d = def(n);
        if (e && d && m_server && d->type == ColumnType::Decimal && d->places > 0)
            return "(" + *e + " * 1" + std::string(std::size_t(d->places), '0') + ")";
        return e;
    }

    std::string bind(Bound b)
    {
        m_bound.push_back(std::move(b));
        return "?" + std::to_string(m_bound.size());
    }

    // A value as a column of the read compares with it.
    std::string bindFor(int n, const Value &v, bool noCase)
    {
        std::size_t s;
        int c;
        const ColumnDef *d = def(n);
        if (!split(n, s, c) || c < 0)
            return bind(Bound { nullptr, -1, false, v });
        if (noCase && m_server && d->type == ColumnType::Text)
            return bind(Bound { nullptr, -1, false, noCaseSortKey(asText(v)) });
        return bind(Bound { m_read.sources[s].table, c, false, v });
    }

    // FROM and the joins; false for a join on a column outside the read.
    bool from(std::string &sql)
    {
        sql += " FROM ";
        for (std::size_t s = 0; s < m_read.sources.size(); ++s) {
            const JoinedRead::Source &src = m_read.sources[s];
            const Table &t = *src.table;
            const std::string name = t.quotedName() + " " + alias(s);
            if (s == 0) {
                sql += name;
                continue;
            }
            const bool lateral = src.byKey && m_server;
            if (lateral)
                sql += (src.outer ? " LEFT JOIN LATERAL (SELECT * FROM " : " JOIN LATERAL (SELECT * FROM ") + name
                    + " WHERE ";
            else
                sql += (src.outer ? " LEFT JOIN " : m_read.inOrder && !m_server ? " CROSS JOIN " : " JOIN ") + name
                    + " ON ";
            std::string on;
            const auto add = [&](const std::string &test) { on += (on.empty() ? "" : " AND ") + test; };
            for (const JoinedRead::Source::On &o : src.on) {
                std::size_t rs;
                int rc;
                if (o.column < 0 || o.column >= t.columnCount() || !split(o.read, rs, rc) || rs >= s)
                    return false;
                // This table's own column raw (its record is what the join looks for), the read's
                // as it reads.
                std::optional<std::string> left, right;
                if (o.noCase && t.def().columns[o.column].type == ColumnType::Text) {
                    if (m_server) {
                        const std::vector<int> &keyed = t.sortKeyColumns();
                        left = std::find(keyed.begin(), keyed.end(), o.column) == keyed.end()
                            ? dialect().call(Dialect::Function::Key, alias(s) + "." + t.quotedColumn(o.column))
                            : alias(s) + "." + dialect().sortKeyColumn(t.def().columns[o.column].name);
                    } else {
                        left = alias(s) + "." + t.quotedColumn(o.column) + " COLLATE KMNOCASE";
                    }
                    right = noCase(o.read);
                } else {
                    left = alias(s) + "." + t.quotedColumn(o.column);
                    right = plain(o.read);
                }
                if (!right)
                    return false;
                add(*left + " = " + *right);
            }
            for (const JoinedRead::Source::When &w : src.when) {
                std::size_t rs;
                int rc;
                if (!split(w.read, rs, rc) || rs >= s)
                    return false;
                const std::optional<std::string> e = exact(w.read);
                if (!e)
                    return false;
                add(*e + operatorOf(w.cmp) + bindFor(w.read, w.value, false));
            }
            for (const auto &[column, value] : src.fixed) {
                if (column < 0 || column >= t.columnCount())
                    return false;
                add(alias(s) + "." + t.quotedColumn(column) + " = " + bind(Bound { &t, column, false, value }));
            }
            sql += on.empty() ? dialect().trueSql() : on;
            if (lateral)
                sql += " LIMIT 1) " + alias(s) + " ON " + dialect().trueSql();
        }
        return true;
    }

    // Whether a test bounds `start`'s column on the side the page starts from.
    static bool startSide(const JoinedRead::Test &t, const Start &start)
    {
        using Cmp = Condition::Cmp;
        return t.column == start.column
            && (start.upper ? t.cmp == Cmp::Le || t.cmp == Cmp::Lt : t.cmp == Cmp::Ge || t.cmp == Cmp::Gt);
    }

    // The tests and the condition, as " WHERE ..."; false for a column outside the read. A bound of
    // the tests on the side a page starts from is only tested there: SQLite searches an index from
    // one bound a side, and with the range's own it would walk every page's range from its start.
    bool where(std::string &sql, const std::string &position, const Start &start = {})
    {
        std::string w;
        const auto add = [&](const std::string &test) { w += (w.empty() ? " WHERE " : " AND ") + test; };
        for (const std::vector<JoinedRead::Test> &group : m_read.tests) {
            if (std::optional<std::string> list = numberList(group); list || (list = valueList(group))) {
                add(*list);
                continue;
            }
            std::string any;
            for (const JoinedRead::Test &t : group) {
                if (const std::optional<std::string> none = withoutPartner(t)) {
                    any += (any.empty() ? "" : " OR ") + *none;
                    continue;
                }
                std::optional<std::string> e = t.noCase ? noCase(t.column) : exact(t.column);
                if (!e)
                    return false;
                if (group.size() == 1 && startSide(t, start))
                    e = dialect().testOnly(*e);
                any += (any.empty() ? "" : " OR ") + *e + operatorOf(t.cmp) + bindFor(t.column, t.value, t.noCase);
            }
            add("(" + (any.empty() ? std::string(dialect().falseSql()) : any) + ")");
        }
        if (m_read.where.kind != Condition::Kind::True) {
            const std::optional<std::string> cond = condition(m_read.where);
            if (!cond)
                return false;
            add(*cond);
        }
        if (!position.empty())
            add(position);
        sql += w;
        return true;
    }

    // A condition over the read's columns, its values bound; nothing for a column outside the read.
    std::optional<std::string> condition(const Condition &c)
    {
        std::vector<std::string> columns(m_read.sources.size() * kSpan);
        for (std::size_t s = 0; s < m_read.sources.size(); ++s)
            for (int k = 0; k < m_read.sources[s].table->columnCount(); ++k)
                columns[s * kSpan + std::size_t(k)] = *scaled(JoinedRead::column(int(s), k));
        std::string sql;
        std::vector<Value> values;
        if (!conditionSql(c, columns, int(m_bound.size()) + 1, sql, values, dialect()))
            return std::nullopt;
        for (Value &v : values)
            m_bound.push_back(Bound { nullptr, -1, false, std::move(v) });
        return sql;
    }

    // On the server, a group that names whole numbers one whole-number column (or row id) equals, as
    // one array: a statement and a plan for a list of any length, where a test per number has the
    // server plan every length anew, at a cost that grows with it. Nothing for other groups.
    std::optional<std::string> numberList(const std::vector<JoinedRead::Test> &group)
    {
        if (!m_server || group.size() < 2)
            return std::nullopt;
        const int n = group.front().column;
        std::size_t s;
        int c;
        if (!split(n, s, c) || (c >= 0 && def(n)->type != ColumnType::Int))
            return std::nullopt;
        std::string numbers;
        for (const JoinedRead::Test &t : group) {
            const std::int64_t *v = std::get_if<std::int64_t>(&t.value);
            if (t.column != n || t.cmp != Condition::Cmp::Eq || !v)
                return std::nullopt;
            numbers += (numbers.empty() ? "{" : ",") + std::to_string(*v);
        }
        const std::optional<std::string> e = plain(n);
        if (!e)
            return std::nullopt;
        return "(" + *e + " = ANY(" + bind(Bound { nullptr, -1, false, QString::fromStdString(numbers + "}") })
            + "::bigint[]))";
    }

    // On the server, an outer partner's row id equal to 0 as the partner's absence, tested on a
    // column its join compares: the server then reads the records without one by an anti-join, where
    // the row id's stand-in has it join every record first and test each after.
    std::optional<std::string> withoutPartner(const JoinedRead::Test &t)
    {
        std::size_t s;
        int c;
        const std::int64_t *v = std::get_if<std::int64_t>(&t.value);
        if (!m_server || !split(t.column, s, c) || c >= 0 || s == 0 || !m_read.sources[s].outer || !v || *v != 0
            || t.cmp != Condition::Cmp::Eq)
            return std::nullopt;
        const Table &partner = *m_read.sources[s].table;
        std::string joined = alias(s) + ".rowid";
        if (!m_read.sources[s].on.empty()) {
            const JoinedRead::Source::On &o = m_read.sources[s].on.front();
            const std::vector<int> &keyed = partner.sortKeyColumns();
            const bool text = o.column >= 0 && o.column < partner.columnCount()
                && partner.def().columns[o.column].type == ColumnType::Text;
            if (o.column >= 0 && o.column < partner.columnCount() && !(o.noCase && text))
                joined = alias(s) + "." + partner.quotedColumn(o.column);
            else if (text && std::find(keyed.begin(), keyed.end(), o.column) != keyed.end())
                joined = alias(s) + "." + dialect().sortKeyColumn(partner.def().columns[o.column].name);
        }
        return joined + " IS NULL";
    }

    // On the server, a group of other values one column equals (the same way) as one IN list: the
    // server plans a list as one test, where a test per value has it weigh an index search for each
    // of them, which for hundreds costs more than the read. Nothing for other groups.
    std::optional<std::string> valueList(const std::vector<JoinedRead::Test> &group)
    {
        if (!m_server || group.size() < 2)
            return std::nullopt;
        const JoinedRead::Test &first = group.front();
        for (const JoinedRead::Test &t : group)
            if (t.column != first.column || t.cmp != Condition::Cmp::Eq || t.noCase != first.noCase)
                return std::nullopt;
        const std::optional<std::string> e = first.noCase ? noCase(first.column) : exact(first.column);
        if (!e)
            return std::nullopt;
        std::string values;
        for (const JoinedRead::Test &t : group)
            values += (values.empty() ? "" : ", ") + bindFor(t.column, t.value, t.noCase);
        return "(" + *e + " IN (" + values + "))";
    }

    static const char *operatorOf(Condition::Cmp cmp)
    {
        switch (cmp) {
        case Condition::Cmp::Ne:
            return " <> ";
        case Condition::Cmp::Lt:
            return " < ";
        case Condition::Cmp::Le:
            return " <= ";
        case Condition::Cmp::Gt:
            return " > ";
        case Condition::Cmp::Ge:
            return " >= ";
        default:
            return " = ";
        }
    }

    Stmt prepare(const std::string &sql, Error &err)
    {
        Stmt s = m_conn->prepare(sql);
        if (!s) {
            err = m_conn->lastError(first().path());
            return s;
        }
        int i = 1;
        for (const Bound &b : m_bound) {
            if (b.table)
                b.table->bindColumn(s, i, b.column, b.value);
            else
                first().bindValue(s, i, b.value);
            ++i;
        }
        return s;
    }

    std::vector<Bound> m_bound;

private:
    const JoinedRead &m_read;
    Connection *m_conn = nullptr;
    bool m_server = false;
};

} // namespace

int JoinedRead::column(int source, int c)
{
    return source * kSpan + c;
}

int JoinedRead::rowId(int source)
{
    return source * kSpan + kSpan - 1;
}

Error joinedRead(const JoinedRead &read, std::vector<Row> &out)
{
    out.clear();
    Builder b(read);
    if (Error e = b.check())
        return e;
    const QString &path = b.first().path();
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < read.columns.size(); ++i) {
        const std::optional<std::string> e = b.plain(read.columns[i]);
        if (!e)
            return Error::of(FileNotOpen, path);
        sql += (i ? ", " : "") + *e;
    }
    if (read.columns.empty())
        sql += "1";
    if (!b.from(sql))
        return Error::of(FileNotOpen, path);

    std::vector<std::string> order;
    for (const JoinedRead::Order &o : read.order) {
        const std::optional<std::string> e = o.noCase ? b.noCase(o.column) : b.exact(o.column);
        if (!e)
            return Error::of(FileNotOpen, path);
        order.push_back(*e);
    }
    // The position, as a comparison of row values in the order's one direction, and the leading
    // column's bound at its value: the index search starts there, whatever the range's bounds.
    std::string position;
    Start start;
    if (!read.after.empty()) {
        const std::size_t n = std::min(read.after.size(), read.order.size());
        const bool descending = n > 0 && read.order.front().descending;
        std::string left, right;
        for (std::size_t i = 0; i < n; ++i) {
            if (read.order[i].descending != descending)
                return Error::of(FileNotOpen, path);
            left += (i ? ", " : "") + order[i];
            right += (i ? ", " : "") + b.bindFor(read.order[i].column, read.after[i], read.order[i].noCase);
        }
        if (n > 0) {
            const char *op = descending ? (read.inclusive ? " <= " : " < ") : (read.inclusive ? " >= " : " > ");
            const JoinedRead::Order &lead = read.order.front();
            position = "(" + left + ")" + op + "(" + right + ") AND " + order[0] + (descending ? " <= " : " >= ")
                + b.bindFor(lead.column, read.after[0], lead.noCase);
            start = { lead.column, descending };
        }
    }
    if (!b.where(sql, position, start))
        return Error::of(FileNotOpen, path);
    for (std::size_t i = 0; i < order.size(); ++i)
        sql += (i ? ", " : " ORDER BY ") + order[i] + (read.order[i].descending ? " DESC" : "");
    if (read.limit > 0)
        sql += " LIMIT " + b.bind(Bound { nullptr, -1, false, std::int64_t(read.limit) });

    Error err;
    Stmt s = b.prepare(sql, err);
    if (!s)
        return err;
    // Each column read as its table stores it.
    std::vector<std::pair<const Table *, int>> kinds;
    for (const int n : read.columns) {
        const int source = n / kSpan, c = n % kSpan;
        kinds.emplace_back(read.sources[std::size_t(source)].table, c == kSpan - 1 ? -1 : c);
    }
    int rc;
    while ((rc = s.step()) == StepRow) {
        Row row;
        row.reserve(kinds.size());
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            if (kinds[i].second < 0)
                row.push_back(s.integer(int(i)));
            else
                row.push_back(kinds[i].first->columnValue(s, int(i), kinds[i].second));
        }
        out.push_back(std::move(row));
    }
    if (rc != StepDone) {
        out.clear();
        return b.connection()->error(rc, path);
    }
    return Error();
}

Error joinedPages(JoinedRead read, int page, const std::function<bool(std::vector<Row> &)> &each)
{
    std::vector<std::size_t> position;
    for (const JoinedRead::Order &o : read.order) {
        auto at = std::find(read.columns.begin(), read.columns.end(), o.column);
        if (at == read.columns.end())
            at = read.columns.insert(read.columns.end(), o.column);
        position.push_back(std::size_t(at - read.columns.begin()));
    }
    read.after.clear();
    read.inclusive = false;
    // Without an order there is no position to go on from: one statement reads every row.
    read.limit = position.empty() ? 0 : std::max(page, 0);
    std::vector<Row> rows;
    for (;;) {
        if (Error e = joinedRead(read, rows))
            return e;
        const bool more = read.limit > 0 && int(rows.size()) == read.limit;
        if (more) {
            read.after.clear();
            for (std::size_t at : position)
                read.after.push_back(rows.back()[at]);
        }
        if (!each(rows) || !more)
            return Error();
    }
}

Error joinedCount(const JoinedRead &read, std::int64_t &n)
{
    n = 0;
    Builder b(read);
    if (Error e = b.check())
        return e;
    const QString &path = b.first().path();
    std::string sql = "SELECT count(*) FROM (SELECT 1 AS one";
    if (!b.from(sql) || !b.where(sql, std::string()))
        return Error::of(FileNotOpen, path);
    if (read.limit > 0)
        sql += " LIMIT " + b.bind(Bound { nullptr, -1, false, std::int64_t(read.limit) });
    sql += ") counted";
    Error err;
    Stmt s = b.prepare(sql, err);
    if (!s)
        return err;
    const int rc = s.step();
    if (rc != StepRow)
        return b.connection()->error(rc, path);
    n = s.integer(0);
    return Error();
}

Error joinedSums(
    const JoinedRead &read, const std::vector<int> &by, const std::vector<int> &sums, std::vector<GroupedRow> &out)
{
    std::vector<JoinedRead::Sum> each;
    for (const int n : sums)
        each.push_back({ n, Condition::all() });
    return joinedSumsWhen(read, by, each, out);
}

Error joinedSumsWhen(const JoinedRead &read, const std::vector<int> &by, const std::vector<JoinedRead::Sum> &sums,
    std::vector<GroupedRow> &out)
{
    out.clear();
    Builder b(read);
    if (Error e = b.check())
        return e;
    const QString &path = b.first().path();
    std::string sql = "SELECT count(*), min(" + Builder::alias(0) + ".rowid)";
    for (const JoinedRead::Sum &sum : sums) {
        std::optional<std::string> e = sum.column < 0 ? std::optional<std::string>("1") : b.scaled(sum.column);
        const ColumnDef *d = sum.column < 0 ? nullptr : b.def(sum.column);
        if (!e || (sum.column >= 0 && (!d || (d->type != ColumnType::Int && d->type != ColumnType::Decimal))))
            return Error::of(FileNotOpen, path);
        if (sum.when.kind != Condition::Kind::True) {
            const std::optional<std::string> when = b.condition(sum.when);
            if (!when)
                return Error::of(FileNotOpen, path);
            e = "CASE WHEN " + *when + " THEN " + *e + " ELSE 0 END";
        }
        sql += ", sum(" + *e + ")";
    }
    std::string group;
    for (const int n : by) {
        const std::optional<std::string> e = b.plain(n);
        if (!e || !b.def(n))
            return Error::of(FileNotOpen, path);
        group += (group.empty() ? "" : ", ") + *e;
    }
    if (!group.empty())
        sql += ", " + group;
    if (!b.from(sql) || !b.where(sql, std::string()))
        return Error::of(FileNotOpen, path);
    if (!group.empty())
        sql += " GROUP BY " + group;
    sql += " ORDER BY 2";

    Error err;
    Stmt s = b.prepare(sql, err);
    if (!s)
        return err;
    const int first = 2 + int(sums.size());
    int rc;
    while ((rc = s.step()) == StepRow) {
        // Without groups an empty read still answers one row.
        if (s.integer(0) == 0)
            continue;
        GroupedRow g;
        g.count = s.integer(0);
        g.first = s.integer(1);
        for (std::size_t k = 0; k < sums.size(); ++k)
            g.sums.push_back(s.integer(2 + int(k)));
        for (std::size_t k = 0; k < by.size(); ++k) {
            const int source = by[k] / kSpan;
            g.values.push_back(read.sources[std::size_t(source)].table->columnValue(s, first + int(k), by[k] % kSpan));
        }
        out.push_back(std::move(g));
    }
    if (rc != StepDone) {
        out.clear();
        return b.connection()->error(rc, path);
    }
    return Error();
}

} // namespace store
