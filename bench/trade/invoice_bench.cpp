// 100,000 posted customer invoices and 50 that are not, each with its total line: the invoice
// list's first screen of its "Not lock" tab (headers read by key, the shown rows' total lines and
// accounts by one statement), against bare sqlite3 on a warm connection reading the headers that
// are not posted by the posted-flag key (the two ranges either side of "Y"), sorting that handful by
// date and number, and reading each shown row's total line by its key; and against the same read by
// the key that holds the documents not locked. The screen is read again on 1,000,000 invoices (a
// second number on the command line sets it), whose first screen should take the time a second
// list on the smaller table takes: only the shown invoices get their total line there, the others'
// being of no use to the tab. Given a test server (--km-server=FILE) the screen is read again with
// the installation there, beside the SQLite figure.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "bench/tabchange.h"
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
#include "sys/setallfilename.h"
#include "tests/support/installation.h"
#include "trade/ledger/invoicewindows.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTabBar>
#include <QTableView>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace
{

// The timed tab change again, warm (the last screen read).
double warmChange = -1;

bool fill(abc::Context &context, int documents, int open, bool everyLine = true)
{
    using namespace kmdata;
    abc::FileManager &headers = Access_LETRANS(context);
    abc::FileManager &lines = Access_LETXSUB(context);
    if (!GV_CHKOPEN.OPENFILE(headers).ok() || !GV_CHKOPEN.OPENFILE(lines).ok())
        return false;
    store::Transaction unit(context.session());
    auto &let = LETRANS_RECORD(context);
    auto &les = LETXSUB_RECORD(context);
    const int every = std::max(1, documents / open);
    for (int i = 0; i < documents; ++i) {
        headers.PRIMEFIELDS();
        let.SRC_MODULE = "ARB";
        let.DOC_NO = QStringLiteral("IV%1").arg(i, 7, 10, QLatin1Char('0'));
        let.ACC_CODE = QStringLiteral("A%1").arg(i % 500, 5, 10, QLatin1Char('0'));
        let.DOC_DATE = rt::Date(80000 + i / 40);
        let.POSTED = i % every == every / 2 ? "N" : "Y";
        let.OID = QStringLiteral("O%1").arg(i, 31, 10, QLatin1Char('0'));
        if (headers.insert())
            return false;
        if (!everyLine && let.POSTED == "Y")
            continue;
        lines.PRIMEFIELDS();
        les.TRAN_NO = let.TRAN_NO;
        les.ITEMNO = 1;
        les.SRC_MODULE = "ARB";
        les.GLED_CODE = "1010";
        les.DESC = "Invoice";
        les.AMOUNT = rt::Decimal(100 + i % 900);
        les.FOREIGNAMOUNT = rt::Decimal(100 + i % 900);
        if (lines.insert())
            return false;
    }
    return unit.commit().ok();
}

// The posted-flag key's read (the two ranges either side of "Y", the handful sorted), or with
// `unposted` the read of the key that holds the documents not locked, in order.
double barePage(const QString &dbPath, int rows, bool unposted = false)
{
    sqlite3 *db = baresql::openReadOnly(dbPath);
    if (!db)
        return -1;
    sqlite3_stmt *s = nullptr;
    sqlite3_stmt *total = nullptr;
    const char *sql = unposted
        ? "SELECT * FROM letrans INDEXED BY letrans__unposted_key WHERE \"POSTED\" <> 'Y' "
          "AND src_module = 'ARB' COLLATE KMNOCASE AND purge = 0 "
          "ORDER BY src_module COLLATE KMNOCASE, purge, doc_date, doc_no COLLATE KMNOCASE, rowid LIMIT ?1"
        : "SELECT * FROM letrans INDEXED BY letrans__post_key WHERE (posted COLLATE KMNOCASE < 'Y' OR posted COLLATE KMNOCASE > 'Y') "
          "AND src_module = 'ARB' COLLATE KMNOCASE AND purge = 0 "
          "ORDER BY doc_date, doc_no COLLATE KMNOCASE, rowid LIMIT ?1";
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(db, "SELECT * FROM letxsub WHERE tran_no = ?1 AND itemno = 1", -1, &total, nullptr)
            != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        sqlite3_finalize(total);
        sqlite3_finalize(s);
        sqlite3_close(db);
        return -1;
    }
    baresql::printPlan(db, sql);
    const int tranColumn = std::max(0, baresql::columnNamed(s, "tran_no"));
    const auto run = [&] {
        sqlite3_reset(s);
        sqlite3_bind_int(s, 1, rows);
        int n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            sqlite3_bind_int64(total, 1, sqlite3_column_int64(s, tranColumn));
            if (sqlite3_step(total) == SQLITE_ROW)
                ++n;
            sqlite3_reset(total);
        }
        return n;
    };
    const double ms = baresql::warmTimed(run);
    sqlite3_finalize(total);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return ms;
}

// The "Not lock" tab's first screen on the installation in `data`, filled first (with `documents`
// above 0): its time and rows, -1 ms when the list cannot be read.
std::pair<double, int> notLockedScreen(const QString &data, int documents, bool everyLine = true)
{
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = data;
    // The list names the account of each row, so every table has its file.
    SETALLFILENAME();
    if (documents > 0) {
        abc::Context context(kmdata::registry());
        if (!fill(context, documents, 50, everyLine)) {
            std::printf("could not write the documents\n");
            return { -1, 0 };
        }
    }
    benchargs::settle(data);
    ui::WindowContext window;
    auto list = kmtrade::makeBrowseArInvoice(window, QStringLiteral("ARB"));
    if (!list->open()) {
        std::printf("the invoice list did not open\n");
        return { -1, 0 };
    }
    auto *tabs = list->window()->findChild<QTabBar *>();
    auto *view = list->window()->findChild<QTableView *>(QStringLiteral("List"));
    if (!tabs || !view)
        return { -1, 0 };
    QElapsedTimer t;
    t.start();
    tabs->setCurrentIndex(3);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const int rows = view->model()->rowCount();
    // The same change warm, as the bare read is timed.
    warmChange = benchtab::warmTabChange(tabs, view, 0, 3);
    list->close();
    return { ms, rows };
}

} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the list is read there too.
    QString server = benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int documents = benchargs::size(argc, argv, 1, 100, 100000);
    server = benchargs::serverUpTo(server, documents);
    testsupport::TempInstallation bench(testsupport::kBench);
    const QString data = bench.data();
    const auto [ours, rows] = notLockedScreen(data, documents);
    if (ours < 0)
        return 1;
    const double warm = warmChange;
    const double bare = barePage(data + QStringLiteral("kestrova.db"), std::max(1, rows));
    const double bareKey = barePage(data + QStringLiteral("kestrova.db"), std::max(1, rows), true);
    std::printf("documents: %d (not locked rows on the first screen: %d)\n", documents, rows);
    std::printf("invoice list, first screen of the \"Not lock\" tab: %.1f ms\n", ours);
    benchaim::under("invoice list, \"Not lock\" tab, first screen", ours, benchaim::kFirstScreenMs);
    baresql::printRatio("invoice list, \"Not lock\" tab, against the posted-flag key, warm", ours, bare,
        benchaim::kListScreen);
    baresql::printRatio("invoice list, \"Not lock\" tab, against the key of the documents not locked, warm", ours,
        bareKey, benchaim::kListScreen);
    baresql::printRatio("invoice list, \"Not lock\" tab changed again warm, against the posted-flag key, warm", warm,
        bare, benchaim::kListScreen);
    if (rows <= 0)
        return 1;
    const int large = benchargs::size(argc, argv, 2, 0, 1000000);
    if (large > documents) {
        // The first list of the program pays for what any first window does: the larger table is
        // set against a second list on the smaller one, each then a list like any other.
        const double again = notLockedScreen(data, 0).first;
        std::printf("invoice list, \"Not lock\" tab, first screen of a second list at %d documents: %.1f ms\n",
            documents, again);
        testsupport::TempInstallation big(testsupport::kBench);
        const auto [bigMs, bigRows] = notLockedScreen(big.data(), large, false);
        if (bigMs < 0 || bigRows != rows)
            return 1;
        std::printf("documents: %d\n", large);
        const QByteArray at = QByteArray("invoice list, \"Not lock\" tab, first screen at ") + QByteArray::number(large)
            + " documents";
        benchaim::under(at.constData(), bigMs, benchaim::kFirstScreenMs);
        baresql::printRatio(QByteArray(at + ", against the posted-flag key, warm").constData(), bigMs,
            barePage(big.data() + QStringLiteral("kestrova.db"), rows), benchaim::kListScreen);
        // The same time whatever the table's size; the half over it is the noise of one reading.
        benchaim::ratioTo(QByteArray(at + ", against a second list at " + QByteArray::number(documents)).constData(),
            bigMs, "the smaller table's", again, 1.5);
    }
    // The same rows with the installation on the server, beside the SQLite figure.
    return benchargs::screenOnServer(server, "server: invoice list, \"Not lock\" tab, first screen", ours, rows,
        [&](const QString &there) { return notLockedScreen(there, documents); });
}
