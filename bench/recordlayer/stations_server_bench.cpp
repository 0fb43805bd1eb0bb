// Two workstations entering invoices at once on a PostgreSQL server against one alone: each invoice
// is one unit, as a station saves it: its header and three lines added, and a quantity of one of
// twenty products moved. One station enters 1,000 invoices by itself, then two enter 1,000 each at
// the same time; the figure is the two stations' throughput against the one's (aim: at least
// 1.6x). A throw-away cluster of its own unless PGHOST names one.
//   stations_server_bench                      the bench
//   stations_server_bench station CONNINFO FOLDER FIRST COUNT   one station's invoices (internal)

#include "bench/stationsbench.h"
#include "bench/recordlayer/gen/registry.h"
#include "bench/recordlayer/gen/tables/bench50.h"
#include "platform/abc/filemanager.h"
#include "platform/store/backend.h"
#include "platform/store/columnstep.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/store/unitguard.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace
{

constexpr int kInvoices = 1000;
constexpr int kProducts = 20;
constexpr double kAim = 1.6;

void useFolder(const QString &folder)
{
    benchdict::GV3_FP_BENCH50 = folder + QStringLiteral("/bench50.tps");
}

// The products whose quantities the invoices move.
bool prepare(const QString &folder)
{
    using namespace benchdict;
    useFolder(folder);
    abc::Context ctx(benchdict::registry());
    abc::FileManager &fm = Access_BENCH50(ctx);
    if (fm.open())
        return false;
    BENCH50_Record &rec = BENCH50_RECORD(ctx);
    store::Transaction tx(ctx.session());
    for (int i = 1; i <= kProducts; ++i) {
        fm.clearBuffer();
        rec.KEYNO = i;
        rec.CODE = QStringLiteral("P%1").arg(i);
        rec.NAME = QStringLiteral("Product %1").arg(i);
        if (fm.insert())
            return false;
    }
    return tx.commit().ok();
}

int station(const QString &folder, int first, int count)
{
    using namespace benchdict;
    useFolder(folder);
    abc::Context ctx(benchdict::registry());
    ctx.session().setRecoverSeconds(60);
    abc::FileManager &fm = Access_BENCH50(ctx);
    if (fm.open())
        return 2;
    BENCH50_Record &rec = BENCH50_RECORD(ctx);
    const int key = fm.info().keyIndex("PK_KEYNO");
    const int amount = fm.info().fields[fm.info().fieldIndex("AMT01")].firstColumn;
    store::Row product;
    fm.info().toRow(&rec, product);
    const std::size_t keyColumn = std::size_t(fm.info().fields[fm.info().fieldIndex("KEYNO")].firstColumn);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        const int invoice = first + i * 4;
        // Nothing read: the unit adds and moves a quantity, which guard themselves.
        store::Transaction tx(ctx.session());
        if (store::Error e = store::guardByHolds(ctx.session(), fm.fileName())) {
            std::fprintf(stderr, "unit: error %d %s\n", e.code, qPrintable(e.text()));
            return 1;
        }
        for (int line = 0; line < 4; ++line) {
            fm.clearBuffer();
            rec.KEYNO = invoice + line;
            rec.CODE = line == 0 ? QStringLiteral("INV") : QStringLiteral("LINE");
            rec.NAME = QStringLiteral("Invoice %1 line %2").arg(invoice).arg(line);
            rec.NOTE = QStringLiteral("Entered by the station from %1").arg(first);
            rec.AMT01.setScaled(1000LL + line);
            if (store::Error e = fm.insert()) {
                std::fprintf(stderr, "invoice %d: error %d %s\n", invoice, e.code, qPrintable(e.text()));
                return 1;
            }
        }
        product[keyColumn] = std::int64_t(1 + i % kProducts);
        if (store::Error e = store::addToColumns(*fm.table(), key, product, { { amount, store::Value(std::int64_t(-100)), {} } })) {
            std::fprintf(stderr, "quantity: error %d %s\n", e.code, qPrintable(e.text()));
            return 1;
        }
        if (store::Error e = tx.commit()) {
            std::fprintf(stderr, "commit: error %d %s\n", e.code, qPrintable(e.text()));
            return 1;
        }
    }
    std::printf("%lld\n", static_cast<long long>(t.elapsed()));
    return 0;
}

// Runs the stations whose first keys are given at once; the wall time until the last ends, -1 when
// one failed.
double runStations(const QString &conninfo, const QString &folder, const std::vector<int> &firsts)
{
    std::vector<QStringList> stations;
    for (int first : firsts)
        stations.push_back(
            { QStringLiteral("station"), conninfo, folder, QString::number(first), QString::number(kInvoices) });
    return stationsbench::runStations(stations, 600000);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == u"station") {
        store::setServer(args.value(2), args.value(3));
        return station(args.value(3), args.value(4).toInt(), args.value(5).toInt());
    }
    stationsbench::Office office("kmstations");
    if (!office.ok())
        return 1;
    const QString conninfo = office.conninfo();
    const QString folder = office.folder();
    int rc = 1;
    if (!prepare(folder)) {
        std::fprintf(stderr, "cannot make the bench table on the server\n");
    } else {
        runStations(conninfo, folder, { 10000000 }); // the statements' first preparation and the cache
        const double alone = runStations(conninfo, folder, { 1000000 });
        const double both = runStations(conninfo, folder, { 2000000, 3000000 });
        if (alone > 0 && both > 0) {
            const double ratio = 2.0 * alone / both;
            const bool met = stationsbench::recordThroughput(
                "server: two stations entering invoices at once, throughput against one", ratio, kAim);
            std::printf("server: 1000 invoices entered by one station %.0f ms, 2 x 1000 by two stations at once "
                        "%.0f ms, throughput ratio %.2f, aim at least %gx: %s\n",
                alone, both, ratio, kAim, met ? "met" : "missed");
            rc = 0;
        } else {
            std::fprintf(stderr, "a station failed\n");
        }
    }
    return rc;
}
