#include "platform/store/pgconnection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"

#include "tests/platform/serverbackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

// Lines numbered after their document, keeping the highest number: a layout the dictionary does not
// declare, which the record layer still serves.
const store::ColumnDef kColumns[] = {
    { "DOC", store::ColumnType::Text, 10, 0, 0, 0 },
    { "LINE_NO", store::ColumnType::Int, 0, 0, 1, 0 },
};
const store::KeyPart kParts[] = { { 0, false }, { 1, false } };
const store::KeyDef kKeys[] = {
    { "PK_LINE", "HLN:pk_line", store::KeyUnique | store::KeyAuto | store::KeyKeepHigh, kParts, 2 },
};
const store::TableDef kLines { "HIGHLINE", "highline", kColumns, 2, kKeys, 1, "highline-1" };

// An add as a form's makes it: the number after the highest, then the mark raised.
std::int64_t add(store::Session &session, store::Table &t, const char *doc)
{
    store::Transaction tx(session);
    store::Row row { QString::fromUtf8(doc), std::int64_t(0) };
    std::int64_t high = 0;
    EXPECT_TRUE(t.highest(0, row, high).ok());
    row[1] = high + 1;
    EXPECT_TRUE(t.insert(row).ok());
    EXPECT_TRUE(t.keepHigh(0, high + 1).ok());
    EXPECT_TRUE(tx.commit().ok());
    return high + 1;
}

// A key of several components keeps one highest number for the whole table, not one per value of
// the components before it: a new document's first line goes on from every document's lines.
TEST(KeepHigh, AKeyOfSeveralComponentsKeepsOneHighestForTheTable)
{
    fixture::Folder folder;
    store::Session session;
    store::Table t(session, kLines);
    ASSERT_TRUE(t.create(folder.path("highline.tps")).ok());
    ASSERT_TRUE(t.open(folder.path("highline.tps")).ok());
    EXPECT_EQ(add(session, t, "A"), 1);
    EXPECT_EQ(add(session, t, "A"), 2);
    EXPECT_EQ(add(session, t, "B"), 3);
    EXPECT_EQ(add(session, t, "A"), 4);
    for (const auto &[doc, line] : { std::pair { "A", 4 }, std::pair { "B", 3 } }) {
        store::Row key { QString::fromUtf8(doc), std::int64_t(line) }, found;
        store::RowId rowid = 0;
        ASSERT_TRUE(t.fetch(0, key, found, rowid).ok());
        ASSERT_TRUE(t.remove(rowid).ok());
    }
    EXPECT_EQ(add(session, t, "C"), 5);
    EXPECT_EQ(add(session, t, "B"), 6);
}

// A number that keeps its highest by itself: on the server its table's triggers keep it.
const store::ColumnDef kNumberColumns[] = { { "NO", store::ColumnType::Int, 0, 0, 0, 0 } };
const store::KeyPart kNumberParts[] = { { 0, false } };
const store::KeyDef kNumberKeys[] = {
    { "PK_NO", "HNO:pk_no", store::KeyUnique | store::KeyAuto | store::KeyKeepHigh, kNumberParts, 1 },
};
const store::TableDef kNumbers { "HIGHNO", "highno", kNumberColumns, 1, kNumberKeys, 1, "highno-1" };

// A screen opens its tables before it reads: on the server one open asks the catalogue everything
// (layout, table, keys, and the triggers of a number kept highest) in one round trip, and a table
// opened again under another name, or one of the same shape, reuses the prepared question.
TEST(KeepHigh, OnTheServerATableOpensInOneRoundTrip)
{
    if (!testsupport::onServer())
        GTEST_SKIP() << "counts the server's round trips";
    fixture::Folder folder;
    const QString lines = folder.path("highline.tps"), numbers = folder.path("highno.tps"),
                  more = folder.path("highno2.tps");
    {
        store::Session session;
        for (const auto &[def, path] : { std::pair { &kLines, lines }, { &kNumbers, numbers }, { &kNumbers, more } })
            ASSERT_TRUE(store::Table(session, *def).create(path).ok());
    }
    store::Session session;
    store::Table first(session, kLines);
    ASSERT_TRUE(first.open(lines).ok());
    const auto *pg = static_cast<const store::PgConnection *>(first.connection());
    std::vector<std::unique_ptr<store::Table>> opened;
    const auto tripsToOpen = [&](const store::TableDef &def, const QString &path) {
        const std::int64_t before = pg->roundTrips();
        opened.push_back(std::make_unique<store::Table>(session, def));
        EXPECT_TRUE(opened.back()->open(path).ok()) << path.toStdString();
        return pg->roundTrips() - before;
    };
    EXPECT_EQ(tripsToOpen(kLines, lines), 1) << "the same table under another name";
    EXPECT_EQ(tripsToOpen(kNumbers, numbers), 2) << "a new shape of question: prepared, then asked";
    EXPECT_EQ(tripsToOpen(kNumbers, numbers), 1);
    EXPECT_EQ(tripsToOpen(kNumbers, more), 1);
}

} // namespace
