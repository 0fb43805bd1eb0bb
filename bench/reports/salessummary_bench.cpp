// The customer sales summary over a year of 10,000 receivable documents with 100,000 sales lines
// of 2,000 customers, timed in two parts: its figures (work-table build, summary by account, names,
// shares) against the bare statements an expert would write for them (one GROUP BY account over
// the same join summing each document type, with names, sorted by name; the grand totals, shares
// and count from the rows as they are read), checked line by line against what the report printed;
// and its pages to PDF against QPdfWriter alone.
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
#include "reports/kmrpta/sales/salessummary.h"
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

const char *const kAmounts[] = { "AMT_INV", "AMT_DN", "AMT_CN", "AMT_CS", "TOT" };

// The summary by bare statements: lines of the period by customer and document type, with names;
// each line's share of the grand total, the grand totals and the count of customers.
double bareSummary(const QString &data, rt::Date from, rt::Date to, reportbench::Figures &figures)
{
    const std::string sql
        = "SELECT coalesce(c.companyname, h.acc_code) AS name, "
          "sum(CASE WHEN h.src_module NOT IN ('ADN', 'ACN', 'ACS') THEN a ELSE 0 END), "
          "sum(CASE WHEN h.src_module = 'ADN' THEN a ELSE 0 END), sum(CASE WHEN h.src_module = 'ACN' THEN a ELSE 0 END), "
          "sum(CASE WHEN h.src_module = 'ACS' THEN a ELSE 0 END), sum(a) "
          "FROM (SELECT l.tran_no, CASE WHEN l.drcr = 'D' THEN -abs(l.amount) ELSE l.amount END AS a FROM letxsub l "
          "WHERE l.itemno >= 6) l JOIN letrans h ON h.tran_no = l.tran_no "
          "LEFT JOIN company c ON c.acc_code = h.acc_code COLLATE KMNOCASE "
          "WHERE h.doc_date BETWEEN ?1 AND ?2 AND h.src_module IN ('ARB', 'ADN', 'ACN', 'ACS') "
          "GROUP BY h.acc_code ORDER BY name";
    std::vector<std::pair<QString, std::vector<long long>>> lines;
    std::vector<long long> grand(6, 0);
    const double ms = salesbench::bareStatements(data, sql, from, to, [&](sqlite3_stmt *s, bool keep) {
        if (!keep)
            return;
        std::vector<long long> v;
        for (int c = 1; c <= 5; ++c) {
            v.push_back(reportbench::stored(s, c, 4));
            grand[std::size_t(c - 1)] += v.back();
        }
        lines.emplace_back(salesbench::text(s, 0), std::move(v));
    });
    // Shares in hundredths of a per cent, half away from zero.
    for (auto &[name, v] : lines) {
        const long double share = grand[4] ? (long double)v[4] * 10000.0L / (long double)grand[4] : 0.0L;
        v.push_back(std::llround(share));
        figures[name] = v;
    }
    grand[5] = (long long)lines.size();
    figures[QStringLiteral("(grand total)")] = grand;
    return ms;
}

reportbench::Figures printedSummary(const report::BandLog &log)
{
    reportbench::Figures out;
    for (const report::PrintedBand &b : log.bands()) {
        const bool footer = b.kind == report::BandKind::ReportFooter;
        if (b.band != QStringLiteral("detail") && !footer)
            continue;
        std::vector<long long> v;
        for (const char *field : kAmounts)
            v.push_back(reportbench::scaled(b.value(QString::fromLatin1(field))));
        if (footer)
            v.push_back(b.value(QStringLiteral("CUSTOMERS")).integer());
        else
            v.push_back(reportbench::scaled(b.value(QStringLiteral("QPCTG"))));
        out[footer ? QStringLiteral("(grand total)") : b.value(QStringLiteral("QACC_NAME")).text()] = v;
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
    const double bare = bareSummary(data, first, last, bareFigures);

    SalesOptions options;
    options.DATE1 = first;
    options.DATE2 = last;
    RPTOPTIONGRP record;
    record.RPT_TITLE = QStringLiteral("SALES ANALYSIS - CUSTOMER (SUMMARY)");
    const auto report = makeSalesComSummary(options, record);
    report::Progress progress;
    report::BandLog log;
    const reportbench::Run run = reportbench::run(*report, progress, &log);
    std::printf("documents: %d, sales lines: %d, customers: %d, lines printed: %d\n", documents,
        documents * salesbench::kLines, kCustomers, log.count(QStringLiteral("detail")));
    reportbench::check("customer sales summary", bareFigures, printedSummary(log));
    reportbench::printRun("customer sales summary, figures against the bare statements", run, bare);
    if (run.completed())
        reportbench::pdf("customer sales summary, pages to PDF against QPdfWriter", run.result.pages);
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
        const auto again = makeSalesComSummary(options, record);
        report::Progress serverProgress;
        report::BandLog serverLog;
        const reportbench::Run there = reportbench::run(*again, serverProgress, &serverLog);
        reportbench::check("server: customer sales summary", bareFigures, printedSummary(serverLog));
        std::printf("on the server: figures %.1f ms, pages %.1f ms\n", there.figuresMs, there.pagesMs);
        benchaim::ratioTo("server: customer sales summary, the whole run", there.totalMs, "sqlite", run.totalMs, 2.0);
    }
    return boxes.verdict();
}
