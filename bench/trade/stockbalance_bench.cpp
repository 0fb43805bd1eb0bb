// The quantity on hand of one product with 100,000 stock lines (half posted, half dated by their
// documents) and its balance rows, as the stock balance list computes it for a row, against one bare
// SQL sum over the same rows in a plain SQLite database.

#include "bench/stockbenchdata.h"
#include "bench/benchaim.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "tests/support/stockfixture.h"
#include "trade/stock/stockbalance.h"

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

// Times productBalance() on rows written through the table managers and checks its result against
// one SQL statement over equal rows in plain SQLite. posted(), quantity(), letter() and codeOf()
// work from an index alone and serve both fill() and bare(), so a change to them reaches both
// sides. main() sets the table paths, fills both databases, times each sum and compares the last
// results exactly. After a successful fill the exit code reports that comparison, not the speed.
constexpr int kLines = 100000;
constexpr int kDocuments = 2000;
constexpr int kOpenings = 200;
// Lies inside the range of dates, so later rows must be left out: openings are dated 80000 + 5 * i
// and count up to i = 140.
constexpr std::int32_t kToday = 80700;

bool posted(int i)
{
    return i % 2 == 0;
}

std::int64_t quantity(int i)
{
    return 10000LL * (1 + i % 13);
}

const char *letter(int i)
{
    return i % 3 ? "I" : "O";
}

// The third letter is the direction of an unposted line: document 2 gives SRI and adds, document 4
// gives SEO and subtracts.
QString codeOf(int doc)
{
    return doc % 4 ? QStringLiteral("SRI") : QStringLiteral("SEO");
}

// Gives false before the commit when a table fails to open or a row to insert, and main() then
// stops without timing anything.
bool fill()
{
    abc::Context ctx(kmdata::registry());
    abc::FileManager &bal = Access_STC_BAL(ctx);
    abc::FileManager &hdr = Access_STC_HDR(ctx);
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
        h.DATE = rt::Date(80000 + d % 1000);
        if (!hdr.insert().ok())
            return false;
    }
    if (!stockbench::writeOpenings(ctx, kOpenings))
        return false;
    for (int i = 0; i < kLines; ++i) {
        items.clearBuffer();
        auto &r = *static_cast<STCITEM_Record *>(items.buffer());
        r.TRAN_NO = 1 + i % kDocuments;
        r.NUM = std::int16_t(1 + i / kDocuments);
        r.PROD_CODE = "P1000";
        r.LOCATION = QStringLiteral("L%1").arg(i % 7);
        r.QNTY.setScaled(quantity(i));
        r.POSTED = posted(i) ? "Y" : "N";
        r.SYSTEM1 = posted(i) ? letter(i) : "";
        r.SYSTEM6 = posted(i) ? 80000 + i % 1000 : 0;
        if (!items.insert().ok())
            return false;
    }
    return tx.commit().ok();
}

// The same rows in plain tables, summed by one statement.
sqlite3 *bare(const QString &folder)
{
    sqlite3 *db = nullptr;
    sqlite3_open((folder + QStringLiteral("/bare.db")).toUtf8().constData(), &db);
    // BEGIN stays open until the COMMIT after the last loop, so rows are not committed one by one.
    // The primary key on hdr allows one header per number, so the join in bareSum() cannot double
    // a line. Locations are left out, as this sum spans all of them.
    sqlite3_exec(db,
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE bal (prod TEXT, date INT, type INT, qin INT, qout INT);"
        "CREATE INDEX bal_prod ON bal (prod);"
        "CREATE TABLE hdr (tran INT PRIMARY KEY, code TEXT, date INT);"
        "CREATE TABLE item (tran INT, prod TEXT, qnty INT, posted TEXT, dir TEXT, date INT);"
        "CREATE INDEX item_prod ON item (prod);"
        "BEGIN;",
        nullptr, nullptr, nullptr);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO hdr VALUES (?1, ?2, ?3)", -1, &s, nullptr);
    for (int d = 1; d <= kDocuments; ++d) {
        const QByteArray code = codeOf(d).toUtf8();
        sqlite3_bind_int64(s, 1, d);
        sqlite3_bind_text(s, 2, code.constData(), int(code.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 3, 80000 + d % 1000);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "INSERT INTO bal VALUES ('P1000', ?1, ?2, ?3, ?4)", -1, &s, nullptr);
    // Must equal what writeOpenings() stores in all that the sum reads. Row 1 brings 1000001 - 3 =
    // 999998, or 99.9998 units; rows of type 1 are not summed.
    for (int i = 0; i < kOpenings; ++i) {
        sqlite3_bind_int64(s, 1, 80000 + i * 5);
        sqlite3_bind_int64(s, 2, i % 5 == 0 ? 1 : 0);
        sqlite3_bind_int64(s, 3, 1000000 + i);
        sqlite3_bind_int64(s, 4, i * 3);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "INSERT INTO item VALUES (?1, 'P1000', ?2, ?3, ?4, ?5)", -1, &s, nullptr);
    for (int i = 0; i < kLines; ++i) {
        sqlite3_bind_int64(s, 1, 1 + i % kDocuments);
        sqlite3_bind_int64(s, 2, quantity(i));
        sqlite3_bind_text(s, 3, posted(i) ? "Y" : "N", 1, SQLITE_STATIC);
        sqlite3_bind_text(s, 4, posted(i) ? letter(i) : "", -1, SQLITE_STATIC);
        sqlite3_bind_int64(s, 5, posted(i) ? 80000 + i % 1000 : 0);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

std::int64_t bareSum(sqlite3 *db)
{
    // Each half needs its own COALESCE: SUM over no rows is NULL, and NULL plus a number is NULL,
    // which would lose the other half too. The test on posted belongs in the ON clause, as in
    // WHERE it would drop the posted lines.
    static const char *const sql
        = "SELECT (SELECT COALESCE(SUM(qin - qout), 0) FROM bal WHERE prod = ?1 AND date <= ?2 AND type = 0) + "
          "(SELECT COALESCE(SUM(CASE WHEN (CASE WHEN i.posted = 'Y' THEN i.dir ELSE substr(h.code, 3, 1) END) = 'I' "
          "THEN i.qnty ELSE -i.qnty END), 0) FROM item i LEFT JOIN hdr h ON i.posted <> 'Y' AND h.tran = i.tran "
          "WHERE i.prod = ?1 AND (CASE WHEN i.posted = 'Y' THEN i.date ELSE h.date END) <= ?2)";
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    sqlite3_bind_text(s, 1, "P1000", -1, SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, kToday);
    std::int64_t total = 0;
    if (sqlite3_step(s) == SQLITE_ROW)
        total = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return total;
}

// The minimum is taken because other work on the machine can only lengthen a run. runs must be at
// least 1, or there is no minimum to read.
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
    // Set like the other paths, although fill() writes no product row.
    GV2_FP_PRODUCT = dir.filePath(QStringLiteral("product.tps"));
    if (!fill()) {
        std::fprintf(stderr, "cannot fill the stock tables\n");
        return 1;
    }
    sqlite3 *db = bare(dir.path());

    abc::Context ctx(kmdata::registry());
    rt::Decimal ours;
    std::int64_t theirs = 0;
    const double layer = bestOf(5, [&] { ours = productBalance(ctx, QStringLiteral("P1000"), kToday); });
    const double plain = bestOf(5, [&] { theirs = bareSum(db); });
    sqlite3_close(db);

    // The SQL sum is an integer in ten-thousandths; scaling it by 4 places makes it comparable
    // with the balance.
    const rt::Decimal expected = rt::Decimal::fromScaled(theirs, 4);
    // Times are in milliseconds, so 20 ms would print as 50 balances a second; a time of 0 prints
    // 0 instead of dividing by it.
    std::printf("stock balance of one product over %d lines: %.1f balances/s (%.2f ms)\n", kLines,
        layer > 0 ? 1000.0 / layer : 0.0, layer);
    std::printf(
        "one bare SQL sum over the same rows: %.1f sums/s (%.2f ms)\n", plain > 0 ? 1000.0 / plain : 0.0, plain);
    benchaim::ratio("stock balance sum against one SQL sum", layer, plain, benchaim::kBulk);
    std::printf("%s\n",
        ours == expected
            ? ""
            : qPrintable(QStringLiteral(" (sums differ: %1 against %2)").arg(ours.toString(4), expected.toString(4))));
    return ours == expected ? 0 : 1;
}
