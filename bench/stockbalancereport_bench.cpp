// The inventory balance report (R_StockBalance) over 10,000 products with 100,000 stock lines, every
// location as at the working date, against one bare grouped SQL sum of the same rows in a plain
// SQLite database. Prints both rates and their ratio.

#include "bench/baresqlite.h"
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
#include "platform/store/session.h"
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

// Adds up the balances the report printed.
class Totals : public report::BandSink
{
public:
    // Takes the detail bands alone, so a header or total band adds nothing to the sum. The counts
    // only grow; a new run needs a fresh object.
    void bandPrinted(const report::PrintedBand &band) override
    {
        if (band.band == u"detail") {
            total += band.value(QStringLiteral("BAL")).number();
            ++rows;
        }
    }
    rt::Decimal total;
    int rows = 0;
};

// Times `fn` on each of `runs` passes and returns the shortest in ms, which is the one least
// disturbed by other load. `runs` must be at least 1, as there is no minimum of an empty list.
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
    // The paths must be set before fill() opens the tables.
    GV2_FP_STC_BAL = dir.filePath(QStringLiteral("stc_bal.tps"));
    GV2_FP_STC_HDR = dir.filePath(QStringLiteral("stc_hdr.tps"));
    GV2_FP_STCITEM = dir.filePath(QStringLiteral("stcitem.tps"));
    GV2_FP_PRODUCT = dir.filePath(QStringLiteral("product.tps"));
    GV_CSYSTEM.KM.SYSDT = kToday;
    if (!fill()) {
        std::fprintf(stderr, "cannot fill the stock tables\n");
        return 1;
    }
    // Writes the second copy of the rows into the same temporary folder, outside both timings.
    sqlite3 *db = bare(dir.path());

    StockReportOptions options;
    options.asAt = kToday;
    Totals ours;
    int bareRows = 0;
    std::int64_t theirs = 0;
    const double layer = bestOf(3, [&] {
        // Starting from empty totals keeps the three passes from adding up to three times the
        // balance. Making the procedure is part of the measured time.
        ours = Totals();
        auto procedure = makeStockBalanceReport(options);
        report::Progress progress;
        report::runReport(*procedure, progress, &ours);
    });
    const double plain = bestOf(3, [&] { theirs = bareSums(db, bareRows); });
    sqlite3_close(db);

    // The bare sum counts ten-thousandths, so 1640001 becomes 164.0001 before the exact
    // comparison.
    const rt::Decimal expected = rt::Decimal::fromScaled(theirs, 4);
    // Both the grand total and the number of printed products must agree, so a missing row shows
    // even when its balance is zero.
    const bool same = ours.total == expected && ours.rows == bareRows;
    // The rate divides by the time in ms: 10,000 products in 500 ms are 20,000 products/s.
    std::printf("inventory balance report over %d products and %d lines: %.2f s (%.0f products/s)\n", kProducts, kLines,
        layer / 1000.0, layer > 0 ? kProducts * 1000.0 / layer : 0.0);
    std::printf("one bare grouped SQL sum over the same rows: %.2f ms\n", plain);
    benchaim::ratio("inventory balance report against one grouped SQL sum", layer, plain, benchaim::kReport);
    std::printf("%s\n",
        same ? ""
             : qPrintable(QStringLiteral(" (totals differ: %1 in %2 rows against %3 in %4)")
                              .arg(ours.total.toString(4))
                              .arg(ours.rows)
                              .arg(expected.toString(4))
                              .arg(bareRows)));
    // A difference in the results fails the run; the ratio itself does not affect this exit code.
    return same ? 0 : 1;
}
