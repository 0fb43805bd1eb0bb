// The personal mailbox's "Search email" at scale: the subjects and bodies of 100,000 mails searched
// through the mailbox objects and with bare SQLite on the same rows (a folder's first screen is
// mailboxpages_bench's). The bare side searches with one statement that matches subjects and bodies
// with LIKE: the mails in their stored order, each joined to its text part by an index in the keys'
// collation (the parts find their mail without regard to case, as the mailbox's key does), reading
// the fields the list shows for each hit and putting the hits in the list's order (folder, date,
// time) at the end. Its LIKE folds ASCII letters only where the program upper-cases every script.
// Given a test server (--km-server=FILE) the search runs again with the installation there, beside
// the SQLite figures.

#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_pmboxd.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "mail/mailbox/mailboxsearch.h"
#include "mail/objects/personalmailbox.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "tests/support/installation.h"
#include "tests/support/testserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <vector>

namespace
{

using baresql::exec;

constexpr int kMails = 100000;

QString subjectOf(int i)
{
    return QStringLiteral("Subject %1 about item %2").arg(i).arg((i * 7919) % 1000);
}
QByteArray bodyOf(int i)
{
    return QStringLiteral("Dear reader, this is message %1 with some words in it. Regards, sender %2.")
        .arg(i)
        .arg(i % 313)
        .toUtf8();
}

bool fill(abc::Context &ctx, std::int32_t folderA, std::int32_t folderB)
{
    using namespace kmdata;
    store::Transaction tx(ctx.session());
    abc::FileManager &m = Access_KM_PMBOXM(ctx);
    abc::FileManager &f = Access_KM_PMBOXF(ctx);
    if (!GV_CHKOPEN.OPENFILE(m).ok() || !GV_CHKOPEN.OPENFILE(f).ok())
        return false;
    KM_PMBOXM_Record &r = KM_PMBOXM_RECORD(ctx);
    KM_PMBOXF_Record &p = KM_PMBOXF_RECORD(ctx);
    for (int i = 0; i < kMails; ++i) {
        const QString oid = QStringLiteral("M%1").arg(i, 10, 10, QLatin1Char('0'));
        m.clearBuffer();
        r.OID = oid;
        r.TYPE1 = "1";
        r.MAIL_FROM = QStringLiteral("Sender %1 <s%1@example.test>").arg(i % 313);
        r.SUBJ = subjectOf(i);
        r.REC_DATE = 80000 + (i * 37) % 3000;
        r.REC_TIME = (i * 101) % 8640000;
        r.FLAG1 = i % 5 ? "R" : "U";
        r.FOLDER_LOC = i % 2 ? folderB : folderA;
        r.MSG_BYTES = 500 + i % 9000;
        if (m.insert())
            return false;
        f.clearBuffer();
        p.OID = QStringLiteral("P") + oid;
        p.SOID = oid;
        p.TYPE1 = "T";
        p.FILE_BLOB = bodyOf(i);
        p.BLOB_SIZE = static_cast<std::uint32_t>(p.FILE_BLOB.size());
        if (f.insert())
            return false;
    }
    return tx.commit().ok();
}

struct Times {
    qint64 search = 0;
    long rows = 0; // -1: the tables could not be filled
    long found = 0;
};

Times runBare(const QString &folder)
{
    Times t;
    sqlite3 *db = baresql::openBare(folder);
    if (!db)
        return t;
    store::registerCollation(db);
    exec(db,
        "CREATE TABLE m(oid TEXT PRIMARY KEY, mfrom TEXT, subj TEXT, d INT, tm INT, flag TEXT, folder INT, "
        "bytes INT);"
        "CREATE INDEX m_folder ON m(folder, d, tm);"
        "CREATE TABLE f(oid TEXT PRIMARY KEY, soid TEXT, type1 TEXT, blob BLOB);"
        "CREATE INDEX f_soid ON f(soid COLLATE KMNOCASE, type1 COLLATE KMNOCASE);");
    exec(db, "BEGIN");
    sqlite3_stmt *im = nullptr, *ip = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO m VALUES(?,?,?,?,?,?,?,?)", -1, &im, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO f VALUES(?,?,'T',?)", -1, &ip, nullptr);
    for (int i = 0; i < kMails; ++i) {
        const QByteArray oid = QStringLiteral("M%1").arg(i, 10, 10, QLatin1Char('0')).toUtf8();
        const QByteArray from = QStringLiteral("Sender %1 <s%1@example.test>").arg(i % 313).toUtf8();
        const QByteArray subj = subjectOf(i).toUtf8();
        sqlite3_bind_text(im, 1, oid.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(im, 2, from.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(im, 3, subj.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(im, 4, 80000 + (i * 37) % 3000);
        sqlite3_bind_int(im, 5, (i * 101) % 8640000);
        sqlite3_bind_text(im, 6, i % 5 ? "R" : "U", -1, SQLITE_STATIC);
        sqlite3_bind_int(im, 7, i % 2 ? 2 : 1);
        sqlite3_bind_int(im, 8, 500 + i % 9000);
        sqlite3_step(im);
        sqlite3_reset(im);
        const QByteArray body = bodyOf(i);
        const QByteArray poid = "P" + oid;
        sqlite3_bind_text(ip, 1, poid.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ip, 2, oid.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(ip, 3, body.constData(), int(body.size()), SQLITE_TRANSIENT);
        sqlite3_step(ip);
        sqlite3_reset(ip);
    }
    sqlite3_finalize(im);
    sqlite3_finalize(ip);
    exec(db, "COMMIT");

    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt *hits = nullptr;
    sqlite3_prepare_v2(db,
        "SELECT m.folder, m.d, m.tm, m.rowid, m.mfrom, m.subj, m.oid, m.subj LIKE ?1, CAST(f.blob AS TEXT) LIKE ?1 "
        "FROM m LEFT JOIN f ON f.soid = m.oid COLLATE KMNOCASE AND f.type1 = 'T' COLLATE KMNOCASE "
        "WHERE m.subj LIKE ?1 OR CAST(f.blob AS TEXT) LIKE ?1",
        -1, &hits, nullptr);
    sqlite3_bind_text(hits, 1, "%item 42%", -1, SQLITE_STATIC);
    struct Hit {
        std::int64_t folder, d, tm, rowid;
        QString from, subj, oid;
    };
    std::vector<Hit> found;
    while (sqlite3_step(hits) == SQLITE_ROW)
        for (int field = 7; field <= 8; ++field)
            if (sqlite3_column_int(hits, field))
                found.push_back({ sqlite3_column_int64(hits, 0), sqlite3_column_int64(hits, 1),
                    sqlite3_column_int64(hits, 2), sqlite3_column_int64(hits, 3),
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(hits, 4))),
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(hits, 5))),
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(hits, 6))) });
    sqlite3_finalize(hits);
    std::stable_sort(found.begin(), found.end(), [](const Hit &a, const Hit &b) {
        return std::tie(a.folder, a.d, a.tm, a.rowid) < std::tie(b.folder, b.d, b.tm, b.rowid);
    });
    t.found = long(found.size());
    t.search = clock.nsecsElapsed();
    sqlite3_close(db);
    return t;
}

// The search, through the mailbox objects on the installation's folder `data`, filled first; rows
// -1 when the tables cannot be filled.
Times measure(const QString &data)
{
    using namespace kmdata;
    GV3_FP_KM_PMBOXM = data + QStringLiteral("mbxm.tps");
    GV3_FP_KM_PMBOXF = data + QStringLiteral("mbxf.tps");
    GV3_FP_KM_PMBOXD = data + QStringLiteral("mbxd.tps");
    Times layer;
    abc::Context ctx(kmdata::registry());
    CPERSONALMAILBOX box(ctx);
    box.INITFOLDERS();
    if (!fill(ctx, box.INBOX_FNO, box.INBOX_CONTACT_FNO)) {
        std::fprintf(stderr, "cannot fill the tables\n");
        layer.rows = -1;
        return layer;
    }
    benchargs::settle(data);
    QElapsedTimer clock;
    clock.start();
    pmb::MailSearch scan(ctx);
    bool fields[5] = { false, false, false, true, true };
    scan.start(fields, pmb::MailSearch::Contains, QStringLiteral("item 42"), 0, 0, 0);
    while (scan.step())
        ;
    layer.search = clock.nsecsElapsed();
    layer.found = long(scan.rows().size());
    return layer;
}

} // namespace

int main(int argc, char **argv)
{
    // The SQLite installation comes first, before the arguments can name a server.
    const testsupport::TempInstallation bench(testsupport::kBench);
    QCoreApplication app(argc, argv);
    const Times layer = measure(bench.data());
    if (layer.rows < 0)
        return 1;
    const Times bare = runBare(bench.dir.path());
    auto ms = [](qint64 ns) { return ns / 1e6; };
    std::printf("search hits %ld (bare %ld)\n", layer.found, bare.found);
    baresql::printRatio("search subjects and bodies", ms(layer.search), ms(bare.search), benchaim::kBulk);
    bool same = layer.found == bare.found;
    if (!testsupport::testServerFile().isEmpty()) {
        // The same mails with the installation on the server, beside the SQLite figures.
        const testsupport::TempInstallation server(testsupport::kBench);
        const Times there = measure(server.data());
        benchaim::ratioTo("server: search subjects and bodies", ms(there.search), "sqlite", ms(layer.search), 2.0);
        if (there.rows < 0 || there.found != layer.found) {
            std::fprintf(stderr, "the server's hits differ from SQLite's: %ld hits\n", there.found);
            same = false;
        }
    }
    return same ? 0 : 1;
}
