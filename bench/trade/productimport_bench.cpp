// The product import of a generated comma-separated file (code, description, unit, two prices,
// group, vendor) into an empty database, then again over the same file updating every product,
// against bare SQLite writing the same rows into the same tables with the same keys: the file read
// and split, then every record the import wrote (taken from its database beforehand) inserted, or
// on the second run updated by row id, by prepared statements, one transaction per batch, as many
// batches as the import committed. One figure per line.
//   productimport_bench [LINES]
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "bench/importbench.h"
#include "data/dictionary/registry.h"
#include "platform/abc/context.h"
#include "platform/ui/process.h"
#include "sys/imports/productimport.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    // Its installation stays in SQLite files; this bench has no server figures.
    benchargs::takeServer(argc, argv);
    QCoreApplication app(argc, argv);
    const int lines = benchargs::size(argc, argv, 1, 100, 100000);
    const testsupport::TempInstallation bench(testsupport::kBench);
    KMSYS_INIT(nullptr, nullptr);
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = bench.data();
    SETALLFILENAME();
    abc::Context context(kmdata::registry());
    GV_CSYSTEM.oids().reserve(context);

    const QString csv = bench.dir.filePath(QStringLiteral("products.csv"));
    {
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 1; i <= lines; ++i) {
            const QByteArray n = QByteArray::number(i);
            f.write("P" + n + ",\"Product " + n + ", boxed\",EA," + QByteArray::number(i % 1000) + ".2500,"
                + QByteArray::number(i % 97) + ".10,G" + QByteArray::number(i % 50) + ",V" + QByteArray::number(i % 300)
                + "\r\n");
        }
    }
    kmsys::ProductImportOptions o;
    o.settings.fileName = csv;
    o.settings.defLoc = QStringLiteral("MAIN");
    o.settings.positions = { 1, 2, 0, 3, 4, 5, 0, 0, 0, 6, 7 };
    o.logPath = bench.dir.filePath(QStringLiteral("product.log"));

    // The run as the window's worker makes it, with a progress that the window would show.
    const auto run = [&](const char *what) -> double {
        ui::Progress progress;
        QElapsedTimer clock;
        clock.start();
        abc::Context own(kmdata::registry());
        const kmsys::ProductImportResult r = kmsys::importProducts(own, o, &progress);
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!r.failure.isEmpty() || r.total != lines) {
            std::printf("product import (%s) failed: %lld of %d lines, %s\n", what, static_cast<long long>(r.total),
                lines, qPrintable(r.failure));
            std::exit(1);
        }
        return ms;
    };
    const QString database = bench.data() + QStringLiteral("kestrova.db");
    const importbench::Marks before = importbench::marks(database);
    const double added = run("add");
    const importbench::Written written(database, before, lines / 20);
    std::printf("product import of %d new lines: %.0f ms, %lld records written:\n", lines, added, written.rows());
    written.print();
    const double updated = run("update");
    std::printf("product import of %d lines updating: %.0f ms\n", lines, updated);
    const importbench::Written rewritten(database, {}, lines / 20);

    sqlite3 *db = importbench::create(bench.dir.path(), written);
    if (!db)
        return 1;
    const int addBatches = importbench::batchesOf(added);
    const double bareAdd = importbench::insertAll(db, written, csv, addBatches);
    const int updateBatches = importbench::batchesOf(updated);
    const double bareUpdate = importbench::updateAll(db, rewritten, csv, updateBatches);
    sqlite3_close(db);
    std::printf("bare sqlite3, the same records in %d transactions: %.0f ms; updated in %d: %.0f ms\n", addBatches,
        bareAdd, updateBatches, bareUpdate);
    benchaim::ratio("product import of new products against the bare inserts", added, bareAdd, benchaim::kImport);
    benchaim::ratio("product import updating every product against the bare updates", updated, bareUpdate,
        benchaim::kImport);
    return 0;
}
