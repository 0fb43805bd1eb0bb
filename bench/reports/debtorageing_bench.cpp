// The debtor ageing work file over 100,000 receivables documents (80,000 invoices of 1,000 accounts and
// 20,000 receipts allocating 40,000 lines): through the builder, and with bare SQLite computing the same
// outstanding amounts into a work table in one statement. Given a test server (--km-server=FILE) the
// builder runs again with the installation there, beside its SQLite figure.

#include "bench/benchmust.h"
#include "bench/slices.h"
#include "bench/baresqlite.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/wfile04.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/store/connection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/receivables/debtorageing.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace
{

using baresql::bindText;
using baresql::exec;

// These sizes give each account 80 invoices and 20 receipts. Both loaders, fill and runBare, read
// them, so the two sides always hold the same documents.
constexpr int kAccounts = 1000;
constexpr int kInvoices = 80000;
constexpr int kReceipts = 20000;
constexpr int kLinesPerReceipt = 2;
constexpr rt::Date kFirstDate = 80000; // the documents' dates spread over a year from here
// Document dates end at kFirstDate + 364, so an as-at date 400 days on takes in every invoice and
// every receipt.
constexpr rt::Date kAsAt = kFirstDate + 400;

// The zero padding makes text order equal number order, which the account ranges rely on: A0000 to
// A0999 covers all 1,000 accounts.
QString accountCode(int a)
{
    return QStringLiteral("A%1").arg(a, 4, 10, QLatin1Char('0'));
}
// Allocation lines name their invoice by this text, so headers and lines must both build it here:
// invoice 7 is IV000007.
QString invoiceNo(int i)
{
    return QStringLiteral("IV%1").arg(i, 6, 10, QLatin1Char('0'));
}
// Invoice i: its account, date, terms and total (in cents).
QString invoiceAccount(int i)
{
    return accountCode(i % kAccounts);
}
rt::Date invoiceDate(int i)
{
    return kFirstDate + i % 365;
}
int invoiceTerms(int i)
{
    // Terms cycle through 0, 15, 30 and 45.
    return (i % 4) * 15;
}
std::int64_t invoiceCents(int i)
{
    // Small invoices are 2500 cents; the others run from 10000 to 24400 (96 * 150 on top). Every
    // allocation but the 2500 one goes to a larger invoice, so none is ever overpaid.
    return i % 5 == 0 ? 2500 : 10000 + (i % 97) * 150; // a fifth small enough to be paid in full
}
// Allocation line n pays part of an invoice (some invoices are paid in full, most in part, many not).
int paidBy(long n)
{
    return int((n * 7919) % kInvoices);
}
std::int64_t allocatedCents(long n)
{
    return 2500 + (n % 5) * 1000;
}

using benchload::Slices;

// Loads the accounts one record at a time and the ledger by slices, all in one transaction. It
// returns false at the first failure, before the commit, and the caller then ends the program.
bool fill(abc::Context &ctx)
{
    using namespace kmdata;
    abc::FileManager &companies = Access_COMPANY(ctx);
    abc::FileManager &headers = Access_LETRANS(ctx);
    abc::FileManager &lines = Access_LETXSUB(ctx);
    for (abc::FileManager *fm : { &companies, &headers, &lines })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    store::Transaction tx(ctx.session());
    COMPANY_Record &com = COMPANY_RECORD(ctx);
    for (int a = 0; a < kAccounts; ++a) {
        companies.PRIMEFIELDS();
        com.ACC_CODE = accountCode(a);
        com.COMPANYNAME = QStringLiteral("Account %1").arg(a);
        com.SYSTEM1 = "N";
        if (!companies.insert().ok())
            return false;
    }
    // The ledger goes in by slices with serials of its own: on a server a record at a time with its
    // number drawn would take many times the ageing's own time.
    Slices headerRows(headers), lineRows(lines);
    LETRANS_Record &let = LETRANS_RECORD(ctx);
    LETXSUB_Record &les = LETXSUB_RECORD(ctx);
    // One sequence numbers all documents: invoices take 1 to 80,000 and receipts 80,001 to
    // 100,000. The lambda below reads it by reference, so a header must raise it before its lines
    // are added.
    std::int32_t serial = 0;
    // Writes a line of the current document. An empty number makes the invoice's own total line,
    // with no source module; otherwise the line is an allocation that points at an ARB invoice by
    // its number.
    const auto line = [&](std::int16_t item, const QString &number, std::int64_t cents) {
        lines.clearBuffer();
        les.TRAN_NO = serial;
        les.ITEMNO = item;
        les.SRC_MODULE = number.isEmpty() ? QString() : QStringLiteral("ARB");
        les.PROD_CODE = number;
        // Cents become a decimal with two places: 19300 is stored as 193.00.
        les.AMOUNT = rt::Decimal::fromScaled(cents, 2);
        les.FOREIGNAMOUNT = les.AMOUNT.value();
        return lineRows.add();
    };
    for (int i = 0; i < kInvoices; ++i) {
        headers.PRIMEFIELDS();
        let.TRAN_NO = ++serial;
        let.SRC_MODULE = "ARB";
        let.DOC_NO = invoiceNo(i);
        let.ACC_CODE = invoiceAccount(i);
        let.DOC_DATE = invoiceDate(i);
        let.TERMS = static_cast<std::int16_t>(invoiceTerms(i));
        // Item 1 carries the invoice total; the bare statement looks for it under that item
        // number.
        if (!headerRows.add() || !line(1, QString(), invoiceCents(i)))
            return false;
    }
    // Runs on across receipts and is not reset, so receipt r holds allocations 2r and 2r + 1.
    long n = 0;
    for (int r = 0; r < kReceipts; ++r) {
        headers.PRIMEFIELDS();
        let.TRAN_NO = ++serial;
        let.SRC_MODULE = "ARR";
        let.DOC_NO = QStringLiteral("OR%1").arg(r, 6, 10, QLatin1Char('0'));
        // The receipt's account need not be that of the invoice it pays: receipt 0 of A0000 pays
        // invoice 7919 of A0919. The bare statement matches on invoice number only.
        let.ACC_CODE = accountCode(r % kAccounts);
        let.DOC_DATE = kFirstDate + r % 365;
        if (!headerRows.add())
            return false;
        // Allocation items are numbered 11 and 12, because the bare statement counts only items
        // above 10 as allocations.
        for (int k = 0; k < kLinesPerReceipt; ++k, ++n)
            if (!line(std::int16_t(11 + k), invoiceNo(paidBy(n)), allocatedCents(n)))
                return false;
    }
    // Rows still waiting in a last, partly filled slice must be written before the commit, or the
    // ledger would end short.
    if (!headerRows.flush() || !lineRows.flush())
        return false;
    return tx.commit().ok();
}

// What a run is judged by: its time, and the row count and total in cents that must agree between
// the sides. It stays all zero when a run fails early, which the comparison in main then shows as
// a difference.
struct Result {
    qint64 ns = 0;
    long rows = 0;
    std::int64_t cents = 0;
};

// Times only the building of the work file. The rows are read back after the clock has been taken,
// to count and total them for the comparison.
Result runLayer(abc::Context &ctx, const QString &work)
{
    using namespace kmdata;
    Result r;
    // The work file gets its name before the builder or the reading below uses the table through
    // this context.
    ctx.setFileName(WFILE04::info(), work);
    AgeingOptions options;
    // Every account state and document kind is switched on and the range spans all accounts and
    // dates, so the builder filters out nothing that the bare statement would keep.
    options.active = options.inactive = options.blacklisted = options.rejected = options.closed = 1;
    options.invoices = options.cashSales = options.debitNotes = options.creditNotes = 1;
    options.columns = options.defaultColumns = 7;
    const DebtorRange range { accountCode(0), accountCode(kAccounts - 1), kFirstDate, kAsAt, kAsAt };
    report::Progress progress;
    report::RunContext run(progress);
    QElapsedTimer clock;
    clock.start();
    if (BuildDebtorAgeing(ctx, run, QStringLiteral("1"), options, range).isError())
        return r;
    r.ns = clock.nsecsElapsed();
    abc::FileManager &rows = Access_WFILE04(ctx);
    const WFILE04_Record &w = WFILE04_RECORD(ctx);
    std::int64_t count = 0;
    BENCH_MUST(rows.records(count));
    FileOrderRows stored;
    stored.reset(&rows, count);
    while (stored.next()) {
        ++r.rows;
        // All the amount columns are added together, so the total does not depend on which column
        // an invoice's age put it in. Rounding to two places before taking the scaled value gives
        // whole cents: 158.00 adds 15800.
        for (const auto &amount : w.AMOUNT)
            r.cents += static_cast<std::int64_t>(amount.value().rounded(2).scaled());
    }
    run.cleanup();
    return r;
}

// Loads the same documents into plain tables, with amounts as integer cents, then times one
// statement that computes the outstanding amounts. The tables, their indexes and the load stay
// outside the clock.
Result runBare(const QString &folder)
{
    Result r;
    sqlite3 *db = baresql::openBare(folder);
    if (!db)
        return r;
    exec(db,
        "CREATE TABLE letrans(tran_no INTEGER PRIMARY KEY, src TEXT, doc_no TEXT, acc TEXT, doc_date INT,"
        " terms INT);"
        "CREATE INDEX letrans_src ON letrans(src, doc_no); CREATE INDEX letrans_acc ON letrans(acc, doc_no);"
        "CREATE TABLE letxsub(tran_no INT, itemno INT, src TEXT, prod TEXT, amount INT);"
        "CREATE UNIQUE INDEX letxsub_tran ON letxsub(tran_no, itemno);"
        "CREATE INDEX letxsub_src ON letxsub(src, prod);"
        "CREATE TABLE work(acc TEXT, doc_no TEXT, doc_date INT, terms INT, amount INT);");
    exec(db, "BEGIN");
    sqlite3_stmt *ih = nullptr, *il = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO letrans VALUES(?, ?, ?, ?, ?, ?)", -1, &ih, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO letxsub VALUES(?, ?, ?, ?, ?)", -1, &il, nullptr);
    long serial = 0;
    // Raises the serial and writes one header. The statement is reset after each step so that it
    // can be bound again for the next row; the code may be bound as static because the callers
    // pass string literals.
    const auto header
        = [&](const char *code, const QString &number, const QString &account, rt::Date date, int terms) {
              sqlite3_bind_int64(ih, 1, ++serial);
              sqlite3_bind_text(ih, 2, code, -1, SQLITE_STATIC);
              bindText(ih, 3, number);
              bindText(ih, 4, account);
              sqlite3_bind_int64(ih, 5, date);
              sqlite3_bind_int(ih, 6, terms);
              sqlite3_step(ih);
              sqlite3_reset(ih);
          };
    const auto line = [&](int item, const QString &number, std::int64_t cents) {
        sqlite3_bind_int64(il, 1, serial);
        sqlite3_bind_int(il, 2, item);
        if (number.isEmpty())
            sqlite3_bind_text(il, 3, "", -1, SQLITE_STATIC);
        else
            sqlite3_bind_text(il, 3, "ARB", -1, SQLITE_STATIC);
        bindText(il, 4, number);
        sqlite3_bind_int64(il, 5, cents);
        sqlite3_step(il);
        sqlite3_reset(il);
    };
    // The same order and the same helper functions as fill, so serials, invoices and allocations
    // agree line by line with the other side.
    for (int i = 0; i < kInvoices; ++i) {
        header("ARB", invoiceNo(i), invoiceAccount(i), invoiceDate(i), invoiceTerms(i));
        line(1, QString(), invoiceCents(i));
    }
    long n = 0;
    for (int k = 0; k < kReceipts; ++k) {
        header("ARR", QStringLiteral("OR%1").arg(k, 6, 10, QLatin1Char('0')), accountCode(k % kAccounts),
            kFirstDate + k % 365, 0);
        for (int j = 0; j < kLinesPerReceipt; ++j, ++n)
            line(11 + j, invoiceNo(paidBy(n)), allocatedCents(n));
    }
    exec(db, "COMMIT");
    sqlite3_finalize(ih);
    sqlite3_finalize(il);

    sqlite3_stmt *build = nullptr;
    // An invoice's outstanding amount is its item 1 less the allocations of receipts dated up to
    // the as-at date. COALESCE matters for the half with no allocation: SUM over no rows is NULL,
    // the difference would be NULL too, and o > 0 would drop those invoices. Invoices paid in full
    // come to 0 and are left out.
    sqlite3_prepare_v2(db,
        "INSERT INTO work SELECT acc, doc_no, doc_date, terms, o FROM ("
        " SELECT h.acc, h.doc_no, h.doc_date, h.terms,"
        "  (SELECT amount FROM letxsub WHERE tran_no = h.tran_no AND itemno = 1)"
        "  - COALESCE((SELECT SUM(l.amount) FROM letxsub l JOIN letrans p ON p.tran_no = l.tran_no"
        "     WHERE l.src = h.src AND l.prod = h.doc_no AND l.itemno > 10 AND p.src IN ('ARR', 'ARO')"
        "     AND p.doc_date <= ?3), 0) AS o"
        " FROM letrans h WHERE h.src = 'ARB' AND h.acc BETWEEN ?4 AND ?5 AND h.doc_date BETWEEN ?1 AND ?2)"
        " WHERE o > 0",
        -1, &build, nullptr);
    QElapsedTimer clock;
    clock.start();
    // The transaction is opened and committed inside the clock, so the cost of making the work
    // rows durable counts; preparing the statement does not.
    exec(db, "BEGIN");
    sqlite3_bind_int64(build, 1, kFirstDate);
    sqlite3_bind_int64(build, 2, kAsAt);
    sqlite3_bind_int64(build, 3, kAsAt);
    bindText(build, 4, accountCode(0));
    bindText(build, 5, accountCode(kAccounts - 1));
    sqlite3_step(build);
    exec(db, "COMMIT");
    r.ns = clock.nsecsElapsed();
    sqlite3_finalize(build);
    sqlite3_stmt *sum = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*), COALESCE(SUM(amount), 0) FROM work", -1, &sum, nullptr);
    if (sqlite3_step(sum) == SQLITE_ROW) {
        r.rows = long(sqlite3_column_int64(sum, 0));
        r.cents = sqlite3_column_int64(sum, 1);
    }
    sqlite3_finalize(sum);
    // Every statement is finalized by now; sqlite3_close refuses to close a connection that still
    // has one open.
    sqlite3_close(db);
    return r;
}

// Makes the installation's ledger and builds the ageing on it.
Result layerRun(const testsupport::TempInstallation &installation)
{
    using namespace kmdata;
    // These are globals, so each call points the program at its own installation before the
    // context is made; main calls this again for the server.
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = installation.data();
    SETALLFILENAME();
    abc::Context ctx(kmdata::registry());
    if (!fill(ctx)) {
        std::fprintf(stderr, "cannot fill the ledger tables\n");
        std::exit(1);
    }
    // A server's fresh rows are marked committed by the first read of their pages, a cost SQLite
    // has not: the tables are settled after the load, as an office's tables are.
    for (abc::FileManager *fm : { &Access_COMPANY(ctx), &Access_LETRANS(ctx), &Access_LETXSUB(ctx) })
        if (fm->table()->server())
            BENCH_MUST(fm->table()->connection()->exec("VACUUM ANALYZE " + fm->table()->quotedName()));
    // The work file is named inside the installation's own folder, so the SQLite run and the
    // server run do not share one.
    return runLayer(ctx, installation.dir.path() + QStringLiteral("/w4.tmp"));
}

} // namespace

int main(int argc, char **argv)
{
    // The SQLite installation comes first, before the arguments can name a server.
    const testsupport::TempInstallation bench(testsupport::kBench);
    QCoreApplication app(argc, argv);
    const Result layer = layerRun(bench);
    const Result bare = runBare(bench.dir.path());
    const auto ms = [](qint64 ns) { return ns / 1e6; };
    std::printf("debtor ageing of %d documents with %d allocation lines: %ld outstanding\n", kInvoices + kReceipts,
        kReceipts * kLinesPerReceipt, layer.rows);
    std::printf("BuildDebtorAgeing, layer: %.1f ms\n", ms(layer.ns));
    std::printf("BuildDebtorAgeing, bare sqlite3 (one statement): %.1f ms\n", ms(bare.ns));
    benchaim::ratio("BuildDebtorAgeing", double(layer.ns) / 1e6, double(bare.ns) / 1e6, benchaim::kReport);
    // The times mean something only if both sides found the same debts, so a different row count
    // or total fails the run even though the figures are already printed.
    if (layer.rows != bare.rows || layer.cents != bare.cents) {
        std::fprintf(stderr, "results differ: %ld/%ld rows, %lld/%lld cents\n", layer.rows, bare.rows,
            static_cast<long long>(layer.cents), static_cast<long long>(bare.cents));
        return 1;
    }
    // Runs only when a test server was given. Its result is checked against the SQLite
    // installation's, which has by then agreed with the bare statement.
    if (!testsupport::testServerFile().isEmpty()) {
        const testsupport::TempInstallation server(testsupport::kBench);
        const Result there = layerRun(server);
        benchaim::ratioTo("server: BuildDebtorAgeing", double(there.ns) / 1e6, "sqlite", double(layer.ns) / 1e6, 2.0);
        if (there.rows != layer.rows || there.cents != layer.cents) {
            std::fprintf(stderr, "server results differ: %ld/%ld rows, %lld/%lld cents\n", there.rows, layer.rows,
                static_cast<long long>(there.cents), static_cast<long long>(layer.cents));
            return 1;
        }
    }
    return 0;
}
