// Emptying a work-group mail folder of 50,000 mails, each with a part, a contact link and its
// source: the time until the window first runs again (five whole mails deleted), the longest wait
// between two such yields over the first thousand mails, and what a Cancel there leaves; beside
// bare sqlite3 deleting five mails with their rows, each in its own transaction, by the same
// indexes. One figure per line. Given a test server (--km-server=FILE) the same mails are planted
// there by bare SQL and emptied again with the installation there, beside bare libpq deleting five
// mails the same way by the schema's indexes.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "bench/serverbare.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_recmsrc.h"
#include "data/kmdata.h"
#include "objects/mail/mailfolders.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/collation.h"
#include "tests/support/installation.h"
#include "tests/support/rawsql.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

constexpr int kFolder = 7;
constexpr int kYieldEvery = 5; // the windows run between the mails, every fifth one
constexpr int kCancelAfter = 1000;

// The mails of the folder (and as many in another), each with one part, one link and its source:
// the record layer makes the tables in the installation's folder `data`, bare SQL on its engine
// plants the rows.
bool fill(const QString &data, int mails)
{
    using namespace kmdata;
    for (auto [var, file] : { std::pair { &GV3_FP_KM_RECMAIL, "km_recmail.tps" },
             { &GV3_FP_KM_RECMATH, "km_recmath.tps" }, { &GV3_FP_KM_RECMSRC, "km_recmsrc.tps" },
             { &GV3_FP_KM_CTML, "km_ctml.tps" }, { &GV3_FP_KM_MFOLDER, "km_mfolder.tps" } })
        *var = data + QString::fromLatin1(file);
    {
        abc::Context context(kmdata::registry());
        for (abc::FileManager *fm : { &Access_KM_RECMAIL(context), &Access_KM_RECMATH(context),
                 &Access_KM_RECMSRC(context), &Access_KM_CTML(context), &Access_KM_MFOLDER(context) })
            if (!GV_CHKOPEN.OPENFILE(*fm).ok())
                return false;
    }
    const std::string seq = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        + std::to_string(2 * mails) + ") ";
    const std::string folder = std::to_string(kFolder);
    const std::string sql = "BEGIN;" + seq
        + "INSERT INTO km_recmail (OID, TYPE1, FOLDER_LOC, REC_DATE, REC_TIME, SUBJ, REC_DATE_STR) SELECT 'M' || i, "
          "'1', CASE WHEN i % 2 = 0 THEN "
        + folder + " ELSE " + folder
        + " + 1 END, 70000 + i % 3000, i, 'Subject ' || i, '2026-12-15' FROM n;" + seq
        + "INSERT INTO km_recmath (OID, SOID, FILE_NAME, TYPE1) SELECT 'P' || i, 'M' || i, 'part' || i || '.txt', 'T' "
          "FROM n;"
        + seq + "INSERT INTO km_ctml (OID, EMAIL_OID, CONTACT_OID) SELECT 'L' || i, 'M' || i, 'C' || i FROM n;" + seq
        + "INSERT INTO km_recmsrc (OID, WHOLE_MESSAGE_LEN) SELECT 'M' || i, 100 FROM n;COMMIT;";
    if (const std::string failed = testsupport::rawSql(data, QString::fromStdString(sql)); !failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        return false;
    }
    benchargs::settle(data);
    return true;
}

long count(const QString &db, const char *sql)
{
    sqlite3 *h = nullptr;
    sqlite3_open_v2(db.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    store::registerCollation(h);
    sqlite3_stmt *s = nullptr;
    long n = -1;
    if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        n = long(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(h);
    return n;
}

// Bare sqlite3: the folder's first five mails by the folder key, then each mail with its part, link
// and source in its own transaction.
double bare(const QString &db)
{
    sqlite3 *h = nullptr;
    if (sqlite3_open(db.toUtf8().constData(), &h) != SQLITE_OK)
        return -1;
    store::registerCollation(h);
    const auto run = [&] {
        sqlite3_stmt *first = nullptr;
        sqlite3_prepare_v2(h,
            "SELECT OID FROM km_recmail WHERE FOLDER_LOC = ?1 ORDER BY FOLDER_LOC, REC_DATE, REC_TIME, rowid LIMIT ?2",
            -1, &first, nullptr);
        sqlite3_bind_int(first, 1, kFolder);
        sqlite3_bind_int(first, 2, kYieldEvery);
        std::vector<std::string> oids;
        while (sqlite3_step(first) == SQLITE_ROW)
            oids.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(first, 0)));
        sqlite3_finalize(first);
        const char *deletes[] = { "DELETE FROM km_recmath WHERE SOID = ?1 COLLATE KMNOCASE",
            "DELETE FROM km_ctml WHERE EMAIL_OID = ?1 COLLATE KMNOCASE",
            "DELETE FROM km_recmsrc WHERE OID = ?1 COLLATE KMNOCASE",
            "DELETE FROM km_recmail WHERE OID = ?1 COLLATE KMNOCASE" };
        for (const std::string &oid : oids) {
            baresql::exec(h, "BEGIN IMMEDIATE");
            for (const char *sql : deletes) {
                sqlite3_stmt *s = nullptr;
                sqlite3_prepare_v2(h, sql, -1, &s, nullptr);
                sqlite3_bind_text(s, 1, oid.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(s);
                sqlite3_finalize(s);
            }
            baresql::exec(h, "COMMIT");
        }
        return long(oids.size());
    };
    const double out = baresql::warmTimed(run);
    sqlite3_close(h);
    return out;
}

// Bare libpq: the folder's first five mails by the folder key, then each mail with its part, link
// and source in its own transaction, by the sort-key indexes of their keys.
double bareServer(PGconn *c)
{
    const std::string key = serverbare::sortKey("$1");
    bool ok = barepq::prepare(c, "first",
                  "SELECT \"OID\" FROM km_recmail WHERE \"FOLDER_LOC\" = $1 ORDER BY \"FOLDER_LOC\", \"REC_DATE\", "
                  "\"REC_TIME\", rowid LIMIT $2")
        && barepq::prepare(c, "parts", "DELETE FROM km_recmath WHERE \"SOID__k\" = " + key)
        && barepq::prepare(c, "links", "DELETE FROM km_ctml WHERE \"EMAIL_OID__k\" = " + key)
        && barepq::prepare(c, "source", "DELETE FROM km_recmsrc WHERE \"OID__k\" = " + key)
        && barepq::prepare(c, "mail", "DELETE FROM km_recmail WHERE \"OID__k\" = " + key);
    if (!ok)
        return -1;
    const auto run = [&] {
        PGresult *first = barepq::run(c, "first", { std::to_string(kFolder), std::to_string(kYieldEvery) });
        std::vector<std::string> oids;
        for (int i = 0; first && i < PQntuples(first); ++i)
            oids.emplace_back(PQgetvalue(first, i, 0));
        PQclear(first);
        for (const std::string &oid : oids) {
            barepq::exec(c, "BEGIN");
            for (const char *statement : { "parts", "links", "source", "mail" })
                PQclear(barepq::run(c, statement, { oid }));
            barepq::exec(c, "COMMIT");
        }
        return long(oids.size());
    };
    run();
    QElapsedTimer t;
    t.start();
    return run() > 0 ? double(t.nsecsElapsed()) / 1e6 : -1.0;
}

struct Figures {
    int deleted = 0;
    double firstYield = -1;
    double longest = 0;
};

// The folder emptied on the installation whose tables `data` holds, cancelled after kCancelAfter mails.
Figures empty(const QString &data)
{
    using namespace kmdata;
    for (auto [var, file] : { std::pair { &GV3_FP_KM_RECMAIL, "km_recmail.tps" },
             { &GV3_FP_KM_RECMATH, "km_recmath.tps" }, { &GV3_FP_KM_RECMSRC, "km_recmsrc.tps" },
             { &GV3_FP_KM_CTML, "km_ctml.tps" }, { &GV3_FP_KM_MFOLDER, "km_mfolder.tps" } })
        *var = data + QString::fromLatin1(file);
    abc::Context context(kmdata::registry());
    Figures f;
    double lastYield = 0;
    QElapsedTimer t;
    t.start();
    f.deleted = kmcrm::emptyMailFolder(context, kFolder, [&](int n, const QString &, const QString &) {
        if (n % kYieldEvery == 0) {
            const double now = double(t.nsecsElapsed()) / 1e6;
            if (f.firstYield < 0)
                f.firstYield = now;
            f.longest = std::max(f.longest, now - lastYield);
            lastYield = now;
        }
        return n < kCancelAfter; // Cancel pressed here
    });
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the folder is emptied there too.
    const QString server = benchargs::takeServer(argc, argv);
    QCoreApplication app(argc, argv);
    const int mails = benchargs::size(argc, argv, 1, 2 * kCancelAfter, 50000);
    Figures ours;
    {
        const testsupport::TempInstallation bench(testsupport::kBench);
        if (!fill(bench.data(), mails)) {
            std::printf("could not write the mails\n");
            return 1;
        }
        std::printf("mails in the folder: %d (as many in another)\n", mails);
        ours = empty(bench.data());
        const QString db = bench.data() + QStringLiteral("kestrova.db");
        const long left = count(db, "SELECT count(*) FROM km_recmail WHERE FOLDER_LOC = 7");
        const long orphans = count(db,
            "SELECT (SELECT count(*) FROM km_recmath p WHERE NOT EXISTS (SELECT 1 FROM km_recmail m WHERE m.OID = p.SOID COLLATE KMNOCASE)) "
            "+ (SELECT count(*) FROM km_ctml l WHERE NOT EXISTS (SELECT 1 FROM km_recmail m WHERE m.OID = l.EMAIL_OID COLLATE KMNOCASE)) "
            "+ (SELECT count(*) FROM km_recmsrc s WHERE NOT EXISTS (SELECT 1 FROM km_recmail m WHERE m.OID = s.OID COLLATE KMNOCASE))");
        std::printf("cancelled after %d mails: %ld left in the folder, %ld rows of deleted mails left\n", ours.deleted,
            left, orphans);
        std::fflush(stdout);
        const double b = bare(db);
        baresql::printRatio("empty folder, until the window first runs (five whole mails)", ours.firstYield, b);
        baresql::printRatio("empty folder, longest wait between two runs of the window", ours.longest, b);
    }
    // The mails are planted by bare SQL, not added one by one through the record layer: the server
    // takes its load at the speed of SQLite's.
    if (server.isEmpty())
        return 0;
    const auto there = benchargs::serverInstallation(server);
    if (!fill(there->data(), mails)) {
        std::printf("could not write the mails on the server\n");
        return 1;
    }
    const Figures theirs = empty(there->data());
    const QString left = testsupport::rawValue(there->data(), QStringLiteral("SELECT count(*) FROM km_recmail WHERE FOLDER_LOC = 7"));
    const QString orphans = testsupport::rawValue(there->data(),
        QStringLiteral("SELECT (SELECT count(*) FROM km_recmath p WHERE NOT EXISTS (SELECT 1 FROM km_recmail m WHERE "
                       "m.OID = p.SOID)) + (SELECT count(*) FROM km_ctml l WHERE NOT EXISTS (SELECT 1 FROM km_recmail "
                       "m WHERE m.OID = l.EMAIL_OID)) + (SELECT count(*) FROM km_recmsrc s WHERE NOT EXISTS (SELECT 1 "
                       "FROM km_recmail m WHERE m.OID = s.OID))"));
    std::printf("server: cancelled after %d mails: %s left in the folder, %s rows of deleted mails left\n",
        theirs.deleted, qPrintable(left), qPrintable(orphans));
    PGconn *c = serverbare::connect(there->data());
    if (!c)
        return 1;
    const double b = bareServer(c);
    PQfinish(c);
    benchaim::ratioTo("server: empty folder, until the window first runs (five whole mails)", theirs.firstYield,
        "bare libpq", b, benchaim::kBulk);
    benchaim::ratioTo("server: empty folder, longest wait between two runs of the window", theirs.longest, "bare libpq",
        b, benchaim::kBulk);
    if (theirs.deleted != ours.deleted || orphans != QStringLiteral("0")) {
        std::fprintf(stderr, "the server's delete differs from SQLite's\n");
        return 1;
    }
    return 0;
}
