// The account activity of a busy customer: 10,000 invoices settled by 2,000 receipts of 10
// allocation lines each (20,000 lines), among 20,000 documents of other accounts. Through the
// query, against the statement an expert would write on the same rows in keyed tables: the
// account's documents up to the last date with their total lines (a receipt's first two) and each
// invoice's allocated sum from one grouped join, in date order, the brought-forward, balance and
// outstanding figures summed as the rows are read; every figure checked against the query's.

#include "bench/baresqlite.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/wletrans.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "tests/support/installation.h"
#include "trade/queries/customerqueries.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

using baresql::bindText;
using baresql::exec;

// Generates one fixed set of ledger rows, stores it twice, and reduces each store's answer to the
// same handful of figures. The row generator knows nothing of storage: it calls a pair of
// callbacks, bound once to the program's file managers and once to prepared SQLite inserts, so
// both sides hold the same documents in the same order. The table paths must be set before the
// fill, and the fill must commit before the query is timed. Both sides return amounts as whole
// cents, so the last step can compare them exactly.
constexpr int kInvoices = 10000;
constexpr int kOthers = 20000;
constexpr int kReceipts = 2000;
constexpr int kLinesPerReceipt = 10;
constexpr std::int64_t kTotalCents = 100000; // 1,000.00 per invoice
// Two allocations fall on each busy invoice, so at most 246.90 of its 1,000.00 is paid and none is
// ever fully settled.
constexpr std::int64_t kAllocatedCents = 12345; // 123.45 per allocation line
constexpr std::int32_t kBase = 80000;
// With dates spread over offsets 0 to 364, offsets 0 to 99 are brought forward, 100 to 300 are the
// listed period with both ends included, and 301 to 364 lie after it.
constexpr std::int32_t kFirst = kBase + 100;
constexpr std::int32_t kLast = kBase + 300;

// Padding to six digits makes text order equal number order: 42 gives IV000042.
QString invoiceNo(int i)
{
    return QStringLiteral("IV%1").arg(i, 6, 10, QLatin1Char('0'));
}
QString receiptNo(int r)
{
    return QStringLiteral("OR%1").arg(r, 6, 10, QLatin1Char('0'));
}
// Wraps after 365 serials, so 365 falls on the same day as 0. Serials must not be negative, or the
// date would fall before kBase.
std::int32_t dateOf(int serial)
{
    return kBase + serial % 365;
}
// The busy account's invoice that allocation line `n` pays.
int paidBy(long n)
{
    // 7919 shares no factor with 10,000, so 10,000 consecutive values of n hit each invoice once,
    // in scattered order: 0, 7919, 5838, 3757. The 20,000 lines therefore give each invoice
    // exactly two allocations, and no receipt names an invoice twice.
    return int((n * 7919) % kInvoices);
}

// One way of writing the rows: a header (code, number, account, date) and a line (item, paid
// document, cents) of the last header.
struct Writer {
    std::function<bool(const char *, const QString &, const QString &, std::int32_t)> header;
    // An empty paid document marks a document's own total line.
    std::function<bool(int, const QString &, std::int64_t)> line;
};

// Stops at the first callback that returns false. A full run makes 32,000 headers and 52,000
// lines: one line for each invoice and eleven for each receipt.
bool writeRows(const Writer &w)
{
    for (int i = 0; i < kInvoices; ++i)
        if (!w.header("ARB", invoiceNo(i), QStringLiteral("BUSY"), dateOf(i)) || !w.line(1, QString(), kTotalCents))
            return false;
    // Numbers carry on from kInvoices, so they never clash with the busy account's; the accounts
    // run from A0 to A996.
    for (int i = 0; i < kOthers; ++i)
        if (!w.header("ARB", invoiceNo(kInvoices + i), QStringLiteral("A%1").arg(i % 997), dateOf(i))
            || !w.line(1, QString(), kTotalCents))
            return false;
    // Runs on across receipts instead of restarting, which is what spreads the allocations evenly
    // over the invoices.
    long n = 0;
    for (int r = 0; r < kReceipts; ++r) {
        // The step of 7 is independent of the invoices paid, so a receipt may predate its invoice:
        // receipt 0 is on day 0 but pays invoice 7919, dated day 254.
        if (!w.header("ARR", receiptNo(r), QStringLiteral("BUSY"), dateOf(r * 7))
            || !w.line(1, QString(), kAllocatedCents * kLinesPerReceipt))
            return false;
        // Items start at 11 because the statement below takes only items above 10 as allocations;
        // item 1 is the total.
        for (int k = 0; k < kLinesPerReceipt; ++k, ++n)
            if (!w.line(11 + k, invoiceNo(paidBy(n)), kAllocatedCents))
                return false;
    }
    return true;
}

bool fill(abc::Context &ctx)
{
    using namespace kmdata;
    abc::FileManager &headers = Access_LETRANS(ctx);
    abc::FileManager &lines = Access_LETXSUB(ctx);
    for (abc::FileManager *fm : { &headers, &lines })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    // Covers all the inserts; when a row fails, the commit at the end is not reached.
    store::Transaction tx(ctx.session());
    LETRANS_Record &let = LETRANS_RECORD(ctx);
    LETXSUB_Record &les = LETXSUB_RECORD(ctx);
    Writer w;
    w.header = [&](const char *code, const QString &number, const QString &account, std::int32_t date) {
        headers.clearBuffer();
        let.SRC_MODULE = QString::fromLatin1(code);
        let.DOC_NO = number;
        let.ACC_CODE = account;
        let.DOC_DATE = date;
        let.OID = QString::fromLatin1(code) + number;
        return headers.insert().ok();
    };
    w.line = [&](int item, const QString &paid, std::int64_t cents) {
        lines.clearBuffer();
        // The number is read from the header's record buffer, where it stands after the insert, so
        // a line must be written before the next header clears that buffer.
        les.TRAN_NO = let.TRAN_NO;
        les.ITEMNO = std::int16_t(item);
        // On an allocation line this is the module of the document being paid, not of the receipt,
        // and is matched together with the paid number.
        les.SRC_MODULE = "ARB";
        les.PROD_CODE = paid;
        les.DRCR = item > 10 ? "C" : "D";
        les.AMOUNT = rt::Decimal::fromScaled(cents, 2);
        return lines.insert().ok();
    };
    return writeRows(w) && tx.commit().ok();
}

struct Result {
    qint64 ns = 0;
    std::int64_t broughtForward = 0;
    std::int64_t balance = 0;
    long rows = 0;
    long outstanding = 0;
    std::int64_t outstandingCents = 0;
};

Result runQuery(abc::Context &ctx)
{
    Result r;
    QElapsedTimer clock;
    clock.start();
    const kmtrade::AccountActivity a = kmtrade::queryAccountActivity(ctx, QStringLiteral("BUSY"), kFirst, kLast, false);
    // The clock stops before the figures are converted, so only the query itself is measured.
    r.ns = clock.nsecsElapsed();
    r.broughtForward = std::int64_t(a.broughtForward.rounded(2).scaled());
    // The last row carries the running balance; with no rows in the period, the balance is what
    // was brought forward.
    r.balance = a.activity.empty() ? r.broughtForward : std::int64_t(a.activity.back().balance.rounded(2).scaled());
    r.rows = long(a.activity.size());
    r.outstanding = long(a.outstanding.size());
    for (const kmtrade::AccountActivityRow &row : a.outstanding)
        r.outstandingCents += std::int64_t((row.debit - row.credit).rounded(2).scaled());
    return r;
}

// The same figures by one statement: the account's documents with their totals and allocated sums,
// in date order.
Result runBare(const QString &folder)
{
    Result r;
    sqlite3 *db = baresql::openBare(folder);
    if (!db)
        return r;
    exec(db,
        "CREATE TABLE letrans(tran_no INTEGER PRIMARY KEY, src TEXT, doc_no TEXT, acc TEXT, doc_date INT);"
        "CREATE INDEX letrans_src ON letrans(src, doc_no); CREATE INDEX letrans_acc ON letrans(acc, doc_no);"
        "CREATE TABLE letxsub(tran_no INT, itemno INT, src TEXT, prod TEXT, amount INT);"
        "CREATE UNIQUE INDEX letxsub_tran ON letxsub(tran_no, itemno);"
        "CREATE INDEX letxsub_src ON letxsub(src, prod);");
    exec(db, "BEGIN");
    sqlite3_stmt *ih = nullptr, *il = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO letrans VALUES(?, ?, ?, ?, ?)", -1, &ih, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO letxsub VALUES(?, ?, 'ARB', ?, ?)", -1, &il, nullptr);
    // Stands in for the program's document number: the header callback raises it and the line
    // callback reuses it, so lines belong to the latest header.
    long serial = 0;
    Writer w;
    w.header = [&](const char *code, const QString &number, const QString &account, std::int32_t date) {
        sqlite3_bind_int64(ih, 1, ++serial);
        // SQLITE_STATIC makes no copy, which holds here because the codes are string literals.
        sqlite3_bind_text(ih, 2, code, -1, SQLITE_STATIC);
        bindText(ih, 3, number);
        bindText(ih, 4, account);
        sqlite3_bind_int64(ih, 5, date);
        const bool ok = sqlite3_step(ih) == SQLITE_DONE;
        // A stepped statement must be reset before new values can be bound for the next row.
        sqlite3_reset(ih);
        return ok;
    };
    w.line = [&](int item, const QString &paid, std::int64_t cents) {
        sqlite3_bind_int64(il, 1, serial);
        sqlite3_bind_int(il, 2, item);
        bindText(il, 3, paid);
        sqlite3_bind_int64(il, 4, cents);
        const bool ok = sqlite3_step(il) == SQLITE_DONE;
        sqlite3_reset(il);
        return ok;
    };
    writeRows(w);
    exec(db, "COMMIT");
    sqlite3_finalize(ih);
    sqlite3_finalize(il);

    // A receipt's change is its first two lines; an invoice's its first line, with its allocations.
    const char *sql
        = "SELECT h.doc_date, h.doc_no, h.src, "
          "CASE WHEN h.src = 'ARR' THEN -(l1.amount + coalesce(l2.amount, 0)) ELSE l1.amount END, "
          "CASE WHEN h.src = 'ARR' THEN 0 ELSE coalesce(a.paid, 0) END "
          "FROM letrans h JOIN letxsub l1 ON l1.tran_no = h.tran_no AND l1.itemno = 1 "
          "LEFT JOIN letxsub l2 ON h.src = 'ARR' AND l2.tran_no = h.tran_no AND l2.itemno = 2 "
          "LEFT JOIN (SELECT l.prod, SUM(l.amount) AS paid FROM letxsub l JOIN letrans p ON p.tran_no = l.tran_no "
          "  WHERE l.src = 'ARB' AND l.itemno > 10 AND p.src IN ('ARR', 'ARO') AND p.doc_date <= ?2 GROUP BY l.prod) a "
          "  ON h.src <> 'ARR' AND a.prod = h.doc_no "
          "WHERE h.acc = ?1 AND h.doc_date <= ?2 ORDER BY h.doc_date, h.doc_no COLLATE NOCASE";
    baresql::printPlan(db, sql);
    sqlite3_stmt *docs = baresql::prepare(db, sql);
    // Timed the second time, once its pages and statements are in, as the query is.
    for (int pass = 0; pass < 2; ++pass) {
        // Starts the sums afresh, or the second pass would add to the first.
        r = Result {};
        QElapsedTimer clock;
        clock.start();
        bindText(docs, 1, QStringLiteral("BUSY"));
        // The last date limits both the documents listed and the receipts whose allocations count,
        // so an invoice paid by a later receipt still shows that part as open.
        sqlite3_bind_int64(docs, 2, kLast);
        while (sqlite3_step(docs) == SQLITE_ROW) {
            const std::int32_t date = sqlite3_column_int(docs, 0);
            const std::int64_t change = sqlite3_column_int64(docs, 3);
            const std::int64_t paid = sqlite3_column_int64(docs, 4);
            // Receipts never count as open documents. Each invoice dated up to kLast does, since
            // its open amount is 1,000.00, 876.55 or 753.10, which makes 8,272 of them.
            if (QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(docs, 2))) != "ARR"
                && change - paid != 0) {
                ++r.outstanding;
                r.outstandingCents += change - paid;
            }
            if (date < kFirst) {
                r.broughtForward += change;
            } else {
                ++r.rows;
                r.balance += change;
            }
        }
        // Until here the balance held only the period's changes; adding the opening amount makes
        // it comparable with the query's closing balance.
        r.balance += r.broughtForward;
        r.ns = clock.nsecsElapsed();
        sqlite3_reset(docs);
    }
    sqlite3_finalize(docs);
    sqlite3_close(db);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    const testsupport::TempInstallation bench(testsupport::kBench);
    QCoreApplication app(argc, argv);
    using namespace kmdata;
    // The paths must be in place before the fill opens the tables.
    GV2_FP_LETRANS = bench.data() + QStringLiteral("letrans.tps");
    GV2_FP_LETXSUB = bench.data() + QStringLiteral("letxsub.tps");
    GV2_FP_WLETRANS = bench.data() + QStringLiteral("wletrans.tps");
    abc::Context ctx(kmdata::registry());
    if (!fill(ctx)) {
        std::fprintf(stderr, "cannot fill the ledger tables\n");
        return 1;
    }
    runQuery(ctx); // the pages and statements in, as for the bare walk
    const Result query = runQuery(ctx);
    const Result bare = runBare(bench.dir.path());
    const auto ms = [](qint64 ns) { return ns / 1e6; };
    std::printf(
        "account activity of one account: %d invoices, %d receipts with %d allocation lines, among %d documents\n",
        kInvoices, kReceipts, kReceipts * kLinesPerReceipt, kInvoices + kOthers + kReceipts);
    std::printf("account activity, query: %.1f ms\n", ms(query.ns));
    std::printf("account activity, bare sqlite3: %.1f ms\n", ms(bare.ns));
    benchaim::ratio("account activity", double(query.ns) / 1e6, double(bare.ns) / 1e6, benchaim::kListScreen);
    // Whole cents and counts allow exact equality with no tolerance; the times are left out of the
    // comparison.
    if (query.rows != bare.rows || query.broughtForward != bare.broughtForward || query.balance != bare.balance
        || query.outstanding != bare.outstanding || query.outstandingCents != bare.outstandingCents) {
        std::printf(
            "*** FIGURES DIFFER: results differ: rows %ld/%ld, B/F %lld/%lld, balance %lld/%lld, open %ld/%ld (%lld/%lld)\n", query.rows,
            bare.rows, static_cast<long long>(query.broughtForward), static_cast<long long>(bare.broughtForward),
            static_cast<long long>(query.balance), static_cast<long long>(bare.balance), query.outstanding,
            bare.outstanding, static_cast<long long>(query.outstandingCents),
            static_cast<long long>(bare.outstandingCents));
        return 0;
    }
    std::printf("figures checked: rows, brought forward, balance and outstanding documents agree\n");
    return 0;
}
