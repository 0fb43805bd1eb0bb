// The area/customer sales analysis over a year of 10,000 receivable documents with 100,000 sales
// lines of 2,000 customers, timed in two parts: its figures (work-table build, the read in order)
// against the bare statements an expert would write for them (one GROUP BY area and customer over
// the same join with names, the areas' subtotals and the grand total summed as the rows are read),
// checked line by line against what the report printed; and its pages (a band per work line, the
// names looked up as they change, totals) to PDF against QPdfWriter alone. The spreadsheet export is
// left off: it is another output, measured by the workbook benches.
// Given a test server (--km-server=FILE) the report runs again with the installation there, beside
// its SQLite figures.
#include "bench/benchaim.h"
#include "bench/benchboxes.h"
#include "bench/reportbench.h"
#include "bench/salesdata.h"
#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/report/run.h"
#include "platform/store/collation.h"
#include "reports/kmrpta/sales/salestwolevel.h"
#include "sys/kmsys.h"
#include "tests/support/installation.h"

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

// The analysis by bare statements: lines of the period by area and customer, with names; the
// areas' subtotals and the grand total.
double bareTwoLevel(const QString &data, rt::Date from, rt::Date to, reportbench::Figures &figures)
{
    const std::string sql
        = "SELECT coalesce(c.area, '') AS area, h.acc_code, max(c.companyname), sum(l.q), sum(l.a) "
          "FROM (SELECT l.tran_no, CASE WHEN l.drcr = 'D' THEN -abs(l.amount) ELSE l.amount END AS a, "
          "CASE WHEN l.drcr = 'D' THEN -abs(l.qnty) ELSE l.qnty END AS q FROM letxsub l "
          "WHERE l.itemno >= 6) l JOIN letrans h ON h.tran_no = l.tran_no "
          "LEFT JOIN company c ON c.acc_code = h.acc_code COLLATE KMNOCASE "
          "WHERE h.doc_date BETWEEN ?1 AND ?2 AND h.src_module IN ('ARB', 'ADN', 'ACN', 'ACS') "
          "GROUP BY area, h.acc_code ORDER BY area, h.acc_code";
    std::vector<long long> grand(2, 0);
    const double ms = salesbench::bareStatements(data, sql, from, to, [&](sqlite3_stmt *s, bool keep) {
        if (!keep)
            return;
        const std::vector<long long> v { reportbench::stored(s, 3, 4, 4), reportbench::stored(s, 4, 4) };
        figures[salesbench::text(s, 1) + QLatin1Char(' ') + salesbench::text(s, 2)] = v;
        auto &area = figures[QStringLiteral("(area ") + salesbench::text(s, 0) + QLatin1Char(')')];
        area.resize(2);
        area[0] += v[0];
        area[1] += v[1];
        grand[0] += v[0];
        grand[1] += v[1];
    });
    figures[QStringLiteral("(grand total)")] = grand;
    return ms;
}

reportbench::Figures printedTwoLevel(const report::BandLog &log)
{
    reportbench::Figures out;
    QString area;
    for (const report::PrintedBand &b : log.bands()) {
        auto sums = [&](const QString &prefix) {
            return std::vector<long long> { reportbench::scaled(b.value(prefix + QStringLiteral("_QNTY")), 4),
                reportbench::scaled(b.value(prefix + QStringLiteral("_AMOUNT"))) };
        };
        if (b.band == QStringLiteral("FIRST.header"))
            area = b.value(QStringLiteral("FIRST")).text();
        else if (b.band == QStringLiteral("SECOND.footer"))
            out[b.value(QStringLiteral("SECOND")).text() + QLatin1Char(' ') + b.value(QStringLiteral("SECOND_NAME")).text()]
                = sums(QStringLiteral("LINE"));
        else if (b.band == QStringLiteral("FIRST.footer"))
            out[QStringLiteral("(area ") + area + QLatin1Char(')')] = sums(QStringLiteral("SUB"));
        else if (b.kind == report::BandKind::ReportFooter)
            out[QStringLiteral("(grand total)")] = sums(QStringLiteral("GRAND"));
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The SQLite installation comes first, before the arguments can name a server.
    testsupport::TempInstallation bench(testsupport::kBench);
    QGuiApplication app(argc, argv);
    benchboxes::Watch boxes;
    const int documents = salesbench::count(argc, argv, 1, 10000);
    KMSYS_INIT(nullptr, nullptr);
    const QString data = bench.data();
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
    reportbench::Figures bareFigures;
    const double bare = bareTwoLevel(data, first, last, bareFigures);

    SalesOptions options;
    options.DATE1 = first;
    options.DATE2 = last;
    RPTOPTIONGRP record;
    record.RPT_TITLE = QStringLiteral("SALES ANALYSIS - AREA/CUSTOMER");
    const auto report = makeSalesTwoLevel(415, options, record);
    report::Progress progress;
    report::BandLog log;
    const reportbench::Run run = reportbench::run(*report, progress, &log);
    std::printf("documents: %d, sales lines: %d, customers: %d, customer lines printed: %d\n", documents,
        documents * salesbench::kLines, kCustomers, log.count(QStringLiteral("SECOND.footer")));
    reportbench::check("area/customer sales analysis", bareFigures, printedTwoLevel(log));
    reportbench::printRun("area/customer sales analysis, figures against the bare statements", run, bare);
    if (run.completed())
        reportbench::pdf("area/customer sales analysis, pages to PDF against QPdfWriter", run.result.pages);
    if (!testsupport::testServerFile().isEmpty()) {
        // The same documents with the installation on the server; the work tables stay this workstation's.
        const testsupport::TempInstallation server(testsupport::kBench);
        salesbench::useSalesData(server.data());
        {
            abc::Context context(kmdata::registry());
            if (!salesbench::fill(context, documents, first, kCustomers)) {
                std::printf("could not write the documents on the server\n");
                return 1;
            }
        }
        const auto again = makeSalesTwoLevel(415, options, record);
        report::Progress serverProgress;
        report::BandLog serverLog;
        const reportbench::Run there = reportbench::run(*again, serverProgress, &serverLog);
        reportbench::check("server: area/customer sales analysis", bareFigures, printedTwoLevel(serverLog));
        std::printf("on the server: figures %.1f ms, pages %.1f ms\n", there.figuresMs, there.pagesMs);
        benchaim::ratioTo("server: area/customer sales analysis, the whole run", there.totalMs, "sqlite", run.totalMs, 2.0);
    }
    return boxes.verdict();
}
