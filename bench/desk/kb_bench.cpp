// The knowledge-base search at a real office's scale: 10,000 articles of 50 KB each, searched with
// "Contains" in topic and text, against bare sqlite3 running one statement that matches the same
// topics and bodies with LIKE. One figure per line.
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "bench/benchmust.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "desk/knowledgebase.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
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

int main(int argc, char **argv)
{
    const int articles = benchargs::size(argc, argv, 1, 1, 10000);
    // The size is a target for the body, by default 51,200 bytes, and not an exact length.
    const int bodyBytes = benchargs::size(argc, argv, 2, 100, 50 * 1024);
    const testsupport::TempInstallation bench(testsupport::kBench);
    const QString &data = bench.data();
    using namespace kmdata;
    GV3_FP_HV_NOTES = data + QStringLiteral("hv_notes.tps");
    GV3_FP_HV_NOTE_MEMO = data + QStringLiteral("hv_note_memo.tps");

    // Bodies of ordinary text and markup; one article in a hundred names the word searched for.
    const QByteArray paragraph = "<p>The <b>printer</b> driver needs the network share and a restart.</p>\r\n";
    // Stays alive until main returns, so the search below runs while it still exists.
    abc::Context context(kmdata::registry());
    {
        store::Transaction unit(context.session());
        abc::FileManager &notes = Access_HV_NOTES(context);
        abc::FileManager &bodies = Access_HV_NOTE_MEMO(context);
        BENCH_MUST(GV_CHKOPEN.OPENFILE(notes));
        BENCH_MUST(GV_CHKOPEN.OPENFILE(bodies));
        auto &note = notes.rec<HV_NOTES_Record>();
        auto &memo = bodies.rec<HV_NOTE_MEMO_Record>();
        for (int i = 0; i < articles; ++i) {
            // Has to come before the assignments, so that the fixed OID and the subject replace
            // whatever it primes.
            notes.PRIMEFIELDS();
            note.OID = QStringLiteral("N%1").arg(i, 31, 10, QLatin1Char('0'));
            note.SUBJECT1 = QStringLiteral("Article %1").arg(i);
            QByteArray body = "<HTML><HEAD><TITLE></TITLE></HEAD><BODY>";
            // Whole paragraphs of 73 bytes are added until the limit is reached. For 51,200 bytes
            // that takes 701 of them after the 40-byte opening, and with the closing tags the body
            // comes to 51,227.
            while (body.size() < bodyBytes - 20)
                body += paragraph;
            // Articles 0, 100, 200 and so on get the word, so 10,000 articles give 100 hits. The
            // capital letter makes the search for "zanzibar" depend on ignoring case.
            if (i % 100 == 0)
                body += "Zanzibar";
            body += "</BODY></HTML>";
            bodies.clearBuffer();
            memo.OID = QStringLiteral("M%1").arg(i, 31, 10, QLatin1Char('0'));
            // Ties the body to its article. The bare query joins on this column and also requires
            // a MEMO_TYPE of 1.
            memo.SOID = note.OID;
            memo.TEXT_TYPE = "H";
            memo.MEMO_TYPE = 1;
            memo.BLOB1 = body;
            // A failed article insert skips the body's insert, and either failure ends the run
            // before the commit.
            if (!notes.insert().ok() || !bodies.insert().ok()) {
                std::printf("could not write the articles\n");
                return 1;
            }
        }
        BENCH_MUST(unit.commit());
    }
    // Counts the nominal size, about 488.3 MB for the defaults. Converting to double first keeps
    // the product out of int arithmetic.
    const double megabytes = double(articles) * bodyBytes / (1024.0 * 1024.0);
    std::printf("articles: %d of %d bytes\n", articles, bodyBytes);

    QElapsedTimer t;
    t.start();
    // Building the search object is timed together with the run.
    kb::Search search(QStringLiteral("zanzibar"), kb::Match::Contains, true, true);
    search.run();
    const double ours = t.nsecsElapsed() / 1e9;
    std::printf("search hits: %d\n", int(search.hits().size()));
    std::printf("search, articles/s: %.0f\n", articles / ours);
    std::printf("search, MB/s: %.1f\n", megabytes / ours);

    sqlite3 *db = nullptr;
    if (sqlite3_open_v2((data + QStringLiteral("kestrova.db")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        std::printf("cannot open the data file\n");
        return 1;
    }
    // Warm, as the search ran after the articles were written.
    const char *sql = "SELECT count(*), (SELECT count(*) FROM hv_note_memo WHERE memo_type = 1) FROM hv_notes n "
                      "JOIN hv_note_memo m ON m.soid = n.oid AND m.memo_type = 1 "
                      "WHERE n.subject1 LIKE ?1 OR CAST(m.blob1 AS TEXT) LIKE ?1";
    // `found` receives the matches and `rows` the number of bodies of type 1, the divisor for the
    // bare scan's speed.
    int found = 0;
    int rows = 0;
    double bare = 0;
    // Each pass overwrites the time, so only the second is reported; the first brings the pages
    // into the caches.
    for (int pass = 0; pass < 2; ++pass) {
        t.restart();
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        // One binding serves both uses of ?1. SQLITE_STATIC avoids a copy, which is allowed
        // because a string literal outlives the statement.
        sqlite3_bind_text(s, 1, "%zanzibar%", -1, SQLITE_STATIC);
        if (sqlite3_step(s) == SQLITE_ROW) {
            found = sqlite3_column_int(s, 0);
            rows = sqlite3_column_int(s, 1);
        }
        sqlite3_finalize(s);
        bare = t.nsecsElapsed() / 1e9;
    }
    sqlite3_close(db);
    std::printf("bare scan hits: %d of %d\n", found, rows);
    std::printf("bare scan, articles/s: %.0f\n", rows / bare);
    std::printf("bare scan, MB/s: %.1f\n", megabytes / bare);
    // Both times are turned from seconds into milliseconds, the search's first and the bare scan's
    // second.
    benchaim::ratio("search topics and texts with Contains", ours * 1000, bare * 1000, benchaim::kBulk);
    return 0;
}
