// A workstation against a server that restarts or goes away while it runs: each case has a
// cluster of its own (scripts/pgtest.sh), which it restarts, halts and resumes.

#include "platform/rt/messages.h"
#include "platform/store/backend.h"
#include "platform/store/pgconnection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"
#include "tests/support/cutproxy.h"
#include "tests/support/owncluster.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using fixture::PERSON;

namespace
{

class ReconnectTest : public ::testing::Test
{
protected:
    testsupport::OwnCluster server;
    std::unique_ptr<fixture::Folder> folder;
    QString path;

    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << "no throw-away PostgreSQL cluster";
        folder = std::make_unique<fixture::Folder>();
        store::setServer(QString(), QDir::tempPath(), QStringLiteral("r%1_").arg(QCoreApplication::applicationPid()));
        path = folder->path("person.tps");
        store::Session s;
        store::Table t(s, PERSON::info().store);
        ASSERT_TRUE(t.create(path).ok());
        ASSERT_TRUE(t.open(path).ok());
        for (int i = 1; i <= 50; ++i)
            ASSERT_TRUE(add(t, i).ok());
    }

    void TearDown() override { store::clearServer(); }

    bool cluster(const char *command) { return server.run(command); }

    static store::Error add(store::Table &t, int n)
    {
        fixture::PERSON_Record r;
        r.OID = QString::number(n);
        r.NAME = QStringLiteral("person %1").arg(n);
        store::Row row;
        PERSON::info().toRow(&r, row);
        return t.insert(row);
    }

    static std::int64_t count(store::Table &t)
    {
        std::int64_t n = -1;
        EXPECT_TRUE(t.count(n).ok());
        return n;
    }

    // Every record, read by the name key as a list does.
    static int readAll(store::Table &t)
    {
        store::Cursor c(t, PERSON::info().keyIndex("DK_NAME"));
        c.reset(store::Cursor::Forward);
        int n = 0;
        store::Row row;
        store::RowId id = 0;
        while (c.next(row, id).ok())
            ++n;
        return n;
    }

    static store::RowId firstId(store::Table &t)
    {
        store::Cursor c(t, PERSON::info().keyIndex("DK_NAME"));
        c.reset(store::Cursor::Forward);
        store::Row row;
        store::RowId id = 0;
        EXPECT_TRUE(c.next(row, id).ok());
        return id;
    }
};

TEST_F(ReconnectTest, AfterARestartTheNextAddSucceedsAndEveryRecordReads)
{
    rt::ScriptedMessages boxes;
    store::Session s;
    store::Table t(s, PERSON::info().store);
    ASSERT_TRUE(t.open(path).ok());
    EXPECT_EQ(count(t), 50);
    ASSERT_TRUE(cluster("restart"));
    // A read, a statement prepared before the restart, and an add made afresh all go through.
    EXPECT_EQ(count(t), 50);
    EXPECT_TRUE(add(t, 51).ok());
    EXPECT_EQ(readAll(t), 51);
    auto *pg = static_cast<store::PgConnection *>(t.connection());
    EXPECT_EQ(pg->reconnects(), 1);
    // A restart between the statements of a long read run is ridden over too.
    ASSERT_TRUE(cluster("restart"));
    const store::Error again = add(t, 52);
    EXPECT_TRUE(again.ok()) << again.code << " " << again.driverText.toStdString();
    EXPECT_EQ(count(t), 52);
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(QStringLiteral("\n")).toStdString();
}

TEST_F(ReconnectTest, AHoldIsTakenAgainOnTheNewConnection)
{
    store::Session a, b;
    store::Table ta(a, PERSON::info().store), tb(b, PERSON::info().store);
    ASSERT_TRUE(ta.open(path).ok());
    ASSERT_TRUE(tb.open(path).ok());
    const store::RowId id = firstId(ta);
    store::Row row;
    ASSERT_TRUE(ta.get(id, row).ok());
    ASSERT_TRUE(ta.hold(id).ok());
    ASSERT_TRUE(cluster("restart"));
    // The holder's next statement makes its connection again and takes its hold back first.
    EXPECT_EQ(count(ta), 50);
    EXPECT_EQ(tb.hold(id).code, store::RecordHeld);
    EXPECT_EQ(tb.update(id, row).code, store::RecordHeld);
    ASSERT_TRUE(ta.release(id).ok());
    EXPECT_TRUE(tb.hold(id).ok());
}

TEST_F(ReconnectTest, AUnitOpenAcrossARestartIsLostWholeAndTheUserToldOnce)
{
    rt::ScriptedMessages boxes;
    store::Session s;
    store::Table t(s, PERSON::info().store);
    ASSERT_TRUE(t.open(path).ok());
    ASSERT_TRUE(s.begin().ok());
    ASSERT_TRUE(add(t, 51).ok());
    ASSERT_TRUE(cluster("restart"));
    // The unit's second add must not land on its own on the new connection.
    const store::Error second = add(t, 52);
    EXPECT_EQ(second.code, store::ServerNotReachable);
    EXPECT_EQ(add(t, 53).code, store::ServerNotReachable);
    const store::Error committed = s.commit();
    EXPECT_EQ(committed.code, store::ServerNotReachable);
    s.rollback();
    // What the steps would say, as the windows say it: one box, in plain words.
    rt::message(QStringLiteral("Error in updating person record.|") + second.driverText);
    rt::message(QStringLiteral("Record Add Error|") + committed.text());
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("was lost")));
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("The last change was not saved")));
    EXPECT_FALSE(boxes.last().text.contains(QStringLiteral(".tps")));
    // Nothing of the unit was kept; the next add, a unit of its own, is saved.
    EXPECT_EQ(count(t), 50);
    ASSERT_TRUE(s.begin().ok());
    EXPECT_TRUE(add(t, 54).ok());
    EXPECT_TRUE(s.commit().ok());
    EXPECT_EQ(count(t), 51);
    // Told once: boxes after the server is back show as they are.
    rt::message(QStringLiteral("Saved."));
    EXPECT_EQ(boxes.count(), 2);
    EXPECT_EQ(boxes.last().text, QStringLiteral("Saved."));
}

TEST_F(ReconnectTest, WhileTheServerIsAwayOneBoxSaysSoAndNothingIsWritten)
{
    rt::ScriptedMessages boxes;
    store::Session s;
    store::Table t(s, PERSON::info().store);
    ASSERT_TRUE(t.open(path).ok());
    auto *pg = static_cast<store::PgConnection *>(t.connection());
    ASSERT_TRUE(cluster("halt"));
    std::int64_t tries = pg->connectTries();
    for (int i = 0; i < 3; ++i) {
        const store::Error e = add(t, 60 + i);
        EXPECT_EQ(e.code, store::ServerNotReachable);
        rt::message(QStringLiteral("Error in updating person record.|") + e.driverText, QStringLiteral("Record Add Error"),
            rt::Icon::Hand);
        // The first step rides over a restart with a few tries, spaced; the steps after it do not
        // wait for the server each time: one try at most, once the back-off has run out.
        EXPECT_LE(pg->connectTries() - tries, i == 0 ? 4 : 1) << i;
        EXPECT_GE(pg->connectTries() - tries, i == 0 ? 2 : 0) << i;
        tries = pg->connectTries();
    }
    std::int64_t n = 0;
    EXPECT_EQ(t.count(n).code, store::ServerNotReachable);
    EXPECT_LE(pg->connectTries() - tries, 1);
    // A table opened meanwhile says the same, and is not made afresh.
    store::Session other;
    store::Table o(other, PERSON::info().store);
    EXPECT_EQ(o.open(path).code, store::ServerNotReachable);
    ASSERT_EQ(boxes.count(), 1) << boxes.texts().join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("cannot be reached")));
    EXPECT_TRUE(boxes.last().text.contains(QString::fromLocal8Bit(std::getenv("PGHOST"))));
    // A question still asks.
    EXPECT_EQ(rt::message(QStringLiteral("Try again?"), rt::kInformationWindow, rt::Icon::Question, rt::ButtonSet::YesNo),
        rt::Button::Yes);
    EXPECT_EQ(boxes.count(), 2);

    ASSERT_TRUE(cluster("resume"));
    // Past the back-off the next step finds the server.
    while (std::chrono::steady_clock::now() < pg->nextTry())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(add(t, 70).ok());
    EXPECT_EQ(count(t), 51);
    EXPECT_EQ(readAll(t), 51);
    rt::message(QStringLiteral("Saved."));
    EXPECT_EQ(boxes.last().text, QStringLiteral("Saved."));
}

// The connection cut inside a step, at the statement that matters: the step goes through on a new
// connection, or says once in the outage's words that it was not done; never the server's words, a
// file name, or a table that exists called missing.
TEST_F(ReconnectTest, AConnectionCutInsideAStepGoesThroughOrSaysSoPlainly)
{
    testsupport::CutProxy proxy;
    ASSERT_TRUE(proxy.start());
    using When = testsupport::CutProxy::When;
    enum Step { Open, Add, Count };
    struct Case {
        const char *name;
        Step at; // the step the cut lands in
        const char *text; // what the statement cut holds; empty: the step's first
        When when;
    };
    const Case cases[] = {
        { "the open's look at the schema", Open, "FROM pg_catalog.pg_namespace WHERE nspname", When::BeforeServer },
        { "the open's look at the schema, answered", Open, "FROM pg_catalog.pg_namespace WHERE nspname",
            When::AfterAnswer },
        { "the session's setup, answered", Open, "PREPARE km_wlock", When::AfterAnswer },
        { "the table's catalogue", Open, "FROM km_layout WHERE tbl", When::BeforeServer },
        { "an add", Add, "", When::BeforeServer },
        { "an add, answered", Add, "", When::AfterAnswer },
        { "a read", Count, "", When::AfterAnswer },
    };
    int n = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rt::ScriptedMessages boxes;
        const int cutsBefore = proxy.cuts();
        const auto arm = [&](Step step) {
            if (step == c.at)
                proxy.cutAt(c.text, c.when);
        };
        store::Session s;
        store::Table t(s, PERSON::info().store);
        arm(Open);
        const store::Error opened = t.open(path);
        arm(Add);
        const store::Error added = opened ? opened : add(t, ++n);
        std::int64_t rows = 0;
        arm(Count);
        const store::Error counted = opened ? opened : t.count(rows);
        EXPECT_EQ(proxy.cuts(), cutsBefore + 1);
        proxy.disarm();
        // Each step that met it would say so as the windows do.
        for (const store::Error &e : { opened, added, counted })
            if (e)
                rt::message(QStringLiteral("Disk Error.") + path + QStringLiteral("|Error: ") + e.text()
                    + QStringLiteral("|") + e.driverText);
        EXPECT_TRUE(opened.ok()) << opened.text().toStdString() << " " << opened.driverText.toStdString();
        EXPECT_TRUE(added.ok() || added.code == store::ServerNotReachable) << added.driverText.toStdString();
        EXPECT_TRUE(counted.ok()) << counted.driverText.toStdString();
        EXPECT_EQ(boxes.count(), added.ok() ? 0 : 1) << boxes.texts().join(u'\n').toStdString();
        for (const QString &text : boxes.texts())
            EXPECT_FALSE(text.contains(QStringLiteral(".tps")) || text.contains(QStringLiteral("ERROR"))
                || text.contains(QStringLiteral("File Not Found")))
                << text.toStdString();
    }
}

// Whether a unit whose COMMIT lost its answer was stored is found out on a new connection, and
// the user is told only what is so: nothing when it was stored, "not saved" when it was not. A
// run of reads lost after a save never says that the save was lost.
TEST_F(ReconnectTest, AUnitWhoseCommitLostItsAnswerIsToldWhatWasStored)
{
    testsupport::CutProxy proxy;
    ASSERT_TRUE(proxy.start());
    using When = testsupport::CutProxy::When;
    struct Case {
        When when;
        bool stored;
    };
    int n = 200;
    for (const Case c : { Case { When::AfterAnswer, true }, Case { When::BeforeServer, false } }) {
        SCOPED_TRACE(c.stored ? "committed" : "not committed");
        rt::ScriptedMessages boxes;
        store::Session s;
        store::Table t(s, PERSON::info().store);
        ASSERT_TRUE(t.open(path).ok());
        const std::int64_t before = count(t);
        ASSERT_TRUE(s.begin().ok());
        ASSERT_TRUE(add(t, ++n).ok());
        ASSERT_TRUE(add(t, ++n).ok());
        proxy.cutAt("COMMIT", c.when);
        const int cutsBefore = proxy.cuts();
        const store::Error committed = s.commit();
        EXPECT_EQ(proxy.cuts(), cutsBefore + 1);
        if (committed)
            rt::message(QStringLiteral("Record Add Error|") + committed.text() + u'|' + committed.driverText);
        EXPECT_EQ(committed.ok(), c.stored) << committed.driverText.toStdString();
        EXPECT_EQ(count(t), before + (c.stored ? 2 : 0));
        if (c.stored) {
            EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(u'\n').toStdString();
        } else {
            ASSERT_EQ(boxes.count(), 1);
            EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("The last change was not saved")))
                << boxes.last().text.toStdString();
        }
    }

    // The list read again after a save, its connection cut: no word of a change not saved.
    rt::ScriptedMessages boxes;
    store::Session s;
    store::Table t(s, PERSON::info().store);
    ASSERT_TRUE(t.open(path).ok());
    ASSERT_TRUE(add(t, ++n).ok());
    const std::int64_t stored = count(t);
    proxy.cutAt("", When::BeforeServer);
    {
        store::ReadUnit walk(s, path);
        EXPECT_LT(readAll(t), stored);
    }
    EXPECT_EQ(proxy.cuts(), 1 + 2);
    EXPECT_EQ(count(t), stored);
    for (const QString &text : boxes.texts())
        EXPECT_FALSE(text.contains(QStringLiteral("not saved"))) << text.toStdString();
    rt::message(QStringLiteral("Disk Error.") + path + QStringLiteral("|Error: File System Error"));
    ASSERT_EQ(boxes.count(), 1) << boxes.texts().join(u'\n').toStdString();
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("No change was lost"))) << boxes.last().text.toStdString();
}

// Refusals at the door and wants of rights: one box each, in words the user can act on, with the
// server's own words (and no statement) kept for the log.
TEST_F(ReconnectTest, ARefusedLoginOrAMissingRightIsToldOncePlainly)
{
    PGconn *admin = PQconnectdb("");
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK);
    for (const char *sql : { "CREATE ROLE clerk LOGIN", "GRANT CONNECT ON DATABASE postgres TO clerk",
             "REVOKE CREATE ON SCHEMA public FROM PUBLIC" })
        PQclear(PQexec(admin, sql));
    PQfinish(admin);
    struct Case {
        const char *conninfo;
        const char *says;
        int code;
    };
    const Case cases[] = {
        { "dbname=nosuch", "The database nosuch does not exist", store::FileSystemError },
        { "user=nobody_here", "has no role nobody_here", store::FileSystemError },
        { "user=clerk", "GRANT CREATE ON DATABASE postgres TO clerk", store::FileSystemError },
    };
    for (const Case &c : cases) {
        rt::ScriptedMessages boxes;
        store::setServer(QString::fromLatin1(c.conninfo), QDir::tempPath(),
            QStringLiteral("x%1_").arg(QCoreApplication::applicationPid()));
        fixture::Folder other;
        const QString there = other.path("person.tps");
        for (int i = 0; i < 2; ++i) {
            store::Session s;
            store::Table t(s, PERSON::info().store);
            const store::Error e = t.create(there);
            EXPECT_EQ(e.code, c.code) << c.conninfo;
            // Each step that meets it would say so as the windows do.
            rt::message(QStringLiteral("Disk Error.") + there + QStringLiteral("|Error: ") + e.text()
                + QStringLiteral("|") + e.driverText);
        }
        ASSERT_EQ(boxes.count(), 1) << c.conninfo << ": " << boxes.texts().join(u'\n').toStdString();
        const QString text = boxes.last().text;
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.says))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("CREATE TABLE")) || text.contains(QStringLiteral(".tps"))
            || text.contains(QStringLiteral("FATAL")))
            << text.toStdString();
        rt::endCause(QStringLiteral("rights:") + QString::fromLocal8Bit(std::getenv("PGHOST")) + u':'
            + QString::fromLocal8Bit(std::getenv("PGPORT")));
        rt::endCause(QStringLiteral("server:") + QString::fromLocal8Bit(std::getenv("PGHOST")) + u':'
            + QString::fromLocal8Bit(std::getenv("PGPORT")));
    }
}

} // namespace
