// Stock brought forward of one product with 100,000 stock lines (half posted, half dated by their
// documents) and opening rows, against the same sum written by hand over the same rows in a bare
// SQLite database with plain indexes; then the check whether a stock location is in use, as its
// delete and rename ask it, against the same look-ups in the bare database. Given a test server
// (--km-server=FILE) the sum runs again with the tables there, beside its SQLite figure.

#include "bench/stockbenchdata.h"
#include "bench/benchaim.h"
#include "bench/benchserver.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "trade/objects/stockcalc.h"
#include "platform/store/backend.h"
#include "tests/support/stockfixture.h"
#include "tests/support/testserver.h"
#include "trade/setup/codetables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kmdata;

namespace
{

// Builds one set of stock rows, stores it twice and checks that both copies give the same answers.
// makeLines() makes the lines in memory; fill() writes them through the table managers and bare()
// into plain SQLite, with headers from the shared codeOf() and dateOf(). The GV2_FP_ globals say
// where the tables live, so main() sets them before each fill(). The server pass comes last, since
// setServer() changes where later contexts work. Once the tables are filled, the exit code depends
// on equal answers, not on the times.
constexpr int kLines = 100000;
constexpr int kDocuments = 2000;
constexpr int kOpenings = 200;
// Lies inside the spread of dates, 80000 to 80999, so the sum has to leave rows out: a document
// dated 80700 counts, one dated 80701 does not.
constexpr std::int32_t kCutOff = 80000 + 700;

// product and letter point at string literals, so copies of a Line stay valid and the inserts in
// bare() can bind them without copying.
struct Line {
    int tranNo;
    int num;
    const char *product;
    QString location;
    std::int64_t qnty; // scaled by 4 places
    bool posted;
    const char *letter;
    std::int32_t date;
};

// i = 0 gives P0999, i = 10 gives P1001 and i = 1 to 9 give P1000, which leaves 90,000 lines for
// the measured product. The neighbours fall on even i, so 40,000 of those are posted and 50,000
// are not.
const char *productOf(int i)
{
    // Most lines are the measured product's; a few neighbours sit on either side of it in the key.
    return i % 10 == 0 ? (i % 20 == 0 ? "P0999" : "P1001") : "P1000";
}

std::vector<Line> makeLines()
{
    std::vector<Line> lines;
    lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        const bool posted = i % 2 == 0;
        // The i % 10000 part fills the decimal places, so rounding on the way can show up against
        // the exact integer sum. Line numbers run from 1 to 50, which keeps each pair of document
        // and number unique.
        lines.push_back({ 1 + i % kDocuments, 1 + i / kDocuments, productOf(i), QStringLiteral("L%1").arg(i % 7),
            10000LL * (1 + i % 13) + i % 10000, posted, i % 3 ? "I" : "O", posted ? 80000 + i % 1000 : 0 });
    }
    return lines;
}

// The third letter gives the direction of an unposted line. Those lines sit on even documents:
// document 2 gives SRI and adds, document 4 gives SEO and subtracts.
QString codeOf(int doc)
{
    return doc % 4 ? QStringLiteral("SRI") : QStringLiteral("SEO");
}

std::int32_t dateOf(int doc)
{
    return 80000 + doc % 1000;
}

// Returns false at the first table that fails to open or row that fails to insert, before the
// commit, so main() stops instead of timing half-filled tables.
bool fill(const std::vector<Line> &lines)
{
    abc::Context ctx(kmdata::registry());
    abc::FileManager &bal = Access_STC_BAL(ctx);
    abc::FileManager &hdr = Access_STC_HDR(ctx);
    // Through the alias: the running quantity is not what is measured here.
    abc::FileManager &items = Access_A_STCITEM(ctx);
    for (abc::FileManager *fm : { &bal, &hdr, &items })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    store::Transaction tx(ctx.session());
    for (int d = 1; d <= kDocuments; ++d) {
        hdr.clearBuffer();
        STC_HDR_Record &h = STC_HDR_RECORD(ctx);
        h.TRAN_NO = d;
        h.DOC_NO = QString::number(d);
        h.SRC_MODULE = codeOf(d);
        h.DATE = rt::Date(dateOf(d));
        if (!hdr.insert().ok())
            return false;
    }
    if (!stockbench::writeOpenings(ctx, kOpenings))
        return false;
    for (const Line &l : lines) {
        items.clearBuffer();
        auto &r = *static_cast<STCITEM_Record *>(items.buffer());
        r.TRAN_NO = l.tranNo;
        r.NUM = std::int16_t(l.num);
        r.PROD_CODE = l.product;
        r.LOCATION = l.location;
        r.QNTY.setScaled(l.qnty);
        r.POSTED = l.posted ? "Y" : "N";
        // An unposted line gets no direction and date 0 here, so the sum has to take both from the
        // document header.
        r.SYSTEM1 = l.posted ? l.letter : "";
        r.SYSTEM6 = l.date;
        if (!items.insert().ok())
            return false;
    }
    return tx.commit().ok();
}

// The same rows in plain tables, and the same sum as one hand-written query per table.
sqlite3 *bare(const QString &folder, const std::vector<Line> &lines)
{
    sqlite3 *db = nullptr;
    sqlite3_open((folder + QStringLiteral("/bare.db")).toUtf8().constData(), &db);
    // BEGIN stays open across the three insert loops until the COMMIT, so rows are not committed
    // one by one. The unique index on hdr also guards the result: with one header per number, the
    // join in bareSum() cannot count a line twice.
    sqlite3_exec(db,
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE bal (prod TEXT, acc TEXT, loc TEXT, date INT, type INT, qin INT, qout INT);"
        "CREATE INDEX bal_prod ON bal (prod, acc, date, loc);"
        "CREATE TABLE hdr (tran INT, code TEXT, date INT);"
        "CREATE UNIQUE INDEX hdr_tran ON hdr (tran);"
        "CREATE TABLE item (tran INT, num INT, prod TEXT, loc TEXT, qnty INT, posted TEXT, dir TEXT, date INT);"
        "CREATE INDEX item_prod ON item (prod);"
        "BEGIN;",
        nullptr, nullptr, nullptr);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO hdr VALUES (?1, ?2, ?3)", -1, &s, nullptr);
    for (int d = 1; d <= kDocuments; ++d) {
        const QByteArray code = codeOf(d).toUtf8();
        sqlite3_bind_int64(s, 1, d);
        // SQLITE_TRANSIENT makes SQLite copy the text, as code is gone at the end of this pass.
        sqlite3_bind_text(s, 2, code.constData(), int(code.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 3, dateOf(d));
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "INSERT INTO bal VALUES ('P1000', ?1, ?2, ?3, ?4, ?5, ?6)", -1, &s, nullptr);
    // Must match what writeOpenings() stores, or the sums differ at the end. Row 3 is in L3, dated
    // 80015, and brings 1000003 - 9 = 999994, or 99.9994 units. Every fifth row has type 1, which
    // bareSum() leaves out.
    for (int i = 0; i < kOpenings; ++i) {
        const QByteArray acc = QStringLiteral("A%1").arg(i).toUtf8();
        const QByteArray loc = QStringLiteral("L%1").arg(i % 7).toUtf8();
        sqlite3_bind_text(s, 1, acc.constData(), int(acc.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, loc.constData(), int(loc.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 3, 80000 + i * 5);
        sqlite3_bind_int64(s, 4, i % 5 == 0 ? 1 : 0);
        sqlite3_bind_int64(s, 5, 1000000 + i);
        sqlite3_bind_int64(s, 6, i * 3);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "INSERT INTO item VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)", -1, &s, nullptr);
    for (const Line &l : lines) {
        const QByteArray loc = l.location.toUtf8();
        sqlite3_bind_int64(s, 1, l.tranNo);
        sqlite3_bind_int64(s, 2, l.num);
        sqlite3_bind_text(s, 3, l.product, -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 4, loc.constData(), int(loc.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 5, l.qnty);
        sqlite3_bind_text(s, 6, l.posted ? "Y" : "N", 1, SQLITE_STATIC);
        sqlite3_bind_text(s, 7, l.posted ? l.letter : "", -1, SQLITE_STATIC);
        sqlite3_bind_int64(s, 8, l.date);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

std::int64_t bareSum(sqlite3 *db, const char *low, const char *high)
{
    // Both statements number their parameters alike, so one set of binds serves either. The test
    // on posted stands in the ON clause: posted lines then stay in the sum without a header, where
    // a WHERE clause would drop them.
    static const char *const sql[] = {
        "SELECT SUM(qin - qout) FROM bal WHERE prod = ?1 AND date <= ?2 AND type = 0 AND loc >= ?3 AND loc <= ?4",
        "SELECT SUM(CASE WHEN (CASE WHEN i.posted = 'Y' THEN i.dir ELSE substr(h.code, 3, 1) END) = 'I' "
        "THEN i.qnty ELSE -i.qnty END) FROM item i LEFT JOIN hdr h ON i.posted <> 'Y' AND h.tran = i.tran "
        "WHERE i.prod = ?1 AND i.loc >= ?3 AND i.loc <= ?4 "
        "AND (CASE WHEN i.posted = 'Y' THEN i.date ELSE h.date END) <= ?2",
    };
    std::int64_t total = 0;
    for (const char *q : sql) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, q, -1, &s, nullptr);
        sqlite3_bind_text(s, 1, "P1000", -1, SQLITE_STATIC);
        sqlite3_bind_int64(s, 2, kCutOff);
        sqlite3_bind_text(s, 3, low, -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 4, high, -1, SQLITE_STATIC);
        if (sqlite3_step(s) == SQLITE_ROW)
            total += sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    return total;
}

// Whether an opening row or a stock line names the location, by the bare tables' location indexes.
bool bareLocationInUse(sqlite3 *db, const char *location)
{
    // A used location such as L3 is settled by the first table; a free one has to be looked for in
    // both.
    bool used = false;
    for (const char *q : { "SELECT 1 FROM bal WHERE loc = ?1 LIMIT 1", "SELECT 1 FROM item WHERE loc = ?1 LIMIT 1" }) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, q, -1, &s, nullptr);
        sqlite3_bind_text(s, 1, location, -1, SQLITE_STATIC);
        used = used || sqlite3_step(s) == SQLITE_ROW;
        sqlite3_finalize(s);
        if (used)
            break;
    }
    return used;
}

// Gives the shortest run in milliseconds, the one least disturbed by cold caches or other work on
// the machine. runs must be at least 1, as an empty list has no minimum to read. Results leave
// through the captures of fn, the last run's standing.
template <class Fn> double bestOf(int runs, Fn fn)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return *std::min_element(ms.begin(), ms.end());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    GV2_FP_STC_BAL = dir.filePath(QStringLiteral("stc_bal.tps"));
    GV2_FP_STC_HDR = dir.filePath(QStringLiteral("stc_hdr.tps"));
    GV2_FP_STCITEM = dir.filePath(QStringLiteral("stcitem.tps"));
    const std::vector<Line> lines = makeLines();
    if (!fill(lines)) {
        std::fprintf(stderr, "cannot fill the stock tables\n");
        return 1;
    }
    sqlite3 *db = bare(dir.path(), lines);

    abc::Context ctx(kmdata::registry());
    rt::Decimal ours;
    std::int64_t theirs = 0;
    // The upper location goes in before the lower one, the reverse of bareSum(). Both cover L1 to
    // L5, so rows in L0 and L6 test the range.
    const double layer = bestOf(5,
        [&] { ours = CALCSTOCKBF(ctx, QStringLiteral("L5"), kCutOff, QStringLiteral("L1"), QStringLiteral("P1000")); });
    const double plain = bestOf(5, [&] { theirs = bareSum(db, "L1", "L5"); });

    // Made only now, so that they cannot change how the sum above is planned.
    sqlite3_exec(db, "CREATE INDEX bal_loc ON bal (loc); CREATE INDEX item_loc ON item (loc);", nullptr, nullptr,
        nullptr);
    // The start values are the wrong answers, so they cannot pass for agreement. Locations run
    // from L0 to L6, hence L3 is in use and L9 is free.
    bool usedOurs = false, freeOurs = true, usedBare = false, freeBare = true;
    const double usedLayer = bestOf(5, [&] { usedOurs = kmtrade::locationInUse(ctx, QStringLiteral("L3")); });
    const double freeLayer = bestOf(5, [&] { freeOurs = kmtrade::locationInUse(ctx, QStringLiteral("L9")); });
    const double usedPlain = bestOf(5, [&] { usedBare = bareLocationInUse(db, "L3"); });
    const double freePlain = bestOf(5, [&] { freeBare = bareLocationInUse(db, "L9"); });
    sqlite3_close(db);
    const bool locationsAgree = usedOurs && usedBare && !freeOurs && !freeBare;
    std::printf("stock location use check over %d stock lines: %.3f ms in use, %.3f ms free; in bare sqlite3: %.3f ms "
                "and %.3f ms%s\n",
        kLines, usedLayer, freeLayer, usedPlain, freePlain, locationsAgree ? "" : " (answers differ)");

    // theirs counts ten-thousandths, so 999994 would become 99.9994. The comparisons below are
    // exact, with no tolerance.
    const rt::Decimal expected = rt::Decimal::fromScaled(theirs, 4);
    benchaim::ratio("CALCSTOCKBF over 100,000 stock lines", layer, plain, benchaim::kBulk);
    std::printf("CALCSTOCKBF over %d stock lines: %.2f ms; the same sum in bare sqlite3: %.2f ms; ratio %.2f%s\n",
        kLines, layer, plain, plain > 0 ? layer / plain : 0.0,
        ours == expected
            ? ""
            : qPrintable(QStringLiteral(" (sums differ: %1 against %2)").arg(ours.toString(4), expected.toString(4))));
    bool serverAgrees = true;
    if (const QString cluster = testsupport::testServerFile(); !cluster.isEmpty()) {
        // The same rows with their tables on the server, beside the SQLite figure.
        const testsupport::TestDatabase database(cluster);
        QTemporaryDir there;
        // Has to precede fill(), whose new context then works on the server; the new folder and
        // paths keep these tables apart from the earlier ones.
        store::setServer(QStringLiteral("dbname=") + QString::fromLatin1(database.name()), there.path());
        GV2_FP_STC_BAL = there.filePath(QStringLiteral("stc_bal.tps"));
        GV2_FP_STC_HDR = there.filePath(QStringLiteral("stc_hdr.tps"));
        GV2_FP_STCITEM = there.filePath(QStringLiteral("stcitem.tps"));
        if (!fill(lines)) {
            std::fprintf(stderr, "cannot fill the stock tables on the server\n");
            return 1;
        }
        benchargs::settle(there.path());
        rt::Decimal onServer;
        {
            // Lives in a block of its own so that it ends before clearServer() is called.
            abc::Context serverCtx(kmdata::registry());
            const double ms = bestOf(5, [&] {
                onServer = CALCSTOCKBF(
                    serverCtx, QStringLiteral("L5"), kCutOff, QStringLiteral("L1"), QStringLiteral("P1000"));
            });
            // The base is layer, the same CALCSTOCKBF call on the SQLite tables, not the bare
            // query.
            benchaim::ratioTo("server: CALCSTOCKBF over 100,000 stock lines", ms, "sqlite", layer, 2.0);
        }
        store::clearServer();
        serverAgrees = onServer == expected;
        if (!serverAgrees)
            std::printf("  the server's sum differs: %s\n", qPrintable(onServer.toString(4)));
    }
    return ours == expected && locationsAgree && serverAgrees ? 0 : 1;
}
