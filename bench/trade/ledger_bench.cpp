// The outstanding amounts of a busy account's invoices among 100,000 receivables documents
// settled by 300,000 receipt lines: through the receivables-document class and with bare SQLite
// on the same rows.

#include "bench/baresqlite.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/wletrans.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/documents/ardocument.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <cstdio>

namespace
{

using baresql::bindText;
using baresql::exec;

// 7919 shares no factor with this count, so settledBy() reaches each invoice once per 100,000
// lines, and the 300,000 lines give each invoice exactly three allocations. The spread stays even
// only while the line total is a multiple of this count.
constexpr int kInvoices = 100000;
constexpr int kReceipts = 30000;
constexpr int kLinesPerReceipt = 10; // 300,000 allocation lines
constexpr int kBusyEvery = 50; // every 50th invoice is the busy account's: 2,000 of them

// Zero padding to six digits makes text order equal number order: 50 gives IV000050, which sorts
// ahead of IV000100.
QString invoiceNo(int i)
{
    return QStringLiteral("IV%1").arg(i, 6, 10, QLatin1Char('0'));
}
// Invoices 0, 50, 100 and so on belong to the busy account. The others take their account from the
// remainder by 997, so invoice 998 goes to A1.
QString accountOf(int i)
{
    return i % kBusyEvery == 0 ? QStringLiteral("BUSY") : QStringLiteral("A%1").arg(i % 997);
}
// The invoice that allocation line `n` settles.
int settledBy(long n)
{
    return int((n * 7919) % kInvoices);
}
// Three allocations leave 100,000 - 3 x 12,345 = 62,965 cents open, or 629.65 per invoice. Over
// the 2,000 busy invoices that makes 125,930,000 cents.
constexpr std::int64_t kTotalCents = 100000; // 1,000.00 per invoice
constexpr std::int64_t kAllocatedCents = 12345; // 123.45 per allocation

// Writes the rows through the file managers in one transaction. A failed open or insert returns
// false before the commit, and main() then stops without measuring.
bool fill(abc::Context &ctx)
{
    using namespace kmdata;
    abc::FileManager &headers = Access_LETRANS(ctx);
    abc::FileManager &lines = Access_LETXSUB(ctx);
    for (abc::FileManager *fm : { &headers, &lines })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    store::Transaction tx(ctx.session());
    LETRANS_Record &let = LETRANS_RECORD(ctx);
    LETXSUB_Record &les = LETXSUB_RECORD(ctx);
    // Does not set TRAN_NO. Callers read it from the shared record after the insert, so they must
    // use or copy it before the next header clears the buffer.
    const auto header = [&](const QString &code, const QString &number, const QString &account, int serial) {
        headers.clearBuffer();
        let.SRC_MODULE = code;
        let.DOC_NO = number;
        let.ACC_CODE = account;
        let.DOC_DATE = 80000 + serial % 365;
        let.OID = code + number;
        return headers.insert().ok();
    };
    // The module is ARB on receipt lines too: together with PROD_CODE it names the invoice being
    // settled, not the document that holds the line.
    const auto line = [&](std::int32_t tranNo, std::int16_t item, const QString &number, std::int64_t cents) {
        lines.clearBuffer();
        les.TRAN_NO = tranNo;
        les.ITEMNO = item;
        les.SRC_MODULE = "ARB";
        les.PROD_CODE = number;
        // Built from whole cents, 12345 with two decimals being 123.45, so no floating-point value
        // enters the amounts.
        les.AMOUNT = rt::Decimal::fromScaled(cents, 2);
        les.FOREIGNAMOUNT = rt::Decimal::fromScaled(cents, 2);
        return lines.insert().ok();
    };
    // The || runs header() first, so let.TRAN_NO already belongs to this invoice when it is passed
    // to line(). Item 1 holds the invoice total.
    for (int i = 0; i < kInvoices; ++i)
        if (!header(QStringLiteral("ARB"), invoiceNo(i), accountOf(i), i)
            || !line(let.TRAN_NO, 1, QString(), kTotalCents))
            return false;
    // Runs on across the receipts from 0 to 299,999. Restarting it for each receipt would settle
    // the same ten invoices over and over.
    long n = 0;
    for (int r = 0; r < kReceipts; ++r) {
        // Receipts get no account, so the walk over the busy account does not meet them.
        if (!header(QStringLiteral("ARR"), QStringLiteral("OR%1").arg(r, 6, 10, QLatin1Char('0')), QString(), r))
            return false;
        const std::int32_t receipt = let.TRAN_NO;
        // Allocations take items 11 to 20. The bare query relies on this when it sums items above
        // 10 and leaves out the total in item 1.
        for (int k = 0; k < kLinesPerReceipt; ++k, ++n)
            if (!line(receipt, std::int16_t(11 + k), invoiceNo(settledBy(n)), kAllocatedCents))
                return false;
    }
    return tx.commit().ok();
}

// What one side measured. main() compares the count and the sum, so a time is not accepted for a
// side that read different rows.
struct Result {
    qint64 ns = 0;
    long documents = 0;
    std::int64_t outstandingCents = 0;
};

// Through the class: the account's invoices in ACC_INV_KEY order, each one's outstanding amount.
Result runLayer(abc::Context &ctx)
{
    using namespace kmdata;
    Result r;
    // Constructed and initialised before the clock starts, which keeps this setup out of the
    // figure.
    CARDOCUMENT doc(ctx);
    doc.INIT(GV_CSYSTEM);
    abc::FileManager &headers = Access_LETRANS(ctx);
    LETRANS_Record &let = LETRANS_RECORD(ctx);
    QElapsedTimer clock;
    clock.start();
    headers.clearBuffer();
    let.ACC_CODE = "BUSY";
    // This fixes where the walk starts, not where it ends. The loop stops itself at the first
    // document of another account, or when next() fails.
    headers.setFrom(headers.info().keyIndex("ACC_INV_KEY"), 1);
    while (headers.next().ok() && let.ACC_CODE.str() == u"BUSY") {
        const ArOutstanding open = doc.outstanding(let.TRAN_NO, let.SRC_MODULE.str(), let.DOC_NO.str());
        // Summing whole cents keeps the total exact, so main() can compare the two sides with a
        // plain inequality.
        r.outstandingCents += static_cast<std::int64_t>(open.amount.rounded(2).scaled());
        ++r.documents;
    }
    r.ns = clock.nsecsElapsed();
    return r;
}

// The same rows and queries by hand.
Result runBare(const QString &folder)
{
    Result r;
    sqlite3 *db = baresql::openBare(folder);
    if (!db)
        return r;
    // letrans_acc serves both the account filter and the order of the walk, and letxsub_src finds
    // the lines settling one invoice without scanning the 400,000 rows.
    exec(db,
        "CREATE TABLE letrans(tran_no INTEGER PRIMARY KEY, src TEXT, doc_no TEXT, acc TEXT, doc_date INT);"
        "CREATE INDEX letrans_src ON letrans(src, doc_no); CREATE INDEX letrans_acc ON letrans(acc, doc_no);"
        "CREATE TABLE letxsub(tran_no INT, itemno INT, src TEXT, prod TEXT, amount INT, foreign_amount INT);"
        "CREATE UNIQUE INDEX letxsub_tran ON letxsub(tran_no, itemno);"
        "CREATE INDEX letxsub_src ON letxsub(src, prod);");
    // One transaction round the load; otherwise SQLite would commit after each insert.
    exec(db, "BEGIN");
    sqlite3_stmt *ih = nullptr, *il = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO letrans VALUES(?, ?, ?, ?, ?)", -1, &ih, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO letxsub VALUES(?, ?, 'ARB', ?, ?, ?)", -1, &il, nullptr);
    // Shared by the two lambdas: header() advances it and line() reads it, so lines must be
    // written straight after their own header.
    long serial = 0;
    const auto header = [&](const char *code, const QString &number, const QString &account) {
        sqlite3_bind_int64(ih, 1, ++serial);
        sqlite3_bind_text(ih, 2, code, -1, SQLITE_STATIC);
        bindText(ih, 3, number);
        bindText(ih, 4, account);
        sqlite3_bind_int64(ih, 5, 80000 + serial % 365);
        sqlite3_step(ih);
        sqlite3_reset(ih);
    };
    const auto line = [&](int item, const QString &number, std::int64_t cents) {
        sqlite3_bind_int64(il, 1, serial);
        sqlite3_bind_int(il, 2, item);
        bindText(il, 3, number);
        // Amounts are stored in hundredths of a cent: 12,345 cents becomes 1,234,500. The read
        // loop divides by 100 again.
        sqlite3_bind_int64(il, 4, cents * 100);
        sqlite3_bind_int64(il, 5, cents * 100);
        sqlite3_step(il);
        sqlite3_reset(il);
    };
    for (int i = 0; i < kInvoices; ++i) {
        header("ARB", invoiceNo(i), accountOf(i));
        line(1, QString(), kTotalCents);
    }
    long n = 0;
    for (int k = 0; k < kReceipts; ++k) {
        header("ARR", QStringLiteral("OR%1").arg(k, 6, 10, QLatin1Char('0')), QString());
        for (int j = 0; j < kLinesPerReceipt; ++j, ++n)
            line(11 + j, invoiceNo(settledBy(n)), kAllocatedCents);
    }
    exec(db, "COMMIT");
    sqlite3_finalize(ih);
    sqlite3_finalize(il);

    sqlite3_stmt *docs = nullptr, *total = nullptr, *allocated = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT tran_no, src, doc_no FROM letrans WHERE acc = ?1 ORDER BY acc, doc_no", -1, &docs, nullptr);
    sqlite3_prepare_v2(db, "SELECT amount FROM letxsub WHERE tran_no = ?1 AND itemno = 1", -1, &total, nullptr);
    // COALESCE turns the NULL sum of an invoice without allocations into 0. The join keeps lines
    // whose own document is an ARR or ARO, whatever invoice they name.
    sqlite3_prepare_v2(db,
        "SELECT COALESCE(SUM(l.amount), 0) FROM letxsub l JOIN letrans h ON h.tran_no = l.tran_no "
        "WHERE l.src = ?1 AND l.prod = ?2 AND l.itemno > 10 AND h.src IN ('ARR', 'ARO')",
        -1, &allocated, nullptr);
    // The statements are already prepared, so the clock covers binding, stepping and adding up.
    QElapsedTimer clock;
    clock.start();
    bindText(docs, 1, QStringLiteral("BUSY"));
    while (sqlite3_step(docs) == SQLITE_ROW) {
        sqlite3_bind_int64(total, 1, sqlite3_column_int64(docs, 0));
        const std::int64_t t = sqlite3_step(total) == SQLITE_ROW ? sqlite3_column_int64(total, 0) : 0;
        sqlite3_reset(total);
        // The text belongs to the docs statement and lasts only until that is stepped again, so
        // SQLite is told to take its own copy.
        sqlite3_bind_text(
            allocated, 1, reinterpret_cast<const char *>(sqlite3_column_text(docs, 1)), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(
            allocated, 2, reinterpret_cast<const char *>(sqlite3_column_text(docs, 2)), -1, SQLITE_TRANSIENT);
        const std::int64_t a = sqlite3_step(allocated) == SQLITE_ROW ? sqlite3_column_int64(allocated, 0) : 0;
        sqlite3_reset(allocated);
        // For one invoice: (10,000,000 - 3,703,500) / 100 = 62,965 cents.
        r.outstandingCents += (t - a) / 100;
        ++r.documents;
    }
    r.ns = clock.nsecsElapsed();
    for (sqlite3_stmt *s : { docs, total, allocated })
        sqlite3_finalize(s);
    sqlite3_close(db);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    const testsupport::TempInstallation bench(testsupport::kBench);
    QCoreApplication app(argc, argv);
    using namespace kmdata;
    // The file names must be in place before fill() opens the tables.
    GV2_FP_LETRANS = bench.data() + QStringLiteral("letrans.tps");
    GV2_FP_LETXSUB = bench.data() + QStringLiteral("letxsub.tps");
    GV2_FP_WLETRANS = bench.data() + QStringLiteral("wletrans.tps");
    abc::Context ctx(kmdata::registry());
    if (!fill(ctx)) {
        std::fprintf(stderr, "cannot fill the ledger tables\n");
        return 1;
    }
    const Result layer = runLayer(ctx);
    const Result bare = runBare(bench.dir.path());
    const auto ms = [](qint64 ns) { return ns / 1e6; };
    std::printf("outstanding amounts of %ld invoices of one account among %d documents and %d allocation lines\n",
        layer.documents, kInvoices + kReceipts, kReceipts * kLinesPerReceipt);
    std::printf("CARDOCUMENT outstanding, layer: %.1f ms\n", ms(layer.ns));
    std::printf("CARDOCUMENT outstanding, bare sqlite3: %.1f ms\n", ms(bare.ns));
    benchaim::ratio("CARDOCUMENT outstanding", double(layer.ns) / 1e6, double(bare.ns) / 1e6, benchaim::kBulk);
    // The times are printed first, but a difference in documents or cents still makes the run
    // fail.
    if (layer.documents != bare.documents || layer.outstandingCents != bare.outstandingCents) {
        std::fprintf(stderr, "results differ: %ld/%ld documents, %lld/%lld cents\n", layer.documents, bare.documents,
            static_cast<long long>(layer.outstandingCents), static_cast<long long>(bare.outstandingCents));
        return 1;
    }
    return 0;
}
