// The customer sales summary over a year of 10,000 receivable documents with 100,000 sales lines
// of 2,000 customers: the whole run (work-table build, summary by account, names, pages), against
// a bare SQLite GROUP BY over the same join that sums each customer's lines by document type and
// sorts them by name. One figure per line, then their ratio.
#include "bench/benchaim.h"
#include "bench/benchinstall.h"
#include "bench/salesdata.h"
#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/report/run.h"
#include "platform/store/collation.h"
#include "reports/kmrpta/salessummary.h"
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

constexpr int kCustomers = 2000;

// The summary in one statement: lines of the period by customer and document type, with names.
double bareSummary(const QString &data, rt::Date from, rt::Date to, long long *rows)
{
    const std::string sql
        = "SELECT h.acc_code, coalesce(c.companyname, h.acc_code) AS name, "
          "sum(CASE WHEN h.src_module NOT IN ('ADN', 'ACN', 'ACS') THEN a ELSE 0 END), "
          "sum(CASE WHEN h.src_module = 'ADN' THEN a ELSE 0 END), sum(CASE WHEN h.src_module = 'ACN' THEN a ELSE 0 END), "
          "sum(CASE WHEN h.src_module = 'ACS' THEN a ELSE 0 END), sum(a) "
          "FROM (SELECT l.tran_no, CASE WHEN l.drcr = 'D' THEN -abs(l.amount) ELSE l.amount END AS a FROM letxsub l "
          "WHERE l.itemno >= 6) l JOIN letrans h ON h.tran_no = l.tran_no "
          "LEFT JOIN company c ON c.acc_code = h.acc_code COLLATE KMNOCASE "
          "WHERE h.doc_date BETWEEN ?1 AND ?2 AND h.src_module IN ('ARB', 'ADN', 'ACN', 'ACS') "
          "GROUP BY h.acc_code ORDER BY name";
    return salesbench::bareQuery(data, sql, from, to, rows);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int documents = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10000;
    BenchInstallation bench;
    KMSYS_INIT(nullptr, nullptr);
    const QString data = bench.data;
    salesbench::useSalesData(data);
    const rt::Date first = rt::makeDate(2026, 1, 1);
    const rt::Date last = rt::makeDate(2026, 12, 31);
    {
        abc::Context context(kmdata::registry());
        if (!salesbench::fill(context, documents, first, kCustomers)) {
            std::printf("could not write the documents\n");
            return 1;
        }
    }
    long long bareRows = 0;
    const double bare = bareSummary(data, first, last, &bareRows);

    SalesOptions options;
    options.DATE1 = first;
    options.DATE2 = last;
    RPTOPTIONGRP record;
    record.RPT_TITLE = QStringLiteral("SALES ANALYSIS - CUSTOMER (SUMMARY)");
    const auto report = makeSalesComSummary(options, record);
    report::Progress progress;
    report::BandLog log;
    QElapsedTimer t;
    // The build runs from the empty work table to the summary's first progress text.
    double buildStart = 0, buildEnd = 0;
    report->setBeforeBuild([&](abc::Context &) { buildStart = double(t.nsecsElapsed()) / 1e6; });
    progress.setObserver([&](int, const QString &text) {
        if (buildEnd == 0 && text.startsWith(QStringLiteral("Process Summary")))
            buildEnd = double(t.nsecsElapsed()) / 1e6;
    });
    t.start();
    const report::RunResult result = report::runReport(*report, progress, &log);
    const double ours = double(t.nsecsElapsed()) / 1e6;
    std::printf("documents: %d, sales lines: %d, customers: %d\n", documents, documents * salesbench::kLines, kCustomers);
    std::printf("customer summary run (build, summary, %d lines, %d pages): %.1f ms\n", log.count(QStringLiteral("detail")),
        result.pages.count(), ours);
    std::printf("  of which the work-table build: %.1f ms\n", buildEnd - buildStart);
    std::printf("bare sqlite3 GROUP BY over the same join (%lld rows): %.1f ms\n", bareRows, bare);
    benchaim::ratio("customer sales summary, whole run against one GROUP BY", ours, bare, benchaim::kReport);
    return result.status == report::RunResult::Status::Completed ? 0 : 1;
}
