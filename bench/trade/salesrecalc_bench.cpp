// A year of sales orders (20,000 orders, 100,000 lines, 30,000 delivery orders): the sales-order
// balance recalculation by date over all of it, against the same reset, distribution and totals
// written in bare sqlite3 (rolled back, so both start from the same data). One figure per line.
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "tests/support/installation.h"
#include "trade/sales/salesrecalc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

constexpr int kProducts = 500;
constexpr int kAccounts = 200;
constexpr int kLines = 5;

// Wraps at kProducts, so a running number can be passed: 503 gives P00003. Orders and deliveries
// both rely on this to name the same product.
QString productCode(int p)
{
    return QStringLiteral("P%1").arg(p % kProducts, 5, 10, QLatin1Char('0'));
}

// Writes products, then orders with their lines, then delivery orders that refer to those orders
// by account and PO number. It is one transaction; the first failed insert returns false before
// the commit.
bool fill(abc::Context &c, int orders, int deliveries, std::int32_t first)
{
    using namespace kmdata;
    abc::FileManager &products = Access_PRODUCT(c);
    abc::FileManager &headers = Access_ORDER(c);
    abc::FileManager &lines = Access_ORDITEM(c);
    abc::FileManager &docs = Access_STC_HDR(c);
    abc::FileManager &items = Access_STCITEM(c);
    for (abc::FileManager *f : { &products, &headers, &lines, &docs, &items })
        if (!GV_CHKOPEN.OPENFILE(*f).ok())
            return false;
    store::Transaction unit(c.session());
    for (int p = 0; p < kProducts; ++p) {
        products.clearBuffer();
        PRODUCT_RECORD(c).PROD_CODE = productCode(p);
        if (products.insert())
            return false;
    }
    auto &ord = ORDER_RECORD(c);
    auto &ori = ORDITEM_RECORD(c);
    // Spreads the orders evenly over 360 days from `first`: of 20,000, order 10,000 falls on day
    // 180 and the last on day 359. The product is taken in 64 bits so a large order count can't
    // overflow it.
    const auto orderDate = [&](int i) { return first + std::int32_t(std::int64_t(i) * 360 / orders); };
    for (int i = 0; i < orders; ++i) {
        headers.clearBuffer();
        ord.SALES_NO = QStringLiteral("S%1").arg(i, 7, 10, QLatin1Char('0'));
        ord.SRC_MODULE = "ORD";
        ord.ACC_CODE = QStringLiteral("C%1").arg(i % kAccounts, 4, 10, QLatin1Char('0'));
        ord.PO_NO = QStringLiteral("PO%1").arg(i, 7, 10, QLatin1Char('0'));
        ord.SALES_DT = orderDate(i);
        // Every tenth order is complete and every 25th posted, both being true of every 50th. That
        // leaves 44 of each 50 orders for the reset, 17,600 of 20,000.
        ord.COMPLETE = i % 10 == 0 ? "Y" : "N";
        ord.POSTED = i % 25 == 0 ? "Y" : "N";
        if (headers.insert())
            return false;
        const rt::Decimal tranNo = ord.TRAN_NO.value();
        for (int k = 0; k < kLines; ++k) {
            lines.clearBuffer();
            ori.TRAN_NO = tranNo;
            ori.NUM = std::int16_t(k + 1);
            // Five successive numbers give an order five different products. The delivery items
            // below repeat this formula and the price's for k = 0 and 1, so they match the order's
            // first two lines.
            ori.PROD_CODE = productCode(i * 7 + k);
            ori.QNTY = 10;
            // The delivered quantities written here (0, 1, 2, 0, 1) don't come from the
            // deliveries, so the recalculation has something to correct.
            ori.QNTY_DEL = k % 3;
            ori.QNTY_CUR = 10 - k % 3;
            ori.PRICE = 1 + k % 2;
            if (lines.insert())
                return false;
        }
    }
    auto &sth = STC_HDR_RECORD(c);
    auto &stc = STCITEM_RECORD(c);
    for (int j = 0; j < deliveries; ++j) {
        // With three deliveries to two orders, the first half of the orders get two and the rest
        // one. At 4 a delivery, a line of 10 receives at most 8, so no order becomes complete
        // through them.
        const int i = j % orders;
        docs.clearBuffer();
        sth.DOC_NO = QStringLiteral("D%1").arg(j, 7, 10, QLatin1Char('0'));
        sth.SRC_MODULE = "SEO";
        sth.ACC_CODE = QStringLiteral("C%1").arg(i % kAccounts, 4, 10, QLatin1Char('0'));
        sth.PO_NO = QStringLiteral("PO%1").arg(i, 7, 10, QLatin1Char('0'));
        sth.DATE = orderDate(i) + 3;
        if (docs.insert())
            return false;
        for (int k = 0; k < 2; ++k) {
            items.clearBuffer();
            stc.TRAN_NO = sth.TRAN_NO.value();
            stc.NUM = std::int16_t(k + 1);
            stc.PROD_CODE = productCode(i * 7 + k);
            stc.QNTY = 4;
            stc.PRICE = 1 + k % 2;
            if (items.insert())
                return false;
        }
    }
    return unit.commit().ok();
}

struct Bare {
    sqlite3 *db = nullptr;
    // Once false it stays false. Later statements still run, and bareRun() turns the flag into -1
    // at its end.
    bool ok = true;

    QElapsedTimer clock;
    void exec(const char *sql)
    {
        // With the variable set, the time printed is what passed since the previous exec() began,
        // including prepared statements stepped in between. It belongs to the work before the
        // statement shown.
        if (qEnvironmentVariableIsSet("KM_BENCH_TRACE")) {
            std::printf("  bare %.1f ms before: %.60s\n", double(clock.nsecsElapsed()) / 1e6, sql);
            clock.start();
        }
        char *err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::printf("bare sql: %s\n", err ? err : "?");
            ok = false;
        }
        sqlite3_free(err);
    }
    // On failure the pointer returned is null. SQLite answers a step on null with an error rather
    // than a row, so the loops end at once and the cleared flag voids the figure.
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
            std::printf("bare sql: %s\n", sqlite3_errmsg(db));
            ok = false;
        }
        return s;
    }
};

// The same three passes and totals by hand: set statements where the passes allow them, the
// distribution in line order per delivery order. Quantities are scaled integers as stored.
double bareRun(const QString &path, std::int32_t from)
{
    Bare b;
    if (sqlite3_open(path.toUtf8().constData(), &b.db) != SQLITE_OK)
        return -1;
    // The collation must be registered on this connection before a statement naming KMNOCASE is
    // prepared, or the prepare fails.
    store::registerCollation(b.db);
    QElapsedTimer t;
    t.start();
    b.clock.start();
    b.exec("BEGIN IMMEDIATE");
    // The selection is copied with the flags as they stood, so later updates of complete can't
    // change which orders the passes work on.
    sqlite3_stmt *sel = b.prepare("CREATE TEMP TABLE sel AS SELECT tran_no, posted, complete FROM \"order\" "
                                  "WHERE sales_dt >= ?1 AND src_module = 'ORD'");
    sqlite3_bind_int(sel, 1, from);
    sqlite3_step(sel);
    sqlite3_finalize(sel);
    // Posted and complete orders stay out of the reset and the distribution, and so keep their
    // delivered quantities.
    b.exec("CREATE TEMP TABLE reset AS SELECT tran_no FROM sel WHERE posted <> 'Y' AND complete <> 'Y'");
    // The last condition spares rows that are already 0: of an order's five lines as filled, three
    // are written.
    b.exec("UPDATE orditem SET qnty_del = 0 WHERE tran_no IN (SELECT tran_no FROM reset) AND qnty_del <> 0");
    b.exec("UPDATE \"order\" SET complete = 'N' WHERE tran_no IN (SELECT tran_no FROM reset) AND complete <> 'N'");

    // In SQLite CROSS JOIN fixes the join order, so the delivery orders are the outer loop and the
    // orders are looked up for each. Sorting by date and number gives earlier deliveries first
    // claim on a line's quantity. The loop below writes to orditem, which this query doesn't read.
    sqlite3_stmt *docs = b.prepare(
        "SELECT h.tran_no, o.tran_no FROM stc_hdr h CROSS JOIN \"order\" o ON o.acc_code = h.acc_code COLLATE KMNOCASE "
        "AND o.po_no = h.po_no COLLATE KMNOCASE WHERE h.date >= ?1 AND h.src_module = 'SEO' AND h.po_no <> '' "
        "AND o.tran_no IN (SELECT tran_no FROM reset) ORDER BY h.date, h.doc_no");
    sqlite3_stmt *items = b.prepare("SELECT prod_code, qnty, price FROM stcitem WHERE tran_no = ?1 ORDER BY num");
    sqlite3_stmt *lines = b.prepare(
        "SELECT rowid, prod_code, price, qnty, qnty_del FROM orditem WHERE tran_no = ?1 ORDER BY num");
    sqlite3_stmt *put = b.prepare("UPDATE orditem SET qnty_del = ?1, qnty_cur = ?2 WHERE rowid = ?3");
    sqlite3_bind_int(docs, 1, from);
    // EXPLAIN QUERY PLAN describes a query without running it; column 3 holds the text. This falls
    // inside the timed span, so a traced run's figure includes it.
    if (qEnvironmentVariableIsSet("KM_BENCH_TRACE"))
        for (sqlite3_stmt *q : { docs, items, lines, put }) {
            sqlite3_stmt *plan = b.prepare(QByteArray(QByteArray("EXPLAIN QUERY PLAN ") + sqlite3_sql(q)).constData());
            sqlite3_bind_int(plan, 1, from);
            while (sqlite3_step(plan) == SQLITE_ROW)
                std::printf("  plan: %s\n", reinterpret_cast<const char *>(sqlite3_column_text(plan, 3)));
            sqlite3_finalize(plan);
        }
    struct Line {
        sqlite3_int64 rowid;
        QByteArray product;
        sqlite3_int64 price, qnty, del;
        bool dirty;
    };
    while (sqlite3_step(docs) == SQLITE_ROW) {
        // The lines are read anew for each delivery order, so a second delivery to the same order
        // sees what the first one stored.
        std::vector<Line> ls;
        sqlite3_bind_int64(lines, 1, sqlite3_column_int64(docs, 1));
        while (sqlite3_step(lines) == SQLITE_ROW)
            ls.push_back({ sqlite3_column_int64(lines, 0),
                QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(lines, 1))),
                sqlite3_column_int64(lines, 2), sqlite3_column_int64(lines, 3), sqlite3_column_int64(lines, 4),
                false });
        sqlite3_reset(lines);
        sqlite3_bind_int64(items, 1, sqlite3_column_int64(docs, 0));
        while (sqlite3_step(items) == SQLITE_ROW) {
            const QByteArray product(reinterpret_cast<const char *>(sqlite3_column_text(items, 0)));
            sqlite3_int64 left = sqlite3_column_int64(items, 1);
            const sqlite3_int64 price = sqlite3_column_int64(items, 2);
            for (Line &l : ls) {
                // An item goes to lines of the same product and price with quantity still open, in
                // line order, until it is used up. On a line of 10, the first delivery of 4 takes
                // del from 0 to 4 and the second to 8. What no line can take is dropped.
                if (left == 0 || l.product != product || l.price != price || l.qnty <= l.del)
                    continue;
                const sqlite3_int64 take = std::min(left, l.qnty - l.del);
                l.del += take;
                left -= take;
                l.dirty = true;
            }
        }
        sqlite3_reset(items);
        for (const Line &l : ls)
            if (l.dirty) {
                sqlite3_bind_int64(put, 1, l.del);
                sqlite3_bind_int64(put, 2, std::max<sqlite3_int64>(0, l.qnty - l.del));
                sqlite3_bind_int64(put, 3, l.rowid);
                sqlite3_step(put);
                // The reset lets the statement be bound again for the next changed line.
                sqlite3_reset(put);
            }
    }
    for (sqlite3_stmt *s : { docs, items, lines, put })
        sqlite3_finalize(s);

    // Covers all selected orders, including lines no delivery touched. The third line of a reset
    // order was filled with 2 delivered and 8 open; the reset made that 0 delivered, and this
    // brings the open quantity back to 10.
    b.exec("UPDATE orditem SET qnty_cur = max(qnty - qnty_del, 0) WHERE tran_no IN (SELECT tran_no FROM sel) "
           "AND qnty_cur <> max(qnty - qnty_del, 0)");
    // An order is complete when none of its lines has more ordered than delivered, which also
    // holds for an order without lines.
    b.exec("UPDATE \"order\" SET complete = 'Y' WHERE tran_no IN (SELECT tran_no FROM sel) AND complete <> 'Y' "
           "AND NOT EXISTS (SELECT 1 FROM orditem i WHERE i.tran_no = \"order\".tran_no AND i.qnty > i.qnty_del)");
    b.exec("CREATE TEMP TABLE met AS SELECT DISTINCT i.prod_code FROM orditem i JOIN sel ON sel.tran_no = i.tran_no "
           "WHERE sel.posted <> 'Y'");
    // The products come from the selected orders, but each sum runs over all orders not posted,
    // whatever their date, because system8 is one total per product. It must follow the
    // distribution, whose qnty_del it reads.
    b.exec("UPDATE product SET system8 = (SELECT coalesce(sum(i.qnty - i.qnty_del), 0) FROM orditem i "
           "JOIN \"order\" o ON o.tran_no = i.tran_no WHERE i.prod_code = product.prod_code COLLATE KMNOCASE "
           "AND o.posted <> 'Y') WHERE prod_code IN (SELECT prod_code FROM met)");
    // The clock is read before the ROLLBACK, so the figure includes neither a commit nor the
    // undoing.
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // The rollback removes the temporary tables with the changes and leaves the file as filled for
    // the recalculation that follows.
    b.exec("ROLLBACK");
    sqlite3_close(b.db);
    return b.ok ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    // Its installation stays in SQLite files; this bench has no server figures.
    benchargs::takeServer(argc, argv);
    QCoreApplication app(argc, argv);
    const int orders = benchargs::size(argc, argv, 1, 10, 20000);
    const int deliveries = orders * 3 / 2;
    testsupport::TempInstallation bench(testsupport::kBench);
    const QString data = bench.data();
    // The table paths are set one by one here, before the first context opens the tables.
    kmdata::GV2_FP_ORDER = data + QStringLiteral("order.tps");
    kmdata::GV2_FP_ORDITEM = data + QStringLiteral("orditem.tps");
    kmdata::GV2_FP_PRODUCT = data + QStringLiteral("product.tps");
    kmdata::GV2_FP_STC_HDR = data + QStringLiteral("stc_hdr.tps");
    kmdata::GV2_FP_STCITEM = data + QStringLiteral("stcitem.tps");
    const std::int32_t first = rt::makeDate(2026, 1, 1);
    {
        // The block closes the filling context before bareRun() opens the same database by itself
        // and takes the write lock.
        abc::Context context(kmdata::registry());
        if (!fill(context, orders, deliveries, first)) {
            std::printf("could not write the orders\n");
            return 1;
        }
    }
    const double bare = bareRun(data + QStringLiteral("kestrova.db"), first);

    abc::Context context(kmdata::registry());
    kmtrade::SalesRecalcOptions options;
    // This is the date of the earliest order, and bareRun() gets the same one, so both cover the
    // whole year.
    options.date = first;
    kmtrade::SalesOrderRecalc run(context, options);
    QElapsedTimer t;
    t.start();
    std::int64_t steps = 0;
    QHash<QString, double> byPass;
    QElapsedTimer each;
    // The step that returns false is counted and timed too, since `more` is tested after the body
    // has run.
    for (bool more = true; more; ++steps) {
        each.start();
        more = run.step();
        // where() is asked after the step, so a step that crosses into the next pass is charged to
        // the pass it ends in. The first word of the text is the key.
        byPass[run.where().section(u' ', 0, 0)] += double(each.nsecsElapsed()) / 1e6;
    }
    const double ours = double(t.nsecsElapsed()) / 1e6;
    std::printf("orders: %d, lines: %d, delivery orders: %d\n", orders, orders * kLines, deliveries);
    std::printf("recalculation by date over all of them: %.1f ms (%lld steps, %s)\n", ours,
        static_cast<long long>(steps), qPrintable(run.message()));
    for (auto it = byPass.cbegin(); it != byPass.cend(); ++it)
        std::printf("  steps ending on \"%s\": %.1f ms\n", qPrintable(it.key()), it.value());
    std::printf("bare sqlite3, the same reset, distribution and totals: %.1f ms\n", bare);
    benchaim::ratio("sales-order balance recalculation", ours, bare, benchaim::kBulk);
    // The exit status rests on the state the recalculation ended in; a bare figure of -1 is
    // printed but doesn't fail the run.
    return run.state() == kmtrade::SalesOrderRecalc::State::Done ? 0 : 1;
}
