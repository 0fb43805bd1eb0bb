/*
 * Checks how a sort order typed as text becomes sort keys and how rows are sorted by them. A typed
 * order passes only when each field is one the report lists; a key pairs that field with a flag
 * that is true for descending. Rows are ordered key after key, comparing values by kind, with ties
 * left in place.
 */
#include "platform/report/sortorder.h"

#include <gtest/gtest.h>

using namespace report;

namespace
{
const QStringList kFields { QStringLiteral("wkmtmp1:name1"), QStringLiteral("wkmtmp1:country_name"),
    QStringLiteral("wkmtmp1:state"), QStringLiteral("wkmtmp1:system10") };
}

TEST(SortOrder, TakesOnlyTheReportsOwnFields)
{
    auto order = parseSortOrder(QStringLiteral("+wkmtmp1:country_name,+wkmtmp1:state, -WKMTMP1:Name1"), kFields);
    ASSERT_TRUE(order.ok());
    EXPECT_EQ(*order,
        (std::vector<SortKey> {
            { "wkmtmp1:country_name", false }, { "wkmtmp1:state", false }, { "wkmtmp1:name1", true } }));

    auto blank = parseSortOrder(QStringLiteral("   "), kFields, QStringLiteral("+wkmtmp1:name1"));
    ASSERT_TRUE(blank.ok());
    EXPECT_EQ(*blank, (std::vector<SortKey> { { "wkmtmp1:name1", false } }));

    // An order is refused, not trimmed to its valid part: text after a field, a missing prefix, a
    // direction word and an expression all fail.
    for (const char *bad : { "wkmtmp1:name1; DROP TABLE km_contact", "name1", "wkmtmp1:name1 desc", "+(select 1)" }) {
        auto r = parseSortOrder(QString::fromLatin1(bad), kFields);
        EXPECT_FALSE(r.ok()) << bad;
    }
}

TEST(SortOrder, SortsRowsStablyByValueKinds)
{
    struct Row {
        QString name;
        int amount;
        int id;
    };
    std::vector<Row> rows { { "b", 10, 1 }, { "a", 2, 2 }, { "b", 2, 3 }, { "a ", 2, 4 } };
    std::function<Value(const Row &, const QString &)> get
        = [](const Row &r, const QString &f) { return f == QLatin1String("name") ? Value(r.name) : Value(r.amount); };
    // Both "a" rows have amount 2, so they tie; of the "b" rows, 10 goes before 2 because amount
    // is descending.
    sortRows(rows, { { "name", false }, { "amount", true } }, get);
    std::vector<int> ids;
    for (const Row &r : rows)
        ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<int> { 2, 4, 1, 3 })); // "a " equals "a": kept in order
    // 10 sorts after 9 as a number, not as text.
    EXPECT_LT(compareForOrder(Value(9), Value(10)), 0);
    EXPECT_LT(compareForOrder(Value(QStringLiteral("A10")), Value(QStringLiteral("A9"))), 0);
}
