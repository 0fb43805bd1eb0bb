// A 10 % price increase over 100,000 products by the mass update (selection walked by key, each
// product read and written once, in one unit), against one bare SQL UPDATE of the same rows in a
// copy of the products table with the same columns and keys.

#include "bench/baresqlite.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "trade/products/massupdate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace kmdata;

namespace
{

constexpr int kProducts = 100000;

QString codeOf(int i)
{
    return QStringLiteral("P%1").arg(i, 6, 10, QLatin1Char('0'));
}

bool fill()
{
    abc::Context ctx(kmdata::registry());
    abc::FileManager &products = Access_PRODUCT(ctx);
    if (!GV_CHKOPEN.OPENFILE(products).ok())
        return false;
    store::Transaction tx(ctx.session());
    auto &pro = PRODUCT_RECORD(ctx);
    for (int i = 0; i < kProducts; ++i) {
        products.clearBuffer();
        pro.PROD_CODE = codeOf(i);
        pro.DESC = QStringLiteral("Product %1").arg(i);
        pro.GROUP = QStringLiteral("G%1").arg(i % 50);
        pro.PRICE[0].setScaled(100000 + i % 1000);
        if (!products.insert().ok())
            return false;
    }
    return tx.commit().ok();
}

// The bare side gets the products table as the record store made it (its columns, keys and
// collations) and the same rows, so both sides update the same table shape. The column of the
// first selling price is answered in `price`.
sqlite3 *bare(const QString &folder, std::string &price)
{
    sqlite3 *db = baresql::copyOfTables(folder, { "product" }, { "product" });
    if (!db)
        return nullptr;
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db,
        "SELECT name FROM pragma_table_info('product', 'main') WHERE name LIKE 'price%' ORDER BY cid", -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW)
        price = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return db;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    GV2_FP_PRODUCT = dir.filePath(QStringLiteral("product.tps"));
    if (!fill()) {
        std::fprintf(stderr, "cannot fill the product table\n");
        return 1;
    }
    std::string price;
    sqlite3 *db = bare(dir.path(), price);
    if (price.empty()) {
        std::fprintf(stderr, "cannot copy the product table\n");
        return 1;
    }

    abc::Context ctx(kmdata::registry());
    kmtrade::MassUpdate m;
    m.PROD1 = QString();
    m.PROD2 = QString(15, QChar(0xFF));
    m.SELLPRICE = 1;
    m.NEWPRICE[0] = 10;
    m.priceDecimals = 2;
    QElapsedTimer t;
    t.start();
    const kmtrade::MassUpdateResult result = kmtrade::runMassUpdate(ctx, m);
    const double ours = double(t.nsecsElapsed()) / 1e6;

    t.restart();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const std::string update = "UPDATE product SET \"" + price + "\" = (\"" + price + "\" * 110 + 50) / 100";
    int rc = sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr);
    const int changed = sqlite3_changes(db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double plain = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(db);

    std::printf("mass update, 10 %% over %d products: %.0f ms, %.0f products/s (%d counted)\n", kProducts, ours,
        ours > 0 ? kProducts * 1000.0 / ours : 0.0, result.updated);
    std::printf("bare SQL UPDATE of the same rows: %.0f ms, %.0f rows/s (%d rows changed)\n", plain,
        plain > 0 ? kProducts * 1000.0 / plain : 0.0, changed);
    baresql::printRatio("mass price update against one UPDATE", ours, plain, benchaim::kBulk);
    return result.updated == kProducts && result.error == 0 && rc == SQLITE_OK && changed == kProducts ? 0 : 1;
}
