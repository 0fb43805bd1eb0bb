#pragma once

// A list of a table's rows in the order of a key of a partner row each must have in a second table
// of the same database (the header of a line, say), read by key position a batch at a time in one
// statement over both tables. The partner's fields follow the table's own, named "PREFIX:FIELD".

#include "platform/ui/tablerows.h"

#include <QString>
#include <QStringList>

namespace ui
{

class PartnerOrderRows : public TableRows
{
public:
    // The partner is the row of `partner` whose `partnerField` equals this row's `localField`; a
    // row without one is not listed. The order is the partner's key `partnerKey` (ascending
    // components), then the partner's row id, then the row's own id; it is named `orderName`
    // after the table's own keys.
    PartnerOrderRows(abc::RelationManager &relation, abc::FileManager &partner, const QString &localField,
        const QString &partnerField, const QString &partnerKey, const QString &orderName);
    ~PartnerOrderRows() override;

    // Only rows whose partner has `field` equal to `value` are listed (bound, as the key compares).
    void partnerIs(const QString &field, const QString &value);

    int fieldCount() const override;
    FieldInfo field(int index) const override;
    QStringList keys() const override;
    std::vector<SourceRow> fetch(const RowQuery &query, const std::optional<QVariantList> &from, Direction direction,
        bool inclusive, int count) override;
    QVariantList seekKey(const RowQuery &query, const QStringList &prefix) override;
    std::optional<QVariantList> keyOf(const RowQuery &query, RowId id) override;
    std::vector<int> keyFields(int key) const override;

private:
    struct Order;
    std::unique_ptr<Order> o;
};

} // namespace ui
