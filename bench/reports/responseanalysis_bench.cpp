// The response analysis of one broadcast message with 100,000 send-log entries and 100,000
// activities recorded against it, against the bare statements an expert would write for the same
// figures over the same rows in plain keyed tables (the log's entries, sent and not sent; the
// responses of the logged contacts by type; the entries with any response), every figure checked
// against the analysis's own. Given a test server (--km-server=FILE) the analysis runs again with the
// installation there, beside its SQLite figure.
#include "bench/slices.h"
#include "bench/baresqlite.h"
#include "bench/benchmust.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/connection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "reports/kmrpta/analysis/responseanalysis.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

using namespace kmdata;

namespace
{

QString contactOf(int i)
{
    return QStringLiteral("C%1").arg(i, 6, 10, QLatin1Char('0'));
}

// Every contact gets a log entry (nine in ten sent); the activities fall on every third contact,
// several each, in five response types. Another message's rows sit beside them.
const char *typeOf(int i)
{
    static const char *types[] = { "CALL", "ORDER", "REPLY", "UNSUB", "VISIT" };
    return types[i % 5];
}

using benchload::Slices;

bool fill(abc::Context &db, int rows)
{
    abc::FileManager &messages = Access_KM_MSG(db);
    abc::FileManager &log = Access_KM_MLOG(db);
    abc::FileManager &acts = Access_KM_ACT(db);
    for (abc::FileManager *fm : { &messages, &log, &acts, &Access_KM_CONTACT(db) })
        if (GV_CHKOPEN.OPENFILE(*fm))
            return false;
    store::Transaction unit(db.session());
    for (const char *oid : { "M1", "M2" }) {
        messages.clearBuffer();
        KM_MSG_RECORD(db).OID = oid;
        KM_MSG_RECORD(db).MSG_NAME = "Bench";
        BENCH_MUST(messages.insert());
    }
    // The rows go in by slices: on a server a record at a time would take many times the analysis.
    Slices logRows(log), actRows(acts);
    for (int i = 0; i < rows; ++i) {
        log.clearBuffer();
        KM_MLOG_RECORD(db).OID = QStringLiteral("L%1").arg(i);
        KM_MLOG_RECORD(db).SOID = "M1";
        KM_MLOG_RECORD(db).CONTACT_PERSON = contactOf(i);
        KM_MLOG_RECORD(db).STAT = i % 10 == 0 ? "0" : "1";
        if (!logRows.add())
            return false;
        acts.clearBuffer();
        KM_ACT_RECORD(db).OID = QStringLiteral("A%1").arg(i);
        KM_ACT_RECORD(db).SOID = i % 50 == 0 ? "M2" : "M1";
        KM_ACT_RECORD(db).CONTACT_PERSON = contactOf(i / 3 * 3);
        KM_ACT_RECORD(db).SYSTEM7 = typeOf(i);
        if (!actRows.add())
            return false;
    }
    if (!logRows.flush() || !actRows.flush() || unit.commit())
        return false;
    // A server's fresh rows are marked committed by the first read of their pages, a cost SQLite
    // has not: the tables are settled after the load, as an office's tables are.
    for (abc::FileManager *fm : { &log, &acts })
        if (fm->table()->server())
            BENCH_MUST(fm->table()->connection()->exec("VACUUM ANALYZE " + fm->table()->quotedName()));
    return true;
}

double bareRun(const QString &folder, int rows, std::map<QString, long> &figures)
{
    sqlite3 *db = baresql::openBare(folder);
    if (!db)
        return -1;
    baresql::exec(db,
        "CREATE TABLE mlog (oid TEXT PRIMARY KEY, soid TEXT, contact TEXT, stat TEXT);"
        "CREATE TABLE act (oid TEXT PRIMARY KEY, soid TEXT, contact TEXT, type TEXT);"
        "CREATE INDEX mlog_soid ON mlog (soid, contact); CREATE INDEX act_soid ON act (soid, contact);");
    baresql::exec(db, "BEGIN");
    sqlite3_stmt *log = nullptr;
    sqlite3_stmt *act = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO mlog VALUES (?, 'M1', ?, ?)", -1, &log, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO act VALUES (?, ?, ?, ?)", -1, &act, nullptr);
    for (int i = 0; i < rows; ++i) {
        const QByteArray contact = contactOf(i).toLatin1();
        const QByteArray actContact = contactOf(i / 3 * 3).toLatin1();
        const QByteArray l = QByteArray("L") + QByteArray::number(i);
        const QByteArray a = QByteArray("A") + QByteArray::number(i);
        sqlite3_bind_text(log, 1, l.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(log, 2, contact.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(log, 3, i % 10 == 0 ? "0" : "1", -1, SQLITE_STATIC);
        sqlite3_step(log);
        sqlite3_reset(log);
        sqlite3_bind_text(act, 1, a.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(act, 2, i % 50 == 0 ? "M2" : "M1", -1, SQLITE_STATIC);
        sqlite3_bind_text(act, 3, actContact.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(act, 4, typeOf(i), -1, SQLITE_STATIC);
        sqlite3_step(act);
        sqlite3_reset(act);
    }
    sqlite3_finalize(log);
    sqlite3_finalize(act);
    baresql::exec(db, "COMMIT");

    const char *const statements[] = {
        "SELECT 'LISTTOTAL', count(*) FROM mlog WHERE soid = ?1 UNION ALL "
        "SELECT 'LISTSEND', count(*) FROM mlog WHERE soid = ?1 AND stat = '1'",
        // Every entry counts its contact's responses, by type.
        "SELECT a.type, count(*) FROM mlog m JOIN act a ON a.soid = m.soid AND a.contact = m.contact "
        "WHERE m.soid = ?1 GROUP BY a.type",
        "SELECT 'RESUNIQUE', count(*) FROM mlog m WHERE m.soid = ?1 AND EXISTS "
        "(SELECT 1 FROM act a WHERE a.soid = m.soid AND a.contact = m.contact)",
    };
    QElapsedTimer clock;
    clock.start();
    for (const char *sql : statements) {
        sqlite3_stmt *q = baresql::prepare(db, sql);
        sqlite3_bind_text(q, 1, "M1", -1, SQLITE_STATIC);
        while (sqlite3_step(q) == SQLITE_ROW)
            figures[QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)))]
                = long(sqlite3_column_int64(q, 1));
        sqlite3_finalize(q);
    }
    figures[QStringLiteral("LISTNOTSEND")] = figures[QStringLiteral("LISTTOTAL")] - figures[QStringLiteral("LISTSEND")];
    long total = 0;
    for (const char *type : { "CALL", "ORDER", "REPLY", "UNSUB", "VISIT" })
        total += figures[QString::fromLatin1(type)];
    figures[QStringLiteral("RESTOTAL")] = total;
    const double seconds = clock.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    return seconds;
}

// The analysis of the message on a fresh installation's rows: its time in seconds (-1 when it could
// not run), its figures and its longest slice.
struct Run {
    double seconds = -1;
    std::map<QString, long> figures;
    qint64 longest = 0;
    long responses = 0;
    long unique = 0;
};

Run layerRun(const testsupport::TempInstallation &installation, int rows)
{
    Run r;
    kmsys::firstStart();
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = installation.data();
    SETALLFILENAME();
    {
        abc::Context db(kmdata::registry());
        if (!fill(db, rows)) {
            std::printf("responseanalysis_bench: could not write the rows\n");
            return r;
        }
    }
    abc::Context db(kmdata::registry());
    kmrpta::ResponseCounter counter(db);
    QElapsedTimer clock;
    clock.start();
    if (!counter.start(QStringLiteral("M1"))) {
        std::printf("responseanalysis_bench: the message could not be read\n");
        return r;
    }
    for (;;) {
        QElapsedTimer slice;
        slice.start();
        const bool more = counter.step(500);
        counter.update();
        r.longest = std::max(r.longest, slice.nsecsElapsed());
        if (!more)
            break;
    }
    r.seconds = clock.nsecsElapsed() / 1e9;
    const kmrpta::ResponseFigures &f = counter.figures();
    r.responses = f.RESTOTAL;
    r.unique = f.RESUNIQUE;
    r.figures = { { QStringLiteral("LISTTOTAL"), f.LISTTOTAL }, { QStringLiteral("LISTSEND"), f.LISTSEND },
        { QStringLiteral("LISTNOTSEND"), f.LISTNOTSEND }, { QStringLiteral("RESTOTAL"), f.RESTOTAL },
        { QStringLiteral("RESUNIQUE"), f.RESUNIQUE } };
    for (const auto &[type, row] : f.types)
        r.figures[type] = row.count;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    // The number of rows is the first argument that is not an option.
    int rows = 100000;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-') {
            rows = std::max(10, std::atoi(argv[i]));
            break;
        }
    // The SQLite installation comes first, before the arguments can name a server.
    const testsupport::TempInstallation bench(testsupport::kBench);
    QCoreApplication app(argc, argv);
    KMSYS_INIT(nullptr, nullptr);
    const Run ours = layerRun(bench, rows);
    if (ours.seconds < 0)
        return 1;
    std::map<QString, long> bareFigures;
    const double bare = bareRun(bench.dir.path(), rows, bareFigures);
    std::printf("responseanalysis_bench: %d log entries, %d activities: %ld responses of %ld contacts in %.3f s\n",
        rows, rows, ours.responses, ours.unique, ours.seconds);
    std::printf("responseanalysis_bench: longest slice %.1f ms\n", ours.longest / 1e6);
    std::printf("responseanalysis_bench: bare sqlite3, three statements: %ld responses in %.3f s\n",
        bareFigures[QStringLiteral("RESTOTAL")], bare);
    if (ours.figures != bareFigures) {
        std::printf("*** FIGURES DIFFER: the response analysis and the bare statements disagree:\n");
        for (const auto &[name, value] : bareFigures)
            std::printf("  %s: bare %ld, analysis %ld\n", qPrintable(name), value,
                ours.figures.count(name) ? ours.figures.at(name) : -1L);
    } else {
        std::printf("figures checked: all %zu figures agree with the bare statements\n", ours.figures.size());
    }
    benchaim::ratio("response analysis against the bare statements", ours.seconds * 1000, bare * 1000, benchaim::kReport);
    if (!testsupport::testServerFile().isEmpty()) {
        const testsupport::TempInstallation server(testsupport::kBench);
        const Run there = layerRun(server, rows);
        if (there.seconds < 0)
            return 1;
        std::printf("responseanalysis_bench: server, longest slice %.1f ms\n", there.longest / 1e6);
        benchaim::ratioTo("server: response analysis", there.seconds * 1000, "sqlite", ours.seconds * 1000, 2.0);
        if (there.figures != ours.figures) {
            std::printf("*** FIGURES DIFFER: the response analysis on the server and on SQLite disagree\n");
            return 1;
        }
    }
    return 0;
}
