// 100,000 posted customer invoices and 50 that are not, each with its total line: the invoice
// list's first screen of its "Not lock" tab (headers read by key, one total line per shown row),
// against bare sqlite3 reading the same headers by the same index and the same total lines.
#include "bench/baresqlite.h"
#include "bench/benchinstall.h"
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

// Measures how quickly the invoice list shows a tab whose few matching rows are scattered through
// a large ledger. fill() writes the documents, main opens the list without a display and times the
// switch of tab, and barePage() then repeats the read on the same database file. The number of
// rows the list showed becomes the bare query's limit, so the list has to run first.
bool fill(abc::Context &context, int documents, int open)
{
    using namespace kmdata;
    abc::FileManager &headers = Access_LETRANS(context);
    abc::FileManager &lines = Access_LETXSUB(context);
    if (!GV_CHKOPEN.OPENFILE(headers).ok() || !GV_CHKOPEN.OPENFILE(lines).ok())
        return false;
    store::Transaction unit(context.session());
    auto &let = LETRANS_RECORD(context);
    auto &les = LETXSUB_RECORD(context);
    // The spacing of unposted documents: 100,000 / 50 = 2000. The lower bound of 1 keeps the
    // modulo below valid when there are fewer documents than open ones; open itself must not be
    // zero.
    const int every = std::max(1, documents / open);
    for (int i = 0; i < documents; ++i) {
        headers.PRIMEFIELDS();
        let.SRC_MODULE = "ARB";
        let.DOC_NO = QStringLiteral("IV%1").arg(i, 7, 10, QLatin1Char('0'));
        let.ACC_CODE = QStringLiteral("A%1").arg(i % 500, 5, 10, QLatin1Char('0'));
        // Forty consecutive documents share a date, so 100,000 of them span 2,500 days.
        let.DOC_DATE = rt::Date(80000 + i / 40);
        // With a spacing of 2000 this picks 1000, 3000 and so on up to 99000, which is 50
        // documents spread evenly instead of sitting together at one end.
        let.POSTED = i % every == every / 2 ? "N" : "Y";
        let.OID = QStringLiteral("O%1").arg(i, 31, 10, QLatin1Char('0'));
        // insert() tests true on an error, so this branch is the failure.
        if (headers.insert())
            return false;
        lines.PRIMEFIELDS();
        // Taken from the header's buffer after its insert, which is when the serial is known.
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

// Returns milliseconds, or -1 when the database can't be opened or no header with a total line was
// read.
double barePage(const QString &dbPath, int rows)
{
    sqlite3 *db = baresql::openReadOnly(dbPath);
    if (!db)
        return -1;
    QElapsedTimer t;
    // Opening the file is not timed, but preparing both statements is.
    t.start();
    sqlite3_stmt *s = nullptr;
    sqlite3_stmt *total = nullptr;
    // SQLite uses an index on a text column only when the collations agree, hence KMNOCASE in the
    // conditions and the sort. The row id settles ties between equal dates and numbers.
    const char *sql = "SELECT * FROM letrans WHERE src_module = 'ARB' COLLATE KMNOCASE AND purge = 0 "
                      "AND posted <> 'Y' COLLATE KMNOCASE "
                      "ORDER BY doc_date, doc_no COLLATE KMNOCASE, rowid LIMIT ?1";
    int n = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "SELECT * FROM letxsub WHERE tran_no = ?1 AND itemno = 1", -1, &total, nullptr)
            == SQLITE_OK) {
        sqlite3_bind_int(s, 1, rows);
        // SELECT * leaves the column's position to the table, so it is looked up by name, ignoring
        // case.
        const int tranColumn = [&] {
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                if (QByteArray(sqlite3_column_name(s, c)).toLower() == "tran_no")
                    return c;
            return 0;
        }();
        while (sqlite3_step(s) == SQLITE_ROW) {
            sqlite3_bind_int64(total, 1, sqlite3_column_int64(s, tranColumn));
            if (sqlite3_step(total) == SQLITE_ROW)
                ++n;
            // The statement must be reset before the next header's serial can be bound.
            sqlite3_reset(total);
        }
    }
    // Finalizing a null statement does nothing, so this also holds when a prepare failed.
    sqlite3_finalize(total);
    sqlite3_finalize(s);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    return n > 0 ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to precede the QApplication, which chooses its platform plugin when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A count below 100, or text that atoi reads as 0, becomes 100.
    const int documents = argc > 1 ? std::max(100, std::atoi(argv[1])) : 100000;
    BenchInstallation bench;
    const QString data = bench.data;
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = data;
    // The list names the account of each row, so every table has its file.
    SETALLFILENAME();
    {
        // The inner scope ends this context before the list opens.
        abc::Context context(kmdata::registry());
        if (!fill(context, documents, 50)) {
            std::printf("could not write the documents\n");
            return 1;
        }
    }

    ui::WindowContext window;
    auto list = kmtrade::makeBrowseArInvoice(window, QStringLiteral("ARB"));
    if (!list->open()) {
        std::printf("the invoice list did not open\n");
        return 1;
    }
    auto *tabs = list->window()->findChild<QTabBar *>();
    auto *view = list->window()->findChild<QTableView *>(QStringLiteral("List"));
    if (!tabs || !view)
        return 1;
    QElapsedTimer t;
    t.start();
    // The tab bar signals the change inside this call, so work the list does directly in response
    // is timed; anything it defers is not.
    tabs->setCurrentIndex(3);
    const double ours = double(t.nsecsElapsed()) / 1e6;
    // Read while the list is still open, since it sets the limit for barePage().
    const int rows = view->model()->rowCount();
    list->close();
    const double bare = barePage(data + QStringLiteral("kestrova.db"), std::max(1, rows));
    std::printf("documents: %d (not locked rows on the first screen: %d)\n", documents, rows);
    std::printf("invoice list, first screen of the \"Not lock\" tab: %.1f ms\n", ours);
    std::printf("bare sqlite3, the same headers by the same index with their total lines: %.1f ms\n", bare);
    std::printf("ratio %.1f\n", bare > 0 ? ours / bare : 0.0);
    // An empty first screen counts as a failure, because then nothing was measured.
    return rows > 0 ? 0 : 1;
}
