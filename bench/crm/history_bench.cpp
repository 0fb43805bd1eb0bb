// One contact's history among 500,000 activities (5,000 contacts, each activity with a secondary
// contact), against the bare sqlite3 queries of the same rows. One figure per line. Given a test
// server (--km-server=FILE) the history loads again with the installation there, beside its SQLite
// figure.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchmust.h"
#include "bench/benchserver.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/hv_fldgrp.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/activity.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "tests/support/installation.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

namespace
{

// Gives the time of the fastest round in milliseconds, since other load on the machine can only
// add to a round. The starting value of 1e300 is larger than a real measurement, so the first
// round replaces it. With `rounds` at 0 that value would come back unchanged.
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

// Counts the rows that one bare statement returns for a single bound text, or gives -1 when the
// statement does not prepare. The connection stays the caller's, while the statement is made and
// finalized here, so preparing it is part of each timed round.
int bareRows(sqlite3 *db, const char *sql, const QByteArray &value)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::printf("bare query failed: %s\n", sqlite3_errmsg(db));
        return -1;
    }
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement does not depend on how
    // long `value` lives.
    sqlite3_bind_text(s, 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    int n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        // Each column is fetched as text and dropped. Without this the figure would cover only
        // stepping through the rows and not reading their contents, which the history has to do.
        for (int c = 0; c < sqlite3_column_count(s); ++c)
            (void)sqlite3_column_text(s, c);
        ++n;
    }
    sqlite3_finalize(s);
    return n;
}

// The letter and 31 padded digits make a key of 32 characters: 42 gives "C", 29 zeros and "42".
// The padding makes text order the same as number order.
QString contactOid(int i)
{
    return QStringLiteral("C%1").arg(i, 31, 10, QLatin1Char('0'));
}

// One contact's history loaded on the installation `inst`, its activities written first: the time
// and the entries, -1 ms when they cannot be written.
std::pair<double, int> loadHistory(const testsupport::TempInstallation &inst, int activities, int contacts)
{
    // File names are appended without a separator, so this path has to end in one.
    const QString &data = inst.data();
    GV_CSYSTEM.FM.DT = "@d6";
    using namespace kmdata;
    // The paths are globals shared by the whole process. A later call points them at another
    // installation, which is why they are set before the context below opens a table.
    GV3_FP_KM_ACT = data + QStringLiteral("km_act.tps");
    GV3_FP_KM_LINK2 = data + QStringLiteral("km_link2.tps");
    const std::pair<decltype(&GV3_FP_KM_ACT), const char *> tables[] = { { &GV3_FP_KM_CONTACT, "km_contact.tps" },
        { &GV3_FP_KM_COMPANY, "km_company.tps" }, { &GV3_FP_KM_CTRL, "km_ctrl.tps" },
        { &GV3_FP_KM_MKTA, "km_mkta.tps" }, { &GV3_FP_KM_MKTS, "km_mkts.tps" }, { &GV3_FP_KM_MKTP, "km_mktp.tps" },
        { &GV3_FP_KM_MLOG, "km_mlog.tps" }, { &GV3_FP_KM_MSG, "km_msg.tps" }, { &GV3_FP_HV_NOTES, "hv_notes.tps" },
        { &GV3_FP_HV_MADDR, "hv_maddr.tps" }, { &GV3_FP_HV_ADDRESS, "hv_address.tps" },
        { &GV3_FP_HV_COMM, "hv_comm.tps" }, { &GV3_FP_KM_USERFLD, "km_userfld.tps" } };
    for (const auto &[path, name] : tables)
        *path = data + QString::fromLatin1(name);
    GV3_FP_HV_COUNTRY = inst.install() + QStringLiteral("hv_country.tps");
    GV3_FP_HV_FLDGRP = inst.install() + QStringLiteral("hv_fldgrp.tps");
    GV3_FP_HV_FLDITM = inst.install() + QStringLiteral("hv_flditm.tps");
    GV3_FP_KM_PMBOXM = data + QStringLiteral("mboxBENCH.tps");

    const rt::Date today = rt::today();
    abc::Context context(kmdata::registry());
    {
        // The activities and their links go in as one unit. A failed insert returns before the
        // commit, and the block ends before the history is read.
        store::Transaction unit(context.session());
        abc::FileManager &acts = Access_KM_ACT(context);
        abc::FileManager &links = Access_KM_LINK2(context);
        BENCH_MUST(GV_CHKOPEN.OPENFILE(acts));
        BENCH_MUST(GV_CHKOPEN.OPENFILE(links));
        // `act` and `link` refer to the managers' record buffers, and an insert writes what the
        // buffer holds at that moment. Each pass therefore clears the buffer first, so that no
        // field carries over from the previous record.
        auto &act = acts.rec<KM_ACT_Record>();
        auto &link = links.rec<KM_LINK2_Record>();
        for (int i = 0; i < activities; ++i) {
            acts.clearBuffer();
            act.OID = QStringLiteral("A%1").arg(i, 31, 10, QLatin1Char('0'));
            // Spreads the activities over the 3,650 days before today: i = 0 falls 3,650 days
            // back, i = 3649 falls on yesterday, and i = 3650 starts again at the oldest day.
            act.ACTIVITY_DATE = today - 3650 + i % 3650;
            act.ACTIVITY_TIME = 1 + i % 8640000;
            act.SRC_MODULE = "MCR";
            // The contacts take turns, so with 500,000 activities and 5,000 contacts each one is
            // the main contact of 100. Contact 42 gets activities 42, 5042, 10042 and so on.
            act.CONTACT_PERSON = contactOid(i % contacts);
            act.COMMENTS = QStringLiteral("Activity %1").arg(i);
            act.STAT = "N";
            links.clearBuffer();
            // The second bare query in `main` selects links by this same number, so the two have
            // to change together.
            link.TYPE1 = 160;
            link.OID1 = act.OID;
            // Picks a secondary contact other than the main one. Contact 42 is reached from
            // activity 2863, as 2863 * 7 + 1 = 20042 and the remainder by 5,000 is 42, and then
            // from every 5,000th one after it. That adds 100 linked activities to its own 100.
            link.OID2 = contactOid((i * 7 + 1) % contacts);
            if (!acts.insert().ok() || !links.insert().ok()) {
                std::printf("could not write the activities\n");
                return { -1, 0 };
            }
        }
        BENCH_MUST(unit.commit());
    }

    benchargs::settle(data);
    CCONTACTACTOBJ history(context);
    history.OPENACTQFILE = 1;
    history.INIT(GV_CSYSTEM);
    history.DAR.CONTACTOID = contactOid(42);
    // The bare queries have no date condition, so these bounds must let every generated activity
    // through for both sides to cover the same rows.
    history.DAR.DATE1 = 0;
    history.DAR.DATE2 = 2994626;
    // Only the loading is timed; writing the rows and INIT are done before. The same object loads
    // five times, and the count returned below is what the last round left in the queue.
    const double ms = millis([&] { history.LOADHISTORY(); });
    return { ms, int(history.CONTACTACTQ.size()) };
}


} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the history loads there too.
    QString server = benchargs::takeServer(argc, argv);
    const int activities = benchargs::size(argc, argv, 1, 1, 500000);
    server = benchargs::serverUpTo(server, activities);
    const int contacts = 5000;
    const testsupport::TempInstallation bench(testsupport::kBench);
    const QString &data = bench.data();
    // The context inside `loadHistory` is gone when it returns, so the bare connection below opens
    // the data after the record layer has finished with it.
    const auto [ours, entries] = loadHistory(bench, activities, contacts);
    if (ours < 0)
        return 1;
    std::printf("activities: %d\n", activities);
    std::printf("history entries: %d\n", entries);
    std::printf("history, ms: %.2f\n", ours);

    // The tables named as separate .tps files above are read here from one SQLite database in the
    // same folder.
    sqlite3 *db = baresql::openReadOnly(data + QStringLiteral("kestrova.db"));
    if (!db) {
        std::printf("cannot open the data file\n");
        return 1;
    }
    // Converted once outside the timed function, so the conversion does not count against the bare
    // side.
    const QByteArray oid = contactOid(42).toUtf8();
    // The "+" keeps the planner on the second contact's key rather than the type's leading column.
    const double bare = millis([&] {
        bareRows(db,
            "SELECT oid, activity_date, activity_time, activity_type, comments, sales_person FROM km_act "
            "WHERE contact_person = ?1 ORDER BY contact_person, activity_date, activity_time",
            oid);
        // Goes the way the links were written: `oid2` holds the secondary contact and `oid1` the
        // activity, whose row is then joined in.
        bareRows(db,
            "SELECT a.oid, a.activity_date, a.activity_time, a.activity_type, a.comments, a.sales_person "
            "FROM km_link2 l JOIN km_act a ON a.oid = l.oid1 WHERE l.oid2 = ?1 COLLATE KMNOCASE AND +l.type1 = 160",
            oid);
    });
    std::printf("bare queries, ms: %.2f\n", bare);
    benchaim::ratio("contact history", ours, bare, benchaim::kListScreen);
    sqlite3_close(db);
    if (server.isEmpty())
        return 0;
    // The same activities with the installation on the server, beside the SQLite figure.
    const auto there = benchargs::serverInstallation(server);
    // Repeats the same load on the other installation, with the same activities and contacts, so
    // the entry counts can be compared directly.
    const auto [theirs, theirEntries] = loadHistory(*there, activities, contacts);
    benchaim::ratioTo("server: contact history", theirs, "sqlite", ours, 2.0);
    // A time below zero means the activities could not be written there. Either that or a
    // different number of entries makes the run fail, after the ratio has been printed.
    if (theirs < 0 || theirEntries != entries) {
        std::fprintf(stderr, "the server's history has %d entries, SQLite's %d\n", theirEntries, entries);
        return 1;
    }
    return 0;
}
