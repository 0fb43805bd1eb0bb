// The last-activity list over 10,000 selected contacts with 200,000 activities (twenty each, a
// quarter of another module): its figures (the selection read in name order, each contact's latest
// activity of the contact module) against bare SQLite reading the same selection by its name index
// with each contact's latest activity by the activities' index, and its pages apart. One figure per
// line.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchboxes.h"
#include "bench/benchmust.h"
#include "bench/reportbench.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "platform/store/session.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/contactreports.h"
#include "reports/kmrpta/contacts/contactrun.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

// One loop writes each row twice, through the file managers and into a bare SQLite file, so both
// sides hold the same contacts and activities. The tables are then closed, the report opens the
// work table by its file name, and the bare query runs last. A failed open, insert or report
// returns 1 at once; otherwise the boxes watched along the way decide the exit code.
int main(int argc, char **argv)
{
    // Its installation stays in SQLite files: it has no server pass of its own.
    benchargs::takeServer(argc, argv);
    // Qt chooses its platform plugin while the application object is built, so this must come
    // before it. The offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int contacts = benchargs::size(argc, argv, 1, 1, 10000);
    const int perContact = 20;
    const testsupport::TempInstallation bench(testsupport::kBench);
    using namespace kmdata;
    // The data path goes in before the file names are set, and both before a table is opened, so
    // that the activities land in the bench's own installation.
    GV_CSYSTEM.KM.DATAPATH = bench.data();
    SETALLFILENAME();
    KMRPTA_INIT(nullptr, nullptr);
    benchboxes::Watch boxes;

    // A letter and 31 zero-padded digits give keys of 32 characters, all of one length.
    const auto oidOf = [](int i) { return QStringLiteral("C%1").arg(i, 31, 10, QLatin1Char('0')); };
    // Activities 3, 7, 11, 15 and 19 of a contact go to the other module, which leaves fifteen of
    // the twenty for the list to choose from.
    const auto moduleOf = [](int j) { return j % 4 == 3 ? QStringLiteral("MAC") : QStringLiteral("MCR"); };
    // The twenty dates of one contact all differ, so the time never has to decide which is latest.
    // Contact 108 has its latest date, 80663, on activity 15, which is of the other module; the
    // list must step back to activity 14 at 80626.
    const auto dateOf = [](int i, int j) { return rt::Date(80000 + (j * 37 + i) % 700); };

    // The selection's work table and the activities, written once (not timed).
    const QString folder = rt::createTempDir(QStringLiteral("run"));
    abc::Context context(kmdata::registry());
    // The work table gets a fresh name inside the run's folder. The context keeps that name, and
    // the report is given it below, so it reads the very rows written here.
    context.setFileName(WKMTMP1::info(), rt::freshWorkTableName(QStringLiteral("WKMTMP1"), folder));
    sqlite3 *bare = nullptr;
    const QByteArray barePath = (folder + QStringLiteral("/bare.sqlite")).toUtf8();
    sqlite3_open(barePath.constData(), &bare);
    // The index on act gives a contact's activities in date and time order but does not hold the
    // module, so the query checks that on the row itself. The index on sel gives the name order
    // without a sort.
    baresql::exec(bare,
        "CREATE TABLE act(contact TEXT, date INTEGER, time INTEGER, module TEXT, type TEXT, seller TEXT, comments "
        "TEXT); CREATE INDEX act_cont ON act(contact, date, time); CREATE TABLE sel(oid TEXT, name TEXT); "
        "CREATE INDEX sel_name ON sel(name);");
    {
        abc::FileManager &rows = Access_WKMTMP1(context);
        abc::FileManager &acts = Access_KM_ACT(context);
        if (GV_CHKOPEN.OPENFILE(rows) || GV_CHKOPEN.OPENFILE(acts)) {
            std::printf("could not open the tables\n");
            return 1;
        }
        // Both sides load inside one transaction each; without it SQLite would commit every single
        // insert on its own.
        baresql::exec(bare, "BEGIN");
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(bare, "INSERT INTO act VALUES(?,?,?,?,?,?,?)", -1, &insert, nullptr);
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(bare, "INSERT INTO sel VALUES(?,?)", -1, &select, nullptr);
        store::Transaction unit(context.session());
        for (int i = 0; i < contacts; ++i) {
            rows.PRIMEFIELDS();
            WKMTMP1_Record &r = WKMTMP1_RECORD(context);
            r.OID = oidOf(i);
            r.ID_NO = QString::number(i);
            // The multiplier scatters the names, so the rows are not written in name order: with
            // 10,000 contacts, rows 0, 1 and 2 become 000000, 007919 and 005838. It shares no
            // factor with 10,000, so no name repeats at that size. The zero padding makes text
            // order equal number order.
            r.NAME1 = QStringLiteral("Contact %1").arg((i * 7919) % contacts, 6, 10, QLatin1Char('0'));
            if (rows.insert())
                return 1;
            baresql::bindText(select, 1, r.OID.str());
            baresql::bindText(select, 2, r.NAME1.str());
            sqlite3_step(select);
            // A stepped statement must be reset before it can take the next row's values.
            sqlite3_reset(select);
            for (int j = 0; j < perContact; ++j) {
                acts.PRIMEFIELDS();
                KM_ACT_Record &a = KM_ACT_RECORD(context);
                a.OID = QStringLiteral("A%1-%2").arg(i).arg(j);
                a.CONTACT_PERSON = oidOf(i);
                a.ACTIVITY_DATE = dateOf(i, j);
                a.ACTIVITY_TIME = 100 * j;
                a.SRC_MODULE = moduleOf(j);
                a.ACTIVITY_TYPE = QStringLiteral("Call");
                a.SALES_PERSON = QStringLiteral("KORBEL");
                a.COMMENTS = QStringLiteral("Activity %1 of contact %2").arg(j).arg(i);
                if (acts.insert())
                    return 1;
                baresql::bindText(insert, 1, oidOf(i));
                sqlite3_bind_int(insert, 2, dateOf(i, j));
                sqlite3_bind_int(insert, 3, 100 * j);
                baresql::bindText(insert, 4, moduleOf(j));
                baresql::bindText(insert, 5, QStringLiteral("Call"));
                baresql::bindText(insert, 6, QStringLiteral("KORBEL"));
                baresql::bindText(insert, 7, QStringLiteral("Activity %1 of contact %2").arg(j).arg(i));
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        }
        BENCH_MUST(unit.commit());
        sqlite3_finalize(insert);
        sqlite3_finalize(select);
        baresql::exec(bare, "COMMIT");
        // The commit comes before the tables are closed, and they are closed before the report
        // opens the work table for itself.
        rows.close();
        acts.close();
    }

    // The list itself, through the report frame in name order.
    reportbench::Run ours;
    {
        kmcrm::ReportSettings settings;
        settings.R_RPTTITLE = "CONTACT LAST ACTIVITY";
        // The selection is handed over as a file name, not as an open table, so opening and
        // reading it belong to the report's work.
        std::unique_ptr<report::ReportProcedure> procedure = kmrpta::makeContactReport(73,
            std::make_unique<kmrpta::SelectionTables>(
                context.fileNameOf(WKMTMP1::info()), QString(), settings, [] { }));
        report::Progress progress;
        ours = reportbench::run(*procedure, progress);
        if (!ours.completed()) {
            std::printf("the report did not complete: %s\n", qPrintable(ours.result.message.text));
            return 1;
        }
        std::printf("last-activity list, %d contacts, %d activities: %d pages\n", contacts, contacts * perContact,
            ours.result.pages.count());
    }
    // Bare: the selection in name order, each contact's latest activity of the contact module by the index.
    const double bareMs = baresql::warmTimed([&] {
        sqlite3_stmt *s = nullptr;
        // The inner select finds the row of the contact's latest activity of the module, and the
        // left join would still keep a contact that had none, with nulls. Sorting by date and then
        // time, both descending, lets the search walk the index backwards and stop at the first
        // row that fits.
        sqlite3_prepare_v2(bare,
            "SELECT s.name, a.date, a.type, a.seller, substr(a.comments, 1, 1024) FROM sel s LEFT JOIN act a "
            "ON a.rowid = (SELECT rowid FROM act WHERE contact = s.oid AND module = 'MCR' ORDER BY date DESC, time "
            "DESC LIMIT 1) ORDER BY s.name",
            -1, &s, nullptr);
        // Counts the contacts that got an activity, told by a date that is not null. Stepping
        // through every row also makes SQLite produce the whole list.
        long found = 0;
        while (sqlite3_step(s) == SQLITE_ROW)
            if (sqlite3_column_type(s, 1) != SQLITE_NULL)
                ++found;
        sqlite3_finalize(s);
        return found;
    });
    std::printf("  run %.1f ms: figures %.1f ms, pages %.1f ms\n", ours.totalMs, ours.figuresMs, ours.pagesMs);
    // The bare query draws nothing, so the ratio takes the figures alone and leaves the pages out.
    baresql::printRatio("last-activity list, figures", ours.figuresMs, bareMs);
    // The bare database lies inside the folder removed next, so it is closed first.
    sqlite3_close(bare);
    rt::removeTempPath(folder);
    return boxes.verdict();
}
