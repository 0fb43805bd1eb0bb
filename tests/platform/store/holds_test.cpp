#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using fixture::PERSON;

namespace
{

class HoldsTest : public ::testing::Test
{
protected:
    fixture::Folder folder;
    QString path = folder.path("person.tps");
    store::RowId rowid = 0;

    void SetUp() override
    {
        store::Session s;
        store::Table t(s, PERSON::info().store);
        ASSERT_TRUE(t.create(path).ok());
        ASSERT_TRUE(t.open(path).ok());
        fixture::PERSON_Record r;
        r.OID = "1";
        r.NAME = "held";
        store::Row row;
        PERSON::info().toRow(&r, row);
        ASSERT_TRUE(t.insert(row, &rowid).ok());
    }

    // Another process holds the record, says so through the pipe, then waits to be killed.
    pid_t holdInChild()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            store::Session s;
            store::Table t(s, PERSON::info().store);
            char ok = (t.open(path).ok() && t.hold(rowid).ok()) ? 'y' : 'n';
            if (write(fds[1], &ok, 1) != 1)
                _exit(2);
            for (;;)
                pause();
        }
        close(fds[1]);
        char c = 0;
        const bool ok = read(fds[0], &c, 1) == 1 && c == 'y';
        close(fds[0]);
        if (!ok) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        return pid;
    }
};

TEST_F(HoldsTest, AHoldIsSeenByAnotherSessionAndReleased)
{
    store::Session a, b;
    store::Table ta(a, PERSON::info().store), tb(b, PERSON::info().store);
    ASSERT_TRUE(ta.open(path).ok());
    ASSERT_TRUE(tb.open(path).ok());
    ASSERT_TRUE(ta.hold(rowid).ok());
    EXPECT_TRUE(ta.hold(rowid).ok()); // holding again is no conflict
    EXPECT_EQ(tb.hold(rowid).code, store::RecordHeld);
    store::Row r;
    ASSERT_TRUE(tb.get(rowid, r).ok()); // reading a held record is allowed
    EXPECT_EQ(tb.update(rowid, r).code, store::RecordHeld);
    EXPECT_EQ(tb.remove(rowid).code, store::RecordHeld);
    ASSERT_TRUE(ta.release(rowid).ok());
    EXPECT_TRUE(tb.hold(rowid).ok());
    tb.close(); // closing the file releases its holds
    EXPECT_TRUE(ta.hold(rowid).ok());
}

TEST_F(HoldsTest, TheRecordsAnotherSessionHoldsAreFoundByACondition)
{
    const abc::TableInfo &info = PERSON::info();
    const int name = info.fields[info.fieldIndex("NAME")].firstColumn;
    const auto named = [&](const char *text) {
        return store::Condition::compare(name, store::Condition::Cmp::Eq, QString::fromUtf8(text));
    };
    store::Session a, b;
    store::Table ta(a, info.store), tb(b, info.store);
    ASSERT_TRUE(ta.open(path).ok());
    ASSERT_TRUE(tb.open(path).ok());
    std::vector<store::RowId> held;
    ASSERT_TRUE(tb.heldMeeting(named("held"), held).ok());
    EXPECT_TRUE(held.empty());
    ASSERT_TRUE(ta.hold(rowid).ok());
    ASSERT_TRUE(tb.heldMeeting(named("held"), held).ok());
    EXPECT_EQ(held, std::vector<store::RowId>{ rowid });
    ASSERT_TRUE(tb.heldMeeting(named("other"), held).ok());
    EXPECT_TRUE(held.empty());
    ASSERT_TRUE(ta.heldMeeting(named("held"), held).ok()); // a session's own hold is no obstacle to it
    EXPECT_TRUE(held.empty());
    ASSERT_TRUE(ta.release(rowid).ok());
    ASSERT_TRUE(tb.heldMeeting(named("held"), held).ok());
    EXPECT_TRUE(held.empty());
}

// One session writes a record over and over while another holds and gives it back over and over:
// a hold is never refused for the writes' tests that the record is free, and a write refused
// for a hold says so, even when the hold is given back before it can tell.
TEST_F(HoldsTest, WritesAndHoldsOfOneRecordFromTwoSessionsAreRefusedOnlyForAHold)
{
    std::atomic<bool> done { false };
    std::atomic<int> written { 0 };
    QString failed;
    // What is tested is that a hold never refuses a write, not how long a write waits for the
    // other session's lock: a loaded machine may keep that lock beyond the default wait.
    constexpr int kPatientSeconds = 60;
    std::thread writer([&] {
        store::Session s;
        s.setRecoverSeconds(kPatientSeconds);
        store::Table t(s, PERSON::info().store);
        store::Row r;
        store::Error e = t.open(path);
        if (e.ok())
            e = t.get(rowid, r);
        while (e.ok() && !done) {
            e = t.update(rowid, r);
            if (e.ok())
                ++written;
            else if (e.code == store::RecordHeld)
                e = store::Error();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!e.ok())
            failed = e.text();
    });
    store::Session s;
    s.setRecoverSeconds(kPatientSeconds);
    store::Table t(s, PERSON::info().store);
    ASSERT_TRUE(t.open(path).ok());
    int refused = 0;
    QElapsedTimer running;
    running.start();
    // The writer's 300 writes are waited for as long as a loaded machine takes (a bound only keeps a
    // hung writer from holding the run for ever).
    for (int i = 0; i < 1500 || (written < 300 && running.elapsed() < 180000); ++i) {
        const store::Error e = t.hold(rowid);
        if (e.code == store::RecordHeld) {
            ++refused;
        } else if (!e.ok()) {
            ADD_FAILURE() << e.text().toStdString();
            break;
        }
        if (const store::Error e = t.release(rowid)) {
            ADD_FAILURE() << e.text().toStdString();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done = true;
    writer.join();
    EXPECT_EQ(failed, QString());
    EXPECT_GE(written, 300);
    EXPECT_EQ(refused, 0);
}

TEST_F(HoldsTest, AnotherProcesssHoldIsSeenAndFreedWhenItDies)
{
    const pid_t child = holdInChild();
    ASSERT_GT(child, 0);
    store::Session s;
    store::Table t(s, PERSON::info().store);
    ASSERT_TRUE(t.open(path).ok());
    EXPECT_EQ(t.hold(rowid).code, store::RecordHeld);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // A server frees the dead session's hold once its backend has seen the connection close: a
    // moment, longer on a loaded machine.
    QElapsedTimer waited;
    waited.start();
    store::Error e = t.hold(rowid);
    while (e.code == store::RecordHeld && waited.elapsed() < 5000) {
        QThread::msleep(20);
        e = t.hold(rowid);
    }
    EXPECT_TRUE(e.ok()) << e.text().toStdString();
}

} // namespace
