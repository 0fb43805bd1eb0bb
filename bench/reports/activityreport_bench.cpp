// The activities-by-contact report over a work table of 100,000 selected activities, each with a
// comment of 4,000 characters: its first page drawn as the previewer draws it while the run goes
// on, against the one-second aim, then the run to its end, the pages it spooled and the memory the
// process peaked at (the run reads the work table by a key on it, so no activity and its comment is
// held beyond the one in print). No bare side: the report prints every field of each activity, which
// the bare statement that orders the table would only read.
#include "bench/benchaim.h"
#include "bench/benchargs.h"
#include "bench/benchboxes.h"
#include "bench/benchmust.h"
#include "bench/reportbench.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/wkmtmp3.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/tempfiles.h"
#include "platform/store/session.h"
#include "reports/kmrptc/activityreports.h"
#include "reports/kmrptc/kmrptc.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QGuiApplication>

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char **argv)
{
    // Its work table stays in an SQLite file on either engine: it has no server pass of its own.
    benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int activities = benchargs::size(argc, argv, 1, 1, 100000);
    const testsupport::TempInstallation bench(testsupport::kBench);
    using namespace kmdata;
    GV_CSYSTEM.KM.DATAPATH = bench.data();
    SETALLFILENAME();
    KMRPTC_INIT(nullptr, nullptr);
    benchboxes::Watch boxes;

    // The selection's work table, written once (not timed), in date order as the selection adds it.
    const QString folder = rt::createTempDir(QStringLiteral("run"));
    abc::Context context(kmdata::registry());
    const QString workTable = rt::freshWorkTableName(QStringLiteral("WKMTMP3"), folder);
    context.setFileName(WKMTMP3::info(), workTable);
    {
        abc::FileManager &work = Access_WKMTMP3(context);
        if (GV_CHKOPEN.OPENFILE(work)) {
            std::printf("could not open the work table\n");
            return 1;
        }
        const QString comment = QStringLiteral("A long call about the renewal. ").repeated(130).left(4000);
        store::Transaction unit(context.session());
        for (int i = 0; i < activities; ++i) {
            work.PRIMEFIELDS();
            WKMTMP3_Record &r = WKMTMP3_RECORD(context);
            r.OID = QStringLiteral("A%1").arg(i, 9, 10, QLatin1Char('0'));
            r.ACTIVITY_DATE = 80000 + i / 400;
            r.ACTIVITY_TIME = 900000 + (i % 400) * 100;
            r.ACTIVITY_TYPE = QStringLiteral("CALL");
            r.CONTACT_NAME = QStringLiteral("Contact %1").arg((i * 7919) % 20000, 5, 10, QLatin1Char('0'));
            r.COMPANY_NAME = QStringLiteral("Company %1").arg(i % 3000);
            r.STAT = QStringLiteral("N");
            r.DURATION_HR = 1;
            r.COMMENTS = comment;
            if (work.insert())
                return 1;
        }
        BENCH_MUST(unit.commit());
        work.close();
    }

    ActivityReportRun run;
    run.kind = ActivityReportKind::ByContact;
    run.title = QStringLiteral("ACTIVITIES BY CONTACT");
    run.workTable = workTable;
    // As the report frame runs it: the previewer shows the first page while the later ones are still
    // being made.
    std::unique_ptr<report::ReportProcedure> procedure = makeActivityReport(run);
    const reportbench::Run shown = reportbench::runShown(*procedure);
    if (!shown.completed())
        return 1;
    benchaim::under("activities-by-contact report of 100,000 activities, run to the first previewer page",
        shown.firstPageMs, benchaim::kFirstPreviewPageMs);
    rusage use {};
    getrusage(RUSAGE_SELF, &use);
    std::printf("activities by contact, %d activities: run to its end %.2f s (preparing and reading the rows %.2f s), "
                "%d pages spooled, peak memory %.0f MB\n",
        activities, shown.totalMs / 1e3, shown.figuresMs / 1e3, shown.result.pages.count(), use.ru_maxrss / 1024.0);
    rt::removeTempPath(folder);
    return boxes.verdict();
}
