#pragma once

#include "platform/report/error.h"
#include "platform/report/value.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

namespace report
{

struct SortKey {
    QString field; // as the report's own list spells it
    bool descending = false;
    friend bool operator==(const SortKey &, const SortKey &) = default;
};

// An order text ("+wkmtmp1:country_name,+wkmtmp1:state, -wkmtmp1:Name1") read against the fields a
// report offers. Only fields of that list are taken (case-insensitive); anything else is refused,
// so the text never reaches a query as text. A blank text gives `fallback` when one is given.
Result<std::vector<SortKey>> parseSortOrder(
    const QString &text, const QStringList &allowed, const QString &fallback = QString());

// Compares two values the way an order puts them: numbers by value, dates and times by day and
// time, texts by their clipped text.
int compareForOrder(const Value &a, const Value &b, Qt::CaseSensitivity cs = Qt::CaseSensitive);

// Sorts rows kept in memory by an order; `get` gives a row's value of a field. Rows equal in every
// field keep their order.
template <class Row>
void sortRows(std::vector<Row> &rows, const std::vector<SortKey> &order,
    const std::function<Value(const Row &, const QString &)> &get, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
        for (const SortKey &k : order) {
            const int c = compareForOrder(get(a, k.field), get(b, k.field), cs);
            if (c != 0)
                return k.descending ? c > 0 : c < 0;
        }
        return false;
    });
}

} // namespace report
