// Building the mail-to-contact links over 100,000 mails and 100,000 contact addresses, on a
// context of its own as the window's worker does, against bare SQLite doing the same delete and
// join over the same rows of the same tables (the store's columns and keys) and writing the same
// whole link records. Both run twice: on an empty link table, then over the links already there
// (every mail loses its links and gets them again).

#include "bench/benchargs.h"
#include "bench/baresqlite.h"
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
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace kmdata;

namespace
{

using baresql::countRows;
using baresql::exec;

constexpr int kMails = 100000;

bool fill(abc::Context &ctx)
{
    store::Transaction tx(ctx.session());
    for (int i = 0; i < kMails; ++i)
        if (!benchmail::addMailAndAddress(ctx, i, 0))
            return false;
    return tx.commit().ok();
}

// The store's layout of one of its tables under another name in the bare database: its columns
// and its keys, their case-insensitive collation as SQLite's own NOCASE.
bool copyLayout(sqlite3 *db, const char *table, const std::string &as)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db,
            "SELECT type, sql FROM store.sqlite_master WHERE tbl_name = ?1 COLLATE NOCASE AND sql IS NOT NULL "
            "ORDER BY type DESC",
            -1, &s, nullptr)
        != SQLITE_OK)
        return false;
    sqlite3_bind_text(s, 1, table, -1, SQLITE_STATIC);
    std::vector<std::string> statements;
    int keys = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const std::string type = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
        const std::string sql = reinterpret_cast<const char *>(sqlite3_column_text(s, 1));
        std::string body = sql.substr(sql.find('('));
        for (std::size_t at; (at = body.find("KMNOCASE")) != std::string::npos;)
            body.replace(at, 8, "NOCASE");
        if (type == "table")
            statements.push_back("CREATE TABLE " + as + " " + body);
        else
            statements.push_back(std::string(sql.rfind("CREATE UNIQUE", 0) == 0 ? "CREATE UNIQUE INDEX " : "CREATE INDEX ")
                + as + "_k" + std::to_string(++keys) + " ON " + as + " " + body);
    }
    sqlite3_finalize(s);
    if (statements.empty())
        return false;
    for (const std::string &sql : statements)
        if (!exec(db, sql.c_str()))
            return false;
    return true;
}

// The milliseconds of both passes; -1 when the database cannot be opened. The tables are the
// store's own (every column, every key), the mails and addresses its rows: both sides read the
// same rows and write the same whole link records, each pass one unit.
qint64 bare(const QString &folder, const QString &store)
{
    sqlite3 *db = baresql::openBare(folder);
    if (!db)
        return -1;
    const QByteArray attach = QStringLiteral("ATTACH '%1' AS store").arg(store).toUtf8();
    if (!exec(db, attach.constData()) || !copyLayout(db, "km_recmail", "mail") || !copyLayout(db, "hv_maddr", "maddr")
        || !copyLayout(db, "km_ctml", "ctml")
        || !exec(db,
            "INSERT INTO mail SELECT * FROM store.km_recmail; INSERT INTO maddr SELECT * FROM store.hv_maddr; "
            "DETACH store")) {
        sqlite3_close(db);
        return -1;
    }
    qint64 total = 0;
    for (const char *pass : { "empty", "again" }) {
        QElapsedTimer clock;
        clock.start();
        // The address as the linker takes it: the recipients of a sent mail, else the sender, between
        // its brackets; only a contact's address of slots 1 to 5, matched as written.
        const QByteArray sql
            = QStringLiteral(
                "BEGIN; DELETE FROM ctml WHERE email_oid COLLATE NOCASE IN (SELECT oid FROM mail WHERE rec_date "
                "BETWEEN %1 AND %1); "
                "INSERT INTO ctml (oid, email_oid, contact_oid, type1, update_by, date_updated, time_updated, "
                "system2) "
                "WITH m AS (SELECT oid, CASE WHEN type1 IN ('2', '3') THEN to_list ELSE mail_from END AS t FROM mail "
                "WHERE rec_date BETWEEN %1 AND %1), "
                "e AS (SELECT oid, substr(t, instr(t, '<') + 1, instr(t, '>') - instr(t, '<') - 1) AS address FROM m) "
                "SELECT printf('L%031d', a.rowid), e.oid, a.soid, '1', 'BENCH', %1, 43200000, 1 FROM e "
                "JOIN maddr a ON a.e_address COLLATE NOCASE = e.address AND a.e_address = e.address "
                "AND a.src_module = 'MCR' AND substr(a.type1, 6, 1) BETWEEN '1' AND '5'; COMMIT")
                  .arg(GV_CSYSTEM.KM.SYSDT)
                  .toUtf8();
        exec(db, sql.constData());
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
    // Its installation stays in SQLite files; this bench has no server figures.
    benchargs::takeServer(argc, argv);
    QCoreApplication app(argc, argv);
    testsupport::TempInstallation installation(testsupport::kBench);
    GV3_FP_KM_RECMAIL = installation.data() + QStringLiteral("km_recmail.tps");
    GV3_FP_HV_MADDR = installation.data() + QStringLiteral("hv_maddr.tps");
    GV3_FP_KM_CTML = installation.data() + QStringLiteral("km_ctml.tps");
    {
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
    const qint64 bareMs = bare(installation.dir.path(), installation.data() + QStringLiteral("kestrova.db"));
    if (bareMs > 0)
        benchaim::ratio("mail links, both passes", double(recordLayer), double(bareMs), benchaim::kBulk);
    return 0;
}
