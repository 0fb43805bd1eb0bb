// The quick insertion of a receipt for an account with 10,000 open invoices among 50,000
// receivables documents settled by 20,000 receipt lines: the window's list filled (the account's
// headers once by ACC_INV_KEY, each one's total line and one indexed allocated sum), against bare
// sqlite3 running the same queries on the same database file. Given a test server (--km-server=FILE)
// the list is filled again with the installation there, beside the SQLite figures.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchmust.h"
#include "bench/benchserver.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"
#include "trade/ledger/receipts.h"
#include "trade/ledger/receiptwindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace
{

constexpr int kEvery = 5; // every 5th document is the busy account's
constexpr int kReceipts = 2000;
constexpr int kLinesPerReceipt = 10;

// Padding to seven digits keeps text order equal to number order below ten million: 42 becomes
// IV0000042. The receipt lines name the invoices they settle through this same function, so the
// two spellings agree.
QString invoiceNo(int i)
{
    return QStringLiteral("IV%1").arg(i, 7, 10, QLatin1Char('0'));
}

// Writes invoices first, then receipts, then the empty receipt NEW, whose TRAN_NO goes back
// through `receipt`. All rows share one transaction, committed at the very end; the first failed
// insert returns false before that commit and leaves `receipt` untouched.
bool fill(abc::Context &context, int documents, std::int64_t &receipt)
{
    using namespace kmdata;
    abc::FileManager &headers = Access_LETRANS(context);
    abc::FileManager &lines = Access_LETXSUB(context);
    if (!GV_CHKOPEN.OPENFILE(headers).ok() || !GV_CHKOPEN.OPENFILE(lines).ok())
        return false;
    store::Transaction unit(context.session());
    auto &let = LETRANS_RECORD(context);
    auto &les = LETXSUB_RECORD(context);
    // PRIMEFIELDS() runs before the assignments, so the values set here are the ones inserted.
    // After a successful call the callers read the new header's number from let.TRAN_NO, which
    // holds until the next header is written.
    const auto header = [&](const char *code, const QString &number, const QString &account, int serial) {
        headers.PRIMEFIELDS();
        let.SRC_MODULE = code;
        let.DOC_NO = number;
        let.ACC_CODE = account;
        let.DOC_DATE = rt::Date(80000 + serial % 365);
        // Serials start again at 0 for each code, so the code inside the OID keeps invoice 0 and
        // receipt 0 apart. One letter, three letters of code and 28 digits make 32 characters.
        let.OID = QStringLiteral("O%1%2").arg(QLatin1String(code)).arg(serial, 28, 10, QLatin1Char('0'));
        return headers.insert().ok();
    };
    // Item 1 is a document's total line, a debit without a settled number. Items from 11 up are
    // credits whose SRC_MODULE and PROD_CODE name the invoice they settle, which is how the
    // allocated sum in bareFill() finds them.
    const auto line = [&](std::int32_t tranNo, std::int16_t item, const QString &number, int amount) {
        lines.PRIMEFIELDS();
        les.TRAN_NO = tranNo;
        les.ITEMNO = item;
        les.SRC_MODULE = "ARB";
        les.PROD_CODE = number;
        les.GLED_CODE = "1010";
        les.DRCR = item == 1 ? "D" : "C";
        les.AMOUNT = rt::Decimal(amount);
        les.FOREIGNAMOUNT = rt::Decimal(amount);
        return lines.insert().ok();
    };
    for (int i = 0; i < documents; ++i) {
        const QString account = i % kEvery == 0 ? QStringLiteral("BUSY") : QStringLiteral("A%1").arg(i % 997);
        // The || evaluates left to right, so let.TRAN_NO is read after the header's insert and
        // ties the total line to that header.
        if (!header("ARB", invoiceNo(i), account, i) || !line(let.TRAN_NO, 1, QString(), 1000))
            return false;
    }
    long n = 0;
    for (int r = 0; r < kReceipts; ++r) {
        if (!header("ARR", QStringLiteral("OR%1").arg(r, 6, 10, QLatin1Char('0')), QStringLiteral("BUSY"), r))
            return false;
        const std::int32_t tranNo = let.TRAN_NO;
        for (int k = 0; k < kLinesPerReceipt; ++k, ++n)
            if (!line(tranNo, std::int16_t(11 + k), invoiceNo(int((n * 7919) % documents)), 1))
                return false;
    }
    // The receipt being entered, with its bank line.
    if (!header("ARR", QStringLiteral("NEW"), QStringLiteral("BUSY"), kReceipts) || !line(let.TRAN_NO, 1, QString(), 0))
        return false;
    receipt = let.TRAN_NO;
    return unit.commit().ok();
}

// Finds a column's position in a SELECT * result, so the table's column order need not be known.
// The stored name is lowercased before comparing, so `name` must be given in lower case. A name
// that isn't there yields 0, which is also the first column's position.
int column(sqlite3_stmt *s, const char *name)
{
    for (int c = 0; c < sqlite3_column_count(s); ++c)
        if (QByteArray(sqlite3_column_name(s, c)).toLower() == name)
            return c;
    return 0;
}

// The same rows by hand: the account's headers by the same index, each one's total line and
// allocated sum joined to the receipts' headers.
double bareFill(const QString &dbPath, long &documents)
{
    sqlite3 *db = baresql::openReadOnly(dbPath);
    if (!db)
        return -1;
    sqlite3_stmt *docs = nullptr, *total = nullptr, *allocated = nullptr;
    // The && chain stops at the first statement that fails to prepare. The remaining pointers stay
    // null, which sqlite3_finalize() accepts, so one cleanup path serves both outcomes.
    const bool prepared = sqlite3_prepare_v2(db,
                              "SELECT * FROM letrans WHERE acc_code = ?1 COLLATE KMNOCASE "
                              "ORDER BY acc_code COLLATE KMNOCASE, doc_no COLLATE KMNOCASE, rowid",
                              -1, &docs, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT * FROM letxsub WHERE tran_no = ?1 AND itemno = 1", -1, &total, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v2(db,
               "SELECT COALESCE(SUM(l.amount), 0), COALESCE(SUM(CASE WHEN l.foreignamount <> 0 THEN l.foreignamount "
               "ELSE l.amount END), 0) FROM letxsub l JOIN letrans h ON h.tran_no = l.tran_no "
               "WHERE l.src_module = ?1 COLLATE KMNOCASE AND l.prod_code = ?2 COLLATE KMNOCASE AND l.itemno > 10 "
               "AND h.src_module IN ('ARR', 'ARO')",
               -1, &allocated, nullptr)
            == SQLITE_OK;
    // The clock starts after the statements are prepared and is read before they are finalized, so
    // the figure holds binding, stepping and reading.
    QElapsedTimer t;
    t.start();
    documents = 0;
    if (prepared) {
        sqlite3_bind_text(docs, 1, "BUSY", -1, SQLITE_STATIC);
        const int tran = column(docs, "tran_no"), code = column(docs, "src_module"), number = column(docs, "doc_no");
        // The account's receipts come back from this query too, as they are headers of BUSY like
        // the invoices; the test of the code below passes over them.
        while (sqlite3_step(docs) == SQLITE_ROW) {
            const QByteArray c(reinterpret_cast<const char *>(sqlite3_column_text(docs, code)));
            if (c.trimmed() != "ARB")
                continue;
            sqlite3_bind_int64(total, 1, sqlite3_column_int64(docs, tran));
            const std::int64_t amount = sqlite3_step(total) == SQLITE_ROW ? sqlite3_column_int64(total, 0) : 0;
            // A stepped statement must be reset before it can be bound again, so both inner
            // statements are reset on each turn of the loop.
            sqlite3_reset(total);
            sqlite3_bind_text(allocated, 1, c.constData(), -1, SQLITE_TRANSIENT);
            // The text belongs to the current row of `docs`; SQLITE_TRANSIENT makes SQLite take
            // its own copy, so the binding doesn't depend on that buffer.
            sqlite3_bind_text(
                allocated, 2, reinterpret_cast<const char *>(sqlite3_column_text(docs, number)), -1, SQLITE_TRANSIENT);
            const std::int64_t paid = sqlite3_step(allocated) == SQLITE_ROW ? sqlite3_column_int64(allocated, 0) : 0;
            sqlite3_reset(allocated);
            if (amount != paid || amount == 0)
                ++documents;
        }
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    for (sqlite3_stmt *s : { docs, total, allocated })
        sqlite3_finalize(s);
    sqlite3_close(db);
    return prepared ? ms : -1;
}

// The quick insertion's list filled and the open documents read on the installation's folder `data`,
// filled first; rows -1 when it cannot be.
struct Figures {
    // Stays -1 until the list has been counted, which tells a failed run from a list that opened
    // with no rows.
    int rows = -1;
    double list = 0, reading = 0;
    std::size_t open = 0;
};

// Works through process-wide settings, so a second call for another folder must set them again
// before it opens a context. An early return leaves rows at -1, which main() takes as failure on
// SQLite and as a difference on the server.
Figures measure(const QString &data, int documents)
{
    Figures f;
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = data;
    SETALLFILENAME();
    std::int64_t receipt = 0;
    {
        // The inner block ends the writing context before the data is settled and the window opens
        // its own records.
        abc::Context context(kmdata::registry());
        if (!fill(context, documents, receipt)) {
            std::printf("could not write the documents\n");
            return f;
        }
    }

    benchargs::settle(data);
    ui::WindowContext window;
    abc::Context &db = kmsys::records(window);
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    BENCH_MUST(GV_CHKOPEN.OPENFILE(headers));
    headers.clearBuffer();
    // The quick insertion is given just the window, so the receipt it adds to is made current in
    // that window's records first.
    kmdata::LETRANS_RECORD(db).TRAN_NO = std::int32_t(receipt);
    if (!headers.fetch("TRAN_NO_KEY").ok())
        return f;
    ui::ScriptedWindows windows;
    QElapsedTimer t;
    // The handler must be in place before the window opens. It reads the clock first, so counting
    // the rows isn't part of the figure, then presses Cancel so nothing is chosen.
    windows.on(QStringLiteral("ReceiptQuickInsertItem"), [&](ui::WindowManager &w) {
        f.list = double(t.nsecsElapsed()) / 1e6;
        if (auto *list = qobject_cast<QTreeWidget *>(w.control(QStringLiteral("Documents"))))
            f.rows = list->topLevelItemCount();
        w.press(QStringLiteral("Cancel"));
    });
    t.start();
    kmtrade::ReceiptQuickInsertItem(window);
    // The reading is timed by a separate call after the quick insertion has returned; it isn't cut
    // out of the list's own time.
    QElapsedTimer r;
    r.start();
    f.open = kmtrade::openDocuments(db, QStringLiteral("BUSY")).size();
    f.reading = double(r.nsecsElapsed()) / 1e6;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the list is filled there too.
    QString server = benchargs::takeServer(argc, argv);
    // Qt picks its platform plugin when the QApplication is constructed, so the variable has to be
    // set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int documents = benchargs::size(argc, argv, 1, 100, 50000);
    server = benchargs::serverUpTo(server, documents);
    testsupport::TempInstallation bench(testsupport::kBench);
    const QString data = bench.data();
    const Figures ours = measure(data, documents);
    if (ours.rows < 0)
        return 1;
    const int rows = ours.rows;
    const double reading = ours.reading;
    const std::size_t open = ours.open;
    long bareRows = 0;
    const double bare = bareFill(data + QStringLiteral("kestrova.db"), bareRows);
    std::printf("documents: %d, of the account: %d open in the list (bare sqlite3: %ld)\n", documents + kReceipts, rows,
        bareRows);
    std::printf("quick insertion, list filled: %.1f ms\n", ours.list);
    std::printf("of it the open documents read (%zu): %.1f ms\n", open, reading);
    std::printf("bare sqlite3, the same headers by the same index, total lines and allocated sums: %.1f ms\n", bare);
    benchaim::ratio("receipt list of the account's open invoices", ours.list, bare, benchaim::kListScreen);
    // The two counts must agree and be above zero. If the bare database can't be opened or its
    // statements can't be prepared, bareRows is 0 and the run ends here as failed.
    if (!(rows > 0 && rows == bareRows))
        return 1;
    if (server.isEmpty())
        return 0;
    // The same documents with the installation on the server, beside the SQLite figures.
    const auto there = benchargs::serverInstallation(server);
    const Figures theirs = measure(there->data(), documents);
    benchaim::ratioTo("server: receipt list of the account's open invoices", theirs.list, "sqlite", ours.list, 2.0);
    benchaim::ratioTo("server: the open documents read", theirs.reading, "sqlite", ours.reading, 2.0);
    // The exit status depends on the counts, not on the ratios printed above: a slower server
    // still returns 0, a different number of rows or open documents returns 1.
    if (theirs.rows != rows || theirs.open != open) {
        std::fprintf(stderr, "the server's list differs from SQLite's: %d rows, %zu open\n", theirs.rows, theirs.open);
        return 1;
    }
    return 0;
}
