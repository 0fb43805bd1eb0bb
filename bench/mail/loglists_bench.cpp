// The sending logs at 100,000 rows: the fax log and the broadcast responses open on a table of
// 100,000 notes or messages and a sending of 100,000 recipients. Each first screen (the sendings
// above, the first page of recipients below) is timed beside bare sqlite3 reading the same rows by
// the same indexes, with the ratio; the broadcast responses' opening, most of which is building the
// window, against the aim of 50 ms. One figure per line. Given a test server (--km-server=FILE) the
// same rows are planted there by bare SQL and every screen is timed again with the installation
// there, beside bare libpq reading the same rows by the schema's indexes, with the same rows shown.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "bench/serverbare.h"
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
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "tests/support/rawsql.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabBar>
#include <QTreeWidget>

#include <sqlite3.h>

#include "sys/userrecord.h"
#include "tests/support/installation.h"
#include <cstdio>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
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

// The tables made by the record layer in the installation's folder `data`, then their rows planted
// by bare SQL on its engine.
bool fill(const QString &data, int rows, bool server)
{
    using namespace kmdata;
    for (auto [var, file] : { std::pair { &GV3_FP_KM_CONTACT, "km_contact.tps" }, { &GV3_FP_HV_NOTES, "hv_notes.tps" },
             { &GV3_FP_HV_NOTE_MEMO, "hv_note_memo.tps" }, { &GV3_FP_KM_MLOG, "km_mlog.tps" },
             { &GV3_FP_KM_MSG, "km_msg.tps" }, { &GV3_FP_KM_ACT, "km_act.tps" } })
        *var = data + QString::fromLatin1(file);
    {
        abc::Context context(kmdata::registry());
        for (abc::FileManager *fm :
            { &Access_KM_CONTACT(context), &Access_HV_NOTES(context), &Access_HV_NOTE_MEMO(context),
                &Access_KM_MLOG(context), &Access_KM_MSG(context), &Access_KM_ACT(context) })
            if (!GV_CHKOPEN.OPENFILE(*fm).ok())
                return false;
    }
    const std::string n = std::to_string(rows);
    const std::string seq = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n + ") ";
    const std::string six = server ? "lpad(i::text, 6, '0')" : "printf('%06d', i)";
    const std::string sql = "BEGIN;"
        // contacts; every recipient is one
        + seq
        + "INSERT INTO km_contact (OID, SRC_MODULE, ID_NO, NAME1, TRAN_NO) SELECT 'C' || i, 'MCR', 'N' || i, "
          "'Name ' || "
        + six
        + ", i FROM n;"
          // notes: half are fax sendings ("MCG"), half other notes, dates spread
        + seq + "INSERT INTO hv_notes (OID, SUBJECT1, NOTE_MODULE, DATE_CREATED, TIME_CREATED) SELECT 'F' || i, 'Letter ' || "
        + six
        + ", CASE WHEN i % 2 = 0 THEN 'MCG' ELSE 'MCR' END, 70000 + i % 5000, i FROM n;"
          // messages: half are broadcast copies ("MCA")
        + seq
        + "INSERT INTO km_msg (OID, SRC_MODULE, MSG_NAME, TEXT_TYPE, DATE_UPDATED, TIME_UPDATED) SELECT 'M' || i, "
          "CASE WHEN i % 2 = 0 THEN 'MCA' ELSE 'MCR' END, 'Message ' || "
        + six
        + ", 'H', 70000 + i % 5000, i FROM n;"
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
    if (const std::string failed = testsupport::rawSql(data, QString::fromStdString(sql)); !failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        return false;
    }
    benchargs::settle(data);
    return true;
}

// What the screens read, as the bare side reads it: `rows` the rows the window showed.
enum class Read {
    FaxFirst, // the three counts, the first screen of sendings and the first recipients with their names
    FaxNotSent, // the three counts and the first recipients not sent to, with their names
    Sendings, // the broadcast sendings' screen
    Recipients, // the first recipients with their names and the first one's response
    Answered, // the recipients with a response
};
using Bare = std::function<double(Read, int rows)>;

// Bare sqlite3: the rows of each statement (its last parameter the row count), in one timing.
double bareSqlite(const QString &db, const std::vector<std::pair<const char *, int>> &statements)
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

Bare sqliteReads(const QString &db)
{
    return [db](Read what, int rows) {
        // The totals: every row of the sending by its key, the sent and the not sent by the status key.
        std::vector<std::pair<const char *, int>> s;
        if (what == Read::FaxFirst || what == Read::FaxNotSent)
            s = { { "SELECT count(*) FROM km_mlog WHERE SOID = 'F2' COLLATE KMNOCASE", 0 },
                { "SELECT count(*) FROM km_mlog WHERE STAT = '1' COLLATE KMNOCASE AND SOID = 'F2' COLLATE KMNOCASE", 0 },
                { "SELECT count(*) FROM km_mlog WHERE STAT = '2' COLLATE KMNOCASE AND SOID = 'F2' COLLATE KMNOCASE",
                    0 } };
        switch (what) {
        case Read::FaxFirst:
            s.push_back({ "SELECT * FROM hv_notes WHERE NOTE_MODULE = 'MCG' COLLATE KMNOCASE ORDER BY NOTE_MODULE "
                          "COLLATE KMNOCASE, DATE_CREATED, TIME_CREATED, rowid LIMIT ?1",
                30 });
            s.push_back({ "SELECT CONTACT_PERSON, * FROM km_mlog WHERE SOID = 'F2' COLLATE KMNOCASE ORDER BY SOID "
                          "COLLATE KMNOCASE, rowid LIMIT ?1",
                rows });
            break;
        case Read::FaxNotSent:
            s.push_back({ "SELECT CONTACT_PERSON, * FROM km_mlog WHERE STAT = '2' COLLATE KMNOCASE AND SOID = 'F2' "
                          "COLLATE KMNOCASE ORDER BY STAT COLLATE KMNOCASE, SOID COLLATE KMNOCASE, rowid LIMIT ?1",
                rows });
            break;
        case Read::Sendings:
            s.push_back({ "SELECT * FROM km_msg WHERE SRC_MODULE = 'MCA' ORDER BY SRC_MODULE COLLATE KMNOCASE, "
                          "DATE_UPDATED, TIME_UPDATED, rowid LIMIT ?1",
                30 });
            break;
        case Read::Recipients:
            // The list shows each recipient's contact name: the bare read joins it by the contact's
            // key; the highlighted first recipient's response by the activities' sending and contact key.
            s.push_back({ "SELECT l.*, c.NAME1 FROM km_mlog l LEFT JOIN km_contact c ON c.OID = l.CONTACT_PERSON "
                          "COLLATE KMNOCASE WHERE l.SOID = 'M2' COLLATE KMNOCASE ORDER BY l.SOID COLLATE KMNOCASE, "
                          "l.rowid LIMIT ?1",
                rows });
            s.push_back({ "SELECT * FROM km_act WHERE SOID = 'M2' COLLATE KMNOCASE AND CONTACT_PERSON = (SELECT "
                          "CONTACT_PERSON FROM km_mlog WHERE SOID = 'M2' COLLATE KMNOCASE ORDER BY SOID COLLATE "
                          "KMNOCASE, rowid LIMIT 1) COLLATE KMNOCASE ORDER BY SOID COLLATE KMNOCASE, CONTACT_PERSON "
                          "COLLATE KMNOCASE, rowid LIMIT ?1",
                1 });
            break;
        case Read::Answered:
            s.push_back({ "SELECT CONTACT_PERSON, * FROM km_mlog l WHERE SOID = 'M2' COLLATE KMNOCASE AND EXISTS "
                          "(SELECT 1 FROM km_act a WHERE a.SOID = l.SOID COLLATE KMNOCASE AND a.CONTACT_PERSON = "
                          "l.CONTACT_PERSON COLLATE KMNOCASE) ORDER BY SOID COLLATE KMNOCASE, rowid LIMIT ?1",
                rows });
            break;
        }
        return bareSqlite(db, s);
    };
}

// Bare libpq on the server's schema: the same rows by the same indexes (a text key the record layer
// compares without regard to case by its sort-key column), each recipient's name read in the
// statement that reads the recipients rather than by a statement of its own. A response is the
// sending's activity of the recipient's very contact code, as the window's own test also asks.
Bare serverReads(PGconn *c)
{
    return [c](Read what, int rows) {
        using serverbare::key;
        const std::string limit = " LIMIT " + std::to_string(rows);
        const std::string named = "SELECT l.*, (SELECT c.\"NAME1\" FROM km_contact c WHERE c.\"OID__k\" = "
            + serverbare::sortKey("l.\"CONTACT_PERSON\"") + " LIMIT 1) FROM km_mlog l WHERE ";
        std::vector<std::string> s;
        if (what == Read::FaxFirst || what == Read::FaxNotSent)
            s = { "SELECT count(*) FROM km_mlog WHERE " + key("SOID", "F2"),
                "SELECT count(*) FROM km_mlog WHERE " + key("STAT", "1") + " AND " + key("SOID", "F2"),
                "SELECT count(*) FROM km_mlog WHERE " + key("STAT", "2") + " AND " + key("SOID", "F2") };
        switch (what) {
        case Read::FaxFirst:
            s.push_back("SELECT * FROM hv_notes WHERE " + key("NOTE_MODULE", "MCG")
                + " ORDER BY \"NOTE_MODULE__k\", \"DATE_CREATED\", \"TIME_CREATED\", rowid LIMIT 30");
            s.push_back(named + key("l.SOID", "F2") + " ORDER BY l.\"SOID__k\", l.rowid" + limit);
            break;
        case Read::FaxNotSent:
            s.push_back(named + key("l.STAT", "2") + " AND " + key("l.SOID", "F2")
                + " ORDER BY l.\"STAT__k\", l.\"SOID__k\", l.rowid" + limit);
            break;
        case Read::Sendings:
            s.push_back("SELECT * FROM km_msg WHERE " + key("SRC_MODULE", "MCA")
                + " ORDER BY \"SRC_MODULE__k\", \"DATE_UPDATED\", \"TIME_UPDATED\", rowid LIMIT 30");
            break;
        case Read::Recipients:
            s.push_back(named + key("l.SOID", "M2") + " ORDER BY l.\"SOID__k\", l.rowid" + limit);
            s.push_back("SELECT a.* FROM (SELECT \"CONTACT_PERSON\" FROM km_mlog WHERE " + key("SOID", "M2")
                + " ORDER BY \"SOID__k\", rowid LIMIT 1) l, LATERAL (SELECT * FROM km_act WHERE " + key("SOID", "M2")
                + " AND \"CONTACT_PERSON__k\" = " + serverbare::sortKey("l.\"CONTACT_PERSON\"")
                + " ORDER BY \"SOID__k\", \"CONTACT_PERSON__k\", rowid LIMIT 1) a");
            break;
        case Read::Answered:
            s.push_back("SELECT l.* FROM km_mlog l WHERE " + key("l.SOID", "M2")
                + " AND EXISTS (SELECT 1 FROM km_act a WHERE a.\"SOID__k\" = l.\"SOID__k\" AND a.\"CONTACT_PERSON\" = "
                  "l.\"CONTACT_PERSON\") ORDER BY l.\"SOID__k\", l.rowid" + limit);
            break;
        }
        // Each statement prepared once, as the window's own are.
        static std::set<std::string> prepared;
        std::vector<std::string> names;
        for (const std::string &sql : s) {
            const std::string name = "q" + std::to_string(std::hash<std::string> {}(sql));
            if (prepared.insert(name).second)
                barepq::prepare(c, name.c_str(), sql);
            names.push_back(name);
        }
        long read = 0;
        const auto run = [&] {
            read = 0;
            for (const std::string &name : names)
                if (PGresult *r = barepq::run(c, name.c_str(), {})) {
                    read += PQntuples(r);
                    PQclear(r);
                }
        };
        run();
        QElapsedTimer t;
        t.start();
        run();
        return read > 0 ? ms(t) : -1.0;
    };
}

int rowsOf(ui::WindowManager &w, const char *tree)
{
    auto *t = qobject_cast<QTreeWidget *>(w.control(QString::fromLatin1(tree)));
    return t ? t->topLevelItemCount() : 0;
}

// A window opened once to open its tables, then again as a user opens it: the second opening's time.
template <class Make> auto openedTwice(const char *prefix, const char *what, Make make, double &open)
{
    QElapsedTimer t;
    t.start();
    auto cold = make();
    cold->open();
    std::printf("%s%s, first opening with its tables: %.1f ms\n", prefix, what, ms(t));
    cold->close();
    cold.reset();
    t.restart();
    auto w = make();
    w->open();
    open = ms(t);
    return w;
}

// The screens' rows, to check one engine's against the other's.
struct Shown {
    int recipients = 0, notSent = 0, broadcastRecipients = 0, answered = 0;
    bool operator==(const Shown &) const = default;
};

// Every screen timed beside `bare` (named `reference`), its figures prefixed by `prefix`.
Shown measure(const char *prefix, const char *reference, const Bare &bare)
{
    const auto figure = [&](const char *what, double ours, double theirs, double aim = benchaim::kBulk) {
        const std::string name = std::string(prefix) + what;
        benchaim::ratioTo(name.c_str(), ours, reference, theirs, aim);
    };
    Shown shown;
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    {
        double open = 0;
        auto window = openedTwice(
            prefix, "fax log", [&] { return std::make_unique<FaxLogWindow>(context); }, open);
        FaxLogWindow &w = *window;
        shown.recipients = rowsOf(w, "RECIPIENTS");
        QElapsedTimer t;
        t.start();
        w.tabs()->setCurrentIndex(2);
        const double notSent = ms(t);
        shown.notSent = rowsOf(w, "RECIPIENTS");
        w.close();
        figure("fax log, first screen (\"By Date\", 100 recipients with names, three counts)", open,
            bare(Read::FaxFirst, shown.recipients));
        figure("fax log, \"Not Send\" tab (its page and counts)", notSent,
            bare(Read::FaxNotSent, std::max(1, shown.notSent)));
    }
    {
        double open = 0;
        auto w = openedTwice(
            prefix, "broadcast responses", [&] { return makeViewMsgBroadcastResponse(context); }, open);
        const int recipients = rowsOf(*w, "RECIPIENTS");
        shown.broadcastRecipients = recipients;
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
            best(bareFirst, i, bare(Read::Sendings, 30));
        }
        auto *tabs = qobject_cast<QTabBar *>(w->control(QStringLiteral("RECIPIENTTABS")));
        t.restart();
        tabs->setCurrentIndex(1);
        const double responses = ms(t);
        shown.answered = rowsOf(*w, "RECIPIENTS");
        // The recipients again on "All": the lower list's own reads, without building the window.
        double all = 0;
        double bareAll = 0;
        for (int i = 0; i < kBest; ++i) {
            if (i > 0)
                tabs->setCurrentIndex(1);
            t.restart();
            tabs->setCurrentIndex(0);
            best(all, i, ms(t));
            best(bareAll, i, bare(Read::Recipients, recipients));
        }
        w->close();
        const std::string opening = std::string(prefix) + "broadcast responses, opening with its first screens";
        baresql::printOpening(opening.c_str(), open);
        figure("broadcast responses, the sendings' screen after a change of order (\"By Date\" again)", firstScreen,
            bareFirst);
        figure("broadcast responses, \"All\" tab again (100 recipients with names, the first one's response)", all,
            bareAll);
        std::printf("%sbroadcast responses, \"With Response\" rows on the first screen: %d\n", prefix, shown.answered);
        figure("broadcast responses, \"With Response\" tab (one recipient in a hundred answered)", responses,
            bare(Read::Answered, std::max(1, shown.answered)));
    }
    return shown;
}

} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the screens are read there too.
    const QString server = benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = benchargs::size(argc, argv, 1, 1000, 100000);
    Shown ours;
    {
        const testsupport::TempInstallation bench(testsupport::kBench);
        if (!fill(bench.data(), rows, false)) {
            std::printf("could not write the rows\n");
            return 1;
        }
        std::printf("rows per table: %d\n", rows);
        ours = measure("", "bare sqlite3", sqliteReads(bench.data() + QStringLiteral("kestrova.db")));
    }
    // The rows are planted by bare SQL, not added one by one through the record layer: the server
    // takes its load of 100,000 at the speed of SQLite's.
    if (server.isEmpty())
        return 0;
    const auto there = benchargs::serverInstallation(server);
    if (!fill(there->data(), rows, true)) {
        std::printf("could not write the rows on the server\n");
        return 1;
    }
    PGconn *c = serverbare::connect(there->data());
    if (!c)
        return 1;
    const Shown theirs = measure("server: ", "bare libpq", serverReads(c));
    PQfinish(c);
    if (!(theirs == ours)) {
        std::fprintf(stderr, "the server's screens differ from SQLite's\n");
        return 1;
    }
    return 0;
}
