#include "platform/store/collation.h"
#include "platform/store/connection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"

#include <sqlite3.h>

#include "tests/platform/serverbackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <tuple>

using fixture::PERSON;
using fixture::PERSON_Record;
using store::Stmt;

namespace
{

class TableTest : public ::testing::Test
{
protected:
    fixture::Folder folder;
    store::Session session;
    const abc::TableInfo &info = PERSON::info();
    QString path = folder.path("person.tps");

    store::Row row(const char *name, const char *city = "", int no = 0, const char *code = "")
    {
        PERSON_Record r;
        r.OID = QString::number(++m_oid);
        r.NAME = QString::fromUtf8(name);
        r.CITY = QString::fromUtf8(city);
        r.NO = no;
        r.CODE = QString::fromUtf8(code);
        store::Row out;
        info.toRow(&r, out);
        return out;
    }
    static QString nameOf(const store::Row &r) { return store::asText(r[1]); }

    std::vector<QString> readAll(store::Table &t, int key, store::Cursor::Direction dir = store::Cursor::Forward)
    {
        store::Cursor c(t, key);
        c.reset(dir);
        std::vector<QString> out;
        store::Row r;
        store::RowId id;
        while (c.next(r, id).ok())
            out.push_back(nameOf(r));
        return out;
    }

    int m_oid = 0;
};

TEST_F(TableTest, OpenOfAMissingTableIsFileNotFoundUntilCreated)
{
    store::Table t(session, info.store);
    EXPECT_EQ(t.open(path).code, store::FileNotFound);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    EXPECT_EQ(t.open(path).code, store::FileAlreadyOpen);
    EXPECT_EQ(QFileInfo::exists(folder.path("kestrova.db")), !testsupport::onServer());
}

TEST_F(TableTest, CaseInsensitiveKeyOrdersAccentedCapitalsAndIgnoresTrailingBlanks)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    for (const char *n : { "Eve", "Émile", "adam", "ÉLODIE  ", "Zoë", "eli", "Ödön" })
        ASSERT_TRUE(t.insert(row(n)).ok());
    const int key = info.keyIndex("DK_NAME");
    const std::vector<QString> expect = { "adam", "eli", "ÉLODIE", "Émile", "Eve", "Ödön", "Zoë" };
    EXPECT_EQ(readAll(t, key), expect);
    std::vector<QString> back(expect.rbegin(), expect.rend());
    EXPECT_EQ(readAll(t, key, store::Cursor::Backward), back);

    // A fetch by key finds the record whatever its case and trailing blanks.
    store::Row found;
    store::RowId id;
    ASSERT_TRUE(t.fetch(key, row("émile   "), found, id).ok());
    EXPECT_EQ(nameOf(found), QStringLiteral("Émile"));
}

TEST_F(TableTest, CountEqualCountsTheExactTextsOfAColumnACaseBlindKeyHolds)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    for (const char *n : { "Émile", "émile", "EMILE", "Eve", "Eve" })
        ASSERT_TRUE(t.insert(row(n)).ok());
    const int name = info.fields[info.fieldIndex("NAME")].firstColumn;
    const struct {
        const char *value;
        std::int64_t count;
    } cases[] = { { "Émile", 1 }, { "émile", 1 }, { "Eve", 2 }, { "eve", 0 }, { "Nobody", 0 } };
    for (const auto &c : cases) {
        std::int64_t n = -1;
        ASSERT_TRUE(t.countEqual(name, QString::fromUtf8(c.value), n).ok());
        EXPECT_EQ(n, c.count) << c.value;
    }
}

// The same on either engine: SQLite compares by our collation, the server by sort keys in "C" order.
TEST_F(TableTest, CaseInsensitiveKeysOrderAndCollideExactlyAsTheCollation)
{
    const std::vector<QString> words = { QStringLiteral("straße"), QStringLiteral("STRASSE"), QStringLiteral("Strasse  "),
        QStringLiteral("ﬁsh"), QStringLiteral("fish"), QStringLiteral("FISH"), QStringLiteral("Ĳssel"),
        QStringLiteral("IJssel"), QStringLiteral("ijssel"), QStringLiteral("Ωμέγα"), QStringLiteral("ωμεγα"),
        QStringLiteral("ΩΜΕΓΑ"), QStringLiteral("ς"), QStringLiteral("Σ"), QStringLiteral("Émile"), QStringLiteral("emile"),
        QStringLiteral("Eve"), QStringLiteral("trail  "), QStringLiteral("Trail"), QStringLiteral("10"), QStringLiteral("9"),
        QStringLiteral("09"), QStringLiteral("Zoë"), QStringLiteral("zoe"), QStringLiteral("İstanbul"),
        QStringLiteral("istanbul"), QStringLiteral("ﬀ"), QStringLiteral("ff"), QString::fromUtf8("a\u0301"),
        QStringLiteral("á") };
    const auto clip = [](QString w) {
        while (w.endsWith(u' '))
            w.chop(1);
        return w;
    };
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    // Order: a duplicate key reads equal names in the order they came.
    for (const QString &w : words)
        ASSERT_TRUE(t.insert(row(w.toUtf8().constData())).ok());
    std::vector<QString> expect;
    for (const QString &w : words)
        expect.push_back(clip(w));
    std::stable_sort(expect.begin(), expect.end(),
        [](const QString &a, const QString &b) { return store::compareNoCase(a, b) < 0; });
    EXPECT_EQ(readAll(t, info.keyIndex("DK_NAME")), expect);
    std::vector<QString> back(expect.rbegin(), expect.rend());
    EXPECT_EQ(readAll(t, info.keyIndex("DK_NAME"), store::Cursor::Backward), back);

    // Collisions: a unique key refuses exactly the codes equal to one it holds, and a fetch by any
    // of them finds that one.
    store::Table codes(session, info.store);
    const QString codesPath = folder.path("codes.tps");
    ASSERT_TRUE(codes.create(codesPath).ok());
    ASSERT_TRUE(codes.open(codesPath).ok());
    const int pk = info.keyIndex("PK_CODE");
    std::vector<QString> kept;
    for (const QString &w : words) {
        const bool taken = std::any_of(
            kept.begin(), kept.end(), [&](const QString &k) { return store::compareNoCase(k, w) == 0; });
        const store::Error e = codes.insert(row("x", "", 0, w.toUtf8().constData()));
        EXPECT_EQ(e.code, taken ? store::DuplicateKey : store::NoError) << w.toStdString();
        if (e.ok())
            kept.push_back(clip(w));
    }
    for (const QString &w : words) {
        store::Row found;
        store::RowId id;
        ASSERT_TRUE(codes.fetch(pk, row("x", "", 0, w.toUtf8().constData()), found, id).ok()) << w.toStdString();
        EXPECT_EQ(store::compareNoCase(store::asText(found[info.fieldIndex("CODE")]), w), 0) << w.toStdString();
    }
}

// A server ends a unit at the first statement that fails outside a savepoint; its commit then
// rolls back and must say so rather than report the records kept.
TEST_F(TableTest, AUnitTheServerEndedIsNotReportedAsCommitted)
{
    if (!testsupport::onServer())
        GTEST_SKIP() << "SQLite keeps a unit over a failed statement";
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    {
        store::Transaction tx(session);
        ASSERT_TRUE(t.insert(row("kept?")).ok());
        EXPECT_TRUE(t.connection()->exec("SELECT no_such_column FROM person").code);
        EXPECT_EQ(tx.commit().code, store::FileSystemError);
    }
    std::int64_t n = -1;
    ASSERT_TRUE(t.count(n).ok());
    EXPECT_EQ(n, 0);
    // The connection is fit for the next unit.
    store::Transaction next(session);
    ASSERT_TRUE(t.insert(row("next")).ok());
    EXPECT_TRUE(next.commit().ok());
}

TEST_F(TableTest, DuplicatesReadInInsertionOrderAcrossBatches)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    store::Transaction tx(session);
    for (int i = 0; i < 1500; ++i)
        ASSERT_TRUE(t.insert(row(i % 2 ? "same" : "SAME", "", i)).ok());
    ASSERT_TRUE(tx.commit().ok());
    store::Cursor c(t, info.keyIndex("DK_NAME"));
    c.reset(store::Cursor::Forward);
    store::Row r;
    store::RowId id, last = 0;
    int n = 0;
    while (n < 2000 && c.next(r, id).ok()) {
        ASSERT_GT(id, last) << n;
        last = id;
        ++n;
    }
    EXPECT_EQ(n, 1500);
}

TEST_F(TableTest, DescendingComponentAndPartialKeySeek)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    ASSERT_TRUE(t.insert(row("a1", "Bonn", 1)).ok());
    ASSERT_TRUE(t.insert(row("a3", "Bonn", 3)).ok());
    ASSERT_TRUE(t.insert(row("a2", "Bonn", 2)).ok());
    ASSERT_TRUE(t.insert(row("b1", "Cork", 1)).ok());
    ASSERT_TRUE(t.insert(row("z1", "Aden", 9)).ok());
    const int key = info.keyIndex("DK_CITY"); // CITY, -NO
    EXPECT_EQ(readAll(t, key), (std::vector<QString> { "z1", "a3", "a2", "a1", "b1" }));

    auto seek = [&](const char *city, int no, int comps, store::Cursor::Direction d) {
        store::Cursor c(t, key);
        c.seek(row("", city, no), comps, d);
        std::vector<QString> out;
        store::Row r;
        store::RowId id;
        while (c.next(r, id).ok())
            out.push_back(nameOf(r));
        return out;
    };
    EXPECT_EQ(seek("Bonn", 0, 1, store::Cursor::Forward), (std::vector<QString> { "a3", "a2", "a1", "b1" }));
    EXPECT_EQ(seek("Bonn", 2, 2, store::Cursor::Forward), (std::vector<QString> { "a2", "a1", "b1" }));
    EXPECT_EQ(seek("Bonn", 2, 2, store::Cursor::Backward), (std::vector<QString> { "a2", "a3", "z1" }));
    // Character 255 as the highest value: no upper bound.
    const QByteArray high = QString(3, QChar(0xFF)).toUtf8();
    EXPECT_EQ(seek("Bonn", 0, 0, store::Cursor::Forward).size(), 5u);
    EXPECT_TRUE(seek(high.constData(), 0, 1, store::Cursor::Forward).empty());
    EXPECT_EQ(seek(high.constData(), 0, 1, store::Cursor::Backward).size(), 5u);
    EXPECT_EQ(seek("Bonn", 0, 1, store::Cursor::Backward), (std::vector<QString> { "a1", "a2", "a3", "z1" }));
}

TEST_F(TableTest, OptionalKeyLeavesBlankRecordsOut)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    ASSERT_TRUE(t.insert(row("one", "", 0, "")).ok());
    ASSERT_TRUE(t.insert(row("two", "", 0, "")).ok()); // a second blank code is no duplicate
    ASSERT_TRUE(t.insert(row("three", "", 0, "X1")).ok());
    EXPECT_EQ(readAll(t, info.keyIndex("PK_CODE")), (std::vector<QString> { "three" }));
    store::Row found;
    store::RowId id;
    EXPECT_EQ(t.fetch(info.keyIndex("PK_CODE"), row("", "", 0, ""), found, id).code, store::RecordNotFound);
    // Keys that are not optional index blank records too.
    EXPECT_EQ(readAll(t, info.keyIndex("DK_CITY")).size(), 3u);
}

TEST_F(TableTest, DuplicateIsRefusedWithTheKeysDescription)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    ASSERT_TRUE(t.insert(row("one", "", 0, "abc")).ok());
    store::Error e = t.insert(row("two", "", 0, "ABC "));
    EXPECT_EQ(e.code, store::DuplicateKey);
    EXPECT_EQ(e.text(), QStringLiteral("Creates Duplicate Key"));
    EXPECT_EQ(e.key, QStringLiteral("PER:pk_code"));
    // The engine's words name the key and the value as typed (never the server's sort bytes).
    EXPECT_TRUE(e.driverText.contains(QStringLiteral("PER:pk_code already holds ABC"))) << e.driverText.toStdString();
    EXPECT_FALSE(e.driverText.contains(QStringLiteral("\\x"))) << e.driverText.toStdString();
    // The key met is the one named, whichever of the table's keys it is.
    store::Row again = row("three", "", 0, "xyz");
    again[0] = QStringLiteral("1");
    e = t.insert(again);
    EXPECT_EQ(e.code, store::DuplicateKey);
    EXPECT_EQ(e.key, QStringLiteral("PER:pk_oid"));
    EXPECT_TRUE(e.driverText.contains(QStringLiteral("already holds 1"))) << e.driverText.toStdString();
    std::int64_t n = 0;
    ASSERT_TRUE(t.count(n).ok());
    EXPECT_EQ(n, 1);
}

TEST_F(TableTest, TextsAreStoredWithoutTrailingBlanksAndNeverNull)
{
    KM_SQLITE_ONLY();
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    store::Row r = row("padded   ");
    r[1] = QStringLiteral("padded   ");
    ASSERT_TRUE(t.insert(r).ok());
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(folder.path("kestrova.db").toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "SELECT NAME, typeof(CODE), typeof(NO), CODE FROM person", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)), "padded");
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)), "text");
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(s, 2)), "integer");
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(s, 3)), "");
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(TableTest, ChangedLayoutIsRefusedWith47)
{
    {
        store::Table t(session, info.store);
        ASSERT_TRUE(t.create(path).ok());
    }
    // The same file opened with another table's layout.
    store::Table other(session, fixture::ADDR::info().store);
    EXPECT_EQ(other.open(path).code, store::InvalidRecordDeclaration);
}

TEST_F(TableTest, MissingOrAlteredIndexAsksForARebuild)
{
    KM_SQLITE_ONLY();
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    ASSERT_TRUE(t.insert(row("x", "", 0, "c1")).ok());
    t.close();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(folder.path("kestrova.db").toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP INDEX \"person__pk_code\"", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    store::Session fresh;
    store::Table t2(fresh, info.store);
    EXPECT_EQ(t2.open(path).code, store::KeysMustBeRebuilt);
    ASSERT_TRUE(t2.rebuildKeys(path).ok());
    ASSERT_TRUE(t2.open(path).ok());
    EXPECT_EQ(t2.insert(row("y", "", 0, "C1")).code, store::DuplicateKey);
}

// One table's definition as an earlier version had it and as a later one has it: the same layout,
// its keys grown by a case-blind key on a text column that no case-blind key held before.
const store::ColumnDef kGrownColumns[] = {
    { "OID", store::ColumnType::Text, 16, 0, 0, 0 },
    { "NAME", store::ColumnType::Text, 40, 0, 1, 0 },
    { "NO", store::ColumnType::Int, 9, 0, 2, 0 },
};
const store::KeyPart kGrownOid[] = { { 0, false } };
const store::KeyPart kGrownName[] = { { 1, false } };
const store::KeyDef kGrownOidKey = { "PK_OID", "GRO:pk_oid", store::KeyUnique | store::KeyNoCase | store::KeyPrimary,
    kGrownOid, 1 };
const store::KeyDef kEarlierKeys[] = { kGrownOidKey };
const store::KeyDef kLaterKeys[] = { kGrownOidKey, { "DK_NAME", "GRO:dk_name", store::KeyNoCase, kGrownName, 1 } };
const store::KeyDef kUniqueKeys[] = { kGrownOidKey,
    { "PK_NAME", "GRO:pk_name", store::KeyUnique | store::KeyNoCase, kGrownName, 1 } };
const store::KeyDef kDynamicKeys[] = { kGrownOidKey, { "DYN", "GRO:dyn", store::KeyNoCase | store::KeyDynamic, nullptr, 0 } };
template <std::size_t N> store::TableDef grownDef(const store::KeyDef (&keys)[N])
{
    return { "GRO", "grown", kGrownColumns, 3, keys, int(N), "grown-1" };
}
const store::TableDef kEarlier = grownDef(kEarlierKeys), kLater = grownDef(kLaterKeys),
                      kUnique = grownDef(kUniqueKeys), kDynamic = grownDef(kDynamicKeys);

store::Row grownRow(int oid, const QString &name)
{
    return { QStringLiteral("o%1").arg(oid), name, std::int64_t(oid) };
}

std::vector<QString> inNoCaseOrder(std::vector<QString> names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return store::compareNoCase(a, b) < 0;
    });
    return names;
}

// Whether the server's table holds the sort-key column of NAME (SQLite has none).
bool storesNameKey(store::Table &t)
{
    Stmt s = t.connection()->prepare("SELECT count(*) FROM pg_catalog.pg_attribute WHERE attrelid = to_regclass("
                                     "format('%I.%I', current_schema(), 'grown')) AND attname = 'NAME__k'");
    return s && s.step() == store::StepRow && s.integer(0) > 0;
}

// Mixed-case and accented names, many equal as the key compares them, over more than one slice of
// the rebuild's fill.
std::vector<QString> grownNames()
{
    const char *words[] = { "Émile", "emile", "adam", "ÉLODIE", "Zoë", "zoe", "Ödön", "straße", "STRASSE", "ǅemal",
        "eve", "Ωμέγα", "", "b" };
    std::vector<QString> names;
    for (int i = 0; i < 1100; ++i)
        names.push_back(QString::fromUtf8(words[i % 14]) + (i % 3 ? QStringLiteral(" %1").arg(i % 5) : QString()));
    return names;
}

TEST_F(TableTest, AKeyThatBecameCaseBlindOnATextColumnIsBuiltWithItsSortKeysFilled)
{
    std::vector<QString> names = grownNames();
    {
        store::Table earlier(session, kEarlier);
        ASSERT_TRUE(earlier.create(path).ok());
        ASSERT_TRUE(earlier.open(path).ok());
        std::vector<store::Row> rows;
        for (std::size_t i = 0; i < names.size(); ++i)
            rows.push_back(grownRow(int(i), names[i]));
        ASSERT_TRUE(earlier.insertSlice(rows).ok());
        if (testsupport::onServer())
            EXPECT_FALSE(storesNameKey(earlier));
    }
    store::Session later;
    store::Table t(later, kLater);
    EXPECT_EQ(t.open(path).code, store::KeysMustBeRebuilt);
    ASSERT_TRUE(t.rebuildKeys(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    const int key = 1;
    EXPECT_EQ(readAll(t, key), inNoCaseOrder(names));

    // Adds and changes after it carry the key, and the key the table had still finds any case.
    store::RowId id = 0;
    ASSERT_TRUE(t.insert(grownRow(5000, QStringLiteral("ärger")), &id).ok());
    names.push_back(QStringLiteral("ärger"));
    ASSERT_TRUE(t.update(id, grownRow(5000, QStringLiteral("Zürich"))).ok());
    names.back() = QStringLiteral("Zürich");
    store::Row found;
    ASSERT_TRUE(t.fetch(0, grownRow(0, QString()), found, id).ok());
    ASSERT_TRUE(t.update(id, grownRow(0, QStringLiteral("AARON"))).ok());
    names.front() = QStringLiteral("AARON");
    EXPECT_EQ(readAll(t, key), inNoCaseOrder(names));
    ASSERT_TRUE(t.fetch(0, { QStringLiteral("O17"), QString(), std::int64_t(0) }, found, id).ok());
    EXPECT_EQ(store::asInt(found[2]), 17);

    // Another workstation's rebuild after this one finds nothing to add.
    store::Session other;
    store::Table again(other, kLater);
    ASSERT_TRUE(again.rebuildKeys(path).ok());
    ASSERT_TRUE(again.open(path).ok());
    EXPECT_EQ(readAll(again, key), inNoCaseOrder(names));
}

TEST_F(TableTest, ARebuildThatFailsLeavesTheTableAsItWas)
{
    {
        store::Table earlier(session, kEarlier);
        ASSERT_TRUE(earlier.create(path).ok());
        ASSERT_TRUE(earlier.open(path).ok());
        int oid = 0;
        for (const char *n : { "Émile", "x", "ÉMILE" })
            ASSERT_TRUE(earlier.insert(grownRow(++oid, QString::fromUtf8(n))).ok());
    }
    store::Session later;
    store::Table unique(later, kUnique);
    EXPECT_EQ(unique.open(path).code, store::KeysMustBeRebuilt);
    const store::Error e = unique.rebuildKeys(path);
    EXPECT_EQ(e.code, store::DuplicateKey);
    EXPECT_EQ(e.key, QStringLiteral("GRO:pk_name"));
    store::Table earlier(later, kEarlier);
    ASSERT_TRUE(earlier.open(path).ok());
    if (testsupport::onServer())
        EXPECT_FALSE(storesNameKey(earlier));
    std::int64_t n = 0;
    ASSERT_TRUE(earlier.count(n).ok());
    EXPECT_EQ(n, 3);
    EXPECT_EQ(unique.open(path).code, store::KeysMustBeRebuilt);
}

// A case-blind dynamic key may order by any text column: on the server the open asks for the
// rebuild that gives every one its sort key, though each declared index is there.
TEST_F(TableTest, ADynamicCaseBlindKeyAsksForTheSortKeysItCanOrderBy)
{
    const std::vector<QString> names = { QStringLiteral("b"), QStringLiteral("Émile"), QStringLiteral("A"),
        QStringLiteral("emile"), QStringLiteral("a") };
    {
        store::Table earlier(session, kEarlier);
        ASSERT_TRUE(earlier.create(path).ok());
        ASSERT_TRUE(earlier.open(path).ok());
        for (std::size_t i = 0; i < names.size(); ++i)
            ASSERT_TRUE(earlier.insert(grownRow(int(i), names[i])).ok());
    }
    store::Session later;
    store::Table t(later, kDynamic);
    const store::Error opened = t.open(path);
    if (testsupport::onServer()) {
        EXPECT_EQ(opened.code, store::KeysMustBeRebuilt);
        ASSERT_TRUE(t.rebuildKeys(path).ok());
        ASSERT_TRUE(t.open(path).ok());
    } else {
        ASSERT_TRUE(opened.ok());
    }
    ASSERT_TRUE(t.buildDynamicKey(1, { { 1, false } }).ok());
    EXPECT_EQ(readAll(t, 1), inNoCaseOrder(names));
}

TEST_F(TableTest, ARebuildThatMeetsDuplicatesFailsWithTheKey)
{
    KM_SQLITE_ONLY();
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    t.close();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(folder.path("kestrova.db").toUtf8().constData(), &db), SQLITE_OK);
    store::registerCollation(db);
    ASSERT_EQ(
        sqlite3_exec(db, "DROP INDEX \"person__pk_code\"; INSERT INTO person(OID, CODE) VALUES('1','a'),('2','A')",
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    store::Session fresh;
    store::Table t2(fresh, info.store);
    store::Error e = t2.rebuildKeys(path);
    EXPECT_EQ(e.code, store::DuplicateKey);
    EXPECT_EQ(e.key, QStringLiteral("PER:pk_code"));
}

TEST_F(TableTest, DiskFullIsError90AndTheTransactionLeavesNothing)
{
    KM_SQLITE_ONLY();
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    ASSERT_TRUE(t.insert(row("kept")).ok());
    // A database that may not grow any more stands for a full disk.
    std::int64_t pages = 0;
    {
        sqlite3 *db = t.connection()->db();
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &s, nullptr);
        sqlite3_step(s);
        pages = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        const std::string sql = "PRAGMA max_page_count=" + std::to_string(pages + 2);
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    store::Error e;
    {
        store::Transaction tx(session);
        ASSERT_TRUE(tx.ok());
        for (int i = 0; i < 5000 && e.ok(); ++i) {
            store::Row r = row("filler");
            r[11] = QString(150, QLatin1Char('x'));
            e = t.insert(r);
        }
    }
    EXPECT_EQ(e.code, store::FileSystemError);
    EXPECT_FALSE(e.driverText.isEmpty());
    std::int64_t n = 0;
    ASSERT_TRUE(t.count(n).ok());
    EXPECT_EQ(n, 1);
}

TEST_F(TableTest, DynamicKeyIsBuiltAtRunTime)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    ASSERT_TRUE(t.insert(row("b", "", 2)).ok());
    ASSERT_TRUE(t.insert(row("a", "", 2)).ok());
    ASSERT_TRUE(t.insert(row("c", "", 1)).ok());
    const int key = info.keyIndex("dyn_ix");
    ASSERT_TRUE(t.buildDynamicKey(key, { { 4, true }, { 1, false } }).ok());
    EXPECT_EQ(readAll(t, key), (std::vector<QString> { "a", "b", "c" }));
    t.close();
    // The dynamic key's index does not make the file need a rebuild.
    EXPECT_TRUE(t.open(path).ok());
}

// A key number the table does not have (a name the dictionary does not know gives -1) reads no
// record in no order: the cursor fails with the file error and a fetch finds nothing.
TEST_F(TableTest, AKeyNumberTheTableDoesNotHaveReadsNothing)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    ASSERT_TRUE(t.insert(row("a")).ok());
    for (const int key : { info.keyIndex("PER:DK_NAME"), info.store.keyCount }) {
        store::Cursor c(t, key);
        c.reset(store::Cursor::Forward);
        store::Row r;
        store::RowId id = 0;
        const store::Error e = c.next(r, id);
        EXPECT_EQ(e.code, store::FileSystemError) << key;
        EXPECT_EQ(e.file, path);
        EXPECT_EQ(t.fetch(key, row("a"), r, id).code, store::RecordNotFound) << key;
    }
}

// Two windows order one table by dynamic keys of their own: each has its own index, which goes
// with the window's table.
TEST_F(TableTest, EachSessionsDynamicKeyHasAnIndexOfItsOwn)
{
    KM_SQLITE_ONLY();
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    ASSERT_TRUE(t.insert(row("b", "", 1)).ok());
    ASSERT_TRUE(t.insert(row("a", "", 2)).ok());
    const int key = info.keyIndex("dyn_ix");
    auto dynamicIndexes = [&] {
        Stmt q = t.connection()->prepare(
            "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'person__dyn_ix__%'");
        return q.step() == SQLITE_ROW ? sqlite3_column_int(q.get(), 0) : -1;
    };
    ASSERT_TRUE(t.buildDynamicKey(key, { { 4, true } }).ok());
    {
        store::Session otherSession;
        store::Table other(otherSession, info.store);
        ASSERT_TRUE(other.open(path).ok());
        ASSERT_TRUE(other.buildDynamicKey(key, { { 1, false } }).ok());
        EXPECT_EQ(dynamicIndexes(), 2);
        EXPECT_EQ(readAll(other, key), (std::vector<QString> { "a", "b" }));
        EXPECT_EQ(readAll(t, key), (std::vector<QString> { "a", "b" }));
    }
    EXPECT_EQ(dynamicIndexes(), 1) << "the other window's index went with its table";
}

// Reading on from a position seeks to the key and row id, also inside a run of equal keys, in
// both directions.
TEST_F(TableTest, SeekingAtAPositionInARunOfEqualKeys)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    std::vector<store::RowId> ids;
    for (int i = 0; i < 40; ++i) {
        store::RowId id = 0;
        ASSERT_TRUE(t.insert(row("same"), &id).ok());
        ids.push_back(id);
    }
    ASSERT_TRUE(t.insert(row("zed")).ok());
    const int key = info.keyIndex("DK_NAME");
    const store::Row at = row("same");
    struct Case {
        bool inclusive;
        store::Cursor::Direction dir;
        store::RowId expected;
    };
    for (const Case &c :
        { Case { false, store::Cursor::Forward, ids[21] }, Case { true, store::Cursor::Forward, ids[20] },
            Case { false, store::Cursor::Backward, ids[19] }, Case { true, store::Cursor::Backward, ids[20] } }) {
        store::Cursor cur(t, key);
        cur.seekAt(at, ids[20], c.inclusive, c.dir);
        store::Row r;
        store::RowId id = 0;
        ASSERT_TRUE(cur.next(r, id).ok());
        EXPECT_EQ(id, c.expected) << c.inclusive << " " << int(c.dir);
    }
    store::Cursor cur(t, key);
    cur.seekAt(at, ids[39], false, store::Cursor::Forward);
    store::Row r;
    store::RowId id = 0;
    ASSERT_TRUE(cur.next(r, id).ok());
    EXPECT_EQ(nameOf(r), QStringLiteral("zed"));
}

// A walk from any record of a key of two case-blind components, either way, taking the record in
// or not, within bounds on the first component or none, and across small batches, reads what the
// whole walk has after (or before) it, in the same order.
TEST_F(TableTest, AWalkFromAnyPositionReadsWhatTheWholeWalkHasPastIt)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    const std::size_t src = std::size_t(info.fields[info.fieldIndex("SRC")].firstColumn);
    // Rows added out of key order, so that the row ids do not follow it; runs equal without case.
    for (const char *name : { "same", "Zed", "ann", "same", "bob", "Ann", "same" })
        for (const char *source : { "MCR", "mca", "ZZ", "MCA", "ab" }) {
            store::Row r = row(name);
            r[src] = QString::fromLatin1(source);
            ASSERT_TRUE(t.insert(r).ok());
        }
    const int key = info.keyIndex("DK_SRC_NAME");
    struct Read {
        store::RowId id;
        store::Row row;
    };
    std::vector<Read> all;
    {
        store::Cursor c(t, key);
        c.reset(store::Cursor::Forward);
        Read r;
        while (c.next(r.row, r.id).ok())
            all.push_back(r);
    }
    ASSERT_EQ(all.size(), 35u);
    // The bounds hold "mca" up to "MCR", between the others: positions before, in and after them.
    const auto inBounds = [&](const Read &r) {
        const QString s = store::asText(r.row[src]).toUpper();
        return s == u"MCA" || s == u"MCR";
    };
    const std::vector<store::Cursor::Bound> bounds { { 0, false, true, QStringLiteral("MCA") },
        { 0, true, true, QStringLiteral("mcr") } };
    for (bool bounded : { false, true })
        for (std::size_t at = 0; at < all.size(); ++at)
            for (bool inclusive : { false, true })
                for (store::Cursor::Direction dir : { store::Cursor::Forward, store::Cursor::Backward }) {
                    std::vector<store::RowId> expected;
                    const bool fwd = dir == store::Cursor::Forward;
                    for (std::size_t i = 0; i < all.size(); ++i) {
                        const std::size_t j = fwd ? i : all.size() - 1 - i;
                        const bool past = fwd ? (j > at || (inclusive && j == at)) : (j < at || (inclusive && j == at));
                        if (past && (!bounded || inBounds(all[j])))
                            expected.push_back(all[j].id);
                    }
                    store::Cursor c(t, key);
                    c.setFirstBatch(2);
                    if (bounded)
                        c.setBounds(bounds);
                    c.seekAt(all[at].row, all[at].id, inclusive, dir);
                    std::vector<store::RowId> got;
                    Read r;
                    while (c.next(r.row, r.id).ok())
                        got.push_back(r.id);
                    EXPECT_EQ(got, expected) << "from " << at << (inclusive ? " taking it in" : "")
                                             << (fwd ? " forward" : " backward") << (bounded ? " bounded" : "");
                }
    // A seek on the first component alone takes in every record equal to it, either way.
    for (const char *source : { "mcr", "MCA" })
        for (store::Cursor::Direction dir : { store::Cursor::Forward, store::Cursor::Backward }) {
            const bool fwd = dir == store::Cursor::Forward;
            std::vector<store::RowId> expected;
            bool reached = false;
            for (std::size_t i = 0; i < all.size(); ++i) {
                const Read &r = all[fwd ? i : all.size() - 1 - i];
                reached = reached || store::asText(r.row[src]).compare(QLatin1String(source), Qt::CaseInsensitive) == 0;
                if (reached)
                    expected.push_back(r.id);
            }
            store::Row at = row("");
            at[src] = QString::fromLatin1(source);
            store::Cursor c(t, key);
            c.setFirstBatch(3);
            c.seek(at, 1, dir);
            std::vector<store::RowId> got;
            Read r;
            while (c.next(r.row, r.id).ok())
                got.push_back(r.id);
            EXPECT_EQ(got, expected) << source << (fwd ? " forward" : " backward");
        }
}

TEST_F(TableTest, PairedRangeReadsARunOfEqualKeysPageByPageWithEachRecordsPartner)
{
    store::Table people(session, info.store);
    store::Table addr(session, fixture::ADDR::info().store);
    ASSERT_TRUE(people.create(path).ok());
    ASSERT_TRUE(addr.create(folder.path("addr.tps")).ok());
    ASSERT_TRUE(people.open(path).ok());
    ASSERT_TRUE(addr.open(folder.path("addr.tps")).ok());
    const abc::TableInfo &a = fixture::ADDR::info();
    ASSERT_TRUE(people.insert(row("alpha", "k")).ok());
    std::vector<store::RowId> ids;
    for (int i = 0; i < 25; ++i) {
        store::RowId id = 0;
        ASSERT_TRUE(people.insert(row(i % 3 ? "same" : "SAME", "k", i), &id).ok());
        ids.push_back(id);
        if (i % 2) {
            // The partner: the person's OID and its city, in another case.
            store::Row r(a.store.columnCount, store::Value(QString()));
            r[a.fieldIndex("OID")] = QStringLiteral("A%1").arg(i);
            r[a.fieldIndex("SOID")] = QString::number(m_oid);
            r[a.fieldIndex("LINE1")] = QStringLiteral("K");
            ASSERT_TRUE(addr.insert(r).ok());
        }
    }
    ASSERT_TRUE(people.insert(row("zed", "k")).ok());
    store::Table::Partner partner;
    partner.other = &addr;
    partner.on
        = { { info.fieldIndex("OID"), a.fieldIndex("SOID") }, { info.fieldIndex("CITY"), a.fieldIndex("LINE1") } };
    std::vector<store::RowId> read;
    std::vector<store::Table::Paired> page;
    store::Table::Paired after;
    bool started = false;
    for (int pages = 0; pages < 10; ++pages) {
        ASSERT_TRUE(people
                        .pairedRange(partner, info.keyIndex("DK_NAME"), store::Value(QStringLiteral("b")),
                            store::Value(QStringLiteral("t")), started ? &after : nullptr, 10, page)
                        .ok());
        if (page.empty())
            break;
        started = true;
        after = page.back();
        for (const store::Table::Paired &p : page) {
            const int no = int(store::asInt(p.row[info.fieldIndex("NO")]));
            read.push_back(p.rowid);
            EXPECT_EQ(p.found, no % 2 == 1) << no;
            if (p.found) {
                EXPECT_EQ(store::asText(p.partner[a.fieldIndex("LINE1")]), QStringLiteral("K"));
            }
        }
    }
    EXPECT_EQ(read, ids);
}

// One count of the records meeting a condition that have no partner holding a given value: a partner
// holding another value does not count, and the value and the join compare without regard to case.
TEST_F(TableTest, CountWithoutPartnerLeavesOutTheRecordsWithAPartnerHoldingTheValue)
{
    store::Table people(session, info.store);
    store::Table addr(session, fixture::ADDR::info().store);
    ASSERT_TRUE(people.create(path).ok());
    ASSERT_TRUE(addr.create(folder.path("addr.tps")).ok());
    ASSERT_TRUE(people.open(path).ok());
    ASSERT_TRUE(addr.open(folder.path("addr.tps")).ok());
    const abc::TableInfo &a = fixture::ADDR::info();
    // Person i in city "k" (every third elsewhere); i % 4 == 1 has a partner holding "list",
    // i % 4 == 2 one holding "other".
    int expected = 0;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(people.insert(row("p", i % 3 ? "k" : "x", i)).ok());
        if (i % 4 == 1 || i % 4 == 2) {
            store::Row r(a.store.columnCount, store::Value(QString()));
            r[a.fieldIndex("OID")] = QStringLiteral("A%1").arg(i);
            r[a.fieldIndex("SOID")] = QString::number(m_oid);
            r[a.fieldIndex("LINE1")] = i % 4 == 1 ? QStringLiteral("LIST") : QStringLiteral("other");
            ASSERT_TRUE(addr.insert(r).ok());
        }
        if (i % 3 && i % 4 != 1)
            ++expected;
    }
    store::Table::Partner partner;
    partner.other = &addr;
    partner.on = { { info.fieldIndex("OID"), a.fieldIndex("SOID") } };
    const store::Condition inK
        = store::Condition::compare(info.fieldIndex("CITY"), store::Condition::Cmp::Eq, store::Value(QStringLiteral("k")));
    std::int64_t n = -1;
    ASSERT_TRUE(people.countWithoutPartner(inK, partner, a.fieldIndex("LINE1"), QStringLiteral("list"), n).ok());
    EXPECT_EQ(n, expected);
    ASSERT_TRUE(people.countWithoutPartner(store::Condition::all(), partner, a.fieldIndex("LINE1"), "none", n).ok());
    EXPECT_EQ(n, 12);
    // A partner table out of reach is said so, not counted as none.
    store::Table closed(session, fixture::ADDR::info().store);
    partner.other = &closed;
    EXPECT_FALSE(people.countWithoutPartner(inK, partner, a.fieldIndex("LINE1"), "list", n).ok());
}

// A lazy unit commits without waiting for the disk from its first write on; a durable one, a unit
// inside a lazy one and every unit after it (kept or taken back) wait for it.
TEST_F(TableTest, ALazyUnitCommitsWithoutWaitingForTheDiskAndTheOthersWait)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    const bool server = testsupport::onServer();
    // The throw-away server waits for nothing by default: its connection is told to, as a real one does.
    if (server) {
        ASSERT_TRUE(t.connection()->exec("SET synchronous_commit = on").ok());
    }
    const auto waits = [&] {
        Stmt s = t.connection()->prepare(server ? "SHOW synchronous_commit" : "PRAGMA synchronous");
        EXPECT_EQ(s.step(), store::StepRow);
        return server ? s.text(0) == QLatin1String("on") : s.integer(0) == 2; // FULL
    };
    struct Case {
        store::Transaction::Durability outer;
        bool inner; // the write in a durable unit inside the outer one
        bool keep;
        bool waitsInside;
    };
    int kept = 0;
    for (const Case &c : { Case { store::Transaction::Lazy, false, true, false },
             Case { store::Transaction::Durable, false, true, true }, Case { store::Transaction::Lazy, true, true, false },
             Case { store::Transaction::Lazy, false, false, false } }) {
        {
            store::Transaction tx(session, c.outer);
            std::optional<store::Transaction> inner;
            if (c.inner)
                inner.emplace(session);
            ASSERT_TRUE(t.insert(row("unit")).ok());
            EXPECT_EQ(waits(), c.waitsInside) << int(c.outer) << c.inner;
            if (inner.has_value()) {
                ASSERT_TRUE(inner->commit().ok());
            }
            if (c.keep) {
                ASSERT_TRUE(tx.commit().ok());
                ++kept;
            }
        }
        EXPECT_TRUE(waits()) << "after " << int(c.outer) << c.inner << c.keep;
    }
    // Another session sees the units kept.
    store::Session other;
    store::Table seen(other, info.store);
    ASSERT_TRUE(seen.open(path).ok());
    std::int64_t n = 0;
    ASSERT_TRUE(seen.count(n).ok());
    EXPECT_EQ(n, kept);
}

TEST_F(TableTest, TransactionSpansTablesAndRollsBackWhenNotCommitted)
{
    store::Table people(session, info.store);
    store::Table addr(session, fixture::ADDR::info().store);
    ASSERT_TRUE(people.create(path).ok());
    ASSERT_TRUE(addr.create(folder.path("addr.tps")).ok());
    ASSERT_TRUE(people.open(path).ok());
    ASSERT_TRUE(addr.open(folder.path("addr.tps")).ok());
    {
        store::Transaction tx(session);
        ASSERT_TRUE(people.insert(row("p")).ok());
        store::Row a(fixture::ADDR::info().store.columnCount, store::Value(QString()));
        ASSERT_TRUE(addr.insert(a).ok());
    }
    std::int64_t n1 = -1, n2 = -1;
    ASSERT_TRUE(people.count(n1).ok());
    ASSERT_TRUE(addr.count(n2).ok());
    EXPECT_EQ(n1, 0);
    EXPECT_EQ(n2, 0);
}

// A statement over a table not made yet fails by itself: the unit it ran in goes on and keeps its
// writes, before and after it, as on SQLite.
TEST_F(TableTest, AStatementOverAMissingTableLeavesItsUnitGoingOn)
{
    store::Table people(session, info.store);
    ASSERT_TRUE(people.create(path).ok());
    ASSERT_TRUE(people.open(path).ok());
    {
        store::Transaction tx(session);
        ASSERT_TRUE(people.insert(row("before")).ok());
        EXPECT_FALSE(people.connection()->prepare("SELECT count(*) FROM \"not_made_yet\""));
        ASSERT_TRUE(people.insert(row("after")).ok());
        ASSERT_TRUE(tx.commit().ok());
    }
    std::int64_t n = -1;
    ASSERT_TRUE(people.count(n).ok());
    EXPECT_EQ(n, 2);
}

// Many records written over together: each as update() writes it (texts with quotes, backslashes
// and letters beyond ASCII, decimals, their sort keys), and the first record that is gone fails the
// whole write, named by its place, with nothing of it kept.
TEST_F(TableTest, UpdateRowsWritesManyRecordsAsUpdateDoesAndOneGoneFailsThemAll)
{
    store::Table people(session, info.store);
    ASSERT_TRUE(people.create(path).ok());
    ASSERT_TRUE(people.open(path).ok());
    std::vector<std::pair<store::RowId, store::Row>> rows;
    for (const char *name : { "a", "b", "c" }) {
        store::Row r = row(name, "", 0, name);
        store::RowId id = 0;
        ASSERT_TRUE(people.insert(r, &id).ok());
        rows.emplace_back(id, r);
    }
    const int amount = info.fields[std::size_t(info.fieldIndex("AMOUNT"))].firstColumn;
    const char *names[] = { "O'Brien \"Bo\"", "back\\slash {x}", "Zo\xc3\xab, \xc3\x9cber" };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].second[1] = QString::fromUtf8(names[i]);
        rows[i].second[std::size_t(amount)] = std::int64_t(12345 + std::int64_t(i)); // 123.45 ...
    }
    std::size_t failedAt = 99;
    const store::Error written = people.updateRows(rows, &failedAt);
    ASSERT_TRUE(written.ok()) << written.text().toStdString();
    for (const auto &[id, r] : rows) {
        store::Row stored;
        ASSERT_TRUE(people.get(id, stored).ok());
        EXPECT_EQ(stored, r) << store::asText(r[1]).toStdString();
    }
    // The sort keys came with them: the name key finds each by its new name, in any letter case.
    const int byName = info.keyIndex("DK_NAME");
    ASSERT_GE(byName, 0);
    EXPECT_EQ(readAll(people, byName),
        (std::vector<QString> { QString::fromUtf8(names[1]), QString::fromUtf8(names[0]), QString::fromUtf8(names[2]) }));

    const store::Row before = [&] {
        store::Row r;
        EXPECT_TRUE(people.get(rows[0].first, r).ok());
        return r;
    }();
    ASSERT_TRUE(people.remove(rows[1].first).ok());
    rows[0].second[1] = QStringLiteral("changed");
    store::Transaction unit(session);
    const store::Error e = people.updateRows(rows, &failedAt);
    EXPECT_EQ(e.code, store::RecordNotFound) << e.text().toStdString();
    EXPECT_EQ(failedAt, 1u);
    unit.rollback();
    store::Row stored;
    ASSERT_TRUE(people.get(rows[0].first, stored).ok());
    EXPECT_EQ(stored, before);
}

// Inner units flattened into their outer unit: what they commit is the outer unit's, a unit left
// after the flat run is a savepoint again, and an inner unit given up while flat fails the outer
// commit, which then keeps nothing.
TEST_F(TableTest, FlatInnerUnitsBelongToTheOuterUnitAndOneGivenUpFailsItsCommit)
{
    store::Table people(session, info.store);
    ASSERT_TRUE(people.create(path).ok());
    ASSERT_TRUE(people.open(path).ok());
    const auto count = [&] {
        std::int64_t n = -1;
        EXPECT_TRUE(people.count(n).ok());
        return n;
    };
    {
        store::Transaction outer(session);
        store::FlatUnits flat(session);
        for (const char *code : { "F1", "F2" }) {
            store::Transaction inner(session);
            ASSERT_TRUE(people.insert(row("flat", "", 0, code)).ok());
            ASSERT_TRUE(inner.commit().ok());
        }
        flat.end();
        {
            store::Transaction inner(session);
            ASSERT_TRUE(people.insert(row("undone", "", 0, "U1")).ok());
        }
        ASSERT_TRUE(outer.commit().ok());
    }
    EXPECT_EQ(count(), 2);
    {
        store::Transaction outer(session);
        ASSERT_TRUE(people.insert(row("outer", "", 0, "O1")).ok());
        store::FlatUnits flat(session);
        {
            store::Transaction inner(session);
            ASSERT_TRUE(people.insert(row("given up", "", 0, "G1")).ok());
        }
        flat.end();
        EXPECT_FALSE(outer.commit().ok());
    }
    EXPECT_EQ(count(), 2);
    // The next unit is a unit of its own again.
    store::Transaction next(session);
    ASSERT_TRUE(people.insert(row("next", "", 0, "N1")).ok());
    ASSERT_TRUE(next.commit().ok());
    EXPECT_EQ(count(), 3);
}

// An inner unit, whatever ran in it and however it ended, leaves its outer unit going on with just
// what it kept: on the server its savepoint goes with the statements around it, and a statement
// that fails in it (an add of a code taken, a statement over a table not made yet) goes back to the
// point before that statement alone.
TEST_F(TableTest, AnInnerUnitKeepsWhatItCommitsAndFailuresInItStayItsOwn)
{
    store::Table people(session, info.store);
    ASSERT_TRUE(people.create(path).ok());
    ASSERT_TRUE(people.open(path).ok());
    ASSERT_TRUE(people.insert(row("taken", "", 0, "T1")).ok());
    enum Inside { Nothing, AnAdd, AFailingAdd, AFailingPrepare, ARead };
    struct Case {
        Inside inside;
        bool commit;
    };
    const Case cases[] = { { Nothing, true }, { Nothing, false }, { AnAdd, true }, { AnAdd, false },
        { AFailingAdd, true }, { AFailingAdd, false }, { AFailingPrepare, true }, { ARead, false } };
    std::int64_t expected = 1;
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        const std::string code = "C" + std::to_string(++n);
        store::Transaction outer(session);
        ASSERT_TRUE(people.insert(row("outer", "", 0, code.c_str())).ok());
        {
            store::Transaction inner(session);
            if (c.inside == AFailingAdd) {
                EXPECT_EQ(people.insert(row("again", "", 0, "T1")).code, store::DuplicateKey);
            }
            if (c.inside == AFailingPrepare) {
                EXPECT_FALSE(people.connection()->prepare("SELECT count(*) FROM \"not_made_yet\""));
            }
            if (c.inside == ARead) {
                std::int64_t rows = 0;
                ASSERT_TRUE(people.count(rows).ok());
            }
            if (c.inside != Nothing) {
                ASSERT_TRUE(people.insert(row("inner", "", 0, (code + "i").c_str())).ok());
            }
            if (c.commit) {
                ASSERT_TRUE(inner.commit().ok());
                expected += c.inside != Nothing;
            }
        }
        ASSERT_TRUE(people.insert(row("after", "", 0, (code + "a").c_str())).ok());
        ASSERT_TRUE(outer.commit().ok());
        expected += 2;
        std::int64_t now = -1;
        ASSERT_TRUE(people.count(now).ok());
        EXPECT_EQ(now, expected);
    }
    // A unit that runs nothing, or only reads, commits and leaves the next unit its own.
    {
        store::Transaction empty(session);
        EXPECT_TRUE(empty.commit().ok());
    }
    store::Transaction last(session);
    ASSERT_TRUE(people.insert(row("last", "", 0, "L1")).ok());
    last.rollback();
    std::int64_t now = -1;
    ASSERT_TRUE(people.count(now).ok());
    EXPECT_EQ(now, expected);
}

// A read the server refuses (a number column compared with a text that is no number; SQLite reads
// it as no match) fails by itself inside a unit, as a failing write does: the unit goes on and keeps
// its writes, whether the read is its first statement, follows a write or runs in an inner unit.
TEST_F(TableTest, AReadThatFailsInsideAUnitLeavesItGoingOn)
{
    store::Table people(session, info.store);
    ASSERT_TRUE(people.create(path).ok());
    ASSERT_TRUE(people.open(path).ok());
    const store::Condition refused = store::Condition::compare(
        info.fieldIndex("NO"), store::Condition::Cmp::Eq, store::Value(QStringLiteral("no number")));
    enum Where { First, AfterAWrite, InAnInnerUnit };
    std::int64_t expected = 0;
    for (const Where where : { First, AfterAWrite, InAnInnerUnit }) {
        SCOPED_TRACE(int(where));
        store::Transaction tx(session);
        if (where != First) {
            ASSERT_TRUE(people.insert(row("before")).ok());
            ++expected;
        }
        std::optional<store::Transaction> inner;
        if (where == InAnInnerUnit)
            inner.emplace(session);
        std::int64_t rows = 0, meeting = 0;
        const store::Error read = people.countMeeting(refused, 0, 1000000, rows, meeting);
        if (testsupport::onServer()) {
            EXPECT_TRUE(read.code);
        }
        ASSERT_TRUE(people.insert(row("after")).ok());
        ++expected;
        if (inner) {
            ASSERT_TRUE(inner->commit().ok());
        }
        ASSERT_TRUE(tx.commit().ok());
    }
    std::int64_t n = -1;
    ASSERT_TRUE(people.count(n).ok());
    EXPECT_EQ(n, expected);
}

// A table made inside a unit goes with the unit's rollback: the tables that had it open are closed
// with it, so the next open makes it again instead of reading a table that is not there (on the
// server such a read would end the unit around it). A unit committed inside one that is rolled back
// takes its table with it too; a table made under a unit committed for good stays open.
TEST_F(TableTest, ATableMadeInsideARolledBackUnitIsClosedWithIt)
{
    store::Table anchor(session, fixture::ADDR::info().store);
    ASSERT_TRUE(anchor.create(folder.path("addr.tps")).ok());
    ASSERT_TRUE(anchor.open(folder.path("addr.tps")).ok());
    store::Table made(session, info.store);
    store::Table alias(session, info.store);
    for (const bool nested : { false, true }) {
        SCOPED_TRACE(nested ? "made in a nested unit" : "made in the unit");
        {
            store::Transaction outer(session);
            std::optional<store::Transaction> inner;
            if (nested)
                inner.emplace(session);
            EXPECT_EQ(made.open(path).code, store::FileNotFound);
            ASSERT_TRUE(made.createMissing(path).ok());
            ASSERT_TRUE(made.open(path).ok());
            ASSERT_TRUE(alias.open(path).ok());
            ASSERT_TRUE(made.insert(row("Ann")).ok());
            if (inner.has_value()) {
                ASSERT_TRUE(inner->commit().ok());
            }
            outer.rollback();
        }
        EXPECT_FALSE(made.isOpen());
        EXPECT_FALSE(alias.isOpen());
        // The unit after it goes on where a read of the gone table would have ended it.
        store::Transaction next(session);
        ASSERT_TRUE(anchor.insert({ store::Value(QString::number(nested)), store::Value(QString()), store::Value(QString()) }).ok());
        EXPECT_EQ(made.open(path).code, store::FileNotFound);
        ASSERT_TRUE(next.commit().ok());
    }
    {
        store::Transaction outer(session);
        store::Transaction inner(session);
        ASSERT_TRUE(made.createMissing(path).ok());
        ASSERT_TRUE(made.open(path).ok());
        ASSERT_TRUE(inner.commit().ok());
        ASSERT_TRUE(outer.commit().ok());
    }
    EXPECT_TRUE(made.isOpen());
    std::int64_t n = -1;
    EXPECT_TRUE(made.count(n).ok());
    EXPECT_EQ(n, 0);
    std::int64_t kept = -1;
    ASSERT_TRUE(anchor.count(kept).ok());
    EXPECT_EQ(kept, 2);
}

// A file kept under an older version's extension beside the current one.
TEST_F(TableTest, AnExtensionOtherThanTpsNamesATableOfItsOwn)
{
    EXPECT_EQ(store::tableNameOf(folder.path("company.tps")), QStringLiteral("company"));
    EXPECT_EQ(store::tableNameOf(folder.path("COMPANY.TPS")), QStringLiteral("COMPANY"));
    EXPECT_EQ(store::tableNameOf(folder.path("company.420")), QStringLiteral("company.420"));
    EXPECT_EQ(store::tableNameOf(folder.path("mbxd")), QStringLiteral("mbxd"));

    store::Table current(session, info.store);
    ASSERT_TRUE(current.create(path).ok());
    ASSERT_TRUE(current.open(path).ok());
    ASSERT_TRUE(current.insert(row("Ann")).ok());
    store::Table kept(session, info.store);
    ASSERT_TRUE(kept.create(folder.path("person.420")).ok());
    ASSERT_TRUE(kept.open(folder.path("person.420")).ok());
    std::int64_t n = -1;
    ASSERT_TRUE(kept.count(n).ok());
    EXPECT_EQ(n, 0) << "creating person.420 must not empty person.tps";
    ASSERT_TRUE(current.count(n).ok());
    EXPECT_EQ(n, 1);
}

TEST_F(TableTest, ExistenceTestSeesTablesNotDatabasesOrFolders)
{
    bool exists = true;
    ASSERT_TRUE(store::tableExists(session, folder.path("none/person.tps"), exists).ok());
    EXPECT_FALSE(exists);
    ASSERT_TRUE(store::tableExists(session, path, exists).ok());
    EXPECT_FALSE(exists);
    EXPECT_FALSE(QFileInfo::exists(folder.path("kestrova.db"))) << "the test must not make a database";
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(store::tableExists(session, folder.path("PERSON.tps"), exists).ok());
    EXPECT_TRUE(exists);
    ASSERT_TRUE(store::tableExists(session, folder.path("person.420"), exists).ok());
    EXPECT_FALSE(exists);
    EXPECT_EQ(store::tableExists(session, QStringLiteral("person.tps"), exists).code, store::InvalidFilename);
}

TEST_F(TableTest, RenameMovesRecordsKeysAndLayoutAndFreesTheOldName)
{
    const QString kept = folder.path("person.420");
    {
        store::Table t(session, info.store);
        ASSERT_TRUE(t.create(path).ok());
        ASSERT_TRUE(t.open(path).ok());
        for (const char *n : { "Cy", "Ann", "Bo" })
            ASSERT_TRUE(t.insert(row(n)).ok());
    }
    ASSERT_TRUE(store::renameTable(session, path, kept).ok());
    bool exists = true;
    ASSERT_TRUE(store::tableExists(session, path, exists).ok());
    EXPECT_FALSE(exists);

    store::Table moved(session, info.store);
    ASSERT_TRUE(moved.open(kept).ok()) << "keys and layout go with the table";
    const std::vector<QString> names = { "Ann", "Bo", "Cy" };
    EXPECT_EQ(readAll(moved, info.keyIndex("DK_NAME")), names);
    // Under another layout it is refused as any table of another layout is.
    store::Table other(session, fixture::DOCLINE::info().store);
    EXPECT_EQ(other.open(kept).code, store::InvalidRecordDeclaration);

    // A new table of the old name gets keys of its own and leaves the moved one whole.
    store::Table fresh(session, info.store);
    ASSERT_TRUE(fresh.create(path).ok());
    ASSERT_TRUE(fresh.open(path).ok());
    EXPECT_TRUE(readAll(fresh, info.keyIndex("DK_NAME")).empty());
    moved.close();
    ASSERT_TRUE(moved.open(kept).ok());
    EXPECT_EQ(readAll(moved, info.keyIndex("DK_NAME")), names);
}

TEST_F(TableTest, RenameRefusesATakenNameAMissingTableAndAnotherFolder)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.create(folder.path("person.420")).ok());
    EXPECT_EQ(store::renameTable(session, path, folder.path("person.420")).code, store::FileSystemError);
    EXPECT_EQ(store::renameTable(session, folder.path("gone.tps"), folder.path("gone.420")).code, store::FileNotFound);
    EXPECT_EQ(store::renameTable(session, path, folder.path("sub/person.420")).code, store::InvalidFilename);
    ASSERT_TRUE(t.open(path).ok()) << "a refused rename leaves the table where it was";
}

TEST_F(TableTest, RenameInsideARolledBackUnitLeavesBothNamesAsTheyWere)
{
    const QString kept = folder.path("person.420");
    const QString fresh = folder.path("person.425");
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    ASSERT_TRUE(t.insert(row("Ann")).ok());
    t.close();
    {
        store::Transaction tx(session);
        store::Table load(session, info.store);
        ASSERT_TRUE(load.createUnkeyed(fresh).ok());
        ASSERT_TRUE(load.insert(row("Bo")).ok());
        ASSERT_TRUE(load.rebuildKeys(fresh).ok());
        load.close();
        ASSERT_TRUE(store::renameTable(session, path, kept).ok());
        ASSERT_TRUE(store::renameTable(session, fresh, path).ok());
        // no commit
    }
    bool exists = true;
    for (const QString &p : { kept, fresh }) {
        ASSERT_TRUE(store::tableExists(session, p, exists).ok());
        EXPECT_FALSE(exists) << p.toStdString();
    }
    ASSERT_TRUE(t.open(path).ok());
    EXPECT_EQ(readAll(t, info.keyIndex("DK_NAME")), std::vector<QString> { "Ann" });
}

TEST_F(TableTest, AnUnkeyedLoadOpensOnlyOnceItsKeysAreBuilt)
{
    const QString fresh = folder.path("person.425");
    store::Table load(session, info.store);
    ASSERT_TRUE(load.createUnkeyed(fresh).ok());
    for (const char *n : { "Cy", "Ann" })
        ASSERT_TRUE(load.insert(row(n)).ok());
    store::Table reader(session, info.store);
    EXPECT_EQ(reader.open(fresh).code, store::KeysMustBeRebuilt);
    ASSERT_TRUE(load.rebuildKeys(fresh).ok());
    ASSERT_TRUE(reader.open(fresh).ok());
    EXPECT_EQ(readAll(reader, info.keyIndex("DK_NAME")), (std::vector<QString> { "Ann", "Cy" }));
}

TEST_F(TableTest, MatchingInMeetingReadsTheRecordsOfTheValuesThatMeetTheCondition)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    const int name = 1, city = 2;
    // The letters of the pattern scattered before it, in both cases.
    ASSERT_TRUE(t.insert(row("Ann", "os Ös oSl oOSLo")).ok());
    ASSERT_TRUE(t.insert(row("Bob", "os Ös oSl OSL o")).ok());
    ASSERT_TRUE(t.insert(row("Cy", "Straße")).ok());
    ASSERT_TRUE(t.insert(row("Dan", "STRASSE")).ok());
    ASSERT_TRUE(t.insert(row("Eve", "oSLo")).ok());
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(t.insert(row(QStringLiteral("P%1").arg(i).toUtf8().constData(), i % 50 ? "Rome" : "Oslo")).ok());
    const auto names = [&](const std::vector<store::Value> &values, const char *pattern) {
        std::vector<store::SliceRow> out;
        EXPECT_TRUE(t.matchingInMeeting(info.keyIndex("DK_NAME"), name, values,
                         store::Condition::match(store::Condition::Kind::Contains, city,
                             QString::fromUtf8(pattern), false),
                         { name }, out)
                        .ok());
        QStringList found;
        for (const store::SliceRow &r : out)
            found << store::asText(r.values[std::size_t(name)])
                    + (store::asText(r.values[std::size_t(city)]).isEmpty() ? "" : "+city");
        return found;
    };
    // The names compare as their key does (without case); blank values match nothing.
    EXPECT_EQ(names({ QStringLiteral("ann"), QStringLiteral("BOB"), QStringLiteral("eve"), QString() }, "OSLO"),
        (QStringList { "Ann", "Eve" }));
    EXPECT_EQ(names({ QStringLiteral("Cy"), QStringLiteral("Dan") }, "STRASSE"), (QStringList { "Cy", "Dan" }));
    EXPECT_EQ(names({ QStringLiteral("Ann"), QStringLiteral("Bob") }, "ös o"), (QStringList { "Ann", "Bob" }));
    // More values than a bound list holds are staged.
    std::vector<store::Value> many;
    for (int i = 0; i < 200; ++i)
        many.push_back(QStringLiteral("p%1").arg(i));
    EXPECT_EQ(names(many, "oslo"), (QStringList { "P0", "P50", "P100", "P150" }));
}

TEST_F(TableTest, RowsAfterReadsTheFileOrderASliceAtATimeOverDeletedRecords)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    std::vector<store::RowId> ids;
    for (const char *n : { "Eve", "Bob", "Ann", "Dan", "Cy", "Fay", "Gus" }) {
        store::RowId id = 0;
        ASSERT_TRUE(t.insert(row(n, "Oslo"), &id).ok());
        ids.push_back(id);
    }
    ASSERT_TRUE(t.remove(ids[1]).ok());
    ASSERT_TRUE(t.remove(ids[4]).ok());
    QStringList slices;
    store::RowId after = 0;
    std::vector<store::SliceRow> out;
    // Up to the sixth record only; the seventh lies past the bound.
    while (t.rowsAfter(after, ids[5], 2, { 1 }, out).ok() && !out.empty()) {
        QStringList names;
        for (const store::SliceRow &r : out) {
            names << nameOf(r.values);
            EXPECT_EQ(store::asText(r.values[2]), QString()) << "not asked for";
        }
        slices << names.join(u',');
        after = out.back().rowid;
    }
    EXPECT_EQ(slices, (QStringList { "Eve,Ann", "Dan,Fay" }));

    // The narrow read gives the same slices, each row only the columns asked for, in their order.
    QStringList narrow;
    after = 0;
    while (t.columnsAfter(after, ids[5], 2, { 2, 1 }, out).ok() && !out.empty()) {
        QStringList names;
        for (const store::SliceRow &r : out) {
            ASSERT_EQ(r.values.size(), 2u);
            names << store::asText(r.values[1]).trimmed() + u'@' + store::asText(r.values[0]).trimmed();
        }
        narrow << names.join(u',');
        after = out.back().rowid;
    }
    EXPECT_EQ(narrow, (QStringList { "Eve@Oslo,Ann@Oslo", "Dan@Oslo,Fay@Oslo" }));
}

TEST_F(TableTest, ACaseBlindTestOfALongTextFindsNonAsciiLettersAnywhereInIt)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    int notes = -1;
    for (int c = 0; c < info.store.columnCount; ++c)
        if (QByteArray(info.store.columns[c].name) == "NOTES")
            notes = c;
    ASSERT_GE(notes, 0);
    // The non-ASCII letter before, across and after a block of 64 bytes.
    for (int lead : { 3, 60, 63, 64, 130 }) {
        store::Row r = row("x");
        r[std::size_t(notes)] = QString(lead, u'a') + QStringLiteral("straße");
        ASSERT_TRUE(t.insert(r).ok());
    }
    std::vector<store::RowId> ids;
    const auto where = store::Condition::match(store::Condition::Kind::Contains, notes, QStringLiteral("STRASSE"), false);
    ASSERT_TRUE(t.rowsMeeting(where, 0, 1000, ids).ok());
    EXPECT_EQ(ids.size(), 5u);
}

// Joined reads order by the partner's text as case-insensitive keys compare it, the partner found
// by a column equal without regard to case (also for letters outside ASCII), whether or not the
// columns carry a stored sort key on the server.
class JoinedOrderTest : public TableTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(people.create(path).ok());
        ASSERT_TRUE(people.open(path).ok());
        ASSERT_TRUE(addr.create(folder.path("addr.tps")).ok());
        ASSERT_TRUE(addr.open(folder.path("addr.tps")).ok());
        const struct {
            const char *oid, *name, *city, *code;
        } persons[] = { { "P1", "émile", "Rome", "c1" }, { "P2", "Adam", "oslo", "c2" }, { "Ös3", "Eve", "Bern", "c3" },
            { "P4", "ÉLODIE", "Athens", "c4" } };
        for (const auto &p : persons) {
            store::Row r = row(p.name, p.city, 0, p.code);
            r[0] = QString::fromUtf8(p.oid);
            ASSERT_TRUE(people.insert(r).ok());
        }
        // Each address's partner by its SOID: the person of that OID (or CODE) in another case.
        for (const char *soid : { "p1", "öS3", "none", "P2", "p4", "C2" }) {
            store::Row r(a.store.columnCount, store::Value(QString()));
            r[a.fieldIndex("OID")] = QStringLiteral("A%1").arg(ids.size());
            r[a.fieldIndex("SOID")] = QString::fromUtf8(soid);
            r[a.fieldIndex("LINE1")] = QString::fromUtf8(std::string(soid) == "p4" ? "other" : "k");
            store::RowId id = 0;
            ASSERT_TRUE(addr.insert(r, &id).ok());
            ids.push_back(id);
        }
    }

    store::Table::JoinOrder by(const char *other, const char *order, const char *missing = "")
    {
        store::Table::JoinOrder j;
        j.other = &people;
        j.localColumn = a.fieldIndex("SOID");
        j.otherColumn = info.fieldIndex(other);
        j.orderColumn = info.fieldIndex(order);
        j.missing = QString::fromUtf8(missing);
        return j;
    }

    static QStringList texts(const std::vector<std::pair<store::RowId, QString>> &rows)
    {
        QStringList out;
        for (const auto &r : rows)
            out << QStringLiteral("%1:%2").arg(r.first).arg(r.second);
        return out;
    }
    QString at(std::size_t i, const char *text) const { return QStringLiteral("%1:%2").arg(ids[i]).arg(QString::fromUtf8(text)); }

    const abc::TableInfo &a = fixture::ADDR::info();
    store::Table people { session, info.store };
    store::Table addr { session, a.store };
    std::vector<store::RowId> ids;
};

TEST_F(JoinedOrderTest, PagesValuesAndRowsComeInThePartnersCaseBlindOrder)
{
    const store::Table::JoinOrder byName = by("OID", "NAME");
    std::vector<std::pair<store::RowId, QString>> page;
    // Forward a page at a time; a row without a partner orders as blank.
    ASSERT_TRUE(addr.joinedPage(byName, nullptr, 0, false, true, 2, page).ok());
    EXPECT_EQ(texts(page), (QStringList { at(2, ""), at(5, "") }));
    const QString adam = QStringLiteral("Adam");
    ASSERT_TRUE(addr.joinedPage(byName, &adam, ids[3], false, true, 3, page).ok());
    EXPECT_EQ(texts(page), (QStringList { at(4, "ÉLODIE"), at(0, "émile"), at(1, "Eve") }));
    // A position typed in another case orders where the collation puts it.
    const QString typed = QStringLiteral("EMILE");
    ASSERT_TRUE(addr.joinedPage(byName, &typed, 0, false, true, 5, page).ok());
    EXPECT_EQ(texts(page), (QStringList { at(0, "émile"), at(1, "Eve") }));
    const QString emile = QStringLiteral("émile");
    ASSERT_TRUE(addr.joinedPage(byName, &emile, ids[0], true, false, 2, page).ok());
    EXPECT_EQ(texts(page), (QStringList { at(0, "émile"), at(4, "ÉLODIE") }));

    QString value;
    ASSERT_TRUE(addr.joinedValue(byName, ids[1], value).ok());
    EXPECT_EQ(value, QStringLiteral("Eve"));
    ASSERT_TRUE(addr.joinedValue(byName, ids[2], value).ok());
    EXPECT_EQ(value, QString());
    EXPECT_EQ(addr.joinedValue(byName, 999, value).code, store::RecordNotFound);

    // The rows of one value, their partner's columns beside them, a page at a time after the last
    // row's place: the two without a partner (blank, apart by row id), then the names as the
    // collation orders them.
    std::vector<QStringList> rows;
    std::vector<store::Table::JoinedRow> read;
    std::optional<store::Table::JoinedPosition> last;
    do {
        ASSERT_TRUE(addr.joinedRows(byName, a.fieldIndex("LINE1"), QStringLiteral("k"),
                            { info.fieldIndex("NAME"), info.fieldIndex("CITY") }, 2, read, last ? &*last : nullptr)
                        .ok());
        for (const store::Table::JoinedRow &r : read)
            rows.push_back(r.texts);
        if (!read.empty())
            last = read.back().position;
    } while (read.size() == 2 && rows.size() < 10);
    EXPECT_EQ(rows,
        (std::vector<QStringList> { { "", "" }, { "", "" }, { "Adam", "oslo" }, { "émile", "Rome" }, { "Eve", "Bern" } }));
    EXPECT_EQ(last->rowid, ids[1]);
}

TEST_F(JoinedOrderTest, TheFirstPartnerFoundOrdersAndAPositionContinuesThePages)
{
    // By the person of that code's city (a column without a key of its own), else by the name of
    // the person of that OID, else as missing.
    const std::vector<store::Table::JoinOrder> joins { by("CODE", "CITY"), by("OID", "NAME", "Gone") };
    std::vector<std::pair<store::RowId, QString>> page;
    const int line = a.fieldIndex("LINE1");
    ASSERT_TRUE(addr.firstJoinedRows(joins, line, QStringLiteral("k"), 1, 3, page).ok());
    EXPECT_EQ(texts(page), (QStringList { at(0, "émile"), at(1, "Eve"), at(2, "Gone") }));
    const store::Table::JoinedPosition after { QStringLiteral("EVE"), ids[1] };
    ASSERT_TRUE(addr.firstJoinedRows(joins, line, QStringLiteral("k"), 0, 5, page, &after).ok());
    EXPECT_EQ(texts(page), (QStringList { at(2, "Gone"), at(5, "oslo") }));
}

// A page in the partner's order, read from the partners' side and the rows without one apart, is
// the one the whole join sorted gives: equal names in any case by row id, a blank name beside the
// rows without a partner (a blank reference or one to no record), forward and backward, from the
// ends and from any row, at it or after it.
TEST_F(JoinedOrderTest, APageIsTheOneTheWholeJoinSortedGivesFromEitherEndOrAnyRow)
{
    for (const auto &[oid, name] : { std::pair { "P5", "adam" }, std::pair { "P6", "" }, std::pair { "P7", "EVE" } }) {
        store::Row r = row(name);
        r[0] = QString::fromUtf8(oid);
        ASSERT_TRUE(people.insert(r).ok());
    }
    for (const char *soid : { "P5", "p6", "gone", "", "P2", "p5", "P7", "ös3", "", "P1", "p6", "Zed" }) {
        store::Row r(a.store.columnCount, store::Value(QString()));
        r[a.fieldIndex("OID")] = QStringLiteral("A%1").arg(ids.size());
        r[a.fieldIndex("SOID")] = QString::fromUtf8(soid);
        store::RowId id = 0;
        ASSERT_TRUE(addr.insert(r, &id).ok());
        ids.push_back(id);
    }
    // Every row under its partner's name (found without regard to case), blank without one, sorted.
    const std::map<QString, QString> names { { "p1", "émile" }, { "p2", "Adam" }, { "ös3", "Eve" }, { "p4", "ÉLODIE" },
        { "p5", "adam" }, { "p6", "" }, { "p7", "EVE" } };
    const char *soids[] = { "p1", "öS3", "none", "P2", "p4", "C2", "P5", "p6", "gone", "", "P2", "p5", "P7", "ös3", "", "P1",
        "p6", "Zed" };
    std::vector<std::pair<store::RowId, QString>> expected;
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto found = names.find(QString::fromUtf8(soids[i]).toLower());
        expected.emplace_back(ids[i], found == names.end() ? QString() : found->second);
    }
    std::sort(expected.begin(), expected.end(), [](const auto &x, const auto &y) {
        const int c = store::compareNoCase(x.second, y.second);
        return c != 0 ? c < 0 : x.first < y.first;
    });
    const store::Table::JoinOrder byName = by("OID", "NAME");
    std::vector<std::pair<store::RowId, QString>> page;
    for (int size : { 1, 2, 5 }) {
        SCOPED_TRACE(size);
        for (bool forward : { true, false }) {
            std::vector<std::pair<store::RowId, QString>> got;
            for (;;) {
                const QString value = got.empty() ? QString() : got.back().second;
                ASSERT_TRUE(addr.joinedPage(byName, got.empty() ? nullptr : &value, got.empty() ? 0 : got.back().first,
                                    false, forward, size, page)
                                .ok());
                got.insert(got.end(), page.begin(), page.end());
                if (int(page.size()) < size)
                    break;
            }
            if (!forward)
                std::reverse(got.begin(), got.end());
            EXPECT_EQ(texts(got), texts(expected)) << (forward ? "forward" : "backward");
        }
    }
    // From each row, at it and after it, both ways.
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto &[id, value] = expected[i];
        for (bool inclusive : { true, false }) {
            const size_t from = inclusive ? i : i + 1;
            ASSERT_TRUE(addr.joinedPage(byName, &value, id, inclusive, true, 3, page).ok());
            EXPECT_EQ(texts(page), texts({ expected.begin() + long(std::min(from, expected.size())),
                                       expected.begin() + long(std::min(from + 3, expected.size())) }))
                << i << (inclusive ? " at it" : " after it");
            const size_t to = inclusive ? i + 1 : i;
            std::vector<std::pair<store::RowId, QString>> back(
                expected.begin() + long(to >= 3 ? to - 3 : 0), expected.begin() + long(to));
            std::reverse(back.begin(), back.end());
            ASSERT_TRUE(addr.joinedPage(byName, &value, id, inclusive, false, 3, page).ok());
            EXPECT_EQ(texts(page), texts(back)) << i << (inclusive ? " at it, backward" : " before it");
        }
    }
}

// A walk's partner test and look-ups read in the walk's own statement: the partner's key compares
// as it does (without case) and byte for byte; a look-up finds the first record of its key.
TEST_F(TableTest, AWalksPartnerTestAndLookUpsReadBesideEachRecord)
{
    store::Table people(session, info.store);
    store::Table codes(session, info.store);
    ASSERT_TRUE(people.create(path).ok());
    ASSERT_TRUE(people.open(path).ok());
    ASSERT_TRUE(codes.create(folder.path("codes.tps")).ok());
    ASSERT_TRUE(codes.open(folder.path("codes.tps")).ok());
    for (const auto &[name, code] : { std::pair { "Ann", "k1" }, std::pair { "Bob", "K2" }, std::pair { "Cy", "ö3" }, std::pair { "Dan", "" } })
        ASSERT_TRUE(people.insert(row(name, "", 0, code)).ok());
    for (const auto &[name, city, code] : { std::tuple { "first", "oslo", "k1" }, std::tuple { "second", "Rome", "K2" },
             std::tuple { "third", "", "Ö3" } })
        ASSERT_TRUE(codes.insert(row(name, city, 0, code)).ok());
    const int code = info.fieldIndex("CODE"), city = info.fieldIndex("CITY");
    const auto walk = [&](std::optional<store::Cursor::Partner> partner) {
        store::Cursor c(people, info.keyIndex("DK_NAME"));
        c.setPartner(std::move(partner));
        c.setLookups({ store::Cursor::Lookup { &codes, info.keyIndex("PK_CODE"), { code }, 1 } });
        c.reset(store::Cursor::Forward);
        QStringList out;
        store::Row r;
        store::RowId id = 0;
        while (c.next(r, id).ok())
            out << nameOf(r) + "=" + store::asText(r[std::size_t(info.store.columnCount)]);
        return out;
    };
    // Without a partner test: each record with its look-up ("ö3" finds "Ö3" without regard to case).
    EXPECT_EQ(walk(std::nullopt), (QStringList { "Ann=first", "Bob=second", "Cy=third", "Dan=" }));
    store::Cursor::Partner needed { &codes, info.keyIndex("PK_CODE"), { code }, {}, -1, {} };
    // A partner must hold the code byte for byte: "ö3" has none.
    EXPECT_EQ(walk(needed), (QStringList { "Ann=first", "Bob=second" }));
    // As a test: no partner, or one whose city is blank or allowed (compared without case).
    store::Cursor::Partner tested = needed;
    tested.testColumn = city;
    tested.allowed = { QStringLiteral("OSLO") };
    EXPECT_EQ(walk(tested), (QStringList { "Ann=first", "Cy=third", "Dan=" }));
}

// Conditions in our collation compare as case-insensitive keys do, on a column with a key of that
// kind and on one without.
TEST_F(TableTest, ACollationTestInAConditionComparesAsTheKeysDo)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    const std::vector<QString> words = { QStringLiteral("émile"), QStringLiteral("EMILE"), QStringLiteral("Émile  "),
        QStringLiteral("Eve"), QStringLiteral("straße"), QStringLiteral("STRASSE"), QStringLiteral("ﬁsh"),
        QStringLiteral("FISH"), QStringLiteral("Ωμέγα"), QStringLiteral("ΩΜΕΓΑ"), QStringLiteral("adam") };
    for (const QString &w : words)
        ASSERT_TRUE(t.insert(row(w.toUtf8().constData(), w.toUtf8().constData())).ok());
    using Cmp = store::Condition::Cmp;
    for (const int column : { info.fieldIndex("NAME"), info.fieldIndex("CITY") })
        for (const QString &value : { QStringLiteral("émile "), QStringLiteral("strasse"), QStringLiteral("ωμεγα") })
            for (const Cmp cmp : { Cmp::Eq, Cmp::Ge, Cmp::Lt }) {
                store::Condition c = store::Condition::compare(column, cmp, value);
                c.nocase = true;
                std::vector<store::RowId> ids;
                ASSERT_TRUE(t.rowsMeeting(c, 0, 1000, ids).ok());
                std::vector<store::RowId> expected;
                for (std::size_t i = 0; i < words.size(); ++i) {
                    const int order = store::compareNoCase(words[i], value);
                    if (cmp == Cmp::Eq ? order == 0 : cmp == Cmp::Ge ? order >= 0 : order < 0)
                        expected.push_back(store::RowId(i + 1));
                }
                EXPECT_EQ(ids, expected) << column << " " << value.toStdString() << " " << int(cmp);
            }
}

// A set statement changes a decimal as changeDecimal() does and stores it as its field holds it;
// one that would fall below zero keeps its value, as does one too wide for the field.
TEST_F(TableTest, ASetStatementChangesADecimalAsTheFieldWouldHoldIt)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    const int amount = info.fieldIndex("AMOUNT");
    const char *amounts[] = { "100.00", "0.05", "12.35", "-3.10", "999999999.99" };
    for (const char *a : amounts) {
        store::Row r = row("x");
        r[std::size_t(amount)] = std::int64_t(rt::Decimal::parse(QString::fromLatin1(a))->rounded(2).scaled());
        ASSERT_TRUE(t.insert(r).ok());
    }
    struct Case {
        int op;
        const char *operand;
        int decimals;
    };
    for (const Case &c : { Case { 1, "7.5", 0 }, Case { 2, "150", 0 }, Case { 3, "0.005", 0 }, Case { 4, "1", 1 },
             Case { 1, "12.3456", 2 }, Case { 3, "0.01", 0 } }) {
        std::vector<std::int64_t> before, expected;
        store::Row r;
        std::int64_t kept = 0;
        for (store::RowId id = 1; id <= 5; ++id) {
            ASSERT_TRUE(t.get(id, r).ok());
            before.push_back(store::asInt(r[std::size_t(amount)]));
            bool k = false;
            const rt::Decimal operand = *rt::Decimal::parse(QString::fromLatin1(c.operand));
            const rt::Decimal changed
                = store::changeDecimal(rt::Decimal::fromScaled(before.back(), 2), c.op, operand, c.decimals, k);
            const rt::Decimal stored = changed.rounded(2);
            kept += k ? 1 : 0;
            expected.push_back(std::llabs(std::int64_t(stored.scaled())) > rt::maxScaledForDigits(11)
                    ? before.back()
                    : std::int64_t(stored.scaled()));
        }
        store::Table::DecimalChange change;
        change.column = amount;
        change.op = c.op;
        change.operand = *rt::Decimal::parse(QString::fromLatin1(c.operand));
        change.decimals = c.decimals;
        store::Table::SetCounts counts;
        ASSERT_TRUE(t.countMeeting(store::Condition::all(), 0, 5, {}, change, counts).ok());
        EXPECT_EQ(counts.rows, 5);
        EXPECT_EQ(counts.kept, kept) << c.op << " " << c.operand;
        ASSERT_TRUE(t.updateMeeting(store::Condition::all(), 0, 5, {}, change).ok());
        for (store::RowId id = 1; id <= 5; ++id) {
            ASSERT_TRUE(t.get(id, r).ok());
            EXPECT_EQ(store::asInt(r[std::size_t(amount)]), expected[std::size_t(id - 1)])
                << c.op << " " << c.operand << " " << amounts[id - 1];
        }
    }
}

// The case-blind tests look for the pattern in the text's upper case without regard to case, and an
// upper-case comparison compares both sides' upper case in code point order: letters whose upper
// case is two letters, ligatures, signs that fold to plain letters and Greek find what they say.
TEST_F(TableTest, CaseBlindTestsAndUpperCaseComparesFindWhatTheirLettersSay)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    const int notes = info.store.columnCount - 1;
    ASSERT_EQ(QByteArray(info.store.columns[notes].name), "NOTES");
    const std::vector<QString> texts = { QStringLiteral("ﬁsh shop"), QStringLiteral("Straße"), QStringLiteral("STRASSE"),
        QStringLiteral("ŉa"), QStringLiteral("\u212Aelvin"), QStringLiteral("Ωμέγας"), QStringLiteral("İstanbul"),
        QStringLiteral("plain Text  "), QStringLiteral("ǆungla") };
    for (const QString &text : texts) {
        store::Row r = row("x");
        r[std::size_t(notes)] = text;
        ASSERT_TRUE(t.insert(r).ok());
    }
    const auto clip = [](QString s) {
        while (s.endsWith(u' '))
            s.chop(1);
        return s;
    };
    using Kind = store::Condition::Kind;
    for (const QString &pattern : { QStringLiteral("FISH"), QStringLiteral("fi"), QStringLiteral("strasse"),
             QStringLiteral("ʼN"), QStringLiteral("kel"), QStringLiteral("ΜΕΓΑΣ"), QStringLiteral("ωμεγασ"),
             QStringLiteral("text "), QStringLiteral("i̇stan"), QStringLiteral("ǅ"), QString() })
        for (const Kind kind : { Kind::Contains, Kind::StartsWith, Kind::EndsWith })
            for (const bool negate : { false, true }) {
                std::vector<store::RowId> ids, expected;
                ASSERT_TRUE(t.rowsMeeting(store::Condition::match(kind, notes, pattern, negate), 0, 100, ids).ok());
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    const QString upper = clip(texts[i].toUpper()), p = clip(pattern);
                    const bool found = kind == Kind::Contains ? !p.isEmpty() && upper.contains(p, Qt::CaseInsensitive)
                        : kind == Kind::StartsWith            ? upper.startsWith(p, Qt::CaseInsensitive)
                                                              : upper.endsWith(p, Qt::CaseInsensitive);
                    if (found != negate)
                        expected.push_back(store::RowId(i + 1));
                }
                EXPECT_EQ(ids, expected) << pattern.toStdString() << " " << int(kind) << " " << negate;
            }
    using Cmp = store::Condition::Cmp;
    for (const QString &value : { QStringLiteral("FISH SHOP "), QStringLiteral("straße"), QStringLiteral("ωμέγασ"),
             QStringLiteral("ʼNA") })
        for (const Cmp cmp : { Cmp::Eq, Cmp::Lt, Cmp::Ge }) {
            std::vector<store::RowId> ids, expected;
            ASSERT_TRUE(t.rowsMeeting(store::Condition::compare(notes, cmp, value, true), 0, 100, ids).ok());
            const std::u32string v = clip(value.toUpper()).toStdU32String();
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const std::u32string u = clip(texts[i].toUpper()).toStdU32String();
                if (cmp == Cmp::Eq ? u == v : cmp == Cmp::Lt ? u < v : u >= v)
                    expected.push_back(store::RowId(i + 1));
            }
            EXPECT_EQ(ids, expected) << value.toStdString() << " " << int(cmp);
        }
}

// SQLite keeps a NUL inside a text; the server's texts cannot hold one, so the write is refused
// with words that say why instead of storing another text.
TEST_F(TableTest, ANulInATextIsKeptOrRefusedButNeverChanged)
{
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    store::RowId id = 0;
    ASSERT_TRUE(t.insert(row("kept"), &id).ok());
    store::Row changed = row("x");
    changed[1] = nul;
    const store::Error added = t.insert(changed);
    changed = row("y");
    changed[1] = nul;
    const store::Error updated = t.update(id, changed);
    std::int64_t n = 0;
    ASSERT_TRUE(t.count(n).ok());
    store::Row r;
    ASSERT_TRUE(t.get(id, r).ok());
    if (testsupport::onServer()) {
        for (const store::Error &e : { added, updated }) {
            EXPECT_EQ(e.code, store::FileSystemError);
            EXPECT_TRUE(e.driverText.contains(QStringLiteral("NUL"))) << e.driverText.toStdString();
        }
        EXPECT_EQ(n, 1);
        EXPECT_EQ(nameOf(r), QStringLiteral("kept"));
    } else {
        ASSERT_TRUE(added.ok());
        ASSERT_TRUE(updated.ok());
        EXPECT_EQ(n, 2);
        EXPECT_EQ(nameOf(r), nul);
    }
}

// A change that must not go over another writer's: one statement writes the changed columns only
// while the watched ones still hold what was read, whatever the other session did meanwhile.
TEST_F(TableTest, AChangeWritesOnlyWhileTheWatchedColumnsHoldWhatWasRead)
{
    const auto column = [&](const char *field) { return info.fields[info.fieldIndex(field)].firstColumn; };
    const int name = column("NAME"), city = column("CITY"), no = column("NO"), amount = column("AMOUNT");
    const int flag = column("FLAGS") + 2;
    struct Case {
        const char *what;
        int otherColumn; // what the other session changes meanwhile (-1 nothing, -2 deletes the record)
        store::Value otherValue;
        int code;
    };
    const Case cases[] = {
        { "untouched", -1, {}, 0 },
        { "watched text", name, QStringLiteral("Theirs"), 89 },
        { "watched text, case only", name, QStringLiteral("ANN"), 89 },
        { "watched decimal", amount, std::int64_t(250), 89 },
        { "watched array element", flag, std::int64_t(7), 89 },
        { "left alone", no, std::int64_t(42), 0 },
        { "deleted", -2, {}, 35 },
    };
    store::Table t(session, info.store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    store::Session otherSession;
    store::Table other(otherSession, info.store);
    ASSERT_TRUE(other.open(path).ok());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store::RowId id = 0;
        const store::Row read = row("Ann", "Oslo", 1);
        ASSERT_TRUE(t.insert(read, &id).ok());
        if (c.otherColumn == -2) {
            ASSERT_TRUE(other.remove(id).ok());
        } else if (c.otherColumn >= 0) {
            store::Row theirs;
            ASSERT_TRUE(other.get(id, theirs).ok());
            theirs[std::size_t(c.otherColumn)] = c.otherValue;
            ASSERT_TRUE(other.update(id, theirs).ok());
        }
        store::Row mine = read;
        mine[std::size_t(city)] = QStringLiteral("Bergen");
        mine[std::size_t(name)] = QStringLiteral("Anna");
        const store::Error e = t.updateUnchanged(id, mine, { city, name }, { name, amount, flag }, read);
        EXPECT_EQ(e.code, c.code);
        if (c.code == 35)
            continue;
        store::Row stored;
        ASSERT_TRUE(other.get(id, stored).ok());
        if (c.code == 0) {
            EXPECT_EQ(store::asText(stored[std::size_t(city)]), QStringLiteral("Bergen"));
            // What the other session wrote to a column this change left alone stays.
            EXPECT_EQ(store::asInt(stored[std::size_t(no)]), c.otherColumn == no ? 42 : 1);
            // The changed name is found by its case-blind key (its sort key on the server moved with it).
            PERSON_Record key;
            key.NAME = QStringLiteral("ANNA");
            store::Row values, found;
            info.toRow(&key, values);
            store::RowId at = 0;
            ASSERT_TRUE(t.fetch(info.keyIndex("DK_NAME"), values, found, at).ok());
            EXPECT_EQ(at, id);
        } else {
            EXPECT_EQ(store::asText(stored[std::size_t(city)]), QStringLiteral("Oslo"));
            EXPECT_EQ(stored[std::size_t(c.otherColumn)], c.otherValue);
        }
        ASSERT_TRUE(t.remove(id).ok());
    }
}

} // namespace
