// The work-group mail client over a folder of 100,000 mails: the time until the window shows the
// Inbox's first screen, the time to its last mail (Ctrl+End), and the process's peak memory after
// each. The store is filled by a child process, so the peak is the window's alone and not the fill's.

#include "bench/benchaim.h"
#include "bench/benchargs.h"
#include "crm/mailcentre/mailclientwindow.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_mexcl.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_mruld.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_recmsrc.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/mail/msgrule.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "tests/support/installation.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

using namespace kmdata;

namespace
{

// The same count drives the fill, the mails' dates and the final check of Total and the last
// subject. Keep it a multiple of 1000, or the times of day wrap in the middle of a date.
constexpr int kMails = 100000;

// Used by the filling child and by the final check in the parent, so both sides build the same
// text.
QString subjectOf(int i)
{
    return QStringLiteral("Subject %1").arg(i);
}

// Sets process-wide path variables. It has to run before the fork, so that the child inherits the
// same paths the window later reads by.
void nameFiles(const testsupport::TempInstallation &installation)
{
    const std::pair<rt::Text<256> *, const char *> files[] = { { &GV3_FP_KM_RECMAIL, "km_recmail.tps" },
        { &GV3_FP_KM_RECMATH, "km_recmath.tps" }, { &GV3_FP_KM_MFOLDER, "km_mfolder.tps" },
        { &GV3_FP_KM_CTML, "km_ctml.tps" }, { &GV3_FP_KM_RECMSRC, "km_recmsrc.tps" },
        { &GV3_FP_KM_MEXCL, "km_mexcl.tps" }, { &GV3_FP_KM_MRUL, "km_mrul.tps" },
        { &GV3_FP_KM_MRULD, "km_mruld.tps" } };
    // The name is appended without a separator, so data() has to end in one.
    for (const auto &[path, name] : files)
        *path = installation.data() + QLatin1String(name);
}

// Mail i is received a thousand a day, each at its own minute; every seventh is unread.
bool fill()
{
    abc::Context ctx(kmdata::registry());
    abc::FileManager &mails = Access_KM_RECMAIL(ctx);
    for (abc::FileManager *fm : { &mails, &Access_KM_RECMATH(ctx), &Access_KM_MFOLDER(ctx) })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    CMSGRULEOBJ folders(ctx);
    folders.INIT(GV_CSYSTEM);
    folders.CREATEDEFAULTFOLDERS();
    // One transaction spans all the inserts. An early return skips the commit, and the child then
    // exits with 1.
    store::Transaction tx(ctx.session());
    KM_RECMAIL_Record &m = KM_RECMAIL_RECORD(ctx);
    for (int i = 0; i < kMails; ++i) {
        mails.clearBuffer();
        // Padding to eight digits makes text order equal number order: i = 42 gives M00000042.
        m.OID = QStringLiteral("M%1").arg(i, 8, 10, QLatin1Char('0'));
        m.TYPE1 = "1";
        m.FOLDER_LOC = folders.INBOX_FNO;
        m.MAIL_FROM = QStringLiteral("Person <person%1@example.test>").arg(i);
        m.SUBJ = subjectOf(i);
        // Integer division gives whole days back: i = 0 falls 99 days before SYSDT, and i = 99000
        // to 99999 fall on SYSDT itself.
        m.REC_DATE = GV_CSYSTEM.KM.SYSDT - (kMails - 1 - i) / 1000;
        // Starts again at 1 just where the date steps on, so date and time together rise with i
        // and mail 99999 is the newest.
        m.REC_TIME = (i % 1000) * 6000 + 1;
        m.FLAG1 = i % 7 == 0 ? "U" : "R";
        if (!mails.insert().ok())
            return false;
    }
    return tx.commit().ok();
}

// ru_maxrss is a high-water mark, in kilobytes on Linux, so a later reading is never lower than an
// earlier one. RUSAGE_SELF leaves the child out.
double peakMb()
{
    rusage use {};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    const QString server = benchargs::takeServer(argc, argv);
    // Has to precede the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::TempInstallation installation(testsupport::kBench);
    nameFiles(installation);

    // The child fills the store and leaves; this process has read nothing of it yet.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        QCoreApplication core(argc, argv);
        // _exit runs no destructors, so the child's copy of the installation object is not torn
        // down while the parent still needs the folder.
        _exit(fill() ? 0 : 1);
    }
    int status = 0;
    // The order matters: waitpid(-1) would wait for any child, and WEXITSTATUS means something
    // only after WIFEXITED. A child killed by a signal counts as a failed fill.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "could not fill the store\n");
        return 1;
    }
    std::printf("filled %d mails into the Inbox\n", kMails);

    QApplication app(argc, argv);
    const double before = peakMb();
    QElapsedTimer clock;
    clock.start();
    ui::WindowContext context;
    auto window = kmcrm::makeEmailClient(context);
    if (!window->open())
        return 1;
    auto *list = qobject_cast<QAbstractItemView *>(window->control(QStringLiteral("MailList")));
    if (!list)
        return 1;
    const int shown = list->model()->rowCount();
    const double firstMs = clock.nsecsElapsed() / 1e6;
    const double firstPeak = peakMb();
    const QString total = window->fieldText(QStringLiteral("Total"));

    clock.restart();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    // sendEvent returns after the list has handled the key, so the current index can be read at
    // once without an event loop.
    QCoreApplication::sendEvent(list, &end);
    const QModelIndex last = list->currentIndex();
    const double endMs = clock.nsecsElapsed() / 1e6;
    // With no current index this yields an empty string, which fails the comparison below.
    const QString lastSubject = last.siblingAtColumn(3).data().toString();
    const double endPeak = peakMb();

    std::printf("mail client: first screen with %d rows held (Total %s) in %.1f ms; last mail \"%s\" in %.1f ms\n",
        shown, qPrintable(total), firstMs, qPrintable(lastSubject), endMs);
    std::printf("mail client: peak memory %.1f MB before the window, %.1f MB at its first screen, %.1f MB at its "
                "last mail\n",
        before, firstPeak, endPeak);
    benchaim::under("mail client, Inbox's first screen at 100,000 mails", firstMs, benchaim::kFirstScreenMs);
    if (!server.isEmpty())
        std::printf("server: not run (the figures are the window's own time and memory over SQLite)\n");
    if (total != QString::number(kMails) || lastSubject != subjectOf(kMails - 1)) {
        std::fprintf(stderr, "the client shows other mails than were filled\n");
        return 1;
    }
    return 0;
}
