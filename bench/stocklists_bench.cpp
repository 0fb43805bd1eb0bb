// The stock availability report over 10,000 products and the stock card over their 100,000 stock
// lines, every location and account, each against one bare grouped SQL sum of the same rows in a
// plain SQLite database. Prints the rates and the ratios; the closing figures must agree.

#include "bench/baresqlite.h"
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
#include "platform/store/session.h"
#include "reports/kmrptb/stockcard.h"
#include "reports/kmrptb/stockreorder.h"
#include "reports/kmrptb/stockreports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kmdata;
using namespace stockbench;

namespace
{

// Adds up the on-hand figures the availability report printed, or the card's last grand total.
class Totals : public report::BandSink
{
public:
    // The report runner calls this for the bands it prints, so one sink serves both reports:
    // detail bands feed the sum and the row count, page footers the grand total.
    void bandPrinted(const report::PrintedBand &band) override
    {
        // Only detail bands that carry BAL2 count, though the figure added is BAL; other detail
        // bands would put rows out of step with the SQL row count.
        if (band.band == u"detail" && band.values.contains(QStringLiteral("BAL2"))) {
            total += band.value(QStringLiteral("BAL")).number();
            ++rows;
        }
        // Assigned, not added: each page footer overwrites the one before, so the last page's
        // figure is what remains after the run.
        if (band.band == u"pageFooter")
            grand = band.value(QStringLiteral("GT")).number();
    }
    rt::Decimal total;
    rt::Decimal grand;
    int rows = 0;
};

// Runs fn the given number of times and returns the shortest time in milliseconds, which leaves
// out slower first runs. runs must be at least 1, because the minimum of an empty list cannot be
// dereferenced.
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
    // The paths must point into the temporary folder before fill() opens the tables; bare() is
    // later given the same folder.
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

    // The address of each path variable becomes its file name, so the six names cannot collide.
    // They are set after fill(), and main puts no rows in these tables.
    for (auto *path : { &GV2_FP_ORDER, &GV2_FP_ORDITEM, &GV2_FP_PURORD, &GV2_FP_PUITEM, &GV2_FP_COMPANY, &GV2_FP_STC_LOC })
        *path = dir.filePath(QString::number(quintptr(path)) + QStringLiteral(".tps"));
    StockReportOptions options;
    options.asAt = kToday;
    Totals avail, card;
    int bareRows = 0;
    std::int64_t theirs = 0;
    const double availMs = bestOf(3, [&] {
        // A fresh sink for each run, since bandPrinted adds to what is there; without it three
        // runs would triple the total and the row count.
        avail = Totals();
        auto procedure = makeStockAvailReport(options);
        report::Progress progress;
        report::runReport(*procedure, progress, &avail);
    });
    StockCardOptions cardOptions;
    // The dates limit the printed lines, yet the grand total is still checked against the sum of
    // all the rows.
    cardOptions.date1 = kToday - 30; // the last month of movements
    cardOptions.date2 = kToday;
    const double cardMs = bestOf(3, [&] {
        card = Totals();
        auto procedure = makeStockCardReport(cardOptions);
        report::Progress progress;
        report::runReport(*procedure, progress, &card);
    });
    const double plain = bestOf(3, [&] { theirs = bareSums(db, bareRows); });
    sqlite3_close(db);

    // The SQL sum is a whole number with four implied decimals: 125000 stands for 12.5000.
    const rt::Decimal expected = rt::Decimal::fromScaled(theirs, 4);
    const bool same = avail.total == expected && avail.rows == bareRows && card.grand == expected;
    // Milliseconds become a rate: 10,000 products in 500 ms give 20,000 products/s. A zero time
    // prints 0.0 instead of dividing by zero.
    std::printf("stock availability over %d products: %.2f s (%.0f products/s), ratio %.1f\n", kProducts,
        availMs / 1000.0, availMs > 0 ? kProducts * 1000.0 / availMs : 0.0, plain > 0 ? availMs / plain : 0.0);
    std::printf("stock card over %d lines, the last month printed: %.2f s, ratio %.1f\n", kLines, cardMs / 1000.0,
        plain > 0 ? cardMs / plain : 0.0);
    std::printf("one bare grouped SQL sum over the same rows: %.2f ms\n", plain);
    if (!same)
        std::printf("totals differ: %s and %s in %d rows against %s in %d rows\n", qPrintable(avail.total.toString(4)),
            qPrintable(card.grand.toString(4)), avail.rows, qPrintable(expected.toString(4)), bareRows);
    // A mismatch still prints the timings but ends with exit code 1, so a calling script can
    // notice it.
    return same ? 0 : 1;
}
