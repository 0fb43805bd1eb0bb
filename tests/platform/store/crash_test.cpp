/*
 * Forks a child that commits batches of records without end, kills it at work, then checks from
 * the parent what the file holds. The child reports each finished commit as one byte through a
 * pipe, which gives the parent a lower bound for the records that must have survived. The record
 * count and SQLite's own integrity check then judge the file.
 */
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"

#include <sqlite3.h>

#include "tests/platform/serverbackend.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using fixture::PERSON;

namespace
{

// A writer killed in the middle of its work leaves whole transactions only, and a sound file.
TEST(Crash, AWriterKilledDuringCommitsLeavesWholeTransactions)
{
    KM_SQLITE_ONLY();
    fixture::Folder folder;
    const QString path = folder.path("person.tps");
    {
        // This session ends before the fork, since an SQLite connection must not be carried into a
        // child process.
        store::Session s;
        store::Table t(s, PERSON::info().store);
        ASSERT_TRUE(t.create(path).ok());
    }
    constexpr int kBatch = 50;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        store::Session s;
        store::Table t(s, PERSON::info().store);
        if (!t.open(path).ok())
            _exit(2);
        for (int n = 0;; ++n) {
            store::Transaction tx(s);
            for (int i = 0; i < kBatch; ++i) {
                fixture::PERSON_Record r;
                r.OID = QString::number(n * kBatch + i);
                r.NAME = QStringLiteral("record %1").arg(i);
                r.NOTES = QString(150, QLatin1Char('n'));
                store::Row row;
                PERSON::info().toRow(&r, row);
                if (!t.insert(row).ok())
                    _exit(3);
            }
            if (!tx.commit().ok())
                _exit(4);
            const char c = 'c';
            if (write(fds[1], &c, 1) != 1)
                _exit(5);
        }
    }
    // With the parent's write end closed, a child that exits early makes read return 0 instead of
    // blocking for ever.
    close(fds[1]);
    char c;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(read(fds[0], &c, 1), 1);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);

    store::Session s;
    store::Table t(s, PERSON::info().store);
    ASSERT_TRUE(t.open(path).ok());
    std::int64_t n = 0;
    ASSERT_TRUE(t.count(n).ok());
    // Five bytes vouch for 250 records, though the child may have run ahead: killed 20 records
    // into its eighth batch, it must leave 350, as 370 % 50 gives 20.
    EXPECT_GE(n, 5 * kBatch);
    EXPECT_EQ(n % kBatch, 0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(folder.path("kestrova.db").toUtf8().constData(), &db), SQLITE_OK);
    store::registerCollation(db);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

} // namespace
