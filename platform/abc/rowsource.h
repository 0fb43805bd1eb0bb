#pragma once

// What a list reads, and from where. No widget: window-free code reads rows through it too.

#include "platform/abc/record.h"
#include "platform/store/value.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace abc
{
class FileManager;
}

namespace ui
{

// A row as a list reads it: its id, its position in the current key (the key values, opaque to
// the list) and every field's plain text, in the source's field order.
struct SourceRow {
    RowId id = 0;
    QVariantList key;
    QStringList fields;
    // The texts of the query's lookups (RowQuery::lookups), in their order; empty when the source
    // could not read them beside the row, and the reader looks them up itself.
    QStringList lookedUp;
    // The whole record as the source read it, when the query asked to keep it (RowQuery::stored) and
    // the source can: a reader that loads the record takes it from here instead of reading it again,
    // and RowSource::text converts the fields not in `fields` from it.
    std::shared_ptr<const store::Row> stored;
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

// A typed condition pushed to the source: the row passes when any one of its tests holds (a field
// equal, or not equal, to a plain text). A source that speaks SQL binds the values into its query,
// so a list of a few rows among many reads only those.
struct FieldTest {
    QString field;
    QString value;
    bool equal = true;
};
struct RowCondition {
    std::vector<FieldTest> anyOf;

    // RowCondition::is("SYSTEM1", "Y"), RowCondition::oneOf("STAT", {"", "A"}).
    static RowCondition is(const QString &field, const QString &value) { return { { { field, value, true } } }; }
    static RowCondition isNot(const QString &field, const QString &value) { return { { { field, value, false } } }; }
    static RowCondition oneOf(const QString &field, const QStringList &values);
    RowCondition &orIs(const QString &field, const QString &value)
    {
        anyOf.push_back({ field, value, true });
        return *this;
    }
};

// A partner each row must have in a second table of the same store: a row of `file` whose key
// `key` leads with the values of this row's `fields`, found by that key. Only a table of the record
// layer searches it; a source that cannot reads no row.
struct RowPartner {
    abc::FileManager *file = nullptr;
    QString key;
    QStringList fields;
};

// A text a list shows beside each row from a second table of the same store: `field` of the row of
// `file` found by its key `key` leading with the values of this row's `fields` (blank without one).
// Only a table of the record layer reads it in the statement that reads the rows.
struct RowLookup {
    abc::FileManager *file = nullptr;
    QString key;
    QStringList fields;
    QString field;
};

// What a list reads: the key order, a range on the key's leading components (both ends given as
// plain texts; an empty list bounds nothing), a text match, typed conditions and a partner.
// `fields` names the fields a list shows of each row (their indexes; empty: every field): a source
// may leave the texts of the others blank, so that a list of wide records converts only what it shows.
struct RowQuery {
    int key = 0;
    QStringList rangeLow;
    QStringList rangeHigh;
    TextMatch match;
    std::vector<RowCondition> conditions;
    std::optional<RowPartner> partner;
    std::vector<int> fields;
    std::vector<RowLookup> lookups;
    // Keep each row's whole record (SourceRow::stored): every column is read, and only `fields` are
    // converted to texts as the rows are read, the others when asked.
    bool stored = false;
};

bool operator==(const FieldTest &a, const FieldTest &b);
bool operator==(const RowLookup &a, const RowLookup &b);
bool operator==(const RowCondition &a, const RowCondition &b);
bool operator==(const RowPartner &a, const RowPartner &b);

class RowSource;
// Whether a row's field texts meet every condition, as a source without SQL tests them (texts
// compare without trailing blanks).
bool conditionsHold(const RowSource &source, const std::vector<RowCondition> &conditions, const QStringList &fields);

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
    // The position of a row in the query's key; nothing when it is gone or does not meet the
    // query's conditions.
    virtual std::optional<QVariantList> keyOf(const RowQuery &query, RowId id) = 0;
    // Key components: the field index of each.
    virtual std::vector<int> keyFields(int key) const = 0;

    // A field's index by name, without regard to case; -1 when there is none. Lists ask it for
    // every row they show: a source with an index of its names answers from it.
    virtual int indexOf(const QString &fieldName) const;
    // A field's text of a row read: from the record it keeps (SourceRow::stored) when the source
    // keeps one, else from its texts.
    virtual QString text(const SourceRow &row, int field) const
    {
        return field >= 0 && field < row.fields.size() ? row.fields.at(field) : QString();
    }
    // One field's text of each row, in the rows' order (the keys a screen's side tables are read by).
    QStringList texts(const std::vector<SourceRow> &rows, const QString &fieldName) const;

    // Why the last fetch ended short of `count` when it was not the end of the rows (a read the
    // database refused): its error number and text; 0 otherwise.
    virtual std::pair<int, QString> fetchError() const { return { 0, QString() }; }
    // Whether the user was told of that error already: the source's table did not open, which its
    // opening told, and so nothing could be read.
    virtual bool fetchErrorTold() const { return false; }

    // Keeps one read snapshot of the source's database while the answer lives, so that a screen's
    // reads (its rows and what each row looks up beside them) take the read lock once; nothing for a
    // source without a database.
    virtual std::shared_ptr<void> holdSnapshot() { return {}; }
};

} // namespace ui
