// Building the mail-to-contact links over 100,000 mails and 100,000 contact addresses, on a
// context of its own as the window's worker does, against bare SQLite doing the same delete and
// join over the same rows. Both run twice: on an empty link table, then over the links already
// there (every mail loses its links and gets them again).

#include "bench/baresqlite.h"
#include "bench/benchinstall.h"
#include "bench/workgroupmails.h"
#include "crm/mailcentre/mailcontactlinks.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "platform/ui/process.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <cstdio>

using namespace kmdata;

namespace
{

using baresql::countRows;
using baresql::exec;

// Mails and addresses are written through the record layer first, and the context that wrote them
// is closed before any timing. The linker then runs twice, each time on a new context, and the
// second run meets the links of the first. After that, bare() builds equivalent tables in plain
// SQLite and times the same two passes. The ratio divides the sum of both linker passes by the sum
// of both SQLite passes.
constexpr int kMails = 100000;

using benchmail::addressOf;
using benchmail::contactId;

bool fill(abc::Context &ctx)
{
    // One transaction spans all the rows, which spares a commit for each insert. A failed insert
    // returns before the commit, and the caller then gives up the run.
    store::Transaction tx(ctx.session());
    for (int i = 0; i < kMails; ++i)
        if (!benchmail::addMailAndAddress(ctx, i, 0))
            return false;
    return tx.commit().ok();
}

// The milliseconds of both passes; -1 when the database cannot be opened.
qint64 bare(const QString &folder)
{
    sqlite3 *db = baresql::openBare(folder);
    if (!db)
        return -1;
    // The index on maddr(addr, module) serves the join, and the one on ctml(email) serves the
    // delete. The unique index on contact and email lets INSERT OR REPLACE replace a link for the
    // same pair instead of adding a second one.
    exec(db,
        "CREATE TABLE mail(oid TEXT PRIMARY KEY, recdate INT, mfrom TEXT, subj TEXT, addr TEXT);"
        "CREATE TABLE maddr(oid TEXT PRIMARY KEY, soid TEXT, module TEXT, addr TEXT);"
        "CREATE INDEX maddr_addr ON maddr(addr, module);"
        "CREATE TABLE ctml(oid TEXT PRIMARY KEY, email TEXT, contact TEXT);"
        "CREATE UNIQUE INDEX ctml_contact ON ctml(contact, email);"
        "CREATE INDEX ctml_email ON ctml(email);");
    exec(db, "BEGIN");
    for (int i = 0; i < kMails; ++i) {
        // QString::arg fills every occurrence of the lowest marker, so one contactId gives the
        // mail's key (with M), the address's key (with A) and the address's owner. Mail and
        // address share the same addressOf(i), which is what the join matches on.
        const QByteArray sql = QStringLiteral("INSERT INTO mail VALUES('M%1', %2, 'Person <%3>', 'Subject', '%3');"
                                              "INSERT INTO maddr VALUES('A%1', '%1', 'MCR', '%3');")
                                   .arg(contactId(i))
                                   .arg(GV_CSYSTEM.KM.SYSDT)
                                   .arg(addressOf(i))
                                   .toUtf8();
        exec(db, sql.constData());
    }
    exec(db, "COMMIT");
    qint64 total = 0;
    for (const char *pass : { "empty", "again" }) {
        QElapsedTimer clock;
        clock.start();
        // Both ends of the date range are the system date that the inserts stored, so every mail
        // falls inside it. On the first pass the delete finds nothing; on the second it removes
        // the links the first one made.
        const QByteArray sql = QStringLiteral(
            "BEGIN; DELETE FROM ctml WHERE email IN (SELECT oid FROM mail WHERE recdate BETWEEN %1 AND "
            "%1); INSERT OR REPLACE INTO ctml SELECT 'L' || m.oid, m.oid, a.soid FROM mail m JOIN "
            "maddr a ON a.addr = m.addr AND a.module = 'MCR' WHERE m.recdate BETWEEN %1 AND %1; COMMIT")
                                   .arg(GV_CSYSTEM.KM.SYSDT)
                                   .toUtf8();
        exec(db, sql.constData());
        // The links are counted before the clock is read, so the count is part of the pass's time.
        const long links = countRows(db, "SELECT 1 FROM ctml");
        const qint64 ms = clock.elapsed();
        total += ms;
        std::printf("bare sqlite (%s): links %ld in %lld ms\n", pass, links, static_cast<long long>(ms));
    }
    sqlite3_close(db);
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchInstallation installation;
    GV3_FP_KM_RECMAIL = installation.data + QStringLiteral("km_recmail.tps");
    GV3_FP_HV_MADDR = installation.data + QStringLiteral("hv_maddr.tps");
    GV3_FP_KM_CTML = installation.data + QStringLiteral("km_ctml.tps");
    {
        // The block ends this context once the store is filled, so the timed passes do not share
        // it or its open files.
        abc::Context ctx(kmdata::registry());
        for (abc::FileManager *fm : { &Access_KM_RECMAIL(ctx), &Access_HV_MADDR(ctx), &Access_KM_CTML(ctx) })
            if (!GV_CHKOPEN.OPENFILE(*fm).ok())
                return 1;
        if (!fill(ctx)) {
            std::fprintf(stderr, "could not fill the store\n");
            return 1;
        }
    }
    std::printf("filled\n");
    std::fflush(stdout);

    qint64 recordLayer = 0;
    for (const char *pass : { "empty", "again" }) {
        QElapsedTimer clock;
        clock.start();
        ui::Progress progress;
        // The context is created after the clock starts, so its set-up is charged to the record
        // layer in both passes.
        abc::Context own(kmdata::registry());
        kmcrm::MailContactLinker linker(
            own, GV_CSYSTEM.KM.SYSDT, GV_CSYSTEM.KM.SYSDT, { true, true, true, true, true }, [] { return false; });
        linker.run(progress);
        const qint64 ms = clock.elapsed();
        recordLayer += ms;
        std::printf("record layer (%s): links %d in %lld ms (bar %lld of %lld)\n", pass, linker.linksMade(),
            static_cast<long long>(ms), static_cast<long long>(progress.value()),
            static_cast<long long>(progress.total()));
        std::fflush(stdout);
    }
    // Both passes of the record layer against both of bare SQLite.
    const qint64 bareMs = bare(installation.dir.path());
    // A result of -1 (database not opened) or 0 prints no ratio, which also avoids a division by
    // zero. For example, 4000 ms against 500 ms prints 8.0.
    if (bareMs > 0)
        std::printf("ratio %.1f\n", double(recordLayer) / double(bareMs));
    return 0;
}
