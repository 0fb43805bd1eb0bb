// The record layer against bare SQLite on the same work: 100,000 records of a 50-field table added
// in one transaction, read back in key order, and 100,000 reads by a unique key.

#include "bench/benchaim.h"
#include "bench/benchmust.h"
#include "bench/recordlayer/gen/registry.h"
#include "bench/recordlayer/gen/tables/bench50.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Measures how many records per second can be added, read in key order and fetched by unique key,
// first through a FileManager and then through plain sqlite3 calls. Each side has its own database
// in one temporary folder and writes the same field values. Within a side the order is fixed, as
// the scan and the fetches read what the insert phase wrote. Each run returns its Rates, which
// main prints side by side and turns back into times for benchaim.
constexpr int kRecords = 100000;

// Records per second; a phase that was not reached keeps 0, and main tests for that before
// dividing.
struct Rates {
    double insert = 0, scan = 0, point = 0;
};

// Scatters the names so that they don't arrive in sorted order: record 1 gets 7919 and record 13
// gets 2947. As 7919 shares no factor with 100,000, no number repeats, and the largest product,
// 791,900,000, still fits an int.
QString nameOf(int i)
{
    return QStringLiteral("Name %1 Müller").arg((i * 7919) % kRecords);
}

// The fixed seed gives both sides the same keys in the same order. bounded() leaves out its upper
// limit, so adding 1 gives 1 to kRecords, and each key exists in the table; a key may come up more
// than once.
std::vector<int> randomKeys()
{
    std::vector<int> keys(kRecords);
    QRandomGenerator rng(42);
    for (int &k : keys)
        k = int(rng.bounded(kRecords)) + 1;
    return keys;
}

// Takes nanoseconds: 100,000 records in 2,000,000,000 ns give 50,000 per second. A time of zero
// gives 0 instead of a division by zero.
double rate(qint64 ns, int n)
{
    return ns > 0 ? n * 1e9 / double(ns) : 0;
}

Rates runLayer(const QString &folder)
{
    using namespace benchdict;
    Rates r;
    GV3_FP_BENCH50 = folder + QStringLiteral("/bench50.tps");
    abc::Context ctx(benchdict::registry());
    abc::FileManager &fm = Access_BENCH50(ctx);
    // The returned status tests true on failure, the opposite of ok(); the insert and fetch tests
    // below read the same way.
    if (fm.open()) {
        std::fprintf(stderr, "cannot open the bench table\n");
        return r;
    }
    BENCH50_Record &rec = BENCH50_RECORD(ctx);
    QElapsedTimer t;
    t.start();
    {
        store::Transaction tx(ctx.session());
        for (int i = 1; i <= kRecords; ++i) {
            // One record buffer serves all inserts, so it is cleared before the next record's
            // fields are set.
            fm.clearBuffer();
            rec.KEYNO = i;
            rec.CODE = QString::number(i);
            rec.NAME = nameOf(i);
            rec.TXT01 = QStringLiteral("Street %1").arg(i);
            rec.TXT05 = QStringLiteral("City");
            rec.AMT01.setScaled(i * 100LL);
            rec.NUM01 = i * 3;
            rec.DAT01 = 80000 + i % 1000;
            rec.NOTE = QStringLiteral("A note of some length for record %1").arg(i);
            rec.SRC = "MCR";
            if (fm.insert()) {
                std::fprintf(stderr, "insert failed at %d\n", i);
                return r;
            }
        }
        BENCH_MUST(tx.commit());
    }
    // Read after the block, so the figure includes the commit.
    r.insert = rate(t.nsecsElapsed(), kRecords);

    t.restart();
    fm.set(fm.info().keyIndex("PK_KEYNO"));
    int n = 0;
    // An error ends this loop just as the end of the table does; the count below tells a short
    // walk from a full one.
    while (fm.next().ok())
        ++n;
    r.scan = rate(t.nsecsElapsed(), n);
    if (n != kRecords)
        std::fprintf(stderr, "read %d records in key order\n", n);

    // Drawn before the clock restarts, which keeps the random generator out of the figure.
    const std::vector<int> keys = randomKeys();
    const int key = fm.info().keyIndex("PK_KEYNO");
    t.restart();
    for (int k : keys) {
        // The key goes in through the record buffer, which fetch also fills with the record found.
        rec.KEYNO = k;
        if (fm.fetch(key)) {
            std::fprintf(stderr, "fetch of %d failed\n", k);
            break;
        }
    }
    r.point = rate(t.nsecsElapsed(), kRecords);
    return r;
}

// Does the same three phases with prepared statements, on a table whose columns come from the
// dictionary entry of BENCH50, so both sides carry the same number of fields.
Rates runBare(const QString &folder)
{
    Rates r;
    sqlite3 *db = nullptr;
    sqlite3_open((folder + QStringLiteral("/bare.db")).toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    const abc::TableInfo &info = benchdict::BENCH50::info();
    std::string cols, create, marks;
    // Builds three lists in one column order. For columns A and B, cols becomes "A, B" and marks
    // "?, ?". A column that isn't Text becomes INTEGER, the same split that the binding and
    // readRow make.
    for (int i = 0; i < info.store.columnCount; ++i) {
        const store::ColumnDef &c = info.store.columns[i];
        const bool text = c.type == store::ColumnType::Text;
        cols += std::string(i ? ", " : "") + c.name;
        create += std::string(i ? ", " : "") + c.name
            + (text ? " TEXT NOT NULL DEFAULT ''" : " INTEGER NOT NULL DEFAULT 0");
        marks += i ? ", ?" : "?";
    }
    sqlite3_exec(db, ("CREATE TABLE b (" + create + ")").c_str(), nullptr, nullptr, nullptr);
    // Both indexes exist before the first insert, so their upkeep is part of the insert time.
    sqlite3_exec(db, "CREATE UNIQUE INDEX b_key ON b (KEYNO); CREATE INDEX b_name ON b (NAME COLLATE NOCASE);", nullptr,
        nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, ("INSERT INTO b (" + cols + ") VALUES (" + marks + ")").c_str(), -1, &ins, nullptr);
    // Gives the parameter number of a column, counted from 1 as sqlite3_bind expects; it holds
    // because the INSERT lists the columns in dictionary order. An unknown name gives 0, which
    // SQLite rejects as out of range.
    auto col = [&](const char *name) {
        for (int i = 0; i < info.store.columnCount; ++i)
            if (qstrcmp(info.store.columns[i].name, name) == 0)
                return i + 1;
        return 0;
    };
    QElapsedTimer t;
    t.start();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 1; i <= kRecords; ++i) {
        // Every column first gets an empty text or 0. A parameter left unbound is NULL, and the
        // column's DEFAULT would not replace it, so NOT NULL would refuse the row.
        for (int c = 0; c < info.store.columnCount; ++c) {
            if (info.store.columns[c].type == store::ColumnType::Text)
                sqlite3_bind_text(ins, c + 1, "", 0, SQLITE_STATIC);
            else
                sqlite3_bind_int64(ins, c + 1, 0);
        }
        const QByteArray code = QByteArray::number(i), name = nameOf(i).toUtf8(),
                         street = QStringLiteral("Street %1").arg(i).toUtf8(),
                         note = QStringLiteral("A note of some length for record %1").arg(i).toUtf8();
        sqlite3_bind_int64(ins, col("KEYNO"), i);
        sqlite3_bind_text(ins, col("CODE"), code.constData(), int(code.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, col("NAME"), name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, col("TXT01"), street.constData(), int(street.size()), SQLITE_TRANSIENT);
        // A literal lives as long as the program, so SQLite may keep the pointer without a copy.
        sqlite3_bind_text(ins, col("TXT05"), "City", 4, SQLITE_STATIC);
        sqlite3_bind_int64(ins, col("AMT01"), i * 100LL);
        sqlite3_bind_int64(ins, col("NUM01"), i * 3LL);
        sqlite3_bind_int64(ins, col("DAT01"), 80000 + i % 1000);
        sqlite3_bind_text(ins, col("NOTE"), note.constData(), int(note.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, col("SRC"), "MCR", 3, SQLITE_STATIC);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    r.insert = rate(t.nsecsElapsed(), kRecords);
    sqlite3_finalize(ins);

    // Reading copies every column out, as a record buffer would.
    auto readRow = [&](sqlite3_stmt *s, int first, std::vector<QString> &texts, std::vector<qint64> &nums) {
        // first is the result position of the first table column: 1 here, as both queries put
        // rowid at 0.
        for (int c = 0; c < info.store.columnCount; ++c) {
            if (info.store.columns[c].type == store::ColumnType::Text)
                texts[c] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c + first)),
                    sqlite3_column_bytes(s, c + first));
            else
                nums[c] = sqlite3_column_int64(s, c + first);
        }
    };
    // Both lists have a slot for every column, so a column's index serves for either without a
    // mapping.
    std::vector<QString> texts(info.store.columnCount);
    std::vector<qint64> nums(info.store.columnCount);
    sqlite3_stmt *scan = nullptr;
    sqlite3_prepare_v2(db, ("SELECT rowid, " + cols + " FROM b ORDER BY KEYNO").c_str(), -1, &scan, nullptr);
    t.restart();
    int n = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
        readRow(scan, 1, texts, nums);
        ++n;
    }
    r.scan = rate(t.nsecsElapsed(), n);
    sqlite3_finalize(scan);

    sqlite3_stmt *get = nullptr;
    sqlite3_prepare_v2(db, ("SELECT rowid, " + cols + " FROM b WHERE KEYNO = ?").c_str(), -1, &get, nullptr);
    const std::vector<int> keys = randomKeys();
    t.restart();
    for (int k : keys) {
        sqlite3_bind_int64(get, 1, k);
        if (sqlite3_step(get) == SQLITE_ROW)
            readRow(get, 1, texts, nums);
        // The statement must be reset before the next bind, which SQLite refuses on a statement
        // still in progress.
        sqlite3_reset(get);
    }
    r.point = rate(t.nsecsElapsed(), kRecords);
    // Statements are finalized before the close, as sqlite3_close refuses while one remains.
    sqlite3_finalize(get);
    sqlite3_close(db);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kmbench-XXXXXX"));
    const Rates layer = runLayer(dir.path());
    const Rates bare = runBare(dir.path());
    // The printed ratio compares rates, so above 1 the layer is the faster side. benchaim gets
    // milliseconds instead: 50,000 records/s become 1e8 / 50000 = 2000 ms, and a rate of 0 becomes
    // -1.
    auto line = [](const char *what, double l, double b) {
        std::printf("recordlayer %s: %.0f records/s (bare sqlite3 %.0f records/s, ratio %.2f)\n", what, l, b,
            b > 0 ? l / b : 0.0);
        // Rates become times for a hundred thousand records.
        benchaim::ratio((std::string("record layer, ") + what).c_str(), l > 0 ? 1e8 / l : -1, b > 0 ? 1e8 / b : -1,
            benchaim::kBulk);
    };
    line("insert 100000 x 50 fields in one transaction", layer.insert, bare.insert);
    line("read 100000 in key order", layer.scan, bare.scan);
    line("100000 reads by unique key", layer.point, bare.point);
    return 0;
}
