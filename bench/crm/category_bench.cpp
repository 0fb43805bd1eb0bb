// The lists by code and the clearing of company marks at 100,000 records, against the bare sqlite3
// statements of the same work. One figure per line. Given a test server (--km-server=FILE) the page
// and one clearing run again with the installation there, beside the SQLite figures.
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "bench/benchmust.h"
#include "bench/benchserver.h"
#include "crm/companies/companymore.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_member.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "platform/ui/process.h"
#include "platform/ui/tablerows.h"
#include "tests/support/installation.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{

// Compares the program with bare sqlite3 on two jobs: reading the first page of contacts that
// share a rare code, and clearing the mark on every company. fill() loads and commits the records,
// rarePage() reads the page through the list's row source, and main() times each job beside its
// bare statement. With a server given, the same fill, page and clearing run once more on a second
// installation and are held against the SQLite figures. Times are the fastest of several rounds,
// so a cold first read does not count; work that uses up its own input must ask for one round.
double millis(const std::function<void()> &run, int rounds = 5)
{
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// Answers the number of rows, or -1 when the statement does not prepare.
int bareRows(sqlite3 *db, const char *sql, const QByteArray &value)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::printf("bare query failed: %s\n", sqlite3_errmsg(db));
        return -1;
    }
    sqlite3_bind_text(s, 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    int n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        // SQLite decodes a column only when it is asked for, so reading each one charges the bare
        // side for delivering the values, not just for finding the rows.
        for (int c = 0; c < sqlite3_column_count(s); ++c)
            (void)sqlite3_column_text(s, c);
        ++n;
    }
    sqlite3_finalize(s);
    return n;
}

// The contacts and companies on the installation's folder `data`, written through `context`.
bool fill(abc::Context &context, const QString &data, int records)
{
    using namespace kmdata;
    // These names are shared by the whole process, so each call points them at its own
    // installation's folder before the tables are opened.
    GV3_FP_KM_CONTACT = data + QStringLiteral("km_contact.tps");
    GV3_FP_KM_COMPANY = data + QStringLiteral("km_company.tps");
    GV3_FP_HV_MADDR = data + QStringLiteral("hv_maddr.tps");
    GV3_FP_HV_ADDRESS = data + QStringLiteral("hv_address.tps");
    GV3_FP_HV_COMM = data + QStringLiteral("hv_comm.tps");
    GV3_FP_KM_MEMBER = data + QStringLiteral("km_member.tps");

    {
        // All records go in as one transaction, which the early return on a failed insert leaves
        // without a commit.
        store::Transaction unit(context.session());
        abc::FileManager &contacts = Access_KM_CONTACT(context);
        abc::FileManager &companies = Access_KM_COMPANY(context);
        BENCH_MUST(GV_CHKOPEN.OPENFILE(contacts));
        BENCH_MUST(GV_CHKOPEN.OPENFILE(companies));
        auto &kmc = contacts.rec<KM_CONTACT_Record>();
        auto &kmb = companies.rec<KM_COMPANY_Record>();
        for (int i = 0; i < records; ++i) {
            contacts.clearBuffer();
            kmc.OID = QStringLiteral("C%1").arg(i, 31, 10, QLatin1Char('0'));
            kmc.TRAN_NO = i + 1;
            kmc.SRC_MODULE = "MCR";
            kmc.ID_NO = QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
            // The factor 7919 spreads names over the insert order. With 100,000 records the rare
            // contacts are 5, 10005, 20005 and so on, and their names end in 39595, 29595, 19595:
            // evenly spaced through the name order.
            kmc.NAME1 = QStringLiteral("Contact %1").arg((i * 7919) % records, 6, 10, QLatin1Char('0'));
            // Ten contacts hold the rare code, spread over the name order.
            kmc.CATEGORY = i % (records / 10) == 5 ? QStringLiteral("RARE") : QStringLiteral("C%1").arg(i % 20);
            companies.clearBuffer();
            kmb.OID = QStringLiteral("B%1").arg(i, 31, 10, QLatin1Char('0'));
            kmb.TRAN_NO = i + 1;
            kmb.SRC_MODULE = i % 3 ? "MCR" : "ARC";
            kmb.ACC_CODE = QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
            kmb.COMPANY_NAME = QStringLiteral("Company %1").arg(i);
            // Every company starts marked, so a clearing has all records to change.
            kmb.SYSTEM1 = "Y";
            if (!contacts.insert().ok() || !companies.insert().ok()) {
                std::printf("could not write the records\n");
                return false;
            }
        }
        // The commit comes before settle(), which works through a connection of its own and would
        // not see uncommitted rows.
        BENCH_MUST(unit.commit());
    }
    // Does nothing for an installation in SQLite files.
    benchargs::settle(data);
    return true;
}

// The first page of the contacts of a code held by ten, as the list reads it: its time and rows.
std::pair<double, std::size_t> rarePage(abc::Context &context)
{
    ui::TableRows rows(kmdata::Relate_KM_CONTACT(context));
    ui::RowQuery query;
    // The key is found by its name, so its position among the table's keys may change.
    query.key = int(rows.keys().indexOf(QStringLiteral("DK_CATEGORY_NAME")));
    // Equal low and high ends narrow the key to one code.
    query.rangeLow = query.rangeHigh = { QStringLiteral("RARE") };
    std::size_t page = 0;
    // Asks for up to 30 rows, as the bare query's LIMIT does. With 100,000 records only ten hold
    // the code, so the read has to reach the end of the range.
    const double ms
        = millis([&] { page = rows.fetch(query, std::nullopt, ui::RowSource::Forward, false, 30).size(); });
    return { ms, page };
}

} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the page and the clearing run
    // there too.
    QString server = benchargs::takeServer(argc, argv);
    const int records = benchargs::size(argc, argv, 1, 20, 100000);
    // Above 100,000 records this empties the server's name, after printing a note, and the SQLite
    // figures run alone.
    server = benchargs::serverUpTo(server, records);
    const testsupport::TempInstallation bench(testsupport::kBench);
    abc::Context context(kmdata::registry());
    if (!fill(context, bench.data(), records))
        return 1;
    std::printf("records: %d\n", records);

    const auto [ours, page] = rarePage(context);
    std::printf("rare code page rows: %d\n", int(page));
    std::printf("rare code first page, ms: %.2f\n", ours);

    sqlite3 *db = nullptr;
    // Opened for writing because this connection also sets the marks again between the clearing
    // rounds.
    if (sqlite3_open_v2(
            (bench.data() + QStringLiteral("kestrova.db")).toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        std::printf("could not open the database\n");
        return 1;
    }
    store::registerCollation(db);
    int bare = 0;
    const double bareMs = millis([&] {
        bare = bareRows(db,
            "SELECT * FROM km_contact WHERE category = ?1 COLLATE KMNOCASE ORDER BY name1 COLLATE KMNOCASE LIMIT 30",
            "RARE");
    });
    std::printf("rare code page rows, bare: %d\n", bare);
    std::printf("rare code first page, bare sqlite3, ms: %.2f\n", bareMs);

    // Clearing every mark: the batch run against one bare UPDATE, each on a connection of its own
    // opened for the round (as the window's worker opens one), the marks set again before each round.
    const QByteArray dbFile = (bench.data() + QStringLiteral("kestrova.db")).toUtf8();
    // Has no condition, so it restores every mark whichever side cleared them, and it is called
    // outside the timings.
    const auto markAll = [&] { sqlite3_exec(db, "UPDATE km_company SET system1 = 'Y'", nullptr, nullptr, nullptr); };
    ui::Progress progress;
    std::int64_t cleared = 0;
    double clearMs = 1e300;
    double bareClear = 1e300;
    for (int round = 0; round < 3; ++round) {
        markAll();
        // One round only: a second run straight after would find no marks left and give a time for
        // no work. The outer loop repeats the pair three times and keeps each side's fastest.
        clearMs = std::min(clearMs, millis(
                                        [&] {
                                            // Made inside the timing, so that opening a connection
                                            // counts here as it does on the bare side.
                                            abc::Context own(kmdata::registry());
                                            cleared = clearCompanyMarks(own, progress);
                                        },
                                        1));
        markAll();
        bareClear = std::min(bareClear, millis(
                                            [&] {
                                                sqlite3 *own = nullptr;
                                                sqlite3_open_v2(dbFile.constData(), &own, SQLITE_OPEN_READWRITE, nullptr);
                                                // The condition limits the update to marked rows,
                                                // which markAll() has just made all of them.
                                                sqlite3_exec(own, "UPDATE km_company SET system1 = 'N' WHERE system1 = 'Y'",
                                                    nullptr, nullptr, nullptr);
                                                sqlite3_close(own);
                                            },
                                            1));
    }
    std::printf("marks cleared: %lld\n", static_cast<long long>(cleared));
    std::printf("clear marks, ms: %.2f\n", clearMs);
    std::printf("clear marks, bare sqlite3, ms: %.2f\n", bareClear);
    // The aim is three times the bare update; 240 ms against 100 ms gives 2.40 and is met. A
    // missed aim is printed and recorded but leaves the exit code alone.
    benchaim::ratio("clear marks", clearMs, bareClear, benchaim::kBulk);
    sqlite3_close(db);
    if (server.isEmpty())
        return 0;
    // The same records with the installation on the server, every mark set as written, beside the
    // SQLite figures.
    const auto there = benchargs::serverInstallation(server);
    // Made after the server installation has become the process's own. Being declared later, it is
    // also destroyed first, while that installation still exists.
    abc::Context serverContext(kmdata::registry());
    if (!fill(serverContext, there->data(), records))
        return 1;
    const auto [theirs, theirPage] = rarePage(serverContext);
    std::int64_t theirCleared = 0;
    // Timed once, using the marks fill() has just written, since nothing sets them again on the
    // server.
    const double theirClear = millis(
        [&] {
            abc::Context own(kmdata::registry());
            theirCleared = clearCompanyMarks(own, progress);
        },
        1);
    // Here the server takes the place of "ours" and SQLite is the reference, so 5 ms against 4 ms
    // gives 1.25, within the aim of 2.
    benchaim::ratioTo("server: rare code first page", theirs, "sqlite", ours, 2.0);
    benchaim::ratioTo("server: clear marks", theirClear, "sqlite", clearMs, 2.0);
    // Times may differ but results may not: another page size or count of cleared marks fails the
    // bench, because the two figures would then measure different work.
    if (theirPage != page || theirCleared != cleared) {
        std::fprintf(stderr, "the server's page or clearing differs from SQLite's: %zu rows, %lld cleared\n",
            theirPage, static_cast<long long>(theirCleared));
        return 1;
    }
    return 0;
}
