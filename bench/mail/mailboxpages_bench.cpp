// The personal mailbox window over a folder of 100,000 mails and one of 10,000 in the same mailbox:
// the time until it shows each folder's first screen (its first page read by the folder key in date
// order, the folder's mails and those read counted, the first mail's text previewed), the first
// page alone at each size, and the process's peak memory; against bare SQLite on a copy of the same
// tables with their keys, reading the same page, the same counts and the same text by the same
// keys. The store is filled by a child process, so the peak is the window's alone and not the fill's.

#include "bench/baresqlite.h"
#include "bench/benchaim.h"
#include "bench/benchargs.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_pmboxd.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "mail/mailbox/personalmailboxwindow.h"
#include "mail/objects/personalmailbox.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "tests/support/installation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace kmdata;

namespace
{

constexpr int kLarge = 100000;
constexpr int kSmall = 10000;

void nameFiles(const QString &data)
{
    GV3_FP_KM_PMBOXM = data + QStringLiteral("mbxm.tps");
    GV3_FP_KM_PMBOXF = data + QStringLiteral("mbxf.tps");
    GV3_FP_KM_PMBOXD = data + QStringLiteral("mbxd.tps");
    GV3_FP_KM_CONTACT = data + QStringLiteral("km_contact.tps");
    GV3_FP_KM_CTRL = data + QStringLiteral("km_ctrl.tps");
}

// Mail i of a folder is received a thousand a day, each at its own minute, with its text; every
// fifth is unread. The large folder is the Inbox, the small one Inbox-Contacts.
bool fill()
{
    abc::Context ctx(kmdata::registry());
    CPERSONALMAILBOX box(ctx);
    box.INITFOLDERS();
    abc::FileManager &m = Access_KM_PMBOXM(ctx);
    abc::FileManager &f = Access_KM_PMBOXF(ctx);
    for (abc::FileManager *fm : { &m, &f, &Access_KM_CONTACT(ctx), &Access_KM_CTRL(ctx) })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    store::Transaction tx(ctx.session());
    KM_PMBOXM_Record &r = KM_PMBOXM_RECORD(ctx);
    KM_PMBOXF_Record &p = KM_PMBOXF_RECORD(ctx);
    for (int i = 0; i < kLarge + kSmall; ++i) {
        const bool large = i < kLarge;
        const int n = large ? i : i - kLarge;
        const QString oid = QStringLiteral("M%1").arg(i, 10, 10, QLatin1Char('0'));
        m.clearBuffer();
        r.OID = oid;
        r.TYPE1 = "1";
        r.MAIL_FROM = QStringLiteral("Sender %1 <s%1@example.test>").arg(i % 313);
        r.SUBJ = QStringLiteral("Subject %1").arg(i);
        r.ACCOUNT = "office";
        r.REC_DATE = 80000 + n / 1000;
        r.REC_TIME = (n % 1000) * 6000 + 1;
        r.FLAG1 = i % 5 ? "R" : "U";
        r.FOLDER_LOC = large ? box.INBOX_FNO : box.INBOX_CONTACT_FNO;
        r.MSG_BYTES = 500 + i % 9000;
        if (!m.insert().ok())
            return false;
        f.clearBuffer();
        p.OID = QStringLiteral("P") + oid;
        p.SOID = oid;
        p.TYPE1 = "T";
        p.FILE_BLOB = QStringLiteral("Dear reader, this is message %1.").arg(i).toUtf8();
        p.BLOB_SIZE = static_cast<std::uint32_t>(p.FILE_BLOB.size());
        if (!f.insert().ok())
            return false;
    }
    return tx.commit().ok();
}

double peakMb()
{
    rusage use {};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss / 1024.0;
}

// The same first screen in bare SQL on a copy of the mailbox's tables: the folder's first 100 mails
// by its key, each one's columns made texts, the folder's mails and those read counted, and the
// first mail's text; how many mails the page held.
long bareScreen(sqlite3 *db, int folder)
{
    static const char *page = "SELECT OID, TYPE1, MAIL_FROM, MSG_BYTES, REC_DATE, REC_TIME, SUBJ, PRIORITY, FLAG1, "
                              "ACCOUNT, FILE_ATTACH, TO_LIST FROM mbxm WHERE FOLDER_LOC = ?1 "
                              "ORDER BY FOLDER_LOC, REC_DATE, REC_TIME, rowid LIMIT 100";
    baresql::printPlan(db, page);
    sqlite3_stmt *s = baresql::prepare(db, page);
    sqlite3_bind_int(s, 1, folder);
    std::vector<QStringList> rows;
    while (sqlite3_step(s) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(s); ++c)
            row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
        rows.push_back(row);
    }
    sqlite3_finalize(s);
    long counted = 0;
    for (const char *count : { "SELECT count(*) FROM mbxm WHERE FOLDER_LOC = ?1",
             "SELECT count(*) FROM mbxm WHERE FOLDER_LOC = ?1 AND FLAG1 = 'R'" }) {
        baresql::printPlan(db, count);
        s = baresql::prepare(db, count);
        sqlite3_bind_int(s, 1, folder);
        if (sqlite3_step(s) == SQLITE_ROW)
            counted += sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    if (rows.empty() || counted == 0)
        return 0;
    static const char *text = "SELECT FILE_BLOB FROM mbxf WHERE SOID = ?1 COLLATE KMNOCASE AND TYPE1 = 'T' "
                              "COLLATE KMNOCASE ORDER BY SOID COLLATE KMNOCASE, TYPE1 COLLATE KMNOCASE LIMIT 1";
    baresql::printPlan(db, text);
    s = baresql::prepare(db, text);
    baresql::bindText(s, 1, rows.front().front());
    QString body;
    if (sqlite3_step(s) == SQLITE_ROW)
        body = QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
    sqlite3_finalize(s);
    return body.isEmpty() ? 0 : long(rows.size());
}

} // namespace

int main(int argc, char **argv)
{
    const QString server = benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::TempInstallation installation(testsupport::kBench);
    nameFiles(installation.data());

    // The child fills the store and leaves; this process has read nothing of it yet.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        QCoreApplication core(argc, argv);
        _exit(fill() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "could not fill the store\n");
        return 1;
    }
    std::printf("filled %d mails into the Inbox and %d into Inbox-Contacts\n", kLarge, kSmall);

    QApplication app(argc, argv);
    rt::ScriptedMessages messages; // a box the window shows is answered, never waited on
    const double before = peakMb();
    QElapsedTimer clock;
    clock.start();
    ui::WindowContext context;
    auto window = makePersonalMailBox(context);
    if (!window->open())
        return 1;
    auto *list = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("LISTMAILLISTQ")));
    auto *tree = qobject_cast<QTreeWidget *>(window->control(QStringLiteral("MCRTREE")));
    if (!list || !tree || tree->topLevelItemCount() == 0 || tree->topLevelItem(0)->childCount() < 2)
        return 1;
    const int shown = list->topLevelItemCount();
    const double openMs = clock.nsecsElapsed() / 1e6;
    const double openPeak = peakMb();
    const QString total = window->fieldText(QStringLiteral("TOT_MAIL"));

    // Each folder's first screen as the tree's selection moves to it, the best of three.
    QTreeWidgetItem *inbox = tree->topLevelItem(0)->child(0);
    QTreeWidgetItem *contacts = tree->topLevelItem(0)->child(1);
    double largeMs = 1e9, smallMs = 1e9;
    QString smallTotal;
    for (int round = 0; round < 3; ++round) {
        clock.restart();
        tree->setCurrentItem(contacts);
        smallMs = std::min(smallMs, clock.nsecsElapsed() / 1e6);
        smallTotal = window->fieldText(QStringLiteral("TOT_MAIL"));
        clock.restart();
        tree->setCurrentItem(inbox);
        largeMs = std::min(largeMs, clock.nsecsElapsed() / 1e6);
    }
    const double endPeak = peakMb();
    const QString firstSubject = list->topLevelItemCount() > 0 ? list->topLevelItem(0)->text(3) : QString();
    window->close();

    // The first page alone, as the window reads it (the folder's counts apart): the best of three.
    abc::Context ctx(kmdata::registry());
    CPERSONALMAILBOX box(ctx);
    box.INITFOLDERS();
    ui::TableRows mails(Relate_KM_PMBOXM(ctx));
    const auto pageMs = [&](std::int32_t folder) {
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            clock.restart();
            const CPERSONALMAILBOX::FolderRead read = box.folderRead(mails, folder, 1, false);
            std::vector<CPERSONALMAILBOX::Entry> entries;
            for (const ui::SourceRow &row : mails.fetch(read.query, std::nullopt, read.direction, true, 100))
                entries.push_back(box.entryOf(mails, row, folder));
            best = std::min(best, entries.size() == 100 ? clock.nsecsElapsed() / 1e6 : 1e9);
        }
        return best;
    };
    const double largePageMs = pageMs(box.INBOX_FNO);
    const double smallPageMs = pageMs(box.INBOX_CONTACT_FNO);

    std::printf("personal mailbox: window open with %d rows held (Total %s) in %.1f ms; first screen of the "
                "folder of %d in %.1f ms (Total %s), of the folder of %d in %.1f ms\n",
        shown, qPrintable(total), openMs, kSmall, smallMs, qPrintable(smallTotal), kLarge, largeMs);
    std::printf("personal mailbox: first page alone at %d mails in %.2f ms, at %d in %.2f ms\n", kLarge,
        largePageMs, kSmall, smallPageMs);
    std::printf("personal mailbox: peak memory %.1f MB before the window, %.1f MB at its first screen, %.1f MB "
                "after six folder screens\n",
        before, openPeak, endPeak);
    benchaim::under("personal mailbox, window open on a folder of 100,000 mails", openMs, benchaim::kFirstScreenMs);
    benchaim::under("personal mailbox, first screen of a folder of 100,000 mails", largeMs, benchaim::kFirstScreenMs);
    // The page is read by key whatever the folder's size; the folder's counts grow with it.
    benchaim::ratioTo("personal mailbox, first page at 100,000 mails", largePageMs, "at 10,000", smallPageMs, 1.5);
    benchaim::ratioTo("personal mailbox, first screen at 100,000 mails", largeMs, "at 10,000", smallMs, 1.5);

    sqlite3 *db = baresql::copyOfTables(installation.data(), { "mbxm", "mbxf" }, { "mbxm", "mbxf" });
    if (!db)
        return 1;
    // The inbox is folder 1 of a new mailbox.
    long bareRows = 0;
    const double bareMs = baresql::warmTimed([&] { return bareRows = bareScreen(db, 1); });
    sqlite3_close(db);
    baresql::printRatio("personal mailbox, first screen of a folder of 100,000 mails", largeMs, bareMs,
        benchaim::kListScreen);
    if (!server.isEmpty())
        std::printf("server: not run (the figures are the window's own time and memory over SQLite)\n");
    if (total != QString::number(kLarge) || smallTotal != QString::number(kSmall) || shown != 100 || bareRows != 100
        || firstSubject != QStringLiteral("Subject 0")) {
        std::fprintf(stderr, "the window shows other mails than were filled\n");
        return 1;
    }
    return 0;
}
