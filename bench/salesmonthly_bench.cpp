// The monthly customer analysis over 100,000 customers and a year of 10,000 receivable documents
// with 100,000 sales lines: the whole run (work-table build, one seek into the work table per
// customer in short-name order, pages), against a bare SQLite GROUP BY account and month over the
// same join. One figure per line, then their ratio.
#include "bench/benchaim.h"
#include "bench/benchinstall.h"
#include "bench/salesdata.h"
#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/report/run.h"
#include "platform/store/collation.h"
#include "reports/kmrpta/salesmonthly.h"
#include "sys/kmsys.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace kmdata;

namespace
{

// Lines of the period summed by account and calendar month in one statement.
double bareMonthly(const QString &data, rt::Date from, rt::Date to, long long *rows)
{
    const std::string sql
        = "SELECT h.acc_code, strftime('%Y%m', h.doc_date - ?1 + julianday('2026-01-01')) AS month, "
          "sum(CASE WHEN l.drcr = 'D' THEN -abs(l.amount) ELSE l.amount END), "
          "sum(CASE WHEN l.drcr = 'D' THEN -abs(l.qnty) ELSE l.qnty END) "
          "FROM letxsub l JOIN letrans h ON h.tran_no = l.tran_no "
          "WHERE l.itemno >= 6 AND h.doc_date BETWEEN ?1 AND ?2 AND h.src_module IN ('ARB', 'ADN', 'ACN', 'ACS') "
          "GROUP BY h.acc_code, month";
    return salesbench::bareQuery(data, sql, from, to, rows);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int customers = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100000;
    const int documents = argc > 2 ? std::max(10, std::atoi(argv[2])) : 10000;
    BenchInstallation bench;
    KMSYS_INIT(nullptr, nullptr);
    const QString data = bench.data;
    salesbench::useSalesData(data);
    const rt::Date first = rt::makeDate(2026, 1, 1);
    const rt::Date last = rt::makeDate(2026, 12, 31);
    {
        abc::Context context(kmdata::registry());
        if (!salesbench::fill(context, documents, first, customers)) {
            std::printf("could not write the documents\n");
            return 1;
        }
    }
    long long bareRows = 0;
    const double bare = bareMonthly(data, first, last, &bareRows);

    SalesOptions options;
    options.DATE1 = first;
    options.DATE2 = last;
    RPTOPTIONGRP record;
    record.RPT_TITLE = QStringLiteral("CUSTOMER SALES BY MONTH");
    const auto report = makeSalesMonthly(410, options, record);
    report::Progress progress;
    report::BandLog log;
    QElapsedTimer t;
    // The walk over the customers starts with their first percentage text.
    double walkStart = 0;
    progress.setObserver([&](int, const QString &text) {
        if (walkStart == 0 && text.endsWith(QStringLiteral("% Overall")))
            walkStart = double(t.nsecsElapsed()) / 1e6;
    });
    t.start();
    const report::RunResult result = report::runReport(*report, progress, &log);
    const double ours = double(t.nsecsElapsed()) / 1e6;
    std::printf("customers: %d, documents: %d, work records: %d\n", customers, documents, documents * salesbench::kLines);
    std::printf("monthly customer analysis run (build, %d blocks, %d pages): %.1f ms\n",
        log.count(QStringLiteral("detail")), result.pages.count(), ours);
    std::printf("  of which the walk over the customers and the pages: %.1f ms\n", ours - walkStart);
    std::printf("bare sqlite3 GROUP BY account and month over the same join (%lld rows): %.1f ms\n", bareRows, bare);
    benchaim::ratio("monthly customer analysis, whole run against one GROUP BY", ours, bare, benchaim::kReport);
    return result.status == report::RunResult::Status::Completed ? 0 : 1;
}
