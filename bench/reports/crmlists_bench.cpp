// The opportunities-by-contact report over 20,000 opportunities of 2,000 contacts, the to-do list
// of one user with 20,000 to-dos, each with a comment of 500 characters, and the marketing-plan
// actions by date over 20,000 actions of a year: each run to its end as the report frame runs it,
// its figures (reading, writing and ordering the rows) apart from its pages, the plan actions' first
// previewer page, and the memory the process peaked at. No bare side: they print every field of
// each row.
#include "bench/benchargs.h"
#include "bench/benchboxes.h"
#include "bench/benchmust.h"
#include "bench/reportbench.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dictionary/tables/km_opportunity.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/store/session.h"
#include "reports/kmrpta/marketing/planreports.h"
#include "reports/kmrptc/kmrptc.h"
#include "reports/kmrptc/opportunityreports.h"
#include "reports/kmrptc/todolist.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"

#include <QGuiApplication>

#include <sys/resource.h>

#include <cstdio>

namespace
{

// Reads the process's high-water mark of resident memory. Linux gives ru_maxrss in kilobytes, so
// dividing by 1024 yields megabytes: 204800 prints as 200. The mark never falls, so a figure taken
// after the second report also covers the load and the first report.
double peakMb()
{
    rusage use {};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_maxrss / 1024.0;
}

// Both times arrive in milliseconds and print in seconds. The peak is read at the moment of
// printing, so a run must be printed before the next one starts or its line would take in the
// later run's memory.
void print(const char *what, int rows, const reportbench::Run &run)
{
    std::printf("%s, %d rows: run to its end %.2f s (reading, writing and ordering the rows %.2f s), %d pages, "
                "peak memory so far %.0f MB\n",
        what, rows, run.totalMs / 1e3, run.figuresMs / 1e3, run.result.pages.count(), peakMb());
}

} // namespace

int main(int argc, char **argv)
{
    // The work tables stay in SQLite files on either engine; the source tables are this machine's.
    benchargs::takeServer(argc, argv);
    // The platform plugin is chosen when the application object is constructed, so the variable
    // must be set before it. With "offscreen" the report pages are laid out without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rows = benchargs::size(argc, argv, 1, 1, 20000);
    const testsupport::TempInstallation bench(testsupport::kBench);
    using namespace kmdata;
    GV_CSYSTEM.KM.DATAPATH = bench.data();
    SETALLFILENAME();
    KMRPTC_INIT(nullptr, nullptr);
    // The watch is made before any table is opened, so it stands over the load and all three
    // reports; its verdict becomes the exit code.
    benchboxes::Watch boxes;

    // The source rows, written once (not timed), in an order unlike the printed one.
    abc::Context context(kmdata::registry());
    {
        abc::FileManager &contacts = Access_KM_CONTACT(context);
        abc::FileManager &opps = Access_KM_OPPORTUNITY(context);
        abc::FileManager &acts = Access_KM_ACT(context);
        abc::FileManager &plans = Access_KM_MKTP(context);
        abc::FileManager &steps = Access_KM_MKTS(context);
        abc::FileManager &actions = Access_KM_MKTA(context);
        // A result that tests true here is an error: the run stops at the first table that will
        // not open.
        for (abc::FileManager *fm : { &contacts, &opps, &acts, &plans, &steps, &actions })
            if (GV_CHKOPEN.OPENFILE(*fm)) {
                std::printf("could not open %s\n", qPrintable(fm->fileName()));
                return 1;
            }
        // The phrase is 29 characters with its trailing space; twenty of them make 580, cut to
        // exactly 500.
        const QString comment = QStringLiteral("Call back about the renewal. ").repeated(20).left(500);
        // Read once, so that every row's date counts back from the same day even if the load runs
        // past midnight.
        const rt::Date today = rt::today();
        // One transaction holds the whole load, which spares a commit for each row. The early
        // returns below leave before the commit.
        store::Transaction unit(context.session());
        // Ten opportunities to a contact: 20,000 rows give 2,000 people. At least one is kept
        // because this count is the divisor of the remainders below; 5 rows would otherwise give
        // 0.
        const int people = std::max(1, rows / 10);
        for (int c = 0; c < people; ++c) {
            contacts.PRIMEFIELDS();
            KM_CONTACT_Record &k = KM_CONTACT_RECORD(context);
            k.OID = QStringLiteral("C%1").arg(c, 9, 10, QLatin1Char('0'));
            k.ID_NO = QStringLiteral("ID%1").arg(c);
            // Multiplying by the prime 7919 scatters the names while keeping them distinct, as
            // long as the count is not a multiple of it. With 2,000 people, contact 1 is named
            // 01919 and contact 2 is named 01838, so key order differs from name order.
            k.NAME1 = QStringLiteral("Contact %1").arg((c * 7919) % people, 5, 10, QLatin1Char('0'));
            if (contacts.insert())
                return 1;
        }
        plans.PRIMEFIELDS();
        KM_MKTP_RECORD(context).OID = "P1";
        KM_MKTP_RECORD(context).PLAN_NAME = "Yearly renewal";
        if (plans.insert())
            return 1;
        // Steps are numbered 1 to 5 to match i % 5 + 1 in the actions below; changing one count
        // means changing the other, or actions would point at steps that do not exist.
        for (int n = 1; n <= 5; ++n) {
            steps.PRIMEFIELDS();
            KM_MKTS_RECORD(context).SOID = "P1";
            KM_MKTS_RECORD(context).STEP1 = QString::number(n);
            KM_MKTS_RECORD(context).ACTION1 = QStringLiteral("Step %1 call").arg(n);
            if (steps.insert())
                return 1;
        }
        // Each pass writes one action, one opportunity and one to-do, so the three tables have the
        // same number of rows.
        for (int i = 0; i < rows; ++i) {
            actions.PRIMEFIELDS();
            KM_MKTA_Record &m = KM_MKTA_RECORD(context);
            m.PLAN_OID = "P1";
            m.STEP1 = QString::number(i % 5 + 1);
            // Dates run from today back to 364 days ago, inside the 400 days the plan report asks
            // for, so no action falls out of its range.
            m.ACTION_DATE = today - i % 365;
            // Adding 1 after the remainder keeps the time between 1 and 8640000, never zero. Row
            // 2,000 gets 15838000 % 8640000 + 1 = 7198001.
            m.ACTION_TIME = 1 + (i * 7919) % 8640000;
            m.ACTION_BY = "ALICE";
            // Built with the same pattern as the contacts' OID and wrapped at the number of
            // people, so each action finds a contact that was written above.
            m.CONTACT_OID = QStringLiteral("C%1").arg(i % people, 9, 10, QLatin1Char('0'));
            if (actions.insert())
                return 1;

            opps.PRIMEFIELDS();
            KM_OPPORTUNITY_Record &o = KM_OPPORTUNITY_RECORD(context);
            o.OPPORTUNITY_OID = QStringLiteral("O%1").arg(i, 9, 10, QLatin1Char('0'));
            // Scattered like the contact names, with another prime: row 1 of 20,000 becomes
            // 004729. The largest product at that size, 19,999 * 104729 = 2,094,475,271, still
            // fits a 32-bit int, with little room above it.
            o.OPPR_NAME = QStringLiteral("Opportunity %1").arg((i * 104729) % rows, 6, 10, QLatin1Char('0'));
            o.OPEN_DATE = today - i % 700;
            o.CONTACT_OID = QStringLiteral("C%1").arg(i % people, 9, 10, QLatin1Char('0'));
            o.TOTALAMOUNT = rt::Decimal(1000 + i % 5000);
            o.OBJECTIVE = QStringLiteral("Renew the yearly contract");
            o.CREATED_BY = o.MANAGER = o.SALESPERSON = "ALICE";
            if (opps.insert())
                return 1;

            acts.PRIMEFIELDS();
            KM_ACT_Record &a = KM_ACT_RECORD(context);
            a.OID = QStringLiteral("T%1").arg(i, 9, 10, QLatin1Char('0'));
            // The to-do list below is made for this same user, so all the to-dos belong to the
            // list that is timed.
            a.SALES_PERSON = "ALICE";
            a.SRC_MODULE = "TDO";
            a.PRIORITY = QString::number(i % 3 + 1);
            a.SUBJECT1 = QStringLiteral("To do %1").arg((i * 7919) % rows, 6, 10, QLatin1Char('0'));
            a.COMMENTS = comment;
            if (acts.insert())
                return 1;
        }
        // The rows are committed and the tables closed before any report is made, so that the load
        // is finished when the timing begins.
        BENCH_MUST(unit.commit());
        for (abc::FileManager *fm : { &contacts, &opps, &acts, &plans, &steps, &actions })
            fm->close();
    }

    OpportunityReportRun run;
    run.kind = OpportunityReportKind::ByContact;
    run.title = QStringLiteral("OPPORTUNITIES BY CONTACT");
    run.userId = QStringLiteral("ALICE");
    std::unique_ptr<report::ReportProcedure> opportunities = makeOpportunityReport(run);
    const reportbench::Run byContact = reportbench::runShown(*opportunities);
    // A run that did not complete ends the benchmark before its figures are printed, so a printed
    // line always stands for a whole run.
    if (!byContact.completed())
        return 1;
    print("opportunities by contact", rows, byContact);

    std::unique_ptr<report::ReportProcedure> todo = makeToDoList(QStringLiteral("ALICE"));
    const reportbench::Run list = reportbench::runShown(*todo);
    if (!list.completed())
        return 1;
    print("to-do list", rows, list);

    kmrpta::PlanRanges ranges;
    // Wider than the year of action dates on purpose: the oldest is 364 days back, and a midnight
    // passed since the load moves the range by only a day.
    ranges.date1 = rt::today() - 400;
    ranges.date2 = rt::today();
    std::unique_ptr<report::ReportProcedure> byDate = kmrpta::makeMktPlanByDateReport(ranges);
    const reportbench::Run actions = reportbench::runShown(*byDate);
    if (!actions.completed())
        return 1;
    print("plan actions by date", rows, actions);
    // The time to the first page is printed for this report alone; the other two give only their
    // whole run.
    std::printf("plan actions by date, %d rows: first previewer page %.2f s\n", rows, actions.firstPageMs / 1e3);
    return boxes.verdict();
}
