#pragma once

#include "platform/ui/record.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

namespace ui
{

// A row as a list reads it: its id, its position in the current key (the key values, opaque to
// the list) and every field's plain text, in the source's field order.
struct SourceRow {
    RowId id = 0;
    QVariantList key;
    QStringList fields;
};

// A text match pushed to the source: the rows whose field starts with or contains the text,
// without regard to case. The text is a value: a source that speaks SQL binds likePattern(text).
struct TextMatch {
    enum Mode { StartsWith, Contains };
    int field = -1;
    QString text;
    Mode mode = StartsWith;
    bool active() const { return field >= 0 && !text.isEmpty(); }
};

// The text as a LIKE pattern with "\" as its escape character: "%", "_" and "\" in the text stand
// for themselves.
QString likePattern(const QString &text, TextMatch::Mode mode);
// Whether a value matches, as a source without SQL tests it.
bool textMatches(const QString &value, const TextMatch &match);

// What a list reads: the key order, a range on the key's leading components (both ends given as
// plain texts; an empty list bounds nothing) and a text match.
struct RowQuery {
    int key = 0;
    QStringList rangeLow;
    QStringList rangeHigh;
    TextMatch match;
};

// Reading a table or view in key order, a batch at a time from a position, never the whole table.
// The data library's key cursor stands behind it; MemoryTable serves tests.
class RowSource
{
public:
    enum Direction { Forward, Backward };

    virtual ~RowSource() = default;
    virtual int fieldCount() const = 0;
    virtual FieldInfo field(int index) const = 0;
    // Key names ("PK_ID_NO") for the sort orders.
    virtual QStringList keys() const = 0;

    // Up to `count` rows of the query in the direction, starting after `from` (at it when
    // `inclusive`); with no `from`, at the first row (Forward) or the last (Backward).
    virtual std::vector<SourceRow> fetch(
        const RowQuery &query, const std::optional<QVariantList> &from, Direction direction, bool inclusive, int count)
        = 0;
    // The position of the first row at or after `prefix` (plain texts of the key's leading
    // components, the last one possibly partial), as fetch takes it.
    virtual QVariantList seekKey(const RowQuery &query, const QStringList &prefix) = 0;
    // The position of a row in the query's key; nothing when it is gone.
    virtual std::optional<QVariantList> keyOf(const RowQuery &query, RowId id) = 0;
    // Key components: the field index of each.
    virtual std::vector<int> keyFields(int key) const = 0;

    int indexOf(const QString &fieldName) const;
};

} // namespace ui
