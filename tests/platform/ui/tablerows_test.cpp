// Lists and forms over a table of the record layer, on the record layer's fixture tables.

#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/store/connection.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "tests/data/fixtures/fixturedb.h"
#include "tests/platform/ui/fixturecontext.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <set>

namespace
{

using namespace fixture;

class TableRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        attachRecords(ctx);
        abc::FileManager &fm = Access_PERSON(records());
        ASSERT_TRUE(fm.open().ok());
        for (int i = 0; i < 60; ++i) {
            fm.PRIMEFIELDS();
            PERSON_RECORD(records()).NAME = QStringLiteral("Name %1").arg(i % 50, 2, 10, QLatin1Char('0'));
            PERSON_RECORD(records()).CITY = i % 3 == 0 ? "Paris" : "Oslo";
            PERSON_RECORD(records()).NO = i;
            ASSERT_TRUE(fm.insert().ok());
        }
        // Equal under the case-insensitive key.
        fm.PRIMEFIELDS();
        PERSON_RECORD(records()).NAME = "name 07";
        ASSERT_TRUE(fm.insert().ok());
    }

    abc::Context &records() { return *ctx.find<abc::Context>(); }

    fixture::Folder folder;
    ui::WindowContext ctx;
};

TEST_F(TableRowsTest, BatchesFromPositionsCoverEveryRowOnceInKeyOrder)
{
    ui::TableRows rows(Relate_PERSON(records()));
    ui::RowQuery q;
    q.key = int(rows.keys().indexOf("DK_NAME"));
    for (auto dir : { ui::RowSource::Forward, ui::RowSource::Backward }) {
        QStringList names;
        QSet<ui::RowId> seen;
        std::optional<QVariantList> pos;
        for (;;) {
            const std::vector<ui::SourceRow> batch = rows.fetch(q, pos, dir, false, 7);
            for (const ui::SourceRow &r : batch) {
                EXPECT_FALSE(seen.contains(r.id));
                seen.insert(r.id);
                names.append(r.fields.at(rows.indexOf("NAME")));
            }
            if (batch.size() < 7)
                break;
            pos = batch.back().key;
        }
        EXPECT_EQ(seen.size(), 61);
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(), [&](const QString &a, const QString &b) {
            return dir == ui::RowSource::Forward ? a.compare(b, Qt::CaseInsensitive) < 0
                                                 : a.compare(b, Qt::CaseInsensitive) > 0;
        });
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(names.at(i).toCaseFolded(), sorted.at(i).toCaseFolded());
    }
}

TEST_F(TableRowsTest, ARunOfEqualKeysIsReadOnceInBothDirections)
{
    abc::FileManager &fm = Access_PERSON(records());
    for (int i = 0; i < 40; ++i) {
        fm.PRIMEFIELDS();
        PERSON_RECORD(records()).NAME = i % 2 ? "Same" : "SAME";
        ASSERT_TRUE(fm.insert().ok());
    }
    ui::TableRows rows(Relate_PERSON(records()));
    ui::RowQuery q;
    q.key = int(rows.keys().indexOf("DK_NAME"));
    q.rangeLow = QStringList { "same" };
    // Down in batches, then back up from the middle: each row once, in row order within the run.
    std::vector<ui::RowId> down;
    std::optional<QVariantList> pos;
    for (;;) {
        const std::vector<ui::SourceRow> batch = rows.fetch(q, pos, ui::RowSource::Forward, false, 6);
        for (const ui::SourceRow &r : batch)
            down.push_back(r.id);
        if (batch.size() < 6)
            break;
        pos = batch.back().key;
    }
    ASSERT_EQ(down.size(), 40u);
    EXPECT_TRUE(std::is_sorted(down.begin(), down.end()));
    EXPECT_EQ(std::set<ui::RowId>(down.begin(), down.end()).size(), 40u);
    const std::vector<ui::SourceRow> up = rows.fetch(q, rows.keyOf(q, down[20]), ui::RowSource::Backward, false, 100);
    ASSERT_EQ(up.size(), 20u);
    for (size_t i = 0; i < up.size(); ++i)
        EXPECT_EQ(up[i].id, down[19 - i]);
}

TEST_F(TableRowsTest, RangeOnADescendingKey)
{
    ui::TableRows rows(Relate_PERSON(records()));
    ui::RowQuery q;
    q.key = int(rows.keys().indexOf("DK_CITY"));
    q.rangeLow = QStringList { "Paris" };
    const std::vector<ui::SourceRow> got = rows.fetch(q, std::nullopt, ui::RowSource::Forward, true, 100);
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(got.front().fields.at(rows.indexOf("NO")), QStringLiteral("57"));
    EXPECT_EQ(got.back().fields.at(rows.indexOf("NO")), QStringLiteral("0"));
    for (const ui::SourceRow &r : got)
        EXPECT_EQ(r.fields.at(rows.indexOf("CITY")), QStringLiteral("Paris"));
}

TEST_F(TableRowsTest, BufferFieldsReadAndWriteAsPlainTexts)
{
    ui::TableRows rows(Relate_PERSON(records()));
    ui::RecordAccess &rec = rows.record();
    rows.prime();
    EXPECT_EQ(rec.text("AMOUNT"), QStringLiteral("1.50"));
    EXPECT_EQ(rec.text("SRC"), QStringLiteral("MCR"));
    EXPECT_TRUE(rec.setText("AMOUNT", "12.345"));
    EXPECT_EQ(PERSON_RECORD(records()).AMOUNT.scaled(), 1235);
    EXPECT_FALSE(rec.setText("AMOUNT", "12x"));
    EXPECT_FALSE(rec.setText("AMOUNT", "12345678901234"));
    EXPECT_EQ(rec.text("AMOUNT"), QStringLiteral("12.35"));
    EXPECT_TRUE(rec.setText("BORN", "80000"));
    EXPECT_EQ(PERSON_RECORD(records()).BORN, 80000);
    EXPECT_EQ(rows.field(rows.indexOf("BORN")).kind, ui::FieldInfo::Date);
}

// Typed conditions are bound into the read: every batch holds only rows that meet them, in key
// order, both ways; a value the field cannot hold meets no equal test and every not-equal one.
TEST_F(TableRowsTest, ConditionsAreAppliedAsTheRowsAreRead)
{
    ui::TableRows rows(Relate_PERSON(records()));
    ui::RowQuery q;
    q.key = int(rows.keys().indexOf("DK_NAME"));
    const auto read = [&](ui::RowSource::Direction dir) {
        QStringList out;
        std::optional<QVariantList> pos;
        for (;;) {
            const std::vector<ui::SourceRow> batch = rows.fetch(q, pos, dir, false, 3);
            for (const ui::SourceRow &r : batch)
                out.append(r.fields.at(rows.indexOf("CITY")) + u'/' + r.fields.at(rows.indexOf("NO")));
            if (batch.size() < 3)
                return out;
            pos = batch.back().key;
        }
    };
    // Paris, and of those the numbers 0 or 3 (any one of the tests of a condition).
    q.conditions = { ui::RowCondition::is("CITY", "Paris"), ui::RowCondition::is("NO", "0").orIs("NO", "3") };
    EXPECT_EQ(read(ui::RowSource::Forward), (QStringList { "Paris/0", "Paris/3" }));
    EXPECT_EQ(read(ui::RowSource::Backward), (QStringList { "Paris/3", "Paris/0" }));
    // The twenty in Paris and the one without a city.
    q.conditions = { ui::RowCondition::isNot("CITY", "Oslo") };
    EXPECT_EQ(read(ui::RowSource::Forward).size(), 21);
    q.conditions = { ui::RowCondition::is("NO", "x") };
    EXPECT_TRUE(read(ui::RowSource::Forward).isEmpty());
    q.conditions = { ui::RowCondition::isNot("NO", "x"), ui::RowCondition::oneOf("CITY", { "Paris", "" }) };
    EXPECT_EQ(read(ui::RowSource::Forward).size(), 21);
    // A value is a value: a quote in it is no part of the query.
    q.conditions = { ui::RowCondition::is("CITY", "x' OR '1'='1") };
    EXPECT_TRUE(read(ui::RowSource::Forward).isEmpty());
}

// Every row of a query, read in batches from the last position seen.
QStringList pagedNames(ui::TableRows &rows, const ui::RowQuery &q, ui::RowSource::Direction dir, int batch = 4)
{
    QStringList out;
    std::optional<QVariantList> pos;
    for (;;) {
        const std::vector<ui::SourceRow> got = rows.fetch(q, pos, dir, false, batch);
        for (const ui::SourceRow &r : got)
            out.append(r.fields.at(rows.indexOf("NAME")) + u'/' + r.fields.at(rows.indexOf("NO")));
        if (int(got.size()) < batch)
            return out;
        pos = got.back().key;
    }
}

// The rows of the whole key that a test keeps, in key order: what a query must read.
QStringList expectedNames(ui::TableRows &rows, int key, const std::function<bool(const ui::SourceRow &)> &keep)
{
    ui::RowQuery all;
    all.key = key;
    QStringList out;
    for (const ui::SourceRow &r : rows.fetch(all, std::nullopt, ui::RowSource::Forward, true, 100000))
        if (keep(r))
            out.append(r.fields.at(rows.indexOf("NAME")) + u'/' + r.fields.at(rows.indexOf("NO")));
    return out;
}

QStringList reversed(QStringList l)
{
    std::reverse(l.begin(), l.end());
    return l;
}

TEST_F(TableRowsTest, ABeginsWithMatchOnTheKeyReadsItsRangeInBothDirections)
{
    ui::TableRows rows(Relate_PERSON(records()));
    const int key = int(rows.keys().indexOf("DK_NAME"));
    ui::RowQuery q;
    q.key = key;
    q.match = { rows.indexOf("NAME"), QStringLiteral("NAME 0"), ui::TextMatch::StartsWith };
    const QStringList want = expectedNames(rows, key, [&](const ui::SourceRow &r) {
        return r.fields.at(rows.indexOf("NAME")).startsWith(QLatin1String("name 0"), Qt::CaseInsensitive);
    });
    ASSERT_EQ(want.size(), 21);
    EXPECT_EQ(pagedNames(rows, q, ui::RowSource::Forward), want);
    EXPECT_EQ(pagedNames(rows, q, ui::RowSource::Backward), reversed(want));
    // The prefix is a value: wildcards in it match only themselves; past the last key nothing.
    for (const char *text : { "Name 0%", "Name _", "zz" }) {
        q.match.text = QString::fromLatin1(text);
        EXPECT_TRUE(pagedNames(rows, q, ui::RowSource::Forward).isEmpty()) << text;
    }
}

// A list that names the fields it shows gets the same rows in the same order, those fields' texts
// as a full read gives them and the others blank; a text match on a field it does not show still
// tests that field's text.
TEST_F(TableRowsTest, AListOfShownFieldsReadsTheSameRowsWithTheOthersBlank)
{
    ui::TableRows rows(Relate_PERSON(records()));
    const int name = rows.indexOf("NAME"), city = rows.indexOf("CITY"), no = rows.indexOf("NO");
    ui::RowQuery full;
    full.key = int(rows.keys().indexOf("DK_NAME"));
    full.match = { city, QStringLiteral("par"), ui::TextMatch::StartsWith };
    ui::RowQuery shown = full;
    shown.fields = { name };
    for (auto dir : { ui::RowSource::Forward, ui::RowSource::Backward }) {
        const std::vector<ui::SourceRow> all = rows.fetch(full, std::nullopt, dir, false, 100);
        const std::vector<ui::SourceRow> some = rows.fetch(shown, std::nullopt, dir, false, 100);
        ASSERT_EQ(all.size(), 20u);
        ASSERT_EQ(some.size(), all.size());
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(some[i].id, all[i].id);
            EXPECT_EQ(some[i].key, all[i].key);
            EXPECT_EQ(some[i].fields.size(), all[i].fields.size());
            EXPECT_EQ(some[i].fields.at(name), all[i].fields.at(name));
            EXPECT_EQ(some[i].fields.at(city), QStringLiteral("Paris"));
            EXPECT_TRUE(some[i].fields.at(no).isEmpty());
            EXPECT_FALSE(all[i].fields.at(no).isEmpty());
        }
    }
}

TEST_F(TableRowsTest, AFlagConditionIsReadThroughTheKeyThatLeadsWithIt)
{
    abc::FileManager &fm = Access_PERSON(records());
    for (int i = 0; i < 12; ++i) {
        fm.PRIMEFIELDS();
        PERSON_RECORD(records()).NAME = QStringLiteral("Flag %1").arg(11 - i, 2, 10, QLatin1Char('0'));
        PERSON_RECORD(records()).SRC = i % 4 ? "X" : "x";
        PERSON_RECORD(records()).NO = 100 + i;
        ASSERT_TRUE(fm.insert().ok());
    }
    ui::TableRows rows(Relate_PERSON(records()));
    const int key = int(rows.keys().indexOf("DK_NAME"));
    ui::RowQuery q;
    q.key = key;
    // The condition keeps its exact value: the case-insensitive key serves it, "x" stays out.
    q.conditions = { ui::RowCondition::is("SRC", "X") };
    const QStringList want = expectedNames(
        rows, key, [&](const ui::SourceRow &r) { return r.fields.at(rows.indexOf("SRC")) == QLatin1String("X"); });
    ASSERT_EQ(want.size(), 9);
    EXPECT_EQ(pagedNames(rows, q, ui::RowSource::Forward, 2), want);
    EXPECT_EQ(pagedNames(rows, q, ui::RowSource::Backward, 2), reversed(want));
    // A position of the list's key reads on from a row, and a row outside the condition has none.
    const std::vector<ui::SourceRow> first = rows.fetch(q, std::nullopt, ui::RowSource::Forward, true, 3);
    ASSERT_EQ(first.size(), 3u);
    const std::optional<QVariantList> at = rows.keyOf(q, first[1].id);
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, first[1].key);
    const std::vector<ui::SourceRow> back = rows.fetch(q, at, ui::RowSource::Backward, false, 5);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.front().id, first[0].id);
    ui::RowQuery lower;
    lower.key = key;
    lower.conditions = { ui::RowCondition::is("SRC", "x") };
    const std::vector<ui::SourceRow> other = rows.fetch(lower, std::nullopt, ui::RowSource::Forward, true, 5);
    ASSERT_EQ(other.size(), 3u);
    EXPECT_FALSE(rows.keyOf(q, other.front().id));
}

// A page read from a row at an end of a one-value range (a list put back on its highlighted row
// after its order changed) searches from the row on: it does not go through the range's rows.
TEST_F(TableRowsTest, APageFromAnEndOfAOneValueRangeSearchesFromThePositionOn)
{
    abc::FileManager &fm = Access_PERSON(records());
    constexpr int kRun = 2000;
    for (int i = 0; i < kRun; ++i) {
        fm.PRIMEFIELDS();
        PERSON_RECORD(records()).NAME = QStringLiteral("Run %1").arg(i, 5, 10, QLatin1Char('0'));
        PERSON_RECORD(records()).SRC = "R";
        PERSON_RECORD(records()).NO = 1000 + i;
        ASSERT_TRUE(fm.insert().ok());
    }
    ui::TableRows rows(Relate_PERSON(records()));
    sqlite3 *db = fm.table()->connection()->db();
    ui::RowQuery ranged; // the key that leads with the source, its range one value
    ranged.key = int(rows.keys().indexOf("DK_SRC_NAME"));
    ranged.rangeLow = { "R" };
    ranged.rangeHigh = { "R" };
    ui::RowQuery served; // names in order, the source a condition a key leading with it serves
    served.key = int(rows.keys().indexOf("DK_NAME"));
    served.conditions = { ui::RowCondition::is("SRC", "R") };
    for (const ui::RowQuery &q : { ranged, served }) {
        const std::vector<ui::SourceRow> first = rows.fetch(q, std::nullopt, ui::RowSource::Forward, true, 2);
        const std::vector<ui::SourceRow> last = rows.fetch(q, std::nullopt, ui::RowSource::Backward, true, 2);
        ASSERT_EQ(first.size(), 2u);
        ASSERT_EQ(last.size(), 2u);
        EXPECT_EQ(first.front().fields.at(rows.indexOf("NAME")), "Run 00000");
        EXPECT_EQ(last.front().fields.at(rows.indexOf("NAME")), "Run 01999");
        // SQLite's virtual machine steps, in hundreds, while the pages beyond each end are read.
        int steps = 0;
        if (db) // on the server the pages' results are checked, the engine's steps not counted
            sqlite3_progress_handler(
                db, 100,
                [](void *n) {
                    ++*static_cast<int *>(n);
                    return 0;
                },
                &steps);
        const std::vector<ui::SourceRow> before = rows.fetch(q, first.front().key, ui::RowSource::Backward, false, 15);
        const std::vector<ui::SourceRow> after = rows.fetch(q, last.front().key, ui::RowSource::Forward, false, 15);
        const std::vector<ui::SourceRow> next = rows.fetch(q, first.front().key, ui::RowSource::Forward, false, 15);
        if (db)
            sqlite3_progress_handler(db, 0, nullptr, nullptr);
        EXPECT_TRUE(before.empty());
        EXPECT_TRUE(after.empty());
        ASSERT_EQ(next.size(), 15u);
        EXPECT_EQ(next.front().id, first.back().id);
        // Walking the run would take tens of thousands of steps.
        if (db) {
            EXPECT_LT(steps, 50) << "key " << q.key;
        }
    }
}

// A page read from a row outside the range (a list put back on its highlighted row after its tab
// changed to another value) finds the range's rows on the side they lie without searching through
// the rows equal to that row's value.
TEST_F(TableRowsTest, APageFromARowOutsideTheRangeDoesNotSearchTheRowsOfItsValue)
{
    abc::FileManager &fm = Access_PERSON(records());
    constexpr int kRun = 6000;
    for (int i = 0; i < kRun + 4; ++i) {
        fm.PRIMEFIELDS();
        PERSON_RECORD(records()).NAME = QStringLiteral("Run %1").arg(i, 5, 10, QLatin1Char('0'));
        PERSON_RECORD(records()).SRC = i < kRun / 2 ? "N" : i < kRun ? "Z" : "r"; // "r" is "R" to the key
        PERSON_RECORD(records()).NO = 1000 + i;
        ASSERT_TRUE(fm.insert().ok());
    }
    ui::TableRows rows(Relate_PERSON(records()));
    sqlite3 *db = fm.table()->connection()->db();
    ui::RowQuery q;
    q.key = int(rows.keys().indexOf("DK_SRC_NAME"));
    const auto at = [&](const char *src, bool last) {
        ui::RowQuery one = q;
        one.rangeLow = one.rangeHigh = { src };
        return rows.fetch(one, std::nullopt, last ? ui::RowSource::Backward : ui::RowSource::Forward, true, 1).at(0).key;
    };
    const std::vector<QVariantList> positions = { at("N", false), at("N", true), at("Z", false), at("Z", true) };
    q.rangeLow = q.rangeHigh = { "R" };
    const auto names = [&](const std::vector<ui::SourceRow> &page) {
        QStringList out;
        for (const ui::SourceRow &r : page)
            out << r.fields.at(rows.indexOf("NAME"));
        return out;
    };
    const QStringList all = { "Run 06000", "Run 06001", "Run 06002", "Run 06003" };
    for (std::size_t p = 0; p < positions.size(); ++p) {
        SCOPED_TRACE(p);
        const bool below = p < 2;
        int steps = 0; // SQLite's virtual machine steps, in hundreds
        if (db) // on the server the pages' results are checked, the engine's steps not counted
            sqlite3_progress_handler(
                db, 100,
                [](void *n) {
                    ++*static_cast<int *>(n);
                    return 0;
                },
                &steps);
        const std::vector<ui::SourceRow> after = rows.fetch(q, positions[p], ui::RowSource::Forward, false, 15);
        const std::vector<ui::SourceRow> before = rows.fetch(q, positions[p], ui::RowSource::Backward, false, 15);
        if (db)
            sqlite3_progress_handler(db, 0, nullptr, nullptr);
        EXPECT_EQ(names(after), below ? all : QStringList());
        QStringList reversed = all;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(names(before), below ? QStringList() : reversed);
        // Searching the thousands of rows of the position's value would take thousands of steps.
        if (db) {
            EXPECT_LT(steps, 20);
        }
        // The row itself has no place in the range: a list put back on it reads from the top.
        EXPECT_FALSE(rows.keyOf(q, positions[p].last().toLongLong()));
    }
    const std::vector<ui::SourceRow> ranged = rows.fetch(q, std::nullopt, ui::RowSource::Forward, true, 15);
    ASSERT_FALSE(ranged.empty());
    EXPECT_EQ(rows.keyOf(q, ranged.back().id), ranged.back().key);
}

TEST_F(TableRowsTest, ThePageAfterALastKeySeenHoldsAfterRowsWereAddedOrDeleted)
{
    struct Case {
        const char *name;
        std::vector<ui::RowCondition> conditions;
    };
    const Case cases[] = { { "plain key", {} }, { "served flag", { ui::RowCondition::is("SRC", "MCR") } } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui::TableRows rows(Relate_PERSON(records()));
        ui::RowQuery q;
        q.key = int(rows.keys().indexOf("DK_NAME"));
        q.conditions = c.conditions;
        const std::vector<ui::SourceRow> page = rows.fetch(q, std::nullopt, ui::RowSource::Forward, true, 10);
        ASSERT_EQ(page.size(), 10u);
        const QVariantList last = page.back().key;
        const QString lastName = page.back().fields.at(rows.indexOf("NAME"));
        const std::vector<ui::SourceRow> next = rows.fetch(q, last, ui::RowSource::Forward, false, 2);
        ASSERT_EQ(next.size(), 2u);
        // Between the pages: a row before the position arrives, the row after it goes, one after arrives.
        abc::FileManager &fm = Access_PERSON(records());
        fm.PRIMEFIELDS();
        PERSON_RECORD(records()).NAME = "A first";
        ASSERT_TRUE(fm.insert().ok());
        ASSERT_TRUE(fm.get(next[0].id).ok());
        ASSERT_TRUE(Relate_PERSON(records()).deleteRecord().ok());
        fm.PRIMEFIELDS();
        PERSON_RECORD(records()).NAME = lastName + QStringLiteral(" a");
        PERSON_RECORD(records()).NO = 999;
        ASSERT_TRUE(fm.insert().ok());
        const std::vector<ui::SourceRow> after = rows.fetch(q, last, ui::RowSource::Forward, false, 2);
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[0].fields.at(rows.indexOf("NO")), QStringLiteral("999"));
        EXPECT_EQ(after[1].id, next[1].id);
        const std::vector<ui::SourceRow> before = rows.fetch(q, last, ui::RowSource::Backward, false, 100);
        EXPECT_EQ(before.size(), 10u); // nine rows of the page and the new first row
        EXPECT_EQ(before.back().fields.at(rows.indexOf("NAME")), QStringLiteral("A first"));
        ASSERT_TRUE(fm.get(before.back().id).ok());
        ASSERT_TRUE(Relate_PERSON(records()).deleteRecord().ok());
        ASSERT_TRUE(fm.get(after[0].id).ok());
        ASSERT_TRUE(Relate_PERSON(records()).deleteRecord().ok());
    }
}

// Conditions a key holds (its own test, and fields it leads with held equal) are read through it:
// the same rows in the same order, page by page both ways, without walking the rows the key leaves
// out; conditions it does not hold are read as before.
TEST_F(TableRowsTest, ConditionsAKeyHoldsAreReadThroughItWithoutWalkingTheOthers)
{
    abc::FileManager &fm = Access_PERSON(records());
    const auto add = [&](const QString &name, const char *src, const char *city) {
        fm.PRIMEFIELDS();
        PERSON_RECORD(records()).NAME = name;
        PERSON_RECORD(records()).SRC = src;
        PERSON_RECORD(records()).CITY = city;
        ASSERT_TRUE(fm.insert().ok());
    };
    // Rows of the source in Paris sort before all those elsewhere.
    for (int i = 0; i < 2000; ++i)
        add(QStringLiteral("Run %1").arg(i, 5, 10, QLatin1Char('0')), "R", "Paris");
    const char *cities[] = { "Oslo", "", "paris" };
    for (int i = 0; i < 10; ++i)
        add(QStringLiteral("Zed %1").arg(i, 2, 10, QLatin1Char('0')), "R", cities[i % 3]);
    add("zed 03", "R", "Oslo"); // equal to another under the key
    add("Zed 05", "r", "Oslo"); // the source in another case
    add("Zed 04", "R", "Paris");

    ui::TableRows rows(Relate_PERSON(records()));
    const int byName = int(rows.keys().indexOf("DK_NAME"));
    const int src = rows.indexOf("SRC"), city = rows.indexOf("CITY");
    struct Case {
        const char *what;
        std::vector<ui::RowCondition> conditions;
        QStringList low, high;
        std::function<bool(const QStringList &)> keeps;
        bool held; // read through the key that holds them
    };
    const Case cases[] = {
        { "source, not Paris", { ui::RowCondition::is("SRC", "R"), ui::RowCondition::isNot("CITY", "Paris") }, {}, {},
            [&](const QStringList &f) { return f[src].trimmed() == "R" && f[city].trimmed() != "Paris"; }, true },
        { "Oslo then source", { ui::RowCondition::is("CITY", "Oslo"), ui::RowCondition::is("SRC", "R") }, {}, {},
            [&](const QStringList &f) { return f[src].trimmed() == "R" && f[city].trimmed() == "Oslo"; }, true },
        { "a range of names", { ui::RowCondition::isNot("CITY", "Paris"), ui::RowCondition::is("SRC", "R") },
            { "Zed 02" }, { "zed 06" }, [&](const QStringList &f) { return f[src].trimmed() == "R" && f[city].trimmed() != "Paris"; },
            true },
        { "source only", { ui::RowCondition::is("SRC", "R") }, {}, {}, [&](const QStringList &f) { return f[src].trimmed() == "R"; },
            false },
    };
    sqlite3 *db = fm.table()->connection()->db();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // What the plain key gives, kept where the conditions hold.
        ui::RowQuery plain;
        plain.key = byName;
        plain.rangeLow = c.low;
        plain.rangeHigh = c.high;
        std::vector<ui::RowId> expected;
        for (const ui::SourceRow &r : rows.fetch(plain, std::nullopt, ui::RowSource::Forward, true, 5000))
            if (c.keeps(r.fields))
                expected.push_back(r.id);
        ASSERT_FALSE(expected.empty());
        ui::RowQuery q = plain;
        q.conditions = c.conditions;
        int steps = 0;
        if (db && c.held) // on the server the rows are checked, the engine's steps not counted
            sqlite3_progress_handler(
                db, 100,
                [](void *n) {
                    ++*static_cast<int *>(n);
                    return 0;
                },
                &steps);
        for (auto dir : { ui::RowSource::Forward, ui::RowSource::Backward }) {
            std::vector<ui::RowId> got;
            std::optional<QVariantList> pos;
            for (;;) {
                const std::vector<ui::SourceRow> page = rows.fetch(q, pos, dir, false, 4);
                for (const ui::SourceRow &r : page)
                    got.push_back(r.id);
                if (page.size() < 4)
                    break;
                pos = page.back().key;
            }
            if (dir == ui::RowSource::Backward)
                std::reverse(got.begin(), got.end());
            EXPECT_EQ(got, expected) << (dir == ui::RowSource::Forward ? "forward" : "backward");
        }
        if (db)
            sqlite3_progress_handler(db, 0, nullptr, nullptr);
        if (db && c.held) {
            EXPECT_LT(steps, 100) << "walking the rows in Paris takes thousands";
        }
        // A shown row's position is its place in the same order.
        const ui::RowId middle = expected[expected.size() / 2];
        const std::optional<QVariantList> at = rows.keyOf(q, middle);
        ASSERT_TRUE(at);
        const std::vector<ui::SourceRow> from = rows.fetch(q, at, ui::RowSource::Forward, true, 1);
        ASSERT_EQ(from.size(), 1u);
        EXPECT_EQ(from.front().id, middle);
    }
}

TEST_F(TableRowsTest, APartnerConditionReadsOnlyRowsWithAPartnerPageByPage)
{
    abc::FileManager &addr = Access_ADDR(records());
    ASSERT_TRUE(addr.open().ok());
    const auto address = [&](const QString &soid) {
        addr.PRIMEFIELDS();
        ADDR_RECORD(records()).SOID = soid;
        ASSERT_TRUE(addr.insert().ok());
    };
    ui::TableRows rows(Relate_PERSON(records()));
    ui::RowQuery all;
    all.key = int(rows.keys().indexOf("DK_NAME"));
    ui::RowQuery q = all;
    q.partner = ui::RowPartner { &addr, QStringLiteral("DK_SOID"), { QStringLiteral("OID") } };
    const int no = rows.indexOf("NO");
    std::map<int, QString> oids;
    QList<int> keyOrder;
    for (const ui::SourceRow &r : rows.fetch(all, std::nullopt, ui::RowSource::Forward, true, 100))
        if (r.fields.at(rows.indexOf("NAME")) != u"name 07" // the extra row, numbered 0 too
            && oids.emplace(r.fields.at(no).toInt(), r.fields.at(rows.indexOf("OID"))).second)
            keyOrder << r.fields.at(no).toInt();
    // The persons with an address, in key order.
    const auto expected = [&](const std::set<int> &with) {
        QStringList out;
        for (int n : keyOrder)
            if (with.count(n))
                out << QString::number(n);
        return out;
    };
    const auto numbers = [&](const std::vector<ui::SourceRow> &page) {
        QStringList out;
        for (const ui::SourceRow &r : page)
            out << r.fields.at(no);
        return out;
    };
    // Persons 0, 10, ... 50 have an address, person 20 two.
    for (int i = 0; i < 60; i += 10)
        address(oids.at(i));
    address(oids.at(20));
    const std::vector<ui::SourceRow> first = rows.fetch(q, std::nullopt, ui::RowSource::Forward, true, 2);
    EXPECT_EQ(numbers(first), expected({ 0, 50 })) << "both named Name 00";

    // Between the pages person 30 loses its address and person 15 gains one.
    ui::TableRows addresses(Relate_ADDR(records()));
    ui::RowQuery byOwner;
    byOwner.key = int(addresses.keys().indexOf("DK_SOID"));
    byOwner.rangeLow = { oids.at(30) };
    const std::vector<ui::SourceRow> gone = addresses.fetch(byOwner, std::nullopt, ui::RowSource::Forward, true, 5);
    ASSERT_EQ(gone.size(), 1u);
    ASSERT_TRUE(addr.get(gone.front().id).ok());
    ASSERT_TRUE(addr.remove().ok());
    address(oids.at(15));
    ui::TableRows again(Relate_PERSON(records()));
    const std::vector<ui::SourceRow> next = again.fetch(q, first.back().key, ui::RowSource::Forward, false, 10);
    EXPECT_EQ(numbers(next), expected({ 10, 15, 20, 40 })) << "each person once";
    const std::vector<ui::SourceRow> back = again.fetch(q, next.front().key, ui::RowSource::Backward, false, 10);
    QStringList firstBack = expected({ 0, 50 });
    std::reverse(firstBack.begin(), firstBack.end());
    EXPECT_EQ(numbers(back), firstBack);
}

TEST_F(TableRowsTest, AJoinedConditionKeepsRowsWhosePartnerIsMissingBlankOrHoldsTheValue)
{
    abc::FileManager &addr = Access_ADDR(records());
    ASSERT_TRUE(addr.open().ok());
    ui::TableRows rows(Relate_PERSON(records()));
    ui::RowQuery q;
    q.key = int(rows.keys().indexOf("DK_NAME"));
    const int no = rows.indexOf("NO");
    std::map<int, QString> oids;
    for (const ui::SourceRow &r : rows.fetch(q, std::nullopt, ui::RowSource::Forward, true, 100))
        if (r.fields.at(rows.indexOf("NAME")) != u"name 07")
            oids.emplace(r.fields.at(no).toInt(), r.fields.at(rows.indexOf("OID")));
    const auto address = [&](int person, const char *line) {
        addr.PRIMEFIELDS();
        ADDR_RECORD(records()).SOID = oids.at(person);
        ADDR_RECORD(records()).LINE1 = QString::fromLatin1(line);
        ASSERT_TRUE(addr.insert().ok());
    };
    // Persons 1 to 4 have an address: blank, the value, the value in other letters, another.
    address(1, "");
    address(2, "Here");
    address(3, "HERE");
    address(4, "Else");
    rows.setJoinedCondition({ &addr, QStringLiteral("DK_SOID"), { QStringLiteral("OID") }, {}, QStringLiteral("LINE1"),
        QStringLiteral("Here") });
    std::set<int> shown;
    std::vector<ui::SourceRow> page = rows.fetch(q, std::nullopt, ui::RowSource::Forward, true, 7);
    while (!page.empty()) {
        for (const ui::SourceRow &r : page)
            shown.insert(r.fields.at(no).toInt());
        page = rows.fetch(q, page.back().key, ui::RowSource::Forward, false, 7);
    }
    EXPECT_EQ(shown.count(4), 0u);
    for (int n : { 0, 1, 2, 3, 5, 59 })
        EXPECT_EQ(shown.count(n), 1u) << n;
    EXPECT_EQ(shown.size(), 59u);
    // Without a field the condition goes.
    rows.setJoinedCondition({});
    EXPECT_EQ(rows.fetch(q, std::nullopt, ui::RowSource::Forward, true, 100).size(), 61u);
}

TEST_F(TableRowsTest, ALookupReadsThePartnersFieldBesideEachRowPageByPage)
{
    abc::FileManager &addr = Access_ADDR(records());
    abc::FileManager &people = Access_PERSON(records());
    ASSERT_TRUE(addr.open().ok());
    ui::TableRows persons(Relate_PERSON(records()));
    ui::RowQuery byName;
    byName.key = int(persons.keys().indexOf("DK_NAME"));
    std::vector<QString> oids;
    for (const ui::SourceRow &r : persons.fetch(byName, std::nullopt, ui::RowSource::Forward, true, 100))
        oids.push_back(r.fields.at(persons.indexOf("OID")));
    // Every fifth address belongs to no person; the others to persons in turn.
    for (int i = 0; i < 25; ++i) {
        addr.PRIMEFIELDS();
        ADDR_RECORD(records()).SOID = i % 5 == 4 ? QStringLiteral("nobody %1").arg(i) : oids.at(std::size_t(i));
        ADDR_RECORD(records()).LINE1 = QStringLiteral("Line %1").arg(i);
        ASSERT_TRUE(addr.insert().ok());
    }
    ui::TableRows rows(Relate_ADDR(records()));
    const int soid = rows.indexOf("SOID");
    ui::RowQuery q;
    q.key = int(rows.keys().indexOf("DK_SOID"));
    q.fields = { soid };
    q.lookups = { { &people, QStringLiteral("PK_OID"), { QStringLiteral("SOID") }, QStringLiteral("NAME") } };
    // The name a keyed read of the person finds, blank without one.
    const auto nameOf = [&](const QString &owner) {
        people.clearBuffer();
        PERSON_RECORD(records()).OID = owner;
        return people.fetch("PK_OID").ok() ? PERSON_RECORD(records()).NAME.str() : QString();
    };
    for (auto dir : { ui::RowSource::Forward, ui::RowSource::Backward }) {
        int read = 0, blank = 0;
        std::vector<ui::SourceRow> page = rows.fetch(q, std::nullopt, dir, true, 4);
        while (!page.empty()) {
            for (const ui::SourceRow &r : page) {
                ASSERT_EQ(r.lookedUp.size(), 1);
                EXPECT_EQ(r.lookedUp.front(), nameOf(r.fields.at(soid))) << r.fields.at(soid).toStdString();
                blank += r.lookedUp.front().isEmpty() ? 1 : 0;
                ++read;
            }
            page = rows.fetch(q, page.back().key, dir, false, 4);
        }
        EXPECT_EQ(read, 25);
        EXPECT_EQ(blank, 5);
    }
    // A lookup into the table read itself, or through a key it lacks, is left to the reader.
    for (const ui::RowLookup &l : { ui::RowLookup { &addr, QStringLiteral("PK_OID"), { QStringLiteral("SOID") },
                                        QStringLiteral("LINE1") },
             ui::RowLookup { &people, QStringLiteral("NO_SUCH_KEY"), { QStringLiteral("SOID") }, QStringLiteral("NAME") } }) {
        ui::RowQuery other = q;
        other.lookups = { l };
        const std::vector<ui::SourceRow> page = rows.fetch(other, std::nullopt, ui::RowSource::Forward, true, 30);
        ASSERT_EQ(page.size(), 25u);
        for (const ui::SourceRow &r : page)
            EXPECT_TRUE(r.lookedUp.isEmpty());
    }
}

TEST_F(TableRowsTest, AKeptRecordGivesTheFieldsAndTheBufferAKeyedReadGives)
{
    abc::FileManager &fm = Access_PERSON(records());
    ui::TableRows rows(Relate_PERSON(records()));
    const int name = rows.indexOf("NAME");
    ui::RowQuery q;
    q.key = int(rows.keys().indexOf("DK_NAME"));
    const std::vector<ui::SourceRow> full = rows.fetch(q, std::nullopt, ui::RowSource::Forward, true, 100);
    q.stored = true;
    q.fields = { name };
    const std::vector<ui::SourceRow> kept = rows.fetch(q, std::nullopt, ui::RowSource::Forward, true, 100);
    ASSERT_EQ(kept.size(), full.size());
    ASSERT_EQ(kept.size(), 61u);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const ui::SourceRow &r = kept[i];
        ASSERT_TRUE(r.stored);
        EXPECT_EQ(r.id, full[i].id);
        EXPECT_EQ(r.fields.at(name), full[i].fields.at(name));
        EXPECT_TRUE(r.fields.at(rows.indexOf("NO")).isEmpty()) << "converted only when asked";
        for (int f = 0; f < rows.fieldCount(); ++f)
            EXPECT_EQ(rows.text(r, f), full[i].fields.at(f)) << f;
        // The record put in the buffer is the one a read by row id puts there.
        ASSERT_TRUE(fm.get(r.id).ok());
        store::Row read;
        fm.rowOfBuffer(read);
        fm.clearBuffer();
        fm.info().fromRow(*r.stored, fm.buffer());
        store::Row taken;
        fm.rowOfBuffer(taken);
        EXPECT_TRUE(taken == read);
    }
}

} // namespace
