// Filling a mailing list from a selection of 100,000 contacts and marking 100,000 contacts by a
// selection, against bare sqlite3 doing the same as an expert would from the same start (no entries,
// every tenth contact marked): one INSERT ... SELECT of the selection's rows into the list's entries,
// and one UPDATE clearing the marks and one marking the selection's contacts. One figure per line.
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "bench/benchmust.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/filters/markpass.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/collation.h"
#include "platform/store/error.h"
#include "platform/store/session.h"
#include "reports/kmrpta/contacts/criteriaselect.h"
#include "tests/support/installation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{

// Lets the passes run without a display: progress calls do nothing, so they add next to nothing to
// the times, while a failure is still printed.
struct Quiet : kmcrm::RunMonitor {
    void setRange(std::int64_t) override { }
    void setValue(std::int64_t) override { }
    void setText(const QString &) override { }
    void fail(const QString &message) override { std::printf("failed: %s\n", qPrintable(message)); }
};

// Runs the function once and returns the wall time in milliseconds, with fractions kept by
// counting in nanoseconds.
double millis(const std::function<void()> &run)
{
    QElapsedTimer t;
    t.start();
    run();
    return t.nsecsElapsed() / 1e6;
}

// The number is padded to 31 digits, so a key has 32 characters, and keys sort as text in number
// order.
QString contactOid(int i)
{
    return QStringLiteral("C%1").arg(i, 31, 10, QLatin1Char('0'));
}

} // namespace

// The program's two passes run first and change the data. Before each bare statement the starting
// state is put back by hand, so the order of the steps from here to the end matters.
int main(int argc, char **argv)
{
    // Its installation stays in SQLite files: it has no server pass of its own.
    benchargs::takeServer(argc, argv);
    const int records = benchargs::size(argc, argv, 1, 20, 100000);
    const testsupport::TempInstallation bench(testsupport::kBench);
    using namespace kmdata;
    GV3_FP_KM_CONTACT = bench.data() + QStringLiteral("km_contact.tps");
    GV3_FP_KM_MAILLIST = bench.data() + QStringLiteral("km_maillist.tps");
    GV3_FP_KM_MAILDTL = bench.data() + QStringLiteral("km_maildtl.tps");

    abc::Context context(kmdata::registry());
    abc::FileManager &rows = Access_WKMTMP1(context);
    // The work table gets its name here, before it is created and opened. The bare side later asks
    // the context for the same name to find the file.
    context.useFreshWorkName(WKMTMP1::info());
    QString list;
    {
        // Contacts, list and selection rows are committed together before anything is timed.
        store::Transaction unit(context.session());
        abc::FileManager &contacts = Access_KM_CONTACT(context);
        abc::FileManager &lists = Access_KM_MAILLIST(context);
        BENCH_MUST(GV_CHKOPEN.OPENFILE(contacts));
        BENCH_MUST(GV_CHKOPEN.OPENFILE(lists));
        BENCH_MUST(rows.create());
        BENCH_MUST(GV_CHKOPEN.OPENFILE(rows));
        lists.clearBuffer();
        KM_MAILLIST_RECORD(context).OID = GV_CSYSTEM.GETOID(2);
        KM_MAILLIST_RECORD(context).LIST_NAME = "Everyone";
        BENCH_MUST(lists.insert());
        // The list's key is kept in a variable of its own for the entry pass further down.
        list = KM_MAILLIST_RECORD(context).OID.str();
        auto &kmc = contacts.rec<KM_CONTACT_Record>();
        auto &row = rows.rec<WKMTMP1_Record>();
        for (int i = 0; i < records; ++i) {
            contacts.clearBuffer();
            kmc.OID = contactOid(i);
            // The serial is the index plus one. The statement that puts the marks back depends on
            // this.
            kmc.TRAN_NO = i + 1;
            kmc.SRC_MODULE = "MCR";
            kmc.ID_NO = QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
            // 7919 shares no factor with 100,000, so at that size each name number occurs once, in
            // scattered order. Contact 13 gives 102947 % 100000, which is "Contact 002947".
            kmc.NAME1 = QStringLiteral("Contact %1").arg((i * 7919) % records, 6, 10, QLatin1Char('0'));
            // Contacts 0, 10, 20 and so on start marked, 10,000 of 100,000.
            kmc.SYSTEM1 = i % 10 ? "N" : "Y";
            rows.clearBuffer();
            // Every contact also gets a selection row, so the selection covers the whole table.
            row.OID = kmc.OID.str();
            row.NAME1 = kmc.NAME1.str();
            if (!contacts.insert().ok() || !rows.insert().ok()) {
                std::printf("could not write the records\n");
                return 1;
            }
        }
        BENCH_MUST(unit.commit());
    }
    std::printf("records: %d\n", records);

    Quiet quiet;
    std::int64_t added = 0;
    const double fill = millis([&] {
        kmrpta::EntryAdding adding(context, kmrpta::EntryTable::MailList, list,
            [](const QString &text, const store::Error &) { std::printf("refused: %s\n", qPrintable(text)); });
        // Each step does part of the work and returns false at the end, so the loop needs no body.
        while (adding.step(quiet)) { }
        // The count is copied out here because the pass object ends with the lambda.
        added = adding.added();
    });
    std::printf("entries added: %lld\n", static_cast<long long>(added));
    std::printf("fill mailing list, ms: %.2f\n", fill);

    std::int64_t marked = 0;
    const double mark = millis([&] {
        auto clearing = kmcrm::MarkPass::clearing(context, kmcrm::MarkedTable::Contacts);
        // Clearing has to finish before marking begins, or it would take away marks just set.
        while (clearing->step(quiet)) { }
        auto marking = kmcrm::MarkPass::marking(context, kmcrm::MarkedTable::Contacts);
        while (marking->step(quiet)) { }
        // Counts the marking pass alone; the marks cleared before it are not included.
        marked = marking->changed();
    });
    std::printf("contacts marked: %lld\n", static_cast<long long>(marked));
    std::printf("mark by selection, ms: %.2f\n", mark);

    sqlite3 *db = nullptr;
    // Without the create flag a missing file is an error, not a new empty database.
    if (sqlite3_open_v2((bench.data() + QStringLiteral("kestrova.db")).toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
            nullptr)
        != SQLITE_OK) {
        std::printf("could not open the database\n");
        return 1;
    }
    // The marking statement compares with KMNOCASE, which SQLite knows only once it is registered
    // on this connection.
    store::registerCollation(db);
    // The bare entries go under a list key of their own, not the one the program filled.
    const QString other = QStringLiteral("L%1").arg(1, 31, 10, QLatin1Char('0'));
    // The selection's work table, under the fresh name this run gave it, in the work folder's database.
    std::string work;
    {
        const QString workFile = context.fileNameOf(WKMTMP1::info());
        const QDir folder = QFileInfo(workFile).absoluteDir();
        // Tries the folder's databases one at a time under the name w. The one that holds the
        // table stays attached, because the later statements read it through that name.
        for (const QString &name : folder.entryList({ QStringLiteral("*.db") }, QDir::Files)) {
            const std::string attach = "ATTACH DATABASE '" + folder.filePath(name).toStdString() + "' AS w";
            if (sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                continue;
            sqlite3_stmt *s = nullptr;
            sqlite3_prepare_v2(db,
                "SELECT name FROM w.sqlite_master WHERE type = 'table' AND name LIKE 'wkmtmp1%' LIMIT 1", -1, &s,
                nullptr);
            // The name is copied before the statement is finalized, as SQLite's text pointer does
            // not outlive it.
            if (sqlite3_step(s) == SQLITE_ROW)
                work = std::string("w.\"") + reinterpret_cast<const char *>(sqlite3_column_text(s, 0)) + "\"";
            sqlite3_finalize(s);
            if (!work.empty())
                break;
            // Frees the name w for the next file. The break above skips this when the table is
            // found.
            sqlite3_exec(db, "DETACH DATABASE w", nullptr, nullptr, nullptr);
        }
    }
    if (work.empty()) {
        std::printf("no work table found\n");
        return 1;
    }
    // The time includes BEGIN and COMMIT. Several statements in one string run in turn within the
    // one transaction, which the marking uses for its two updates.
    const auto run = [&](const std::string &sql) {
        return millis([&] {
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            char *message = nullptr;
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
                std::printf("bare statement failed: %s\n", message ? message : "?");
            sqlite3_free(message);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        });
    };
    // The bare statements start where the program started: no entries, every tenth contact marked.
    const auto untimed = [&](const char *sql) {
        char *message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK)
            std::printf("bare set-up failed: %s\n", message ? message : "?");
        sqlite3_free(message);
    };
    // Removes the entries the program has just added, so the bare fill starts from an empty table.
    untimed("DELETE FROM km_maildtl");
    // The key is built from the row number, which is unique: row 7 becomes E, thirty zeros and 7,
    // 32 characters like the other keys.
    const double bareFill = run("INSERT INTO km_maildtl (oid, moid, soid, src_module, type1, update_by) "
                                "SELECT printf('E%031d', sel.rowid), '"
        + other.toStdString() + "', sel.oid, 'MCR', 'C', 'BENCH' FROM " + work + " sel");
    std::printf("fill mailing list, bare sqlite3, ms: %.2f\n", bareFill);
    benchaim::ratio("fill mailing list", fill, bareFill, benchaim::kBulk);
    // Restores the first marks from the serial: number 1 gives 0 % 10 = 0 and Y, number 2 gives N,
    // number 11 gives Y again.
    untimed("UPDATE km_contact SET system1 = CASE WHEN (tran_no - 1) % 10 = 0 THEN 'Y' ELSE 'N' END");
    // The first update touches just the 10,000 marked rows. In the second the collation stands on
    // the left of IN, the side from which SQLite takes it for the comparison.
    const double bareMark = run("UPDATE km_contact SET system1 = 'N' WHERE system1 = 'Y'; "
                                "UPDATE km_contact SET system1 = 'Y' WHERE oid COLLATE KMNOCASE IN (SELECT oid FROM "
        + work + ")");
    std::printf("mark by selection, bare sqlite3, ms: %.2f\n", bareMark);
    benchaim::ratio("mark by selection", mark, bareMark, benchaim::kBulk);
    sqlite3_close(db);
    return 0;
}
