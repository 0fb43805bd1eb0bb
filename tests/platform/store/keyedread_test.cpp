#include "platform/store/keyedread.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"

#include <gtest/gtest.h>

using fixture::PERSON;
using fixture::PERSON_Record;

namespace
{

class KeyedReadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(table.create(path).ok());
        ASSERT_TRUE(table.open(path).ok());
    }

    store::RowId add(const char *name, const char *city, int no, const char *code = "")
    {
        PERSON_Record r;
        r.OID = QString::number(++m_oid);
        r.NAME = QString::fromUtf8(name);
        r.CITY = QString::fromUtf8(city);
        r.NO = no;
        r.CODE = QString::fromUtf8(code);
        store::Row row;
        info.toRow(&r, row);
        store::RowId id = 0;
        EXPECT_TRUE(table.insert(row, &id).ok());
        return id;
    }

    // "NAME/NO" of each record read, in the order read.
    std::vector<QString> read(const char *key, const std::vector<store::Value> &values,
        const store::Condition &where = store::Condition::all())
    {
        std::vector<store::SliceRow> rows;
        const store::Error e = store::readKeyedIn(
            table, info.keyIndex(key), values, where, { info.fieldIndex("NAME"), info.fieldIndex("NO") }, rows);
        EXPECT_TRUE(e.ok()) << e.code;
        std::vector<QString> out;
        for (const store::SliceRow &r : rows)
            out.push_back(store::asText(r.values[0]) + u'/' + QString::number(store::asInt(r.values[1])));
        return out;
    }

    fixture::Folder folder;
    store::Session session;
    const abc::TableInfo &info = PERSON::info();
    QString path = folder.path("person.tps");
    store::Table table { session, info.store };
    int m_oid = 0;
};

TEST_F(KeyedReadTest, ReadsEachValuesRecordsInKeyOrderAsTheKeyComparesThem)
{
    add("beta", "x", 1);
    add("Alpha", "x", 2);
    add("gamma", "x", 3);
    add("ALPHA", "y", 4);
    add("", "x", 5);
    add("alpha", "x", 6);
    add("delta", "x", 7);

    // The case-insensitive key finds every case of a value, in its order and then by row id; a
    // trailing blank in a value does not count and a blank value finds the blank records.
    const std::vector<QString> all = read("DK_NAME",
        { store::Value(QStringLiteral("gamma")), store::Value(QStringLiteral("alpha  ")), store::Value(QString()),
            store::Value(QStringLiteral("zeta")) });
    EXPECT_EQ(all, (std::vector<QString> { "/5", "Alpha/2", "ALPHA/4", "alpha/6", "gamma/3" }));

    // The condition tests the records read; its values are bound after the list's.
    const std::vector<QString> inX = read("DK_NAME",
        { store::Value(QStringLiteral("alpha")), store::Value(QStringLiteral("beta")) },
        store::Condition::compare(info.fieldIndex("CITY"), store::Condition::Cmp::Eq, QStringLiteral("x")));
    EXPECT_EQ(inX, (std::vector<QString> { "Alpha/2", "alpha/6", "beta/1" }));

    EXPECT_TRUE(read("DK_NAME", {}).empty());
}

TEST_F(KeyedReadTest, AnOptionalKeyLeavesOutTheRecordsItDoesNotHoldAndLongListsRunInTurn)
{
    add("one", "x", 1, "C1");
    add("two", "x", 2, "");
    add("three", "x", 3, "c2");
    // Blank codes are not in the optional key: a blank value finds nothing through it.
    EXPECT_EQ(read("PK_CODE", { store::Value(QString()), store::Value(QStringLiteral("C2")) }),
        (std::vector<QString> { "three/3" }));

    // More values than one statement takes: the runs come one after the other, each in key order.
    std::vector<store::Value> many;
    for (int i = 0; i < 1500; ++i)
        many.push_back(QStringLiteral("none%1").arg(i));
    many.push_back(QStringLiteral("one"));
    many.insert(many.begin(), QStringLiteral("two"));
    many.insert(many.begin(), QStringLiteral("three"));
    EXPECT_EQ(read("DK_NAME", many), (std::vector<QString> { "three/3", "two/2", "one/1" }));

    std::vector<store::SliceRow> rows;
    EXPECT_EQ(store::readKeyedIn(table, 99, many, store::Condition::all(), {}, rows).code, store::FileNotOpen);
    EXPECT_EQ(store::readKeyedIn(table, 0, many, store::Condition::all(), { 999 }, rows).code, store::FileNotOpen);
}

// The values a table refers to that another's key does not hold: found by walking both keys in
// order, each value once, compared as the keys compare (without case, or exactly).
TEST_F(KeyedReadTest, ValuesWithoutARecordOfTheOtherKeyComeOnceEachInKeyOrder)
{
    for (const char *name : { "beta", "Alpha", "gamma", "ALPHA", "Zed", "delta", "gamma " })
        add(name, "x", 1);
    add("zulu", "y", 2);
    store::Table other(session, info.store);
    ASSERT_TRUE(other.create(folder.path("other.tps")).ok());
    ASSERT_TRUE(other.open(folder.path("other.tps")).ok());
    for (const char *name : { "alpha", "DELTA", "epsilon", "zz" }) {
        PERSON_Record r;
        r.OID = QString::number(++m_oid);
        r.NAME = QString::fromUtf8(name);
        store::Row row;
        info.toRow(&r, row);
        ASSERT_TRUE(other.insert(row).ok());
    }
    const auto without = [&](const char *key, const std::vector<store::Value> &leading, const store::Condition &where,
                             store::Table &them, int theirKey) {
        std::vector<store::Value> values;
        const store::Error e = store::valuesWithout(table, info.keyIndex(key), leading, where, them, theirKey, values);
        EXPECT_TRUE(e.ok()) << e.code;
        std::vector<QString> out;
        for (const store::Value &v : values)
            out.push_back(store::asText(v));
        return out;
    };
    const store::Condition inX
        = store::Condition::compare(info.fieldIndex("CITY"), store::Condition::Cmp::Eq, QStringLiteral("x"));
    // The records of one source (blank here) and one city.
    EXPECT_EQ(without("DK_SRC_NAME", { store::Value(QString()) }, inX, other, info.keyIndex("DK_NAME")),
        (std::vector<QString> { "beta", "gamma", "Zed" }));
    EXPECT_EQ(without("DK_SRC_NAME", { store::Value(QString()) }, store::Condition::all(), other,
                  info.keyIndex("DK_NAME")),
        (std::vector<QString> { "beta", "gamma", "Zed", "zulu" }));
    // Exact keys compare byte for byte: "bonn" is not "Bonn".
    for (const char *city : { "Bonn", "bonn", "Cork", "Bonn" })
        add("c", city, 3);
    store::Table addr(session, fixture::ADDR::info().store);
    ASSERT_TRUE(addr.create(folder.path("addr.tps")).ok());
    ASSERT_TRUE(addr.open(folder.path("addr.tps")).ok());
    const abc::TableInfo &a = fixture::ADDR::info();
    store::Row r(std::size_t(a.store.columnCount), store::Value(QString()));
    r[std::size_t(a.fieldIndex("OID"))] = QStringLiteral("A1");
    r[std::size_t(a.fieldIndex("SOID"))] = QStringLiteral("Bonn");
    ASSERT_TRUE(addr.insert(r).ok());
    const store::Condition named
        = store::Condition::compare(info.fieldIndex("NAME"), store::Condition::Cmp::Eq, QStringLiteral("c"));
    EXPECT_EQ(without("DK_CITY", {}, named, addr, a.keyIndex("DK_SOID")), (std::vector<QString> { "Cork", "bonn" }));
    // Keys that compare apart cannot be walked side by side.
    std::vector<store::Value> values;
    EXPECT_EQ(store::valuesWithout(table, info.keyIndex("DK_NAME"), {}, store::Condition::all(), addr,
                  a.keyIndex("DK_SOID"), values)
                  .code,
        store::InvalidRecordDeclaration);
}

} // namespace
