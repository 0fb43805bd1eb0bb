// Faults injected under the store, in SQLite's file layer: a failing write is error 90 and leaves
// the tables as they were.
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"

#include <sqlite3.h>

#include "tests/platform/serverbackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

using fixture::PERSON;

namespace
{

std::atomic<bool> g_failWrites { false };
std::atomic<int> g_failCode { SQLITE_IOERR_WRITE };
sqlite3_vfs g_vfs;
sqlite3_vfs *g_real = nullptr;

// SQLite hands the methods below a pointer to base, and realOf casts it back, so base must stay
// the first member. The real file object is a separate allocation that lives from faultOpen to
// faultClose.
struct FaultFile {
    sqlite3_file base;
    sqlite3_file *real;
};
sqlite3_io_methods g_methods;

sqlite3_file *realOf(sqlite3_file *f)
{
    return reinterpret_cast<FaultFile *>(f)->real;
}

// While the flag is set, a write to any file opened through the wrapper returns the chosen code
// and never reaches the real file. Reads, syncs, truncations and locks still pass through.
int faultWrite(sqlite3_file *f, const void *buf, int n, sqlite3_int64 off)
{
    if (g_failWrites.load())
        return g_failCode.load();
    return realOf(f)->pMethods->xWrite(realOf(f), buf, n, off);
}
int faultClose(sqlite3_file *f)
{
    sqlite3_file *r = realOf(f);
    const int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
    sqlite3_free(r);
    return rc;
}
int faultRead(sqlite3_file *f, void *b, int n, sqlite3_int64 o)
{
    return realOf(f)->pMethods->xRead(realOf(f), b, n, o);
}
int faultTruncate(sqlite3_file *f, sqlite3_int64 s)
{
    return realOf(f)->pMethods->xTruncate(realOf(f), s);
}
int faultSync(sqlite3_file *f, int fl)
{
    return realOf(f)->pMethods->xSync(realOf(f), fl);
}
int faultSize(sqlite3_file *f, sqlite3_int64 *s)
{
    return realOf(f)->pMethods->xFileSize(realOf(f), s);
}
int faultLock(sqlite3_file *f, int l)
{
    return realOf(f)->pMethods->xLock(realOf(f), l);
}
int faultUnlock(sqlite3_file *f, int l)
{
    return realOf(f)->pMethods->xUnlock(realOf(f), l);
}
int faultCheck(sqlite3_file *f, int *o)
{
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), o);
}
int faultControl(sqlite3_file *f, int op, void *a)
{
    return realOf(f)->pMethods->xFileControl(realOf(f), op, a);
}
int faultSector(sqlite3_file *f)
{
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int faultDevice(sqlite3_file *f)
{
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int faultShmMap(sqlite3_file *f, int i, int s, int e, void volatile **p)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), i, s, e, p);
}
int faultShmLock(sqlite3_file *f, int o, int n, int fl)
{
    return realOf(f)->pMethods->xShmLock(realOf(f), o, n, fl);
}
void faultShmBarrier(sqlite3_file *f)
{
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int faultShmUnmap(sqlite3_file *f, int d)
{
    return realOf(f)->pMethods->xShmUnmap(realOf(f), d);
}

// SQLite allocates only szOsFile bytes for the wrapper, so the real layer's object gets its own
// block, zeroed so that pMethods is null unless the real open sets it. SQLite calls xClose only
// when pMethods is set, so without it the block is freed here, and otherwise in faultClose.
int faultOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *out)
{
    auto *ff = reinterpret_cast<FaultFile *>(f);
    ff->real = static_cast<sqlite3_file *>(sqlite3_malloc(g_real->szOsFile));
    std::memset(ff->real, 0, g_real->szOsFile);
    const int rc = g_real->xOpen(g_real, name, ff->real, flags, out);
    ff->base.pMethods = ff->real->pMethods ? &g_methods : nullptr;
    if (!ff->base.pMethods) {
        sqlite3_free(ff->real);
        ff->real = nullptr;
    }
    return rc;
}

// Wraps the default file layer once per process and makes the wrapper the default.
void installFaultVfs()
{
    // SetUp runs for each parameter, and after the first run the default layer is the wrapper
    // itself: wrapping it again would make faultOpen call itself.
    if (g_real)
        return;
    g_real = sqlite3_vfs_find(nullptr);
    // The copy keeps the real layer's other entries, such as deleting files and telling the time;
    // only the name, the object size and the open call differ.
    g_vfs = *g_real;
    g_vfs.zName = "kmfault";
    g_vfs.szOsFile = sizeof(FaultFile);
    g_vfs.xOpen = faultOpen;
    // Version 3 tells SQLite that the shared-memory and fetch entries are present; the two nulls
    // at the end are filled in just below.
    g_methods = { 3, faultClose, faultRead, faultWrite, faultTruncate, faultSync, faultSize, faultLock, faultUnlock,
        faultCheck, faultControl, faultSector, faultDevice, faultShmMap, faultShmLock, faultShmBarrier, faultShmUnmap,
        nullptr, nullptr };
    g_methods.xFetch = [](sqlite3_file *f, sqlite3_int64 o, int n, void **p) {
        return realOf(f)->pMethods->xFetch(realOf(f), o, n, p);
    };
    g_methods.xUnfetch
        = [](sqlite3_file *f, sqlite3_int64 o, void *p) { return realOf(f)->pMethods->xUnfetch(realOf(f), o, p); };
    sqlite3_vfs_register(&g_vfs, 1);
}

// Makes writes fail for the length of a scope. The code is stored before the flag, so a write that
// sees the flag also sees the right code, and the destructor clears the flag on every way out of
// the scope.
struct FaultGuard {
    explicit FaultGuard(int code)
    {
        g_failCode = code;
        g_failWrites = true;
    }
    ~FaultGuard() { g_failWrites = false; }
};

class FaultsTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { installFaultVfs(); }
    static store::Row row(int i)
    {
        fixture::PERSON_Record r;
        r.OID = QString::number(i);
        r.NAME = QStringLiteral("name %1").arg(i);
        r.NOTES = QString(180, QLatin1Char('x'));
        store::Row out;
        PERSON::info().toRow(&r, out);
        return out;
    }
};

TEST_P(FaultsTest, AFailingWriteIsError90AndNothingIsHalfWritten)
{
    KM_SQLITE_ONLY();
    fixture::Folder folder;
    const QString path = folder.path("person.tps");
    store::Session s;
    store::Table t(s, PERSON::info().store);
    ASSERT_TRUE(t.create(path).ok());
    ASSERT_TRUE(t.open(path).ok());
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(t.insert(row(i)).ok());
    store::Error e;
    {
        // The inserts run with working writes, and the fault covers only the commit. The guard's
        // scope closes before that of tx, so writes work again by the time the transaction object
        // is destroyed.
        store::Transaction tx(s);
        ASSERT_TRUE(tx.ok());
        for (int i = 100; i < 2100 && e.ok(); ++i)
            e = t.insert(row(i));
        if (e.ok()) {
            FaultGuard fault(GetParam());
            e = tx.commit();
        }
    }
    // Both injected codes, the I/O error and the full disk, must arrive as the same store error.
    EXPECT_EQ(e.code, store::FileSystemError);
    EXPECT_FALSE(e.driverText.isEmpty());
    t.close();

    // A fresh session sees the ten records and a sound file.
    store::Session fresh;
    store::Table again(fresh, PERSON::info().store);
    ASSERT_TRUE(again.open(path).ok());
    std::int64_t n = 0;
    ASSERT_TRUE(again.count(n).ok());
    // The failed transaction used numbers 100 to 2099, so any of its records that survived would
    // raise the count above the first ten. The insert that follows shows that the table still
    // takes writes.
    EXPECT_EQ(n, 10);
    EXPECT_TRUE(again.insert(row(5000)).ok());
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

INSTANTIATE_TEST_SUITE_P(IoErrorAndDiskFull, FaultsTest, ::testing::Values(SQLITE_IOERR_WRITE, SQLITE_FULL));

} // namespace
