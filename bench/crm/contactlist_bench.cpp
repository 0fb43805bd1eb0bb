// 100,000 contacts with an address, phones and an e-mail address each, 20 of them marked: the contact list's first screen of the "Marked" tab, of the
// first tab with a user field view and of the "Filter" tab with a rare typed start of a name, and
// the related-contact picker's screen of a name typed on its list, against bare sqlite3 running the same
// SELECT and, for the list's tabs, reading what each row shows beside it by the same keys; the picker's
// opening against its aim. One figure per line. Given a test server (--km-server=FILE) the same
// screens are read again with the installation there, beside the SQLite figures, with as many rows.
// The list's first opening is the first in its database, as after a new database's creation: it
// makes the tables it reads beyond those the contacts were written to (the opener makes a missing
// table as it is first opened); the second opening finds them all.
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "crm/contacts/contactlist.h"
#include "crm/contacts/relatedcontact.h"
#include "crm/kmcrm.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/inifile.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace
{

bool fill(abc::Context &context, int contacts, int marked)
{
    using namespace kmdata;
    abc::FileManager &people = Access_KM_CONTACT(context);
    abc::FileManager &ctrl = Access_KM_CTRL(context);
    abc::FileManager &addresses = Access_HV_ADDRESS(context);
    abc::FileManager &phones = Access_HV_COMM(context);
    abc::FileManager &mails = Access_HV_MADDR(context);
    for (abc::FileManager *fm : { &people, &ctrl, &addresses, &phones, &mails })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    auto &hva = HV_ADDRESS_RECORD(context);
    auto &hvm = HV_COMM_RECORD(context);
    auto &mail = HV_MADDR_RECORD(context);
    store::Transaction unit(context.session());
    auto &kmc = KM_CONTACT_RECORD(context);
    const int every = std::max(1, contacts / std::max(1, marked));
    for (int i = 0; i < contacts; ++i) {
        people.PRIMEFIELDS();
        kmc.OID = QStringLiteral("P%1").arg(i, 31, 10, QLatin1Char('0'));
        kmc.ID_NO = QString::number(100000 + i);
        kmc.NAME1 = QStringLiteral("Contact %1").arg((i * 7919) % contacts, 6, 10, QLatin1Char('0'));
        kmc.LAST_NAME = QStringLiteral("Name%1").arg(i % 977);
        kmc.JOB_TITLE = QStringLiteral("Title %1").arg(i % 13);
        kmc.SYSTEM1 = i % every == every / 2 ? "Y" : "N";
        kmc.ENTERED_BY = "BENCH";
        if (people.insert())
            return false;
        // As most contacts have: a business address, their phones and one e-mail address.
        addresses.PRIMEFIELDS();
        hva.OID = QStringLiteral("A%1").arg(i, 31, 10, QLatin1Char('0'));
        hva.SOID = kmc.OID;
        hva.TYPE1 = "BUSINESS";
        hva.ADDRESS1 = QStringLiteral("%1 High Street").arg(i % 300);
        hva.CITY = QStringLiteral("Town %1").arg(i % 50);
        phones.PRIMEFIELDS();
        hvm.OID = QStringLiteral("C%1").arg(i, 31, 10, QLatin1Char('0'));
        hvm.SOID = kmc.OID;
        hvm.TYPE1 = "COMM";
        hvm.PHONE1 = QStringLiteral("01632 %1").arg(i, 6, 10, QLatin1Char('0'));
        mails.PRIMEFIELDS();
        mail.OID = QStringLiteral("M%1").arg(i, 31, 10, QLatin1Char('0'));
        mail.SOID = kmc.OID;
        mail.TYPE1 = "EMAIL1";
        mail.E_ADDRESS = QStringLiteral("contact%1@example.com").arg(i);
        mail.DEFAULT_EMAIL = 1;
        if (addresses.insert() || phones.insert() || mails.insert())
            return false;
    }
    // The user's field view: name, job title, id and birthday.
    auto &row = KM_CTRL_RECORD(context);
    ctrl.PRIMEFIELDS();
    row.OID = GV_CSYSTEM.GETOID(2);
    row.TYPE1 = "MV1";
    row.CODESTR = "BENCHVIEW";
    row.MEMO1 = QStringLiteral("3         6         2         403       ");
    if (ctrl.insert())
        return false;
    const QString view = row.OID.str();
    ctrl.PRIMEFIELDS();
    row.OID = GV_CSYSTEM.GETOID(2);
    row.TYPE1 = "MU1";
    row.CODESTR = "BENCH";
    row.MEMO1 = view;
    if (ctrl.insert())
        return false;
    return unit.commit().ok();
}

// The same rows by bare sqlite3 once its pages are in, the statement's texts bound in order and
// the row count last.
double bareWarm(const QString &dbPath, const char *sql, const QStringList &texts, int rows)
{
    sqlite3 *db = baresql::openReadOnly(dbPath);
    if (!db)
        return -1;
    const double out = baresql::warmTimed([&] {
        return baresql::countRowsBound(db, sql, [&](sqlite3_stmt *s) {
            for (int i = 0; i < texts.size(); ++i)
                baresql::bindText(s, i + 1, texts.at(i));
            sqlite3_bind_int(s, int(texts.size()) + 1, rows);
        });
    });
    sqlite3_close(db);
    return out;
}

// A screen of the list as bare sqlite3 reads it (the best of five runs): the rows of the SELECT, then
// for each one what the list shows beside it by the same keys: the contact, its company, its business and home addresses,
// its phones, its five e-mail slots and its user fields.
double bareScreen(const QString &dbPath, const char *sql, const QStringList &texts, int rows)
{
    sqlite3 *db = baresql::openReadOnly(dbPath);
    if (!db)
        return -1;
    const auto prepare = [db](const char *text) { return baresql::prepare(db, text); };
    sqlite3_stmt *list = prepare(sql);
    sqlite3_stmt *contact = prepare("SELECT * FROM km_contact WHERE OID = ?1 COLLATE KMNOCASE LIMIT 1");
    sqlite3_stmt *company = prepare("SELECT * FROM km_company WHERE OID = ?1 COLLATE KMNOCASE LIMIT 1");
    sqlite3_stmt *owned[] = {
        prepare("SELECT * FROM hv_address WHERE SOID = ?1 COLLATE KMNOCASE AND TYPE1 = ?2 COLLATE KMNOCASE AND "
                "SRC_MODULE = ?3 COLLATE KMNOCASE LIMIT 1"),
        prepare("SELECT * FROM hv_comm WHERE SOID = ?1 COLLATE KMNOCASE AND TYPE1 = ?2 COLLATE KMNOCASE AND "
                "SRC_MODULE = ?3 COLLATE KMNOCASE LIMIT 1"),
        prepare("SELECT * FROM hv_maddr WHERE SOID = ?1 COLLATE KMNOCASE AND TYPE1 = ?2 COLLATE KMNOCASE AND "
                "SRC_MODULE = ?3 COLLATE KMNOCASE LIMIT 1"),
        prepare("SELECT * FROM km_userfld WHERE SOID = ?1 COLLATE KMNOCASE AND SRC_MODULE = ?3 COLLATE KMNOCASE AND "
                "TYPE1 = ?2 COLLATE KMNOCASE LIMIT 1"),
    };
    const std::pair<int, const char *> lookups[] = { { 0, "BUSINESS" }, { 0, "HOME" }, { 1, "COMM" },
        { 2, "EMAIL1" }, { 2, "EMAIL2" }, { 2, "EMAIL3" }, { 2, "EMAIL4" }, { 2, "EMAIL5" }, { 3, "Contact" } };
    const int oid = baresql::columnNamed(list, "OID");
    const int module = baresql::columnNamed(list, "SRC_MODULE");
    const int com = baresql::columnNamed(list, "COM_OID");
    const auto run = [&] {
        for (int i = 0; i < texts.size(); ++i)
            baresql::bindText(list, i + 1, texts.at(i));
        sqlite3_bind_int(list, int(texts.size()) + 1, rows);
        int n = 0;
        while (sqlite3_step(list) == SQLITE_ROW) {
            ++n;
            sqlite3_bind_value(contact, 1, sqlite3_column_value(list, oid));
            sqlite3_step(contact);
            sqlite3_reset(contact);
            if (sqlite3_column_bytes(list, com) > 0) {
                sqlite3_bind_value(company, 1, sqlite3_column_value(list, com));
                sqlite3_step(company);
                sqlite3_reset(company);
            }
            for (const auto &[table, type] : lookups) {
                sqlite3_stmt *s = owned[table];
                sqlite3_bind_value(s, 1, sqlite3_column_value(list, oid));
                sqlite3_bind_text(s, 2, type, -1, SQLITE_STATIC);
                sqlite3_bind_value(s, 3, sqlite3_column_value(list, module));
                sqlite3_step(s);
                sqlite3_reset(s);
            }
        }
        sqlite3_reset(list);
        return n;
    };
    double out = -1;
    for (int round = 0; list && contact && company && owned[0] && owned[1] && owned[2] && owned[3] && round < 5; ++round) {
        const double ms = baresql::warmTimed(run);
        out = out < 0 ? ms : std::min(out, ms);
    }
    for (sqlite3_stmt *s : { list, contact, company, owned[0], owned[1], owned[2], owned[3] })
        sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

int rowsShown(ui::WindowManager &w)
{
    auto *view = qobject_cast<QTableView *>(w.control(QStringLiteral("List")));
    return view ? view->model()->rowCount() : 0;
}

// The list's tabs, the picker and the list's second opening, timed on the installation in `data`,
// filled first.
struct Figures {
    bool ok = false;
    double opening = 0, again = 0, first = 0, markedFirst = 0, markedTab = 1e9, filteredFirst = 0, filtered = 1e9;
    double picker = -1, typed = 1e9;
    int firstRows = 0, markedRows = 0, filteredRows = 0, pickerRows = 0, typedRows = 0;
};

Figures measure(const QString &data, int contacts, int marked)
{
    Figures f;
    kmsys::firstStart();
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = data;
    SETALLFILENAME();
    GV_CSYSTEM.UP.USERID = "BENCH";
    {
        abc::Context context(kmdata::registry());
        if (!fill(context, contacts, marked)) {
            std::printf("could not write the contacts\n");
            return f;
        }
    }
    benchargs::settle(data);
    ui::WindowContext window;
    QElapsedTimer t;
    t.start();
    std::unique_ptr<ui::WindowManager> list = makeBrowseContacts(window);
    if (!list->open()) {
        std::printf("the list did not open\n");
        return f;
    }
    f.opening = double(t.nsecsElapsed()) / 1e6;
    auto *tabs = qobject_cast<QTabBar *>(list->control(QStringLiteral("Tabs")));
    const auto timed = [&t](auto step) {
        t.restart();
        step();
        return double(t.nsecsElapsed()) / 1e6;
    };
    // A tab's first visit prepares its statements; the bare side prepares its own untimed. So a
    // tab's figure beside bare is the best of five further visits, and bare's the best of five runs.
    constexpr int kVisits = 5;
    f.markedFirst = timed([&] { tabs->setCurrentIndex(3); });
    f.markedRows = rowsShown(*list);
    // Back on the first tab, a screen is read around the highlighted contact.
    f.first = timed([&] { tabs->setCurrentIndex(0); });
    f.firstRows = rowsShown(*list);
    for (int visit = 0; visit < kVisits; ++visit) {
        f.markedTab = std::min(f.markedTab, timed([&] { tabs->setCurrentIndex(3); }));
        f.first = std::min(f.first, timed([&] { tabs->setCurrentIndex(0); }));
    }
    // The "Filter" tab with the start of a name that ten contacts have.
    const QString prefix = QStringLiteral("Contact %1").arg(contacts / 10 - 1, 5, 10, QLatin1Char('0'));
    tabs->setCurrentIndex(6);
    auto *find = qobject_cast<QLineEdit *>(list->control(QStringLiteral("Find")));
    f.filteredFirst = timed([&] { Q_EMIT find->textEdited(prefix); });
    for (int visit = 0; visit < kVisits; ++visit) {
        Q_EMIT find->textEdited(prefix.left(prefix.size() - 1));
        f.filtered = std::min(f.filtered, timed([&] { Q_EMIT find->textEdited(prefix); }));
    }
    f.filteredRows = rowsShown(*list);
    list->close();
    // The related-contact picker: its opening with the first screen of contacts in name order, then
    // the screen a name typed on its list brings (its last letter timed, the best of kVisits names).
    // The first four digits of a name half-way down the list ("Contact 0500" at 100,000), so that a
    // smaller run's typed name still has names after it.
    const QString typedName = QStringLiteral("Contact %1").arg(contacts / 200, 4, 10, QLatin1Char('0'));
    {
        ui::ScriptedWindows windows;
        std::vector<CCONTACTOBJ::RelatedContact> queue;
        const auto type = [](QWidget *on, const QString &text) {
            for (const QChar c : text) {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(on, &press);
            }
        };
        for (int pass = 0; pass < 2; ++pass) { // the first opening opens its tables
            windows.on(QStringLiteral("GetRelatedContact"), [&, pass](ui::WindowManager &w) {
                f.picker = double(t.nsecsElapsed()) / 1e6;
                auto *tree = qobject_cast<QTreeWidget *>(w.control(QStringLiteral("Contacts")));
                f.pickerRows = tree ? tree->topLevelItemCount() : 0;
                if (!tree || pass == 0)
                    return;
                const int interval = QApplication::keyboardInputInterval();
                for (int visit = 0; visit < kVisits; ++visit) {
                    // After a pause longer than the keyboard's interval, a new search.
                    QApplication::setKeyboardInputInterval(0);
                    QThread::msleep(2);
                    QApplication::setKeyboardInputInterval(60000);
                    type(tree, typedName.left(typedName.size() - 1));
                    t.restart();
                    type(tree, typedName.right(1));
                    f.typed = std::min(f.typed, double(t.nsecsElapsed()) / 1e6);
                }
                QApplication::setKeyboardInputInterval(interval);
                f.typedRows = tree->topLevelItemCount();
            });
            t.restart();
            GetRelatedContact(window, QStringLiteral("P%1").arg(0, 31, 10, QLatin1Char('0')), QStringLiteral("Me"), queue);
        }
    }
    // Once more, with the tables open and their files warm.
    t.restart();
    list = makeBrowseContacts(window);
    list->open();
    f.again = double(t.nsecsElapsed()) / 1e6;
    list->close();

    f.ok = true;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the list is read there too.
    QString server = benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int contacts = benchargs::size(argc, argv, 1, 100, 100000);
    server = benchargs::serverUpTo(server, contacts);
    const int marked = 20;
    const testsupport::TempInstallation bench(testsupport::kBench);
    const QString data = bench.data();
    KMSYS_INIT(nullptr, nullptr);
    const Figures ours = measure(data, contacts, marked);
    if (!ours.ok)
        return 1;
    const double opening = ours.opening, again = ours.again, first = ours.first, markedFirst = ours.markedFirst,
                 markedTab = ours.markedTab, filteredFirst = ours.filteredFirst, filtered = ours.filtered,
                 picker = ours.picker, typed = ours.typed;
    const int firstRows = ours.firstRows, markedRows = ours.markedRows, filteredRows = ours.filteredRows,
              pickerRows = ours.pickerRows, typedRows = ours.typedRows;
    const QString prefix = QStringLiteral("Contact %1").arg(contacts / 10 - 1, 5, 10, QLatin1Char('0'));
    const QString typedName = QStringLiteral("Contact %1").arg(contacts / 200, 4, 10, QLatin1Char('0'));
    const QString db = data + QStringLiteral("kestrova.db");
    const char *tab1 = "SELECT * FROM km_contact WHERE src_module = 'MCR' AND stat IN ('', 'A') AND (private <> 1 OR "
                       "entered_by = ?1) ORDER BY name1 COLLATE KMNOCASE, rowid LIMIT ?2";
    // The marked ones by the key that leads with the mark, as the tab reads them.
    const char *tab4 = "SELECT * FROM km_contact WHERE system1 = 'Y' COLLATE KMNOCASE AND src_module = 'MCR' AND stat IN "
                       "('', 'A') AND (private <> 1 OR entered_by = ?1) ORDER BY system1 COLLATE KMNOCASE, name1 COLLATE "
                       "KMNOCASE, rowid LIMIT ?2";
    const double bare1 = bareWarm(db, tab1, { QStringLiteral("BENCH") }, std::max(1, firstRows));
    const double bare4 = bareWarm(db, tab4, { QStringLiteral("BENCH") }, std::max(1, markedRows));
    const double screen1 = bareScreen(db, tab1, { QStringLiteral("BENCH") }, std::max(1, firstRows));
    const double screen4 = bareScreen(db, tab4, { QStringLiteral("BENCH") }, std::max(1, markedRows));
    std::printf("contacts: %d, marked: %d\n", contacts, marked);
    std::printf("list open (window, catalogue, field view, first screen): %.1f ms\n", opening);
    std::printf("list opened again: %.1f ms\n", again);
    std::printf("a screen of tab 1 with a field view (%d rows): %.1f ms\n", firstRows, first);
    std::printf("bare sqlite3, the same SELECT: %.1f ms\n", bare1);
    baresql::printRatio("tab 1, beside bare sqlite3 reading the same rows and what each row shows by its keys", first,
        screen1);
    std::printf("\"Marked\" tab, first screen (%d rows): first visit %.1f ms, best of the next five %.1f ms\n", markedRows, markedFirst,
        markedTab);
    std::printf("bare sqlite3, the same SELECT: %.1f ms\n", bare4);
    baresql::printRatio("\"Marked\" tab, beside bare sqlite3 reading the same rows and what each row shows by its keys",
        markedTab, screen4);
    // Every text that begins with the prefix sorts below it followed by the highest character.
    const QString past = prefix + QString::fromUcs4(U"\U0010FFFF", 1);
    std::printf("\"Filter\" tab, \"%s\" typed, first screen (%d rows): first time %.1f ms, best of the next five %.1f ms\n",
        qPrintable(prefix), filteredRows, filteredFirst, filtered);
    baresql::printRatio("\"Filter\" tab by the start of a name, beside the same rows and what each row shows", filtered,
        bareScreen(db,
            "SELECT * FROM km_contact WHERE name1 COLLATE KMNOCASE >= ?1 AND name1 COLLATE KMNOCASE < ?2 AND "
            "(private <> 1 OR entered_by = ?3) ORDER BY name1 COLLATE KMNOCASE, rowid LIMIT ?4",
            { prefix, past, QStringLiteral("BENCH") }, std::max(1, filteredRows)));
    std::printf("related-contact picker, first screen (%d rows)\n", pickerRows);
    baresql::printOpening("related-contact picker, opening with its first screen", picker);
    std::printf("related-contact picker, \"%s\" typed on the list (%d rows)\n", qPrintable(typedName), typedRows);
    baresql::printRatio("related-contact picker, the screen a typed name brings", typed,
        bareWarm(db,
            "SELECT * FROM km_contact WHERE name1 COLLATE KMNOCASE >= ?1 AND oid <> ?2 AND (private <> 1 OR "
            "entered_by = ?3) ORDER BY name1 COLLATE KMNOCASE, rowid LIMIT ?4",
            { typedName, QStringLiteral("P%1").arg(0, 31, 10, QLatin1Char('0')), QStringLiteral("BENCH") },
            std::max(1, typedRows)));
    if (server.isEmpty())
        return 0;
    // The same contacts with the installation on the server, beside the SQLite figures.
    const auto there = benchargs::serverInstallation(server);
    const Figures theirs = measure(there->data(), contacts, marked);
    benchaim::ratioTo("server: list open", theirs.opening, "sqlite", ours.opening, 2.0);
    benchaim::ratioTo("server: a screen of tab 1 with a field view", theirs.first, "sqlite", ours.first, 2.0);
    benchaim::ratioTo("server: \"Marked\" tab", theirs.markedTab, "sqlite", ours.markedTab, 2.0);
    benchaim::ratioTo("server: \"Filter\" tab by the start of a name", theirs.filtered, "sqlite", ours.filtered, 2.0);
    benchaim::ratioTo("server: related-contact picker, opening", theirs.picker, "sqlite", ours.picker, 2.0);
    benchaim::ratioTo("server: related-contact picker, a typed name", theirs.typed, "sqlite", ours.typed, 2.0);
    if (!theirs.ok || theirs.firstRows != ours.firstRows || theirs.markedRows != ours.markedRows
        || theirs.filteredRows != ours.filteredRows || theirs.pickerRows != ours.pickerRows
        || theirs.typedRows != ours.typedRows) {
        std::fprintf(stderr, "the server's screens differ from SQLite's\n");
        return 1;
    }
    return 0;
}
