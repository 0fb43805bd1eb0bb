// The activity calendar and the alarm check at a real office's scale: 100,000 activities, each
// with an alarm never cleared. The month grid, the week list and one alarm check, each against a
// bare sqlite3 query of the same rows (today's alarms with the contact and company each shows). One
// figure per line. Given a test server (--km-server=FILE)
// the three run again with the installation there, beside the SQLite figures and bare libpq reading
// the same rows there.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchmust.h"
#include "bench/benchserver.h"
#include "bench/serverbare.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/wkmtmp6.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "desk/activities.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/inifile.h"
#include "platform/store/session.h"
#include "tests/support/installation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{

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

// Rows of a range query read to the end; the count of rows seen.
int bareRows(sqlite3 *db, const char *sql, const std::function<void(sqlite3_stmt *)> &bind)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::printf("bare query failed: %s\n", sqlite3_errmsg(db));
        return -1;
    }
    bind(s);
    int n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(s); ++c)
            (void)sqlite3_column_text(s, c);
        ++n;
    }
    sqlite3_finalize(s);
    return n;
}

// The month grid, the week list and one alarm check on the installation `inst`, filled first.
struct Figures {
    bool ok = false;
    double gridMs = 0, weekMs = 0, alarmMs = 0;
    size_t weekRows = 0, alarms = 0;
    // On the server: bare libpq reading the rows the bare sqlite3 reads, by the schema's indexes.
    double bareGridMs = -1, bareWeekMs = -1, bareAlarmMs = -1;
};

// Rows of a prepared statement run with `values`, read to the end; -1 on failure.
long bareRows(PGconn *c, const char *name, const std::vector<std::string> &values)
{
    PGresult *r = barepq::run(c, name, values);
    if (!r)
        return -1;
    const long n = PQntuples(r);
    for (int i = 0; i < int(n); ++i)
        for (int k = 0; k < PQnfields(r); ++k)
            (void)PQgetvalue(r, i, k);
    PQclear(r);
    return n;
}

void bareOnServer(const QString &data, rt::Date today, Figures &f)
{
    PGconn *c = serverbare::connect(data);
    if (!c)
        return;
    const bool prepared = barepq::prepare(c, "grid",
                              "SELECT \"OID\", \"ACTIVITY_TIME\", \"CONTACT_PERSON\", \"COMMENTS\" FROM km_act "
                              "WHERE \"ACTIVITY_DATE\" = $1 AND \"SALES_PERSON\" = 'BENCH' "
                              "ORDER BY \"ACTIVITY_DATE\", \"ACTIVITY_TIME\" LIMIT 4")
        && barepq::prepare(c, "week",
            "SELECT \"OID\", \"ACTIVITY_DATE\", \"ACTIVITY_TIME\", \"SRC_MODULE\", \"SALES_PERSON\", "
            "\"CONTACT_PERSON\", \"COMMENTS\" FROM km_act WHERE \"ACTIVITY_DATE\" BETWEEN $1 AND $2 "
            "ORDER BY \"ACTIVITY_DATE\", \"ACTIVITY_TIME\"")
        && barepq::prepare(c, "alarms",
            "SELECT \"OID\", \"REMINDER_TIME\", \"ACTIVITY_TIME\", \"SALES_PERSON\", \"SRC_MODULE\", \"STAT\" "
            "FROM km_act WHERE " + serverbare::key("ALARM", "Y") + " AND \"REMINDER_DATE\" = $1 "
            "ORDER BY \"ALARM__k\", \"REMINDER_DATE\", \"REMINDER_TIME\"");
    if (prepared) {
        const rt::Date first = today - (desk::firstCell(today) - 1) - (rt::dayOf(today) - 1);
        const auto week = desk::weekOf(today);
        f.bareGridMs = serverbare::best([&] {
            for (int d = 0; d < 42; ++d)
                bareRows(c, "grid", { std::to_string(first + d) });
        });
        f.bareWeekMs = serverbare::best(
            [&] { bareRows(c, "week", { std::to_string(week[0]), std::to_string(week[6]) }); });
        f.bareAlarmMs = serverbare::best([&] { bareRows(c, "alarms", { std::to_string(today) }); });
    }
    PQfinish(c);
}

Figures measure(const testsupport::TempInstallation &inst, int activities)
{
    Figures f;
    const QString &data = inst.data();
    GV_CSYSTEM.FM.DT = "@d6";
    using namespace kmdata;
    GV3_FP_KM_ACT = data + QStringLiteral("km_act.tps");
    GV3_FP_KM_CONTACT = data + QStringLiteral("km_contact.tps");
    GV3_FP_KM_COMPANY = data + QStringLiteral("km_company.tps");
    GV3_FP_KM_CTRL = data + QStringLiteral("km_ctrl.tps");

    // Three years of activities, about 90 a day, ending today; 1,000 contacts.
    const rt::Date today = rt::today();
    const int days = 3 * 365;
    abc::Context context(kmdata::registry());
    {
        store::Transaction unit(context.session());
        abc::FileManager &contacts = Access_KM_CONTACT(context);
        BENCH_MUST(GV_CHKOPEN.OPENFILE(contacts));
        auto &kmc = contacts.rec<KM_CONTACT_Record>();
        std::vector<QString> oids;
        for (int i = 0; i < 1000; ++i) {
            contacts.clearBuffer();
            kmc.OID = QStringLiteral("C%1").arg(i, 31, 10, QLatin1Char('0'));
            kmc.NAME1 = QStringLiteral("Contact %1").arg(i);
            kmc.ID_NO = QString::number(i);
            BENCH_MUST(contacts.insert());
            oids.push_back(kmc.OID.str());
        }
        abc::FileManager &acts = Access_KM_ACT(context);
        BENCH_MUST(GV_CHKOPEN.OPENFILE(acts));
        auto &act = acts.rec<KM_ACT_Record>();
        for (int i = 0; i < activities; ++i) {
            acts.clearBuffer();
            act.OID = QStringLiteral("A%1").arg(i, 31, 10, QLatin1Char('0'));
            act.ACTIVITY_DATE = today - days + 1 + int(std::int64_t(i) * days / activities);
            act.ACTIVITY_TIME = 1 + (i * 7919 % 48) * desk::kSlotLength;
            act.SRC_MODULE = i % 10 ? "MCR" : "TDO";
            act.SALES_PERSON = i % 3 ? "BENCH" : "OTHER";
            act.CONTACT_PERSON = oids[i % 1000];
            act.COMMENTS = QStringLiteral("Activity %1").arg(i);
            act.ALARM = "Y";
            act.REMINDER_DATE = act.ACTIVITY_DATE;
            act.REMINDER_TIME = act.ACTIVITY_TIME;
            act.STAT = "N";
            if (!acts.insert().ok()) {
                std::printf("could not write the activities\n");
                return f;
            }
        }
        BENCH_MUST(unit.commit());
    }
    benchargs::settle(data);
    context.setFileName(WKMTMP6::info(), inst.dir.path() + QStringLiteral("/work/wkmtmp6.tps"));
    QDir().mkpath(inst.dir.path() + QStringLiteral("/work"));

    desk::ActivityFilter mine;
    mine.loginUser = QStringLiteral("BENCH");
    desk::ActivityFilter month = mine;
    month.contactModuleOnly = false;
    const auto week = desk::weekOf(today);

    f.gridMs = millis([&] { BENCH_MUST(desk::writeMonthGrid(context, desk::buildMonthGrid(context, today, month))); });
    f.weekMs = millis([&] { f.weekRows = desk::buildWeekList(context, week[0], mine).size(); });
    // The check runs every minute all day: from its sixth run on a connection the server keeps one
    // plan for its statement instead of planning each run, so the best of twelve is a day's check.
    f.alarmMs = millis(
        [&] { f.alarms = desk::checkAlarms(context, QStringLiteral("BENCH"), 0, today, rt::kLastTime).size(); }, 12);
    bareOnServer(data, today, f);
    f.ok = true;
    return f;
}


} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the desk reads there too.
    QString server = benchargs::takeServer(argc, argv);
    const int activities = benchargs::size(argc, argv, 1, 1, 100000);
    server = benchargs::serverUpTo(server, activities);
    const testsupport::TempInstallation bench(testsupport::kBench);
    const QString &data = bench.data();
    const Figures ours = measure(bench, activities);
    if (!ours.ok)
        return 1;
    const double gridMs = ours.gridMs, weekMs = ours.weekMs, alarmMs = ours.alarmMs;
    std::printf("activities: %d\n", activities);
    std::printf("month grid built and written, ms: %.2f\n", gridMs);
    std::printf("week list, ms: %.2f\n", weekMs);
    std::printf("alarm check beside %d uncleared alarms, ms: %.2f\n", activities, alarmMs);
    const rt::Date today = rt::today();
    const auto week = desk::weekOf(today);

    // Read-only with the keys' collation, so the bare reads walk the same keys.
    sqlite3 *db = baresql::openReadOnly(data + QStringLiteral("kestrova.db"));
    if (!db) {
        std::printf("cannot open the data file\n");
        return 1;
    }
    const rt::Date first = today - (desk::firstCell(today) - 1) - (rt::dayOf(today) - 1);
    const double bareGridMs = millis([&] {
        for (int d = 0; d < 42; ++d)
            bareRows(db,
                "SELECT oid, activity_time, contact_person, comments FROM km_act WHERE activity_date = ?1 "
                "AND sales_person = 'BENCH' ORDER BY activity_date, activity_time LIMIT 4",
                [&](sqlite3_stmt *s) { sqlite3_bind_int(s, 1, first + d); });
    });
    std::printf("bare: 42 days of the grid, ms: %.2f\n", bareGridMs);
    const double bareWeekMs = millis([&] {
        bareRows(db,
            "SELECT oid, activity_date, activity_time, src_module, sales_person, contact_person, comments "
            "FROM km_act WHERE activity_date BETWEEN ?1 AND ?2 ORDER BY activity_date, activity_time",
            [&](sqlite3_stmt *s) {
                sqlite3_bind_int(s, 1, week[0]);
                sqlite3_bind_int(s, 2, week[6]);
            });
    });
    std::printf("bare: the week's rows, ms: %.2f\n", bareWeekMs);
    const double bareAlarmMs = millis([&] {
        // What the check shows of each alarm: the activity's columns, its contact and the contact's
        // company.
        bareRows(db,
            "SELECT a.oid, a.activity_date, a.activity_time, a.activity_type, a.src_module, a.alarm, a.priority, "
            "a.sales_person, a.market_src, a.contact_person, a.stat, a.reminder_date, a.reminder_time, a.subject1, "
            "a.comments, c.name1, c.oid, b.company_name FROM km_act a "
            "LEFT JOIN km_contact c ON c.oid = a.contact_person COLLATE KMNOCASE AND a.contact_person <> '' "
            "LEFT JOIN km_company b ON b.oid = c.com_oid COLLATE KMNOCASE AND c.com_oid <> '' "
            "WHERE a.alarm = 'Y' COLLATE KMNOCASE AND a.reminder_date = ?1 "
            "ORDER BY a.alarm COLLATE KMNOCASE, a.reminder_date, a.reminder_time",
            [&](sqlite3_stmt *s) { sqlite3_bind_int(s, 1, today); });
    });
    std::printf("bare: today's alarms, ms: %.2f\n", bareAlarmMs);
    sqlite3_close(db);
    benchaim::ratio("month grid against the 42 days' rows", gridMs, bareGridMs, benchaim::kListScreen);
    benchaim::ratio("week list against the week's rows", weekMs, bareWeekMs, benchaim::kListScreen);
    benchaim::ratio("alarm check against today's alarms", alarmMs, bareAlarmMs, benchaim::kListScreen);
    if (server.isEmpty())
        return 0;
    // The same activities with the installation on the server, beside the SQLite figures.
    const auto there = benchargs::serverInstallation(server);
    const Figures theirs = measure(*there, activities);
    benchaim::ratioTo("server: month grid built and written", theirs.gridMs, "sqlite", gridMs, 2.0);
    benchaim::ratioTo("server: week list", theirs.weekMs, "sqlite", weekMs, 2.0);
    benchaim::ratioTo("server: alarm check", theirs.alarmMs, "sqlite", alarmMs, 2.0);
    std::printf("server, bare libpq: 42 days of the grid, ms: %.2f; the week's rows, ms: %.2f; today's alarms, ms: "
                "%.2f\n",
        theirs.bareGridMs, theirs.bareWeekMs, theirs.bareAlarmMs);
    if (!theirs.ok || theirs.weekRows != ours.weekRows || theirs.alarms != ours.alarms) {
        std::fprintf(stderr, "the server's week or alarms differ from SQLite's\n");
        return 1;
    }
    return 0;
}
