// 100,000 purchase orders of one line each, ten of them cancelled: the purchase-order list's first
// screen of its "Cancelled" tab (with each row's amount from its lines), against bare sqlite3
// reading the same rows by the same index on a warm connection. One figure per line. Given a test server
// (--km-server=FILE) the screen is read again with the installation there, beside the SQLite figure.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "bench/tabchange.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/pur_sub.h"
#include "data/dictionary/tables/purord.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "tests/support/installation.h"
#include "trade/purchases/purchasewindows.h"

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

bool fill(abc::Context &context, int orders)
{
    using namespace kmdata;
    abc::FileManager &headers = Access_PURORD(context);
    abc::FileManager &lines = Access_PUITEM(context);
    if (!GV_CHKOPEN.OPENFILE(headers).ok() || !GV_CHKOPEN.OPENFILE(lines).ok())
        return false;
    store::Transaction unit(context.session());
    auto &pur = PURORD_RECORD(context);
    auto &pui = PUITEM_RECORD(context);
    const int every = std::max(1, orders / 10);
    for (int i = 1; i <= orders; ++i) {
        headers.PRIMEFIELDS();
        pur.TRAN_NO = i;
        pur.PO_NO = QStringLiteral("PO%1").arg(i, 6, 10, QLatin1Char('0'));
        pur.ACC_CODE = QStringLiteral("V%1").arg(i % 500, 4, 10, QLatin1Char('0'));
        pur.CLR = i % every == every / 2 ? "L" : i % 3 == 0 ? "C" : "N";
        if (headers.insert())
            return false;
        lines.clearBuffer();
        pui.TRAN_NO = i;
        pui.NUM = 1;
        pui.PROD_CODE = "P1";
        pui.QNTY = 2;
        pui.EXTENDED = i;
        if (lines.insert())
            return false;
    }
    return unit.commit().ok();
}

double barePage(const QString &dbPath, int rows)
{
    sqlite3 *db = baresql::openReadOnly(dbPath);
    if (!db)
        return -1;
    // Warm, as the window's connection is: once untimed, then timed.
    const char *sql = "SELECT * FROM purord WHERE clr = 'L' COLLATE KMNOCASE AND src_module = 'POR' COLLATE KMNOCASE "
                      "ORDER BY clr COLLATE KMNOCASE, src_module COLLATE KMNOCASE, po_no COLLATE KMNOCASE, rowid "
                      "LIMIT ?1";
    sqlite3_stmt *s = baresql::prepare(db, sql);
    const auto run = [&] {
        sqlite3_reset(s);
        sqlite3_bind_int(s, 1, rows);
        int n = 0;
        while (s && sqlite3_step(s) == SQLITE_ROW)
            ++n;
        return n;
    };
    const double ms = baresql::warmTimed(run);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return ms;
}

// The list's first screen of its tab on the installation's folder `data`, filled first: its time and
// rows, -1 ms when the list cannot be read.
std::pair<double, int> cancelledScreen(const QString &data, int orders)
{
    kmdata::GV2_FP_PURORD = data + QStringLiteral("purord.tps");
    kmdata::GV2_FP_PUITEM = data + QStringLiteral("puitem.tps");
    kmdata::GV2_FP_PUR_SUB = data + QStringLiteral("pur_sub.tps");
    kmdata::GV2_FP_COMPANY = data + QStringLiteral("company.tps");
    kmdata::GV2_FP_COM_DO = data + QStringLiteral("com_do.tps");
    kmdata::GV2_FP_PRODUCT = data + QStringLiteral("product.tps");
    {
        abc::Context context(kmdata::registry());
        if (!fill(context, orders)) {
            std::printf("could not write the orders\n");
            return { -1, 0 };
        }
    }
    benchargs::settle(data);

    ui::WindowContext window;
    auto list = kmtrade::makeBrowsePurchaseOrder(window);
    if (!list->open()) {
        std::printf("the purchase-order list did not open\n");
        return { -1, 0 };
    }
    auto *tabs = list->window()->findChild<QTabBar *>();
    auto *view = list->window()->findChild<QTableView *>(QStringLiteral("List"));
    if (!tabs || !view)
        return { -1, 0 };
    QElapsedTimer t;
    t.start();
    tabs->setCurrentIndex(6);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const int rows = view->model()->rowCount();
    // The same change warm, as the bare read is timed.
    warmChange = benchtab::warmTabChange(tabs, view, 0, 6);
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
    const int orders = benchargs::size(argc, argv, 1, 10, 100000);
    server = benchargs::serverUpTo(server, orders);
    testsupport::TempInstallation bench(testsupport::kBench);
    const QString data = bench.data();
    const auto [ours, rows] = cancelledScreen(data, orders);
    if (ours < 0)
        return 1;
    const double bare = barePage(data + QStringLiteral("kestrova.db"), std::max(1, rows));
    std::printf("orders: %d (cancelled rows on the first screen: %d)\n", orders, rows);
    std::printf("purchase-order list, first screen of the \"Cancelled\" tab: %.1f ms\n", ours);
    benchaim::under("purchase order list, \"Cancelled\" tab, first screen", ours, benchaim::kFirstScreenMs);
    baresql::printRatio("purchase order list, \"Cancelled\" tab against the same rows by the same index, warm", ours, bare, benchaim::kListScreen);
    baresql::printRatio("purchase order list, \"Cancelled\" tab changed again warm, against the same rows by the same index, warm", warmChange, bare, benchaim::kListScreen);
    if (rows <= 0)
        return 1;
    // The same rows with the installation on the server, beside the SQLite figure.
    return benchargs::screenOnServer(server, "server: purchase order list, \"Cancelled\" tab, first screen", ours, rows,
        [&](const QString &there) { return cancelledScreen(there, orders); });
}
