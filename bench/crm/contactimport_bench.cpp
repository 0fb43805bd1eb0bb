// The contact import of a generated comma-separated file (every default column, a company on every
// tenth line) into an empty database, against bare SQLite writing the same rows into the same
// tables with the same keys: the file read and split, then every record the import wrote (taken
// from its database beforehand) inserted by prepared statements, one transaction per batch, as many
// batches as the import committed. One figure per line. Given a test server (--km-server=FILE) the
// same file is imported again into an installation there, beside the SQLite figure.
//   contactimport_bench [LINES]
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "bench/benchserver.h"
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

// The import of `csv` into the installation `inst` as the user runs it, timed.
struct Run {
    double ms = 0;
    kmsys::ContactImportResult result;
};

Run importInto(const testsupport::TempInstallation &inst, const QString &csv)
{
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = inst.data();
    SETALLFILENAME();
    abc::Context context(kmdata::registry());
    GV_CSYSTEM.oids().reserve(context);
    kmsys::ContactImportOptions o;
    o.layout.fileName = csv;
    o.layout.type = QStringLiteral("1");
    for (int entry = 1; entry <= 17; ++entry)
        o.layout.columns[std::size_t(entry - 1)] = entry;
    o.layout.columns[62] = 18; // "18. First Name"
    CIMPORTFIELDMAP map;
    kmsys::loadTextFileMapping(map, context);
    o.mapping = kmsys::mappingList(map);
    o.logPath = inst.dir.filePath(QStringLiteral("contact.log"));
    Run run;
    QElapsedTimer clock;
    clock.start();
    abc::Context own(kmdata::registry());
    run.result = kmsys::importContacts(own, o, nullptr);
    run.ms = clock.nsecsElapsed() / 1e6;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the import runs there too.
    QString server = benchargs::takeServer(argc, argv);
    QCoreApplication app(argc, argv);
    const int lines = benchargs::size(argc, argv, 1, 100, 100000);
    server = benchargs::serverUpTo(server, lines, 20000);
    const testsupport::TempInstallation bench(testsupport::kBench);
    KMSYS_INIT(nullptr, nullptr);

    const QString csv = bench.dir.filePath(QStringLiteral("contacts.csv"));
    {
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 1; i <= lines; ++i)
            f.write(line(i));
    }

    const QString database = bench.data() + QStringLiteral("kestrova.db");
    const importbench::Marks before = importbench::marks(database);
    const Run run = importInto(bench, csv);
    const kmsys::ContactImportResult &r = run.result;
    const double ours = run.ms;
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
    if (server.isEmpty())
        return 0;
    // The same file into an installation on the server, beside the SQLite figure.
    const auto there = benchargs::serverInstallation(server);
    const Run theirs = importInto(*there, csv);
    benchaim::ratioTo("server: contact import", theirs.ms, "sqlite", ours, 2.0);
    if (!theirs.result.failure.isEmpty() || theirs.result.total != r.total || theirs.result.refused != r.refused
        || theirs.result.records != r.records) {
        std::fprintf(stderr, "the server's import differs from SQLite's: %lld of %d lines, %s\n",
            static_cast<long long>(theirs.result.total), lines, qPrintable(theirs.result.failure));
        return 1;
    }
    return 0;
}
