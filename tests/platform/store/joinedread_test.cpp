// Reads over a table and its partners in one statement: rows, pages in a partner's order, grouped sums.
#include "platform/store/joinedread.h"
#include "platform/store/connection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"

#include <gtest/gtest.h>

using fixture::ADDR;
using fixture::ADDR_Record;
using fixture::PERSON;
using fixture::PERSON_Record;
using store::JoinedRead;

namespace
{

// Tests here put a few records into two tables of one layout and an address table, describe a read
// as a JoinedRead value, and compare what comes back with short expected lists. Sources are
// numbered by their place in the read: 0 is the leading table, and the one after it is matched
// against it through its own join columns. SetUp opens the three tables in one folder, which the
// reads need, because a source from another folder is refused. The order of the inserts matters as
// well, since row ids count up from 1 in each table and appear in orders, positions and expected
// results.
class JoinedReadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both tables have the PERSON layout, so only the file name differs, and col() gives valid
        // column numbers for either of them.
        for (store::Table *t : { &people, &partners })
            ASSERT_TRUE(t->create(t == &people ? folder.path("person.tps") : folder.path("partner.tps")).ok());
        ASSERT_TRUE(people.open(folder.path("person.tps")).ok());
        ASSERT_TRUE(partners.open(folder.path("partner.tps")).ok());
        ASSERT_TRUE(addresses.create(folder.path("addr.tps")).ok());
        ASSERT_TRUE(addresses.open(folder.path("addr.tps")).ok());
    }

    // Turns a field name into its first column in the stored row. JoinedRead::column() still has
    // to add which source is meant, except where a join names a column of its own table.
    static int col(const char *field) { return PERSON::info().fields[PERSON::info().fieldIndex(field)].firstColumn; }
    static int adr(const char *field) { return ADDR::info().fields[ADDR::info().fieldIndex(field)].firstColumn; }

    // Takes the table as an argument so that one helper fills people as well as partners. Its
    // checks are EXPECT and not ASSERT because it returns a value, and ASSERT can only be used in
    // functions returning void.
    store::RowId person(store::Table &t, const char *oid, const char *name, const char *code, int no,
        const char *amount = "0")
    {
        PERSON_Record p;
        p.OID = QString::fromUtf8(oid);
        p.NAME = QString::fromUtf8(name);
        p.CODE = QString::fromUtf8(code);
        p.NO = no;
        // The parsed result is dereferenced unchecked, so the amount passed in has to be a valid
        // decimal text.
        p.AMOUNT = *rt::Decimal::parse(QString::fromLatin1(amount));
        store::Row r;
        PERSON::info().toRow(&p, r);
        store::RowId id = 0;
        EXPECT_TRUE(t.insert(r, &id).ok());
        return id;
    }

    void address(const char *soid, const char *line)
    {
        ADDR_Record a;
        // The record's own OID joins the person's OID and the line, so person "a" with line "1"
        // gets "a1". Two addresses of one person therefore need different lines to have different
        // OIDs.
        a.OID = QString::fromUtf8(soid) + QString::fromUtf8(line);
        a.SOID = QString::fromUtf8(soid);
        a.LINE1 = QString::fromUtf8(line);
        store::Row r;
        ADDR::info().toRow(&a, r);
        ASSERT_TRUE(addresses.insert(r).ok());
    }

    // Each person's name joined without case to a partner's code, in the partner's order.
    JoinedRead byPartner() const
    {
        JoinedRead j;
        // The casts are needed because this method is const while a source holds a pointer to a
        // table that can be changed. The last flag of each source is false, so the partner is
        // required and a person without one drops out of the read.
        j.sources = { { const_cast<store::Table *>(&people), {}, {}, false },
            { const_cast<store::Table *>(&partners), { { JoinedRead::column(0, col("NAME")), col("CODE"), true } }, {},
                false } };
        // The two row ids after the text make the order total: people joined to the same partner
        // still have a fixed sequence. A position in "after" has to give one value for each of
        // these three entries, in the same sequence.
        j.order = { { JoinedRead::column(1, col("CODE")), false, true }, { JoinedRead::rowId(1) },
            { JoinedRead::rowId(0) } };
        j.columns = { JoinedRead::column(0, col("OID")), JoinedRead::column(1, col("OID")) };
        return j;
    }

    // Writes each row as its cells joined by slashes, whatever their number. A blank cell stays
    // visible as two slashes in a row, as in "Bob/-100//0".
    static QStringList pairs(const std::vector<store::Row> &rows)
    {
        QStringList out;
        for (const store::Row &r : rows) {
            QStringList cells;
            for (const store::Value &v : r)
                cells << store::asText(v);
            out << cells.join(u'/');
        }
        return out;
    }

    fixture::Folder folder;
    // The tables are constructed on the session, so it has to be declared before them. Members are
    // destroyed in reverse, which ends the tables first, then the session, and the folder last.
    store::Session session;
    store::Table people { session, PERSON::info().store };
    store::Table partners { session, PERSON::info().store };
    store::Table addresses { session, ADDR::info().store };
};

// Partners P1 to P3 have row ids 1 to 3 and people a to e have 1 to 5. The position of "a/P1" is
// therefore its text, partner row 1 and person row 1, and "e/P1" differs from it only in the last
// value, 5.
TEST_F(JoinedReadTest, PagesRowsInTheirPartnersCaseBlindOrderFromAPosition)
{
    person(partners, "P1", "", "Émile", 0);
    person(partners, "P2", "", "adam", 0);
    person(partners, "P3", "", "Zoe", 0);
    person(people, "a", "ÉMILE", "", 0);
    person(people, "b", "Zoe", "", 0);
    person(people, "c", "ADAM", "", 0);
    person(people, "d", "nobody", "", 0); // no partner: not listed
    person(people, "e", "émile", "", 0);

    JoinedRead j = byPartner();
    std::vector<store::Row> rows;
    ASSERT_TRUE(store::joinedRead(j, rows).ok());
    EXPECT_EQ(pairs(rows), QStringList({ "c/P2", "a/P1", "e/P1", "b/P3" }));

    // A page of two after "a/P1" by its order values, then backward from it.
    j.after = { QStringLiteral("émile"), std::int64_t(1), std::int64_t(1) };
    j.limit = 2;
    ASSERT_TRUE(store::joinedRead(j, rows).ok());
    // The row at the position itself is left out, so the page starts with "e/P1", which ties with
    // it on the text and on the partner.
    EXPECT_EQ(pairs(rows), QStringList({ "e/P1", "b/P3" }));
    // All the order entries are turned round together, so the read walks the exact reverse of the
    // forward order from the same position.
    for (JoinedRead::Order &o : j.order)
        o.descending = true;
    // With inclusive set, the row at the position is given too, so "a/P1" comes first and "c/P2",
    // the one row before it, follows.
    j.inclusive = true;
    ASSERT_TRUE(store::joinedRead(j, rows).ok());
    EXPECT_EQ(pairs(rows), QStringList({ "a/P1", "c/P2" }));

    // Case-blind tests, any of a group: the partner's code, and not one person (a column no
    // case-insensitive key holds).
    j = byPartner();
    // Tests inside one group are alternatives, while every group has to hold. "EMILE" without its
    // accent matches no partner, "ÉMILE" matches P1 and so gives a and e, and the second group
    // then removes a, because "A" equals "a" when case is ignored.
    j.tests = { { { JoinedRead::column(1, col("CODE")), store::Condition::Cmp::Eq, QStringLiteral("EMILE"), true },
                    { JoinedRead::column(1, col("CODE")), store::Condition::Cmp::Eq, QStringLiteral("ÉMILE"), true } },
        { { JoinedRead::column(0, col("OID")), store::Condition::Cmp::Ne, QStringLiteral("A"), true } } };
    ASSERT_TRUE(store::joinedRead(j, rows).ok());
    EXPECT_EQ(pairs(rows), QStringList({ "e/P1" }));
}

TEST_F(JoinedReadTest, AnOuterPartnerOnAColumnAndAValueReadsBlankWithoutOne)
{
    person(people, "a", "Ann", "", 1, "2.50");
    person(people, "b", "Bob", "", 2, "-1");
    address("a", "1");
    address("a", "2");
    address("b", "2");
    JoinedRead j;
    // The fixed value for LINE1 belongs to the join and does not filter the finished rows. Bob has
    // only an address with line "2", so he finds no partner but is still listed, with a blank SOID
    // and row id 0.
    j.sources = { { &people, {}, {}, false },
        { &addresses, { { JoinedRead::column(0, col("OID")), adr("SOID"), false } },
            { { adr("LINE1"), QStringLiteral("1") } }, true } };
    j.order = { { JoinedRead::column(0, col("NAME")) } };
    j.columns = { JoinedRead::column(0, col("NAME")), JoinedRead::column(0, col("AMOUNT")),
        JoinedRead::column(1, adr("SOID")), JoinedRead::rowId(1) };
    std::vector<store::Row> rows;
    ASSERT_TRUE(store::joinedRead(j, rows).ok());
    ASSERT_EQ(rows.size(), 2u);
    // The amount 2.50 comes back as the whole number 250, and -1 as -100, because the column has
    // two decimal places.
    EXPECT_EQ(store::asInt(rows[0][1]), 250); // decimals scaled, as records carry them
    EXPECT_EQ(pairs(rows), QStringList({ "Ann/250/a/1", "Bob/-100//0" }));

    // The partner looked for only where the record of the read asks for one.
    j.sources[1].when = { { JoinedRead::column(0, col("NAME")), store::Condition::Cmp::Eq, QStringLiteral("Ann") } };
    ASSERT_TRUE(store::joinedRead(j, rows).ok());
    EXPECT_EQ(pairs(rows), QStringList({ "Ann/250/a/1", "Bob/-100//0" }));
    // Ann has NO 1, so no address is looked for and she loses the one she had before. Bob's NO of
    // 2 does ask for one, but he has none with line "1", so both rows end in a blank and 0.
    j.sources[1].when = { { JoinedRead::column(0, col("NO")), store::Condition::Cmp::Ne, std::int64_t(1) } };
    ASSERT_TRUE(store::joinedRead(j, rows).ok());
    EXPECT_EQ(pairs(rows), QStringList({ "Ann/250//0", "Bob/-100//0" }));
}

// A read longer than several pages gives, page after page, every row of its one statement once and in
// its order: ties on the leading order column and on a case-blind text across the pages' ends, a
// person's partners split between two pages, the range's own bounds on the leading column.
TEST_F(JoinedReadTest, PagesGoOnFromTheLastRowAndReadEachRowOnceInOrder)
{
    const char *names[] = { "ann", "Bob", "ANN", "émile", "bob", "Zed", "ÉMILE" };
    // The remainders by 7, 5 and 3 spread names, numbers and address counts independently. Every
    // third person has two addresses and so gives two rows in the joined read, which a page's end
    // can fall between.
    for (int i = 0; i < 40; ++i) {
        const QByteArray oid = QByteArray("p") + QByteArray::number(i);
        person(people, oid.constData(), names[i % 7], "", i % 5);
        for (int a = 0; a < i % 3; ++a)
            address(oid.constData(), QByteArray("a" + QByteArray::number(a)).constData());
    }
    using Cmp = store::Condition::Cmp;
    const int no = JoinedRead::column(0, col("NO"));
    const int name = JoinedRead::column(0, col("NAME"));
    JoinedRead joined;
    joined.sources = { { &people, {}, {}, false },
        { &addresses, { { JoinedRead::column(0, col("OID")), adr("SOID"), false } }, {}, true } };
    joined.tests = { { { no, Cmp::Ge, std::int64_t(1) } }, { { no, Cmp::Le, std::int64_t(3) } } };
    // NO and the case-blind name leave many ties, so the row ids of person and address follow. The
    // address id is needed to tell apart the two rows of one person; without it a position could
    // not say which of them was read last.
    joined.order = { { no }, { name, false, true }, { JoinedRead::rowId(0) }, { JoinedRead::rowId(1) } };
    joined.columns = { JoinedRead::column(0, col("OID")), JoinedRead::column(1, adr("LINE1")) };
    JoinedRead backward = joined;
    for (JoinedRead::Order &o : backward.order)
        o.descending = true;
    JoinedRead byName;
    byName.sources = { { &people, {}, {}, false } };
    // The range takes in "bob" in either spelling and "émile" in either spelling, and leaves out
    // "ann" below it and "zed", whose bound is exclusive. That makes 23 of the 40 people.
    byName.tests = { { { name, Cmp::Ge, QStringLiteral("BOB"), true } }, { { name, Cmp::Lt, QStringLiteral("zed"), true } } };
    byName.order = { { name, false, true }, { JoinedRead::rowId(0) } };
    byName.columns = { JoinedRead::column(0, col("OID")) };
    JoinedRead stored; // a table in its stored order, as a search walks it
    stored.sources = byName.sources;
    stored.where = store::Condition::compare(no, Cmp::Ne, std::int64_t(2));
    stored.order = { { JoinedRead::rowId(0) } };
    stored.columns = { JoinedRead::column(0, col("OID")), JoinedRead::rowId(0) };
    const struct {
        const char *what;
        const JoinedRead &read;
        int page;
    } cases[] = { { "joined", joined, 4 }, { "joined backward", backward, 3 }, { "case-blind", byName, 2 },
        { "stored", stored, 5 } };
    for (const auto &c : cases) {
        std::vector<store::Row> all;
        ASSERT_TRUE(store::joinedRead(c.read, all).ok()) << c.what;
        // More than three full pages are required, so that the read has to be continued several
        // times and not just once.
        ASSERT_GT(all.size(), std::size_t(3 * c.page)) << c.what;
        std::vector<store::Row> paged;
        std::vector<std::size_t> sizes;
        ASSERT_TRUE(store::joinedPages(c.read, c.page, [&](std::vector<store::Row> &rows) {
            sizes.push_back(rows.size());
            for (store::Row &r : rows)
                paged.push_back(store::Row(r.begin(), r.begin() + std::ptrdiff_t(c.read.columns.size())));
            return true;
        }).ok());
        EXPECT_EQ(pairs(paged), pairs(all)) << c.what;
        // The last page is the one that is not full, and it may be empty. The joined read has 32
        // rows, so pages of 4 give 32 / 4 + 1 = 9 calls, the ninth with no rows; backward in pages
        // of 3 it gives 11, the last with two rows.
        EXPECT_EQ(sizes.size(), all.size() / std::size_t(c.page) + 1) << c.what;
        // A page that answers false ends the read.
        int pages = 0;
        // The first call answers true (1 < 2) and the second false, so no third page is handed
        // over. Stopping this way still counts as success.
        ASSERT_TRUE(store::joinedPages(c.read, c.page, [&](std::vector<store::Row> &) { return ++pages < 2; }).ok());
        EXPECT_EQ(pages, 2) << c.what;
    }
}

TEST_F(JoinedReadTest, ReadsTheRowsOfAListOfNumbersByOneStatementWhateverItsLength)
{
    person(people, "a", "Ann", "", 1);
    person(people, "b", "Bob", "", -2);
    person(people, "c", "Cy", "", 3);
    address("a", "1");
    address("c", "1");
    JoinedRead j;
    j.sources = { { &people, {}, {}, false },
        { &addresses, { { JoinedRead::column(0, col("OID")), adr("SOID"), false } }, {}, true } };
    j.order = { { JoinedRead::rowId(0) } };
    j.columns = { JoinedRead::column(0, col("OID")) };
    // Builds one group of alternatives on a single column, so a row is taken when at least one of
    // the numbers fits.
    const auto any = [](int column, std::vector<std::int64_t> numbers, store::Condition::Cmp cmp) {
        std::vector<JoinedRead::Test> group;
        for (const std::int64_t n : numbers)
            group.push_back({ column, cmp, n });
        return group;
    };
    using Cmp = store::Condition::Cmp;
    std::vector<std::string> seen;
    // Collects the text of the statements run from here on, so the inserts above are not among
    // them.
    people.connection()->setObserver([&seen](const char *sql) { seen.emplace_back(sql); });
    // Results follow the stored order and not the list's, so { 3, -2 } gives b before c. The
    // number 1 given twice still lists a once. With Ne the alternatives 1 and 3 take every row,
    // since no number equals both.
    const struct {
        std::vector<JoinedRead::Test> group;
        QStringList oids;
    } cases[] = {
        { any(JoinedRead::column(0, col("NO")), { 3, -2 }, Cmp::Eq), { "b", "c" } },
        { any(JoinedRead::column(0, col("NO")), { 9, 1, 1, -2, 8 }, Cmp::Eq), { "a", "b" } },
        // The outer partner's row id, 0 where it has none.
        { any(JoinedRead::rowId(1), { 0, 99 }, Cmp::Eq), { "b" } },
        { any(JoinedRead::rowId(1), { 0 }, Cmp::Eq), { "b" } },
        { any(JoinedRead::column(0, col("NO")), { 1, 3 }, Cmp::Ne), { "a", "b", "c" } },
    };
    for (const auto &c : cases) {
        j.tests = { c.group };
        std::vector<store::Row> rows;
        ASSERT_TRUE(store::joinedRead(j, rows).ok());
        EXPECT_EQ(pairs(rows), c.oids) << c.group.size();
    }
    // The observer refers to the local list, which ends with this test while the connection is
    // still open, so it has to be taken off first.
    people.connection()->setObserver({});
    // On the server the lists of two and of five numbers of one column run one statement.
    ASSERT_EQ(seen.size(), 5u);
    if (people.connection()->onServer()) {
        EXPECT_EQ(seen[0], seen[1]);
    }
}

TEST_F(JoinedReadTest, ReadsTheRowsOfAListOfTextsAsTheirKeyOrTheirBytesCompareThem)
{
    person(people, "a", "Ann", "", 0);
    person(people, "b", "Bob", "", 0);
    person(people, "c", "Cy", "", 0);
    // The name holds an accented letter, double quotes, a backslash and an apostrophe, characters
    // with a meaning of their own in SQL or in quoted lists. It has to be found as plain text,
    // both with and without regard to case.
    person(people, "d", "D\xc3\xa9 \"q\" \\ o'k", "", 0);
    address("a", "1");
    address("c", "1");
    JoinedRead j;
    j.sources = { { &people, {}, {}, false },
        { &addresses, { { JoinedRead::column(0, col("OID")), adr("SOID"), false } }, {}, true } };
    j.order = { { JoinedRead::rowId(0) } };
    j.columns = { JoinedRead::column(0, col("OID")) };
    const auto any = [](int column, QStringList texts, bool noCase) {
        std::vector<JoinedRead::Test> group;
        for (const QString &t : texts)
            group.push_back({ column, store::Condition::Cmp::Eq, t, noCase });
        return group;
    };
    const int name = JoinedRead::column(0, col("NAME"));
    // The flag decides how a list compares: { "ann", "CY" } without case finds a and c, but {
    // "ann", "Cy" } by exact text finds only c, as the stored name is "Ann". In the last case
    // "bob" ignores case and finds b, while "cy" is exact and misses "Cy"; treating both alike
    // would add c or lose b.
    const struct {
        std::vector<JoinedRead::Test> group;
        QStringList oids;
    } cases[] = {
        { any(name, { "ann", "CY", "nobody" }, true), { "a", "c" } },
        { any(name, { "ann", "Cy" }, false), { "c" } },
        { any(name, { "zz", QString::fromUtf8("d\xc3\x89 \"Q\" \\ O'K") }, true), { "d" } },
        { any(name, { QString::fromUtf8("D\xc3\xa9 \"q\" \\ o'k"), "Bob" }, false), { "b", "d" } },
        // The outer partner's column, blank where it has none.
        { any(JoinedRead::column(1, adr("SOID")), { "", "A" }, true), { "a", "b", "d" } },
        // Tests of one column that differ in how they compare stay apart.
        { { { name, store::Condition::Cmp::Eq, QStringLiteral("bob"), true },
              { name, store::Condition::Cmp::Eq, QStringLiteral("cy"), false } },
            { "b" } },
    };
    for (const auto &c : cases) {
        j.tests = { c.group };
        std::vector<store::Row> rows;
        ASSERT_TRUE(store::joinedRead(j, rows).ok());
        EXPECT_EQ(pairs(rows), c.oids) << c.group.size();
    }
}

// Lyon comes first although its partner was inserted second, because its first person, a, has the
// lowest row id.
TEST_F(JoinedReadTest, SumsGroupsOfTheJoinedRowsInTheOrderOfTheirFirstRecord)
{
    person(partners, "P1", "", "Oslo", 0);
    person(partners, "P2", "", "Lyon", 0);
    person(people, "a", "lyon", "", 4, "1.25");
    person(people, "b", "OSLO", "", 1, "0.10");
    person(people, "c", "Lyon", "", 8, "2");
    person(people, "d", "Oslo", "", 0, "5"); // outside the condition
    JoinedRead j = byPartner();
    j.where = store::Condition::compare(JoinedRead::column(0, col("NO")), store::Condition::Cmp::Gt, std::int64_t(0));
    std::vector<store::GroupedRow> groups;
    ASSERT_TRUE(store::joinedSums(j, { JoinedRead::column(1, col("CODE")) },
        { JoinedRead::column(0, col("NO")), JoinedRead::column(0, col("AMOUNT")) }, groups)
                    .ok());
    ASSERT_EQ(groups.size(), 2u);
    // The group carries the partner's spelling, "Lyon", and not the "lyon" of the first person
    // joined to it.
    EXPECT_EQ(store::asText(groups[0].values[0]), "Lyon");
    EXPECT_EQ(groups[0].count, 2);
    EXPECT_EQ(groups[0].first, 1);
    // NO adds up to 4 + 8 = 12 and the amounts to 125 + 200 = 325, in the scaled form that records
    // carry.
    EXPECT_EQ(groups[0].sums, (std::vector<std::int64_t> { 12, 325 }));
    EXPECT_EQ(store::asText(groups[1].values[0]), "Oslo");
    EXPECT_EQ(groups[1].sums, (std::vector<std::int64_t> { 1, 10 }));
}

// Each sum counts only the rows its own condition takes (over either source), a column of -1 their
// number: several figures of the groups by one pass.
TEST_F(JoinedReadTest, EachSumCountsOnlyTheRowsItsConditionTakes)
{
    using Cmp = store::Condition::Cmp;
    person(partners, "P1", "", "Oslo", 0);
    person(partners, "P2", "", "Lyon", 0);
    person(people, "a", "lyon", "", 4, "1.25");
    person(people, "b", "OSLO", "", 1, "0.10");
    person(people, "c", "Lyon", "", 8, "2");
    person(people, "d", "Oslo", "", 0, "5"); // outside the condition
    JoinedRead j = byPartner();
    const int no = JoinedRead::column(0, col("NO")), amount = JoinedRead::column(0, col("AMOUNT"));
    j.where = store::Condition::compare(no, Cmp::Gt, std::int64_t(0));
    std::vector<store::GroupedRow> groups;
    // The conditions of the single sums work on top of the read's own condition, which has already
    // removed d. For Lyon, NO from 5 up takes only c (200), NO up to 4 counts only a (1), and the
    // unconditional sum is 12.
    ASSERT_TRUE(store::joinedSumsWhen(j, { JoinedRead::column(1, col("CODE")) },
        { { amount, store::Condition::compare(no, Cmp::Ge, std::int64_t(5)) },
            { -1, store::Condition::compare(no, Cmp::Le, std::int64_t(4)) }, { no, store::Condition::all() },
            { amount, store::Condition::compare(JoinedRead::column(1, col("CODE")), Cmp::Eq, QStringLiteral("Oslo")) } },
        groups)
                    .ok());
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(store::asText(groups[0].values[0]), "Lyon");
    // The group's count covers all its rows, whatever the single sums take. A sum whose condition
    // takes no row of the group is 0, like Lyon's last one, and the group is still listed.
    EXPECT_EQ(groups[0].count, 2);
    EXPECT_EQ(groups[0].sums, (std::vector<std::int64_t> { 200, 1, 12, 0 }));
    EXPECT_EQ(store::asText(groups[1].values[0]), "Oslo");
    EXPECT_EQ(groups[1].sums, (std::vector<std::int64_t> { 0, 1, 1, 10 }));
}

// The count of a read is the number of rows it gives, up to its limit, its position aside.
TEST_F(JoinedReadTest, CountsTheJoinedRowsUpToTheLimit)
{
    person(partners, "P1", "", "Émile", 0);
    person(partners, "P2", "", "adam", 0);
    person(people, "a", "ÉMILE", "", 1);
    person(people, "b", "émile", "", 2);
    person(people, "c", "ADAM", "", 3);
    person(people, "d", "nobody", "", 4);
    JoinedRead j = byPartner();
    // The two alternatives test different sources: the partner's code takes a and b, the person's
    // OID takes c. Person d has no partner and cannot count, which leaves 3.
    j.tests = { { { JoinedRead::column(1, col("CODE")), store::Condition::Cmp::Eq, QStringLiteral("émile"), true },
        { JoinedRead::column(0, col("OID")), store::Condition::Cmp::Eq, QStringLiteral("c"), false } } };
    // This position lies behind every row, so a count that respected it would be 0.
    j.after = { QStringLiteral("zzz"), std::int64_t(9), std::int64_t(9) };
    std::int64_t n = -1;
    // A limit of 0 means none and gives all 3 rows. A limit of 2 stops the count at 2, and 5 is
    // more than there are, so the count stays 3.
    for (const auto &[limit, count] : std::vector<std::pair<int, std::int64_t>> { { 0, 3 }, { 2, 2 }, { 5, 3 } }) {
        j.limit = limit;
        ASSERT_TRUE(store::joinedCount(j, n).ok());
        EXPECT_EQ(n, count) << limit;
    }
    // No person has a NO above 9. A read without rows is a success with the count 0, not an error.
    j.where = store::Condition::compare(JoinedRead::column(0, col("NO")), store::Condition::Cmp::Gt, std::int64_t(9));
    ASSERT_TRUE(store::joinedCount(j, n).ok());
    EXPECT_EQ(n, 0);
}

TEST_F(JoinedReadTest, RefusesTablesOfAnotherFolderAndColumnsOutsideTheRead)
{
    // The other table has the same layout, file name and session as people, so the folder is the
    // only thing that can cause the refusal.
    fixture::Folder other;
    store::Table there(session, PERSON::info().store);
    ASSERT_TRUE(there.create(other.path("person.tps")).ok());
    ASSERT_TRUE(there.open(other.path("person.tps")).ok());
    std::vector<store::Row> rows;
    JoinedRead j = byPartner();
    j.sources[1].table = &there;
    EXPECT_EQ(store::joinedRead(j, rows).code, store::FileNotOpen);
    j = byPartner();
    // The read has the sources 0 and 1, so source 2 does not exist. The refusal carries the same
    // code as a table of another folder.
    j.columns.push_back(JoinedRead::column(2, 0));
    EXPECT_EQ(store::joinedRead(j, rows).code, store::FileNotOpen);
    j = byPartner();
    // A join has to take its value from a source before its own. Here partner 1 would be matched
    // against a column of itself, which is refused before any row is read into the result.
    j.sources[1].on[0].read = JoinedRead::column(1, col("CODE")); // a column of its own
    EXPECT_EQ(store::joinedRead(j, rows).code, store::FileNotOpen);
}

} // namespace
