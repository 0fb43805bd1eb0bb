// Goods received beside purchase-order lines: 1,000 order lines (50 orders of 20 lines) of one
// supplier with 10,000 goods-received notes, the notes of each order read once through the
// account and order-number key and handed to its lines by product, against the same join in a
// bare SQLite database with a plain index on the same columns.

#include "bench/baresqlite.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "reports/kmrptb/orders/poreports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kmdata;

namespace
{

// Of the 10,000 notes every 50th counts, which makes 200, or four for each of the 50 orders. Each
// carries one product that is on exactly one line of its order, so the bare side finds 200
// matches. Changing a constant changes that total.
constexpr int kOrders = 50;
constexpr int kLinesPerOrder = 20;
constexpr int kNotes = 10000;

// The division comes before the remainder: note 2550 gives 51, then 1, so it belongs to PO1
// together with notes 50, 5050 and 7550. Note 51 gets the number OLD51, which no measured order
// asks for.
QString orderOf(int note)
{
    // Every 50th note belongs to one of the measured orders; the rest to older ones.
    return note % 50 == 0 ? QStringLiteral("PO%1").arg(note / 50 % kOrders) : QStringLiteral("OLD%1").arg(note);
}

// Serves both sides of the match: order lines pass their own number, notes pass their number
// divided by 7. Without that division the measured notes, all multiples of 50, would fall on P0
// and P10 alone. With it the four notes of PO1 fall on P7, P4, P1 and P18.
QString productOf(int i)
{
    return QStringLiteral("P%1").arg(i % kLinesPerOrder);
}

// Writes one header and one item for each note, joined by the transaction number, and gives false
// on the first failure. It works in a context of its own, apart from the one that is measured.
bool fill()
{
    abc::Context ctx(kmdata::registry());
    abc::FileManager &hdr = Access_STC_HDR(ctx);
    abc::FileManager &items = Access_STCITEM(ctx);
    for (abc::FileManager *fm : { &hdr, &items })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    store::Transaction tx(ctx.session());
    for (int n = 1; n <= kNotes; ++n) {
        hdr.clearBuffer();
        STC_HDR_Record &h = STC_HDR_RECORD(ctx);
        h.TRAN_NO = n;
        // Zero padding keeps the document numbers in the same order as text and as numbers.
        h.DOC_NO = QStringLiteral("G%1").arg(n, 6, 10, QLatin1Char('0'));
        h.SRC_MODULE = "SAI";
        h.ACC_CODE = "S01";
        h.OUR_PO = orderOf(n);
        h.DATE = rt::Date(80000 + n % 300);
        if (!hdr.insert().ok())
            return false;
        items.clearBuffer();
        STCITEM_Record &r = STCITEM_RECORD(ctx);
        r.TRAN_NO = n;
        r.NUM = 1;
        r.PROD_CODE = productOf(n / 7);
        // The raw scaled value, the same 10000 that the bare table holds.
        r.QNTY.setScaled(10000);
        if (!items.insert().ok())
            return false;
    }
    return tx.commit().ok();
}

// Builds the same notes from the same helper functions, so the two counts can be compared. The
// caller owns the connection and must close it.
sqlite3 *bare(const QString &folder)
{
    sqlite3 *db = baresql::openBare(folder);
    // The header index covers the account and order number and then the document, so one order's
    // notes come out already in the order the query asks for. The item index serves the join. The
    // transaction begun here ends after the last insert.
    baresql::exec(db,
        "CREATE TABLE hdr (tran INT, doc TEXT, code TEXT, acc TEXT, ourpo TEXT, date INT);"
        "CREATE INDEX hdr_ourpo ON hdr (acc, ourpo, doc);"
        "CREATE TABLE item (tran INT, num INT, prod TEXT, qnty INT);"
        "CREATE UNIQUE INDEX item_tran ON item (tran, num);"
        "BEGIN;");
    sqlite3_stmt *h = nullptr;
    sqlite3_stmt *i = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO hdr VALUES (?1, ?2, 'SAI', 'S01', ?3, ?4)", -1, &h, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO item VALUES (?1, 1, ?2, 10000)", -1, &i, nullptr);
    for (int n = 1; n <= kNotes; ++n) {
        sqlite3_bind_int64(h, 1, n);
        baresql::bindText(h, 2, QStringLiteral("G%1").arg(n, 6, 10, QLatin1Char('0')));
        baresql::bindText(h, 3, orderOf(n));
        sqlite3_bind_int64(h, 4, 80000 + n % 300);
        sqlite3_step(h);
        sqlite3_reset(h);
        sqlite3_bind_int64(i, 1, n);
        baresql::bindText(i, 2, productOf(n / 7));
        sqlite3_step(i);
        sqlite3_reset(i);
    }
    sqlite3_finalize(h);
    sqlite3_finalize(i);
    baresql::exec(db, "COMMIT;");
    return db;
}

// Matches handed to the order lines, counted.
long ours(abc::Context &ctx)
{
    long matched = 0;
    for (int o = 0; o < kOrders; ++o) {
        // One read fetches all notes of the order, and its twenty lines are then served from
        // memory. A product without notes yields an empty vector and adds nothing.
        const QHash<QString, std::vector<GrnMatch>> notes
            = goodsReceivedOf(ctx, QStringLiteral("S01"), QStringLiteral("PO%1").arg(o), false);
        for (int l = 0; l < kLinesPerOrder; ++l)
            matched += long(notes.value(productOf(l)).size());
    }
    return matched;
}

// Mirrors the other side step by step, with one query per order, the rows gathered by product and
// a lookup for each line. The statement is prepared once and bound anew for each order.
long theirs(sqlite3 *db)
{
    long matched = 0;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db,
        "SELECT h.doc, h.date, i.prod, i.qnty FROM hdr h JOIN item i ON i.tran = h.tran "
        "WHERE h.acc = ?1 AND h.ourpo = ?2 AND h.code = 'SAI' ORDER BY h.doc, i.num",
        -1, &s, nullptr);
    for (int o = 0; o < kOrders; ++o) {
        QHash<QString, std::vector<long long>> notes;
        baresql::bindText(s, 1, QStringLiteral("S01"));
        baresql::bindText(s, 2, QStringLiteral("PO%1").arg(o));
        while (sqlite3_step(s) == SQLITE_ROW)
            notes[QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 2)))].push_back(
                sqlite3_column_int64(s, 3));
        // Without the reset, SQLite would refuse the next order's values.
        sqlite3_reset(s);
        for (int l = 0; l < kLinesPerOrder; ++l)
            matched += long(notes.value(productOf(l)).size());
    }
    sqlite3_finalize(s);
    return matched;
}

// Returns the fastest run in milliseconds, so a slow first run with cold caches does not count. It
// needs at least one run, since an empty vector has no minimum to read.
template <class Fn> double bestOf(int runs, Fn fn)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return *std::min_element(ms.begin(), ms.end());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Both paths are set before the tables are filled, and the measured context, made later,
    // relies on them too.
    GV2_FP_STC_HDR = dir.filePath(QStringLiteral("stc_hdr.tps"));
    GV2_FP_STCITEM = dir.filePath(QStringLiteral("stcitem.tps"));
    if (!fill()) {
        std::fprintf(stderr, "cannot fill the stock tables\n");
        return 1;
    }
    sqlite3 *db = bare(dir.path());
    abc::Context ctx(kmdata::registry());
    // Each run overwrites its count, so the last of the five is what gets printed and compared.
    long a = 0;
    long b = 0;
    const double layer = bestOf(5, [&] { a = ours(ctx); });
    const double plain = bestOf(5, [&] { b = theirs(db); });
    sqlite3_close(db);
    std::printf("goods received for %d order lines against %d notes: %.2f ms, bare sqlite3 %.2f ms, ratio %.1f "
                "(%ld and %ld matches)\n",
        kOrders * kLinesPerOrder, kNotes, layer, plain, plain > 0 ? layer / plain : 0.0, a, b);
    benchaim::ratio("goods received against the order lines", layer, plain, benchaim::kBulk);
    // Different match counts fail the bench, because times for different work would mean nothing.
    return a == b ? 0 : 1;
}
