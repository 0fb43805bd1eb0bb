// "Perform Marketing Plan Action" over 100,000 due actions of one user in one range, spread over
// the five kinds of step, beside other users' and done ones: the counters (one count by kind) and
// the window's first screen (read by the date key a page at a time), against bare sqlite3 running
// the same grouped count and the same first rows.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"
#include "trade/plans/planperform.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableView>

#include <cstdio>
#include <cstdlib>

namespace
{

// Both ends of the range are inclusive, giving the 30 days over which fill() spreads the action
// dates.
const rt::Date kFirst = rt::makeDate(2026, 6, 1);
const rt::Date kLast = rt::makeDate(2026, 6, 30);

// Writes one plan, its five steps and the actions in a single transaction. Returns false at the
// first failed open or insert, before anything is committed.
bool fill(abc::Context &context, int due)
{
    using namespace kmdata;
    abc::FileManager &plans = Access_KM_MKTP(context);
    abc::FileManager &steps = Access_KM_MKTS(context);
    abc::FileManager &actions = Access_KM_MKTA(context);
    for (abc::FileManager *f : { &plans, &steps, &actions })
        if (!GV_CHKOPEN.OPENFILE(*f).ok())
            return false;
    store::Transaction unit(context.session());
    plans.PRIMEFIELDS();
    KM_MKTP_RECORD(context).OID = QStringLiteral("P1");
    KM_MKTP_RECORD(context).PLAN_NAME = QStringLiteral("Spring");
    if (!plans.insert().ok())
        return false;
    // Step k has type k. The actions carry no type of their own, so the bare count gets it by
    // joining on plan and step number.
    for (int k = 1; k <= 5; ++k) {
        steps.PRIMEFIELDS();
        auto &m = KM_MKTS_RECORD(context);
        m.SOID = QStringLiteral("P1");
        m.STEP1 = QString::number(k);
        m.ACTION1 = QStringLiteral("Step %1").arg(k);
        m.TYPE1 = std::int16_t(k);
        if (!steps.insert().ok())
            return false;
    }
    auto &a = KM_MKTA_RECORD(context);
    // Every fifth action is another user's or done: counted by nobody here.
    const int all = due + due / 4;
    // With due = 100,000 this writes 125,000 rows, of which the 25,000 with i % 5 == 4 must not
    // count. For any due the rows left over come to exactly due, which main() checks at the end.
    for (int i = 0; i < all; ++i) {
        actions.PRIMEFIELDS();
        a.OID = QStringLiteral("A%1").arg(i, 12, 10, QLatin1Char('0'));
        a.CONTACT_OID = QStringLiteral("C%1").arg(i % 500);
        a.PLAN_OID = QStringLiteral("P1");
        a.STEP1 = QString::number(1 + i % 5);
        // 7 and 30 share no factor, so 30 rows in a row fall on 30 different days, from the first
        // of June to the last.
        a.ACTION_DATE = kFirst + (i * 7) % 30;
        // Remainder 4 by ten gives another user's open action, and remainder 9 gives the clerk's
        // own action, marked done on the next line. Each kind tests one of the two filters.
        a.ACTION_BY = i % 5 == 4 ? (i % 10 == 4 ? QStringLiteral("OTHER") : QStringLiteral("CLERK")) : QStringLiteral("CLERK");
        a.STAT = i % 10 == 9 ? QStringLiteral("Y") : QStringLiteral("N");
        if (!actions.insert().ok())
            return false;
    }
    return unit.commit().ok();
}

// Returns the number of kinds found and puts the number of actions in `counted`. If the statement
// cannot be prepared it returns 0 and leaves `counted` as the caller set it.
long bareCounts(sqlite3 *db, long *counted)
{
    sqlite3_stmt *s = nullptr;
    // KMNOCASE is not built into SQLite, so it must be registered on this connection first or the
    // prepare fails.
    if (sqlite3_prepare_v2(db,
            "SELECT s.type1, count(*) FROM km_mkta a JOIN km_mkts s ON s.soid = a.plan_oid COLLATE KMNOCASE "
            "AND s.step1 = a.step1 COLLATE KMNOCASE WHERE a.action_date BETWEEN ?1 AND ?2 AND a.stat = 'N' "
            "AND a.action_by = 'CLERK' GROUP BY 1",
            -1, &s, nullptr)
        != SQLITE_OK)
        return 0;
    sqlite3_bind_int(s, 1, kFirst);
    sqlite3_bind_int(s, 2, kLast);
    // The total is set back to zero on each call, so repeated timing runs do not add up.
    long kinds = 0;
    *counted = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        ++kinds;
        *counted += sqlite3_column_int64(s, 1);
    }
    sqlite3_finalize(s);
    return kinds;
}

// The rowid settles the order of actions on the same day. The limit is the row count the window
// showed, so both sides fetch a screen of the same size.
long bareFirstRows(sqlite3 *db, int limit)
{
    return baresql::countRowsBound(db,
        "SELECT * FROM km_mkta WHERE action_date BETWEEN ?1 AND ?2 AND stat = 'N' AND action_by = 'CLERK' "
        "ORDER BY action_date, rowid LIMIT ?3",
        [&](sqlite3_stmt *s) {
            sqlite3_bind_int(s, 1, kFirst);
            sqlite3_bind_int(s, 2, kLast);
            sqlite3_bind_int(s, 3, limit);
        });
}

} // namespace

int main(int argc, char **argv)
{
    // Its installation stays in SQLite files; this bench has no server figures.
    benchargs::takeServer(argc, argv);
    // Qt reads the platform when the application object is built, so this has to come first. It
    // lets the window open without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int due = benchargs::size(argc, argv, 1, 1000, 100000);
    testsupport::TempInstallation bench(testsupport::kBench);
    // The user must match the ACTION_BY that fill() writes, and the data path must be set before
    // SETALLFILENAME() runs.
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = bench.data();
    GV_CSYSTEM.KM.SYSDT = kFirst;
    GV_CSYSTEM.UP.USERID = "CLERK";
    SETALLFILENAME();
    {
        // This context lives only for the filling; the measured code works through the window's
        // own context below.
        abc::Context context(kmdata::registry());
        if (!fill(context, due)) {
            std::printf("could not write the actions\n");
            return 1;
        }
    }

    ui::WindowContext window;
    abc::Context &db = kmsys::records(window);
    kmtrade::PerformCounts counts {};
    // The lambda leaves its counters in `counts`, so the result of the timed run can be checked
    // afterwards without counting again.
    const double counting = baresql::warmTimed([&] {
        counts = kmtrade::countPerformActions(db, QStringLiteral("CLERK"), kFirst, kLast);
        return counts[0] + counts[1] + counts[2] + counts[3] + counts[4];
    });
    const long ourTotal = counts[0] + counts[1] + counts[2] + counts[3] + counts[4];

    // The window over the whole month: its counters and first screen.
    QElapsedTimer t;
    // The clock takes in building the window, opening it, changing the end date and asking for the
    // rows.
    t.start();
    auto w = kmtrade::makeMarketingPlanPerform(window);
    if (!w->open())
        return 1;
    // The same day as kLast, typed as day/month/year, so the window covers the range the bare
    // statements use.
    w->setFieldText(QStringLiteral("DATE2"), QStringLiteral("30/06/2026"));
    auto *table = w->window()->findChild<QTableView *>();
    // Without a table the count is 0, which fails the check at the end.
    const int rows = table ? table->model()->rowCount() : 0;
    const double opening = double(t.nsecsElapsed()) / 1e6;
    auto *shown = qobject_cast<QLabel *>(w->control(QStringLiteral("COUNT1")));
    // The text is copied here because the label belongs to the window, which is closed next.
    const QString firstCounter = shown ? shown->text() : QString();
    w->close();

    sqlite3 *bare = nullptr;
    // Opens the installation's own database read-only, so the bare statements run on the very rows
    // the window read.
    if (sqlite3_open_v2((bench.data() + QStringLiteral("kestrova.db")).toUtf8().constData(), &bare,
            SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK)
        return 1;
    // Must precede bareCounts(), whose join names this collation.
    store::registerCollation(bare);
    long bareTotal = 0;
    const double bareCounting = baresql::warmTimed([&] { return bareCounts(bare, &bareTotal); });
    long bareRows = 0;
    const double bareScreen = baresql::warmTimed([&] { return bareRows = bareFirstRows(bare, rows); });
    sqlite3_close(bare);

    std::printf("due actions: %ld counted (bare sqlite3: %ld), e-mails %s; first screen: %d rows (bare: %ld)\n",
        ourTotal, bareTotal, qPrintable(firstCounter), rows, bareRows);
    baresql::printRatio("counters by kind", counting, bareCounting);
    // Opening the window both counts and lists, so it is set against the sum of the two bare
    // times.
    baresql::printRatio("window opened over the month, counters and first screen", opening, bareCounting + bareScreen);
    // Success needs three things: the expected number of due actions, the same total from bare
    // SQLite, and a first screen that is not empty and matches in row count.
    return ourTotal == due && ourTotal == bareTotal && rows > 0 && rows == bareRows ? 0 : 1;
}
