// The inventory balance report (R_StockBalance) over 10,000 products with 100,000 stock lines, every
// location as at the working date, timed in two parts: its figures (each product's balance, and
// the running quantity it stores back on every product) against the bare statements an expert
// would write for them over the same rows in plain SQLite tables (one grouped sum of every
// product's balance into a temporary table, one UPDATE of the products' running quantities from it,
// the balances read in product order), checked product by product against what the report printed;
// and its pages to PDF against QPdfWriter alone. Given a test server (--km-server=FILE) the report
// runs again with the tables there, beside its SQLite figures.

#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "bench/reportbench.h"
#include "bench/stockbenchdata.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/store/backend.h"
#include "platform/store/session.h"
#include "reports/kmrptb/stock/stockreports.h"
#include "tests/support/testserver.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kmdata;
using namespace stockbench;

namespace
{

// The balances by bare statements: every product's balance as at the working date summed into a
// temporary table, the products' running quantities set from it, then read in product order.
double bareBalances(sqlite3 *db, reportbench::Figures &figures)
{
    baresql::exec(db, "CREATE TABLE IF NOT EXISTS prod (code TEXT PRIMARY KEY, running INT)");
    baresql::exec(db, "INSERT OR IGNORE INTO prod SELECT DISTINCT prod, 0 FROM bal");
    const char *sums = "INSERT INTO sums SELECT prod, SUM(q) FROM ("
                       "SELECT prod, qin - qout AS q FROM bal WHERE date <= ?1 AND type = 0 UNION ALL "
                       "SELECT i.prod, CASE WHEN (CASE WHEN i.posted = 'Y' THEN i.dir ELSE substr(h.code, 3, 1) END) = 'I' "
                       "THEN i.qnty ELSE -i.qnty END FROM item i LEFT JOIN hdr h ON i.posted <> 'Y' AND h.tran = i.tran "
                       "WHERE (CASE WHEN i.posted = 'Y' THEN i.date ELSE h.date END) <= ?1) GROUP BY prod";
    double ms = -1;
    for (int pass = 0; pass < 2; ++pass) {
        figures.clear();
        QElapsedTimer t;
        t.start();
        baresql::exec(db, "BEGIN; CREATE TEMP TABLE sums (prod TEXT PRIMARY KEY, q INT)");
        sqlite3_stmt *s = baresql::prepare(db, sums);
        sqlite3_bind_int64(s, 1, stockbench::kToday);
        sqlite3_step(s);
        sqlite3_finalize(s);
        baresql::exec(db, "UPDATE prod SET running = sums.q FROM sums WHERE sums.prod = prod.code");
        s = baresql::prepare(db, "SELECT prod, q FROM sums ORDER BY prod");
        long long total = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            const long long q = reportbench::stored(s, 1, 4, 4);
            figures[QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)))] = { q };
            total += q;
        }
        sqlite3_finalize(s);
        baresql::exec(db, "DROP TABLE sums; COMMIT");
        ms = double(t.nsecsElapsed()) / 1e6;
        figures[QStringLiteral("(total)")] = { total };
    }
    return ms;
}

reportbench::Figures printedBalances(const report::BandLog &log)
{
    reportbench::Figures out;
    long long total = 0;
    for (const report::PrintedBand &b : log.printed(QStringLiteral("detail"))) {
        const long long q = reportbench::scaled(b.value(QStringLiteral("BAL")), 4);
        out[b.value(QStringLiteral("PROD_CODE")).text()] = { q };
        total += q;
    }
    out[QStringLiteral("(total)")] = { total };
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    GV2_FP_STC_BAL = dir.filePath(QStringLiteral("stc_bal.tps"));
    GV2_FP_STC_HDR = dir.filePath(QStringLiteral("stc_hdr.tps"));
    GV2_FP_STCITEM = dir.filePath(QStringLiteral("stcitem.tps"));
    GV2_FP_PRODUCT = dir.filePath(QStringLiteral("product.tps"));
    GV_CSYSTEM.KM.SYSDT = kToday;
    if (!fill()) {
        std::fprintf(stderr, "cannot fill the stock tables\n");
        return 1;
    }
    sqlite3 *db = bare(dir.path());

    reportbench::Figures bareFigures;
    const double bare = bareBalances(db, bareFigures);
    sqlite3_close(db);

    StockReportOptions options;
    options.asAt = kToday;
    auto procedure = makeStockBalanceReport(options);
    report::Progress progress;
    report::BandLog log;
    const reportbench::Run run = reportbench::run(*procedure, progress, &log);
    std::printf("inventory balance report over %d products and %d lines: %d lines printed\n", kProducts, kLines,
        log.count(QStringLiteral("detail")));
    reportbench::check("inventory balance report", bareFigures, printedBalances(log));
    reportbench::printRun("inventory balance report, figures against the bare statements", run, bare);
    if (run.completed())
        reportbench::pdf("inventory balance report, pages to PDF against QPdfWriter", run.result.pages);

    if (const QString cluster = testsupport::testServerFile(); !cluster.isEmpty()) {
        // The same rows with their tables on the server: the figures' time beside the SQLite one,
        // checked against the same bare statements.
        const testsupport::TestDatabase database(cluster);
        QTemporaryDir there;
        store::setServer(QStringLiteral("dbname=") + QString::fromLatin1(database.name()), there.path());
        for (auto *path : { &GV2_FP_STC_BAL, &GV2_FP_STC_HDR, &GV2_FP_STCITEM, &GV2_FP_PRODUCT })
            *path = there.filePath(QFileInfo(path->str()).fileName());
        if (!fill()) {
            std::fprintf(stderr, "cannot fill the stock tables on the server\n");
            return 1;
        }
        benchargs::settle(there.path());
        {
            auto onServer = makeStockBalanceReport(options);
            report::Progress serverProgress;
            report::BandLog serverLog;
            const reportbench::Run serverRun = reportbench::run(*onServer, serverProgress, &serverLog);
            reportbench::check("server: inventory balance report", bareFigures, printedBalances(serverLog));
            benchaim::ratioTo(
                "server: inventory balance report, figures", serverRun.figuresMs, "sqlite", run.figuresMs, 2.0);
        }
        store::clearServer();
    }
    return 0;
}
