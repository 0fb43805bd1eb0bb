// Set statements over slices of records: what they write, what they pass over, and the write
// steps that still see every record.
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"

#include <gtest/gtest.h>

using namespace fixture;

namespace
{

class SliceTest : public ::testing::Test
{
protected:
    fixture::Folder folder;
    abc::Context ctx { fixture::registry() };

    void TearDown() override
    {
        abc::setWriteHook(DOCLINE::info(), abc::HookChangeAfter, {});
        abc::setWriteHook(DOCLINE::info(), abc::HookDeleteAfter, {});
    }

    void addPerson(const char *name, const char *city, const char *code)
    {
        abc::FileManager &fm = Access_PERSON(ctx);
        if (!fm.isOpen()) {
            ASSERT_TRUE(fm.open().ok());
        }
        fm.PRIMEFIELDS();
        PERSON_RECORD(ctx).NAME = name;
        PERSON_RECORD(ctx).CITY = city;
        PERSON_RECORD(ctx).CODE = code;
        ASSERT_TRUE(fm.insert().ok());
    }

    // Every person as "NAME CITY CODE", in name order.
    QStringList people()
    {
        abc::Context db(fixture::registry());
        abc::FileManager &fm = Access_PERSON(db);
        EXPECT_TRUE(fm.open().ok());
        fm.set(fm.info().keyIndex("DK_NAME"));
        QStringList out;
        while (fm.next().ok())
            out << PERSON_RECORD(db).NAME.str() + u' ' + PERSON_RECORD(db).CITY.str() + u' ' + PERSON_RECORD(db).CODE.str();
        return out;
    }

    // The whole table in slices of `size`, as the set statements see it.
    std::vector<std::vector<store::SliceRow>> slices(abc::FileManager &fm, const char *key, std::vector<int> columns, int size)
    {
        abc::SliceReader reader(fm, fm.info().keyIndex(key), std::move(columns));
        std::vector<std::vector<store::SliceRow>> out;
        std::vector<store::SliceRow> slice;
        while (reader.next(size, slice).ok() && !slice.empty())
            out.push_back(slice);
        return out;
    }
};

TEST_F(SliceTest, SlicesComeInKeyOrderAndAWriteChangesOnlyItsColumnsPassingOverHeldRecords)
{
    for (const char *name : { "Eve", "Bob", "dan", "Ann", "Cy" })
        addPerson(name, "Old", name);
    abc::FileManager &fm = Access_PERSON(ctx);
    const int name = fm.columnOf("NAME");
    const int city = fm.columnOf("CITY");
    const auto read = slices(fm, "DK_NAME", { city }, 2);
    ASSERT_EQ(read.size(), 3u);
    QStringList order;
    for (const auto &slice : read)
        for (const store::SliceRow &r : slice) {
            order << store::asText(r.values[std::size_t(name)]); // the key's column comes too
            EXPECT_EQ(store::asText(r.values[std::size_t(fm.columnOf("CODE"))]), QString()) << "not asked for";
        }
    EXPECT_EQ(order, (QStringList { "Ann", "Bob", "Cy", "dan", "Eve" }));

    // Another session holds Bob.
    abc::Context other(fixture::registry());
    abc::FileManager &theirs = Access_PERSON(other);
    ASSERT_TRUE(theirs.open().ok());
    PERSON_RECORD(other).NAME = "Bob";
    ASSERT_TRUE(theirs.fetch("DK_NAME").ok());
    ASSERT_TRUE(theirs.hold().ok());

    std::vector<store::SliceRow> changes;
    for (const auto &slice : read)
        for (const store::SliceRow &r : slice)
            changes.push_back({ r.rowid, { QStringLiteral("New") } });
    std::int64_t changed = 0;
    std::vector<store::RowId> held;
    ASSERT_TRUE(fm.updateSlice({ city }, changes, &changed, &held).ok());
    EXPECT_EQ(changed, 4);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held.front(), read[0][1].rowid);
    EXPECT_EQ(people(), (QStringList { "Ann New Ann", "Bob Old Bob", "Cy New Cy", "dan New dan", "Eve New Eve" }));

    // A delete by set passes over the held record too.
    ASSERT_TRUE(fm.removeSlice({ read[0][0].rowid, read[0][1].rowid }, &changed, &held).ok());
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(people(), (QStringList { "Bob Old Bob", "Cy New Cy", "dan New dan", "Eve New Eve" }));
}

TEST_F(SliceTest, AWriteThatWouldDuplicateAKeyChangesNothingOfItsSlice)
{
    addPerson("Ann", "A", "K1");
    addPerson("Bob", "B", "K2");
    addPerson("Cy", "C", "K3");
    abc::FileManager &fm = Access_PERSON(ctx);
    const int code = fm.columnOf("CODE");
    const auto read = slices(fm, "DK_NAME", { code }, 10);
    ASSERT_EQ(read.size(), 1u);
    // Bob would take Cy's code; the key compares without case.
    const std::vector<store::SliceRow> changes { { read[0][0].rowid, { QStringLiteral("N1") } },
        { read[0][1].rowid, { QStringLiteral("k3") } } };
    store::Transaction unit(ctx.session());
    EXPECT_EQ(fm.updateSlice({ code }, changes).code, store::DuplicateKey);
    ASSERT_TRUE(unit.commit().ok());
    EXPECT_EQ(people(), (QStringList { "Ann A K1", "Bob B K2", "Cy C K3" }));

    // The records a key would find for a list of values, compared as the key compares.
    std::vector<store::SliceRow> found;
    ASSERT_TRUE(fm.table()
                    ->matchingIn(fm.info().keyIndex("PK_CODE"), code,
                        { QStringLiteral("k1"), QStringLiteral("K3 "), QString() }, -1, {}, { code }, found)
                    .ok());
    ASSERT_EQ(found.size(), 2u);
    // A value asked for twice finds its record once; a long list (staged, not bound) finds the same.
    std::vector<store::Value> many { QStringLiteral("k1"), QStringLiteral("K1"), QStringLiteral("K3 ") };
    ASSERT_TRUE(fm.table()->matchingIn(fm.info().keyIndex("PK_CODE"), code, many, -1, {}, { code }, found).ok());
    EXPECT_EQ(found.size(), 2u);
    // Lists of every length the engines bind or stage find the same.
    for (const int length : { 300, 2100 }) {
        while (int(many.size()) < length)
            many.emplace_back(QStringLiteral("X%1").arg(many.size()));
        ASSERT_TRUE(fm.table()->matchingIn(fm.info().keyIndex("PK_CODE"), code, many, -1, {}, { code }, found).ok());
        EXPECT_EQ(found.size(), 2u) << length;
    }
}

TEST_F(SliceTest, NewRecordsAddedAsASetAreStoredAsSingleAddsStoreThemOrNotAtAll)
{
    addPerson("Ann", "A", "K1");
    abc::FileManager &fm = Access_PERSON(ctx);
    // Whole records as the buffer holds them, with the table's defaults primed.
    const auto rowsOf = [&](std::initializer_list<std::pair<const char *, const char *>> people) {
        std::vector<store::Row> rows;
        for (const auto &[name, code] : people) {
            fm.PRIMEFIELDS();
            PERSON_RECORD(ctx).NAME = name;
            PERSON_RECORD(ctx).CITY = "New";
            PERSON_RECORD(ctx).CODE = code;
            PERSON_RECORD(ctx).NO = 7;
            rows.emplace_back();
            fm.rowOfBuffer(rows.back());
        }
        return rows;
    };

    const std::vector<store::Row> added = rowsOf({ { "Bob", "K2" }, { "Cy", "" }, { "Dan", "K4" } });
    std::int64_t n = 0;
    ASSERT_TRUE(fm.insertSlice(added, &n).ok());
    EXPECT_EQ(n, 3);
    EXPECT_EQ(people(), (QStringList { "Ann A K1", "Bob New K2", "Cy New ", "Dan New K4" }));
    // Every column stored as given, defaults too.
    for (const store::Row &row : added) {
        fm.clearBuffer();
        fm.setColumn(fm.columnOf("OID"), row[std::size_t(fm.columnOf("OID"))]);
        ASSERT_TRUE(fm.fetch("PK_OID").ok());
        store::Row stored;
        fm.rowOfBuffer(stored);
        EXPECT_EQ(stored, row);
    }

    // A duplicate key in the middle of a slice, of a stored record or of the slice's own, adds
    // none of it: the unit around it goes on.
    for (const auto &failing : { rowsOf({ { "Eve", "K5" }, { "Fay", "k1" }, { "Gus", "K7" } }),
             rowsOf({ { "Eve", "K5" }, { "Fay", "K6" }, { "Gus", "k5" } }) }) {
        store::Transaction unit(ctx.session());
        EXPECT_EQ(fm.insertSlice(failing, &n).code, store::DuplicateKey);
        EXPECT_EQ(n, 0);
        ASSERT_TRUE(unit.commit().ok());
        EXPECT_EQ(people().size(), 4);
    }

    // Numbered keys are drawn for each record as a single add draws them.
    abc::FileManager &lines = Access_DOCLINE(ctx);
    ASSERT_TRUE(lines.open().ok());
    std::vector<store::Row> docLines;
    for (const char *doc : { "D1", "D1", "D2" }) {
        lines.PRIMEFIELDS();
        DOCLINE_RECORD(ctx).DOC = doc;
        docLines.emplace_back();
        lines.rowOfBuffer(docLines.back());
    }
    ASSERT_TRUE(lines.insertSlice(docLines, &n).ok());
    EXPECT_EQ(n, 3);
    QStringList numbered;
    lines.set(lines.info().keyIndex("PK_LINE"));
    while (lines.next().ok())
        numbered << DOCLINE_RECORD(ctx).DOC.str() + u'/' + QString::number(DOCLINE_RECORD(ctx).LINE_NO);
    EXPECT_EQ(numbered, (QStringList { "D1/1", "D1/2", "D2/1" }));
}

// Rows added many to a statement: more than one statement's worth, each found by its
// case-insensitive keys and stored as given; a duplicate in the last statement adds none of them.
TEST_F(SliceTest, ManyRowsAddedTogetherAreFoundByTheirKeysOrNoneIsAdded)
{
    abc::FileManager &fm = Access_PERSON(ctx);
    ASSERT_TRUE(fm.open().ok());
    const auto rowsOf = [&](const char *stem, int count, const QString &lastCode) {
        std::vector<store::Row> rows;
        for (int i = 0; i < count; ++i) {
            fm.PRIMEFIELDS();
            PERSON_RECORD(ctx).NAME = QString::fromLatin1(stem) + QString::number(i);
            PERSON_RECORD(ctx).CODE = i + 1 == count && !lastCode.isEmpty() ? lastCode : QStringLiteral("c%1").arg(i);
            PERSON_RECORD(ctx).NO = i;
            rows.emplace_back();
            fm.rowOfBuffer(rows.back());
        }
        return rows;
    };
    const int many = 700;
    std::int64_t n = 0;
    {
        store::Transaction unit(ctx.session());
        ASSERT_TRUE(fm.table()->insertSlice(rowsOf("Name", many, QString()), &n).ok());
        ASSERT_TRUE(unit.commit().ok());
    }
    EXPECT_EQ(n, many);
    EXPECT_EQ(people().size(), many);
    fm.clearBuffer();
    PERSON_RECORD(ctx).CODE = "C699";
    ASSERT_TRUE(fm.fetch("PK_CODE").ok());
    EXPECT_EQ(PERSON_RECORD(ctx).NAME.str(), QStringLiteral("Name699"));
    EXPECT_EQ(PERSON_RECORD(ctx).NO, 699);
    EXPECT_EQ(PERSON_RECORD(ctx).AMOUNT.value().toString(2), QStringLiteral("1.50"));
    fm.clearBuffer();
    PERSON_RECORD(ctx).NAME = "NAME42";
    ASSERT_TRUE(fm.fetch("DK_NAME").ok());
    EXPECT_EQ(PERSON_RECORD(ctx).CODE.str(), QStringLiteral("c42"));

    // The last code is a stored one in other letters: nothing of the rows is added, the unit goes on.
    store::Transaction unit(ctx.session());
    EXPECT_EQ(fm.table()->insertSlice(rowsOf("Other", many, QStringLiteral("C0")), &n).code,
        store::DuplicateKey);
    EXPECT_EQ(n, 0);
    ASSERT_TRUE(unit.commit().ok());
    EXPECT_EQ(people().size(), many);
}

TEST_F(SliceTest, ATableWithWriteStepsHasEachRecordWrittenThroughThem)
{
    // The steps keep a running total of the lines' quantities, as the stock does for its lines.
    std::int64_t total = 0;
    int steps = 0;
    abc::setWriteHook(DOCLINE::info(), abc::HookChangeAfter, [&](abc::FileManager &fm) {
        const auto *before = static_cast<const DOCLINE_Record *>(fm.previousBuffer());
        total += fm.rec<DOCLINE_Record>().QTY.scaled() - before->QTY.scaled();
        ++steps;
        return store::Error();
    });
    abc::setWriteHook(DOCLINE::info(), abc::HookDeleteAfter, [&](abc::FileManager &fm) {
        total -= static_cast<const DOCLINE_Record *>(fm.previousBuffer())->QTY.scaled();
        ++steps;
        return store::Error();
    });
    abc::FileManager &fm = Access_DOCLINE(ctx);
    ASSERT_TRUE(fm.open().ok());
    for (int qty : { 100, 250, 400 }) {
        fm.PRIMEFIELDS();
        DOCLINE_RECORD(ctx).DOC = "D1";
        DOCLINE_RECORD(ctx).QTY.setScaled(qty);
        ASSERT_TRUE(fm.insert().ok());
        total += qty;
    }
    const int qty = fm.columnOf("QTY");
    const auto read = slices(fm, "PK_LINE", { qty }, 10);
    ASSERT_EQ(read.size(), 1u);
    std::vector<store::SliceRow> doubled;
    for (const store::SliceRow &r : read[0])
        doubled.push_back({ r.rowid, { store::asInt(r.values[std::size_t(qty)]) * 2 } });
    std::int64_t changed = 0;
    ASSERT_TRUE(fm.updateSlice({ qty }, doubled, &changed).ok());
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(total, 1500);
    ASSERT_TRUE(fm.removeSlice({ read[0][0].rowid, read[0][2].rowid }, &changed).ok());
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(total, 500) << "what is left: the second line, doubled";
}

} // namespace
