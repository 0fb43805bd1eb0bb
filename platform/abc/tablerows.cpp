#include "platform/abc/tablerows.h"

#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/abc/storetext.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/decimal.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

namespace ui
{

FileResult fileResult(const store::Error &e, bool reported)
{
    return FileResult { e.code, e.ok() ? QString() : e.text(), e.key, reported };
}

namespace
{

FieldInfo::Kind kindOf(const abc::FieldDef &f)
{
    if (std::strcmp(f.type, "date") == 0)
        return FieldInfo::Date;
    if (std::strcmp(f.type, "time") == 0)
        return FieldInfo::Time;
    switch (f.kind) {
    case store::ColumnType::Text:
        return FieldInfo::Text;
    case store::ColumnType::Int:
        return FieldInfo::Integer;
    case store::ColumnType::Decimal:
        return FieldInfo::Decimal;
    case store::ColumnType::Real:
        return FieldInfo::Real;
    case store::ColumnType::Blob:
        return FieldInfo::Bytes;
    }
    return FieldInfo::Text;
}

QString textOf(const store::ColumnDef &c, const store::Value &v)
{
    switch (c.type) {
    case store::ColumnType::Text:
        return store::asText(v);
    case store::ColumnType::Int:
        return QString::number(store::asInt(v));
    case store::ColumnType::Decimal:
        return rt::Decimal::fromScaled(store::asInt(v), c.places).toString(c.places);
    case store::ColumnType::Real:
        return QString::number(store::asReal(v), 'g', 17);
    case store::ColumnType::Blob:
        return QString::fromUtf8(store::asBytes(v));
    }
    return QString();
}

std::optional<store::Value> valueOf(const store::ColumnDef &c, const QString &text)
{
    const QString t = text.trimmed();
    switch (c.type) {
    case store::ColumnType::Text:
        return store::Value(text);
    case store::ColumnType::Int: {
        if (t.isEmpty())
            return store::Value(std::int64_t(0));
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        return ok ? std::optional<store::Value>(store::Value(std::int64_t(n))) : std::nullopt;
    }
    case store::ColumnType::Decimal: {
        if (t.isEmpty())
            return store::Value(std::int64_t(0));
        const std::optional<rt::Decimal> d = rt::Decimal::parse(t);
        if (!d)
            return std::nullopt;
        const __int128 scaled = d->rounded(c.places).scaled();
        if (scaled > rt::maxScaledForDigits(c.width) || scaled < -rt::maxScaledForDigits(c.width))
            return std::nullopt;
        return store::Value(std::int64_t(scaled));
    }
    case store::ColumnType::Real: {
        if (t.isEmpty())
            return store::Value(0.0);
        bool ok = false;
        const double x = t.toDouble(&ok);
        return ok ? std::optional<store::Value>(store::Value(x)) : std::nullopt;
    }
    case store::ColumnType::Blob:
        return store::Value(text.toUtf8());
    }
    return std::nullopt;
}

// Compares one key component as the key's index orders it (without its direction).
int compareComponent(const store::Value &a, const store::Value &b, bool noCase)
{
    if (const QString *sa = std::get_if<QString>(&a)) {
        const QString sb = store::asText(b);
        if (noCase)
            return store::compareNoCase(*sa, sb);
        QString x = *sa, y = sb;
        while (x.endsWith(QLatin1Char(' ')))
            x.chop(1);
        while (y.endsWith(QLatin1Char(' ')))
            y.chop(1);
        const int c = x.compare(y);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (std::holds_alternative<double>(a) || std::holds_alternative<double>(b)) {
        const double x = store::asReal(a), y = store::asReal(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const std::int64_t x = store::asInt(a), y = store::asInt(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

store::Value fromVariant(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QByteArray:
        return v.toByteArray();
    default:
        return std::int64_t(v.toLongLong());
    }
}

QVariant toVariant(const store::Value &v)
{
    if (const QString *s = std::get_if<QString>(&v))
        return *s;
    if (const double *x = std::get_if<double>(&v))
        return *x;
    if (const QByteArray *b = std::get_if<QByteArray>(&v))
        return *b;
    return QVariant::fromValue<qint64>(store::asInt(v));
}

// What an integer field of the dictionary's type holds.
std::pair<std::int64_t, std::int64_t> typeRange(const char *type)
{
    const struct {
        const char *type;
        std::int64_t low;
        std::int64_t high;
    } ranges[] = {
        { "byte", 0, 255 },
        { "short", -32768, 32767 },
        { "ushort", 0, 65535 },
        { "long", -2147483648LL, 2147483647LL },
        { "ulong", 0, 4294967295LL },
        { "date", -2147483648LL, 2147483647LL },
        { "time", -2147483648LL, 2147483647LL },
    };
    for (const auto &r : ranges)
        if (std::strcmp(type, r.type) == 0)
            return { r.low, r.high };
    return { 0, 0 };
}

} // namespace

// The context's record buffer, field by field.
class TableBuffer : public RecordAccess
{
public:
    TableBuffer(abc::FileManager &file)
        : m_file(file)
        , m_info(file.info())
    {
    }
    int fieldCount() const override { return m_info.fieldCount; }
    FieldInfo field(int index) const override
    {
        const abc::FieldDef &f = m_info.fields[index];
        FieldInfo out;
        out.name = QString::fromLatin1(f.name);
        out.kind = kindOf(f);
        out.width = f.width;
        out.places = f.places;
        if (f.kind == store::ColumnType::Int)
            std::tie(out.low, out.high) = typeRange(f.type);
        return out;
    }
    QString text(int index) const override
    {
        if (index < 0 || index >= fieldCount())
            return QString();
        const int c = m_info.fields[index].firstColumn;
        return textOf(m_info.store.columns[c], m_file.column(c));
    }
    bool setText(int index, const QString &value) override
    {
        if (index < 0 || index >= fieldCount())
            return false;
        const abc::FieldDef &f = m_info.fields[index];
        const int c = f.firstColumn;
        const std::optional<store::Value> v = valueOf(m_info.store.columns[c], value);
        if (!v)
            return false;
        if (f.kind == store::ColumnType::Int) {
            // A number the field's type cannot hold would be stored as another one.
            const auto [low, high] = typeRange(f.type);
            const std::int64_t n = store::asInt(*v);
            if ((low != 0 || high != 0) && (n < low || n > high))
                return false;
        }
        m_file.setColumn(c, *v);
        return true;
    }

private:
    abc::FileManager &m_file;
    const abc::TableInfo &m_info;
};

struct TableRows::Private {
    abc::RelationManager &relation;
    abc::FileManager &file;
    const abc::TableInfo &info;
    TableBuffer buffer;
    // The record as load() read it, kept for a guarded change (keepRead).
    store::Row read;
    RowId readId = 0;

    // The cursor of the last read, kept so that the next batch after its last row goes on from
    // where it stands (a list scrolling down) instead of seeking again and passing over the rows
    // of a run of equal keys.
    struct Open {
        std::unique_ptr<store::Cursor> cursor;
        bool looked = false; // the cursor reads the query's lookups beside each row
        RowQuery query;
        Direction direction = Forward;
        QVariantList last;
    } open;

    static bool sameQuery(const RowQuery &a, const RowQuery &b)
    {
        return a.key == b.key && a.rangeLow == b.rangeLow && a.rangeHigh == b.rangeHigh
            && a.match.field == b.match.field && a.match.text == b.match.text && a.match.mode == b.match.mode
            && a.conditions == b.conditions && a.partner == b.partner && a.fields == b.fields
            && a.lookups == b.lookups;
    }

    // The query's lookups as the cursor reads them; an unknown key or field reads a blank.
    std::vector<store::Cursor::Lookup> lookups(const std::vector<RowLookup> &in) const
    {
        std::vector<store::Cursor::Lookup> out;
        for (const RowLookup &l : in) {
            store::Cursor::Lookup c;
            if (l.file && l.file->table()) {
                c.table = l.file->table();
                c.key = l.file->info().keyIndex(l.key.toLatin1().constData());
                c.column = l.file->columnOf(l.field.toLatin1().constData());
                for (const QString &name : l.fields) {
                    const int mine = info.fieldIndex(name.toLatin1().constData());
                    c.columns.push_back(mine < 0 ? -1 : info.fields[mine].firstColumn);
                }
            }
            out.push_back(std::move(c));
        }
        return out;
    }

    // Whether each field's text is read for the query: the fields it shows and the one its text
    // match tests; empty for every field.
    std::vector<bool> shown(const RowQuery &q) const
    {
        std::vector<bool> out;
        if (q.fields.empty())
            return out;
        out.assign(size_t(info.fieldCount), false);
        for (int f : q.fields)
            if (f >= 0 && f < info.fieldCount)
                out[size_t(f)] = true;
        if (q.match.active() && q.match.field < info.fieldCount)
            out[size_t(q.match.field)] = true;
        return out;
    }
    // The columns the cursor reads for those fields (the key's own it adds itself).
    std::vector<int> columnsOf(const std::vector<bool> &fields) const
    {
        std::vector<int> out;
        for (int i = 0; i < int(fields.size()); ++i)
            if (fields[size_t(i)])
                for (int c = 0; c < info.fields[i].dim; ++c)
                    out.push_back(info.fields[i].firstColumn + c);
        return out;
    }

    // The query's partner as the cursor searches it; an unknown key or field reaches no partner.
    store::Cursor::Partner partner(const RowPartner &p) const
    {
        store::Cursor::Partner out;
        if (!p.file || !p.file->table())
            return out;
        out.key = p.file->info().keyIndex(p.key.toLatin1().constData());
        for (const QString &name : p.fields) {
            const int f = info.fieldIndex(name.toLatin1().constData());
            if (f < 0 || out.key < 0)
                return {};
            out.columns.push_back(info.fields[f].firstColumn);
        }
        out.table = p.file->table();
        return out;
    }

    // The partner every row read must pass (TableRows::setJoinedCondition).
    std::optional<store::Cursor::Partner> joinedCondition;

    Private(abc::RelationManager &rm)
        : relation(rm)
        , file(rm.file())
        , info(rm.info())
        , buffer(rm.file())
    {
    }

    // A dynamic key's components are the ones its index was last built with.
    mutable std::map<int, std::vector<store::KeyPart>> dynamicParts;
    store::KeyDef key(int k) const
    {
        store::KeyDef kd = info.store.keys[k];
        store::Table *table = kd.dynamic() ? file.table() : nullptr;
        if (!table || !table->isOpen())
            return kd;
        const store::Table::KeySql &sql = table->keySql(k);
        std::vector<store::KeyPart> &parts = dynamicParts[k];
        parts.clear();
        for (std::size_t i = 0; i < sql.columns.size(); ++i)
            parts.push_back({ sql.columns[i], bool(sql.descending[i]) });
        kd.parts = parts.data();
        kd.partCount = int(parts.size());
        return kd;
    }
    int fieldOfColumn(int column) const
    {
        for (int i = 0; i < info.fieldCount; ++i)
            if (column >= info.fields[i].firstColumn && column < info.fields[i].firstColumn + info.fields[i].dim)
                return i;
        return -1;
    }

    // The key's values of a row, then its row id.
    QVariantList position(int k, const store::Row &row, store::RowId id) const
    {
        QVariantList out;
        const store::KeyDef kd = key(k);
        out.reserve(kd.partCount + 1);
        for (int i = 0; i < kd.partCount; ++i)
            out.append(toVariant(row[size_t(kd.parts[i].column)]));
        out.append(QVariant::fromValue<qint64>(id));
        return out;
    }

    // -1, 0 or 1: how a row's key stands to a position, over the position's components, in the
    // key's order (a prefix is equal to every row that begins with it; the row id breaks ties
    // when the position has one).
    int compare(int k, const store::Row &row, store::RowId id, const QVariantList &pos) const
    {
        const store::KeyDef kd = key(k);
        for (int i = 0; i < kd.partCount && i < pos.size(); ++i) {
            int c = compareComponent(row[size_t(kd.parts[i].column)], fromVariant(pos.at(i)), kd.noCase());
            if (kd.parts[i].descending)
                c = -c;
            if (c != 0)
                return c;
        }
        if (pos.size() > kd.partCount) {
            const qint64 other = pos.at(kd.partCount).toLongLong();
            return id < other ? -1 : (id > other ? 1 : 0);
        }
        return 0;
    }

    // The query's range as values of the key's columns, made once for a whole fetch.
    struct Range {
        std::size_t column;
        std::optional<store::Value> low, high;
    };
    std::vector<Range> range(const RowQuery &q) const
    {
        std::vector<Range> out;
        const store::KeyDef kd = key(q.key);
        for (int i = 0; i < q.rangeLow.size() && i < kd.partCount; ++i) {
            const store::ColumnDef &c = info.store.columns[kd.parts[i].column];
            out.push_back(Range { std::size_t(kd.parts[i].column), valueOf(c, q.rangeLow.at(i)),
                valueOf(c, i < q.rangeHigh.size() ? q.rangeHigh.at(i) : q.rangeLow.at(i)) });
        }
        return out;
    }

    static bool inRange(const std::vector<Range> &range, bool noCase, const store::Row &row)
    {
        for (const Range &r : range) {
            const store::Value &v = row[r.column];
            if (r.low && compareComponent(v, *r.low, noCase) < 0)
                return false;
            if (r.high && compareComponent(v, *r.high, noCase) > 0)
                return false;
        }
        return true;
    }

    // A whole row with the key's first values set, as the cursor seeks by.
    store::Row seekRow(int k, const QVariantList &values) const
    {
        store::Row row(size_t(info.store.columnCount), store::Value(std::int64_t(0)));
        const store::KeyDef kd = key(k);
        for (int i = 0; i < kd.partCount && i < values.size(); ++i)
            row[size_t(kd.parts[i].column)] = fromVariant(values.at(i));
        return row;
    }

    // The query's conditions as the cursor binds them. A value the field cannot hold (a letter in a
    // number) matches no row: an equal test then never holds, a not-equal test always does.
    std::vector<store::Cursor::Condition> conditions(const std::vector<RowCondition> &in, bool &none) const
    {
        std::vector<store::Cursor::Condition> out;
        none = false;
        for (const RowCondition &c : in) {
            store::Cursor::Condition tests;
            bool always = false;
            for (const FieldTest &t : c.anyOf) {
                const int f = info.fieldIndex(t.field.toLatin1().constData());
                if (f < 0)
                    continue;
                const int column = info.fields[f].firstColumn;
                const std::optional<store::Value> v = valueOf(info.store.columns[column], t.value);
                if (!v) {
                    always = always || !t.equal;
                    continue;
                }
                tests.push_back({ column, t.equal, *v });
            }
            if (always)
                continue;
            if (tests.empty() && !c.anyOf.empty()) {
                none = true;
                return {};
            }
            out.push_back(std::move(tests));
        }
        return out;
    }

    // The key bounds of a query as the index search takes them: each range component between its
    // ends (as inRange holds it) and a "begins with" match on the next free component of a
    // case-insensitive key, so the search stops where the range or the prefix ends.
    std::vector<store::Cursor::Bound> bounds(const RowQuery &q) const
    {
        std::vector<store::Cursor::Bound> out;
        const store::KeyDef kd = key(q.key);
        const auto trimmed = [](store::Value v) {
            if (QString *t = std::get_if<QString>(&v))
                while (t->endsWith(QLatin1Char(' ')))
                    t->chop(1);
            return v;
        };
        const auto highest = [](const store::Value &v) {
            const QString *t = std::get_if<QString>(&v);
            return t && !t->isEmpty() && std::all_of(t->begin(), t->end(), [](QChar c) { return c.unicode() == 0xFF; });
        };
        for (int i = 0; i < q.rangeLow.size() && i < kd.partCount; ++i) {
            const store::ColumnDef &c = info.store.columns[kd.parts[i].column];
            const std::optional<store::Value> low = valueOf(c, q.rangeLow.at(i));
            const std::optional<store::Value> high = valueOf(c, i < q.rangeHigh.size() ? q.rangeHigh.at(i) : q.rangeLow.at(i));
            if (low)
                out.push_back({ i, false, true, trimmed(*low) });
            if (high && !highest(*high))
                out.push_back({ i, true, true, trimmed(*high) });
        }
        const int next = int(q.rangeLow.size());
        if (q.match.active() && q.match.mode == TextMatch::StartsWith && kd.noCase() && next < kd.partCount
            && fieldOfColumn(kd.parts[next].column) == q.match.field
            && info.store.columns[kd.parts[next].column].type == store::ColumnType::Text) {
            // Every text that begins with the prefix sorts below the prefix followed by the highest
            // character; the match itself is still tested on each row read.
            out.push_back({ next, false, true, store::Value(q.match.text) });
            out.push_back({ next, true, false, store::Value(q.match.text + QString::fromUcs4(U"\U0010FFFF", 1)) });
        }
        return out;
    }

    // Conditions served by another key: one whose leading components are fields the query holds
    // equal and that goes on with the query's key, or one that holds only records meeting conditions
    // of the query (or both). The query is read in that key, the equal values as its first range
    // components, so that a read walks only the records it may show; the conditions are still tested
    // on each. The key serving the most conditions chooses; between equals, the one whose first
    // served condition comes first in the order given, then the first key.
    struct Served {
        RowQuery query;
        QVariantList values; // leading the query's key positions in the served key's
    };
    bool serving = false; // reading a served query: its conditions serve nothing further
    std::optional<Served> served(const RowQuery &q) const
    {
        if (q.key < 0 || q.key >= info.store.keyCount)
            return std::nullopt;
        const store::KeyDef mine = key(q.key);
        if (mine.optional() || mine.dynamic() || mine.holdCount > 0)
            return std::nullopt;
        struct Single {
            int index;
            int column;
            bool equal;
            store::Value value;
            QString text;
        };
        std::vector<Single> singles;
        for (int i = 0; i < int(q.conditions.size()); ++i) {
            const RowCondition &c = q.conditions[size_t(i)];
            if (c.anyOf.size() != 1)
                continue;
            const int f = info.fieldIndex(c.anyOf.front().field.toLatin1().constData());
            if (f < 0)
                continue;
            const int column = info.fields[f].firstColumn;
            const std::optional<store::Value> v = valueOf(info.store.columns[column], c.anyOf.front().value);
            if (v)
                singles.push_back({ i, column, c.anyOf.front().equal, *v, c.anyOf.front().value });
        }
        if (singles.empty())
            return std::nullopt;
        std::optional<Served> best;
        int bestScore = 0;
        int bestFirst = 0;
        for (int k = 0; k < info.store.keyCount; ++k) {
            const store::KeyDef other = key(k);
            const int lead = other.partCount - mine.partCount;
            if (k == q.key || other.optional() || other.dynamic() || other.noCase() != mine.noCase() || lead < 0
                || (lead == 0 && other.holdCount == 0))
                continue;
            bool same = true;
            for (int i = 0; i < mine.partCount && same; ++i)
                same = other.parts[i + lead].column == mine.parts[i].column
                    && other.parts[i + lead].descending == mine.parts[i].descending;
            int first = int(q.conditions.size());
            std::vector<const Single *> leading;
            for (int i = 0; i < lead && same; ++i) {
                const auto it = std::find_if(singles.begin(), singles.end(),
                    [&](const Single &t) { return t.equal && t.column == other.parts[i].column; });
                same = it != singles.end();
                if (same) {
                    leading.push_back(&*it);
                    first = std::min(first, it->index);
                }
            }
            // Each of the key's own tests follows from a condition: the same test, or (for "not
            // equal") the field held equal to another value.
            for (int h = 0; h < other.holdCount && same; ++h) {
                const store::KeyTest &t = other.holds[h];
                if (t.column < 0 || t.column >= info.store.columnCount)
                    same = false;
                const std::optional<store::Value> v
                    = same ? valueOf(info.store.columns[t.column], QString::fromUtf8(t.value)) : std::nullopt;
                const auto it = !v ? singles.end() : std::find_if(singles.begin(), singles.end(), [&](const Single &c) {
                    return c.column == t.column
                        && ((c.equal == t.equal && c.value == *v) || (!t.equal && c.equal && c.value != *v));
                });
                same = it != singles.end();
                if (same)
                    first = std::min(first, it->index);
            }
            const int score = lead + other.holdCount;
            if (!same || (best && (score < bestScore || (score == bestScore && first >= bestFirst))))
                continue;
            Served s;
            s.query = q;
            s.query.key = k;
            s.query.rangeHigh = q.rangeHigh.isEmpty() ? q.rangeLow : q.rangeHigh;
            for (int i = lead - 1; i >= 0; --i) {
                s.values.prepend(toVariant(leading[size_t(i)]->value));
                s.query.rangeLow.prepend(leading[size_t(i)]->text);
                s.query.rangeHigh.prepend(leading[size_t(i)]->text);
            }
            best = std::move(s);
            bestScore = score;
            bestFirst = first;
        }
        return best;
    }

    // The orders joined to a second table, after the keys.
    struct Joined {
        QString name;
        abc::FileManager *other = nullptr;
        int localColumn = -1;
        int otherColumn = -1;
        int orderColumn = -1;
    };
    std::vector<Joined> joined;
    const Joined *joinedOrder(int key) const
    {
        const int j = key - info.store.keyCount;
        return j >= 0 && j < int(joined.size()) ? &joined[size_t(j)] : nullptr;
    }
    store::Table::JoinOrder joinOf(const Joined &j) const
    {
        return { j.other->table(), j.localColumn, j.otherColumn, j.orderColumn, -1, {}, {} };
    }

    std::optional<QVariantList> joinedPosition(const Joined &j, RowId id) const
    {
        store::Table *t = file.table();
        QString value;
        if (!t || !t->isOpen() || !t->joinedValue(joinOf(j), id, value).ok())
            return std::nullopt;
        return QVariantList { value, QVariant::fromValue<qint64>(id) };
    }

    std::vector<SourceRow> fetchJoined(const Joined &j, const RowQuery &query, const std::optional<QVariantList> &from,
        RowSource::Direction direction, bool inclusive, int count)
    {
        std::vector<SourceRow> out;
        store::Table *t = file.table();
        if (!t || !t->isOpen() || count <= 0)
            return out;
        const bool after = from && from->size() >= 2;
        const QString value = after ? from->at(0).toString() : QString();
        std::vector<std::pair<store::RowId, QString>> ids;
        // Rows a text match drops are made up for by reading on.
        if (!t->joinedPage(joinOf(j), after ? &value : nullptr, after ? from->at(1).toLongLong() : 0, inclusive,
                  direction == RowSource::Forward, query.match.active() ? count * 4 : count, ids)
                 .ok())
            return out;
        for (const auto &[id, order] : ids) {
            store::Row row;
            if (!t->get(id, row).ok())
                continue;
            SourceRow sr;
            sr.id = id;
            sr.key = QVariantList { order, QVariant::fromValue<qint64>(id) };
            sr.fields = texts(row);
            if (query.match.active() && !textMatches(sr.fields.value(query.match.field), query.match))
                continue;
            out.push_back(std::move(sr));
            if (int(out.size()) >= count)
                break;
        }
        return out;
    }

    // Every field's text, or those of `fields` (shown()) with the others blank.
    QStringList texts(const store::Row &row, const std::vector<bool> &fields = {}) const
    {
        if (!fields.empty()) {
            QStringList out(info.fieldCount);
            for (int i = 0; i < info.fieldCount; ++i)
                if (fields[size_t(i)]) {
                    const int c = info.fields[i].firstColumn;
                    out[i] = textOf(info.store.columns[c], row[size_t(c)]);
                }
            return out;
        }
        QStringList out;
        out.reserve(info.fieldCount);
        for (int i = 0; i < info.fieldCount; ++i) {
            const int c = info.fields[i].firstColumn;
            out.append(textOf(info.store.columns[c], row[size_t(c)]));
        }
        return out;
    }
};

TableRows::TableRows(abc::RelationManager &relation)
    : d(std::make_unique<Private>(relation))
{
    if (!d->file.isOpen())
        m_open = fileResult(d->relation.open());
}

TableRows::~TableRows() = default;

int TableRows::fieldCount() const
{
    return d->buffer.fieldCount();
}

FieldInfo TableRows::field(int index) const
{
    return d->buffer.field(index);
}

QStringList TableRows::keys() const
{
    QStringList out;
    for (int k = 0; k < d->info.store.keyCount; ++k)
        out.append(QString::fromLatin1(d->key(k).name));
    for (const Private::Joined &j : d->joined)
        out.append(j.name);
    return out;
}

std::vector<int> TableRows::keyFields(int key) const
{
    std::vector<int> out;
    if (key < 0 || key >= d->info.store.keyCount)
        return out;
    const store::KeyDef kd = d->key(key);
    for (int i = 0; i < kd.partCount; ++i)
        out.push_back(d->fieldOfColumn(kd.parts[i].column));
    return out;
}

int TableRows::indexOf(const QString &fieldName) const
{
    // The dictionary's hashed index of names; a name beyond plain ASCII is left to the scan that
    // compares as Unicode does.
    char name[64];
    const qsizetype n = fieldName.size();
    if (n >= qsizetype(sizeof name))
        return RowSource::indexOf(fieldName);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = fieldName.at(i).unicode();
        if (c == 0 || c > 0x7F)
            return RowSource::indexOf(fieldName);
        name[i] = char(c);
    }
    name[n] = 0;
    const int found = d->info.fieldIndex(name);
    // A source that adds fields of its own after the table's finds those by the scan.
    return found < 0 && fieldCount() != d->info.fieldCount ? RowSource::indexOf(fieldName) : found;
}

QString TableRows::text(const SourceRow &row, int field) const
{
    if (!row.stored || field < 0 || field >= d->info.fieldCount)
        return RowSource::text(row, field);
    const std::size_t c = std::size_t(d->info.fields[field].firstColumn);
    return c < row.stored->size() ? textOf(d->info.store.columns[c], (*row.stored)[c]) : QString();
}

std::shared_ptr<void> TableRows::holdSnapshot()
{
    if (!m_open.ok())
        return {};
    return std::make_shared<store::ReadUnit>(d->file.context().session(), d->file.fileName());
}

int TableRows::addJoinedOrder(const QString &name, abc::FileManager &other, const QString &localField,
    const QString &otherField, const QString &orderField)
{
    const auto column = [](const abc::TableInfo &info, const QString &field) {
        for (int i = 0; i < info.fieldCount; ++i)
            if (field.compare(QLatin1String(info.fields[i].name), Qt::CaseInsensitive) == 0)
                return info.fields[i].firstColumn;
        return -1;
    };
    Private::Joined j;
    j.name = name;
    j.other = &other;
    j.localColumn = column(d->info, localField);
    j.otherColumn = column(other.info(), otherField);
    j.orderColumn = column(other.info(), orderField);
    d->joined.push_back(j);
    return d->info.store.keyCount + int(d->joined.size()) - 1;
}

void TableRows::setJoinedCondition(const JoinedCondition &condition)
{
    d->open.cursor.reset();
    d->joinedCondition.reset();
    if (condition.field.isEmpty() || !condition.other || !condition.other->table())
        return;
    const abc::TableInfo &other = condition.other->info();
    RowPartner link { condition.other, condition.otherKey, condition.localFields };
    store::Cursor::Partner p = d->partner(link);
    const int field = other.fieldIndex(condition.field.toLatin1().constData());
    if (!p.table || field < 0)
        return;
    const store::KeyDef &key = other.store.keys[std::size_t(p.key)];
    if (condition.lead.size() + p.columns.size() > std::size_t(key.partCount))
        return;
    for (qsizetype i = 0; i < condition.lead.size(); ++i) {
        const std::optional<store::Value> v = valueOf(other.store.columns[key.parts[i].column], condition.lead.at(i));
        if (!v)
            return;
        p.lead.push_back(*v);
    }
    for (qsizetype i = 0; i < condition.fixed.size(); ++i) {
        const int part = int(p.lead.size() + p.columns.size() + std::size_t(i));
        if (part >= key.partCount)
            return;
        const std::optional<store::Value> v
            = valueOf(other.store.columns[key.parts[part].column], condition.fixed.at(i));
        if (!v)
            return;
        p.fixed.push_back(*v);
    }
    p.testColumn = other.fields[field].firstColumn;
    const std::optional<store::Value> v = valueOf(other.store.columns[p.testColumn], condition.value);
    if (v)
        p.allowed.push_back(*v);
    d->joinedCondition = p;
}

std::vector<SourceRow> TableRows::fetch(
    const RowQuery &query, const std::optional<QVariantList> &from, Direction direction, bool inclusive, int count)
{
    m_fetchError = { 0, QString() };
    m_fetchTold = false;
    if (const Private::Joined *j = d->joinedOrder(query.key))
        return d->fetchJoined(*j, query, from, direction, inclusive, count);
    if (const std::optional<Private::Served> s = d->serving ? std::nullopt : d->served(query)) {
        std::optional<QVariantList> at = from;
        if (at)
            *at = s->values + *at;
        d->serving = true;
        std::vector<SourceRow> rows = fetch(s->query, at, direction, inclusive, count);
        d->serving = false;
        for (SourceRow &r : rows)
            r.key.remove(0, s->values.size());
        return rows;
    }
    std::vector<SourceRow> out;
    store::Table *table = d->file.table();
    // A table that did not open told so when it was opened; its list still says it could not read.
    if (!table || !table->isOpen()) {
        m_fetchError = m_open.ok() ? std::pair(int(store::FileNotOpen), store::errorText(store::FileNotOpen))
                                   : std::pair(m_open.code, m_open.text);
        m_fetchTold = true;
        return out;
    }
    if (query.key < 0 || query.key >= d->info.store.keyCount || count <= 0)
        return out;
    const bool forward = direction == Forward;
    const auto dir = forward ? store::Cursor::Forward : store::Cursor::Backward;
    const bool goesOn = from && !inclusive && d->open.cursor && d->open.direction == direction
        && Private::sameQuery(d->open.query, query) && d->open.last == *from;
    if (!goesOn) {
        bool none = false;
        std::vector<store::Cursor::Condition> conditions = d->conditions(query.conditions, none);
        if (none) {
            d->open.cursor.reset();
            return out;
        }
        d->open.cursor = std::make_unique<store::Cursor>(*table, query.key);
        d->open.cursor->setConditions(std::move(conditions));
        if (!query.fields.empty() && !query.stored)
            d->open.cursor->setColumns(d->columnsOf(d->shown(query)));
        // The rows asked for come in one search; a text match that drops some reads on in batches.
        d->open.cursor->setFirstBatch(count);
        d->open.cursor->setBounds(d->bounds(query));
        std::vector<store::Cursor::Lookup> lookups = d->lookups(query.lookups);
        d->open.looked = !lookups.empty()
            && std::all_of(lookups.begin(), lookups.end(),
                [&](const store::Cursor::Lookup &l) { return d->open.cursor->reaches(l); });
        if (d->open.looked)
            d->open.cursor->setLookups(std::move(lookups));
        if (query.partner)
            d->open.cursor->setPartner(d->partner(*query.partner));
        else if (d->joinedCondition)
            d->open.cursor->setPartner(d->joinedCondition);
        d->open.query = query;
        d->open.direction = direction;
        QVariantList start;
        if (from) {
            start = from->mid(0, d->key(query.key).partCount);
        } else {
            // The range's first (or last) values bound the start.
            const store::KeyDef kd = d->key(query.key);
            for (int i = 0; i < query.rangeLow.size() && i < kd.partCount; ++i) {
                const bool low = forward != kd.parts[i].descending;
                const QString text = low ? query.rangeLow.at(i) : query.rangeHigh.value(i, query.rangeLow.at(i));
                const std::optional<store::Value> v = valueOf(d->info.store.columns[kd.parts[i].column], text);
                if (!v)
                    break;
                start.append(toVariant(*v));
            }
        }
        const int parts = d->key(query.key).partCount;
        if (from && parts > 0 && from->size() > parts)
            d->open.cursor->seekAt(d->seekRow(query.key, *from), from->at(parts).toLongLong(), inclusive, dir);
        else if (start.isEmpty())
            d->open.cursor->reset(dir);
        else
            d->open.cursor->seek(d->seekRow(query.key, start), int(start.size()), dir);
    }
    d->open.last.clear();
    store::Cursor &cursor = *d->open.cursor;

    const std::vector<bool> shown = d->shown(query);
    const std::vector<Private::Range> range = d->range(query);
    out.reserve(std::size_t(std::min(count, 256))); // a screen's rows without moving them as they come
    const bool noCase = d->key(query.key).noCase();
    store::Row row;
    store::RowId id = 0;
    bool ended = false;
    while (int(out.size()) < count) {
        if (const store::Error e = cursor.next(row, id)) {
            // Past the last record is the end; anything else is a read the list must tell of.
            if (e.code != store::RecordNotAvailable)
                m_fetchError = { e.code, e.text() };
            ended = true;
            break;
        }
        if (from && !goesOn) {
            // The seek lands on the first row equal to the position's key; rows up to the position
            // itself were handed out before.
            const int c = d->compare(query.key, row, id, *from);
            const bool past = forward ? (c > 0 || (inclusive && c == 0)) : (c < 0 || (inclusive && c == 0));
            if (!past)
                continue;
        }
        if (!Private::inRange(range, noCase, row)) {
            ended = true;
            break;
        }
        SourceRow sr;
        sr.id = id;
        sr.key = d->position(query.key, row, id);
        sr.fields = d->texts(row, shown);
        if (query.match.active() && !textMatches(sr.fields.value(query.match.field), query.match))
            continue;
        if (d->open.looked)
            for (std::size_t j = 0; j < query.lookups.size(); ++j)
                sr.lookedUp.append(store::asText(row[std::size_t(d->info.store.columnCount) + j]));
        if (query.stored) {
            row.resize(std::size_t(d->info.store.columnCount));
            sr.stored = std::make_shared<const store::Row>(std::move(row));
            row = store::Row();
        }
        out.push_back(std::move(sr));
    }
    if (ended || out.empty())
        d->open.cursor.reset();
    else
        d->open.last = out.back().key;
    return out;
}

QVariantList TableRows::seekKey(const RowQuery &query, const QStringList &prefix)
{
    QVariantList out;
    if (query.key < 0 || query.key >= d->info.store.keyCount)
        return out;
    const store::KeyDef kd = d->key(query.key);
    for (int i = 0; i < prefix.size() && i < kd.partCount; ++i) {
        const std::optional<store::Value> v = valueOf(d->info.store.columns[kd.parts[i].column], prefix.at(i));
        if (!v)
            break;
        out.append(toVariant(*v));
    }
    return out;
}

std::optional<QVariantList> TableRows::keyOf(const RowQuery &query, RowId id)
{
    if (const Private::Joined *j = d->joinedOrder(query.key))
        return d->joinedPosition(*j, id);
    if (const std::optional<Private::Served> s = d->serving ? std::nullopt : d->served(query)) {
        d->serving = true;
        std::optional<QVariantList> at = keyOf(s->query, id);
        d->serving = false;
        if (at)
            at->remove(0, s->values.size());
        return at;
    }
    store::Table *table = d->file.table();
    if (!table || query.key < 0 || query.key >= d->info.store.keyCount)
        return std::nullopt;
    store::Row row;
    if (!table->get(id, row).ok())
        return std::nullopt;
    // A row that does not meet the conditions is not in the query: a list then reads from its
    // top instead of passing over the whole table around a row it will not show.
    if (!conditionsHold(*this, query.conditions, d->texts(row)))
        return std::nullopt;
    // Nor is a row outside the range, which a read ends at.
    if (!Private::inRange(d->range(query), d->key(query.key).noCase(), row))
        return std::nullopt;
    return d->position(query.key, row, id);
}

QString TableRows::label() const
{
    return QString::fromLatin1(d->info.label());
}

RecordAccess &TableRows::record()
{
    return d->buffer;
}

void TableRows::prime()
{
    d->file.PRIMEFIELDS();
}

FileResult TableRows::load(RowId id)
{
    return fileResult(d->file.get(id));
}

FileResult TableRows::insert()
{
    d->open.cursor.reset();
    return fileResult(d->relation.insert());
}

FileResult TableRows::update()
{
    d->open.cursor.reset();
    return fileResult(d->relation.update());
}

FileResult TableRows::remove()
{
    d->open.cursor.reset();
    return fileResult(d->relation.deleteRecord());
}

RowId TableRows::position() const
{
    return d->file.position();
}

FileResult TableRows::stillStored()
{
    store::Table *table = d->file.table();
    if (!table || d->file.position() == 0)
        return {};
    store::Row row;
    return fileResult(table->get(d->file.position(), row));
}

void TableRows::keepRead()
{
    d->readId = d->file.position();
    d->file.rowOfBuffer(d->read);
}

bool TableRows::guardChange(const std::vector<int> &fields)
{
    if (d->readId == 0 || d->readId != d->file.position())
        return false;
    std::vector<int> columns;
    for (int f : fields)
        if (f >= 0 && f < d->info.fieldCount)
            for (int c = 0; c < std::max(d->info.fields[f].dim, 1); ++c)
                columns.push_back(d->info.fields[f].firstColumn + c);
    d->file.guardUpdate(d->readId, d->read, std::move(columns));
    return true;
}

void TableRows::dropGuard()
{
    d->file.dropGuard();
}

int TableRows::validateFields(bool showMessage)
{
    return d->file.validateFields(showMessage);
}

std::vector<int> TableRows::identifyingFields() const
{
    // The first unique key the user types, but the record links (…OID), which say nothing to a
    // user; a number the table draws itself is no name either.
    for (int k = 0; k < d->info.store.keyCount; ++k) {
        const store::KeyDef &kd = d->info.store.keys[k];
        if (!kd.unique() || kd.dynamic() || kd.autoNumbered())
            continue;
        // Its first such field; the module a record belongs to tells the user nothing either.
        for (int i = 0; i < kd.partCount; ++i) {
            const int f = d->fieldOfColumn(kd.parts[i].column);
            if (f < 0)
                continue;
            const QLatin1String name(d->info.fields[f].name);
            if (!name.endsWith(QLatin1String("OID"), Qt::CaseInsensitive)
                && name.compare(QLatin1String("SRC_MODULE"), Qt::CaseInsensitive) != 0)
                return { f };
        }
    }
    return {};
}

} // namespace ui

namespace ui
{

QString storedText(const store::ColumnDef &column, const store::Value &value)
{
    return textOf(column, value);
}

std::optional<store::Value> storedValue(const store::ColumnDef &column, const QString &text)
{
    return valueOf(column, text);
}

QVariant storedVariant(const store::Value &value)
{
    return toVariant(value);
}

} // namespace ui
