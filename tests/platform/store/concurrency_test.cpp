#include "platform/rt/tempfiles.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <thread>

#include <sqlite3.h>

#include "tests/platform/serverbackend.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using fixture::PERSON;
using fixture::PERSON_Record;

namespace
{

store::Row person(const QString &oid, const QString &name)
{
    PERSON_Record r;
    r.OID = oid;
    r.NAME = name;
    store::Row out;
    PERSON::info().toRow(&r, out);
    return out;
}

std::int64_t countOf(const QString &path)
{
    store::Session s;
    store::Table t(s, PERSON::info().store);
    std::int64_t n = -1;
    if (t.open(path).ok()) {
        EXPECT_TRUE(t.count(n).ok());
    }
    return n;
}

// One window (or process) that must not be kept waiting: its own work table and the shared table,
// written in one transaction that spans both databases. It waits a second at most for a lock: a lock
// that another unit keeps still refuses it, while the server's own upkeep (autovacuum truncating a
// system catalog holds it for some milliseconds) does not make its table's create or drop fail.
store::Error writeAsAnotherWindow(const QString &shared, const QString &tag)
{
    store::Session s;
    s.setRecoverSeconds(1);
    const QString workPath = rt::freshWorkTableName(QStringLiteral("WORK"));
    store::Table work(s, PERSON::info().store);
    store::Table common(s, PERSON::info().store);
    if (store::Error e = work.create(workPath))
        return e;
    if (store::Error e = work.open(workPath))
        return e;
    if (store::Error e = common.open(shared))
        return e;
    store::Transaction tx(s);
    for (int i = 0; i < 20; ++i)
        if (store::Error e = work.insert(person(tag + QString::number(i), tag)))
            return e;
    if (store::Error e = common.insert(person(tag, tag)))
        return e;
    if (store::Error e = tx.commit())
        return e;
    return work.dropFile(workPath);
}

class Concurrency : public ::testing::Test
{
protected:
    fixture::Folder folder;
    QString shared = folder.path("person.tps");

    void SetUp() override
    {
        store::Session s;
        store::Table t(s, PERSON::info().store);
        ASSERT_TRUE(t.create(shared).ok());
    }
};

// A report-sized transaction over one window's work table stops neither another window of the
// process nor another process, whether they write work tables of their own or a shared table.
TEST_F(Concurrency, ALongTransactionOverAWorkTableStopsNoOtherWindowOrProcess)
{
    store::Session report;
    const QString workPath = rt::freshWorkTableName(QStringLiteral("WORK"));
    store::Table work(report, PERSON::info().store);
    store::Table common(report, PERSON::info().store);
    ASSERT_TRUE(work.create(workPath).ok());
    ASSERT_TRUE(work.open(workPath).ok());
    ASSERT_TRUE(common.open(shared).ok());

    store::Transaction tx(report);
    ASSERT_TRUE(tx.ok());
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(work.insert(person(QString::number(i), QStringLiteral("row"))).ok());
    // Reading the shared table inside the run takes no lock of it.
    std::int64_t seen = -1;
    ASSERT_TRUE(common.count(seen).ok());

    // Another window of this process.
    const store::Error window = writeAsAnotherWindow(shared, QStringLiteral("window"));
    EXPECT_TRUE(window.ok()) << window.code << " " << window.file.toStdString();
    // Another process.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(writeAsAnotherWindow(shared, QStringLiteral("process")).code);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process's write failed with this file error";

    for (int i = 500; i < 1000; ++i)
        ASSERT_TRUE(work.insert(person(QString::number(i), QStringLiteral("row"))).ok());
    ASSERT_TRUE(tx.commit().ok());
    EXPECT_EQ(countOf(shared), 2);
    std::int64_t n = 0;
    ASSERT_TRUE(work.count(n).ok());
    EXPECT_EQ(n, 1000);
    EXPECT_TRUE(work.dropFile(workPath).ok());
}

// Each run's work table is a database of its own, away from every other run's.
TEST_F(Concurrency, EachRunsWorkTableLivesInAPrivateDatabaseOfItsOwn)
{
    const QString a = rt::freshWorkTableName(QStringLiteral("WORK"));
    const QString b = rt::freshWorkTableName(QStringLiteral("WORK"));
    EXPECT_NE(QFileInfo(a).absolutePath(), QFileInfo(b).absolutePath());
    EXPECT_TRUE(QFileInfo(a).absolutePath().startsWith(rt::privateTempDir()));
    rt::removeTempPath(QFileInfo(a).absolutePath());
    rt::removeTempPath(QFileInfo(b).absolutePath());
}

// A transaction locks what it writes, and what it names at the begin; nothing else. A write that
// fails in one database takes back what the transaction wrote in the others.
TEST_F(Concurrency, ATransactionLocksOnlyTheDatabasesItWritesOrNames)
{
    fixture::Folder other;
    const QString second = other.path("person.tps");
    {
        store::Session s;
        store::Table t(s, PERSON::info().store);
        ASSERT_TRUE(t.create(second).ok());
    }
    store::Session mine, theirs;
    theirs.setRecoverSeconds(0);
    store::Table a(mine, PERSON::info().store), b(mine, PERSON::info().store);
    store::Table ta(theirs, PERSON::info().store), tb(theirs, PERSON::info().store);
    ASSERT_TRUE(a.open(shared).ok());
    ASSERT_TRUE(b.open(second).ok());
    ASSERT_TRUE(ta.open(shared).ok());
    ASSERT_TRUE(tb.open(second).ok());
    {
        store::Transaction tx(mine, { second });
        ASSERT_TRUE(tx.ok());
        EXPECT_EQ(tb.insert(person(QStringLiteral("t1"), QStringLiteral("t"))).code, store::FileLocked)
            << "a named database is locked from the begin";
        EXPECT_TRUE(ta.insert(person(QStringLiteral("t2"), QStringLiteral("t"))).ok());
        ASSERT_TRUE(a.insert(person(QStringLiteral("m1"), QStringLiteral("m"))).ok());
        // On a server an add is guarded by its keys: another session's add goes on beside it, and
        // only a unit that changes what is stored, or names its tables, locks the others out.
        const bool server = testsupport::onServer();
        EXPECT_EQ(ta.insert(person(QStringLiteral("t3"), QStringLiteral("t"))).code, server ? 0 : store::FileLocked)
            << "a written database is locked from its first write";
        ASSERT_TRUE(b.insert(person(QStringLiteral("m2"), QStringLiteral("m"))).ok());
        // The same key again in the second database: the unit fails and nothing of it stays.
        EXPECT_EQ(b.insert(person(QStringLiteral("m2"), QStringLiteral("m"))).code, store::DuplicateKey);
    }
    EXPECT_EQ(countOf(shared), testsupport::onServer() ? 2 : 1);
    EXPECT_EQ(countOf(second), 0);
    EXPECT_TRUE(tb.insert(person(QStringLiteral("t4"), QStringLiteral("t"))).ok()) << "the locks went with the unit";
}

// Another workstation writes unit after unit, with a moment between them for its own work: a write
// that waits for the lock gets it in one of those moments, well within its wait, time after time.
TEST_F(Concurrency, AWriteBehindAWorkstationWritingUnitAfterUnitGetsItsTurnWithinTheWait)
{
    using namespace std::chrono_literals;
    std::atomic<bool> stop { false };
    std::atomic<int> units { 0 };
    std::atomic<bool> failed { false };
    std::thread busy([&] {
        store::Session s;
        store::Table t(s, PERSON::info().store);
        failed = !t.open(shared).ok();
        for (int i = 0; !stop && !failed; ++i) {
            {
                store::Transaction tx(s, { shared });
                failed = !tx.ok() || !t.insert(person(QStringLiteral("b%1").arg(i), QStringLiteral("busy"))).ok();
                std::this_thread::sleep_for(10ms);
                failed = failed || !tx.commit().ok();
            }
            ++units;
            std::this_thread::sleep_for(200us);
        }
    });
    while (units < 2 && !failed)
        std::this_thread::sleep_for(1ms);
    store::Session mine;
    mine.setRecoverSeconds(1);
    store::Table t(mine, PERSON::info().store);
    ASSERT_TRUE(t.open(shared).ok());
    for (int i = 0; i < 10; ++i) {
        const store::Error e = t.insert(person(QStringLiteral("w%1").arg(i), QStringLiteral("waiting")));
        EXPECT_TRUE(e.ok()) << "try " << i << ": " << e.code;
    }
    stop = true;
    busy.join();
    EXPECT_FALSE(failed) << "the other workstation's units were written";
}

// Two units that began with adds: once one changes a stored record, the other's change waits for
// it to end (on a server its adds still go on beside it); a unit that begins with a change keeps
// even the adds out.
TEST_F(Concurrency, AChangeKeepsOtherChangesOutWhateverTheUnitBeganWith)
{
    store::Session mine, theirs;
    theirs.setRecoverSeconds(0);
    store::Table a(mine, PERSON::info().store), ta(theirs, PERSON::info().store);
    ASSERT_TRUE(a.open(shared).ok());
    ASSERT_TRUE(ta.open(shared).ok());
    store::RowId stored = 0;
    ASSERT_TRUE(a.insert(person(QStringLiteral("s1"), QStringLiteral("stored")), &stored).ok());
    const bool server = testsupport::onServer();
    {
        store::Transaction tx(mine);
        ASSERT_TRUE(a.insert(person(QStringLiteral("m1"), QStringLiteral("m"))).ok());
        ASSERT_TRUE(a.update(stored, person(QStringLiteral("s1"), QStringLiteral("mine"))).ok());
        store::Transaction other(theirs);
        EXPECT_EQ(ta.insert(person(QStringLiteral("t1"), QStringLiteral("t"))).code, server ? 0 : store::FileLocked);
        EXPECT_EQ(ta.update(stored, person(QStringLiteral("s1"), QStringLiteral("theirs"))).code, store::FileLocked);
    }
    {
        store::Transaction tx(mine);
        ASSERT_TRUE(a.update(stored, person(QStringLiteral("s1"), QStringLiteral("again"))).ok());
        store::Transaction other(theirs);
        EXPECT_EQ(ta.insert(person(QStringLiteral("t2"), QStringLiteral("t"))).code, store::FileLocked);
    }
}

// A unit that began with an add and reads a record to change it: no other unit changes that record
// between the read and the change, or the change would write over theirs. On SQLite the add keeps
// every other writer out; on the server other units still add beside it, but one that goes on to
// read what it would change waits for this unit to end.
TEST_F(Concurrency, AReadAfterAnAddKeepsOtherChangesOutUntilTheUnitEnds)
{
    store::Session mine, theirs;
    theirs.setRecoverSeconds(0);
    store::Table a(mine, PERSON::info().store), ta(theirs, PERSON::info().store);
    ASSERT_TRUE(a.open(shared).ok());
    ASSERT_TRUE(ta.open(shared).ok());
    store::RowId stored = 0;
    ASSERT_TRUE(a.insert(person(QStringLiteral("s1"), QStringLiteral("0")), &stored).ok());
    const auto raised = [](const store::Row &r) {
        return QString::number(store::asText(r[1]).trimmed().toInt() + 1);
    };
    bool theirsKept = false;
    bool mineKept = false;
    {
        store::Transaction tx(mine);
        ASSERT_TRUE(a.insert(person(QStringLiteral("m1"), QStringLiteral("m"))).ok());
        store::Row read;
        ASSERT_TRUE(a.get(stored, read).ok());
        {
            store::Transaction other(theirs);
            store::Row their;
            if (ta.insert(person(QStringLiteral("t1"), QStringLiteral("t"))).ok() && ta.get(stored, their).ok()
                && ta.update(stored, person(QStringLiteral("s1"), raised(their))).ok())
                theirsKept = other.commit().ok();
        }
        mineKept = a.update(stored, person(QStringLiteral("s1"), raised(read))).ok() && tx.commit().ok();
    }
    store::Row now;
    ASSERT_TRUE(a.get(stored, now).ok());
    EXPECT_TRUE(mineKept);
    EXPECT_EQ(store::asText(now[1]).trimmed().toInt(), int(mineKept) + int(theirsKept));
}

// A run that crashes leaves its work folders and its work tables; the next start removes them, and
// nothing of a run that still lives.
TEST(StaleWork, AStartRemovesTheWorkOfRunsThatEnded)
{
    KM_SQLITE_ONLY();
    QTemporaryDir dir;
    const QString liveTable = rt::freshWorkTableName(QStringLiteral("LIVE"), dir.path());
    {
        store::Session s;
        store::Table t(s, PERSON::info().store);
        ASSERT_TRUE(t.create(liveTable).ok());
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        store::Session s;
        store::Table t(s, PERSON::info().store);
        // A table in the folder's own database, and a work folder with a database of its own.
        const QString shared = rt::freshWorkTableName(QStringLiteral("WFILE02"), dir.path());
        const QString own = rt::freshWorkTableName(
            QStringLiteral("WFILE02"), rt::createTempDir(QStringLiteral("work"), nullptr, dir.path()));
        const bool ok = t.create(shared).ok() && t.create(own).ok() && t.open(own).ok()
            && t.insert(person(QStringLiteral("1"), QStringLiteral("x"))).ok();
        _exit(ok ? 0 : 1); // no clean-up: as a crash leaves it
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

    EXPECT_EQ(store::removeStaleWork(dir.path()), 2);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    store::Session s;
    store::Table t(s, PERSON::info().store);
    EXPECT_TRUE(t.open(liveTable).ok()) << "a live run's work table stays";
    t.close();
    sqlite3 *db = nullptr;
    ASSERT_EQ(
        sqlite3_open(QDir(dir.path()).filePath(QStringLiteral("kestrova.db")).toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'WFILE02%'", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(store::removeStaleWork(dir.path()), 0);
}

mode_t modeOf(const QString &path)
{
    struct stat st {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Databases are owner-only whatever the umask, with their -wal and -shm; a path with no folder is
// refused and makes no file in the current folder.
TEST(FileModes, DatabasesAreOwnerOnlyAndABareFileNameIsRefused)
{
    KM_SQLITE_ONLY();
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("install/00000001"));
    ASSERT_TRUE(rt::makePrivatePath(data).ok());
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("install"))), 0700u);
    EXPECT_EQ(modeOf(data), 0700u);
    const mode_t old = ::umask(022);
    {
        store::Session s;
        store::Table t(s, PERSON::info().store);
        ASSERT_TRUE(t.create(data + QStringLiteral("/person.tps")).ok());
        ASSERT_TRUE(t.open(data + QStringLiteral("/person.tps")).ok());
        ASSERT_TRUE(t.insert(person(QStringLiteral("1"), QStringLiteral("x"))).ok());
        for (const char *f : { "kestrova.db", "kestrova.db-wal", "kestrova.db-shm" })
            EXPECT_EQ(modeOf(data + QLatin1Char('/') + QLatin1String(f)), 0600u) << f;
    }
    ::umask(old);

    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    store::Session s;
    store::Table t(s, PERSON::info().store);
    EXPECT_EQ(t.create(QStringLiteral("person.tps")).code, store::InvalidFilename);
    EXPECT_EQ(t.open(QStringLiteral("person.tps")).code, store::InvalidFilename);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("kestrova.db"))));
    QDir::setCurrent(here);
}

TEST_F(Concurrency, AReadUnitSeesOneSnapshotStopsNoWriterAndEndsAtTheFirstWrite)
{
    store::Session reader;
    store::Table mine(reader, PERSON::info().store);
    ASSERT_TRUE(mine.open(shared).ok());
    ASSERT_TRUE(mine.insert(person(QStringLiteral("A"), QStringLiteral("first"))).ok());
    std::int64_t n = 0;
    {
        store::ReadUnit unit(reader, shared);
        ASSERT_TRUE(mine.count(n).ok());
        EXPECT_EQ(n, 1);
        // Another writer is not kept waiting, and the snapshot does not see its row yet.
        const store::Error b = writeAsAnotherWindow(shared, QStringLiteral("B"));
        EXPECT_TRUE(b.ok()) << b.code << " " << b.file.toStdString() << " " << b.driverText.toStdString();
        ASSERT_TRUE(mine.count(n).ok());
        EXPECT_EQ(n, 1);
        // The reader's own write ends the snapshot and commits with its own unit.
        store::Transaction tx(reader);
        EXPECT_TRUE(mine.insert(person(QStringLiteral("C"), QStringLiteral("third"))).ok());
        EXPECT_TRUE(tx.commit().ok());
        ASSERT_TRUE(mine.count(n).ok());
        EXPECT_EQ(n, 3);
    }
    EXPECT_EQ(countOf(shared), 3);
    {
        store::ReadUnit unit(reader, shared);
        const store::Error d = writeAsAnotherWindow(shared, QStringLiteral("D"));
        EXPECT_TRUE(d.ok()) << d.code << " " << d.file.toStdString() << " " << d.driverText.toStdString();
    }
    // Out of the unit, the reader sees the latest rows again.
    ASSERT_TRUE(mine.count(n).ok());
    EXPECT_EQ(n, 4);
}

} // namespace
