// The sales work file over a year of 10,000 receivable documents with 100,000 sales lines: the
// build into a fresh WFILE03, against the same join and insert in bare sqlite3 (into a table of
// the same columns, then the one key the build makes for the analysis by account); and the contact analysis of 100,000 selected contacts, whose
// longest step says how long Cancel can wait. One figure per line. Given a test server
// (--km-server=FILE) the build and its summary run again with the installation there, beside their
// SQLite figures.
#include "bench/baresqlite.h"
#include "bench/benchaim.h"
#include "bench/benchmust.h"
#include "bench/salesdata.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/kmdata.h"
#include "objects/filters/criteria.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "reports/kmrpta/analysis/contactanalysis.h"
#include "reports/kmrpta/sales/saleswork.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "tests/support/installation.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace kmdata;

namespace
{

using salesbench::kLines;

bool exec(sqlite3 *db, const std::string &sql)
{
    char *err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::printf("bare sql: %s\n", err ? err : "?");
        sqlite3_free(err);
        return false;
    }
    return true;
}

// The work table's columns, as bare SQL.
std::string workTableSql()
{
    const store::TableDef &def = WFILE03::info().store;
    std::string sql = "CREATE TABLE w.wfile03 (";
    for (int i = 0; i < def.columnCount; ++i)
        sql += std::string(i ? ", \"" : "\"") + def.columns[i].name + "\"";
    return sql + ")";
}

// One of the work table's keys, as bare SQL: the build makes only the key its report reads by (the
// account key for the analysis by account), after the last line.
std::string workKeySql(const char *name)
{
    return baresql::keySql(WFILE03::info().store, WFILE03::info().keyIndex(name), "w", "wfile03");
}

double bareRun(const QString &data, const QString &work, rt::Date from, rt::Date to)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open((data + QStringLiteral("kestrova.db")).toUtf8().constData(), &db) != SQLITE_OK)
        return -1;
    store::registerCollation(db);
    QElapsedTimer t;
    t.start();
    bool ok = exec(db, "ATTACH DATABASE '" + work.toStdString() + "' AS w") && exec(db, workTableSql());
    ok = ok && exec(db, "BEGIN");
    const std::string insert = "INSERT INTO w.wfile03 (\"PROD_CODE\", \"SALESMAN\", \"DATE\", \"BILL_CODE\", \"YEAR\", "
                               "\"PERIOD\", \"QNTY\", \"AMOUNT\", \"COST\", \"UNIT\", \"PRICE\", \"ACC_CODE\", "
                               "\"SRC_MODULE\", \"DESC\", \"TYPE1\", \"DEPT\", \"VENDOR_CODE\", \"CUR\", \"COMTYPE\", "
                               "\"AREA\", \"GROUP\") "
                               "SELECT substr(l.prod_code, 1, 15), h.salesman, h.doc_date, h.doc_no, h.year, h.period, "
                               "CASE WHEN l.drcr = 'D' THEN -abs(l.qnty) ELSE l.qnty END, "
                               "CASE WHEN l.drcr = 'D' THEN -abs(l.amount) ELSE l.amount END, l.cost, "
                               "substr(l.unit, 1, 5), l.price, h.acc_code, h.src_module, l.desc, 0, "
                               "substr(l.dept, 1, 5), coalesce(p.vend_code, ''), "
                               "CASE WHEN h.cur = '' THEN 'RM' ELSE h.cur END, coalesce(c.com_type, ''), "
                               "coalesce(c.area, ''), coalesce(p.\"GROUP\", '') "
                               "FROM letrans h JOIN letxsub l ON l.tran_no = h.tran_no AND l.itemno >= 6 "
                               "LEFT JOIN company c ON c.acc_code = h.acc_code COLLATE KMNOCASE "
                               "LEFT JOIN product p ON p.prod_code = substr(l.prod_code, 1, 15) COLLATE KMNOCASE "
                               "WHERE h.doc_date BETWEEN "
        + std::to_string(from) + " AND " + std::to_string(to)
        + " AND h.src_module IN ('ARB', 'ADN', 'ACN', 'ACS') ORDER BY h.doc_date, h.doc_no, l.itemno";
    ok = ok && exec(db, insert) && exec(db, workKeySql("ACC_CODE_IX")) && exec(db, "COMMIT");
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    return ok ? ms : -1;
}

// The documents written into the installation's company, then the work file built from them into a
// work table of this workstation (WFILE03 outside the installation) and summed by account and product.
struct Build {
    double ms = -1;
    double summaryMs = -1;
    std::int64_t rows = 0;
    std::size_t summaryRows = 0;
    bool ok = false;
};

Build buildOn(const testsupport::TempInstallation &installation, int documents, rt::Date first, rt::Date last)
{
    const QString data = installation.data();
    GV_CSYSTEM.KM.DATAPATH = data;
    GV_CSYSTEM.KM.CURRENCY = "RM";
    GV2_FP_LETRANS = data + QStringLiteral("letrans.tps");
    GV2_FP_LETXSUB = data + QStringLiteral("letxsub.tps");
    GV2_FP_COMPANY = data + QStringLiteral("company.tps");
    GV2_FP_PRODUCT = data + QStringLiteral("product.tps");
    Build b;
    abc::Context context(kmdata::registry());
    if (!salesbench::fill(context, documents, first)) {
        std::printf("could not write the documents\n");
        return b;
    }
    context.setFileName(WFILE03::info(), installation.dir.path() + QStringLiteral("/work/w3.tmp"));
    QDir().mkpath(installation.dir.path() + QStringLiteral("/work"));
    report::Progress progress;
    report::RunContext run(progress);
    CSALESWORKFILE file(context, run);
    file.DATE1 = first;
    file.DATE2 = last;
    QElapsedTimer t;
    t.start();
    b.ok = (file.INIT() == 0 ? file.BUILDWORKFILE() : 1) == 0;
    b.ms = double(t.nsecsElapsed()) / 1e6;
    BENCH_MUST(Access_WFILE03(context).records(b.rows));
    t.start();
    file.BUILDSUMMARY(1);
    b.summaryMs = double(t.nsecsElapsed()) / 1e6;
    b.summaryRows = file.SALES2Q.size();
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    // The SQLite installation comes first, before the arguments can name a server.
    testsupport::TempInstallation bench(testsupport::kBench);
    QCoreApplication app(argc, argv);
    const int documents = salesbench::count(argc, argv, 1, 10000);
    KMSYS_INIT(nullptr, nullptr);
    kmsys::firstStart(); // the contact profile's flag names
    const rt::Date first = rt::makeDate(2026, 1, 1);
    const rt::Date last = rt::makeDate(2026, 12, 31);
    const Build ours = buildOn(bench, documents, first, last);
    if (ours.ms < 0)
        return 1;
    const QString data = bench.data();
    const double bare = bareRun(data, bench.dir.path() + QStringLiteral("/bare_w3.db"), first, last);
    std::printf("documents: %d, sales lines: %d, work records: %lld\n", documents, documents * kLines,
        static_cast<long long>(ours.rows));
    std::printf("sales work file build: %.1f ms\n", ours.ms);
    std::printf("bare sqlite3, the same join and insert: %.1f ms\n", bare);
    benchaim::ratio("sales work file build", ours.ms, bare, benchaim::kBulk);
    std::printf("summary by account and product (%zu rows): %.1f ms\n", ours.summaryRows, ours.summaryMs);
    bool built = ours.ok;

    // The contact analysis of a selection of 100,000 contacts.
    abc::Context context(kmdata::registry());
    const int contacts = documents * 10;
    context.setFileName(WKMTMP1::info(), bench.dir.path() + QStringLiteral("/work/w1.tmp"));
    abc::FileManager &selected = Access_WKMTMP1(context);
    if (!GV_CHKOPEN.OPENFILE(selected).ok())
        return 1;
    {
        store::Transaction unit(context.session());
        auto &w = WKMTMP1_RECORD(context);
        for (int n = 0; n < contacts; ++n) {
            selected.clearBuffer();
            w.ID_NO = QString::number(n);
            w.NAME1 = QStringLiteral("Contact %1").arg(n);
            w.GENDER = n % 2 ? "F" : "M";
            w.BIRTHDAY = rt::makeDate(1940 + n % 70, 1, 1);
            w.CITY = QStringLiteral("City %1").arg(n % 5000);
            w.STATE = QStringLiteral("State %1").arg(n % 50);
            w.COUNTRY_NAME = QStringLiteral("Country %1").arg(n % 20);
            w.ZIPCODE = QString::number(10000 + n % 20000);
            w.JOB_TITLE = QStringLiteral("Job %1").arg(n % 300);
            if (selected.insert())
                return 1;
        }
        BENCH_MUST(unit.commit());
    }
    CCONTACTCRITERIA criteria(context);
    CCONTACTANALYSIS analysis;
    analysis.SETSOURCE(GV_CSYSTEM, criteria);
    QElapsedTimer t;
    t.start();
    analysis.START();
    double longest = 0;
    QElapsedTimer step;
    for (bool more = true; more;) {
        step.start();
        more = analysis.STEP();
        longest = std::max(longest, double(step.nsecsElapsed()) / 1e6);
    }
    analysis.FINISH(false);
    std::printf("contact analysis of %d contacts: %.1f ms, longest step %.2f ms (Cancel waits at most that)\n",
        analysis.AR.CONTACTS, double(t.nsecsElapsed()) / 1e6, longest);

    if (!testsupport::testServerFile().isEmpty()) {
        // The same documents on the server, the work table still this workstation's.
        const testsupport::TempInstallation server(testsupport::kBench);
        const Build there = buildOn(server, documents, first, last);
        std::printf("on the server: work records: %lld, summary rows: %zu\n", static_cast<long long>(there.rows),
            there.summaryRows);
        benchaim::ratioTo("server: sales work file build", there.ms, "sqlite", ours.ms, 2.0);
        benchaim::ratioTo("server: summary by account and product", there.summaryMs, "sqlite", ours.summaryMs, 2.0);
        if (!there.ok || there.rows != ours.rows || there.summaryRows != ours.summaryRows) {
            std::fprintf(stderr, "the server's work file differs from SQLite's\n");
            built = false;
        }
    }
    return built ? 0 : 1;
}
