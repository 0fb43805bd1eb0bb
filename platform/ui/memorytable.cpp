/*
 * Keeps records as lists of text in memory and offers key-ordered reading and record changes on
 * them. For reading, fetch turns the rows that pass the query into positions, made of typed key
 * values followed by the row id, sorts them and returns those beyond a starting position. For
 * changes, the caller fills m_buffer with prime or load, edits it through record(), and then calls
 * insert or update, which check the unique keys before storing. m_current names the row that
 * update and remove work on; load and insert set it.
 */
#include "platform/ui/memorytable.h"

#include "platform/rt/decimal.h"

#include <algorithm>

namespace ui
{

namespace
{

// Brings a value to the form in which rows store it. When *ok comes back false the result is not
// to be stored. Dates and times are handled as whole numbers.
QString normalised(const FieldInfo &f, const QString &value, bool *ok)
{
    *ok = true;
    switch (f.kind) {
    case FieldInfo::Text: {
        QString t = value;
        while (t.endsWith(QLatin1Char(' ')))
            t.chop(1);
        // Trailing spaces go before the cut, so "ab   " in a field of width 3 stays "ab" while
        // "abcd" becomes "abc".
        if (f.width > 0 && t.size() > f.width)
            t.truncate(f.width);
        return t;
    }
    case FieldInfo::Integer:
    case FieldInfo::Date:
    case FieldInfo::Time: {
        // Empty input counts as zero and returns before the range check. Other input is rewritten
        // as a plain number, so " 007 " is stored as "7".
        if (value.trimmed().isEmpty())
            return QStringLiteral("0");
        const qint64 n = value.trimmed().toLongLong(ok);
        if (*ok && f.bounded() && (n < f.low || n > f.high))
            *ok = false;
        return *ok ? QString::number(n) : QString();
    }
    case FieldInfo::Decimal:
    case FieldInfo::Real: {
        if (value.trimmed().isEmpty())
            return QStringLiteral("0");
        const std::optional<rt::Decimal> d = rt::Decimal::parse(value.trimmed());
        // A decimal holds its digits, as the stored records do.
        *ok = d.has_value() && (f.kind != FieldInfo::Decimal || f.width <= 0 || rt::fitsDigits(*d, f.width, f.places));
        return *ok ? d->toString(f.places) : QString();
    }
    case FieldInfo::Bytes:
        return value;
    }
    return value;
}

} // namespace

// One record being edited, with one value per field. It refers to the caller's field list and does
// not copy it, so that list must outlive the buffer.
class MemoryTable::Buffer : public RecordAccess
{
public:
    explicit Buffer(const std::vector<FieldInfo> &fields)
        : m_fields(fields)
    {
        clear();
    }
    int fieldCount() const override { return int(m_fields.size()); }
    FieldInfo field(int index) const override { return m_fields.at(size_t(index)); }
    QString text(int index) const override { return m_values.value(index); }
    bool setText(int index, const QString &value) override
    {
        if (index < 0 || index >= fieldCount())
            return false;
        bool ok = true;
        const QString v = normalised(m_fields.at(size_t(index)), value, &ok);
        // A refused value leaves the field's earlier value in place.
        if (!ok)
            return false;
        m_values[index] = v;
        return true;
    }
    // Gives the fields the same values that normalised gives for empty input: "0" for numbers,
    // dates and times, empty for text and bytes.
    void clear()
    {
        m_values.clear();
        for (const FieldInfo &f : m_fields)
            m_values.append(f.kind == FieldInfo::Text || f.kind == FieldInfo::Bytes ? QString() : QStringLiteral("0"));
    }
    QStringList values() const { return m_values; }
    void setValues(const QStringList &v) { m_values = v; }

private:
    const std::vector<FieldInfo> &m_fields;
    QStringList m_values;
};

// Orders two positions part by part and returns -1, 0 or 1. Only the parts both have are compared,
// so {"smith"} equals {"smith", 7}; seeking by a partial key relies on this.
int comparePositions(const QVariantList &a, const QVariantList &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QVariant &x = a.at(i);
        const QVariant &y = b.at(i);
        int c = 0;
        // Text on either side makes the comparison textual, then a double makes it a floating one;
        // the rest compare as whole numbers.
        if (x.typeId() == QMetaType::QString || y.typeId() == QMetaType::QString)
            c = x.toString().compare(y.toString());
        else if (x.typeId() == QMetaType::Double || y.typeId() == QMetaType::Double)
            c = x.toDouble() < y.toDouble() ? -1 : (x.toDouble() > y.toDouble() ? 1 : 0);
        else
            c = x.toLongLong() < y.toLongLong() ? -1 : (x.toLongLong() > y.toLongLong() ? 1 : 0);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

MemoryTable::MemoryTable(QString label, std::vector<FieldInfo> fields)
    : m_label(std::move(label))
    , m_fields(std::move(fields))
    , m_buffer(std::make_unique<Buffer>(m_fields))
{
}

MemoryTable::~MemoryTable() = default;

// Returns the key's index, the number that queries carry as query.key. The description, label and
// name joined by a colon, is what a duplicate error reports.
int MemoryTable::addKey(const QString &name, const QStringList &fields, bool unique, bool noCase)
{
    Key k;
    k.name = name;
    k.unique = unique;
    k.noCase = noCase;
    k.description = m_label + QLatin1Char(':') + name;
    for (const QString &f : fields)
        k.fields.push_back(indexOf(f));
    m_keys.push_back(k);
    return int(m_keys.size()) - 1;
}

void MemoryTable::setPrimer(std::function<void(RecordAccess &)> primer)
{
    m_primer = std::move(primer);
}

void MemoryTable::setChecks(std::function<int(RecordAccess &, bool)> checks)
{
    m_checks = std::move(checks);
}

// Stores a row directly, without the unique check and without touching m_buffer or m_current.
// Missing or refused values keep their cleared form.
RowId MemoryTable::add(const QStringList &values)
{
    Buffer b(m_fields);
    for (int i = 0; i < values.size(); ++i)
        b.setText(i, values.at(i));
    const RowId id = m_next++;
    m_rows[id] = b.values();
    return id;
}

int MemoryTable::count() const
{
    return int(m_rows.size());
}

QStringList MemoryTable::row(RowId id) const
{
    auto it = m_rows.find(id);
    return it == m_rows.end() ? QStringList() : it->second;
}

std::vector<RowId> MemoryTable::ids() const
{
    std::vector<RowId> out;
    for (const auto &[id, values] : m_rows)
        out.push_back(id);
    return out;
}

int MemoryTable::fieldCount() const
{
    return int(m_fields.size());
}

FieldInfo MemoryTable::field(int index) const
{
    return m_fields.at(size_t(index));
}

QStringList MemoryTable::keys() const
{
    QStringList out;
    for (const Key &k : m_keys)
        out.append(k.name);
    return out;
}

std::vector<int> MemoryTable::keyFields(int key) const
{
    return m_keys.at(size_t(key)).fields;
}

// Makes a key field's text comparable: as numbers 9 sorts before 10, where as text "10" would come
// first. Text loses trailing spaces, and its case too when the key ignores case.
QVariant MemoryTable::component(int key, int part, const QString &text) const
{
    const Key &k = m_keys.at(size_t(key));
    const FieldInfo &f = m_fields.at(size_t(k.fields.at(size_t(part))));
    switch (f.kind) {
    case FieldInfo::Text:
    case FieldInfo::Bytes: {
        QString t = text;
        while (t.endsWith(QLatin1Char(' ')))
            t.chop(1);
        return k.noCase ? t.toCaseFolded() : t;
    }
    case FieldInfo::Decimal:
    case FieldInfo::Real:
        return text.trimmed().toDouble();
    default:
        return text.trimmed().toLongLong();
    }
}

QVariantList MemoryTable::position(int key, RowId id, const QStringList &values) const
{
    QVariantList out;
    const Key &k = m_keys.at(size_t(key));
    for (size_t i = 0; i < k.fields.size(); ++i)
        out.append(component(key, int(i), values.at(k.fields[i])));
    // The row id comes last, so rows with equal key values still have distinct positions and a
    // fixed order, and reading can go on from one of them.
    out.append(QVariant::fromValue<qint64>(id));
    return out;
}

bool MemoryTable::inQuery(const RowQuery &query, const QStringList &values) const
{
    if (query.partner)
        return false; // no second table to search
    const Key &k = m_keys.at(size_t(query.key));
    for (int i = 0; i < query.rangeLow.size() && size_t(i) < k.fields.size(); ++i) {
        const QVariantList v { component(query.key, i, values.at(k.fields[size_t(i)])) };
        if (comparePositions(v, { component(query.key, i, query.rangeLow.at(i)) }) < 0)
            return false;
        // Without a high value the low one serves for both ends: a low of "5" alone keeps just the
        // rows with 5 in that key field.
        const QString high = i < query.rangeHigh.size() ? query.rangeHigh.at(i) : query.rangeLow.at(i);
        if (comparePositions(v, { component(query.key, i, high) }) > 0)
            return false;
    }
    if (query.match.active() && !textMatches(values.value(query.match.field), query.match))
        return false;
    return conditionsHold(*this, query.conditions, values);
}

std::vector<SourceRow> MemoryTable::fetch(
    const RowQuery &query, const std::optional<QVariantList> &from, Direction direction, bool inclusive, int count)
{
    std::vector<std::pair<QVariantList, RowId>> ordered;
    for (const auto &[id, values] : m_rows)
        if (inQuery(query, values))
            ordered.emplace_back(position(query.key, id, values), id);
    std::sort(ordered.begin(), ordered.end(),
        [](const auto &a, const auto &b) { return comparePositions(a.first, b.first) < 0; });
    // Backward reading is the same order reversed, so the rows come out from the highest position
    // down.
    if (direction == Backward)
        std::reverse(ordered.begin(), ordered.end());

    std::vector<SourceRow> out;
    for (const auto &[pos, id] : ordered) {
        if (int(out.size()) >= count)
            break;
        if (from) {
            const int c = comparePositions(pos, *from);
            // With positions 1, 2 and 3 and a start at 2, Forward gives 3 and Backward gives 1;
            // inclusive adds 2 in front. A start that is only a key prefix equals all the rows
            // sharing it, so inclusive takes them in and exclusive passes over them.
            const bool after
                = direction == Forward ? (c > 0 || (inclusive && c == 0)) : (c < 0 || (inclusive && c == 0));
            if (!after)
                continue;
        }
        out.push_back(SourceRow { id, pos, m_rows.at(id) });
    }
    m_fetched += qint64(out.size());
    return out;
}

// Builds a position without a row id, for use as the start of fetch. Parts beyond the key's fields
// are ignored.
QVariantList MemoryTable::seekKey(const RowQuery &query, const QStringList &prefix)
{
    QVariantList out;
    const Key &k = m_keys.at(size_t(query.key));
    for (int i = 0; i < prefix.size() && size_t(i) < k.fields.size(); ++i)
        out.append(component(query.key, i, prefix.at(i)));
    return out;
}

// Gives no position both for a row that is gone and for one that fails the query's conditions.
std::optional<QVariantList> MemoryTable::keyOf(const RowQuery &query, RowId id)
{
    auto it = m_rows.find(id);
    if (it == m_rows.end() || !conditionsHold(*this, query.conditions, it->second))
        return std::nullopt;
    return position(query.key, id, it->second);
}

RecordAccess &MemoryTable::record()
{
    return *m_buffer;
}

// Clears first, so that nothing of the previous record stays where the primer sets no value.
void MemoryTable::prime()
{
    m_buffer->clear();
    if (m_primer)
        m_primer(*m_buffer);
}

// On failure the buffer and m_current stay as they were. On success the buffer holds a copy, and
// edits reach the row only through update.
FileResult MemoryTable::load(RowId id)
{
    auto it = m_rows.find(id);
    if (it == m_rows.end())
        return FileResult { 35, QStringLiteral("Record Not Found"), {} };
    m_buffer->setValues(it->second);
    m_current = id;
    return {};
}

FileResult MemoryTable::checkUnique(const QStringList &values, RowId self) const
{
    for (size_t k = 0; k < m_keys.size(); ++k) {
        if (!m_keys[k].unique)
            continue;
        QVariantList mine = position(int(k), 0, values);
        // Drops the row id, which would otherwise make two rows with equal key values differ.
        mine.removeLast();
        for (const auto &[id, other] : m_rows) {
            // A row being updated must not count as a duplicate of itself.
            if (id == self)
                continue;
            QVariantList theirs = position(int(k), 0, other);
            theirs.removeLast();
            if (comparePositions(mine, theirs) == 0)
                return FileResult { 40, QStringLiteral("Creates Duplicate Key"), m_keys[k].description };
        }
    }
    return {};
}

FileResult MemoryTable::insert()
{
    const QStringList values = m_buffer->values();
    // Checked before an id is taken, so a refused insert uses none up and leaves m_current alone.
    FileResult r = checkUnique(values, 0);
    if (!r.ok())
        return r;
    m_current = m_next++;
    m_rows[m_current] = values;
    return {};
}

// Writes the buffer over the row last loaded or inserted. If that row has been removed since, the
// answer is error 33 and nothing is stored.
FileResult MemoryTable::update()
{
    if (!m_rows.count(m_current))
        return FileResult { 33, QStringLiteral("Record Not Available"), {} };
    const QStringList values = m_buffer->values();
    FileResult r = checkUnique(values, m_current);
    if (!r.ok())
        return r;
    m_rows[m_current] = values;
    return {};
}

// m_current keeps the removed id, so a second remove or an update answers 33. The buffer keeps its
// values, and insert can store them again under a new id.
FileResult MemoryTable::remove()
{
    if (!m_rows.erase(m_current))
        return FileResult { 33, QStringLiteral("Record Not Available"), {} };
    return {};
}

int MemoryTable::validateFields(bool showMessage)
{
    // Without checks set the answer is 0.
    return m_checks ? m_checks(*m_buffer, showMessage) : 0;
}

} // namespace ui
