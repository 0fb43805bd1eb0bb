// The recipient log of a sending to a list of 100,000 contacts, half of them listed directly and
// half through 50 member groups: building it (each contact's address looked up, one row written)
// and loading it back, through the mail-merge object and with bare SQLite on the same rows. The bare
// build is one INSERT ... SELECT: the list's contacts and its groups' members, each once, with the
// address (the default one, else the first e-mail) found by a subquery on the address key. Given a
// test server (--km-server=FILE) the build and load run again with the installation there, beside
// the SQLite figures.

#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/mail/mailmsg.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/inifile.h"
#include "platform/store/session.h"
#include "tests/support/installation.h"
#include "tests/support/testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace
{

using baresql::bindText;
using baresql::exec;

// Both sides must end with exactly this many log rows, one per contact; main compares the counts
// with it and fails the run otherwise.
constexpr int kContacts = 100000;
// Only odd contacts become members, by i % 50, so they land in the odd-numbered groups, 2,000 in
// each: contact 1 in group 1, contact 99 in group 49. The even-numbered groups are on the list
// without members.
constexpr int kGroups = 50;

QString contactId(int i)
{
    // Padded to eight digits, so text order is number order: 42 gives C00000042.
    return QStringLiteral("C%1").arg(i, 8, 10, QLatin1Char('0'));
}
QString groupId(int g)
{
    return QStringLiteral("G%1").arg(g, 4, 10, QLatin1Char('0'));
}
// Every 97th contact shares the address of the one before it.
QString addressOf(int i)
{
    // Contact 97 gets person96, the address of contact 96, and so on up to contact 99910: 1,030
    // repeats for the load to flag. Contact 0 gets person-1, which no other contact has, so it is
    // no repeat.
    return QStringLiteral("person%1@example.test").arg(i % 97 == 0 ? i - 1 : i);
}

// Writes through the record layer the same rows that runBare inserts by hand; a change to one has
// to be made in the other, or the two timings no longer cover the same work.
bool fill(abc::Context &ctx)
{
    using namespace kmdata;
    store::Transaction tx(ctx.session());
    abc::FileManager &addr = Access_HV_MADDR(ctx);
    abc::FileManager &dtl = Access_KM_MAILDTL(ctx);
    abc::FileManager &mem = Access_KM_MEMBER(ctx);
    for (abc::FileManager *fm : { &addr, &dtl, &mem })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    // These are references to the tables' record buffers: insert() takes no argument and writes
    // what the buffer holds, so each row is cleared, filled and inserted in turn.
    HV_MADDR_Record &a = HV_MADDR_RECORD(ctx);
    KM_MAILDTL_Record &d = KM_MAILDTL_RECORD(ctx);
    KM_MEMBER_Record &m = KM_MEMBER_RECORD(ctx);
    for (int i = 0; i < kContacts; ++i) {
        const QString c = contactId(i);
        addr.clearBuffer();
        a.OID = QStringLiteral("A") + c;
        a.SOID = c;
        a.TYPE1 = "EMAIL1";
        a.SRC_MODULE = "MCR";
        a.E_ADDRESS = addressOf(i);
        a.DEFAULT_EMAIL = 1;
        if (addr.insert())
            return false;
        // A contact is either listed directly or a member of one group, never both, so the two
        // halves add up to 100,000 without overlap.
        if (i % 2 == 0) {
            dtl.clearBuffer();
            d.OID = QStringLiteral("D") + c;
            d.MOID = "LIST";
            d.SOID = c;
            d.TYPE1 = "C";
            if (dtl.insert())
                return false;
        } else {
            mem.clearBuffer();
            m.OID = QStringLiteral("M") + c;
            m.GRP_OID = groupId(i % kGroups);
            m.SOID = c;
            if (mem.insert())
                return false;
        }
    }
    // The groups are entries of the same list, told from contacts by TYPE1 "G", which makes 50,050
    // entries in all.
    for (int g = 0; g < kGroups; ++g) {
        dtl.clearBuffer();
        d.OID = QStringLiteral("D") + groupId(g);
        d.MOID = "LIST";
        d.SOID = groupId(g);
        d.TYPE1 = "G";
        if (dtl.insert())
            return false;
    }
    return tx.commit().ok();
}

// Times are in nanoseconds; main turns them into milliseconds for printing.
struct Times {
    qint64 build = 0;
    qint64 load = 0;
    long rows = 0;
};

QString columnText(sqlite3_stmt *s, int n)
{
    // Copies the text, because SQLite's pointer is good only until the statement steps on or is
    // reset. An SQL NULL comes back as a null QString.
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, n)));
}

// The same work by hand: the list's contacts, each one's default address, one row per contact
// with its flag, then the rows read back with the repeated addresses flagged.
Times runBare(const QString &folder)
{
    // If the database cannot be opened this goes back with zero rows, which main's row check turns
    // into a failing exit code.
    Times t;
    sqlite3 *db = baresql::openBare(folder);
    if (!db)
        return t;
    // The keys exist before the rows do, so the untimed fill pays for those of the first three
    // tables, while the two on mlog are kept up inside the timed build.
    exec(db,
        "CREATE TABLE maddr(oid TEXT PRIMARY KEY, soid TEXT, type1 TEXT, src TEXT, addr TEXT, dflt INT);"
        "CREATE INDEX maddr_soid ON maddr(soid, type1, src);"
        "CREATE TABLE maildtl(oid TEXT PRIMARY KEY, moid TEXT, soid TEXT, type1 TEXT);"
        "CREATE UNIQUE INDEX maildtl_moid ON maildtl(moid, soid);"
        "CREATE TABLE member(oid TEXT PRIMARY KEY, grp TEXT, soid TEXT);"
        "CREATE UNIQUE INDEX member_grp ON member(grp, soid);"
        "CREATE TABLE mlog(oid TEXT PRIMARY KEY, soid TEXT, contact TEXT, addr TEXT, stat TEXT, sys1 TEXT, "
        "sys2 INT);"
        "CREATE INDEX mlog_soid ON mlog(soid); CREATE INDEX mlog_cont ON mlog(contact);");
    // One transaction around the whole fill; without it SQLite would commit each insert
    // separately.
    exec(db, "BEGIN");
    sqlite3_stmt *ia = nullptr, *id = nullptr, *im = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO maddr VALUES(?, ?, 'EMAIL1', 'MCR', ?, 1)", -1, &ia, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO maildtl VALUES(?, 'LIST', ?, ?)", -1, &id, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO member VALUES(?, ?, ?)", -1, &im, nullptr);
    for (int i = 0; i < kContacts; ++i) {
        const QString c = contactId(i);
        bindText(ia, 1, QStringLiteral("A") + c);
        bindText(ia, 2, c);
        bindText(ia, 3, addressOf(i));
        sqlite3_step(ia);
        sqlite3_reset(ia);
        if (i % 2 == 0) {
            bindText(id, 1, QStringLiteral("D") + c);
            bindText(id, 2, c);
            bindText(id, 3, QStringLiteral("C"));
            sqlite3_step(id);
            sqlite3_reset(id);
        } else {
            bindText(im, 1, QStringLiteral("M") + c);
            bindText(im, 2, groupId(i % kGroups));
            bindText(im, 3, c);
            sqlite3_step(im);
            sqlite3_reset(im);
        }
    }
    for (int g = 0; g < kGroups; ++g) {
        bindText(id, 1, QStringLiteral("D") + groupId(g));
        bindText(id, 2, groupId(g));
        bindText(id, 3, QStringLiteral("G"));
        sqlite3_step(id);
        sqlite3_reset(id);
    }
    exec(db, "COMMIT");
    // Finalized here because sqlite3_close refuses to close a connection that still has prepared
    // statements.
    for (sqlite3_stmt *s : { ia, id, im })
        sqlite3_finalize(s);

    QElapsedTimer clock;
    clock.start();
    {
        exec(db, "BEGIN");
        // UNION drops duplicates, so a contact reached both directly and through a group would
        // still get one row. In the address subquery a true comparison counts as 1, so DESC puts
        // the default address first, then EMAIL1. A contact with no address gets '' and sys2 = 2,
        // which keeps it out of the repeat check in the load.
        exec(db,
            "INSERT INTO mlog (oid, soid, contact, addr, stat, sys1, sys2) "
            "SELECT 'L' || row_number() OVER (), 'SEND', x.soid, x.addr, '2', 'E', CASE WHEN x.addr = '' THEN 2 ELSE 0 "
            "END FROM (SELECT c.soid, coalesce((SELECT addr FROM maddr a WHERE a.soid = c.soid AND a.src = 'MCR' "
            "ORDER BY a.dflt = 1 DESC, a.type1 = 'EMAIL1' DESC LIMIT 1), '') AS addr FROM ("
            "SELECT soid FROM maildtl WHERE moid = 'LIST' AND type1 = 'C' "
            "UNION SELECT m.soid FROM maildtl d JOIN member m ON m.grp = d.soid WHERE d.moid = 'LIST' AND d.type1 = 'G'"
            ") c) x");
        exec(db, "COMMIT");
    }
    // Read after COMMIT, so the cost of writing the transaction out is part of the build.
    t.build = clock.nsecsElapsed();

    clock.restart();
    {
        sqlite3_stmt *rows = nullptr, *update = nullptr;
        // Row order decides which of two contacts sharing an address is seen first and keeps flag
        // 0.
        sqlite3_prepare_v2(db, "SELECT oid, contact, addr, stat, sys2 FROM mlog WHERE soid = 'SEND' ORDER BY rowid", -1,
            &rows, nullptr);
        sqlite3_prepare_v2(db, "UPDATE mlog SET sys2 = 1 WHERE oid = ?", -1, &update, nullptr);
        struct Entry {
            QString oid, contact, addr, stat;
            int flag;
        };
        // All rows are taken into memory first, so the SELECT has finished before the updates
        // change the same table.
        std::vector<Entry> entries;
        while (sqlite3_step(rows) == SQLITE_ROW)
            entries.push_back({ columnText(rows, 0), columnText(rows, 1), columnText(rows, 2), columnText(rows, 3),
                sqlite3_column_int(rows, 4) });
        QHash<QString, int> seen;
        exec(db, "BEGIN");
        for (Entry &e : entries) {
            // Only a row still at flag 0 can become a repeat. Of contacts 96 and 97, both at
            // person96, the one read first stays 0 and the later one is set to 1, in memory and in
            // the table.
            if (e.stat == QStringLiteral("2") && e.flag == 0 && seen.contains(e.addr)) {
                e.flag = 1;
                bindText(update, 1, e.oid);
                sqlite3_step(update);
                sqlite3_reset(update);
            }
            seen.insert(e.addr, 1);
        }
        exec(db, "COMMIT");
        t.rows = long(entries.size());
        sqlite3_finalize(rows);
        sqlite3_finalize(update);
    }
    t.load = clock.nsecsElapsed();
    sqlite3_close(db);
    return t;
}

// The recipient log built and loaded through the mail objects on the installation's folder `data`,
// filled first; rows -1 when it cannot be.
Times measure(const QString &data)
{
    using namespace kmdata;
    // The paths are globals, so they are set before any table is opened; a second call points them
    // at another installation, with a context of its own.
    GV3_FP_HV_MADDR = data + QStringLiteral("hv_maddr.tps");
    GV3_FP_KM_MAILDTL = data + QStringLiteral("km_maildtl.tps");
    GV3_FP_KM_MAILLIST = data + QStringLiteral("km_maillist.tps");
    GV3_FP_KM_MEMBER = data + QStringLiteral("km_member.tps");
    GV3_FP_KM_MLOG = data + QStringLiteral("km_mlog.tps");
    GV3_FP_KM_MSG = data + QStringLiteral("km_msg.tps");
    GV3_FP_KM_MSGDTL = data + QStringLiteral("km_msgdtl.tps");
    Times layer;
    // Stays -1 on every early return, so main can tell a failed setup from an empty log.
    layer.rows = -1;
    abc::Context ctx(kmdata::registry());
    if (!fill(ctx)) {
        std::fprintf(stderr, "cannot fill the tables\n");
        return layer;
    }
    benchargs::settle(data);
    CMAILMSG mail(ctx);
    kmcrm::CollectedErrors errors;
    // Errors are collected during the run and printed after the timings; they do not change the
    // result, so a failed build shows up through the row count.
    mail.setReporter(&errors);
    if (mail.INIT(GV_CSYSTEM) != 0) {
        std::fprintf(stderr, "cannot open the mail tables\n");
        return layer;
    }
    QElapsedTimer clock;
    clock.start();
    mail.BUILDMAILLOG(0, QStringLiteral("LIST"), QStringLiteral("SEND"));
    layer.build = clock.nsecsElapsed();
    // Clears the log held by the object before the load, outside both timings since the clock
    // restarts afterwards.
    mail.clearLog();
    clock.restart();
    mail.LOADLOG(QStringLiteral("SEND"));
    layer.load = clock.nsecsElapsed();
    layer.rows = long(mail.LOGQ().size());
    if (!errors.empty())
        std::fprintf(stderr, "%s\n", qPrintable(errors.texts().join(u'\n')));
    return layer;
}

} // namespace

int main(int argc, char **argv)
{
    // The SQLite installation comes first, before the arguments can name a server.
    const testsupport::TempInstallation bench(testsupport::kBench);
    QCoreApplication app(argc, argv);
    const Times layer = measure(bench.data());
    if (layer.rows < 0)
        return 1;
    const Times bare = runBare(bench.dir.path());

    auto ms = [](qint64 ns) { return ns / 1e6; };
    std::printf("recipient log of %d contacts, half through %d groups\n", kContacts, kGroups);
    std::printf("BUILDMAILLOG(0), layer: %.0f ms\n", ms(layer.build));
    std::printf("BUILDMAILLOG(0), bare sqlite3: %.0f ms\n", ms(bare.build));
    baresql::printRatio("BUILDMAILLOG(0) against one INSERT ... SELECT", ms(layer.build), ms(bare.build), benchaim::kBulk);
    std::printf("LOADLOG, layer: %.0f ms\n", ms(layer.load));
    std::printf("LOADLOG, bare sqlite3: %.0f ms\n", ms(bare.load));
    baresql::printRatio("LOADLOG", ms(layer.load), ms(bare.load), benchaim::kBulk);
    // The exit code depends on the row counts, not on the speed ratios printed above.
    bool same = layer.rows == kContacts && bare.rows == kContacts;
    if (!testsupport::testServerFile().isEmpty()) {
        // The same list and groups with the installation on the server, beside the SQLite figures.
        const testsupport::TempInstallation server(testsupport::kBench);
        const Times there = measure(server.data());
        benchaim::ratioTo("server: BUILDMAILLOG(0)", ms(there.build), "sqlite", ms(layer.build), 2.0);
        benchaim::ratioTo("server: LOADLOG", ms(there.load), "sqlite", ms(layer.load), 2.0);
        // A server run that could not be set up has -1 rows, so it differs here and fails the
        // bench too.
        if (there.rows != layer.rows) {
            std::fprintf(stderr, "the server's log has %ld rows, SQLite's %ld\n", there.rows, layer.rows);
            same = false;
        }
    }
    return same ? 0 : 1;
}
