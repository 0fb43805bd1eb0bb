// Records whose auto-numbered key keeps its highest number (contacts, invoices) added in ONE long
// unit through the record layer, as an import adds them, on a PostgreSQL server against bare libpq
// adding the same rows one INSERT each in one transaction. The sizes come from the command line
// (default 10,000 and 100,000); each prints the ratio with its aim and the statements per add, and
// the same adds in SQLite files for their shape.
//
//   autohigh_server_bench [--km-server=STATEFILE] [SIZE ...]
// Without a server file the bench starts a throw-away cluster of its own (scripts/pgtest.sh).

#include "bench/barepq.h"
#include "bench/benchaim.h"
#include "bench/benchargs.h"
#include "bench/recordlayer/gen/registry.h"
#include "bench/recordlayer/gen/tables/benchhigh.h"
#include "platform/abc/filemanager.h"
#include "platform/store/backend.h"
#include "platform/store/pgconnection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr double kAim = 2.0;

struct Run {
    double ms = -1;
    double statements = 0; // per add
    std::int64_t last = 0; // the number the last add drew
};

// N adds in one unit through a FileManager, in the folder's database (SQLite or the server).
Run addThroughLayer(const QString &folder, int n)
{
    using namespace benchdict;
    Run run;
    GV3_FP_BENCHHIGH = folder + QStringLiteral("/benchhigh.tps");
    abc::Context ctx(benchdict::registry());
    abc::FileManager &fm = Access_BENCHHIGH(ctx);
    if (fm.open()) {
        std::fprintf(stderr, "cannot open the bench table in %s\n", qPrintable(folder));
        return run;
    }
    BENCHHIGH_Record &rec = BENCHHIGH_RECORD(ctx);
    // The statements' first preparation stays out of the figure.
    fm.clearBuffer();
    rec.NAME = QStringLiteral("first");
    if (fm.insert()) {
        std::fprintf(stderr, "the first add failed\n");
        return run;
    }
    store::Connection *c = fm.table()->connection();
    const auto trips = [&] { return c->onServer() ? static_cast<store::PgConnection *>(c)->roundTrips() : 0; };
    const std::int64_t before = trips();
    QElapsedTimer t;
    t.start();
    {
        store::Transaction tx(ctx.session());
        for (int i = 0; i < n; ++i) {
            fm.clearBuffer();
            rec.NAME = QStringLiteral("Name %1").arg(i);
            rec.NOTE = QStringLiteral("A note of some length for record %1").arg(i);
            if (fm.insert()) {
                std::fprintf(stderr, "add %d failed\n", i);
                return run;
            }
        }
        if (tx.commit()) {
            std::fprintf(stderr, "the unit's commit failed\n");
            return run;
        }
    }
    run.ms = double(t.nsecsElapsed()) / 1e6;
    run.statements = double(trips() - before) / n;
    run.last = rec.TRAN_NO.scaled();
    return run;
}

// What an expert writes: one INSERT per row drawing max + 1, all in one transaction, in a table of
// the same columns and key.
Run addBare(const std::string &conninfo, int n)
{
    Run run;
    PGconn *c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(c));
        PQfinish(c);
        return run;
    }
    const std::string table = "bare_high_" + std::to_string(n);
    barepq::exec(c, "CREATE TABLE " + table + " (rowid bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, \"TRAN_NO\" "
        "numeric(11, 0) NOT NULL DEFAULT 0, \"NAME\" text NOT NULL DEFAULT '', \"NOTE\" text NOT NULL DEFAULT '')");
    barepq::exec(c, "CREATE UNIQUE INDEX ON " + table + " (\"TRAN_NO\")");
    barepq::prepare(c, "add", "INSERT INTO " + table + " (\"TRAN_NO\", \"NAME\", \"NOTE\") SELECT coalesce(max(\"TRAN_NO\"), 0) "
        "+ 1, $1, $2 FROM " + table + " RETURNING \"TRAN_NO\"");
    QElapsedTimer t;
    t.start();
    barepq::exec(c, "BEGIN");
    for (int i = 0; i < n; ++i) {
        PGresult *r = barepq::run(c, "add",
            { "Name " + std::to_string(i), "A note of some length for record " + std::to_string(i) });
        if (!r)
            break;
        run.last = std::atoll(PQgetvalue(r, 0, 0));
        PQclear(r);
    }
    barepq::exec(c, "COMMIT");
    run.ms = double(t.nsecsElapsed()) / 1e6;
    run.statements = 1;
    PQfinish(c);
    return run;
}

// The cluster's connection from a pgtest.sh state file, into this process's environment.
bool takeCluster(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the server's file %s\n", qPrintable(file));
        return false;
    }
    for (const QByteArray &line : f.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0 && line.startsWith("PG"))
            ::setenv(line.left(eq).trimmed().constData(), line.mid(eq + 1).trimmed().constData(), 1);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString serverFile = benchargs::takeServer(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; benchargs::size(argc, argv, i, 0, 0) > 0; ++i)
        sizes.push_back(benchargs::size(argc, argv, i, 1, 0));
    if (sizes.empty())
        sizes = { 10000, 100000 };

    std::unique_ptr<barepq::Cluster> cluster;
    if (!serverFile.isEmpty()) {
        if (!takeCluster(serverFile))
            return 1;
    } else {
        cluster = std::make_unique<barepq::Cluster>(QStringLiteral(KM_SOURCE_DIR));
        if (!cluster->ok())
            return 1;
    }
    const std::string database = "kmbench_high_" + std::to_string(QCoreApplication::applicationPid());
    if (!barepq::makeDatabase(database))
        return 1;
    const std::string conninfo = "dbname=" + database;
    int failed = 0;
    for (const int n : sizes) {
        QTemporaryDir sqliteDir(QDir::tempPath() + QStringLiteral("/kmbench-XXXXXX"));
        const Run local = addThroughLayer(sqliteDir.path(), n);

        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kmbench-XXXXXX"));
        store::setServer(QString::fromStdString(conninfo), dir.path(), QStringLiteral("n%1_").arg(n));
        const Run ours = addThroughLayer(dir.path(), n);
        store::clearServer();
        const Run bare = addBare(conninfo, n);

        char figure[96];
        std::snprintf(figure, sizeof figure, "server: %d adds keeping the highest number, one unit", n);
        benchaim::ratioTo(figure, ours.ms, "bare libpq", bare.ms, kAim);
        std::printf("  statements per add %.2f, bare %.2f; %.1f us per add, bare %.1f us; sqlite: %.1f ms (%.1f us "
                    "per add)\n",
            ours.statements, bare.statements, ours.ms * 1000 / n, bare.ms * 1000 / n, local.ms, local.ms * 1000 / n);
        // The first add before the unit took 1.
        if (ours.last != n + 1 || local.last != n + 1 || bare.last != n) {
            std::fprintf(stderr, "numbers drawn: server %lld, sqlite %lld, bare %lld\n", (long long)ours.last,
                (long long)local.last, (long long)bare.last);
            failed = 1;
        }
        std::fflush(stdout);
    }
    if (PGconn *admin = PQconnectdb("dbname=postgres")) {
        barepq::exec(admin, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
        PQfinish(admin);
    }
    return failed;
}
