// Counters and quantities moved inside one statement (on either engine).
#include "platform/store/columnstep.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"

#include <gtest/gtest.h>

using fixture::PERSON;
using fixture::PERSON_Record;

namespace
{

// Gives each test a new table with one record: OID 1, CODE ABC, AMOUNT 1.50. The row member keeps
// that record's values as inserted and serves as the source of key values; it does not follow
// later changes in the table.
class ColumnSteps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(t.create(folder.path("person.tps")).ok());
        ASSERT_TRUE(t.open(folder.path("person.tps")).ok());
        PERSON_Record p;
        p.OID = "1";
        p.CODE = "ABC";
        p.AMOUNT = *rt::Decimal::parse(QStringLiteral("1.50"));
        info.toRow(&p, row);
        ASSERT_TRUE(t.insert(row, &rowid).ok());
    }
    // Turns a field name into a column number. An array field takes one column per element, side
    // by side, so FLAGS with element 1 is the column after its first. The name has to be a field
    // of PERSON.
    int col(const char *f, int element = 0) const { return info.fields[info.fieldIndex(f)].firstColumn + element; }
    // Reads the record again from the table, so the checks see what the statement stored and not
    // the copy in row.
    store::Row stored()
    {
        store::Row r;
        EXPECT_TRUE(t.get(rowid, r).ok());
        return r;
    }

    fixture::Folder folder;
    store::Session session;
    const abc::TableInfo &info = PERSON::info();
    // Has to stand after session and info, which its initializer uses. Members are destroyed in
    // reverse, so the table goes before its session, and the session before the folder.
    store::Table t { session, info.store };
    store::Row row;
    store::RowId rowid = 0;
};

TEST_F(ColumnSteps, CountersCarryIntoTheNextAtTheBound)
{
    const int key = info.keyIndex("PK_CODE");
    // The order is that of the carry: the first counter moves on every call, the next when the one
    // before it passes the bound. With bound 2, 2 2 5 becomes 1 1 6: both flags go back to 1 and
    // NO takes the carry. The last counter is not held to the bound.
    const std::vector<int> chain { col("FLAGS", 0), col("FLAGS", 1), col("NO") };
    struct Case {
        std::int64_t before[3], after[3];
    };
    const Case cases[] = {
        { { 1, 1, 5 }, { 2, 1, 5 } },
        { { 2, 1, 5 }, { 1, 2, 5 } },
        { { 2, 2, 5 }, { 1, 1, 6 } },
        { { 1, 2, 5 }, { 2, 2, 5 } },
    };
    store::Row byCode = row;
    byCode[std::size_t(col("CODE"))] = QStringLiteral("abc"); // the key is case-blind
    for (const Case &c : cases) {
        store::Row r = stored();
        // Sets the counters outright, so no case depends on the one before it.
        for (int i = 0; i < 3; ++i)
            r[std::size_t(chain[std::size_t(i)])] = c.before[i];
        ASSERT_TRUE(t.update(rowid, r).ok());
        std::vector<std::int64_t> after;
        ASSERT_TRUE(store::raiseCounters(t, key, byCode, chain, 2, after).ok());
        EXPECT_EQ(after, (std::vector<std::int64_t> { c.after[0], c.after[1], c.after[2] })) << c.before[0] << c.before[1];
        r = stored();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(store::asInt(r[std::size_t(chain[std::size_t(i)])]), c.after[i]);
    }
    // No record has this code, so nothing can be raised.
    byCode[std::size_t(col("CODE"))] = QStringLiteral("ABD");
    std::vector<std::int64_t> after;
    EXPECT_EQ(store::raiseCounters(t, key, byCode, chain, 2, after).code, store::RecordNotFound);
    // AMOUNT is a decimal column and cannot serve as a counter; the call is refused with an error
    // code other than that of a missing record.
    EXPECT_EQ(store::raiseCounters(t, key, row, { col("AMOUNT") }, 2, after).code, store::FileNotOpen);
}

TEST_F(ColumnSteps, DeltasAddToWholeAndDecimalColumns)
{
    const int key = info.keyIndex("PK_OID");
    store::Row after;
    std::int64_t changed = 0;
    // A delta on a decimal column counts in its last digit, so 25 adds 0.25. The row handed back
    // holds just the moved columns, in the order of the deltas, and not the whole record.
    ASSERT_TRUE(store::addToColumns(t, key, row,
        { { col("AMOUNT"), std::int64_t(25) }, { col("NO"), std::int64_t(-3) } }, &after, &changed)
                    .ok());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(after, (store::Row { std::int64_t(175), std::int64_t(-3) })); // 1.50 + 0.25, scaled
    // 175 - 200 = -25: without a limit the figure may pass below zero.
    ASSERT_TRUE(store::addToColumns(t, key, row, { { col("AMOUNT"), std::int64_t(-200) } }).ok());
    EXPECT_EQ(store::asInt(stored()[std::size_t(col("AMOUNT"))]), -25);

    // A limited move that would carry the figure past its digits leaves the record as it was.
    EXPECT_EQ(store::addToColumns(t, key, row, { { col("AMOUNT"), std::int64_t(-100), std::int64_t(100) } }).code,
        store::RecordNotFound);
    // The limit holds for the size of the figure on either side of zero and is itself allowed: -25
    // - 100 = -125 was refused above, while -25 - 75 = -100 goes through.
    ASSERT_TRUE(store::addToColumns(t, key, row, { { col("AMOUNT"), std::int64_t(-75), std::int64_t(100) } }).ok());
    EXPECT_EQ(store::asInt(stored()[std::size_t(col("AMOUNT"))]), -100);

    store::Row other = row;
    other[std::size_t(col("OID"))] = QStringLiteral("2");
    EXPECT_EQ(store::addToColumns(t, key, other, { { col("NO"), std::int64_t(1) } }, nullptr, &changed).code,
        store::RecordNotFound);
    // It still held 1 from the first call, so the 0 shows that the count is set even when no
    // record is found.
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(store::addToColumns(t, key, row, { { col("CITY"), std::int64_t(1) } }).code, store::FileNotOpen);
}

// Many records, each found by its own value of the key and moved by its own delta in one statement:
// one not found and one the limit keeps stay as they were, and two values of one record (the key
// is case-blind) both move it.
TEST_F(ColumnSteps, EachRecordOfManyTakesItsOwnDelta)
{
    // AMOUNT is left unset in these two, so they start from 0.
    for (const char *code : { "ABD", "ABE" }) {
        PERSON_Record p;
        p.OID = QString::fromLatin1(code);
        p.CODE = QString::fromLatin1(code);
        store::Row r;
        info.toRow(&p, r);
        ASSERT_TRUE(t.insert(r).ok());
    }
    const int key = info.keyIndex("PK_CODE");
    const int amount = col("AMOUNT");
    // Finds the record by its code instead of a row id, so it serves the records added here as
    // well as the fixture's own.
    const auto amountOf = [&](const char *code) {
        store::Row r = row;
        r[std::size_t(col("CODE"))] = QString::fromLatin1(code);
        store::Row found;
        store::RowId id = 0;
        EXPECT_TRUE(t.fetch(key, r, found, id).ok()) << code;
        return store::asInt(found[std::size_t(amount)]);
    };
    std::vector<bool> moved;
    // The values and the deltas pair up by position, and so do the flags in moved. ABC goes from
    // 150 to 175 and ABD from 0 to 100; "none" has no record, and ABE would reach -1000, beyond
    // the limit of 500. The call still succeeds, so a caller has to look at moved to learn which
    // records changed.
    ASSERT_TRUE(store::addToColumnOfEach(t, key, { QStringLiteral("abc"), QStringLiteral("ABD"), QStringLiteral("none"), QStringLiteral("ABE") },
        amount, { std::int64_t(25), std::int64_t(100), std::int64_t(5), std::int64_t(-1000) }, std::int64_t(500), moved)
                    .ok());
    EXPECT_EQ(moved, (std::vector<bool> { true, true, false, false }));
    EXPECT_EQ(amountOf("ABC"), 175);
    EXPECT_EQ(amountOf("ABD"), 100);
    EXPECT_EQ(amountOf("ABE"), 0);

    // Both values name the record ABC, so its deltas have to add up: 175 + 1 + 2 = 178. An update
    // that took one match per record would lose one of them and stop at 176 or 177.
    ASSERT_TRUE(store::addToColumnOfEach(t, key, { QStringLiteral("abc"), QStringLiteral("ABC") }, amount,
        { std::int64_t(1), std::int64_t(2) }, std::nullopt, moved)
                    .ok());
    EXPECT_EQ(moved, (std::vector<bool> { true, true }));
    EXPECT_EQ(amountOf("ABC"), 178);

    // A text column cannot take a delta; the whole call is refused, not marked in moved.
    EXPECT_EQ(store::addToColumnOfEach(t, key, { QStringLiteral("ABC") }, col("CITY"), { std::int64_t(1) }, std::nullopt, moved).code,
        store::FileNotOpen);
}

} // namespace
