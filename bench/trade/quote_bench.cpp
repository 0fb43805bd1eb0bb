// 100,000 quotations, ten of them declined: the quotation list's first screen of its "Declined" tab,
// against bare sqlite3 reading the same rows by the same index on a warm connection. One figure per line. Given a test server
// (--km-server=FILE) the screen is read again with the installation there, beside the SQLite figure.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "bench/tabchange.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/squoitem.h"
#include "data/dictionary/tables/squote.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "tests/support/installation.h"
#include "trade/sales/quotewindows.h"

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

constexpr int kDeclinedTab = 6;

bool fill(abc::Context &context, int quotations)
{
    using namespace kmdata;
    abc::FileManager &file = Access_SQUOTE(context);
    abc::FileManager &accounts = Access_COMPANY(context);
    if (!GV_CHKOPEN.OPENFILE(file).ok() || !GV_CHKOPEN.OPENFILE(accounts).ok())
        return false;
    store::Transaction unit(context.session());
    auto &com = COMPANY_RECORD(context);
    for (int a = 0; a < 100; ++a) {
        accounts.PRIMEFIELDS();
        com.ACC_CODE = QStringLiteral("C%1").arg(a, 4, 10, QLatin1Char('0'));
        com.COMPANYNAME = QStringLiteral("Customer %1").arg(a);
        com.OID = QStringLiteral("C%1").arg(a, 31, 10, QLatin1Char('0'));
        if (accounts.insert())
            return false;
    }
    auto &q = SQUOTE_RECORD(context);
    const int every = std::max(1, quotations / 10);
    const char *others[] = { "N", "C", "L", "N", "C" };
    for (int i = 0; i < quotations; ++i) {
        file.PRIMEFIELDS();
        q.TRAN_NO = 0;
        q.QUOTE_NO = QStringLiteral("QT%1").arg(i, 6, 10, QLatin1Char('0'));
        q.ACC_CODE = QStringLiteral("C%1").arg(i % 100, 4, 10, QLatin1Char('0'));
        q.QUOTE_STAT = i % every == every / 2 ? "D" : others[i % 5];
        q.DESC1 = QStringLiteral("Quotation %1").arg(i);
        if (file.insert())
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
    const char *sql = "SELECT * FROM squote WHERE quote_stat = 'D' COLLATE KMNOCASE "
                      "AND src_module = 'QUO' COLLATE KMNOCASE ORDER BY quote_stat COLLATE KMNOCASE, "
                      "src_module COLLATE KMNOCASE, quote_no COLLATE KMNOCASE, rowid LIMIT ?1";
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
std::pair<double, int> declinedScreen(const QString &data, int quotations)
{
    kmdata::GV2_FP_SQUOTE = data + QStringLiteral("squote.tps");
    kmdata::GV2_FP_SQUOITEM = data + QStringLiteral("squoitem.tps");
    kmdata::GV2_FP_COMPANY = data + QStringLiteral("company.tps");
    {
        abc::Context context(kmdata::registry());
        if (!fill(context, quotations)) {
            std::printf("could not write the quotations\n");
            return { -1, 0 };
        }
    }
    benchargs::settle(data);

    ui::WindowContext window;
    auto list = kmtrade::makeBrowseQuote(window);
    if (!list->open()) {
        std::printf("the quotation list did not open\n");
        return { -1, 0 };
    }
    auto *tabs = list->window()->findChild<QTabBar *>();
    auto *view = list->window()->findChild<QTableView *>(QStringLiteral("List"));
    if (!tabs || !view)
        return { -1, 0 };
    QElapsedTimer t;
    t.start();
    tabs->setCurrentIndex(kDeclinedTab);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const int rows = view->model()->rowCount();
    // The same change warm, as the bare read is timed.
    warmChange = benchtab::warmTabChange(tabs, view, 0, kDeclinedTab);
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
    const int quotations = benchargs::size(argc, argv, 1, 10, 100000);
    server = benchargs::serverUpTo(server, quotations);
    testsupport::TempInstallation bench(testsupport::kBench);
    const QString data = bench.data();
    const auto [ours, rows] = declinedScreen(data, quotations);
    if (ours < 0)
        return 1;
    const double bare = barePage(data + QStringLiteral("kestrova.db"), std::max(1, rows));
    std::printf("quotations: %d (declined rows on the first screen: %d)\n", quotations, rows);
    std::printf("quotation list, first screen of the \"Declined\" tab: %.1f ms\n", ours);
    benchaim::under("quotation list, first screen", ours, benchaim::kFirstScreenMs);
    baresql::printRatio("quotation list against the same rows by the same index, warm", ours, bare, benchaim::kListScreen);
    baresql::printRatio("quotation list, \"Declined\" tab changed again warm, against the same rows by the same index, warm", warmChange, bare, benchaim::kListScreen);
    if (rows <= 0)
        return 1;
    // The same rows with the installation on the server, beside the SQLite figure.
    return benchargs::screenOnServer(server, "server: quotation list, \"Declined\" tab, first screen", ours, rows,
        [&](const QString &there) { return declinedScreen(there, quotations); });
}
