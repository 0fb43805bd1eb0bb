// The account activity of a busy customer: 10,000 invoices settled by 2,000 receipts of 10
// allocation lines each (20,000 lines), among 20,000 documents of other accounts. Through the
// query and with bare SQLite on the same rows and sums.

#include "bench/baresqlite.h"
#include "bench/benchinstall.h"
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

// Both writers and the printed summary take their sizes from these constants, so the two stores
// hold the same rows after a change here.
constexpr int kInvoices = 10000;
constexpr int kOthers = 20000;
constexpr int kReceipts = 2000;
constexpr int kLinesPerReceipt = 10;
constexpr std::int64_t kTotalCents = 100000; // 1,000.00 per invoice
constexpr std::int64_t kAllocatedCents = 12345; // 123.45 per allocation line
constexpr std::int32_t kBase = 80000;
// The period runs over offsets 100 to 300 of the 365 that dateOf gives, both ends included. So
// there are documents before it, which go to the brought forward sum, and documents after it,
// which must be left out.
constexpr std::int32_t kFirst = kBase + 100;
constexpr std::int32_t kLast = kBase + 300;

// Zero-padded to six digits, so text order is number order: 42 gives IV000042.
QString invoiceNo(int i)
{
    return QStringLiteral("IV%1").arg(i, 6, 10, QLatin1Char('0'));
}
QString receiptNo(int r)
{
    return QStringLiteral("OR%1").arg(r, 6, 10, QLatin1Char('0'));
}
// Dates repeat after 365 serials: serial 364 gives kBase + 364 and serial 365 gives kBase again.
// Receipts pass r * 7, so receipt 53 has serial 371 and falls on kBase + 6.
std::int32_t dateOf(int serial)
{
    return kBase + serial % 365;
}
// The busy account's invoice that allocation line `n` pays.
int paidBy(long n)
{
    return int((n * 7919) % kInvoices);
}

// One way of writing the rows: a header (code, number, account, date) and a line (item, paid
// document, cents) of the last header.
struct Writer {
    // Both functions return false when the row could not be written, which ends writeRows at once.
    std::function<bool(const char *, const QString &, const QString &, std::int32_t)> header;
    std::function<bool(int, const QString &, std::int64_t)> line;
};

// Feeds the same rows in the same order to whichever writer it is given. A header call must come
// before its lines, as a line carries no document number of its own.
bool writeRows(const Writer &w)
{
    for (int i = 0; i < kInvoices; ++i)
        if (!w.header("ARB", invoiceNo(i), QStringLiteral("BUSY"), dateOf(i)) || !w.line(1, QString(), kTotalCents))
            return false;
    // Numbering goes on from kInvoices, so these documents never share a number with the busy
    // account's. They spread over 997 accounts, A0 to A996.
    for (int i = 0; i < kOthers; ++i)
        if (!w.header("ARB", invoiceNo(kInvoices + i), QStringLiteral("A%1").arg(i % 997), dateOf(i))
            || !w.line(1, QString(), kTotalCents))
            return false;
    long n = 0;
    for (int r = 0; r < kReceipts; ++r) {
        // Item 1 holds the receipt's total, the sum of the ten allocation lines that follow.
        if (!w.header("ARR", receiptNo(r), QStringLiteral("BUSY"), dateOf(r * 7))
            || !w.line(1, QString(), kAllocatedCents * kLinesPerReceipt))
            return false;
        // Allocations take items 11 to 20. Items above 10 are what marks an allocation, both in
        // the DRCR choice in fill and in the bare sum. The counter n runs on across receipts, so
        // paidBy sees 0 to 19,999.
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
    // One transaction covers all the rows, and the commit is reached only when writeRows has
    // succeeded.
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
        // The header's buffer still holds the last document inserted, as it is cleared only when
        // the next header begins. That is where a line gets its document's number.
        les.TRAN_NO = let.TRAN_NO;
        les.ITEMNO = std::int16_t(item);
        // On an allocation line this code goes with PROD_CODE to name the paid document, an
        // invoice, so it is ARB on a receipt's lines too.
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
    // The clock stops before the figures are turned into cents, so only the query itself is timed.
    r.ns = clock.nsecsElapsed();
    // Amounts become whole cents, so main can compare them with the bare sums exactly.
    r.broughtForward = std::int64_t(a.broughtForward.rounded(2).scaled());
    // The last row carries the running balance at the end of the period. With no rows in the
    // period, the balance is what was brought forward.
    r.balance = a.activity.empty() ? r.broughtForward : std::int64_t(a.activity.back().balance.rounded(2).scaled());
    r.rows = long(a.activity.size());
    r.outstanding = long(a.outstanding.size());
    for (const kmtrade::AccountActivityRow &row : a.outstanding)
        r.outstandingCents += std::int64_t((row.debit - row.credit).rounded(2).scaled());
    return r;
}

// The same walk by hand: the account's headers by (account, number), each document's total line
// and allocated sum, each receipt's first two lines; then the rows in date order.
Result runBare(const QString &folder)
{
    Result r;
    sqlite3 *db = baresql::openBare(folder);
    if (!db)
        return r;
    // Each index serves one of the statements below: letrans_acc walks the account in number
    // order, letxsub_tran finds a line by document and item, and letxsub_src finds the allocations
    // to an invoice.
    exec(db,
        "CREATE TABLE letrans(tran_no INTEGER PRIMARY KEY, src TEXT, doc_no TEXT, acc TEXT, doc_date INT);"
        "CREATE INDEX letrans_src ON letrans(src, doc_no); CREATE INDEX letrans_acc ON letrans(acc, doc_no);"
        "CREATE TABLE letxsub(tran_no INT, itemno INT, src TEXT, prod TEXT, amount INT);"
        "CREATE UNIQUE INDEX letxsub_tran ON letxsub(tran_no, itemno);"
        "CREATE INDEX letxsub_src ON letxsub(src, prod);");
    // Without one transaction around the inserts, SQLite would commit each row on its own.
    exec(db, "BEGIN");
    sqlite3_stmt *ih = nullptr, *il = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO letrans VALUES(?, ?, ?, ?, ?)", -1, &ih, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO letxsub VALUES(?, ?, 'ARB', ?, ?)", -1, &il, nullptr);
    long serial = 0;
    Writer w;
    w.header = [&](const char *code, const QString &number, const QString &account, std::int32_t date) {
        sqlite3_bind_int64(ih, 1, ++serial);
        // SQLITE_STATIC makes SQLite keep the pointer without copying. That holds here because
        // writeRows passes string literals.
        sqlite3_bind_text(ih, 2, code, -1, SQLITE_STATIC);
        bindText(ih, 3, number);
        bindText(ih, 4, account);
        sqlite3_bind_int64(ih, 5, date);
        const bool ok = sqlite3_step(ih) == SQLITE_DONE;
        // A stepped statement must be reset before its parameters can be bound again for the next
        // row.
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

    sqlite3_stmt *docs = nullptr, *line = nullptr, *allocated = nullptr;
    sqlite3_prepare_v2(db, "SELECT tran_no, src, doc_no, doc_date FROM letrans WHERE acc = ?1 ORDER BY acc, doc_no", -1,
        &docs, nullptr);
    sqlite3_prepare_v2(db, "SELECT amount FROM letxsub WHERE tran_no = ?1 AND itemno = ?2", -1, &line, nullptr);
    // Counts only allocations by documents dated up to the end of the period, so an invoice paid
    // later is still open. COALESCE turns the null sum of an unpaid invoice into 0.
    sqlite3_prepare_v2(db,
        "SELECT COALESCE(SUM(l.amount), 0) FROM letxsub l JOIN letrans h ON h.tran_no = l.tran_no "
        "WHERE l.src = ?1 AND l.prod = ?2 AND l.itemno > 10 AND h.src IN ('ARR', 'ARO') AND h.doc_date <= ?3",
        -1, &allocated, nullptr);
    // A missing line counts as 0. The receipts here have no item 2, so their second lookup adds
    // nothing.
    const auto lineAmount = [&](std::int64_t tranNo, int item) {
        sqlite3_bind_int64(line, 1, tranNo);
        sqlite3_bind_int(line, 2, item);
        const std::int64_t a = sqlite3_step(line) == SQLITE_ROW ? sqlite3_column_int64(line, 0) : 0;
        sqlite3_reset(line);
        return a;
    };
    struct Row {
        std::int32_t date;
        QString number;
        std::int64_t change;
    };
    // Timed the second time, once its pages and statements are in, as the query is.
    for (int pass = 0; pass < 2; ++pass) {
        // Starts from zero again, or the second pass would add its sums to those of the first.
        r = Result {};
        std::vector<Row> rows;
        QElapsedTimer clock;
        clock.start();
        bindText(docs, 1, QStringLiteral("BUSY"));
        while (sqlite3_step(docs) == SQLITE_ROW) {
            const std::int32_t date = sqlite3_column_int(docs, 3);
            // Skips rather than stops, because the walk is in number order and earlier dates may
            // still follow.
            if (date > kLast)
                continue;
            const std::int64_t tranNo = sqlite3_column_int64(docs, 0);
            const QString number = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(docs, 2)));
            std::int64_t change = 0;
            if (QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(docs, 1))) == "ARR") {
                // A receipt lowers the balance by its total, here 123,450 cents.
                change = -(lineAmount(tranNo, 1) + lineAmount(tranNo, 2));
            } else {
                // An invoice raises the balance by its full total. Its allocations affect only
                // what is outstanding, since the receipts already lower the balance themselves.
                change = lineAmount(tranNo, 1);
                sqlite3_bind_text(allocated, 1, "ARB", -1, SQLITE_STATIC);
                bindText(allocated, 2, number);
                sqlite3_bind_int64(allocated, 3, kLast);
                const std::int64_t a = sqlite3_step(allocated) == SQLITE_ROW ? sqlite3_column_int64(allocated, 0) : 0;
                sqlite3_reset(allocated);
                // Invoices dated before the period count here too, as long as something is open:
                // 100,000 cents less two allocations of 12,345 leaves 75,310.
                if (change - a != 0) {
                    ++r.outstanding;
                    r.outstandingCents += change - a;
                }
            }
            // Day kFirst - 1 still goes into the brought forward sum, while kFirst itself makes a
            // row.
            if (date < kFirst)
                r.broughtForward += change;
            else
                rows.push_back({ date, number, change });
        }
        // The index gives number order, so the rows need sorting by date, then by number without
        // regard to case. The sort is within the timed part.
        std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
            return a.date != b.date ? a.date < b.date : a.number.compare(b.number, Qt::CaseInsensitive) < 0;
        });
        r.balance = r.broughtForward;
        for (const Row &row : rows)
            r.balance += row.change;
        r.ns = clock.nsecsElapsed();
        r.rows = long(rows.size());
        // Ends the walk so that the next pass can bind the account and start from the first
        // document.
        sqlite3_reset(docs);
    }
    // The statements go first, since sqlite3_close refuses to close a connection that still has
    // unfinalized ones.
    for (sqlite3_stmt *s : { docs, line, allocated })
        sqlite3_finalize(s);
    sqlite3_close(db);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    const BenchInstallation bench;
    QCoreApplication app(argc, argv);
    using namespace kmdata;
    // The paths must be set before fill opens the tables.
    GV2_FP_LETRANS = bench.data + QStringLiteral("letrans.tps");
    GV2_FP_LETXSUB = bench.data + QStringLiteral("letxsub.tps");
    GV2_FP_WLETRANS = bench.data + QStringLiteral("wletrans.tps");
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
    // The timings mean something only if both sides did the same work, so any difference in rows,
    // sums or open invoices makes the run fail.
    if (query.rows != bare.rows || query.broughtForward != bare.broughtForward || query.balance != bare.balance
        || query.outstanding != bare.outstanding || query.outstandingCents != bare.outstandingCents) {
        std::fprintf(stderr,
            "results differ: rows %ld/%ld, B/F %lld/%lld, balance %lld/%lld, open %ld/%ld (%lld/%lld)\n", query.rows,
            bare.rows, static_cast<long long>(query.broughtForward), static_cast<long long>(bare.broughtForward),
            static_cast<long long>(query.balance), static_cast<long long>(bare.balance), query.outstanding,
            bare.outstanding, static_cast<long long>(query.outstandingCents),
            static_cast<long long>(bare.outstandingCents));
        return 1;
    }
    return 0;
}
