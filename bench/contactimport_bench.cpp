// The contact import of a generated comma-separated file (every default column, a company on every
// tenth line) into an empty database, against the sqlite3 shell's .import of the same file into one
// flat table. One figure per line.
//   contactimport_bench [LINES]
#include "bench/benchinstall.h"
#include "data/dictionary/registry.h"
#include "platform/abc/context.h"
#include "platform/store/session.h"
#include "sys/imports/contactimport.h"
#include "sys/imports/fieldmap.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

namespace
{

// Writes a generated contact file of known shape, times the program's import of it, then times the
// sqlite3 shell loading the same file, and prints both times with their ratio. The installation,
// the system globals and the file names are set up first, and that work stays outside both
// timings. This count has to equal the number of fields line() joins, since it sizes the shell's
// flat table.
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
    const BenchInstallation bench;
    KMSYS_INIT(nullptr, nullptr);
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = bench.data;
    SETALLFILENAME();
    abc::Context context(kmdata::registry());
    GV_CSYSTEM.oids().reserve(context);

    const QString csv = bench.dir.filePath(QStringLiteral("contacts.csv"));
    {
        // The inner block destroys the file object, which flushes and closes it, before either
        // reader opens the file.
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 1; i <= lines; ++i)
            f.write(line(i));
    }

    kmsys::ContactImportOptions o;
    o.layout.fileName = csv;
    o.layout.type = QStringLiteral("1");
    // Fields 1 to 17 go to the layout's first 17 places in order; field 18 is set apart, at index
    // 62.
    for (int entry = 1; entry <= 17; ++entry)
        o.layout.columns[std::size_t(entry - 1)] = entry;
    o.layout.columns[62] = 18; // "18. First Name"
    CIMPORTFIELDMAP map;
    kmsys::loadTextFileMapping(map, context);
    o.mapping = kmsys::mappingList(map);
    o.logPath = bench.dir.filePath(QStringLiteral("contact.log"));

    QElapsedTimer clock;
    clock.start();
    // The import's own context is made after the clock starts, so its construction counts in the
    // figure.
    abc::Context own(kmdata::registry());
    const kmsys::ContactImportResult r = kmsys::importContacts(own, o, nullptr);
    const double ours = clock.nsecsElapsed() / 1e6;
    // A short import would look fast, so a total other than the lines written ends the bench
    // without a ratio.
    if (!r.failure.isEmpty() || r.total != lines) {
        std::printf("contact import failed: %lld of %d lines, %s\n", static_cast<long long>(r.total), lines,
            qPrintable(r.failure));
        return 1;
    }

    QStringList names;
    for (int c = 1; c <= kColumns; ++c)
        names << QStringLiteral("c%1 TEXT").arg(c);
    const QString flat = bench.dir.filePath(QStringLiteral("flat.db"));
    QProcess shell;
    // The shell's figure includes starting its process and creating the table.
    clock.restart();
    shell.start(QStringLiteral("sqlite3"), { flat });
    // The table is created before the import because .import then takes the first line as data,
    // not as column names.
    shell.write(QStringLiteral("CREATE TABLE contacts(%1);\n.import --csv %2 contacts\n")
                    .arg(names.join(QStringLiteral(", ")), csv)
                    .toUtf8());
    // End of input is what makes the shell exit; without it the unlimited wait below would not
    // return.
    shell.closeWriteChannel();
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
        std::printf("sqlite3 .import failed: %s\n", shell.readAllStandardError().constData());
        return 1;
    }
    const double bare = clock.nsecsElapsed() / 1e6;
    std::printf("contact import of %d lines: %.0f ms\n", lines, ours);
    std::printf("sqlite3 .import of the same file: %.0f ms\n", bare);
    std::printf("contact import / sqlite3 .import: %.1fx (budget 3x)\n", ours / bare);
    return 0;
}
