/*
 * Adds one more key to a table's rows: the order of a partner table's key, joined where a field of
 * the table equals a field of the partner. For that key, fetch and keyOf have Order build a joined
 * read that yields pairs of row ids, then load both rows by id. The other keys go to TableRows
 * unchanged. A position in the added order is the partner key's components, then the partner's row
 * id, then the table's own, and build and row must agree on that layout.
 */
#include "platform/ui/partnerorder.h"

#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/abc/storetext.h"
#include "platform/abc/tablesupport.h"
#include "platform/store/joinedread.h"
#include "platform/store/table.h"

#include <utility>
#include <vector>

namespace ui
{

namespace
{

// Gives the field's first store column, or -1 for an unknown name, which usable checks for.
int columnOf(const abc::TableInfo &info, const QString &field)
{
    const int f = info.fieldIndex(field.toLatin1().constData());
    return f < 0 ? -1 : info.fields[f].firstColumn;
}

} // namespace

// Both file managers are held by reference, so they must outlive the row source.
struct PartnerOrderRows::Order {
    abc::FileManager &local;
    abc::FileManager &partner;
    int localColumn = -1;
    int partnerColumn = -1;
    std::vector<int> orderColumns; // the partner key's components
    std::vector<std::pair<int, store::Value>> partnerTests;
    QString name;
    int index = -1; // the order's key number
    // Field numbers from here on belong to the partner.
    int ownFields = 0;

    Order(abc::FileManager &l, abc::FileManager &p)
        : local(l)
        , partner(p)
    {
    }

    // Must hold before build or row is called, as both use the tables without checking them. It is
    // false when the constructor did not find a join field or the partner key.
    bool usable() const
    {
        const store::Table *t = local.table();
        const store::Table *o = partner.table();
        return t && o && t->isOpen() && o->isOpen() && localColumn >= 0
            && partnerColumn >= 0 && !orderColumns.empty();
    }

    // The read of the rows of the query past `from` (its first components only), in the
    // direction; with `only`, that row alone. Texts compare as the keys do, without case.
    std::optional<store::JoinedRead> build(const RowSource &source, const RowQuery &query,
        const std::optional<QVariantList> &from, bool forward, bool inclusive, std::optional<RowId> only) const
    {
        using store::JoinedRead;
        using Cmp = store::Condition::Cmp;
        store::Table &o = *partner.table();
        JoinedRead b;
        // Source 0 is the table and source 1 the partner; the first argument of the column and
        // rowId calls below refers to these places.
        b.sources = { { local.table(), {}, {}, false },
            { &o, { { JoinedRead::column(0, localColumn), partnerColumn, true } }, {}, false } };
        for (const auto &[column, value] : partnerTests)
            b.tests.push_back({ { JoinedRead::column(1, column), Cmp::Eq, value, true } });
        const abc::TableInfo &info = local.info();
        for (const RowCondition &c : query.conditions) {
            std::vector<JoinedRead::Test> any;
            for (const FieldTest &test : c.anyOf) {
                const int f = source.indexOf(test.field);
                // Only the table's own fields can be tested. A partner field, numbered from
                // fieldCount up, or an unknown one gives no read at all instead of a read without
                // the condition.
                if (f < 0 || f >= info.fieldCount)
                    return std::nullopt;
                const int column = info.fields[f].firstColumn;
                const std::optional<store::Value> v = storedValue(info.store.columns[column], test.value);
                if (!v)
                    continue; // a value the field cannot hold equals none of its rows
                any.push_back({ JoinedRead::column(0, column), test.equal ? Cmp::Eq : Cmp::Ne, *v, true });
            }
            // Leaving out a condition with no test left would let more rows through, so there is
            // no read either.
            if (any.empty())
                return std::nullopt;
            b.tests.push_back(std::move(any));
        }
        for (int c : orderColumns)
            b.order.push_back({ JoinedRead::column(1, c), !forward, true });
        // The two row ids break ties between equal partner keys. Each position is then unique, and
        // reading on from one neither repeats nor skips a row.
        b.order.push_back({ JoinedRead::rowId(1), !forward });
        b.order.push_back({ JoinedRead::rowId(0), !forward });
        // The join, the conditions and the partner tests still apply, so a row outside the query
        // is not found by its id.
        if (only) {
            b.tests.push_back({ { JoinedRead::rowId(0), Cmp::Eq, std::int64_t(*only) } });
        } else if (from && !from->isEmpty()) {
            // A position may be shorter than the order, as seekKey returns only leading
            // components.
            const int n = std::min<int>(int(from->size()), int(b.order.size()));
            for (int i = 0; i < n; ++i) {
                const QVariant &v = from->at(i);
                // With a key of two components, elements 0 and 1 are converted as partner columns,
                // and elements 2 and 3 are the partner's row id and the table's.
                if (i < int(orderColumns.size())) {
                    const std::optional<store::Value> sv
                        = storedValue(o.def().columns[orderColumns[size_t(i)]], v.toString());
                    if (!sv)
                        return std::nullopt;
                    b.after.push_back(*sv);
                } else {
                    b.after.push_back(std::int64_t(v.toLongLong()));
                }
            }
            b.inclusive = inclusive;
        }
        // The order matters: run takes the first column as the table's row id and the second as
        // the partner's.
        b.columns = { JoinedRead::rowId(0), JoinedRead::rowId(1) };
        return b;
    }

    // Row ids and partner row ids of a read.
    std::vector<std::pair<RowId, RowId>> run(store::JoinedRead b, int limit) const
    {
        std::vector<std::pair<RowId, RowId>> out;
        b.limit = limit;
        std::vector<store::Row> rows;
        if (!store::joinedRead(b, rows).ok())
            return out;
        for (const store::Row &r : rows)
            out.emplace_back(store::asInt(r[0]), store::asInt(r[1]));
        return out;
    }

    // Gives nothing when either row cannot be loaded. The fields follow the numbering of field():
    // the table's own first, then the partner's.
    std::optional<SourceRow> row(RowId id, RowId partnerId) const
    {
        store::Row mine, theirs;
        if (!local.table()->get(id, mine).ok() || !partner.table()->get(partnerId, theirs).ok())
            return std::nullopt;
        SourceRow r;
        r.id = id;
        const abc::TableInfo &li = local.info();
        for (int i = 0; i < li.fieldCount; ++i) {
            const int c = li.fields[i].firstColumn;
            r.fields.append(storedText(li.store.columns[c], mine[size_t(c)]));
        }
        const abc::TableInfo &pi = partner.info();
        for (int i = 0; i < pi.fieldCount; ++i) {
            const int c = pi.fields[i].firstColumn;
            r.fields.append(storedText(pi.store.columns[c], theirs[size_t(c)]));
        }
        // The key must list its parts as build orders them: with one component, partner row 7 and
        // own row 42 it is the component, 7, 42.
        for (int c : orderColumns)
            r.key.append(storedVariant(theirs[size_t(c)]));
        r.key.append(QVariant::fromValue<qint64>(partnerId));
        r.key.append(QVariant::fromValue<qint64>(id));
        return r;
    }
};

PartnerOrderRows::PartnerOrderRows(abc::RelationManager &relation, abc::FileManager &partner,
    const QString &localField, const QString &partnerField, const QString &partnerKey, const QString &orderName)
    : TableRows(relation)
    , o(std::make_unique<Order>(relation.file(), partner))
{
    o->name = orderName;
    // The calls name TableRows because the overrides here would count the added key and the
    // partner's fields too. Three keys in the table give the added one number 3.
    o->index = int(TableRows::keys().size());
    o->ownFields = TableRows::fieldCount();
    o->localColumn = columnOf(relation.file().info(), localField);
    const abc::TableInfo &pi = partner.info();
    o->partnerColumn = columnOf(pi, partnerField);
    for (int k = 0; k < pi.store.keyCount; ++k) {
        const store::KeyDef &key = pi.store.keys[k];
        // Names compare without case. If no key matches, orderColumns stays empty and the order is
        // not usable.
        if (partnerKey.compare(QLatin1String(key.name), Qt::CaseInsensitive) != 0 || key.dynamic())
            continue;
        for (int i = 0; i < key.partCount; ++i)
            o->orderColumns.push_back(key.parts[i].column);
    }
}

PartnerOrderRows::~PartnerOrderRows() = default;

// Tests from several calls add up, and a row must pass them all. They apply to the added order
// only.
void PartnerOrderRows::partnerIs(const QString &field, const QString &value)
{
    const int column = columnOf(o->partner.info(), field);
    if (column < 0)
        return;
    if (const std::optional<store::Value> v = storedValue(o->partner.info().store.columns[column], value))
        o->partnerTests.emplace_back(column, *v);
}

int PartnerOrderRows::fieldCount() const
{
    return o->ownFields + o->partner.info().fieldCount;
}

FieldInfo PartnerOrderRows::field(int index) const
{
    // With 12 own fields, index 14 is the partner's field 2.
    if (index < o->ownFields)
        return TableRows::field(index);
    const abc::TableInfo &pi = o->partner.info();
    const abc::FieldDef &f = pi.fields[index - o->ownFields];
    FieldInfo out;
    out.name = QString::fromLatin1(pi.prefix) + u':' + QString::fromLatin1(f.name);
    // Kinds other than text and decimal are reported as integers.
    out.kind = f.kind == store::ColumnType::Text ? FieldInfo::Text
        : f.kind == store::ColumnType::Decimal   ? FieldInfo::Decimal
                                                 : FieldInfo::Integer;
    out.width = f.width;
    out.places = f.places;
    return out;
}

QStringList PartnerOrderRows::keys() const
{
    // The name goes last so that its place in the list equals the order's key number.
    return TableRows::keys() << o->name;
}

std::vector<int> PartnerOrderRows::keyFields(int key) const
{
    if (key != o->index)
        return TableRows::keyFields(key);
    std::vector<int> out;
    const abc::TableInfo &pi = o->partner.info();
    // Store columns are turned back into field numbers and shifted past the table's own fields.
    for (int c : o->orderColumns)
        out.push_back(o->ownFields + pi.store.columns[c].field);
    return out;
}

std::vector<SourceRow> PartnerOrderRows::fetch(
    const RowQuery &query, const std::optional<QVariantList> &from, Direction direction, bool inclusive, int count)
{
    if (query.key != o->index)
        return TableRows::fetch(query, from, direction, inclusive, count);
    std::vector<SourceRow> out;
    if (!o->usable() || count <= 0)
        return out;
    const bool forward = direction == Forward;
    std::optional<QVariantList> at = from;
    bool first = true;
    // Rows a text match drops are made up for by reading on.
    while (int(out.size()) < count) {
        // The caller's inclusive counts for the first round only; later rounds start after a row
        // already seen.
        const std::optional<store::JoinedRead> b = o->build(*this, query, at, forward, first ? inclusive : false, {});
        if (!b)
            break;
        // With a text match, four times the count is read at once because rows may drop out: 50
        // wanted reads 200 ids. Without one, only the shortfall is read.
        const int want = query.match.active() ? count * 4 : count - int(out.size());
        const auto ids = o->run(*b, want);
        for (const auto &[id, partnerId] : ids) {
            std::optional<SourceRow> r = o->row(id, partnerId);
            if (!r)
                continue;
            // The position moves on before the match is tested, so a dropped row is not read again
            // in the next round.
            at = r->key;
            if (query.match.active() && !textMatches(r->fields.value(query.match.field), query.match))
                continue;
            out.push_back(std::move(*r));
            if (int(out.size()) >= count)
                break;
        }
        // Fewer ids than asked for means there is nothing further to read.
        if (int(ids.size()) < want || !at)
            break;
        first = false;
    }
    return out;
}

QVariantList PartnerOrderRows::seekKey(const RowQuery &query, const QStringList &prefix)
{
    if (query.key != o->index)
        return TableRows::seekKey(query, prefix);
    QVariantList out;
    const abc::TableInfo &pi = o->partner.info();
    // Each text is converted to its column's stored form and back, so that it compares like the
    // keys. The first one that does not convert ends the position, keeping the components before
    // it; an empty position makes fetch start at the first row.
    for (int i = 0; i < prefix.size() && i < int(o->orderColumns.size()); ++i) {
        const std::optional<store::Value> v = storedValue(pi.store.columns[o->orderColumns[size_t(i)]], prefix.at(i));
        if (!v)
            break;
        out.append(storedVariant(*v));
    }
    return out;
}

std::optional<QVariantList> PartnerOrderRows::keyOf(const RowQuery &query, RowId id)
{
    if (query.key != o->index)
        return TableRows::keyOf(query, id);
    if (!o->usable())
        return std::nullopt;
    // Reads with the id as the only row and a limit of 1, so a row with several partners gets the
    // position of the first in order. A row without a partner has none.
    const std::optional<store::JoinedRead> b = o->build(*this, query, std::nullopt, true, true, id);
    if (!b)
        return std::nullopt;
    const auto ids = o->run(*b, 1);
    if (ids.empty())
        return std::nullopt;
    const std::optional<SourceRow> r = o->row(ids.front().first, ids.front().second);
    return r ? std::optional<QVariantList>(r->key) : std::nullopt;
}

} // namespace ui
