// A mailing list of 100,000 contacts as its window reads it: the count, the first page in display
// order, a page from the middle and the last page, each one query over the entries with their
// contacts and groups. The bare side walks the contacts' name key from the last entry seen and reads
// each entry and its addresses by their keys; for a page that can reach the text "Contact Not found"
// it also looks for the entries whose contact is gone, as the list does. One figure per line. Given a
// test server (--km-server=FILE) the count and pages are read again with the installation there,
// beside the SQLite figures, and must show the same entries.
#include "bench/benchmust.h"
#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "crm/lists/maillistwindows.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/inifile.h"
#include "platform/store/session.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

bool fill(abc::Context &context, int contacts)
{
    using namespace kmdata;
    abc::FileManager &people = Access_KM_CONTACT(context);
    abc::FileManager &entries = Access_KM_MAILDTL(context);
    abc::FileManager &lists = Access_KM_MAILLIST(context);
    for (abc::FileManager *f :
        { &people, &entries, &lists, &Access_KM_CTRL(context), &Access_KM_MEMBER(context), &Access_HV_MADDR(context) })
        if (!GV_CHKOPEN.OPENFILE(*f).ok())
            return false;
    store::Transaction unit(context.session());
    lists.clearBuffer();
    KM_MAILLIST_RECORD(context).OID = "LIST";
    KM_MAILLIST_RECORD(context).SRC_MODULE = "MCR";
    KM_MAILLIST_RECORD(context).LIST_NAME = "Everyone";
    if (lists.insert())
        return false;
    auto &kmc = KM_CONTACT_RECORD(context);
    auto &d = KM_MAILDTL_RECORD(context);
    for (int i = 0; i < contacts; ++i) {
        people.PRIMEFIELDS();
        kmc.OID = QStringLiteral("C%1").arg(i);
        kmc.SRC_MODULE = "MCR";
        kmc.ID_NO = QStringLiteral("N%1").arg(i);
        kmc.NAME1 = QStringLiteral("Name %1").arg((i * 7919) % contacts, 6, 10, QLatin1Char('0'));
        if (people.insert())
            return false;
        entries.clearBuffer();
        d.OID = QStringLiteral("E%1").arg(i);
        d.MOID = "LIST";
        d.SOID = kmc.OID;
        d.SRC_MODULE = "MCR";
        d.TYPE1 = "C";
        if (entries.insert())
            return false;
    }
    return unit.commit().ok();
}

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Bare sqlite3 as someone who knows SQL would read a page: walk the contacts' name key from the
// last entry seen (the name, then the entry's row to break ties), each contact's list entry by the
// list's key, then each entry's row and its contact's addresses by their keys, as the list reads them.
// A page whose names can reach the text entries without a contact show (here the first) also looks
// for those entries as the list does, by the list's references and the contacts' OIDs walked side by
// side, and reads the first of them by row id, a page of them at most.
// Every entry here is a contact, so the walk covers the same rows the window shows.
double bare(const QString &db, int rows, const kmcrm::MailListEntry *after)
{
    sqlite3 *h = baresql::openReadOnly(db);
    if (!h)
        return -1;
    const std::string sql = "SELECT t.rowid, t.SOID, c.NAME1 FROM km_contact c INDEXED BY km_contact__dk_name1 "
                            "CROSS JOIN km_maildtl t ON t.MOID = 'LIST' COLLATE KMNOCASE AND t.SOID = c.OID COLLATE KMNOCASE"
        + (after ? std::string(" WHERE c.NAME1 COLLATE KMNOCASE >= ?2 AND (c.NAME1 COLLATE KMNOCASE > ?2 OR "
                               "t.rowid > ?3)")
                 : std::string())
        + " ORDER BY c.NAME1 COLLATE KMNOCASE, t.rowid LIMIT ?1";
    baresql::printPlan(h, sql.c_str());
    // The list's contact references and the contacts' OIDs, each in its key's order, walked side by
    // side for the references no contact has; then those entries, by the list's key.
    const char *references = "SELECT SOID FROM km_maildtl WHERE MOID = 'LIST' COLLATE KMNOCASE ORDER BY SOID COLLATE KMNOCASE";
    const char *oids = "SELECT OID FROM km_contact ORDER BY OID COLLATE KMNOCASE";
    const char *orphan = "SELECT rowid FROM km_maildtl WHERE MOID = 'LIST' COLLATE KMNOCASE AND SOID = ?1 COLLATE KMNOCASE "
                         "AND TYPE1 <> 'G'";
    for (const char *q : { references, oids, orphan })
        baresql::printPlan(h, q);
    const QByteArray text = after ? after->order.toUtf8() : QByteArray();
    const auto run = [&] {
        sqlite3_stmt *s = nullptr;
        sqlite3_stmt *entry = nullptr;
        sqlite3_stmt *address = nullptr;
        sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr);
        sqlite3_prepare_v2(h, "SELECT * FROM km_maildtl WHERE rowid = ?1", -1, &entry, nullptr);
        sqlite3_prepare_v2(h, "SELECT * FROM hv_maddr WHERE SOID = ?1 COLLATE KMNOCASE", -1, &address, nullptr);
        sqlite3_bind_int(s, 1, rows);
        if (after) {
            sqlite3_bind_text(s, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(s, 3, after->rowId);
        }
        int n = 0;
        QByteArray last;
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++n;
            last = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, 2)), sqlite3_column_bytes(s, 2));
            sqlite3_bind_int64(entry, 1, sqlite3_column_int64(s, 0));
            sqlite3_step(entry);
            sqlite3_reset(entry);
            sqlite3_bind_value(address, 1, sqlite3_column_value(s, 1));
            while (sqlite3_step(address) == SQLITE_ROW) { }
            sqlite3_reset(address);
        }
        // The entries whose contact is gone order under one text: looked for when the page spans it.
        static const QByteArray gone = QByteArrayLiteral("Contact Not found");
        const auto beside = [](const QByteArray &a) {
            return store::compareNoCaseUtf8(a.constData(), int(a.size()), gone.constData(), int(gone.size()));
        };
        if ((!after || beside(text) <= 0) && (n < rows || beside(last) >= 0)) {
            sqlite3_stmt *mine = nullptr, *theirs = nullptr, *found = nullptr;
            sqlite3_prepare_v2(h, references, -1, &mine, nullptr);
            sqlite3_prepare_v2(h, oids, -1, &theirs, nullptr);
            sqlite3_prepare_v2(h, orphan, -1, &found, nullptr);
            // Each side's text stays where SQLite keeps it until that side steps on.
            const auto compare = [](sqlite3_stmt *a, sqlite3_stmt *b) {
                return store::compareNoCaseUtf8(reinterpret_cast<const char *>(sqlite3_column_text(a, 0)),
                    sqlite3_column_bytes(a, 0), reinterpret_cast<const char *>(sqlite3_column_text(b, 0)),
                    sqlite3_column_bytes(b, 0));
            };
            std::vector<sqlite3_int64> missing;
            bool theirsLeft = sqlite3_step(theirs) == SQLITE_ROW;
            while (sqlite3_step(mine) == SQLITE_ROW) {
                while (theirsLeft && compare(theirs, mine) < 0)
                    theirsLeft = sqlite3_step(theirs) == SQLITE_ROW;
                if (theirsLeft && compare(theirs, mine) == 0)
                    continue;
                sqlite3_bind_value(found, 1, sqlite3_column_value(mine, 0));
                while (sqlite3_step(found) == SQLITE_ROW)
                    missing.push_back(sqlite3_column_int64(found, 0));
                sqlite3_reset(found);
            }
            std::sort(missing.begin(), missing.end());
            missing.resize(std::min(missing.size(), size_t(rows)));
            for (const sqlite3_int64 id : missing) {
                sqlite3_bind_int64(entry, 1, id);
                sqlite3_step(entry);
                sqlite3_reset(entry);
            }
            for (sqlite3_stmt *x : { mine, theirs, found })
                sqlite3_finalize(x);
        }
        for (sqlite3_stmt *x : { s, entry, address })
            sqlite3_finalize(x);
        return n;
    };
    const double out = baresql::warmTimed(run);
    sqlite3_close(h);
    return out;
}

// The list's count and pages read on the installation in `data`, filled first.
struct Figures {
    bool ok = false;
    std::int64_t count = 0;
    double countMs = 0, firstMs = 0, middleMs = 0, lastMs = 0;
    std::vector<QString> firstPage, middlePage, lastPage; // the entries' contacts, in order
    kmcrm::MailListEntry middle, last;
};

Figures measure(const QString &data, int contacts)
{
    using namespace kmdata;
    GV3_FP_KM_CONTACT = data + QStringLiteral("km_contact.tps");
    GV3_FP_KM_MAILDTL = data + QStringLiteral("km_maildtl.tps");
    GV3_FP_KM_MAILLIST = data + QStringLiteral("km_maillist.tps");
    GV3_FP_KM_CTRL = data + QStringLiteral("km_ctrl.tps");
    GV3_FP_KM_MEMBER = data + QStringLiteral("km_member.tps");
    GV3_FP_HV_MADDR = data + QStringLiteral("hv_maddr.tps");
    Figures f;
    abc::Context context(kmdata::registry());
    if (!fill(context, contacts)) {
        std::printf("could not write the list\n");
        return f;
    }
    benchargs::settle(data);
    constexpr int page = 200;
    std::vector<kmcrm::MailListEntry> rows;
    const auto soids = [&rows] {
        std::vector<QString> out;
        for (const kmcrm::MailListEntry &e : rows)
            out.push_back(e.soid);
        return out;
    };
    QElapsedTimer t;
    t.start();
    BENCH_MUST(kmcrm::countMailListEntries(context, QStringLiteral("LIST"), f.count));
    f.countMs = ms(t);
    t.restart();
    BENCH_MUST(kmcrm::mailListEntries(context, QStringLiteral("LIST"), 0, page, rows));
    f.firstMs = ms(t);
    f.firstPage = soids();
    // A page in the middle and the last one, as a list scrolled there reads them: after the last
    // entry seen (found here by counting, outside the timing).
    const auto after = [&](std::int64_t offset) {
        std::vector<kmcrm::MailListEntry> one;
        BENCH_MUST(kmcrm::mailListEntries(context, QStringLiteral("LIST"), std::max<std::int64_t>(0, offset - 1), 1, one));
        return one.empty() ? kmcrm::MailListEntry() : one.front();
    };
    f.middle = after(f.count / 2);
    f.last = after(std::max<std::int64_t>(1, f.count - page));
    t.restart();
    BENCH_MUST(kmcrm::mailListEntries(context, QStringLiteral("LIST"), 0, page, rows, false, &f.middle));
    f.middleMs = ms(t);
    f.middlePage = soids();
    t.restart();
    BENCH_MUST(kmcrm::mailListEntries(context, QStringLiteral("LIST"), 0, page, rows, false, &f.last));
    f.lastMs = ms(t);
    f.lastPage = soids();
    f.ok = true;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the list is read there too.
    QString server = benchargs::takeServer(argc, argv);
    QCoreApplication app(argc, argv);
    const int contacts = benchargs::size(argc, argv, 1, 10, 100000);
    server = benchargs::serverUpTo(server, contacts);
    const testsupport::TempInstallation bench(testsupport::kBench);
    const QString data = bench.data();
    const Figures ours = measure(data, contacts);
    if (!ours.ok)
        return 1;
    constexpr int page = 200;
    std::printf("entries: %lld\n", static_cast<long long>(ours.count));
    std::printf("count: %.1f ms\n", ours.countMs);
    const QString db = data + QStringLiteral("kestrova.db");
    std::printf("first page: %zu entries by display name\n", ours.firstPage.size());
    baresql::printRatio("first page", ours.firstMs, bare(db, page, nullptr), benchaim::kListScreen);
    benchaim::under("first page at the list's size", ours.firstMs, benchaim::kFirstScreenMs);
    baresql::printRatio(
        "page from the middle, after the last entry seen", ours.middleMs, bare(db, page, &ours.middle), benchaim::kListScreen);
    baresql::printRatio("last page, after the last entry seen", ours.lastMs, bare(db, page, &ours.last), benchaim::kListScreen);
    if (server.isEmpty())
        return 0;
    // The same list with the installation on the server, beside the SQLite figures.
    const auto there = benchargs::serverInstallation(server);
    const Figures theirs = measure(there->data(), contacts);
    benchaim::ratioTo("server: count", theirs.countMs, "sqlite", ours.countMs, 2.0);
    benchaim::ratioTo("server: first page", theirs.firstMs, "sqlite", ours.firstMs, 2.0);
    benchaim::ratioTo("server: page from the middle", theirs.middleMs, "sqlite", ours.middleMs, 2.0);
    benchaim::ratioTo("server: last page", theirs.lastMs, "sqlite", ours.lastMs, 2.0);
    if (!theirs.ok || theirs.count != ours.count || theirs.firstPage != ours.firstPage
        || theirs.middlePage != ours.middlePage || theirs.lastPage != ours.lastPage) {
        std::fprintf(stderr, "the server's list differs from SQLite's\n");
        return 1;
    }
    return 0;
}
