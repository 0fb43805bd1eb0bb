// The monthly customer analysis over 100,000 customers and a year of 10,000 receivable documents
// with 100,000 sales lines, timed in two parts: its figures (the work table, the walk over the
// customers in short-name order choosing those with sales) against the bare statements an expert
// would write for the same figures (one GROUP BY account and month joined to the customers in
// short-name order, the blocks' totals and the grand total summed as the rows are read), checked
// figure by figure against what the report printed; and its pages to PDF against QPdfWriter alone.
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
#include "reports/kmrpta/sales/salesmonthly.h"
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

// The report's figures by bare statements: each customer's amounts and quantities by month with
// their totals (skipping customers whose sales come to nothing, as the report does) and the grand
// totals, keyed by short name.
double bareMonthly(const QString &data, rt::Date from, rt::Date to, reportbench::Figures &figures)
{
    const std::string sql
        = "SELECT c.shortname, h.acc_code, "
          "(CAST(strftime('%Y', h.doc_date - ?1 + julianday('2026-01-01')) AS INT) - 2026) * 12 "
          "+ CAST(strftime('%m', h.doc_date - ?1 + julianday('2026-01-01')) AS INT) - 1 AS month, "
          "sum(CASE WHEN l.drcr = 'D' THEN -abs(l.amount) ELSE l.amount END), "
          "sum(CASE WHEN l.drcr = 'D' THEN -abs(l.qnty) ELSE l.qnty END) "
          "FROM letxsub l JOIN letrans h ON h.tran_no = l.tran_no "
          "JOIN company c ON c.acc_code = h.acc_code COLLATE KMNOCASE "
          "WHERE l.itemno >= 6 AND h.doc_date BETWEEN ?1 AND ?2 AND h.src_module IN ('ARB', 'ADN', 'ACN', 'ACS') "
          "GROUP BY h.acc_code, month ORDER BY c.shortname COLLATE KMNOCASE, h.acc_code, month";
    // 13 amounts then 13 quantities, the 13th the block's total.
    std::vector<long long> block(26, 0), grand(26, 0);
    QString code, name;
    auto close = [&] {
        if (!code.isEmpty() && (block[12] != 0 || block[25] != 0)) {
            for (int i = 0; i < 26; ++i)
                grand[std::size_t(i)] += block[std::size_t(i)];
            figures[name] = block;
        }
        std::fill(block.begin(), block.end(), 0);
    };
    const double ms = salesbench::bareStatements(data, sql, from, to, [&](sqlite3_stmt *s, bool keep) {
        if (!keep)
            return;
        const QString acc = salesbench::text(s, 1);
        if (acc != code) {
            close();
            code = acc;
            name = salesbench::text(s, 0);
        }
        const int month = sqlite3_column_int(s, 2);
        const long long amount = reportbench::stored(s, 3, 4);
        const long long qnty = reportbench::stored(s, 4, 4, 4);
        if (month >= 0 && month < 12) {
            block[std::size_t(month)] += amount;
            block[std::size_t(13 + month)] += qnty;
            block[12] += amount;
            block[25] += qnty;
        }
    });
    close();
    figures[QStringLiteral("(grand total)")] = grand;
    return ms;
}

// What the report printed: each block by its short name and the grand total, in the same shape.
reportbench::Figures printedMonthly(const report::BandLog &log)
{
    reportbench::Figures out;
    for (const report::PrintedBand &b : log.bands()) {
        const bool footer = b.kind == report::BandKind::ReportFooter;
        if (b.band != QStringLiteral("detail") && !footer)
            continue;
        std::vector<long long> v;
        for (int i = 1; i <= 13; ++i)
            v.push_back(reportbench::scaled(b.value(QStringLiteral("AMT%1").arg(i))));
        for (int i = 1; i <= 13; ++i)
            v.push_back(reportbench::scaled(b.value(QStringLiteral("QTY%1").arg(i)), 4));
        out[footer ? QStringLiteral("(grand total)") : b.value(QStringLiteral("NAME1")).text()] = v;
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
    const int customers = salesbench::count(argc, argv, 1, 100000);
    const int documents = salesbench::count(argc, argv, 2, 10000);
    KMSYS_INIT(nullptr, nullptr);
    const QString data = bench.data();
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
    reportbench::Figures bareFigures;
    const double bare = bareMonthly(data, first, last, bareFigures);

    SalesOptions options;
    options.DATE1 = first;
    options.DATE2 = last;
    RPTOPTIONGRP record;
    record.RPT_TITLE = QStringLiteral("CUSTOMER SALES BY MONTH");
    const auto report = makeSalesMonthly(410, options, record);
    report::Progress progress;
    report::BandLog log;
    const reportbench::Run run = reportbench::run(*report, progress, &log);
    std::printf("customers: %d, documents: %d, work records: %d, blocks printed: %d\n", customers, documents,
        documents * salesbench::kLines, log.count(QStringLiteral("detail")));
    reportbench::check("monthly customer analysis", bareFigures, printedMonthly(log));
    reportbench::printRun("monthly customer analysis, figures against the bare statements", run, bare);
    if (run.completed())
        reportbench::pdf("monthly customer analysis, pages to PDF against QPdfWriter", run.result.pages);
    if (!testsupport::testServerFile().isEmpty()) {
        // The same documents with the installation on the server; the work tables stay this workstation's.
        const testsupport::TempInstallation server(testsupport::kBench);
        salesbench::useSalesData(server.data());
        {
            abc::Context context(kmdata::registry());
            if (!salesbench::fill(context, documents, first, customers)) {
                std::printf("could not write the documents on the server\n");
                return 1;
            }
        }
        const auto again = makeSalesMonthly(410, options, record);
        report::Progress serverProgress;
        report::BandLog serverLog;
        const reportbench::Run there = reportbench::run(*again, serverProgress, &serverLog);
        reportbench::check("server: monthly customer analysis", bareFigures, printedMonthly(serverLog));
        std::printf("on the server: figures %.1f ms, pages %.1f ms\n", there.figuresMs, there.pagesMs);
        benchaim::ratioTo("server: monthly customer analysis, the whole run", there.totalMs, "sqlite", run.totalMs, 2.0);
    }
    return boxes.verdict();
}
