// A statement that fails inside a unit leaves the unit going on with everything before it, while on
// the server a run of changes shares one savepoint: each savepoint that writes costs the unit a
// subtransaction id, and a unit of more than the server keeps per session slows every other
// session's reads.

#include "platform/store/columnstep.h"
#include "platform/store/condition.h"
#include "platform/store/connection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/store/unitguard.h"
#include "tests/data/fixtures/fixturedb.h"
#include "tests/platform/serverbackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using fixture::PERSON;
using fixture::PERSON_Record;

namespace
{

class StatementSavepoint : public ::testing::Test
{
protected:
    fixture::Folder folder;
    store::Session session;
    const abc::TableInfo &info = PERSON::info();
    QString path = folder.path("person.tps");
    store::Table people { session, info.store };

    void SetUp() override
    {
        ASSERT_TRUE(people.create(path).ok());
        ASSERT_TRUE(people.open(path).ok());
    }

    store::Row row(const QString &name, const QString &city, int no, const QString &code)
    {
        PERSON_Record r;
        r.OID = name;
        r.NAME = name;
        r.CITY = city;
        r.NO = no;
        r.CODE = code;
        store::Row out;
        info.toRow(&r, out);
        return out;
    }

    // The stored record of a row id: name, city, number and code.
    QString stored(store::RowId id)
    {
        store::Row r;
        if (!people.get(id, r).ok())
            return QStringLiteral("(none)");
        return QStringLiteral("%1 %2 %3 %4")
            .arg(store::asText(r[info.fieldIndex("NAME")]), store::asText(r[info.fieldIndex("CITY")]))
            .arg(store::asInt(r[info.fieldIndex("NO")]))
            .arg(store::asText(r[info.fieldIndex("CODE")]));
    }

    std::int64_t count()
    {
        std::int64_t n = -1;
        EXPECT_TRUE(people.count(n).ok());
        return n;
    }

    // How many transactions and subtransactions wrote the table's records as they stand: each
    // record keeps the id of the one that wrote it last.
    std::int64_t writers()
    {
        store::Stmt s = people.connection()->prepare("SELECT count(DISTINCT xmin::text) FROM person");
        return s && s.step() == store::StepRow ? s.integer(0) : -1;
    }
};

TEST_F(StatementSavepoint, ALongUnitOfAddsAndChangesKeepsAFewSubtransactionsAndOutlivesItsFailures)
{
    ASSERT_TRUE(people.insert(row("taken", "Bonn", 0, "T0")).ok());
    store::Transaction tx(session);
    std::vector<store::RowId> ids;
    for (int i = 0; i < 100; ++i) {
        const QString n = QString::number(i);
        store::RowId id = 0;
        ASSERT_TRUE(people.insert(row("p" + n, "Bonn", i, "C" + n), &id).ok()) << i;
        ids.push_back(id);
        if (i > 0) {
            ASSERT_TRUE(people.update(ids[std::size_t(i - 1)], row("p" + QString::number(i - 1), "Rome", i - 1,
                                                                  "C" + QString::number(i - 1)))
                            .ok())
                << i;
        }
        if (i == 50) {
            // An add and a change refused for a code taken, well inside a run of changes.
            EXPECT_EQ(people.insert(row("again", "Bonn", 0, "T0")).code, store::DuplicateKey);
            EXPECT_EQ(people.update(ids[10], row("p10", "Oslo", 10, "T0")).code, store::DuplicateKey);
        }
    }
    ASSERT_TRUE(tx.commit().ok());
    if (testsupport::onServer()) {
        EXPECT_LE(writers(), 1 + 5) << "a subtransaction per write";
    }
    EXPECT_EQ(count(), 101);
    EXPECT_EQ(stored(ids[10]), QStringLiteral("p10 Rome 10 C10"));
    EXPECT_EQ(stored(ids[49]), QStringLiteral("p49 Rome 49 C49"));
    EXPECT_EQ(stored(ids[50]), QStringLiteral("p50 Rome 50 C50"));
    EXPECT_EQ(stored(ids[99]), QStringLiteral("p99 Bonn 99 C99"));
}

// Whatever ran before it in the unit (an add, a change, a delete, a step, a change by value), a
// failing statement leaves each done exactly once, and an added record's row id still names it.
TEST_F(StatementSavepoint, AFailureAfterEachKindOfChangeLeavesThemDoneOnce)
{
    enum Failure { DuplicateAdd, MissingTable, RefusedRead };
    const int no = info.fieldIndex("NO");
    const int pk = info.keyIndex("PK_CODE");
    for (const Failure failure : { DuplicateAdd, MissingTable, RefusedRead }) {
        SCOPED_TRACE(int(failure));
        const QString tag = QString::number(int(failure));
        store::RowId kept = 0, gone = 0;
        ASSERT_TRUE(people.insert(row("kept" + tag, "Bonn", 1, "K" + tag), &kept).ok());
        ASSERT_TRUE(people.insert(row("gone" + tag, "Bonn", 1, "G" + tag), &gone).ok());
        const std::int64_t before = count();
        store::Transaction tx(session);
        store::RowId added = 0;
        ASSERT_TRUE(people.insert(row("added" + tag, "Bonn", 1, "A" + tag), &added).ok());
        ASSERT_TRUE(people.update(kept, row("kept" + tag, "Rome", 1, "K" + tag)).ok());
        ASSERT_TRUE(people.remove(gone).ok());
        ASSERT_TRUE(store::addToColumns(people, pk, row("", "", 0, "K" + tag),
            { store::ColumnDelta { no, store::Value(std::int64_t(5)), std::nullopt } })
                        .ok());
        // On the server an add that draws its number in its own statement.
        store::Row numbered = row("numbered" + tag, "Lima", 0, "N" + tag);
        store::RowId numberedId = 0;
        store::Error drawError;
        const bool drew = people.insertNumbered(info.keyIndex("DK_CITY"), numbered, &numberedId, drawError);
        ASSERT_TRUE(drawError.ok());
        std::int64_t renamed = 0;
        ASSERT_TRUE(people.replaceText(info.fieldIndex("NAME"), 30, "added" + tag, "new" + tag, &renamed).ok());
        EXPECT_EQ(renamed, 1);
        switch (failure) {
        case DuplicateAdd:
            EXPECT_EQ(people.insert(row("again", "Bonn", 0, "K" + tag)).code, store::DuplicateKey);
            break;
        case MissingTable:
            EXPECT_FALSE(people.connection()->prepare("SELECT count(*) FROM \"not_made_yet\""));
            break;
        case RefusedRead: {
            // A number compared with a text that is none: the server refuses the read.
            std::int64_t rows = 0, meeting = 0;
            const store::Error read = people.countMeeting(
                store::Condition::compare(no, store::Condition::Cmp::Eq, store::Value(QStringLiteral("x"))), 0,
                1000000, rows, meeting);
            EXPECT_EQ(read.code != store::NoError, testsupport::onServer());
            break;
        }
        }
        ASSERT_TRUE(people.update(added, row("after" + tag, "Oslo", 2, "A" + tag)).ok());
        ASSERT_TRUE(tx.commit().ok());
        EXPECT_EQ(count(), before + (drew ? 1 : 0));
        EXPECT_EQ(stored(added), "after" + tag + " Oslo 2 A" + tag);
        EXPECT_EQ(stored(kept), "kept" + tag + " Rome 6 K" + tag);
        EXPECT_EQ(stored(gone), QStringLiteral("(none)"));
        if (drew) {
            EXPECT_EQ(stored(numberedId), QStringLiteral("numbered%1 Lima %2 N%1").arg(tag).arg(int(failure) + 1));
        }
    }
}

// A change that would not do again what it did (another station added a record it now also finds)
// leaves its unit unable to commit rather than commit a different change or none.
TEST_F(StatementSavepoint, AChangeThatWouldRunAgainDifferentlyEndsItsUnit)
{
    if (!testsupport::onServer())
        GTEST_SKIP() << "SQLite takes a failed statement back by itself";
    ASSERT_TRUE(people.insert(row("one", "Bonn", 1, "C1")).ok());
    store::Session other;
    store::Table theirs(other, info.store);
    ASSERT_TRUE(theirs.open(path).ok());
    store::Transaction tx(session);
    ASSERT_TRUE(people.insert(row("two", "Cork", 2, "C2")).ok());
    std::int64_t moved = 0;
    ASSERT_TRUE(people.replaceText(info.fieldIndex("CITY"), 20, "Bonn", "Rome", &moved).ok());
    EXPECT_EQ(moved, 1);
    // Another station's add goes on beside a unit that began with an add.
    ASSERT_TRUE(theirs.insert(row("three", "Bonn", 3, "C3")).ok());
    EXPECT_EQ(people.insert(row("again", "Bonn", 0, "C1")).code, store::DuplicateKey);
    EXPECT_NE(tx.commit().code, store::NoError);
    EXPECT_EQ(count(), 2);
    std::int64_t stillBonn = 0;
    ASSERT_TRUE(people.replaceText(info.fieldIndex("CITY"), 20, "Bonn", "Bonn", &stillBonn).ok());
    EXPECT_EQ(stillBonn, 2);
}

// A unit that other writers may work beside (one guarded by its holds) keeps the records it changed
// locked through a failure after them: a quantity step another station makes on such a record
// waits for the unit and lands on what it wrote, rather than slipping in while the unit's change is
// taken back and written again over it.
TEST_F(StatementSavepoint, AStepWaitingOnAChangedRecordLandsAfterTheUnitThroughAFailure)
{
    if (!testsupport::onServer())
        GTEST_SKIP() << "SQLite has one writer at a time";
    const int no = info.fieldIndex("NO");
    store::RowId changed = 0;
    ASSERT_TRUE(people.insert(row("r", "Bonn", 1, "R1"), &changed).ok());
    store::Transaction tx(session);
    ASSERT_TRUE(store::guardByHolds(session, path).ok());
    ASSERT_TRUE(people.insert(row("added", "Bonn", 0, "A1")).ok());
    ASSERT_TRUE(people.update(changed, row("r", "Rome", 1, "R1")).ok());
    store::Error stepped = store::Error::of(store::FileSystemError, path);
    std::thread station([&] {
        store::Session other;
        store::Table theirs(other, info.store);
        if (theirs.open(path).ok())
            stepped = store::addToColumns(theirs, info.keyIndex("PK_CODE"), row("", "", 0, "R1"),
                { store::ColumnDelta { no, store::Value(std::int64_t(5)), std::nullopt } });
    });
    // The step waits on the changed record meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(people.insert(row("again", "Bonn", 0, "A1")).code, store::DuplicateKey);
    ASSERT_TRUE(tx.commit().ok());
    station.join();
    ASSERT_TRUE(stepped.ok()) << stepped.text().toStdString();
    EXPECT_EQ(stored(changed), QStringLiteral("r Rome 6 R1"));
}

} // namespace
