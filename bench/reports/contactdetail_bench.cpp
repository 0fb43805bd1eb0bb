// The contact detail report over 100,000 selected contacts (half with notes), in name order: its
// first page drawn as the previewer draws it while the later pages are still being made (a report
// of well over 100,000 lines, against the one-second aim), the run to its end, the pages it spooled, the memory it peaked at, and how soon Cancel
// stops a run under way. No bare side: the report prints every field of each contact and its
// satellites, which no short set of statements gives apart from the report's own reads.
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "bench/benchboxes.h"
#include "bench/benchmust.h"
#include "bench/reportbench.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "platform/store/session.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/contactreports.h"
#include "reports/kmrpta/contacts/contactrun.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char **argv)
{
    // Its installation stays in SQLite files: it has no server pass of its own.
    benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int contacts = benchargs::size(argc, argv, 1, 1, 100000);
    const testsupport::TempInstallation bench(testsupport::kBench);
    using namespace kmdata;
    GV_CSYSTEM.KM.DATAPATH = bench.data();
    SETALLFILENAME();
    KMRPTA_INIT(nullptr, nullptr);
    benchboxes::Watch boxes;

    // The selection's work tables, written once (not timed).
    const QString folder = rt::createTempDir(QStringLiteral("run"));
    abc::Context context(kmdata::registry());
    context.setFileName(WKMTMP1::info(), rt::freshWorkTableName(QStringLiteral("WKMTMP1"), folder));
    context.setFileName(WKMTMP2::info(), rt::freshWorkTableName(QStringLiteral("WKMTMP2"), folder));
    {
        abc::FileManager &rows = Access_WKMTMP1(context);
        abc::FileManager &users = Access_WKMTMP2(context);
        if (GV_CHKOPEN.OPENFILE(rows) || GV_CHKOPEN.OPENFILE(users)) {
            std::printf("could not open the work tables\n");
            return 1;
        }
        store::Transaction unit(context.session());
        for (int i = 0; i < contacts; ++i) {
            const QString oid = QStringLiteral("C%1").arg(i, 8, 10, QLatin1Char('0'));
            rows.PRIMEFIELDS();
            WKMTMP1_Record &r = WKMTMP1_RECORD(context);
            r.OID = oid;
            r.ID_NO = oid.right(8);
            r.NAME1 = QStringLiteral("Contact %1").arg((i * 7919) % contacts, 6, 10, QLatin1Char('0'));
            r.ADDRESS1 = QStringLiteral("%1 Jalan Ampang").arg(i);
            r.PHONE1 = QStringLiteral("03-%1").arg(i, 7, 10, QLatin1Char('0'));
            if (rows.insert())
                return 1;
            if (i % 2 == 0) {
                users.PRIMEFIELDS();
                WKMTMP2_RECORD(context).CONTACT_OID = oid;
                WKMTMP2_RECORD(context).NOTES = QStringLiteral("Notes of contact %1").arg(i);
                if (users.insert())
                    return 1;
            }
        }
        BENCH_MUST(unit.commit());
        rows.close();
        users.close();
    }
    const auto tables = [&] {
        kmcrm::ReportSettings settings;
        settings.R_RPTTITLE = "CONTACT DETAILS";
        return std::make_unique<kmrpta::SelectionTables>(context.fileNameOf(WKMTMP1::info()),
            context.fileNameOf(WKMTMP2::info()), settings, [] { });
    };

    {
        // As the report frame runs it: the previewer shows the first page while the later ones are
        // still being made.
        std::unique_ptr<report::ReportProcedure> procedure = kmrpta::makeContactReport(5, tables());
        const reportbench::Run run = reportbench::runShown(*procedure);
        if (!run.completed())
            return 1;
        benchaim::under("contact detail report of 100,000 contacts, run to the first previewer page", run.firstPageMs,
            benchaim::kFirstPreviewPageMs);
        rusage use {};
        getrusage(RUSAGE_SELF, &use);
        std::printf("contact detail report, %d contacts: run to its end %.2f s (preparing and reading the rows %.2f s), "
                    "%d pages spooled, peak memory %.0f MB\n",
            contacts, run.totalMs / 1e3, run.figuresMs / 1e3, run.result.pages.count(), use.ru_maxrss / 1024.0);
    }
    {
        // Cancel pressed while the run is under way: how long until the run has ended.
        std::unique_ptr<report::ReportProcedure> procedure = kmrpta::makeContactReport(5, tables());
        report::Progress progress;
        std::atomic<bool> ended { false };
        QElapsedTimer sinceCancel;
        report::RunResult::Status status = report::RunResult::Status::Failed;
        std::thread run([&] {
            status = report::runReport(*procedure, progress).status;
            ended = true;
        });
        while (progress.percent() < 20 && !ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sinceCancel.start();
        progress.cancel();
        run.join();
        std::printf("cancel at %d%%: run ended after %.3f s (%s)\n", progress.percent(), sinceCancel.nsecsElapsed() / 1e9,
            status == report::RunResult::Status::Cancelled ? "cancelled" : "not cancelled");
    }
    rt::removeTempPath(folder);
    return boxes.verdict();
}
