// The contact import of a generated comma-separated file (every default column, a company on every
// tenth line) into an empty database, against bare SQLite writing the same rows into the same
// tables with the same keys: the file read and split, then every record the import wrote (taken
// from its database beforehand) inserted by prepared statements, one transaction per batch, as many
// batches as the import committed. One figure per line.
//   contactimport_bench [LINES]
#include "bench/benchaim.h"
#include "bench/importbench.h"
#include "data/dictionary/registry.h"
#include "platform/abc/context.h"
#include "platform/store/session.h"
#include "sys/imports/contactimport.h"
#include "sys/imports/fieldmap.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace
{

constexpr int kColumns = 18;

QByteArray line(int i)
{
    const QByteArray n = QByteArray::number(i);
    QByteArrayList f;
    f << n << "\"Person " + n + ", Jr\""
      << "p" + n + "@example.com"
      << "www.p" + n + ".example.com" << n + " High Street"
      << "Floor " + QByteArray::number(i % 9) << ""
      << ""
      << ""
      << "+44 20 7946 " + n << "+44 20 7946 0000"
      << "07700 " + n << "Leeds"
      << "West Yorkshire"
      << "LS" + QByteArray::number(i % 30) << (i % 10 == 0 ? "Company " + QByteArray::number(i / 10) : QByteArray())
      << "Person" << n;
    return f.join(',') + "\r\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    const testsupport::TempInstallation bench(testsupport::kBench);
    KMSYS_INIT(nullptr, nullptr);
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = bench.data();
    SETALLFILENAME();
    abc::Context context(kmdata::registry());
    GV_CSYSTEM.oids().reserve(context);

    const QString csv = bench.dir.filePath(QStringLiteral("contacts.csv"));
    {
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 1; i <= lines; ++i)
            f.write(line(i));
    }

    kmsys::ContactImportOptions o;
    o.layout.fileName = csv;
    o.layout.type = QStringLiteral("1");
    for (int entry = 1; entry <= 17; ++entry)
        o.layout.columns[std::size_t(entry - 1)] = entry;
    o.layout.columns[62] = 18; // "18. First Name"
    CIMPORTFIELDMAP map;
    kmsys::loadTextFileMapping(map, context);
    o.mapping = kmsys::mappingList(map);
    o.logPath = bench.dir.filePath(QStringLiteral("contact.log"));

    const QString database = bench.data() + QStringLiteral("kestrova.db");
    const importbench::Marks before = importbench::marks(database);
    QElapsedTimer clock;
    clock.start();
    abc::Context own(kmdata::registry());
    const kmsys::ContactImportResult r = kmsys::importContacts(own, o, nullptr);
    const double ours = clock.nsecsElapsed() / 1e6;
    if (!r.failure.isEmpty() || r.total != lines) {
        std::printf("contact import failed: %lld of %d lines, %s\n", static_cast<long long>(r.total), lines,
            qPrintable(r.failure));
        return 1;
    }

    const importbench::Written written(database, before, lines / 20);
    std::printf("contact import of %d lines: %.0f ms, %lld records written:\n", lines, ours, written.rows());
    written.print();
    sqlite3 *db = importbench::create(bench.dir.path(), written);
    if (!db)
        return 1;
    const int batches = importbench::batchesOf(ours);
    const double bare = importbench::insertAll(db, written, csv, batches);
    sqlite3_close(db);
    std::printf("bare sqlite3, the same records in %d transactions: %.0f ms\n", batches, bare);
    benchaim::ratio("contact import against the bare inserts", ours, bare, benchaim::kImport);
    return 0;
}
