// The bank book of a bank holding 1% of 100,000 ledger transactions spread over ten banks: the
// list's first screen (the headers of the bank's codes read in date order with the total line
// tested in the same statement, the shown rows' total lines by one more), against bare sqlite3
// running the plain join; and the reconciliation of that bank (its lines joined to their headers,
// a slice at a time) against the bare join of lines and headers. Given a test server
// (--km-server=FILE) both run again with the installation there, beside the SQLite figures and bare
// libpq running the plain joins there.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "bench/serverbare.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/gledger.h"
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
#include "trade/bank/bankbook.h"
#include "trade/bank/bankbookwindows.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTableView>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace
{

constexpr int kBanks = 10;

QString bank(int i)
{
    // Every 100th transaction is the small bank's; the rest go round nine others.
    return i % 100 == 0 ? QStringLiteral("SMALL") : QStringLiteral("BANK%1").arg(i % (kBanks - 1));
}

bool fill(abc::Context &context, int transactions)
{
    using namespace kmdata;
    abc::FileManager &ledger = Access_GLEDGER(context);
    abc::FileManager &headers = Access_LETRANS(context);
    abc::FileManager &lines = Access_LETXSUB(context);
    for (abc::FileManager *f : { &ledger, &headers, &lines })
        if (!GV_CHKOPEN.OPENFILE(*f).ok())
            return false;
    store::Transaction unit(context.session());
    auto &led = GLEDGER_RECORD(context);
    for (int b = 0; b < kBanks; ++b) {
        ledger.PRIMEFIELDS();
        led.GLED_CODE = b == 0 ? QStringLiteral("SMALL") : bank(b);
        led.NAME = b == 0 ? QStringLiteral("AAA SMALL BANK") : QStringLiteral("BANK %1").arg(b);
        led.MARKING = "Y";
        led.LEVEL = 1;
        if (!ledger.insert().ok())
            return false;
    }
    auto &let = LETRANS_RECORD(context);
    auto &les = LETXSUB_RECORD(context);
    const char *codes[] = { "BNK", "ARR", "CPM", "ARB" };
    for (int i = 0; i < transactions; ++i) {
        headers.PRIMEFIELDS();
        let.SRC_MODULE = codes[i % 4 == 3 && i % 100 != 0 ? 3 : i % 3];
        let.DOC_NO = QStringLiteral("D%1").arg(i, 8, 10, QLatin1Char('0'));
        let.REF_NO = QStringLiteral("C%1").arg((i * 7919) % 100000, 6, 10, QLatin1Char('0'));
        let.DOC_DATE = rt::Date(80000 + i % 365);
        let.OID = QStringLiteral("OB%1").arg(i, 28, 10, QLatin1Char('0'));
        if (!headers.insert().ok())
            return false;
        const std::int32_t tranNo = let.TRAN_NO;
        for (std::int16_t item : { std::int16_t(1), std::int16_t(11) }) {
            lines.PRIMEFIELDS();
            les.TRAN_NO = tranNo;
            les.ITEMNO = item;
            les.SRC_MODULE = let.SRC_MODULE.str();
            les.GLED_CODE = item == 1 ? bank(i) : QStringLiteral("INCOME");
            les.DRCR = item == 1 ? "D" : "C";
            les.AMOUNT = rt::Decimal(100 + i % 50);
            les.SYSTEM9 = rt::Decimal(100 + i % 50);
            if (!lines.insert().ok())
                return false;
        }
    }
    return unit.commit().ok();
}

struct Bare {
    double list = -1, reconciliation = -1;
    int listRows = 0, lines = 0;
};

Bare bare(const QString &dbPath, int screen)
{
    Bare out;
    sqlite3 *db = baresql::openReadOnly(dbPath);
    if (!db)
        return out;
    sqlite3_stmt *list = nullptr, *recon = nullptr;
    const bool prepared = sqlite3_prepare_v2(db,
                              "SELECT h.* FROM letrans h LEFT JOIN letxsub l ON l.tran_no = h.tran_no AND l.itemno = 1 "
                              "WHERE h.src_module IN ('BNK', 'CPM', 'ARR') AND h.purge = 0 AND (l.gled_code IS NULL "
                              "OR RTRIM(l.gled_code) = '' OR l.gled_code = ?1 COLLATE KMNOCASE) "
                              "ORDER BY h.doc_date, h.doc_no COLLATE KMNOCASE, h.rowid LIMIT ?2",
                              -1, &list, nullptr)
            == SQLITE_OK
        && sqlite3_prepare_v2(db,
               "SELECT l.*, h.doc_date, h.doc_no, h.ref_no FROM letxsub l JOIN letrans h ON h.tran_no = l.tran_no "
               "WHERE l.gled_code = ?1 COLLATE KMNOCASE ORDER BY l.gled_code COLLATE KMNOCASE, l.rowid",
               -1, &recon, nullptr)
            == SQLITE_OK;
    if (prepared) {
        QElapsedTimer t;
        t.start();
        sqlite3_bind_text(list, 1, "SMALL", -1, SQLITE_STATIC);
        sqlite3_bind_int(list, 2, screen);
        while (sqlite3_step(list) == SQLITE_ROW)
            ++out.listRows;
        out.list = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        sqlite3_bind_text(recon, 1, "SMALL", -1, SQLITE_STATIC);
        while (sqlite3_step(recon) == SQLITE_ROW)
            ++out.lines;
        out.reconciliation = double(t.nsecsElapsed()) / 1e6;
    }
    for (sqlite3_stmt *s : { list, recon })
        sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// The same plain joins by bare libpq on the server folder `data`, each the best of five runs;
// nothing for a folder in SQLite files.
Bare bareOnServer(const QString &data, int screen)
{
    Bare out;
    PGconn *c = serverbare::connect(data);
    if (!c)
        return out;
    const std::string list = "SELECT h.* FROM letrans h LEFT JOIN letxsub l ON l.\"TRAN_NO\" = h.\"TRAN_NO\" AND "
                             "l.\"ITEMNO\" = 1 WHERE h.\"SRC_MODULE\" IN ('BNK', 'CPM', 'ARR') AND h.\"PURGE\" = 0 "
                             "AND (l.\"GLED_CODE\" IS NULL OR RTRIM(l.\"GLED_CODE\") = '' OR "
        + serverbare::key("l.GLED_CODE", "SMALL") + ") ORDER BY h.\"DOC_DATE\", h.\"DOC_NO__k\", h.rowid LIMIT "
        + std::to_string(screen);
    const std::string recon = "SELECT l.*, h.\"DOC_DATE\", h.\"DOC_NO\", h.\"REF_NO\" FROM letxsub l JOIN letrans h ON "
                              "h.\"TRAN_NO\" = l.\"TRAN_NO\" WHERE "
        + serverbare::key("l.GLED_CODE", "SMALL") + " ORDER BY l.rowid";
    out.list = serverbare::best([&] { out.listRows = int(serverbare::rows(c, list)); });
    out.reconciliation = serverbare::best([&] { out.lines = int(serverbare::rows(c, recon)); });
    PQfinish(c);
    return out;
}

// The bank book's first screen and the small bank's reconciliation on the installation's folder
// `data`, filled first; rows -1 when it cannot be.
struct Figures {
    int rows = -1;
    size_t open = 0;
    double list = 0, reconciling = 0;
    Bare server; // bare libpq there, on the server
};

Figures measure(const QString &data, int transactions)
{
    Figures f;
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = data;
    SETALLFILENAME();
    {
        abc::Context context(kmdata::registry());
        if (!fill(context, transactions)) {
            std::printf("could not write the transactions\n");
            return f;
        }
    }
    benchargs::settle(data);
    ui::WindowContext window;
    QElapsedTimer t;
    t.start();
    auto list = kmtrade::makeBrowseBankRegister(window);
    if (!list->open())
        return f;
    auto *table = list->window()->findChild<QTableView *>();
    f.rows = table ? table->model()->rowCount() : 0;
    f.list = double(t.nsecsElapsed()) / 1e6;
    list->close();

    t.restart();
    const kmtrade::Reconciliation r
        = kmtrade::loadReconciliation(kmsys::records(window), QStringLiteral("SMALL"), 90000, 999912);
    f.reconciling = double(t.nsecsElapsed()) / 1e6;
    f.open = r.open.size();
    f.server = bareOnServer(data, f.rows);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the book is read there too.
    QString server = benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int transactions = benchargs::size(argc, argv, 1, 1000, 100000);
    server = benchargs::serverUpTo(server, transactions);
    testsupport::TempInstallation bench(testsupport::kBench);
    const QString data = bench.data();
    const Figures ours = measure(data, transactions);
    if (ours.rows < 0)
        return 1;
    const int rows = ours.rows;
    const Bare b = bare(data + QStringLiteral("kestrova.db"), rows);
    std::printf("transactions: %d over %d banks; the small bank's first screen: %d rows (bare sqlite3: %d)\n",
        transactions, kBanks, rows, b.listRows);
    std::printf("bank book opened, first screen read: %.1f ms\n", ours.list);
    std::printf("bare sqlite3, the same rows by the plain join: %.1f ms\n", b.list);
    baresql::printRatio("bank book, first screen", ours.list, b.list, benchaim::kListScreen);
    std::printf("reconciliation loaded, %zu open lines: %.1f ms\n", ours.open, ours.reconciling);
    std::printf("bare sqlite3, the bank's lines joined to their headers (%d): %.1f ms\n", b.lines, b.reconciliation);
    baresql::printRatio("bank reconciliation", ours.reconciling, b.reconciliation, benchaim::kListScreen);
    if (!(rows > 0 && rows == b.listRows && int(ours.open) == b.lines))
        return 1;
    if (server.isEmpty())
        return 0;
    // The same transactions with the installation on the server, beside the SQLite figures.
    const auto there = benchargs::serverInstallation(server);
    const Figures theirs = measure(there->data(), transactions);
    benchaim::ratioTo("server: bank book, first screen", theirs.list, "sqlite", ours.list, 2.0);
    benchaim::ratioTo("server: bank reconciliation", theirs.reconciling, "sqlite", ours.reconciling, 2.0);
    std::printf("server, bare libpq by the plain joins: the first screen (%d rows), %.1f ms; the bank's lines with "
                "their headers (%d), %.1f ms\n",
        theirs.server.listRows, theirs.server.list, theirs.server.lines, theirs.server.reconciliation);
    if (theirs.rows != ours.rows || theirs.open != ours.open) {
        std::fprintf(stderr, "the server's book differs from SQLite's: %d rows, %zu open lines\n", theirs.rows,
            theirs.open);
        return 1;
    }
    return 0;
}
