// Adding records to a table of one folder from a joined read of another folder's tables by one
// statement: the records a copy through the record buffers would write. On the server both folders
// are schemas of one database, or the target is a private work table that stays an SQLite file of
// this workstation (then the read is one statement on the server and its rows go in here).
#include "platform/store/backend.h"
#include "platform/store/connection.h"
#include "platform/store/insertfrom.h"
#include "platform/store/pgconnection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"
#include "tests/platform/serverbackend.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <optional>

using fixture::LEDGER;
using fixture::LEDGER_Record;
using fixture::PERSON;
using fixture::PERSON_Record;

namespace
{

int col(const abc::TableInfo &info, const char *field)
{
    return info.fields[info.fieldIndex(field)].firstColumn;
}

// The target in another folder of the installation (false), or in a private folder outside it
// (true), which stays SQLite when the installation is on the server.
class InsertFromTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam() && testsupport::onServer()) {
            // Only the data folder is on the server for this test; the work folder is private.
            static int n = 0;
            store::setServer(QString(), data.dir.path(),
                QStringLiteral("t%1_p%2_").arg(QCoreApplication::applicationPid()).arg(++n));
            m_serverRootMoved = true;
        }
        ASSERT_TRUE(people.create(data.path("person.tps")).ok());
        ASSERT_TRUE(people.open(data.path("person.tps")).ok());
        ASSERT_TRUE(ledger.create(data.path("gledger.tps")).ok());
        ASSERT_TRUE(ledger.open(data.path("gledger.tps")).ok());
        ASSERT_TRUE(copies.create(work.path("copies.tps")).ok());
        ASSERT_TRUE(copies.open(work.path("copies.tps")).ok());
        person("Cara Long Name", "Lyon", "L1", 3, "12.50", "D");
        person("adam", "Oslo", "XX", 1, "7.25", "C");
        person("Bob", "", "l2", 2, "-4", "D");
        person("Dora", "Rome", "L3", 9, "1", "C");
        for (const auto &[code, status] : { std::pair { "L1", "O" }, std::pair { "L2", "C" } }) {
            LEDGER_Record l;
            l.CODE = code;
            l.STATUS = status;
            store::Row r;
            LEDGER::info().toRow(&l, r);
            ASSERT_TRUE(ledger.insert(r).ok());
        }
    }

    static store::InsertFrom::Field field(int column, int from, store::Value value = std::int64_t(0))
    {
        store::InsertFrom::Field f;
        f.column = column;
        f.from = from;
        f.value = std::move(value);
        return f;
    }

    void person(const char *name, const char *city, const char *code, int no, const char *amount, const char *src)
    {
        PERSON_Record p;
        p.OID = QString::number(++m_oid);
        p.NAME = QString::fromUtf8(name);
        p.CITY = QString::fromUtf8(city);
        p.CODE = QString::fromUtf8(code);
        p.NO = no;
        p.AMOUNT = *rt::Decimal::parse(QString::fromLatin1(amount));
        p.SRC = QString::fromUtf8(src);
        store::Row r;
        info.toRow(&p, r);
        ASSERT_TRUE(people.insert(r).ok());
    }

    // People with NO below 5 and their ledger status, in name order.
    store::InsertFrom copy()
    {
        store::InsertFrom f;
        store::InsertFrom::Source lookup;
        lookup.table = &ledger;
        lookup.key = LEDGER::info().keyIndex("PK_CODE");
        lookup.lookup = f.column(0, col(info, "CODE"));
        f.sources.resize(1);
        f.sources[0].table = &people;
        f.sources.push_back(lookup);
        f.where = store::Condition::compare(f.column(0, col(info, "NO")), store::Condition::Cmp::Lt, std::int64_t(5));
        f.orderKey = info.keyIndex("DK_NAME");
        const auto from = [&](const char *field, int source = 0, const abc::TableInfo *of = nullptr) {
            return f.column(source, col(of ? *of : info, field));
        };
        f.fields = {
            field(col(info, "OID"), from("OID")),
            field(col(info, "NAME"), from("NAME")),
            field(col(info, "CODE"), from("NAME")), // cut to its ten characters
            field(col(info, "CITY"), from("CITY")),
            field(col(info, "SRC"), from("STATUS", 1, &LEDGER::info())),
            field(col(info, "NO"), f.found(1)),
            field(col(info, "AMOUNT"), from("AMOUNT")),
            field(col(info, "BORN"), -1, std::int64_t(12345)),
        };
        f.fields[3].ifBlank = store::Value(QStringLiteral("Nowhere"));
        f.fields[6].negateWhen = from("SRC");
        f.fields[6].negateValue = QStringLiteral("D  ");
        return f;
    }

    void TearDown() override
    {
        if (m_serverRootMoved)
            store::setServer(QString(), QDir::tempPath(), QStringLiteral("t%1_").arg(QCoreApplication::applicationPid()));
    }

    // Statements sent to the server by the read's connection so far; none on SQLite.
    std::optional<std::int64_t> serverStatements() const
    {
        if (!people.connection() || !people.connection()->onServer())
            return std::nullopt;
        return static_cast<const store::PgConnection *>(people.connection())->roundTrips();
    }

    std::vector<PERSON_Record> written()
    {
        std::vector<PERSON_Record> out;
        std::int64_t n = 0;
        EXPECT_TRUE(copies.count(n).ok());
        store::Row r;
        for (store::RowId id = 1; id <= n; ++id) {
            EXPECT_TRUE(copies.get(id, r).ok());
            PERSON_Record p;
            info.fromRow(r, &p);
            out.push_back(p);
        }
        return out;
    }

    fixture::Folder data;
    fixture::Folder work;
    store::Session session;
    const abc::TableInfo &info = PERSON::info();
    store::Table people { session, info.store };
    store::Table ledger { session, LEDGER::info().store };
    store::Table copies { session, info.store };
    int m_oid = 0;
    bool m_serverRootMoved = false;
};

INSTANTIATE_TEST_SUITE_P(Target, InsertFromTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "PrivateWorkTable" : "SameInstallation"; });

TEST_P(InsertFromTest, AddsTheReadsRecordsInKeyOrderAsTheirFieldsWouldHoldThem)
{
    if (GetParam() && testsupport::onServer()) {
        ASSERT_FALSE(copies.connection()->onServer());
        ASSERT_TRUE(people.connection()->onServer());
    }
    std::int64_t added = 0;
    const std::optional<std::int64_t> before = serverStatements();
    ASSERT_TRUE(store::insertFrom(session, copies, copy(), &added).ok());
    EXPECT_EQ(added, 3);
    // One statement reads every record (and one prepares it), never one a record.
    if (const std::optional<std::int64_t> after = serverStatements(); after && GetParam()) {
        EXPECT_LE(*after - *before, 2);
    }
    const std::vector<PERSON_Record> w = written();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].NAME.str(), "adam");
    EXPECT_EQ(w[1].NAME.str(), "Bob");
    EXPECT_EQ(w[2].NAME.str(), "Cara Long Name");
    EXPECT_EQ(w[2].CODE.str(), "Cara Long"); // ten characters, the trailing blank dropped
    EXPECT_EQ(w[0].CITY.str(), "Oslo");
    EXPECT_EQ(w[1].CITY.str(), "Nowhere"); // blank: the value given for it
    // The look-up finds its record as its key compares codes; without one it reads blank and not found.
    EXPECT_EQ(w[0].SRC.str(), "");
    EXPECT_EQ(w[0].NO, 0);
    EXPECT_EQ(w[1].SRC.str(), "C");
    EXPECT_EQ(w[1].NO, 1);
    EXPECT_EQ(w[2].NO, 1);
    EXPECT_EQ(w[0].AMOUNT.value().toString(2), "7.25");
    EXPECT_EQ(w[1].AMOUNT.value().toString(2), "-4.00");
    EXPECT_EQ(w[2].AMOUNT.value().toString(2), "-12.50");
    EXPECT_EQ(w[2].BORN, 12345);
    EXPECT_EQ(w[2].NOTES.str(), ""); // not named: blank
    EXPECT_EQ(w[2].FLAGS[0], 0);

    // Outside a unit the read's database is let go again.
    EXPECT_TRUE(store::detachSources(copies));
    EXPECT_FALSE(copies.connection()->prepare("SELECT count(*) FROM km_read1.\"person\""));
}

TEST_P(InsertFromTest, MembershipNarrowsTheReadAndAFailureWritesNothing)
{
    store::InsertFrom f = copy();
    f.among = { { f.column(0, col(info, "NAME")), { QStringLiteral("Bob "), QStringLiteral("Cara Long Name") } } };
    ASSERT_TRUE(store::insertFrom(session, copies, f).ok());
    ASSERT_EQ(written().size(), 2u);
    EXPECT_EQ(written()[0].NAME.str(), "Bob");

    // Again: the first record's OID is taken, so none of the two is added.
    EXPECT_EQ(store::insertFrom(session, copies, f).code, store::DuplicateKey);
    EXPECT_EQ(written().size(), 2u);

    // A whole number is no decimal of the target's places.
    store::InsertFrom wrong = copy();
    wrong.fields.push_back(field(col(info, "AMOUNT"), wrong.column(0, col(info, "NO"))));
    EXPECT_EQ(store::insertFrom(session, copies, wrong).code, store::InvalidRecordDeclaration);
}

// A read of more records than one statement writes at a time goes in whole and in its order, or
// not at all.
TEST_P(InsertFromTest, ALongReadGoesInWholeInItsOrderOrNotAtAll)
{
    QStringList expected { "adam", "Bob", "Cara Long Name" };
    for (int i = 0; i < 140; ++i) {
        const QByteArray name = QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')).toUtf8();
        person(name.constData(), "Oslo", "", 4, "1", "C");
        expected << QString::fromLatin1(name);
    }
    std::int64_t added = 0;
    ASSERT_TRUE(store::insertFrom(session, copies, copy(), &added).ok());
    EXPECT_EQ(added, 143);
    QStringList names;
    for (const PERSON_Record &p : written())
        names << p.NAME.str();
    EXPECT_EQ(names, expected);
    // Again: every OID is taken, the first already in the first statement.
    EXPECT_EQ(store::insertFrom(session, copies, copy()).code, store::DuplicateKey);
    std::int64_t n = 0;
    ASSERT_TRUE(copies.count(n).ok());
    EXPECT_EQ(n, 143);
}

} // namespace

namespace
{

// After a bulk fill, only the keys its readers read by are built: they and the others read in
// order, and the table cannot be opened elsewhere until every key is built.
TEST_P(InsertFromTest, AFillBuildsOnlyTheKeysItsReadersUse)
{
    ASSERT_TRUE(copies.dropKeys().ok());
    ASSERT_TRUE(store::insertFrom(session, copies, copy()).ok());
    ASSERT_TRUE(copies.buildKeys({ info.keyIndex("DK_NAME") }).ok());
    const auto names = [&](const char *key) {
        store::Cursor c(copies, info.keyIndex(key));
        c.reset(store::Cursor::Forward);
        QStringList out;
        store::Row r;
        store::RowId id;
        while (c.next(r, id).ok())
            out << store::asText(r[std::size_t(col(info, "NAME"))]);
        return out;
    };
    EXPECT_EQ(names("DK_NAME"), (QStringList { "adam", "Bob", "Cara Long Name" }));
    EXPECT_EQ(names("DK_CITY"), (QStringList { "Cara Long Name", "Bob", "adam" })); // Lyon, Nowhere, Oslo
    store::Table again(session, info.store);
    copies.close();
    EXPECT_EQ(again.open(work.path("copies.tps")).code, store::KeysMustBeRebuilt);
    ASSERT_TRUE(copies.rebuildKeys(work.path("copies.tps")).ok());
    EXPECT_TRUE(again.open(work.path("copies.tps")).ok());
}

} // namespace
