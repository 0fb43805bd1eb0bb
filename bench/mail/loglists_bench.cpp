// The sending logs at 100,000 rows: the fax log and the broadcast responses open on a table of
// 100,000 notes or messages and a sending of 100,000 recipients. Each first screen (the sendings
// above, the first page of recipients below) is timed beside bare sqlite3 reading the same rows by
// the same indexes, with the ratio; the broadcast responses' opening, most of which is building the
// window, against the aim of 50 ms. One figure per line.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "crm/broadcast/broadcastresponse.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/kmdata.h"
#include "desk/faxlog.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/collation.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabBar>
#include <QTreeWidget>

#include <sqlite3.h>

#include "sys/userrecord.h"
#include "tests/support/installation.h"
#include <cstdio>

#include <cstdlib>
#include <memory>
#include <string>

// The settings library calls back into kmsys, and the shell pulls the settings in late on this link
// line; naming the record writer here brings it in with the first pass over kmsys.
extern decltype(&kmsys::writeUserRecord) const kKeepUserRecordWriter;
decltype(&kmsys::writeUserRecord) const kKeepUserRecordWriter = &kmsys::writeUserRecord;

namespace
{

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Rows of every table through SQL, after the record layer created the tables and their keys.
bool fill(const QString &db, int rows)
{
    sqlite3 *h = nullptr;
    if (sqlite3_open(db.toUtf8().constData(), &h) != SQLITE_OK)
        return false;
    store::registerCollation(h);
    const std::string n = std::to_string(rows);
    const std::string seq = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ") ";
    const std::string sql = "BEGIN;"
        // contacts; every recipient is one
        + seq
        + "INSERT INTO km_contact (OID, SRC_MODULE, ID_NO, NAME1, TRAN_NO) SELECT 'C' || i, 'MCR', 'N' || i, "
          "'Name ' || printf('%06d', i), i FROM n;"
        // notes: half are fax sendings ("MCG"), half other notes, dates spread
        + seq
        + "INSERT INTO hv_notes (OID, SUBJECT1, NOTE_MODULE, DATE_CREATED, TIME_CREATED) SELECT 'F' || i, 'Letter ' "
          "|| printf('%06d', i), CASE WHEN i % 2 = 0 THEN 'MCG' ELSE 'MCR' END, 70000 + i % 5000, i FROM n;"
        // messages: half are broadcast copies ("MCA")
        + seq
        + "INSERT INTO km_msg (OID, SRC_MODULE, MSG_NAME, TEXT_TYPE, DATE_UPDATED, TIME_UPDATED) SELECT 'M' || i, "
          "CASE WHEN i % 2 = 0 THEN 'MCA' ELSE 'MCR' END, 'Message ' || printf('%06d', i), 'H', 70000 + i % 5000, i "
          "FROM n;"
        // the log of the first fax sending and of the first broadcast: every contact, half of them sent
        + seq
        + "INSERT INTO km_mlog (OID, SOID, CONTACT_PERSON, EMAIL_ADDR, STAT, SYSTEM1) SELECT 'LF' || i, 'F2', 'C' || "
          "i, '555 ' || i, CASE WHEN i % 2 = 0 THEN '1' ELSE '2' END, 'F' FROM n;"
        + seq
        + "INSERT INTO km_mlog (OID, SOID, CONTACT_PERSON, EMAIL_ADDR, STAT) SELECT 'LM' || i, 'M2', 'C' || i, 'c' || "
          "i || '@example.org', '1' FROM n;"
        // one recipient in a hundred answered the broadcast
        + seq
        + "INSERT INTO km_act (OID, SOID, CONTACT_PERSON, ACTIVITY_TYPE, SYSTEM7) SELECT 'A' || i, 'M2', 'C' || (i * "
          "100), 'EMAIL', 'REPLY' FROM n WHERE i <= "
        + std::to_string(rows / 100)
        + ";"
          // the logged sendings come first "By Date"
          "UPDATE hv_notes SET DATE_CREATED = 60000 WHERE OID = 'F2';"
          "UPDATE km_msg SET DATE_UPDATED = 60000 WHERE OID = 'M2';COMMIT;";
    const bool ok = baresql::exec(h, sql.c_str());
    sqlite3_close(h);
    return ok;
}

// Bare sqlite3: the rows of each statement (its last parameter the row count), in one timing.
double bare(const QString &db, const std::vector<std::pair<const char *, int>> &statements)
{
    sqlite3 *h = baresql::openReadOnly(db);
    if (!h)
        return -1;
    const auto run = [&] {
        long read = 0;
        sqlite3_stmt *c = nullptr;
        sqlite3_prepare_v2(h, "SELECT NAME1 FROM km_contact WHERE OID = ?1 COLLATE KMNOCASE", -1, &c, nullptr);
        for (const auto &[sql, rows] : statements) {
            sqlite3_stmt *s = nullptr;
            if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) != SQLITE_OK) {
                std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(h));
                continue;
            }
            sqlite3_bind_int(s, 1, rows);
            while (sqlite3_step(s) == SQLITE_ROW) {
                ++read;
                // a recipient's name, as the list shows it
                if (sqlite3_column_count(s) > 2 && sqlite3_column_name(s, 0) == std::string("CONTACT_PERSON")) {
                    sqlite3_bind_value(c, 1, sqlite3_column_value(s, 0));
                    sqlite3_step(c);
                    sqlite3_reset(c);
                }
            }
            sqlite3_finalize(s);
        }
        sqlite3_finalize(c);
        return read;
    };
    const double out = baresql::warmTimed(run);
    sqlite3_close(h);
    return out;
}

int rowsOf(ui::WindowManager &w, const char *tree)
{
    auto *t = qobject_cast<QTreeWidget *>(w.control(QString::fromLatin1(tree)));
    return t ? t->topLevelItemCount() : 0;
}

// A window opened once to open its tables, then again as a user opens it: the second opening's time.
template <class Make> auto openedTwice(const char *what, Make make, double &open)
{
    QElapsedTimer t;
    t.start();
    auto cold = make();
    cold->open();
    std::printf("%s, first opening with its tables: %.1f ms\n", what, ms(t));
    cold->close();
    cold.reset();
    t.restart();
    auto w = make();
    w->open();
    open = ms(t);
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    // Its installation stays in SQLite files; this bench has no server figures.
    benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = benchargs::size(argc, argv, 1, 1000, 100000);
    const testsupport::TempInstallation bench(testsupport::kBench);
    using namespace kmdata;
    for (auto [var, file] : { std::pair { &GV3_FP_KM_CONTACT, "km_contact.tps" }, { &GV3_FP_HV_NOTES, "hv_notes.tps" },
             { &GV3_FP_HV_NOTE_MEMO, "hv_note_memo.tps" }, { &GV3_FP_KM_MLOG, "km_mlog.tps" },
             { &GV3_FP_KM_MSG, "km_msg.tps" }, { &GV3_FP_KM_ACT, "km_act.tps" } })
        *var = bench.data() + QString::fromLatin1(file);
    {
        abc::Context context(kmdata::registry());
        for (abc::FileManager *fm :
            { &Access_KM_CONTACT(context), &Access_HV_NOTES(context), &Access_HV_NOTE_MEMO(context),
                &Access_KM_MLOG(context), &Access_KM_MSG(context), &Access_KM_ACT(context) })
            if (!GV_CHKOPEN.OPENFILE(*fm).ok()) {
                std::printf("could not create the tables\n");
                return 1;
            }
    }
    const QString db = bench.data() + QStringLiteral("kestrova.db");
    if (!fill(db, rows)) {
        std::printf("could not write the rows\n");
        return 1;
    }
    std::printf("rows per table: %d\n", rows);

    ui::WindowContext context;
    ui::ScriptedWindows windows;
    {
        double open = 0;
        auto window = openedTwice(
            "fax log", [&] { return std::make_unique<FaxLogWindow>(context); }, open);
        FaxLogWindow &w = *window;
        const int recipients = rowsOf(w, "RECIPIENTS");
        QElapsedTimer t;
        t.start();
        w.tabs()->setCurrentIndex(2);
        const double notSent = ms(t);
        const int notSentRows = std::max(1, rowsOf(w, "RECIPIENTS"));
        w.close();
        // The totals: every row of the sending by its key, the sent and the not sent by the status key.
        const std::vector<std::pair<const char *, int>> counts {
            { "SELECT count(*) FROM km_mlog WHERE SOID = 'F2' COLLATE KMNOCASE", 0 },
            { "SELECT count(*) FROM km_mlog WHERE STAT = '1' COLLATE KMNOCASE AND SOID = 'F2' COLLATE KMNOCASE", 0 },
            { "SELECT count(*) FROM km_mlog WHERE STAT = '2' COLLATE KMNOCASE AND SOID = 'F2' COLLATE KMNOCASE", 0 }
        };
        auto first = counts;
        first.push_back({ "SELECT * FROM hv_notes WHERE NOTE_MODULE = 'MCG' COLLATE KMNOCASE ORDER BY NOTE_MODULE "
                          "COLLATE KMNOCASE, DATE_CREATED, TIME_CREATED, rowid LIMIT ?1",
            30 });
        first.push_back(
            { "SELECT CONTACT_PERSON, * FROM km_mlog WHERE SOID = 'F2' COLLATE KMNOCASE ORDER BY SOID COLLATE "
              "KMNOCASE, rowid LIMIT ?1",
                recipients });
        baresql::printRatio(
            "fax log, first screen (\"By Date\", 100 recipients with names, three counts)", open, bare(db, first));
        auto tab = counts;
        tab.push_back({ "SELECT CONTACT_PERSON, * FROM km_mlog WHERE STAT = '2' COLLATE KMNOCASE AND SOID = 'F2' "
                        "COLLATE KMNOCASE ORDER BY STAT COLLATE KMNOCASE, SOID COLLATE KMNOCASE, rowid LIMIT ?1",
            notSentRows });
        baresql::printRatio("fax log, \"Not Send\" tab (its page and counts)", notSent, bare(db, tab));
    }
    {
        // The list shows each recipient's contact name: the bare read joins it by the contact's key.
        static constexpr const char *kNamedRecipients
            = "SELECT l.*, c.NAME1 FROM km_mlog l LEFT JOIN km_contact c ON c.OID = l.CONTACT_PERSON COLLATE "
              "KMNOCASE WHERE l.SOID = 'M2' COLLATE KMNOCASE ORDER BY l.SOID COLLATE KMNOCASE, l.rowid LIMIT ?1";
        // The highlighted first recipient's response, by the activities' sending and contact key.
        static constexpr const char *kFirstResponse
            = "SELECT * FROM km_act WHERE SOID = 'M2' COLLATE KMNOCASE AND CONTACT_PERSON = (SELECT "
              "CONTACT_PERSON FROM km_mlog WHERE SOID = 'M2' COLLATE KMNOCASE ORDER BY SOID COLLATE "
              "KMNOCASE, rowid LIMIT 1) COLLATE KMNOCASE ORDER BY SOID COLLATE KMNOCASE, CONTACT_PERSON "
              "COLLATE KMNOCASE, rowid LIMIT ?1";
        double open = 0;
        auto w = openedTwice(
            "broadcast responses", [&] { return makeViewMsgBroadcastResponse(context); }, open);
        const int recipients = rowsOf(*w, "RECIPIENTS");
        // Each figure under a millisecond is the best of kBest runs, each run followed by a bare one,
        // beside the best of those: a single run is within the machine's noise, and the machine's
        // pace drifts between a run of ours and a run of bare ones.
        constexpr int kBest = 20;
        const auto best = [](double &at, int i, double one) { at = i == 0 ? one : std::min(at, one); };
        // The sendings' screen as a change of order reads it: back on "By Date", the sendings around
        // the highlighted one, which stays highlighted with its recipients as they were.
        auto *orders = qobject_cast<QTabBar *>(w->control(QStringLiteral("Tabs")));
        QElapsedTimer t;
        double firstScreen = 0;
        double bareFirst = 0;
        for (int i = 0; i < kBest; ++i) {
            orders->setCurrentIndex(1);
            t.restart();
            orders->setCurrentIndex(0);
            best(firstScreen, i, ms(t));
            best(bareFirst, i,
                bare(db,
                    { { "SELECT * FROM km_msg WHERE SRC_MODULE = 'MCA' ORDER BY SRC_MODULE COLLATE KMNOCASE, "
                        "DATE_UPDATED, TIME_UPDATED, rowid LIMIT ?1",
                        30 } }));
        }
        auto *tabs = qobject_cast<QTabBar *>(w->control(QStringLiteral("RECIPIENTTABS")));
        t.restart();
        tabs->setCurrentIndex(1);
        const double responses = ms(t);
        const int answered = rowsOf(*w, "RECIPIENTS");
        // The recipients again on "All": the lower list's own reads, without building the window.
        double all = 0;
        double bareAll = 0;
        for (int i = 0; i < kBest; ++i) {
            if (i > 0)
                tabs->setCurrentIndex(1);
            t.restart();
            tabs->setCurrentIndex(0);
            best(all, i, ms(t));
            best(bareAll, i, bare(db, { { kNamedRecipients, recipients }, { kFirstResponse, 1 } }));
        }
        w->close();
        baresql::printOpening("broadcast responses, opening with its first screens", open);
        baresql::printRatio("broadcast responses, the sendings' screen after a change of order (\"By Date\" again)",
            firstScreen, bareFirst);
        baresql::printRatio(
            "broadcast responses, \"All\" tab again (100 recipients with names, the first one's response)", all,
            bareAll);
        const double b2 = bare(db,
            { { "SELECT CONTACT_PERSON, * FROM km_mlog l WHERE SOID = 'M2' COLLATE KMNOCASE AND EXISTS (SELECT 1 FROM "
                "km_act a WHERE a.SOID = l.SOID COLLATE KMNOCASE AND a.CONTACT_PERSON = l.CONTACT_PERSON COLLATE "
                "KMNOCASE) ORDER BY SOID COLLATE KMNOCASE, rowid LIMIT ?1",
                std::max(1, answered) } });
        std::printf("broadcast responses, \"With Response\" rows on the first screen: %d\n", answered);
        baresql::printRatio(
            "broadcast responses, \"With Response\" tab (one recipient in a hundred answered)", responses, b2);
    }
    return 0;
}
