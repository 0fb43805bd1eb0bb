// The stock status and value report with FIFO costing over 10,000 products and their 100,000 stock
// lines, timed in two parts: its figures against the bare statements an expert would write over
// the same rows in plain SQLite tables (one grouped statement giving each product's quantity
// brought forward, in, out (negative, as printed) and carried forward), checked product by product
// against what the report printed; and its pages to PDF against QPdfWriter alone. The bare side
// leaves out the FIFO values the report works out, so the ratio overstates the report's cost by
// that much (a stricter aim, never a kinder one). Given a test server
// (--km-server=FILE) the report runs again with the tables there, beside its SQLite figures.

#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "bench/reportbench.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/store/backend.h"
#include "platform/store/session.h"
#include "reports/kmrptb/stock/stockcosting.h"
#include "tests/support/testserver.h"
#include "tests/support/stockfixture.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

using namespace kmdata;

namespace
{

// Times a stock costing report and checks its quantities against one SQL statement over equal
// rows. fill() writes generated products, openings, documents and lines through the record layer,
// and bare() writes the same quantities, dates and codes to a plain SQLite file from the same
// small functions, so the two sides can be compared by product code. bareSums() and printedSums()
// each turn their side into four quantities per product, and main() hands both to the check. The
// table paths are globals that must be set before fill() opens the tables, and set again before
// the optional server run.
constexpr int kProducts = 10000;
constexpr int kLines = 100000;
constexpr int kDocuments = 1000;
// Documents are dated 80000 to 80999, so this period splits them three ways: 500 fall before it,
// 201 within it (both end dates count) and 299 after it. The openings at 80000 fall before it, so
// they are always brought forward.
constexpr std::int32_t kStart = 80500;
constexpr std::int32_t kEnd = 80700;

QString productCode(int p)
{
    // Zero padding makes text order equal number order, and the code is the key on which both
    // sides' figures meet: 42 gives P00042.
    return QStringLiteral("P%1").arg(p, 5, 10, QChar(u'0'));
}

// Three documents in four bring stock in.
QString codeOf(int doc)
{
    return doc % 4 ? QStringLiteral("SRI") : QStringLiteral("SEO");
}

std::int32_t documentDate(int doc)
{
    // Document 1000 wraps round to 80000, the date of the openings; document 999 has the last
    // date, 80999.
    return 80000 + doc % 1000;
}

std::int64_t quantity(int i)
{
    // In ten-thousandths, so lines run from 1 to 13 whole units. A product's ten lines are 10,000
    // apart, which moves the remainder by 3 each time and gives ten different quantities, 85 units
    // at most. That stays below the opening of at least 100 units, so no product goes negative;
    // more lines per product could change this.
    return 10000LL * (1 + i % 13);
}

bool fill()
{
    abc::Context ctx(kmdata::registry());
    abc::FileManager &products = Access_PRODUCT(ctx);
    abc::FileManager &bal = Access_STC_BAL(ctx);
    abc::FileManager &hdr = Access_STC_HDR(ctx);
    abc::FileManager &items = Access_STCITEM(ctx);
    for (abc::FileManager *fm : { &products, &bal, &hdr, &items })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    // One transaction spans all the inserts below, and the commit is reached only when each of
    // them has succeeded.
    store::Transaction tx(ctx.session());
    // The products and their opening rows through the stock tests' record helpers, which take texts.
    stock_test::StockRecords records(ctx);
    // Declared with the field's own type, so the scaled integer is read at that field's decimals
    // before it becomes the text the helper wants.
    decltype(STC_BAL_Record::COST_AVE) cost;
    cost.setScaled(20000);
    const QByteArray costText = cost.value().toString().toUtf8();
    try {
        for (int p = 0; p < kProducts; ++p) {
            // The helpers are given bare pointers into these byte arrays, so each text needs a
            // named variable that outlives the call; a temporary made in an earlier statement
            // would leave the pointer dangling.
            const QByteArray code = productCode(p).toUtf8();
            const QByteArray group = QStringLiteral("G%1").arg(p % 20).toUtf8();
            records.product({ .code = code.constData(), .group = group.constData(), .desc = "" });
            decltype(STC_BAL_Record::QNTY_IN) in;
            // A different opening for each product, 100 units plus p ten-thousandths (product 25
            // has 100.0025), so figures put against the wrong product show up as a difference.
            // bare() must insert the same number.
            in.setScaled(1000000 + p);
            const QByteArray inText = in.value().toString().toUtf8();
            const QByteArray location = QStringLiteral("L%1").arg(p % 7).toUtf8();
            records.opening({ code.constData(), location.constData(), rt::Date(80000), inText.constData(), nullptr,
                costText.constData() });
        }
    } catch (const testsupport::FixtureError &e) {
        // The record helpers report failure by throwing; it is turned into false here, so the
        // caller handles it like a failed insert.
        std::printf("%s\n", e.what());
        return false;
    }
    for (int d = 1; d <= kDocuments; ++d) {
        // The record buffer is reused for each insert, so it is cleared first to keep the previous
        // row's values out of fields not set here.
        hdr.clearBuffer();
        STC_HDR_Record &h = STC_HDR_RECORD(ctx);
        h.TRAN_NO = d;
        h.DOC_NO = QString::number(d);
        h.SRC_MODULE = codeOf(d);
        h.DATE = rt::Date(documentDate(d));
        if (!hdr.insert().ok())
            return false;
    }
    for (int i = 0; i < kLines; ++i) {
        items.clearBuffer();
        STCITEM_Record &r = STCITEM_RECORD(ctx);
        r.TRAN_NO = 1 + i % kDocuments;
        r.NUM = std::int16_t(1 + i / kDocuments);
        r.PROD_CODE = productCode(i % kProducts);
        r.LOCATION = QStringLiteral("L%1").arg(i % 7);
        r.QNTY.setScaled(quantity(i));
        r.EXTENDED.setScaled(3 * quantity(i));
        if (!items.insert().ok())
            return false;
    }
    return tx.commit().ok();
}

// Builds the plain tables with only the columns the quantity statement needs: no costs, locations
// or amounts. The loops must follow those in fill(), or the check compares different data. The
// caller owns the returned connection and closes it.
sqlite3 *bare(const QString &folder)
{
    sqlite3 *db = nullptr;
    sqlite3_open((folder + QStringLiteral("/bare.db")).toUtf8().constData(), &db);
    // The journal mode is set before BEGIN because SQLite cannot switch to WAL inside a
    // transaction. The open transaction then covers all the inserts, which would otherwise each
    // commit on their own.
    sqlite3_exec(db,
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE bal (prod TEXT, date INT, qin INT);"
        "CREATE TABLE hdr (tran INT PRIMARY KEY, code TEXT, date INT);"
        "CREATE TABLE item (tran INT, prod TEXT, qnty INT);"
        "BEGIN;",
        nullptr, nullptr, nullptr);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO hdr VALUES (?1, ?2, ?3)", -1, &s, nullptr);
    for (int d = 1; d <= kDocuments; ++d) {
        sqlite3_bind_int64(s, 1, d);
        baresql::bindText(s, 2, codeOf(d));
        sqlite3_bind_int64(s, 3, documentDate(d));
        sqlite3_step(s);
        // A reset makes the statement ready to run again but keeps its old bindings, so each turn
        // of the loop binds every parameter anew.
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "INSERT INTO bal VALUES (?1, 80000, ?2)", -1, &s, nullptr);
    for (int p = 0; p < kProducts; ++p) {
        baresql::bindText(s, 1, productCode(p));
        sqlite3_bind_int64(s, 2, 1000000 + p);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "INSERT INTO item VALUES (?1, ?2, ?3)", -1, &s, nullptr);
    for (int i = 0; i < kLines; ++i) {
        sqlite3_bind_int64(s, 1, 1 + i % kDocuments);
        baresql::bindText(s, 2, productCode(i % kProducts));
        sqlite3_bind_int64(s, 3, quantity(i));
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

// Every product's quantities brought forward, in, out and carried forward in one grouped statement.
double bareSums(sqlite3 *db, reportbench::Figures &figures)
{
    // Quantities get a sign first, then are sorted by date. P00503 opens with 1000503 and has 79
    // units going out on document 504, dated 80504: brought forward 1000503, in 0, out -790000,
    // carried forward 210503. Rows after the end date are dropped inside, so the plain SUM(q) is
    // the carried-forward figure. P00800 moves only on 80801 and keeps just its opening.
    static const char *const sql
        = "SELECT prod, SUM(CASE WHEN d < ?1 THEN q ELSE 0 END), SUM(CASE WHEN d >= ?1 AND q > 0 THEN q ELSE 0 END), "
          "SUM(CASE WHEN d >= ?1 AND q < 0 THEN q ELSE 0 END), SUM(q) "
          "FROM (SELECT prod, date AS d, qin AS q FROM bal WHERE date <= ?2 UNION ALL "
          "SELECT i.prod, h.date, CASE WHEN substr(h.code, 3, 1) = 'I' THEN i.qnty ELSE -i.qnty END FROM item i "
          "JOIN hdr h ON h.tran = i.tran WHERE h.date <= ?2) GROUP BY prod ORDER BY prod";
    double ms = -1;
    // The second pass overwrites the first one's time and figures, so the time returned is from a
    // run with the data already read once. It covers preparing the statement and building the
    // figures as well as stepping through the rows.
    for (int pass = 0; pass < 2; ++pass) {
        figures.clear();
        QElapsedTimer t;
        t.start();
        sqlite3_stmt *s = baresql::prepare(db, sql);
        sqlite3_bind_int64(s, 1, kStart);
        sqlite3_bind_int64(s, 2, kEnd);
        while (sqlite3_step(s) == SQLITE_ROW)
            figures[QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)))]
                = { reportbench::stored(s, 1, 4, 4), reportbench::stored(s, 2, 4, 4), reportbench::stored(s, 3, 4, 4),
                      reportbench::stored(s, 4, 4, 4) };
        sqlite3_finalize(s);
        ms = double(t.nsecsElapsed()) / 1e6;
    }
    return ms;
}

reportbench::Figures printedSums(const report::BandLog &log)
{
    reportbench::Figures out;
    for (const report::PrintedBand &b : log.printed(QStringLiteral("detail"))) {
        std::vector<long long> v;
        // The order must match the columns of the statement in bareSums(), as the figures are
        // plain lists without names. Both sides are in ten-thousandths.
        for (const char *f : { "QTY_BF", "QTY_IN", "QTY_OUT", "QTY_CF" })
            v.push_back(reportbench::scaled(b.value(QString::fromLatin1(f)), 4));
        out[b.value(QStringLiteral("PROD_CODE")).text()] = v;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform when the application object is built, so this must come first for the
    // program to run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    GV2_FP_STC_BAL = dir.filePath(QStringLiteral("stc_bal.tps"));
    GV2_FP_STC_HDR = dir.filePath(QStringLiteral("stc_hdr.tps"));
    GV2_FP_STCITEM = dir.filePath(QStringLiteral("stcitem.tps"));
    GV2_FP_PRODUCT = dir.filePath(QStringLiteral("product.tps"));
    GV2_FP_GROUP = dir.filePath(QStringLiteral("group.tps"));
    GV2_FP_STC_LOC = dir.filePath(QStringLiteral("stc_loc.tps"));
    GV3_FP_SYS_ANO = dir.filePath(QStringLiteral("sys_ano.tps"));
    if (!fill()) {
        std::fprintf(stderr, "cannot fill the stock tables\n");
        return 1;
    }
    sqlite3 *db = bare(dir.path());
    StockCostOptions options;
    options.date1 = kStart;
    options.date2 = kEnd;
    options.costing = 3;
    reportbench::Figures bareFigures;
    const double bare = bareSums(db, bareFigures);
    // The bare figures are already in memory, so the connection is closed before the report is
    // timed; the server run checks against the same figures.
    sqlite3_close(db);
    auto procedure = makeStockCostReport(StockCostKind::Status, options);
    report::Progress progress;
    report::BandLog log;
    const reportbench::Run run = reportbench::run(*procedure, progress, &log);
    std::printf("stock status and value (FIFO) over %d products and %d lines: %d lines printed\n", kProducts, kLines,
        log.count(QStringLiteral("detail")));
    reportbench::check("stock status and value", bareFigures, printedSums(log));
    reportbench::printRun("stock status and value, figures against the bare statements", run, bare);
    if (run.completed())
        reportbench::pdf("stock status and value, pages to PDF against QPdfWriter", run.result.pages);

    if (const QString cluster = testsupport::testServerFile(); !cluster.isEmpty()) {
        // The same rows with their tables on the server: the figures' time beside the SQLite one,
        // checked against the same bare statements.
        const testsupport::TestDatabase database(cluster);
        QTemporaryDir there;
        store::setServer(QStringLiteral("dbname=") + QString::fromLatin1(database.name()), there.path());
        // Each path keeps its file name and moves to the new folder. The list has to name every
        // table path set at the start of main(), or that table would still point to the first
        // folder.
        for (auto *path : { &GV2_FP_STC_BAL, &GV2_FP_STC_HDR, &GV2_FP_STCITEM, &GV2_FP_PRODUCT, &GV2_FP_GROUP,
                 &GV2_FP_STC_LOC, &GV3_FP_SYS_ANO })
            *path = there.filePath(QFileInfo(path->str()).fileName());
        if (!fill()) {
            std::fprintf(stderr, "cannot fill the stock tables on the server\n");
            return 1;
        }
        benchargs::settle(there.path());
        {
            // The inner block ends the report and its log before the server setting is cleared
            // below.
            auto onServer = makeStockCostReport(StockCostKind::Status, options);
            report::Progress serverProgress;
            report::BandLog serverLog;
            const reportbench::Run serverRun = reportbench::run(*onServer, serverProgress, &serverLog);
            reportbench::check("server: stock status and value", bareFigures, printedSums(serverLog));
            benchaim::ratioTo(
                "server: stock status and value, figures", serverRun.figuresMs, "sqlite", run.figuresMs, 2.0);
        }
        store::clearServer();
    }
    return 0;
}
