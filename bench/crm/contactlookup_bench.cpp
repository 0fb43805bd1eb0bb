// 100,000 contacts with their companies, numbers and e-mail addresses, twenty of them marked: the
// contact lookup's opening against its aim, a locate, and its "Marked" and "Unmarked" tabs against
// bare sqlite3 reading the same rows by the same keys; and the marking of a 100,000-id range. One
// figure per line. Given a test server (--km-server=FILE) the opening, locate and tabs are read again
// with the installation there, beside the SQLite figures, with as many rows.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_km_contact.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/inifile.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/lookups/contacts.h"
#include "sys/records.h"
#include "tests/support/installation.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace
{

// Writes the companies first, then for each contact one phone record and one e-mail record that
// point back to it through SOID. With 100,000 contacts there are 10,000 companies, ten contacts to
// each. Returns false as soon as a file does not open or an insert reports an error, before the
// unit is committed. SRC_MODULE is not assigned here, yet the bare SELECTs below filter on it, so
// they depend on the value it holds after PRIMEFIELDS.
bool fill(abc::Context &context, int contacts)
{
    using namespace kmdata;
    abc::FileManager &companies = Access_KM_COMPANY(context);
    abc::FileManager &people = Access_KM_CONTACT(context);
    abc::FileManager &comm = Access_HV_COMM(context);
    abc::FileManager &mail = Access_HV_MADDR(context);
    for (abc::FileManager *f : { &companies, &people, &comm, &mail })
        if (!GV_CHKOPEN.OPENFILE(*f).ok())
            return false;
    // One unit spans all the inserts, so the rows are committed together and not one by one.
    store::Transaction unit(context.session());
    auto &kmb = KM_COMPANY_RECORD(context);
    auto &kmc = KM_CONTACT_RECORD(context);
    auto &hvm = HV_COMM_RECORD(context);
    auto &mad = HV_MADDR_RECORD(context);
    // At least one company, because i % companyCount below divides by it: 9 contacts would
    // otherwise give 0.
    const int companyCount = std::max(1, contacts / 10);
    QStringList companyOids;
    for (int i = 0; i < companyCount; ++i) {
        companies.PRIMEFIELDS();
        kmb.OID = QStringLiteral("B%1").arg(i, 31, 10, QLatin1Char('0'));
        kmb.ACC_CODE = QStringLiteral("C-%1").arg(i, 5, 10, QLatin1Char('0'));
        kmb.COMPANY_NAME = QStringLiteral("Company %1").arg(i);
        if (companies.insert())
            return false;
        companyOids.append(kmb.OID.str());
    }
    for (int i = 0; i < contacts; ++i) {
        people.PRIMEFIELDS();
        kmc.OID = QStringLiteral("P%1").arg(i, 31, 10, QLatin1Char('0'));
        kmc.ID_NO = QString::number(100000 + i);
        // The names go in out of order: 7919 shares no factor with 100,000, so each number comes
        // up once. Contact 1 becomes "Contact 007919" and contact 13 "Contact 002947". The six
        // padded digits make text order equal number order, which the locate in the middle relies
        // on.
        kmc.NAME1 = QStringLiteral("Contact %1").arg((i * 7919) % contacts, 6, 10, QLatin1Char('0'));
        kmc.LAST_NAME = QStringLiteral("Name%1").arg(i % 977);
        kmc.COM_OID = companyOids.at(i % companyCount);
        // Every fiftieth contact is private and entered by another user, 2,000 of 100,000. Both
        // bare tab SELECTs leave these out.
        kmc.PRIVATE = std::int16_t(i % 50 == 0);
        // The marked ones are 2501, 7501 and so on up to 97501. None of them divides by 50, so no
        // marked contact is private. Fewer than 2,502 contacts give no marked one.
        kmc.SYSTEM1 = i % 5000 == 2501 ? "Y" : "N"; // twenty marked
        if (kmc.PRIVATE)
            kmc.ENTERED_BY = "OTHER";
        if (people.insert())
            return false;
        comm.PRIMEFIELDS();
        hvm.OID = QStringLiteral("M%1").arg(i, 31, 10, QLatin1Char('0'));
        hvm.SOID = kmc.OID.str();
        // The bare read finds this record by SOID together with TYPE1 'COMM', so the two texts
        // must stay the same.
        hvm.TYPE1 = "COMM";
        hvm.PHONE1 = QStringLiteral("0161 %1").arg(i);
        hvm.FAX1 = QStringLiteral("0162 %1").arg(i);
        if (comm.insert())
            return false;
        mail.PRIMEFIELDS();
        mad.OID = QStringLiteral("E%1").arg(i, 31, 10, QLatin1Char('0'));
        mad.SOID = kmc.OID.str();
        mad.TYPE1 = "EMAIL1";
        mad.E_ADDRESS = QStringLiteral("contact%1@example.org").arg(i);
        mad.DEFAULT_EMAIL = 1;
        if (mail.insert())
            return false;
    }
    return unit.commit().ok();
}

// The same page read by bare sqlite3: the first `rows` contacts by the name index.
double barePage(const QString &dbPath, int rows, const QByteArray &from)
{
    sqlite3 *db = baresql::openReadOnly(dbPath);
    if (!db)
        return -1;
    // The clock starts after the open, so it covers the prepare, the steps and the finalize, but
    // not opening or closing the connection.
    QElapsedTimer t;
    t.start();
    sqlite3_stmt *s = nullptr;
    // The rowid settles the order of equal names. KMNOCASE is not one of SQLite's own collations,
    // so the connection must have it registered before this can be prepared.
    const char *sql = "SELECT * FROM km_contact WHERE name1 >= ?1 ORDER BY name1 COLLATE KMNOCASE, rowid LIMIT ?2";
    int n = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(s, 1, from.constData(), int(from.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 2, rows);
        while (sqlite3_step(s) == SQLITE_ROW)
            ++n;
    }
    sqlite3_finalize(s);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    // -1 stands for no figure: the file did not open, the statement did not prepare or no row was
    // found.
    return n > 0 ? ms : -1;
}

// A screen of the lookup as bare sqlite3 reads it once its pages are in (the best of five runs): the
// contacts of the SELECT (its row count bound last), and for each the company, the phone and fax
// record and the e-mail slots the lookup shows beside it, by the same keys.
double bareScreen(const QString &dbPath, const char *sql, int rows)
{
    sqlite3 *db = baresql::openReadOnly(dbPath);
    if (!db)
        return -1;
    const auto prepare = [db](const char *text) { return baresql::prepare(db, text); };
    sqlite3_stmt *list = prepare(sql);
    sqlite3_stmt *company = prepare("SELECT * FROM km_company WHERE OID = ?1 COLLATE KMNOCASE LIMIT 1");
    sqlite3_stmt *comm = prepare("SELECT * FROM hv_comm WHERE SOID = ?1 COLLATE KMNOCASE AND TYPE1 = 'COMM' COLLATE "
                                 "KMNOCASE AND SRC_MODULE = ?2 COLLATE KMNOCASE LIMIT 1");
    sqlite3_stmt *mails = prepare("SELECT * FROM hv_maddr WHERE SOID = ?1 COLLATE KMNOCASE ORDER BY SOID COLLATE "
                                  "KMNOCASE, TYPE1 COLLATE KMNOCASE, SRC_MODULE COLLATE KMNOCASE");
    // The positions are looked up by name, so a SELECT handed in must yield OID, SRC_MODULE and
    // COM_OID.
    const int oid = baresql::columnNamed(list, "OID");
    const int module = baresql::columnNamed(list, "SRC_MODULE");
    const int com = baresql::columnNamed(list, "COM_OID");
    const auto run = [&] {
        sqlite3_bind_int(list, 1, rows);
        int n = 0;
        while (sqlite3_step(list) == SQLITE_ROW) {
            ++n;
            // The key goes straight from the list's current row into the keyed statement. SQLite
            // refuses to bind a statement that has been stepped and not reset, hence the reset
            // after each read.
            sqlite3_bind_value(company, 1, sqlite3_column_value(list, com));
            sqlite3_step(company);
            sqlite3_reset(company);
            sqlite3_bind_value(comm, 1, sqlite3_column_value(list, oid));
            sqlite3_bind_value(comm, 2, sqlite3_column_value(list, module));
            sqlite3_step(comm);
            sqlite3_reset(comm);
            sqlite3_bind_value(mails, 1, sqlite3_column_value(list, oid));
            // A contact may have several e-mail records, so this one steps to the end; the company
            // and the phone record have LIMIT 1 and need one step.
            while (sqlite3_step(mails) == SQLITE_ROW) { }
            sqlite3_reset(mails);
        }
        // Puts the list back to its start, so that the next call can bind the limit again and read
        // the same rows.
        sqlite3_reset(list);
        return std::max(n, 1); // an empty screen is a figure too
    };
    double out = -1;
    // A statement that did not prepare is null; then no round runs and the answer stays -1.
    for (int round = 0; list && company && comm && mails && round < 5; ++round) {
        const double ms = baresql::warmTimed(run);
        out = out < 0 ? ms : std::min(out, ms);
    }
    // The statements go before the connection, which SQLite does not close while any is left.
    // Finalizing a null one does nothing.
    for (sqlite3_stmt *s : { list, company, comm, mails })
        sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// The lookup's opening, a locate and its "Marked" and "Unmarked" tabs on the installation in `data`,
// filled first.
struct Figures {
    // Becomes true only at the end of measure(). The times are in milliseconds, -1 until taken.
    bool ok = false;
    double firstPage = -1, locate = -1, marked = -1, unmarked = -1;
    int pageRows = 0, markedRows = 0, unmarkedRows = 0;
};

// Points the file globals at `data`, fills the tables, then drives the lookup window and times it.
// main calls this once for each installation with the same window and scripts. The globals then
// name the later installation, so whatever main reads through them from the first one has to come
// before the second call.
Figures measure(const QString &data, int contacts, ui::WindowContext &window, ui::ScriptedWindows &windows)
{
    Figures f;
    using namespace kmdata;
    // The file names are appended directly, so `data` must end with a path separator.
    GV3_FP_KM_CONTACT = data + QStringLiteral("km_contact.tps");
    GV3_FP_KM_COMPANY = data + QStringLiteral("km_company.tps");
    GV3_FP_HV_COMM = data + QStringLiteral("hv_comm.tps");
    GV3_FP_HV_MADDR = data + QStringLiteral("hv_maddr.tps");
    {
        // The writer's context has its own block, so it is gone before settle() and before any
        // clock starts.
        abc::Context context(kmdata::registry());
        if (!fill(context, contacts)) {
            std::printf("could not write the contacts\n");
            return f;
        }
    }
    benchargs::settle(data);

    window.GLOBALREQUEST() = ui::SelectRecord;
    // Padded as fill() pads its names. For 100,000 contacts this is "Contact 050000", halfway down
    // the name order.
    const QString middle = QStringLiteral("Contact %1").arg(contacts / 2, 6, 10, QLatin1Char('0'));
    windows.on(QStringLiteral("Valid_Contact"), [&](ui::WindowManager &) {});
    {
        // The opening counts the building of the rows and of the window as well as open(). The row
        // count is read after the time is taken.
        QElapsedTimer t;
        t.start();
        auto rows = std::make_shared<ui::TableRows>(Relate_KM_CONTACT(kmsys::records(window)));
        kmsys::LookupWindow w(window, kmsys::contactMember(window, true), *rows, *rows, rows);
        w.open();
        f.firstPage = double(t.nsecsElapsed()) / 1e6;
        f.pageRows = w.browse().rowCount();
        t.restart();
        w.browse().locate(middle);
        f.locate = double(t.nsecsElapsed()) / 1e6;
        // "Marked" and "Unmarked": the best of five visits each, from the first tab.
        for (int visit = 0; visit < 5; ++visit) {
            for (auto [tab, best] : { std::pair { 3, &f.marked }, std::pair { 4, &f.unmarked } }) {
                // Going back to the first tab is not timed. Each figure is thus one switch from
                // tab 0, never from the other measured tab.
                w.browse().selectTab(0);
                t.restart();
                w.browse().selectTab(tab);
                const double one = double(t.nsecsElapsed()) / 1e6;
                *best = *best < 0 ? one : std::min(*best, one);
                (tab == 3 ? f.markedRows : f.unmarkedRows) = w.browse().rowCount();
            }
        }
        w.close();
    }
    f.ok = true;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the lookup reads there too.
    QString server = benchargs::takeServer(argc, argv);
    // QApplication picks its platform plugin while it is constructed, so this has to be set first.
    // No display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int contacts = benchargs::size(argc, argv, 1, 10, 100000);
    // If the answer is empty, the server part at the end is skipped.
    server = benchargs::serverUpTo(server, contacts);
    const testsupport::TempInstallation bench(testsupport::kBench);
    const QString &data = bench.data();
    ui::WindowContext window;
    ui::ScriptedWindows windows;
    const Figures ours = measure(data, contacts, window, windows);
    if (!ours.ok)
        return 1;
    const double firstPage = ours.firstPage, locate = ours.locate, marked = ours.marked, unmarked = ours.unmarked;
    const int pageRows = ours.pageRows, markedRows = ours.markedRows, unmarkedRows = ours.unmarkedRows;
    const QString middle = QStringLiteral("Contact %1").arg(contacts / 2, 6, 10, QLatin1Char('0'));
    const QString db = data + QStringLiteral("kestrova.db");
    std::printf("contacts: %d (rows on the first page: %d)\n", contacts, pageRows);
    baresql::printOpening("lookup opening with its first page (company, phone, fax, e-mail)", firstPage);
    std::printf("lookup locate: %.1f ms\n", locate);
    // The marked ones by the key that leads with the mark, the unmarked ones (blank or "N") in name
    // order; each with what its row shows beside it.
    const auto printTab = [&](const char *tab, const char *screen, int rows, double ours, const char *sql) {
        std::printf("lookup \"%s\" tab, %s (%d rows)\n", tab, screen, rows);
        const std::string what
            = std::string("lookup \"") + tab + "\" tab, with each row's company, phone, fax and e-mail";
        // The limit is the row count the lookup showed, so both sides read as many rows. It is at
        // least 1 because LIMIT 0 would read nothing.
        baresql::printRatio(what.c_str(), ours, bareScreen(db, sql, std::max(1, rows)));
    };
    printTab("Marked", "twenty contacts marked", markedRows, marked,
        "SELECT * FROM km_contact WHERE SYSTEM1 = 'Y' COLLATE KMNOCASE AND SRC_MODULE = 'MCR' AND (PRIVATE <> 1 "
        "OR ENTERED_BY = '') ORDER BY SYSTEM1 COLLATE KMNOCASE, NAME1 COLLATE KMNOCASE, rowid LIMIT ?1");
    // The unary plus keeps SQLite from choosing an index for those two terms. It can then walk the
    // names in order and stop at the limit, instead of collecting the unmarked contacts and
    // sorting them.
    printTab("Unmarked", "first screen", unmarkedRows, unmarked,
        "SELECT * FROM km_contact WHERE +SYSTEM1 IN ('', 'N') AND +SRC_MODULE = 'MCR' AND (PRIVATE <> 1 OR "
        "ENTERED_BY = '') ORDER BY NAME1 COLLATE KMNOCASE, rowid LIMIT ?1");
    std::printf("bare sqlite3 page by the name index: %.1f ms\n", barePage(db, std::max(1, pageRows), QByteArray()));
    std::printf(
        "bare sqlite3 locate by the name index: %.1f ms\n", barePage(db, std::max(1, pageRows), middle.toUtf8()));

    CONTACTSELECTEDQUEUE queue;
    double rangeAdd = -1;
    windows.on(QStringLiteral("Valid_Contact_Selective"), [&](ui::WindowManager &w) {
        // These are the numbers fill() gave out: 100000 to 199999 for 100,000 contacts. The clock
        // starts after both fields are set, so only the press of "Add" is timed.
        w.setFieldText(QStringLiteral("Start"), QStringLiteral("100000"));
        w.setFieldText(QStringLiteral("End"), QString::number(100000 + contacts - 1));
        QElapsedTimer t;
        t.start();
        w.press(QStringLiteral("Add"));
        rangeAdd = double(t.nsecsElapsed()) / 1e6;
    });
    // The script above must be registered by now, since it sets rangeAdd. The file globals still
    // name the SQLite installation here.
    Valid_Contact_Selective(window, queue);
    std::printf("range add of %d ids (%zu marked, private ones of others left out): %.1f ms\n", contacts, queue.size(),
        rangeAdd);
    if (server.isEmpty())
        return 0;
    // The same contacts with the installation on the server, beside the SQLite figures.
    const auto there = benchargs::serverInstallation(server);
    const Figures theirs = measure(there->data(), contacts, window, windows);
    benchaim::ratioTo("server: lookup opening with its first page", theirs.firstPage, "sqlite", ours.firstPage, 2.0);
    benchaim::ratioTo("server: lookup locate", theirs.locate, "sqlite", ours.locate, 2.0);
    benchaim::ratioTo("server: lookup \"Marked\" tab", theirs.marked, "sqlite", ours.marked, 2.0);
    benchaim::ratioTo("server: lookup \"Unmarked\" tab", theirs.unmarked, "sqlite", ours.unmarked, 2.0);
    // The figures are printed before this check, so they can be read even when the row counts
    // differ and the exit status is 1.
    if (!theirs.ok || theirs.pageRows != ours.pageRows || theirs.markedRows != ours.markedRows
        || theirs.unmarkedRows != ours.unmarkedRows) {
        std::fprintf(stderr, "the server's lookup differs from SQLite's\n");
        return 1;
    }
    return 0;
}
