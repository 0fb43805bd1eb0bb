// The quick update of the monthly average cost table over 100,000 products: a month's rows copied
// from every product of a group range, then written again over the rows it made ("Overwrite if
// record exists"). Each pass is timed with the memory it takes above what the process held, against
// one bare INSERT ... SELECT and one bare UPDATE ... FROM on copies of the same tables.

#include "bench/baresqlite.h"
#include "bench/slices.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stcmprc.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "tests/support/installation.h"
#include "trade/stock/averagecost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace kmdata;

namespace
{

constexpr int kProducts = 100000;
constexpr int kGroups = 50;

QString codeOf(int i)
{
    return QStringLiteral("P%1").arg(i, 6, 10, QLatin1Char('0'));
}

bool fill(abc::Context &ctx)
{
    abc::FileManager &products = Access_PRODUCT(ctx);
    for (abc::FileManager *fm : { &products, &Access_STCMPRC(ctx) })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    store::Transaction tx(ctx.session());
    benchload::Slices slices(products);
    auto &pro = PRODUCT_RECORD(ctx);
    for (int i = 0; i < kProducts; ++i) {
        products.clearBuffer();
        pro.PROD_CODE = codeOf(i);
        pro.DESC = QStringLiteral("Product %1").arg(i);
        pro.GROUP = QStringLiteral("G%1").arg(i % kGroups, 2, 10, QLatin1Char('0'));
        pro.FRCOST_AVE.setScaled(10000 + i % 997);
        if (!slices.add())
            return false;
    }
    return slices.flush() && tx.commit().ok();
}

// The process's peak resident memory in kB; resettable on Linux, so each pass shows its own.
long peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

struct Pass {
    double ms = 0;
    long extraKb = 0;
    kmtrade::AverageCostRun run;
    long told = 0;
};

Pass runOurs(abc::Context &ctx, const kmtrade::AverageCostCopy &copy)
{
    Pass p;
    const long before = residentKb();
    resetPeak();
    QElapsedTimer t;
    t.start();
    p.run = kmtrade::quickUpdateAverageCosts(ctx, copy, [&](const QString &) {
        ++p.told;
        return true;
    });
    p.ms = double(t.nsecsElapsed()) / 1e6;
    p.extraKb = peakKb() - before;
    return p;
}

// Copies of both tables as the record store made them (columns, keys, collations), the products
// with their rows.
sqlite3 *bare(const QString &folder)
{
    return baresql::copyOfTables(folder, { "product", "stcmprc" }, { "product" });
}

// The bare copy: the month's rows made from the products by one INSERT ... SELECT, every other
// column its empty default.
double bareCopy(sqlite3 *db, int &added)
{
    const char *sql = "INSERT INTO stcmprc (PROD_CODE, SRC_MODULE, CUR, OID, YR, MTH, AVE_COST)"
                      " SELECT p.PROD_CODE, 'SM1', 'RM', hex(randomblob(16)), 2026, 6, p.FRCOST_AVE * 100"
                      " FROM product p WHERE p.\"GROUP\" BETWEEN 'G00' AND 'G99' ORDER BY p.PROD_CODE";
    QElapsedTimer t;
    t.start();
    baresql::exec(db, "BEGIN IMMEDIATE");
    baresql::exec(db, sql);
    added = sqlite3_changes(db);
    baresql::exec(db, "COMMIT");
    return double(t.nsecsElapsed()) / 1e6;
}

// The bare overwrite: each row of the month set from its product by one UPDATE ... FROM.
double bareOverwrite(sqlite3 *db, int &changed)
{
    // The codes compare as the keys do, so the product key finds each row's product.
    const char *sql = "UPDATE stcmprc SET OID = hex(randomblob(16)), AVE_COST = p.FRCOST_AVE * 100, EX_RATE = 0,"
                      " PRICE = 0, DESC1 = '' FROM product p WHERE p.PROD_CODE = stcmprc.PROD_CODE COLLATE KMNOCASE"
                      " AND p.PROD_CODE <> '' AND stcmprc.YR = 2026 AND stcmprc.MTH = 6 AND stcmprc.SRC_MODULE = 'SM1'";
    QElapsedTimer t;
    t.start();
    baresql::printPlan(db, sql);
    baresql::exec(db, "BEGIN IMMEDIATE");
    baresql::exec(db, sql);
    changed = sqlite3_changes(db);
    baresql::exec(db, "COMMIT");
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const testsupport::TempInstallation bench(testsupport::kBench);
    QCoreApplication app(argc, argv);
    GV2_FP_PRODUCT = bench.data() + QStringLiteral("product.tps");
    GV2_FP_STCMPRC = bench.data() + QStringLiteral("stcmprc.tps");
    GV_CSYSTEM.KM.CURRENCY = "RM";
    abc::Context ctx(kmdata::registry());
    if (!fill(ctx)) {
        std::fprintf(stderr, "cannot fill the product table\n");
        return 1;
    }
    sqlite3 *db = bare(bench.data());

    kmtrade::AverageCostCopy copy;
    copy.byGroup = true;
    copy.grp1 = QStringLiteral("G00");
    copy.grp2 = QStringLiteral("G99");
    copy.toYear = 2026;
    copy.toMth = 6;
    const Pass fresh = runOurs(ctx, copy);
    kmtrade::AverageCostCopy again = copy;
    again.byGroup = false;
    again.prod1 = QString();
    again.prod2 = QString(15, QChar(0xFF));
    again.overwrite = true;
    const Pass overwrite = runOurs(ctx, again);

    int added = 0, changed = 0;
    const double bareAdd = bareCopy(db, added);
    const double bareSet = bareOverwrite(db, changed);
    sqlite3_close(db);

    std::printf("quick update from %d products by group range: %.0f ms, %ld kB above the process, %d rows"
                " (%ld told)\n",
        kProducts, fresh.ms, fresh.extraKb, fresh.run.count, fresh.told);
    std::printf("quick update overwriting the same rows by code range: %.0f ms, %ld kB above the process, %d rows\n",
        overwrite.ms, overwrite.extraKb, overwrite.run.count);
    std::printf("bare INSERT ... SELECT %.0f ms (%d rows), bare UPDATE ... FROM %.0f ms (%d rows)\n", bareAdd, added,
        bareSet, changed);
    benchaim::ratio("average cost quick update, copy", fresh.ms, bareAdd, benchaim::kBulk);
    benchaim::ratio("average cost quick update, overwrite", overwrite.ms, bareSet, benchaim::kBulk);
    const bool ok = fresh.run.count == kProducts && overwrite.run.count == kProducts && fresh.run.error == 0
        && overwrite.run.error == 0 && added == kProducts && changed == kProducts;
    if (!ok)
        std::fprintf(stderr, "counts differ\n");
    return ok ? 0 : 1;
}
