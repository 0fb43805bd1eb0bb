// The e-mail centre over 100,000 mails, each linked to its sender, half of them members of one
// group: the time until the "All" tab and a member-group tab show their first page, and to scroll
// through a thousand rows, against bare SQLite reading the same rows by the same query or join; and
// the member-group list's first page of the group's members and a page 40,000 members deep. Given
// a test server (--km-server=FILE) the tabs and the scroll are read again with the installation
// there, beside the SQLite figures, with as many rows.

#include "bench/benchargs.h"
#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "bench/workgroupmails.h"
#include "crm/mailcentre/mailcentertabs.h"
#include "crm/mailcentre/mailclientwindow.h"
#include "crm/lists/membergroups.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mexcl.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_mruld.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/mail/msgrule.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "tests/support/installation.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTabBar>
#include <QTableView>

#include <sqlite3.h>

#include <cstdio>

using namespace kmdata;

namespace
{

using baresql::countRows;
using baresql::exec;

// Half of these mails' senders join the group, which makes 50,000 members. The deep page of the
// member list needs at least 40,200 of them, so a smaller number here must be weighed against
// kDeep.
constexpr int kMails = 100000;

using benchmail::addressOf;
using benchmail::contactId;

// Plants everything in one transaction through the record layer. An insert's result tests true
// when it failed, and the function then leaves before the commit.
bool fill(abc::Context &ctx, const CMSGRULEOBJ &folders)
{
    store::Transaction tx(ctx.session());
    abc::FileManager &mem = Access_KM_MEMBER(ctx);
    for (int i = 0; i < kMails; ++i) {
        const QString c = contactId(i);
        // Every tenth mail goes to the deleted items, which leaves 90,000 in the Inbox. The bare
        // copy splits its mails the same way, so both sides skip the same share of rows.
        if (!benchmail::addMailAndAddress(ctx, i, i % 10 == 0 ? folders.DELETEDITEMS_FNO : folders.INBOX_FNO))
            return false;
        // The one record buffer serves every round, so it is cleared before the new link's fields
        // are set.
        Access_KM_CTML(ctx).clearBuffer();
        KM_CTML_RECORD(ctx).OID = QStringLiteral("L") + c;
        KM_CTML_RECORD(ctx).EMAIL_OID = QStringLiteral("M") + c;
        KM_CTML_RECORD(ctx).CONTACT_OID = c;
        if (Access_KM_CTML(ctx).insert())
            return false;
        // Multiples of ten are even too, so 10,000 of the 50,000 members have their mail in the
        // deleted items. The group tab therefore has 40,000 Inbox mails to match.
        if (i % 2 == 0) {
            mem.clearBuffer();
            KM_MEMBER_RECORD(ctx).OID = QStringLiteral("G") + c;
            KM_MEMBER_RECORD(ctx).GRP_OID = "GROUP";
            KM_MEMBER_RECORD(ctx).SOID = c;
            if (mem.insert())
                return false;
        }
    }
    // Tab 1 shows the Inbox narrowed to the group.
    abc::FileManager &ctrl = Access_KM_CTRL(ctx);
    // The group is known by two keys: the member rows carry its OID, GROUP, while the tab's record
    // below names it by its code, GRP. Changing one of them means changing its counterpart as
    // well.
    ctrl.clearBuffer();
    KM_CTRL_RECORD(ctx).OID = "GROUP";
    KM_CTRL_RECORD(ctx).TYPE1 = "ME1";
    KM_CTRL_RECORD(ctx).CODESTR = "GRP";
    KM_CTRL_RECORD(ctx).DESC1 = "Group";
    if (ctrl.insert())
        return false;
    ctrl.clearBuffer();
    KM_CTRL_RECORD(ctx).OID = "TABS";
    KM_CTRL_RECORD(ctx).TYPE1 = "SO1";
    KM_CTRL_RECORD(ctx).CODESTR = "SO4";
    // The folder number is padded to 15 places: 1 becomes fourteen spaces and a 1.
    KM_CTRL_RECORD(ctx).MEMO1 = QString::number(folders.INBOX_FNO).rightJustified(15);
    KM_CTRL_RECORD(ctx).MEMO2 = QStringLiteral("GRP");
    if (ctrl.insert())
        return false;
    return tx.commit().ok();
}

// Builds a reduced copy of the mails, links and members in a database of its own, then times three
// queries once each on the connection that filled it. It prints its figures and returns nothing,
// so main compares none of them.
void bare(const QString &folder)
{
    sqlite3 *db = baresql::openBare(folder);
    if (!db)
        return;
    // The keys match the group query's steps: mail_folder gives the folder in date order,
    // ctml_email finds a mail's contacts, and member's primary key answers whether a contact is in
    // the group.
    exec(db,
        "CREATE TABLE mail(oid TEXT PRIMARY KEY, folder INT, rdate INT, rtime INT, mfrom TEXT, subj TEXT);"
        "CREATE INDEX mail_folder ON mail(folder, rdate, rtime);"
        "CREATE TABLE member(grp TEXT, soid TEXT, PRIMARY KEY(grp, soid));"
        "CREATE TABLE ctml(email TEXT, contact TEXT, PRIMARY KEY(contact, email));"
        "CREATE INDEX ctml_email ON ctml(email);");
    // Without an explicit transaction SQLite would commit after each INSERT, and the fill would
    // take far longer.
    exec(db, "BEGIN");
    for (int i = 0; i < kMails; ++i) {
        const QString c = contactId(i);
        // Mail 0 becomes a row in folder 4 with a link and a member row; mail 1 a row in folder 1
        // with a link and no member row, as its last argument is empty.
        const QByteArray sql
            = QStringLiteral("INSERT INTO mail VALUES('M%1', %2, 1, 0, 'Person <%3>', 'Subject');"
                             "INSERT INTO ctml VALUES('M%1', '%1');%4")
                  .arg(c)
                  .arg(i % 10 == 0 ? 4 : 1)
                  .arg(addressOf(i))
                  .arg(i % 2 == 0 ? QStringLiteral("INSERT INTO member VALUES('GROUP', '%1');").arg(c) : QString())
                  .toUtf8();
        exec(db, sql.constData());
    }
    exec(db, "COMMIT");
    QElapsedTimer clock;
    clock.start();
    const long all = countRows(db, "SELECT oid, mfrom, subj FROM mail WHERE folder <> 4 ORDER BY oid LIMIT 30");
    // restart() returns the elapsed time and begins the next lap in one call. It counts whole
    // milliseconds, so a very short read shows as 0.
    const qint64 allMs = clock.restart();
    // EXISTS yields a mail once however many of its contacts are members, where a plain join would
    // repeat it. Walking mail_folder in order lets LIMIT stop early: four of every nine Inbox
    // mails match, so 30 rows are found within the first 67.
    const long group = countRows(db,
        "SELECT m.oid FROM mail m INDEXED BY mail_folder WHERE m.folder = 1 AND EXISTS (SELECT 1 FROM ctml l JOIN "
        "member g ON g.grp = "
        "'GROUP' AND g.soid = l.contact WHERE l.email = m.oid) ORDER BY m.rdate, m.rtime LIMIT 30");
    const qint64 groupMs = clock.restart();
    // This reads all 1000 rows from the start, in one statement, where the centre's list gathers
    // them in several fetches.
    const long scrolled = countRows(db, "SELECT oid, mfrom, subj FROM mail WHERE folder <> 4 ORDER BY oid LIMIT 1000");
    const qint64 scrollMs = clock.restart();
    std::printf(
        "bare sqlite: All first %ld rows in %lld ms; group tab first %ld rows in %lld ms; %ld rows in %lld ms\n", all,
        static_cast<long long>(allMs), group, static_cast<long long>(groupMs), scrolled,
        static_cast<long long>(scrollMs));
    sqlite3_close(db);
}

// The centre's "All" tab, a member-group tab and a thousand rows scrolled, on the installation `inst`,
// filled first; ok false when it cannot be.
struct Figures {
    // Set as the last step of measure, so every early return leaves it false while the figures
    // taken until then stay filled in.
    bool ok = false;
    int all = 0, group = 0, scrolled = 0;
    double allMs = 0, groupMs = 0, scrollMs = 0;
    // The member-group list's members: its first page, and the page after kDeep members.
    int members = 0;
    double membersFirstMs = 0, membersDeepMs = 0;
};

// The walk stops with 40,000 members counted and the next 100 already in hand, so the timed page
// holds members 40,101 to 40,200.
constexpr int kDeep = 40000;

// Points the global file paths at the given installation, fills it, then drives the centre's
// window and the member list there. A second call moves those paths to another installation, so
// two runs cannot overlap.
Figures measure(const testsupport::TempInstallation &installation)
{
    Figures f;
    // The paths must be set before any table is opened. Eleven are named, but the loop below opens
    // just the seven that the folders and the fill work with.
    const std::pair<rt::Text<256> *, const char *> files[] = { { &GV3_FP_KM_RECMAIL, "km_recmail.tps" },
        { &GV3_FP_KM_RECMATH, "km_recmath.tps" }, { &GV3_FP_KM_MFOLDER, "km_mfolder.tps" },
        { &GV3_FP_HV_MADDR, "hv_maddr.tps" }, { &GV3_FP_KM_MEMBER, "km_member.tps" },
        { &GV3_FP_KM_CTML, "km_ctml.tps" }, { &GV3_FP_KM_CTRL, "km_ctrl.tps" }, { &GV3_FP_KM_MEXCL, "km_mexcl.tps" },
        { &GV3_FP_KM_MRUL, "km_mrul.tps" }, { &GV3_FP_KM_MRULD, "km_mruld.tps" },
        { &GV3_FP_KM_CONTACT, "km_contact.tps" } };
    for (const auto &[path, name] : files)
        *path = installation.data() + QLatin1String(name);
    abc::Context ctx(kmdata::registry());
    for (abc::FileManager *fm : { &Access_KM_RECMAIL(ctx), &Access_KM_RECMATH(ctx), &Access_KM_MFOLDER(ctx),
             &Access_HV_MADDR(ctx), &Access_KM_MEMBER(ctx), &Access_KM_CTML(ctx), &Access_KM_CTRL(ctx) })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return f;
    // The fill files its mails under this object's folder numbers, so the default folders are
    // created first.
    CMSGRULEOBJ folders(ctx);
    folders.INIT(GV_CSYSTEM);
    folders.CREATEDEFAULTFOLDERS();
    if (!fill(ctx, folders)) {
        std::fprintf(stderr, "could not fill the store\n");
        return f;
    }
    // Runs after the commit and before the clock starts, so its own time stays out of the figures.
    benchargs::settle(installation.data());
    std::printf("filled\n");
    std::fflush(stdout);

    QElapsedTimer clock;
    // Returns the milliseconds since the previous lap, with fractions, and starts the next. A
    // figure thus covers all that ran since the last call, and a step placed between two laps is
    // charged to the second.
    const auto lap = [&clock] {
        const double ms = clock.nsecsElapsed() / 1e6;
        clock.restart();
        return ms;
    };
    clock.start();
    ui::WindowContext context;
    auto window = kmcrm::makeEmailCenter(context);
    if (!window->open())
        return f;
    // qobject_cast gives null both for a missing control and for one of another type, so the
    // single check below covers both.
    auto *list = qobject_cast<QTableView *>(window->control(QStringLiteral("List")));
    auto *tabs = qobject_cast<QTabBar *>(window->control(QStringLiteral("Tabs")));
    if (!list || !tabs)
        return f;
    f.all = list->model()->rowCount();
    f.allMs = lap();
    // No event loop runs here, so the row count and the time cover what the tab change does before
    // it returns.
    tabs->setCurrentIndex(1);
    f.group = list->model()->rowCount();
    f.groupMs = lap();
    // The switch back to the first tab counts towards the scroll figure. The loop ends at 1000
    // rows or when the model has no more, and the last fetch may overshoot.
    tabs->setCurrentIndex(0);
    while (list->model()->rowCount() < 1000 && list->model()->canFetchMore(QModelIndex()))
        list->model()->fetchMore(QModelIndex());
    f.scrolled = list->model()->rowCount();
    f.scrollMs = lap();

    // The member-group list reads the group a page of 100 at a time, each after the last one read.
    std::vector<kmcrm::GroupMember> page;
    if (!kmcrm::groupMembers(ctx, QStringLiteral("GROUP"), nullptr, 100, page).ok())
        return f;
    f.membersFirstMs = lap();
    while (f.members + int(page.size()) <= kDeep && int(page.size()) == 100) {
        f.members += int(page.size());
        // A copy, because the call below is given the same page vector to fill.
        const kmcrm::GroupMember last = page.back();
        if (!kmcrm::groupMembers(ctx, QStringLiteral("GROUP"), &last, 100, page).ok())
            return f;
    }
    // back() needs a page that is not empty, which the 50,000 members planted by the fill provide.
    const kmcrm::GroupMember last = page.back();
    f.members += int(page.size());
    // The result is dropped on purpose: it holds the walk through some 400 pages, which must not
    // count towards the deep page.
    lap();
    // A short page counts as a failure, since its time could not be set beside that of a full
    // first page.
    if (!kmcrm::groupMembers(ctx, QStringLiteral("GROUP"), &last, 100, page).ok() || page.size() != 100)
        return f;
    f.membersDeepMs = lap();
    f.ok = true;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    // Its own installation stays in SQLite files; given a test server, the centre reads there too.
    const QString server = benchargs::takeServer(argc, argv);
    // Qt picks its platform plugin when the application object is built, so this has to come
    // before it. With it the windows need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::TempInstallation installation(testsupport::kBench);
    const Figures ours = measure(installation);
    if (!ours.ok)
        return 1;
    std::printf("mail centre: All first %d rows in %.0f ms; group tab first %d rows in %.0f ms; %d rows in %.0f ms\n",
        ours.all, ours.allMs, ours.group, ours.groupMs, ours.scrolled, ours.scrollMs);
    benchaim::under("mail centre, \"All\" tab's first page", ours.allMs, benchaim::kFirstScreenMs);
    benchaim::under("mail centre, member-group tab's first page", ours.groupMs, benchaim::kFirstScreenMs);
    std::printf("member-group list: first page in %.1f ms; the page after %d members in %.1f ms\n",
        ours.membersFirstMs, ours.members, ours.membersDeepMs);
    // Pages are asked for by the last member read and not by an offset, so this ratio shows
    // whether depth alone adds cost.
    benchaim::ratioTo("member-group list, a page 40,000 members deep", ours.membersDeepMs, "its first page",
        ours.membersFirstMs, 2.0);
    // The bare copy is built after the centre's figures are taken, so its load cannot slow them.
    bare(installation.dir.path());
    if (server.isEmpty())
        return 0;
    // The same mails with the installation on the server, beside the SQLite figures.
    const auto there = benchargs::serverInstallation(server);
    const Figures theirs = measure(*there);
    benchaim::ratioTo("server: mail centre, \"All\" tab's first page", theirs.allMs, "sqlite", ours.allMs, 2.0);
    benchaim::ratioTo("server: mail centre, member-group tab's first page", theirs.groupMs, "sqlite", ours.groupMs, 2.0);
    benchaim::ratioTo("server: mail centre, a thousand rows scrolled", theirs.scrollMs, "sqlite", ours.scrollMs, 2.0);
    std::printf("server: member-group list: first page in %.1f ms; the page after %d members in %.1f ms\n",
        theirs.membersFirstMs, theirs.members, theirs.membersDeepMs);
    benchaim::ratioTo("server: member-group list, a page 40,000 members deep", theirs.membersDeepMs, "sqlite",
        ours.membersDeepMs, 2.0);
    // Checked after the figures are printed, so a run that broke off still shows what it measured,
    // with zeros for the rest. The comparison is of row counts, not of which mails were shown.
    if (!theirs.ok || theirs.all != ours.all || theirs.group != ours.group || theirs.scrolled != ours.scrolled) {
        std::fprintf(stderr, "the server's centre differs from SQLite's\n");
        return 1;
    }
    return 0;
}
