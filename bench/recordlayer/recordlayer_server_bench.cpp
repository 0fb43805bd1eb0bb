// The record layer on a PostgreSQL server against bare libpq doing the same work: reads by a unique
// key, a walk of 10,000 records in key order, list pages of 50 from a position, and 10,000
// auto-numbered records added each in a unit of its own (as a form saves them). Each figure prints
// its ratio with the aim and the statements (round trips) per operation on both sides.

#include "bench/barepq.h"
#include "bench/benchaim.h"
#include "bench/benchmust.h"
#include "bench/recordlayer/gen/registry.h"
#include "bench/recordlayer/gen/tables/bench50.h"
#include "bench/recordlayer/gen/tables/benchauto.h"
#include "platform/abc/filemanager.h"
#include "platform/store/backend.h"
#include "platform/store/pgconnection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace
{

// Times five kinds of work through the record layer on a PostgreSQL server and sets each against
// libpq, with the layer's round trips counted on its connection. main makes a database, points the
// store at it for runLayer alone, then lets runBare connect to it directly. That order is needed:
// runBare reads the bench50 rows and extends the benchauto table that runLayer leaves behind. line
// prints each pair and records whether the ratio keeps within kAim.
constexpr int kRecords = 10000;
constexpr int kReads = 2000;
constexpr int kPages = 200;
constexpr int kPage = 50;
constexpr double kAim = 1.5;

// ms is the time of the whole phase, while statements is an average for one operation.
struct Figure {
    double ms = 0;
    double statements = 0; // per operation
};

// unitFetch is filled by runLayer only; main sets it against the bare side's plain fetch.
struct Figures {
    Figure fetch, unitFetch, walk, page, insert;
};

// Gives n keys from 1 to below, both included. The seed is fixed, so calls with the same arguments
// return the same keys, which lets the phases and both sides read the same records.
std::vector<int> randomKeys(int n, int below)
{
    std::vector<int> keys(static_cast<std::size_t>(n));
    QRandomGenerator rng(42);
    for (int &k : keys)
        k = int(rng.bounded(below)) + 1;
    return keys;
}

double msOf(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// A running total, so callers subtract an earlier reading. The cast is valid only for a server
// connection, hence the onServer test; without a table or a server the result is 0.
std::int64_t tripsOf(abc::FileManager &fm)
{
    store::Connection *c = fm.table() ? fm.table()->connection() : nullptr;
    return c && c->onServer() ? static_cast<store::PgConnection *>(c)->roundTrips() : 0;
}

// Fills the table untimed, then runs the phases on it. A failed open or fill returns early, with
// the figures of later phases still at 0.
Figures runLayer(const QString &folder)
{
    using namespace benchdict;
    Figures f;
    GV3_FP_BENCH50 = folder + QStringLiteral("/bench50.tps");
    GV3_FP_BENCHAUTO = folder + QStringLiteral("/benchauto.tps");
    abc::Context ctx(benchdict::registry());
    abc::FileManager &fm = Access_BENCH50(ctx);
    if (fm.open()) {
        std::fprintf(stderr, "cannot open the bench table on the server\n");
        return f;
    }
    BENCH50_Record &rec = BENCH50_RECORD(ctx);
    {
        store::Transaction tx(ctx.session());
        for (int i = 1; i <= kRecords; ++i) {
            fm.clearBuffer();
            rec.KEYNO = i;
            rec.CODE = QString::number(i);
            // Spreads the names out of order without repeats: record 1 gets 7919 and record 2 gets
            // 5838.
            rec.NAME = QStringLiteral("Name %1 Müller").arg((i * 7919) % kRecords);
            rec.NOTE = QStringLiteral("A note of some length for record %1").arg(i);
            rec.AMT01.setScaled(i * 100LL);
            if (fm.insert()) {
                std::fprintf(stderr, "insert failed at %d\n", i);
                return f;
            }
        }
        // The unit has to end here, as PostgreSQL refuses VACUUM inside a transaction block.
        BENCH_MUST(tx.commit());
    }
    // The first reads of freshly written rows also mark them committed on their pages: both sides
    // read a settled table, the bare side after this one.
    BENCH_MUST(fm.table()->connection()->exec("VACUUM ANALYZE " + fm.table()->quotedName()));
    const int key = fm.info().keyIndex("PK_KEYNO");

    std::int64_t trips = tripsOf(fm);
    QElapsedTimer t;
    t.start();
    for (int k : randomKeys(kReads, kRecords)) {
        rec.KEYNO = k;
        if (fm.fetch(key))
            std::fprintf(stderr, "fetch of %d failed\n", k);
    }
    // 2000 round trips over the 2000 reads would show as 1.00 statement per read.
    f.fetch = { msOf(t), double(tripsOf(fm) - trips) / kReads };

    // The same reads inside a unit that holds the table's write lock, as a read that decides a
    // write runs: each may fail by itself there and leave the unit going on.
    {
        // The unit is opened before the counter and the clock are read, and committed after the
        // figure is taken, so neither step counts towards the reads.
        store::Transaction tx(ctx.session(), { GV3_FP_BENCH50 });
        trips = tripsOf(fm);
        t.restart();
        for (int k : randomKeys(kReads, kRecords)) {
            rec.KEYNO = k;
            if (fm.fetch(key))
                std::fprintf(stderr, "fetch of %d in a unit failed\n", k);
        }
        f.unitFetch = { msOf(t), double(tripsOf(fm) - trips) / kReads };
        BENCH_MUST(tx.commit());
    }

    trips = tripsOf(fm);
    t.restart();
    fm.set(key);
    int n = 0;
    while (fm.next().ok())
        ++n;
    // The whole walk is one operation, so its round trips are not divided.
    f.walk = { msOf(t), double(tripsOf(fm) - trips) };
    if (n != kRecords)
        std::fprintf(stderr, "walked %d records\n", n);

    store::Row values;
    // Gives a full row of values for the seek; only KEYNO changes from page to page.
    fm.info().toRow(&rec, values);
    trips = tripsOf(fm);
    t.restart();
    // The highest start is 10000 - 50 = 9950, whose page ends at record 9999, so every page can be
    // filled.
    for (int from : randomKeys(kPages, kRecords - kPage)) {
        store::Cursor c(*fm.table(), key);
        // The same 50 rows that the bare query asks for with its LIMIT.
        c.setFirstBatch(kPage);
        values[std::size_t(fm.info().fieldIndex("KEYNO"))] = std::int64_t(from);
        c.seek(values, 1, store::Cursor::Forward);
        store::Row row;
        store::RowId id;
        // The count is tested before next is called, so a full page never asks for a 51st row.
        for (int i = 0; i < kPage && c.next(row, id).ok(); ++i) {
        }
    }
    f.page = { msOf(t), double(tripsOf(fm) - trips) / kPages };

    abc::FileManager &autos = Access_BENCHAUTO(ctx);
    if (autos.open()) {
        std::fprintf(stderr, "cannot open the auto-numbered table\n");
        return f;
    }
    BENCHAUTO_Record &a = BENCHAUTO_RECORD(ctx);
    BENCH_MUST(autos.insert()); // the statements' first preparation stays out of the figure
    trips = tripsOf(autos);
    t.restart();
    // No Transaction surrounds the loop: each insert is a unit of its own, and its commit is part
    // of the figure.
    for (int i = 0; i < kRecords; ++i) {
        autos.clearBuffer();
        a.NAME = QStringLiteral("Name %1").arg(i);
        a.NOTE = QStringLiteral("A note");
        if (autos.insert()) {
            std::fprintf(stderr, "auto-numbered insert failed at %d\n", i);
            break;
        }
    }
    f.insert = { msOf(t), double(tripsOf(autos) - trips) / kRecords };
    return f;
}

// Runs the same work with prepared statements on one connection. If that connection fails, the
// figures stay 0 and line reports a ratio of -1.
Figures runBare(const char *conninfo)
{
    Figures f;
    PGconn *c = PQconnectdb(conninfo);
    if (PQstatus(c) != CONNECTION_OK) {
        // A failed PQconnectdb still returns an object; it holds the message and must be released
        // with PQfinish after printing.
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(c));
        PQfinish(c);
        return f;
    }
    const abc::TableInfo &info = benchdict::BENCH50::info();
    // The names are quoted because PostgreSQL folds unquoted names to lower case and these columns
    // are in capitals.
    std::string cols;
    for (int i = 0; i < info.store.columnCount; ++i)
        cols += std::string(i ? ", " : "") + "\"" + info.store.columns[i].name + "\"";
    // The same rows, read from the same table the record layer wrote.
    barepq::exec(c, "SET search_path = install");
    barepq::prepare(c, "get", "SELECT rowid, " + cols + " FROM bench50 WHERE \"KEYNO\" = $1");
    // The 50 is written out and must change together with kPage.
    barepq::prepare(c, "page", "SELECT rowid, " + cols + " FROM bench50 WHERE \"KEYNO\" >= $1 ORDER BY \"KEYNO\", rowid LIMIT 50");
    // Numbers go on from the highest in the table; for an empty one coalesce turns the missing
    // maximum into 0, so the first number is 1.
    barepq::prepare(c, "add", "INSERT INTO benchauto (\"NO\", \"NAME\", \"NOTE\") SELECT coalesce(max(\"NO\"), 0) + 1, $1, $2 FROM benchauto");
    // Every value is copied out as text, as a record buffer takes it.
    std::vector<QString> texts(std::size_t(info.store.columnCount));
    // Takes over the result and clears it. Table columns start at 1 because rowid is at 0. A null
    // result skips the loop, and PQclear accepts null.
    const auto take = [&](PGresult *r) {
        for (int row = 0; r && row < PQntuples(r); ++row)
            for (int col = 0; col < info.store.columnCount; ++col)
                texts[std::size_t(col)] = QString::fromUtf8(PQgetvalue(r, row, col + 1), PQgetlength(r, row, col + 1));
        PQclear(r);
    };
    QElapsedTimer t;
    t.start();
    for (int k : randomKeys(kReads, kRecords))
        take(barepq::run(c, "get", { std::to_string(k) }));
    // Not counted but fixed at 1, as each operation on this side sends one statement.
    f.fetch = { msOf(t), 1 };

    t.restart();
    // PQexec returns once the whole result is in memory, so take only copies it out.
    PGresult *all = PQexec(c, ("SELECT rowid, " + cols + " FROM bench50 ORDER BY \"KEYNO\", rowid").c_str());
    take(all);
    f.walk = { msOf(t), 1 };

    t.restart();
    for (int from : randomKeys(kPages, kRecords - kPage))
        take(barepq::run(c, "page", { std::to_string(from) }));
    f.page = { msOf(t), 1 };

    t.restart();
    // Without a BEGIN each INSERT commits by itself, as each add in runLayer does.
    for (int i = 0; i < kRecords; ++i) {
        PGresult *r = barepq::run(c, "add", { "Name " + std::to_string(i), "A note" });
        if (!r)
            break;
        PQclear(r);
    }
    f.insert = { msOf(t), 1 };
    PQfinish(c);
    return f;
}

// Ours divided by bare: 300 ms against 240 ms is 1.25, within the aim of 1.5. A bare time of 0
// gives -1, which counts as missed.
void line(const char *figure, const Figure &ours, const Figure &bare)
{
    const double r = bare.ms > 0 ? ours.ms / bare.ms : -1.0;
    const bool met = r >= 0 && r <= kAim;
    std::printf("%s: %.1f ms, bare libpq %.1f ms, ratio %.2f, aim within %.1fx: %s; statements per operation %.2f, "
                "bare %.2f\n",
        figure, ours.ms, bare.ms, r, kAim, met ? "met" : "missed", ours.statements, bare.statements);
    char value[32], want[32];
    std::snprintf(value, sizeof value, "%.2f", r);
    std::snprintf(want, sizeof want, "<= %.1fx", kAim);
    benchaim::record(figure, value, want, met);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    barepq::Cluster cluster(QStringLiteral(KM_SOURCE_DIR));
    if (!cluster.ok())
        return 1;
    const QByteArray database = "kmbench_" + QByteArray::number(QCoreApplication::applicationPid());
    if (!barepq::makeDatabase(database.toStdString()))
        return 1;
    const QByteArray conninfo = "dbname=" + database;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kmbench-XXXXXX"));
    // Must come before runLayer opens its tables in this folder; clearServer ends the setting
    // before the bare side runs.
    store::setServer(QString::fromUtf8(conninfo), dir.path());
    const Figures layer = runLayer(dir.path());
    store::clearServer();
    const Figures bare = runBare(conninfo.constData());
    // The counts in these labels are plain text and have to follow kReads, kRecords, kPages and
    // kPage.
    line("server: 2000 reads by unique key", layer.fetch, bare.fetch);
    line("server: 2000 reads by unique key inside a unit", layer.unitFetch, bare.fetch);
    line("server: walk of 10000 records in key order", layer.walk, bare.walk);
    line("server: 200 list pages of 50 from a position", layer.page, bare.page);
    line("server: 10000 auto-numbered records, a unit each", layer.insert, bare.insert);
    // Connects to another database, as PostgreSQL can't drop the one in use by the session itself;
    // FORCE ends sessions still connected to it.
    if (PGconn *admin = PQconnectdb("dbname=postgres")) {
        barepq::exec(admin, "DROP DATABASE IF EXISTS " + database.toStdString() + " WITH (FORCE)");
        PQfinish(admin);
    }
    return 0;
}
