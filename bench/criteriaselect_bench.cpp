// Filling a mailing list from a selection of 100,000 contacts and marking 100,000 contacts by a
// selection, against bare sqlite3 inserting and updating the same rows. One figure per line.
#include "bench/benchinstall.h"
#include "crm/objects/markpass.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/collation.h"
#include "platform/store/error.h"
#include "platform/store/session.h"
#include "reports/kmrpta/criteriaselect.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{

// Loads contacts and a work table holding one row for each of them, then times two passes of the
// program over them: adding entries to a mailing list, and clearing and setting the contacts'
// marks. Both passes work in steps, called until one answers false, and report to this monitor,
// which drops progress and prints failures. Afterwards a bare sqlite3 connection opens the same
// database file and does as many inserts and updates, and each pair of times is printed as a
// ratio. The load is committed before the first timing.
struct Quiet : kmcrm::RunMonitor {
    void setRange(std::int64_t) override { }
    void setValue(std::int64_t) override { }
    void setText(const QString &) override { }
    void fail(const QString &message) override { std::printf("failed: %s\n", qPrintable(message)); }
};

// Times a single run, not the best of several, because the passes change the rows they work on.
double millis(const std::function<void()> &run)
{
    QElapsedTimer t;
    t.start();
    run();
    return t.nsecsElapsed() / 1e6;
}

// Pads to a fixed 32 characters, "C" and 31 digits, so contact 7 ends in "0007". The load and the
// bare statements both call this, which is how the bare update finds the loaded contacts.
QString contactOid(int i)
{
    return QStringLiteral("C%1").arg(i, 31, 10, QLatin1Char('0'));
}

// Runs the bare statement once for every contact in one transaction.
double bare(sqlite3 *db, const char *sql, int records, const std::function<void(sqlite3_stmt *, int)> &bind)
{
    // The timing takes in BEGIN, the one prepare and COMMIT. A single transaction spares the bare
    // side a commit for each row.
    return millis([&] {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
            std::printf("bare statement failed: %s\n", sqlite3_errmsg(db));
            return;
        }
        for (int i = 0; i < records; ++i) {
            bind(s, i);
            // A failed step is printed and the loop goes on, so the time still covers every
            // record.
            if (sqlite3_step(s) != SQLITE_DONE)
                std::printf("bare step failed: %s\n", sqlite3_errmsg(db));
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
}

void bindText(sqlite3_stmt *s, int n, const QString &text)
{
    const QByteArray u = text.toUtf8();
    // SQLite copies the bytes here, since the UTF-8 buffer is gone when this returns, before the
    // statement is stepped.
    sqlite3_bind_text(s, n, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

} // namespace

int main(int argc, char **argv)
{
    const int records = argc > 1 ? std::max(20, std::atoi(argv[1])) : 100000;
    const BenchInstallation bench;
    using namespace kmdata;
    GV3_FP_KM_CONTACT = bench.data + QStringLiteral("km_contact.tps");
    GV3_FP_KM_MAILLIST = bench.data + QStringLiteral("km_maillist.tps");
    GV3_FP_KM_MAILDTL = bench.data + QStringLiteral("km_maildtl.tps");

    abc::Context context(kmdata::registry());
    abc::FileManager &rows = Access_WKMTMP1(context);
    // The work table gets its name before it is created and opened below.
    context.useFreshWorkName(WKMTMP1::info());
    QString list;
    {
        // One transaction holds the whole load; the block ends it before the passes are timed.
        store::Transaction unit(context.session());
        abc::FileManager &contacts = Access_KM_CONTACT(context);
        abc::FileManager &lists = Access_KM_MAILLIST(context);
        GV_CHKOPEN.OPENFILE(contacts);
        GV_CHKOPEN.OPENFILE(lists);
        rows.create();
        GV_CHKOPEN.OPENFILE(rows);
        lists.clearBuffer();
        KM_MAILLIST_RECORD(context).OID = GV_CSYSTEM.GETOID(2);
        KM_MAILLIST_RECORD(context).LIST_NAME = "Everyone";
        lists.insert();
        // Kept aside because the fill pass needs the list's id after the load.
        list = KM_MAILLIST_RECORD(context).OID.str();
        auto &kmc = contacts.rec<KM_CONTACT_Record>();
        auto &row = rows.rec<WKMTMP1_Record>();
        for (int i = 0; i < records; ++i) {
            contacts.clearBuffer();
            kmc.OID = contactOid(i);
            kmc.TRAN_NO = i + 1;
            kmc.SRC_MODULE = "MCR";
            kmc.ID_NO = QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
            // Multiplying by 7919 and taking the remainder scatters the names against the insert
            // order: with 100,000 records contact 1 is "Contact 007919" and contact 13 is "Contact
            // 002947".
            kmc.NAME1 = QStringLiteral("Contact %1").arg((i * 7919) % records, 6, 10, QLatin1Char('0'));
            // One contact in ten starts marked, which gives the clearing pass rows to change.
            kmc.SYSTEM1 = i % 10 ? "N" : "Y";
            // The work row repeats the contact's id and name, so the selection covers every
            // contact loaded.
            rows.clearBuffer();
            row.OID = kmc.OID.str();
            row.NAME1 = kmc.NAME1.str();
            if (!contacts.insert().ok() || !rows.insert().ok()) {
                std::printf("could not write the records\n");
                return 1;
            }
        }
        unit.commit();
    }
    std::printf("records: %d\n", records);

    Quiet quiet;
    std::int64_t added = 0;
    // Setting up the pass is timed along with its steps.
    const double fill = millis([&] {
        kmrpta::EntryAdding adding(context, kmrpta::EntryTable::MailList, list,
            [](const QString &text, const store::Error &) { std::printf("refused: %s\n", qPrintable(text)); });
        while (adding.step(quiet)) { }
        added = adding.added();
    });
    std::printf("entries added: %lld\n", static_cast<long long>(added));
    std::printf("fill mailing list, ms: %.2f\n", fill);

    std::int64_t marked = 0;
    // Clearing and marking are timed as one figure, but the count printed comes from the marking
    // pass alone.
    const double mark = millis([&] {
        auto clearing = kmcrm::MarkPass::clearing(context, kmcrm::MarkedTable::Contacts);
        while (clearing->step(quiet)) { }
        auto marking = kmcrm::MarkPass::marking(context, kmcrm::MarkedTable::Contacts);
        while (marking->step(quiet)) { }
        marked = marking->changed();
    });
    std::printf("contacts marked: %lld\n", static_cast<long long>(marked));
    std::printf("mark by selection, ms: %.2f\n", mark);

    sqlite3 *db = nullptr;
    if (sqlite3_open_v2((bench.data + QStringLiteral("kestrova.db")).toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
            nullptr)
        != SQLITE_OK) {
        std::printf("could not open the database\n");
        return 1;
    }
    // A collation belongs to one connection, so it is registered here before any statement that
    // names KMNOCASE or touches an index built with it.
    store::registerCollation(db);
    // The bare entries go under a list id of their own, apart from the list the program filled.
    const QString other = QStringLiteral("L%1").arg(1, 31, 10, QLatin1Char('0'));
    const double bareFill = bare(db,
        "INSERT INTO km_maildtl (oid, moid, soid, src_module, type1, update_by) VALUES (?1, ?2, ?3, 'MCR', 'C', 'BENCH')",
        records, [&](sqlite3_stmt *s, int i) {
            bindText(s, 1, QStringLiteral("E%1").arg(i, 31, 10, QLatin1Char('0')));
            bindText(s, 2, other);
            bindText(s, 3, contactOid(i));
        });
    std::printf("fill mailing list, bare sqlite3, ms: %.2f\n", bareFill);
    std::printf("fill mailing list vs bare, ratio: %.1f\n", bareFill > 0 ? fill / bareFill : 0.0);
    // The bare counterpart of both passes: one update clears all marks, one update for each
    // contact sets them, and the two times are added. The id is compared by KMNOCASE because
    // SQLite can use an index for a comparison only when their collations agree.
    const double bareMark = millis([&] {
        sqlite3_exec(db, "UPDATE km_contact SET system1 = 'N' WHERE system1 = 'Y'", nullptr, nullptr, nullptr);
    }) + bare(db, "UPDATE km_contact SET system1 = 'Y' WHERE oid = ?1 COLLATE KMNOCASE", records,
             [](sqlite3_stmt *s, int i) { bindText(s, 1, contactOid(i)); });
    std::printf("mark by selection, bare sqlite3, ms: %.2f\n", bareMark);
    std::printf("mark by selection vs bare, ratio: %.1f\n", bareMark > 0 ? mark / bareMark : 0.0);
    sqlite3_close(db);
    return 0;
}
