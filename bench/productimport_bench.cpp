// The product import of a generated comma-separated file (code, description, unit, two prices,
// group, vendor) into an empty database, then again over the same file updating every product,
// against the sqlite3 shell's .import of the same file into one flat table. One figure per line.
//   productimport_bench [LINES]
#include "bench/benchinstall.h"
#include "data/dictionary/registry.h"
#include "platform/abc/context.h"
#include "platform/ui/process.h"
#include "sys/imports/productimport.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

// Generates a product file, imports it twice with importProducts and then has the sqlite3 shell
// load the same file, timing each. The system is set up first: KMSYS_INIT, then the company and
// data path, and only then SETALLFILENAME. The first import finds no products and adds them; the
// second meets the same codes and updates them, so the two runs can't be swapped. The line count
// is 100,000 by default and at least 100, which is also what an argument that isn't a number
// gives.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    const BenchInstallation bench;
    KMSYS_INIT(nullptr, nullptr);
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = bench.data;
    SETALLFILENAME();
    abc::Context context(kmdata::registry());
    GV_CSYSTEM.oids().reserve(context);

    const QString csv = bench.dir.filePath(QStringLiteral("products.csv"));
    {
        // The inner block closes the file, and so flushes it, before the import and the shell read
        // it.
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 1; i <= lines; ++i) {
            const QByteArray n = QByteArray::number(i);
            // For i = 1 the line is P1,"Product 1, boxed",EA,1.2500,1.10,G1,V1. The comma inside
            // the quotes must not split the description.
            f.write("P" + n + ",\"Product " + n + ", boxed\",EA," + QByteArray::number(i % 1000) + ".2500,"
                + QByteArray::number(i % 97) + ".10,G" + QByteArray::number(i % 50) + ",V" + QByteArray::number(i % 300)
                + "\r\n");
        }
    }
    kmsys::ProductImportOptions o;
    o.settings.fileName = csv;
    o.settings.defLoc = QStringLiteral("MAIN");
    // The non-zero entries, 1 to 7, stand for the seven columns written above, in file order.
    o.settings.positions = { 1, 2, 0, 3, 4, 5, 0, 0, 0, 6, 7 };
    o.logPath = bench.dir.filePath(QStringLiteral("product.log"));

    // The run as the window's worker makes it, with a progress that the window would show.
    const auto run = [&](const char *what) -> double {
        ui::Progress progress;
        QElapsedTimer clock;
        clock.start();
        // Each run has a context of its own, built while the clock runs.
        abc::Context own(kmdata::registry());
        const kmsys::ProductImportResult r = kmsys::importProducts(own, o, &progress);
        const double ms = clock.nsecsElapsed() / 1e6;
        // A run that stops short counts as failed even without a failure text.
        if (!r.failure.isEmpty() || r.total != lines) {
            std::printf("product import (%s) failed: %lld of %d lines, %s\n", what, static_cast<long long>(r.total),
                lines, qPrintable(r.failure));
            std::exit(1);
        }
        return ms;
    };
    const double added = run("add");
    const double updated = run("update");

    const QString flat = bench.dir.filePath(QStringLiteral("flat.db"));
    QProcess shell;
    QElapsedTimer clock;
    // The figure includes starting the shell and creating its table.
    clock.start();
    shell.start(QStringLiteral("sqlite3"), { flat });
    shell.write(QStringLiteral("CREATE TABLE products(c1 TEXT, c2 TEXT, c3 TEXT, c4 TEXT, c5 TEXT, c6 TEXT, c7 TEXT);\n"
                               ".import --csv %1 products\n")
                    .arg(csv)
                    .toUtf8());
    // Closing the channel gives the shell its end of input; without it the shell would wait for
    // more commands and the unlimited wait below would not end.
    shell.closeWriteChannel();
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
        std::printf("sqlite3 .import failed: %s\n", shell.readAllStandardError().constData());
        return 1;
    }
    const double bare = clock.nsecsElapsed() / 1e6;
    std::printf("product import of %d new lines: %.0f ms\n", lines, added);
    std::printf("product import of %d lines updating: %.0f ms\n", lines, updated);
    std::printf("sqlite3 .import of the same file: %.0f ms\n", bare);
    std::printf("product import / sqlite3 .import: %.1fx\n", added / bare);
    return 0;
}
