// The stock availability report over 10,000 products and the stock card over their 100,000 stock
// lines, every location and account, each against one bare grouped SQL sum of the same rows in a
// plain SQLite database. Prints the rates and the ratios; the closing figures must agree.

#include "bench/baresqlite.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/store/session.h"
#include "reports/kmrptb/stockcard.h"
#include "reports/kmrptb/stockreorder.h"
#include "reports/kmrptb/stockreports.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kmdata;

namespace
{

constexpr int kProducts = 10000;
constexpr int kLines = 100000;
constexpr int kDocuments = 1000;
constexpr std::int32_t kToday = 80700;

QString productCode(int p)
{
    return QStringLiteral("P%1").arg(p, 5, 10, QChar(u'0'));
}

bool posted(int i)
{
    return i % 2 == 0;
}

std::int64_t quantity(int i)
{
    return 10000LL * (1 + i % 13);
}

const char *letter(int i)
{
    return i % 3 ? "I" : "O";
}

QString codeOf(int doc)
{
    return doc % 4 ? QStringLiteral("SRI") : QStringLiteral("SEO");
}

std::int32_t documentDate(int doc)
{
    return 80000 + doc % 1000;
}

bool fill()
{
    abc::Context ctx(kmdata::registry());
    abc::FileManager &products = Access_PRODUCT(ctx);
    abc::FileManager &bal = Access_STC_BAL(ctx);
    abc::FileManager &hdr = Access_STC_HDR(ctx);
    abc::FileManager &items = Access_A_STCITEM(ctx);
    for (abc::FileManager *fm : { &products, &bal, &hdr, &items })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    store::Transaction tx(ctx.session());
    for (int p = 0; p < kProducts; ++p) {
        products.clearBuffer();
        PRODUCT_Record &pro = PRODUCT_RECORD(ctx);
        pro.PROD_CODE = productCode(p);
        pro.DESC = QStringLiteral("Product %1").arg(p);
        pro.TYPE = "N";
        pro.SYSTEM2 = "N";
        if (!products.insert().ok())
            return false;
        bal.clearBuffer();
        STC_BAL_Record &b = STC_BAL_RECORD(ctx);
        b.PROD_CODE = productCode(p);
        b.ACC_CODE = "OPEN";
        b.LOCATION = QStringLiteral("L%1").arg(p % 7);
        b.DATE = rt::Date(80000);
        b.TYPE = 0;
        b.QNTY_IN.setScaled(1000000 + p);
        if (!bal.insert().ok())
            return false;
    }
    for (int d = 1; d <= kDocuments; ++d) {
        hdr.clearBuffer();
        STC_HDR_Record &h = STC_HDR_RECORD(ctx);
        h.TRAN_NO = d;
        h.DOC_NO = QString::number(d);
        h.SRC_MODULE = codeOf(d);
        h.DATE = rt::Date(documentDate(d));
        if (!hdr.insert().ok())
            return false;
    }
    for (int i = 0; i < kLines; ++i) {
        items.clearBuffer();
        auto &r = *static_cast<STCITEM_Record *>(items.buffer());
        r.TRAN_NO = 1 + i % kDocuments;
        r.NUM = std::int16_t(1 + i / kDocuments);
        r.PROD_CODE = productCode(i % kProducts);
        r.LOCATION = QStringLiteral("L%1").arg(i % 7);
        r.QNTY.setScaled(quantity(i));
        r.POSTED = posted(i) ? "Y" : "N";
        r.SYSTEM1 = posted(i) ? letter(i) : "";
        r.SYSTEM6 = posted(i) ? 80000 + i % 1000 : 0;
        if (!items.insert().ok())
            return false;
    }
    return tx.commit().ok();
}

// The same rows in plain tables.
sqlite3 *bare(const QString &folder)
{
    sqlite3 *db = nullptr;
    sqlite3_open((folder + QStringLiteral("/bare.db")).toUtf8().constData(), &db);
    sqlite3_exec(db,
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE bal (prod TEXT, date INT, type INT, qin INT, qout INT);"
        "CREATE TABLE hdr (tran INT PRIMARY KEY, code TEXT, date INT);"
        "CREATE TABLE item (tran INT, prod TEXT, qnty INT, posted TEXT, dir TEXT, date INT);"
        "BEGIN;",
        nullptr, nullptr, nullptr);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO hdr VALUES (?1, ?2, ?3)", -1, &s, nullptr);
    for (int d = 1; d <= kDocuments; ++d) {
        sqlite3_bind_int64(s, 1, d);
        baresql::bindText(s, 2, codeOf(d));
        sqlite3_bind_int64(s, 3, documentDate(d));
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "INSERT INTO bal VALUES (?1, 80000, 0, ?2, 0)", -1, &s, nullptr);
    for (int p = 0; p < kProducts; ++p) {
        baresql::bindText(s, 1, productCode(p));
        sqlite3_bind_int64(s, 2, 1000000 + p);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "INSERT INTO item VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &s, nullptr);
    for (int i = 0; i < kLines; ++i) {
        sqlite3_bind_int64(s, 1, 1 + i % kDocuments);
        baresql::bindText(s, 2, productCode(i % kProducts));
        sqlite3_bind_int64(s, 3, quantity(i));
        sqlite3_bind_text(s, 4, posted(i) ? "Y" : "N", 1, SQLITE_STATIC);
        sqlite3_bind_text(s, 5, posted(i) ? letter(i) : "", -1, SQLITE_STATIC);
        sqlite3_bind_int64(s, 6, posted(i) ? 80000 + i % 1000 : 0);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

// Every product's balance in one grouped statement; returns the grand total (scaled by 10^4).
std::int64_t bareSums(sqlite3 *db, int &rows)
{
    static const char *const sql
        = "SELECT prod, SUM(q) FROM ("
          "SELECT prod, qin - qout AS q FROM bal WHERE date <= ?1 AND type = 0 UNION ALL "
          "SELECT i.prod, CASE WHEN (CASE WHEN i.posted = 'Y' THEN i.dir ELSE substr(h.code, 3, 1) END) = 'I' "
          "THEN i.qnty ELSE -i.qnty END FROM item i LEFT JOIN hdr h ON i.posted <> 'Y' AND h.tran = i.tran "
          "WHERE (CASE WHEN i.posted = 'Y' THEN i.date ELSE h.date END) <= ?1) GROUP BY prod ORDER BY prod";
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, kToday);
    std::int64_t total = 0;
    rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        total += sqlite3_column_int64(s, 1);
        ++rows;
    }
    sqlite3_finalize(s);
    return total;
}

// Adds up the on-hand figures the availability report printed, or the card's last grand total.
class Totals : public report::BandSink
{
public:
    void bandPrinted(const report::PrintedBand &band) override
    {
        if (band.band == u"detail" && band.values.contains(QStringLiteral("BAL2"))) {
            total += band.value(QStringLiteral("BAL")).number();
            ++rows;
        }
        if (band.band == u"pageFooter")
            grand = band.value(QStringLiteral("GT")).number();
    }
    rt::Decimal total;
    rt::Decimal grand;
    int rows = 0;
};

template <class Fn> double bestOf(int runs, Fn fn)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return *std::min_element(ms.begin(), ms.end());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    GV2_FP_STC_BAL = dir.filePath(QStringLiteral("stc_bal.tps"));
    GV2_FP_STC_HDR = dir.filePath(QStringLiteral("stc_hdr.tps"));
    GV2_FP_STCITEM = dir.filePath(QStringLiteral("stcitem.tps"));
    GV2_FP_PRODUCT = dir.filePath(QStringLiteral("product.tps"));
    GV_CSYSTEM.KM.SYSDT = kToday;
    if (!fill()) {
        std::fprintf(stderr, "cannot fill the stock tables\n");
        return 1;
    }
    sqlite3 *db = bare(dir.path());

    for (auto *path : { &GV2_FP_ORDER, &GV2_FP_ORDITEM, &GV2_FP_PURORD, &GV2_FP_PUITEM, &GV2_FP_COMPANY, &GV2_FP_STC_LOC })
        *path = dir.filePath(QString::number(quintptr(path)) + QStringLiteral(".tps"));
    StockReportOptions options;
    options.asAt = kToday;
    Totals avail, card;
    int bareRows = 0;
    std::int64_t theirs = 0;
    const double availMs = bestOf(3, [&] {
        avail = Totals();
        auto procedure = makeStockAvailReport(options);
        report::Progress progress;
        report::runReport(*procedure, progress, &avail);
    });
    StockCardOptions cardOptions;
    cardOptions.date1 = kToday - 30; // the last month of movements
    cardOptions.date2 = kToday;
    const double cardMs = bestOf(3, [&] {
        card = Totals();
        auto procedure = makeStockCardReport(cardOptions);
        report::Progress progress;
        report::runReport(*procedure, progress, &card);
    });
    const double plain = bestOf(3, [&] { theirs = bareSums(db, bareRows); });
    sqlite3_close(db);

    const rt::Decimal expected = rt::Decimal::fromScaled(theirs, 4);
    const bool same = avail.total == expected && avail.rows == bareRows && card.grand == expected;
    std::printf("stock availability over %d products: %.2f s (%.0f products/s), ratio %.1f\n", kProducts,
        availMs / 1000.0, availMs > 0 ? kProducts * 1000.0 / availMs : 0.0, plain > 0 ? availMs / plain : 0.0);
    std::printf("stock card over %d lines, the last month printed: %.2f s, ratio %.1f\n", kLines, cardMs / 1000.0,
        plain > 0 ? cardMs / plain : 0.0);
    std::printf("one bare grouped SQL sum over the same rows: %.2f ms\n", plain);
    if (!same)
        std::printf("totals differ: %s and %s in %d rows against %s in %d rows\n", qPrintable(avail.total.toString(4)),
            qPrintable(card.grand.toString(4)), avail.rows, qPrintable(expected.toString(4)), bareRows);
    return same ? 0 : 1;
}
