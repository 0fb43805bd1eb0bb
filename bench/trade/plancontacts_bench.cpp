// 100,000 contacts, 1,000 of them with plan actions spread evenly: "Contacts with Marketing Plans
// Assigned" opening on its first screen, and paging down it, in milliseconds. No bare side: the
// opening is held to the lists' aim of a first screen under 50 ms. One figure per line. Given a test
// server (--km-server=FILE) the opening and the pages run again with the installation there, beside
// the SQLite figures.
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "bench/benchserver.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mkta.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"
#include "trade/kmtrade.h"
#include "trade/plans/plancontacts.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{

bool fill(abc::Context &context, int contacts, int withActions)
{
    using namespace kmdata;
    abc::FileManager &people = Access_KM_CONTACT(context);
    abc::FileManager &actions = Access_KM_MKTA(context);
    if (!GV_CHKOPEN.OPENFILE(people).ok() || !GV_CHKOPEN.OPENFILE(actions).ok())
        return false;
    store::Transaction unit(context.session());
    auto &kmc = KM_CONTACT_RECORD(context);
    auto &mka = KM_MKTA_RECORD(context);
    const int every = std::max(1, contacts / std::max(1, withActions));
    for (int i = 0; i < contacts; ++i) {
        people.PRIMEFIELDS();
        kmc.OID = QStringLiteral("P%1").arg(i, 31, 10, QLatin1Char('0'));
        kmc.ID_NO = QString::number(100000 + i);
        kmc.NAME1 = QStringLiteral("Contact %1").arg((i * 7919) % contacts, 6, 10, QLatin1Char('0'));
        if (people.insert())
            return false;
        if (i % every != 0)
            continue;
        for (int step = 1; step <= 3; ++step) {
            actions.PRIMEFIELDS();
            mka.CONTACT_OID = kmc.OID;
            mka.PLAN_OID = "PLAN";
            mka.STEP1 = QString::number(step);
            mka.ACTION_DATE = 80000 + step;
            if (actions.insert())
                return false;
        }
    }
    return unit.commit().ok();
}

int rowsShown(ui::WindowManager &w)
{
    auto *view = qobject_cast<QTableView *>(w.control(QStringLiteral("List")));
    return view ? view->model()->rowCount() : 0;
}

// The window's opening on its first screen and three pages down it, on the installation's folder
// `data`, filled first: the times and rows, opening -1 ms when it cannot be.
struct Figures {
    double openMs = -1;
    int rows = 0;
    double pageMs[3] = { 0, 0, 0 };
    int pageRows[3] = { 0, 0, 0 };
};

Figures measure(const QString &data, int contacts)
{
    Figures f;
    kmsys::firstStart();
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = data;
    SETALLFILENAME();
    {
        abc::Context context(kmdata::registry());
        if (!fill(context, contacts, contacts / 100)) {
            std::printf("could not write the contacts\n");
            return f;
        }
    }
    benchargs::settle(data);
    ui::WindowContext window;
    QElapsedTimer t;
    t.start();
    std::unique_ptr<ui::WindowManager> list = kmtrade::makeMarketingPlanContact(window);
    if (!list->open()) {
        std::printf("the window did not open\n");
        return f;
    }
    f.openMs = double(t.nsecsElapsed()) / 1e6;
    f.rows = rowsShown(*list);
    auto *view = qobject_cast<QTableView *>(list->control(QStringLiteral("List")));
    for (int page = 0; page < 3 && view; ++page) {
        const int before = rowsShown(*list);
        t.restart();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        f.pageMs[page] = double(t.nsecsElapsed()) / 1e6;
        f.pageRows[page] = rowsShown(*list) - before;
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the window opens there too.
    QString server = benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int contacts = benchargs::size(argc, argv, 1, 100, 100000);
    server = benchargs::serverUpTo(server, contacts);
    const testsupport::TempInstallation bench(testsupport::kBench);
    KMSYS_INIT(nullptr, nullptr);
    KMTRADE_INIT(nullptr, nullptr);
    const Figures ours = measure(bench.data(), contacts);
    if (ours.openMs < 0)
        return 1;
    std::printf("open_ms %.1f rows %d\n", ours.openMs, ours.rows);
    benchaim::under("contacts with marketing plans assigned, opening on its first screen", ours.openMs,
        benchaim::kFirstScreenMs);
    for (int page = 0; page < 3; ++page)
        std::printf("page%d_ms %.1f rows %d\n", page + 1, ours.pageMs[page], ours.pageRows[page]);
    if (server.isEmpty())
        return 0;
    // The same contacts with the installation on the server, beside the SQLite figures.
    const auto there = benchargs::serverInstallation(server);
    const Figures theirs = measure(there->data(), contacts);
    benchaim::ratioTo("server: contacts with marketing plans assigned, opening", theirs.openMs, "sqlite", ours.openMs, 2.0);
    double ourPages = 0, theirPages = 0;
    for (int page = 0; page < 3; ++page) {
        ourPages += ours.pageMs[page];
        theirPages += theirs.pageMs[page];
    }
    benchaim::ratioTo("server: contacts with marketing plans assigned, three pages down", theirPages, "sqlite", ourPages, 2.0);
    if (theirs.openMs < 0 || theirs.rows != ours.rows || !std::equal(ours.pageRows, ours.pageRows + 3, theirs.pageRows)) {
        std::fprintf(stderr, "the server's window differs from SQLite's\n");
        return 1;
    }
    return 0;
}
