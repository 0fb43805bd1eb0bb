// The area/customer sales analysis with its spreadsheet over a year of 10,000 receivable documents
// with 100,000 sales lines of 2,000 customers: the whole run (work-table build, one read in order
// with a keyed look-up per record, the sheet, pages), against a bare SQLite GROUP BY over the same
// join that sums the lines by area and customer. One figure per line, then their ratio.
#include "bench/benchaim.h"
#include "bench/benchinstall.h"
#include "bench/salesdata.h"
#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/report/run.h"
#include "platform/store/collation.h"
#include "platform/rt/process.h"
#include "reports/kmrpta/salestwolevel.h"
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

// The analysis in one statement: lines of the period by area and customer, with names.
double bareSummary(const QString &data, rt::Date from, rt::Date to, long long *rows)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open((data + QStringLiteral("kestrova.db")).toUtf8().constData(), &db) != SQLITE_OK)
        return -1;
    store::registerCollation(db);
    QElapsedTimer t;
    t.start();
    const std::string sql
        = "SELECT coalesce(c.area, '') AS area, h.acc_code, max(c.companyname), sum(l.q), sum(l.a) "
          "FROM (SELECT l.tran_no, CASE WHEN l.drcr = 'D' THEN -abs(l.amount) ELSE l.amount END AS a, "
          "CASE WHEN l.drcr = 'D' THEN -abs(l.qnty) ELSE l.qnty END AS q FROM letxsub l "
          "WHERE l.itemno >= 6) l JOIN letrans h ON h.tran_no = l.tran_no "
          "LEFT JOIN company c ON c.acc_code = h.acc_code COLLATE KMNOCASE "
          "WHERE h.doc_date BETWEEN ?1 AND ?2 AND h.src_module IN ('ARB', 'ADN', 'ACN', 'ACS') "
          "GROUP BY area, h.acc_code ORDER BY area, h.acc_code";
    sqlite3_stmt *s = nullptr;
    long long n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(s, 1, from);
        sqlite3_bind_int64(s, 2, to);
        n = 0;
        while (sqlite3_step(s) == SQLITE_ROW)
            ++n;
    } else {
        std::printf("bare sql: %s\n", sqlite3_errmsg(db));
    }
    sqlite3_finalize(s);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    *rows = n;
    return n >= 0 ? ms : -1;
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
    GV_CSYSTEM.KM.DATAPATH = data;
    GV_CSYSTEM.KM.CURRENCY = "RM";
    GV_CSYSTEM.KM.COMNAME = "Bench Trading";
    GV_CSYSTEM.FM.DT = "@d6";
    GV2_FP_LETRANS = data + QStringLiteral("letrans.tps");
    GV2_FP_LETXSUB = data + QStringLiteral("letxsub.tps");
    GV2_FP_COMPANY = data + QStringLiteral("company.tps");
    GV2_FP_PRODUCT = data + QStringLiteral("product.tps");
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
    options.ALL_12 = QStringLiteral("A");
    record.RPT_TITLE = QStringLiteral("SALES ANALYSIS - AREA/CUSTOMER");
    // The finished workbook is handed to no one.
    rt::setProgramPath(QStringLiteral("xdg-open"), QStringLiteral("/bin/true"));
    const auto report = makeSalesTwoLevel(415, options, record);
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
    std::printf("area/customer run (build, sheet, %d lines, %d pages): %.1f ms\n", log.count(QStringLiteral("SECOND.footer")),
        result.pages.count(), ours);
    std::printf("  of which the work-table build: %.1f ms\n", buildEnd - buildStart);
    std::printf("bare sqlite3 GROUP BY over the same join (%lld rows): %.1f ms\n", bareRows, bare);
    benchaim::ratio("area/customer sales analysis, whole run against one GROUP BY", ours, bare, benchaim::kReport);
    return result.status == report::RunResult::Status::Completed ? 0 : 1;
}
