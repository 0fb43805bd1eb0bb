// 100,000 customer and vendor accounts, ten of them rejected: the account list's first screen of
// its "Rejected" tab, against bare sqlite3 reading the same rows by the same index on a warm connection. One figure per
// line. Given a test server (--km-server=FILE) the screen is read again with the installation there,
// beside the SQLite figure.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "bench/tabchange.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "tests/support/installation.h"
#include "trade/objects/accounts.h"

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

bool fill(abc::Context &context, int accounts)
{
    using namespace kmdata;
    abc::FileManager &file = Access_COMPANY(context);
    if (!GV_CHKOPEN.OPENFILE(file).ok())
        return false;
    store::Transaction unit(context.session());
    auto &com = COMPANY_RECORD(context);
    const int every = std::max(1, accounts / 10);
    for (int i = 0; i < accounts; ++i) {
        file.PRIMEFIELDS();
        com.ACC_CODE = QStringLiteral("A%1").arg(i, 7, 10, QLatin1Char('0'));
        com.COMPANYNAME = QStringLiteral("Account %1").arg((i * 7919) % accounts, 6, 10, QLatin1Char('0'));
        com.SYSTEM1 = i % every == every / 2 ? "R" : i % 7 == 0 ? "Y" : "N";
        com.SYSTEM9 = "0";
        com.DEBTOR_COM = "Y";
        com.OID = QStringLiteral("O%1").arg(i, 31, 10, QLatin1Char('0'));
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
    const char *sql = "SELECT * FROM company WHERE system1 = 'R' COLLATE KMNOCASE "
                      "ORDER BY system1 COLLATE KMNOCASE, acc_code COLLATE KMNOCASE, rowid LIMIT ?1";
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

// The "Rejected" tab's first screen on the installation's folder `data`, filled first: its time and
// rows, -1 ms when the list cannot be read.
std::pair<double, int> rejectedScreen(const QString &data, int accounts)
{
    kmdata::GV2_FP_COMPANY = data + QStringLiteral("company.tps");
    {
        abc::Context context(kmdata::registry());
        if (!fill(context, accounts)) {
            std::printf("could not write the accounts\n");
            return { -1, 0 };
        }
    }
    benchargs::settle(data);
    ui::WindowContext window;
    auto list = kmtrade::makeBrowseCompany(window);
    if (!list->open()) {
        std::printf("the account list did not open\n");
        return { -1, 0 };
    }
    auto *tabs = list->window()->findChild<QTabBar *>();
    auto *view = list->window()->findChild<QTableView *>(QStringLiteral("List"));
    if (!tabs || !view)
        return { -1, 0 };
    QElapsedTimer t;
    t.start();
    tabs->setCurrentIndex(int(kmtrade::AccountTab::Rejected));
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const int rows = view->model()->rowCount();
    // The same change warm, as the bare read is timed.
    warmChange = benchtab::warmTabChange(tabs, view, 0, int(kmtrade::AccountTab::Rejected));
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
    const int accounts = benchargs::size(argc, argv, 1, 10, 100000);
    server = benchargs::serverUpTo(server, accounts);
    testsupport::TempInstallation bench(testsupport::kBench);
    const QString data = bench.data();
    const auto [ours, rows] = rejectedScreen(data, accounts);
    if (ours < 0)
        return 1;
    const double bare = barePage(data + QStringLiteral("kestrova.db"), std::max(1, rows));
    std::printf("accounts: %d (rejected rows on the first screen: %d)\n", accounts, rows);
    std::printf("account list, first screen of the \"Rejected\" tab: %.1f ms\n", ours);
    benchaim::under("account list, \"Rejected\" tab, first screen", ours, benchaim::kFirstScreenMs);
    baresql::printRatio("account list, \"Rejected\" tab against the same rows by the same index, warm", ours, bare, benchaim::kListScreen);
    baresql::printRatio("account list, \"Rejected\" tab changed again warm, against the same rows by the same index, warm", warmChange, bare, benchaim::kListScreen);
    if (rows <= 0)
        return 1;
    // The same rows with the installation on the server, beside the SQLite figure.
    return benchargs::screenOnServer(server, "server: account list, \"Rejected\" tab, first screen", ours, rows,
        [&](const QString &there) { return rejectedScreen(there, accounts); });
}
