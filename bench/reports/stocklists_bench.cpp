// The stock availability report over 10,000 products and the stock card over their 100,000 stock
// lines, every location and account, each timed in two parts: its figures against the bare
// statements an expert would write over the same rows in plain SQLite tables, and its pages to PDF
// against QPdfWriter alone. The availability's bare side is one grouped sum of every product's
// balance, checked product by product against the printed balances (the report works each
// product's figures out as it chooses the row, so its figures are measured apart from its pages,
// which the bare side does not make); the card's is one statement
// giving every movement with its product's running balance (a window sum over the product's rows in
// date order) of which the last month is kept, its closing total checked against the card's grand
// total. Given a test server (--km-server=FILE) both run again with the tables there, beside their
// SQLite figures.

#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "bench/reportbench.h"
#include "bench/stockbenchdata.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/store/backend.h"
#include "platform/store/session.h"
#include "reports/kmrptb/stock/stockcard.h"
#include "reports/kmrptb/stock/stockreorder.h"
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

// The movements of every product (the opening rows and the stock lines, each signed), as the
// balance sums read them.
const char *const kMovements
    = "SELECT prod, date AS d, qin - qout AS q FROM bal WHERE date <= ?1 AND type = 0 UNION ALL "
      "SELECT i.prod, CASE WHEN i.posted = 'Y' THEN i.date ELSE h.date END, "
      "CASE WHEN (CASE WHEN i.posted = 'Y' THEN i.dir ELSE substr(h.code, 3, 1) END) = 'I' "
      "THEN i.qnty ELSE -i.qnty END FROM item i LEFT JOIN hdr h ON i.posted <> 'Y' AND h.tran = i.tran "
      "WHERE (CASE WHEN i.posted = 'Y' THEN i.date ELSE h.date END) <= ?1";

// Milliseconds of the second of two runs of `sql` (?1 the working date, ?2 a first date), each row
// handed to `row` on the second.
template <class Row> double bareRun(sqlite3 *db, const std::string &sql, std::int32_t first, Row row)
{
    double ms = -1;
    for (int pass = 0; pass < 2; ++pass) {
        QElapsedTimer t;
        t.start();
        sqlite3_stmt *s = baresql::prepare(db, sql.c_str());
        sqlite3_bind_int64(s, 1, kToday);
        sqlite3_bind_int64(s, 2, first);
        while (sqlite3_step(s) == SQLITE_ROW)
            if (pass == 1)
                row(s);
        sqlite3_finalize(s);
        ms = double(t.nsecsElapsed()) / 1e6;
    }
    return ms;
}

QString textOf(sqlite3_stmt *s, int c)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
}

// The availability's balances as printed, by product.
reportbench::Figures printedBalances(const report::BandLog &log)
{
    reportbench::Figures out;
    for (const report::PrintedBand &b : log.printed(QStringLiteral("detail")))
        if (b.values.contains(QStringLiteral("BAL2")))
            out[b.value(QStringLiteral("PROD_CODE")).text()] = { reportbench::scaled(b.value(QStringLiteral("BAL")), 4) };
    return out;
}

// The card's grand total as its last page footer printed it.
reportbench::Figures printedGrandTotal(const report::BandLog &log)
{
    reportbench::Figures out;
    for (const report::PrintedBand &b : log.bands())
        if (b.band == u"pageFooter")
            out[QStringLiteral("(closing total)")] = { reportbench::scaled(b.value(QStringLiteral("GT")), 4) };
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

    for (auto *path : { &GV2_FP_ORDER, &GV2_FP_ORDITEM, &GV2_FP_PURORD, &GV2_FP_PUITEM, &GV2_FP_COMPANY, &GV2_FP_STC_LOC })
        *path = dir.filePath(QString::number(quintptr(path)) + QStringLiteral(".tps"));
    StockReportOptions options;
    options.asAt = kToday;
    // Each report's SQLite time and its bare figures, for the server's run.
    std::pair<double, reportbench::Figures> availability, card;
    StockCardOptions cardOptions;
    cardOptions.date1 = kToday - 30; // the last month of movements
    cardOptions.date2 = kToday;
    {
        reportbench::Figures bare;
        const double bareMs = bareRun(db, std::string("SELECT prod, SUM(q) FROM (") + kMovements + ") GROUP BY prod ORDER BY prod",
            0, [&](sqlite3_stmt *s) { bare[textOf(s, 0)] = { reportbench::stored(s, 1, 4, 4) }; });
        auto procedure = makeStockAvailReport(options);
        report::Progress progress;
        report::BandLog log;
        const reportbench::Run run = reportbench::run(*procedure, progress, &log);
        std::printf("stock availability over %d products: %d lines printed\n", kProducts,
            log.count(QStringLiteral("detail")));
        reportbench::check("stock availability", bare, printedBalances(log));
        availability = { run.figuresMs, bare };
        reportbench::printRun("stock availability, figures against the bare statement", run, bareMs);
        if (run.completed())
            reportbench::pdf("stock availability, pages to PDF against QPdfWriter", run.result.pages);
    }
    {
        reportbench::Figures bare;
        long long closing = 0;
        long shown = 0;
        const double bareMs = bareRun(db,
            std::string("SELECT prod, d, q, SUM(q) OVER (PARTITION BY prod ORDER BY d ROWS UNBOUNDED PRECEDING) FROM (")
                + kMovements + ") ORDER BY prod, d",
            cardOptions.date1, [&](sqlite3_stmt *s) {
                closing += sqlite3_column_int64(s, 2);
                if (sqlite3_column_int(s, 1) >= cardOptions.date1)
                    ++shown;
            });
        bare[QStringLiteral("(closing total)")] = { std::llround(double(closing) / 1.0) };
        auto procedure = makeStockCardReport(cardOptions);
        report::Progress progress;
        report::BandLog log;
        const reportbench::Run run = reportbench::run(*procedure, progress, &log);
        std::printf("stock card over %d lines, the last month printed: %d lines printed, %ld movements of the month by "
                    "the bare statement\n",
            kLines, log.count(QStringLiteral("detail")), shown);
        reportbench::check("stock card", bare, printedGrandTotal(log));
        reportbench::printRun("stock card, figures against the bare statement", run, bareMs);
        card = { run.figuresMs, bare };
        if (run.completed())
            reportbench::pdf("stock card, pages to PDF against QPdfWriter", run.result.pages);
    }
    sqlite3_close(db);

    if (const QString cluster = testsupport::testServerFile(); !cluster.isEmpty()) {
        // The same rows with their tables on the server, each report's time beside its SQLite one
        // and its figures checked against the same bare statements.
        const testsupport::TestDatabase database(cluster);
        QTemporaryDir there;
        store::setServer(QStringLiteral("dbname=") + QString::fromLatin1(database.name()), there.path());
        for (auto *path : { &GV2_FP_STC_BAL, &GV2_FP_STC_HDR, &GV2_FP_STCITEM, &GV2_FP_PRODUCT, &GV2_FP_ORDER,
                 &GV2_FP_ORDITEM, &GV2_FP_PURORD, &GV2_FP_PUITEM, &GV2_FP_COMPANY, &GV2_FP_STC_LOC })
            *path = there.filePath(QFileInfo(path->str()).fileName());
        if (!fill()) {
            std::fprintf(stderr, "cannot fill the stock tables on the server\n");
            return 1;
        }
        benchargs::settle(there.path());
        {
            auto procedure = makeStockAvailReport(options);
            report::Progress progress;
            report::BandLog log;
            const reportbench::Run run = reportbench::run(*procedure, progress, &log);
            reportbench::check("server: stock availability", availability.second, printedBalances(log));
            benchaim::ratioTo("server: stock availability, figures", run.figuresMs, "sqlite", availability.first, 2.0);
        }
        {
            auto procedure = makeStockCardReport(cardOptions);
            report::Progress progress;
            report::BandLog log;
            const reportbench::Run run = reportbench::run(*procedure, progress, &log);
            reportbench::check("server: stock card", card.second, printedGrandTotal(log));
            benchaim::ratioTo("server: stock card, figures", run.figuresMs, "sqlite", card.first, 2.0);
        }
        store::clearServer();
    }
    return 0;
}
