// A mailing list of 100,000 contacts as its window reads it: the count, the first page in display
// order, a page from the middle and the last page, each one query over the entries with their
// contacts and groups. One figure per line.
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

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace
{

// A temporary installation is set up and filled with one list, "LIST", whose entries each point to
// a contact of their own; then the count and three page reads are timed on the same context. The
// file names and the start-up ini must be in place before fill() opens the tables. Names are
// scattered by multiplying with 7919, so display order differs from insert order: with 100,000
// contacts, contact 1 is "Name 007919" and contact 13 is "Name 002947". Later pages are read from
// a known entry, not by an offset.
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
    // List, contacts and entries are committed together at the end; an early return on a failed
    // insert skips that commit.
    store::Transaction unit(context.session());
    lists.clearBuffer();
    KM_MAILLIST_RECORD(context).OID = "LIST";
    KM_MAILLIST_RECORD(context).SRC_MODULE = "MCR";
    KM_MAILLIST_RECORD(context).LIST_NAME = "Everyone";
    // insert() gives back an error that tests true on failure, so the branch is the failing case.
    if (lists.insert())
        return false;
    // These references stay bound to the context's record buffers, so assigning to them sets what
    // the next insert() writes.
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
        // The buffer still holds the previous entry here, so it is cleared before the new fields
        // are set.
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0 in atoi and is raised to 10, as is anything smaller than
    // 10.
    const int contacts = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    // Set before startupIniPath() is asked, so that the ini written below belongs to the temporary
    // folder and not to the user's configuration.
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
    const QString install = dir.path() + QStringLiteral("/install/");
    const QString data = install + QStringLiteral("00000001/");
    QDir().mkpath(data);
    const QString ini = kmdata::startupIniPath();
    QDir().mkpath(QFileInfo(ini).absolutePath());
    rt::writeIni(ini, QStringLiteral("STARTUP"), QStringLiteral("INSTALL_DIR"), install);
    GV_CSYSTEM.INIT();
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
    // The later reads use the same vector, so the size of the first page is kept now for the
    // report.
    const size_t firstRows = rows.size();
    // A page in the middle and the last one, as a list scrolled there reads them: after the last
    // entry seen (found here by counting, outside the timing).
    const auto after = [&](std::int64_t offset) {
        // Fetches the single entry just before the given offset, the one a page starting at that
        // offset follows. Offset 50,000 reads position 49,999; offsets 0 and 1 both read position
        // 0. If nothing is found, a default entry is returned.
        std::vector<kmcrm::MailListEntry> one;
        kmcrm::mailListEntries(context, QStringLiteral("LIST"), std::max<std::int64_t>(0, offset - 1), 1, one);
        return one.empty() ? kmcrm::MailListEntry() : one.front();
    };
    const kmcrm::MailListEntry middle = after(count / 2);
    // With 100,000 entries and pages of 200 this asks for offset 99,800, so the page after it
    // holds the last 200. For a list shorter than a page, the lower bound of 1 selects the first
    // entry, and the page begins with the second.
    const kmcrm::MailListEntry last = after(std::max<std::int64_t>(1, count - page));
    t.restart();
    // The offset stays 0 because the position comes from the entry passed in. The time therefore
    // shows what resuming deep in the list costs compared with the first page.
    kmcrm::mailListEntries(context, QStringLiteral("LIST"), 0, page, rows, false, &middle);
    const double middleMs = ms(t);
    t.restart();
    kmcrm::mailListEntries(context, QStringLiteral("LIST"), 0, page, rows, false, &last);
    const double lastMs = ms(t);
    std::printf("entries: %lld\n", static_cast<long long>(count));
    std::printf("count: %.1f ms\n", countMs);
    std::printf("first page of %zu by display name: %.1f ms\n", firstRows, firstMs);
    // The factor prints as -1.0 when the first page took no measurable time.
    std::printf("page from the middle, after the last entry seen: %.1f ms (%.1fx the first)\n", middleMs,
        firstMs > 0 ? middleMs / firstMs : -1.0);
    std::printf("last page, after the last entry seen: %.1f ms (%.1fx the first)\n", lastMs,
        firstMs > 0 ? lastMs / firstMs : -1.0);
    return 0;
}
