// Sums of a table's columns grouped by others, by one statement.
#include "platform/store/grouped.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"

#include <gtest/gtest.h>

using fixture::PERSON;
using fixture::PERSON_Record;

namespace
{

// Six records go in, and the sums must come back in insertion order of the groups, not sorted:
// Oslo, Lyon, oslo.
TEST(GroupedSums, GroupsComeInTheOrderOfTheirFirstRecordWithCountsAndExactSums)
{
    fixture::Folder folder;
    store::Session session;
    const abc::TableInfo &info = PERSON::info();
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(folder.path("person.tps")).ok());
    ASSERT_TRUE(t.open(folder.path("person.tps")).ok());
    // The grouping works on column numbers of the store, so a field name is turned into the
    // field's first column.
    const auto col = [&](const char *f) { return info.fields[info.fieldIndex(f)].firstColumn; };
    int oid = 0;
    // The nonzero NO values are distinct powers of two, so a sum shows exactly which records went
    // into it: 9 is 1 + 8, and 18 is 2 + 16.
    for (const auto &[city, no, amount] : { std::tuple { "Oslo", 1, "0.10" }, std::tuple { "Lyon", 2, "5" },
             std::tuple { "oslo", 4, "1" }, std::tuple { "Oslo", 8, "0.20" }, std::tuple { "Rome", 0, "9" },
             std::tuple { "Lyon", 16, "-7.5" } }) {
        PERSON_Record p;
        p.OID = QString::number(++oid);
        p.CITY = city;
        p.NO = no;
        p.AMOUNT = *rt::Decimal::parse(QString::fromLatin1(amount));
        store::Row r;
        info.toRow(&p, r);
        ASSERT_TRUE(t.insert(r).ok());
    }
    store::GroupedSums spec;
    spec.by = { col("CITY") };
    spec.sums = { col("NO"), col("AMOUNT") };
    spec.where = store::Condition::compare(col("NO"), store::Condition::Cmp::Ne, std::int64_t(0));
    std::vector<store::GroupedRow> groups;
    ASSERT_TRUE(store::groupedSums(t, spec, groups).ok());
    // Rome has no record that counts; "oslo" is a group of its own (texts group exactly).
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(store::asText(groups[0].values[0]), "Oslo");
    EXPECT_EQ(groups[0].count, 2);
    EXPECT_EQ(groups[0].first, 1);
    EXPECT_EQ(groups[0].sums, (std::vector<std::int64_t> { 9, 30 })); // 0.30 at two places
    EXPECT_EQ(store::asText(groups[1].values[0]), "Lyon");
    // Amounts are added as whole hundredths: 5 is 500 and -7.5 is -750, which gives -250.
    EXPECT_EQ(groups[1].sums, (std::vector<std::int64_t> { 18, -250 }));
    EXPECT_EQ(store::asText(groups[2].values[0]), "oslo");
    // The first record of this group is the third one inserted.
    EXPECT_EQ(groups[2].first, 3);

    // A grouping column of 99 is expected to be refused with FileNotOpen, although t is still
    // open.
    spec.by = { 99 };
    EXPECT_EQ(store::groupedSums(t, spec, groups).code, store::FileNotOpen);
}

} // namespace
