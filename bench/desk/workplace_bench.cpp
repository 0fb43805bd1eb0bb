// "My Work Place" loading 100,000 contacts in name order (one business-object load each, its work
// rows and column values), against a bare sqlite3 join of the contacts and their business
// addresses over the same rows. One figure per line. Given a test server (--km-server=FILE) the
// window loads again with the installation there, beside the SQLite figure.
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "bench/benchmust.h"
#include "bench/benchserver.h"
#include "data/dictionary/registry.h"
#include "desk/kmdesk.h"
#include "desk/workplace.h"
#include "objects/contacts/contact.h"
#include "platform/abc/context.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

// "My Work Place" loading the contacts on the current installation, written first: its seconds and
// the contacts listed, -1 s when it cannot be.
static std::pair<double, int> loadWorkPlace(int contacts)
{
    kmsys::firstStart();
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("00000001/");
    GV_CSYSTEM.UP.USERID = "BENCH";
    GV_CSYSTEM.UP.USER_TYPE = 1;
    SETALLFILENAME();

    {
        // The contacts, written once (not timed).
        abc::Context context(kmdata::registry());
        CCONTACTOBJ c(context);
        c.INIT(GV_CSYSTEM);
        store::Transaction unit(context.session());
        static const char *const cities[] = { "London", "Leeds", "Bristol", "York", "Bath" };
        for (int i = 0; i < contacts; ++i) {
            c.newContact();
            c.ID_NO = QString::number(100000 + i);
            c.NAME1 = QStringLiteral("Contact %1").arg((i * 7919) % contacts, 6, 10, QLatin1Char('0'));
            c.JOB_TITLE = QStringLiteral("Clerk");
            c.BIRTHDAY = rt::makeDate(1950 + i % 50, 1 + i % 12, 1 + i % 28);
            c.BIZADDR.ADDRESS1 = QStringLiteral("%1 High Street").arg(i % 300);
            c.BIZADDR.CITY = cities[i % 5];
            c.COMMDEV.PHONE1 = QStringLiteral("0161 %1").arg(i);
            if (c.SAVE() != 0) {
                std::printf("could not write the contacts\n");
                return { -1, 0 };
            }
        }
        BENCH_MUST(unit.commit());
    }

    benchargs::settle(GV_CSYSTEM.KM.DATAPATH.str());
    double windowSeconds = 0;
    int listed = 0;
    {
        ui::WindowContext context;
        auto window = makeMyWorkPlace(context);
        QElapsedTimer t;
        t.start();
        if (!window->open()) {
            std::printf("the window did not open\n");
            return { -1, 0 };
        }
        desk::workplace::finishLoading(*window);
        windowSeconds = t.nsecsElapsed() / 1e9;
        listed = qobject_cast<QTableView *>(window->control(QStringLiteral("LISTCONTACT")))->model()->rowCount();
        window->close();
    }

    return { windowSeconds, listed };
}

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the window loads there too.
    QString server = benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int contacts = benchargs::size(argc, argv, 1, 1, 100000);
    server = benchargs::serverUpTo(server, contacts);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const testsupport::TempInstallation bench(testsupport::kBench);
    KMSYS_INIT(nullptr, nullptr);
    KMDESK_INIT(nullptr, nullptr);
    const auto [windowSeconds, listed] = loadWorkPlace(contacts);
    if (windowSeconds < 0)
        return 1;

    // Bare sqlite3: the contacts in name order with their business address.
    const QString dbPath = GV_CSYSTEM.KM.DATAPATH.str() + QStringLiteral("kestrova.db");
    sqlite3 *db = nullptr;
    sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QElapsedTimer t;
    t.start();
    sqlite3_stmt *s = nullptr;
    const char *sql = "SELECT c.*, a.* FROM km_contact c LEFT JOIN hv_address a ON a.soid = c.oid AND "
                      "a.type1 = 'BUSINESS' ORDER BY c.name1";
    int rows = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK) {
        const int columns = sqlite3_column_count(s);
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c)
                sqlite3_column_text(s, c);
            ++rows;
        }
    }
    sqlite3_finalize(s);
    const double bareSeconds = t.nsecsElapsed() / 1e9;
    sqlite3_close(db);

    std::printf("workplace_contacts %d\n", contacts);
    std::printf("workplace_listed %d\n", listed);
    std::printf("workplace_load_seconds %.3f\n", windowSeconds);
    std::printf("workplace_load_per_contact_us %.1f\n", windowSeconds * 1e6 / contacts);
    std::printf("bare_join_rows %d\n", rows);
    std::printf("bare_join_seconds %.3f\n", bareSeconds);
    benchaim::ratio("My Work Place loading the contacts against the bare join", windowSeconds * 1000, bareSeconds * 1000,
        benchaim::kBulk);
    bool same = true;
    if (!server.isEmpty()) {
        // The same contacts with the installation on the server, beside the SQLite figure.
        const auto there = benchargs::serverInstallation(server);
        const auto [theirs, theirListed] = loadWorkPlace(contacts);
        benchaim::ratioTo("server: My Work Place loading the contacts", theirs * 1000, "sqlite", windowSeconds * 1000, 2.0);
        if (theirs < 0 || theirListed != listed) {
            std::fprintf(stderr, "the server's window lists %d contacts, SQLite's %d\n", theirListed, listed);
            same = false;
        }
    }
    KMDESK_KILL();
    return same ? 0 : 1;
}
