// A mailing list of 100,000 contacts as its window reads it: the count, the first page in display
// order, a page from the middle and the last page, each one query over the entries with their
// contacts and groups. The bare side walks the contacts' name key from the last entry seen and reads
// each entry and its addresses by their keys. One figure per line.
#include "bench/baresqlite.h"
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
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++n;
            sqlite3_bind_int64(entry, 1, sqlite3_column_int64(s, 0));
            sqlite3_step(entry);
            sqlite3_reset(entry);
            sqlite3_bind_value(address, 1, sqlite3_column_value(s, 1));
            while (sqlite3_step(address) == SQLITE_ROW) { }
            sqlite3_reset(address);
        }
        for (sqlite3_stmt *x : { s, entry, address })
            sqlite3_finalize(x);
        return n;
    };
    const double out = baresql::warmTimed(run);
    sqlite3_close(h);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int contacts = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100000;
    const testsupport::TempInstallation bench(testsupport::kBench);
    const QString data = bench.data();
    using namespace kmdata;
    GV3_FP_KM_CONTACT = data + QStringLiteral("km_contact.tps");
    GV3_FP_KM_MAILDTL = data + QStringLiteral("km_maildtl.tps");
    GV3_FP_KM_MAILLIST = data + QStringLiteral("km_maillist.tps");
    GV3_FP_KM_CTRL = data + QStringLiteral("km_ctrl.tps");
    GV3_FP_KM_MEMBER = data + QStringLiteral("km_member.tps");
    GV3_FP_HV_MADDR = data + QStringLiteral("hv_maddr.tps");
    abc::Context context(kmdata::registry());
    if (!fill(context, contacts)) {
        std::printf("could not write the list\n");
        return 1;
    }
    constexpr int page = 200;
    std::vector<kmcrm::MailListEntry> rows;
    QElapsedTimer t;
    t.start();
    std::int64_t count = 0;
    kmcrm::countMailListEntries(context, QStringLiteral("LIST"), count);
    const double countMs = ms(t);
    t.restart();
    kmcrm::mailListEntries(context, QStringLiteral("LIST"), 0, page, rows);
    const double firstMs = ms(t);
    const size_t firstRows = rows.size();
    // A page in the middle and the last one, as a list scrolled there reads them: after the last
    // entry seen (found here by counting, outside the timing).
    const auto after = [&](std::int64_t offset) {
        std::vector<kmcrm::MailListEntry> one;
        kmcrm::mailListEntries(context, QStringLiteral("LIST"), std::max<std::int64_t>(0, offset - 1), 1, one);
        return one.empty() ? kmcrm::MailListEntry() : one.front();
    };
    const kmcrm::MailListEntry middle = after(count / 2);
    const kmcrm::MailListEntry last = after(std::max<std::int64_t>(1, count - page));
    t.restart();
    kmcrm::mailListEntries(context, QStringLiteral("LIST"), 0, page, rows, false, &middle);
    const double middleMs = ms(t);
    t.restart();
    kmcrm::mailListEntries(context, QStringLiteral("LIST"), 0, page, rows, false, &last);
    const double lastMs = ms(t);
    std::printf("entries: %lld\n", static_cast<long long>(count));
    std::printf("count: %.1f ms\n", countMs);
    const QString db = data + QStringLiteral("kestrova.db");
    std::printf("first page: %zu entries by display name\n", firstRows);
    baresql::printRatio("first page", firstMs, bare(db, page, nullptr), benchaim::kListScreen);
    benchaim::under("first page at the list's size", firstMs, benchaim::kFirstScreenMs);
    baresql::printRatio("page from the middle, after the last entry seen", middleMs, bare(db, page, &middle), benchaim::kListScreen);
    baresql::printRatio("last page, after the last entry seen", lastMs, bare(db, page, &last), benchaim::kListScreen);
    return 0;
}
