#pragma once

#include "platform/ui/rowsource.h"

#include <functional>
#include <map>
#include <memory>

namespace ui
{

// A table held in memory with keys, a record buffer and writes: the list and form of a window
// over a queue (rows a window builds itself), and the fixture of window tests. It reads like a
// table: in key order, a batch at a time.
class MemoryTable : public RowSource, public RecordFile
{
public:
    struct Key {
        QString name;
        std::vector<int> fields;
        bool unique = false;
        bool noCase = true;
        QString description; // named by the duplicate-key message
    };

    MemoryTable(QString label, std::vector<FieldInfo> fields);
    ~MemoryTable() override;

    int addKey(const QString &name, const QStringList &fields, bool unique, bool noCase = true);
    // Fills a primed record's defaults (the buffer is blank when it runs).
    void setPrimer(std::function<void(RecordAccess &)> primer);
    // The table's field checks: 0 ok, else the level of the first failure.
    void setChecks(std::function<int(RecordAccess &, bool)> checks);
    // Adds a row without the buffer (fixtures); values by field order.
    RowId add(const QStringList &values);
    int count() const;
    QStringList row(RowId id) const;
    std::vector<RowId> ids() const;
    // How many rows fetch has handed out so far (a list must not read the whole table).
    qint64 rowsFetched() const { return m_fetched; }

    // RowSource
    int fieldCount() const override;
    FieldInfo field(int index) const override;
    QStringList keys() const override;
    std::vector<SourceRow> fetch(const RowQuery &query, const std::optional<QVariantList> &from, Direction direction,
        bool inclusive, int count) override;
    QVariantList seekKey(const RowQuery &query, const QStringList &prefix) override;
    std::optional<QVariantList> keyOf(const RowQuery &query, RowId id) override;
    std::vector<int> keyFields(int key) const override;

    // RecordFile
    QString label() const override { return m_label; }
    RecordAccess &record() override;
    void prime() override;
    FileResult load(RowId id) override;
    FileResult insert() override;
    FileResult update() override;
    FileResult remove() override;
    RowId position() const override { return m_current; }
    int validateFields(bool showMessage) override;

private:
    class Buffer;
    QVariant component(int key, int part, const QString &text) const;
    QVariantList position(int key, RowId id, const QStringList &values) const;
    bool inQuery(const RowQuery &query, const QStringList &values) const;
    FileResult checkUnique(const QStringList &values, RowId self) const;

    QString m_label;
    std::vector<FieldInfo> m_fields;
    std::vector<Key> m_keys;
    std::map<RowId, QStringList> m_rows;
    std::unique_ptr<Buffer> m_buffer;
    std::function<void(RecordAccess &)> m_primer;
    std::function<int(RecordAccess &, bool)> m_checks;
    RowId m_next = 1;
    RowId m_current = 0;
    qint64 m_fetched = 0;
};

// Compares two key positions component by component over the shorter of the two (a prefix is
// equal to every position that begins with it).
int comparePositions(const QVariantList &a, const QVariantList &b);

} // namespace ui
