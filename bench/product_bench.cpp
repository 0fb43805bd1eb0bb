// A 10 % price increase over 100,000 products by the mass update (selection walked by key, each
// product read and written once, in one unit), against one bare SQL UPDATE of the same rows in a
// plain SQLite table with an index on the code.

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "trade/products/massupdate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

using namespace kmdata;

namespace
{

// Raises 100,000 product prices by 10 %, once with runMassUpdate and once with a single SQL
// UPDATE, and prints both times and their ratio. The two tables are filled before either clock
// starts, with the same codes, groups and prices, so that both sides begin from equal rows. The
// exit code is 0 only when both sides report every product changed and no error.
constexpr int kProducts = 100000;

// Pads the number to six digits, so that text order is also number order: 42 gives P000042, which
// sorts before P000100.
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
    // The inserts share one unit; an early return leaves it uncommitted.
    store::Transaction tx(ctx.session());
    auto &pro = PRODUCT_RECORD(ctx);
    for (int i = 0; i < kProducts; ++i) {
        products.clearBuffer();
        pro.PROD_CODE = codeOf(i);
        pro.DESC = QStringLiteral("Product %1").arg(i);
        pro.GROUP = QStringLiteral("G%1").arg(i % 50);
        // The scaled integer is the one bare() binds, 100000 to 100999.
        pro.PRICE[0].setScaled(100000 + i % 1000);
        if (!products.insert().ok())
            return false;
    }
    return tx.commit().ok();
}

sqlite3 *bare(const QString &folder)
{
    sqlite3 *db = nullptr;
    sqlite3_open((folder + QStringLiteral("/bare.db")).toUtf8().constData(), &db);
    // The script ends with BEGIN, so all inserts below share one transaction until the COMMIT
    // after the loop; without it each insert would commit by itself.
    sqlite3_exec(db,
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE product (code TEXT, grp TEXT, price INT);"
        "CREATE UNIQUE INDEX product_code ON product (code);"
        "BEGIN;",
        nullptr, nullptr, nullptr);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO product VALUES (?1, ?2, ?3)", -1, &s, nullptr);
    for (int i = 0; i < kProducts; ++i) {
        const QByteArray code = codeOf(i).toUtf8();
        const QByteArray group = QStringLiteral("G%1").arg(i % 50).toUtf8();
        // SQLite takes its own copy here, as the byte arrays die at the end of each pass.
        sqlite3_bind_text(s, 1, code.constData(), int(code.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, group.constData(), int(group.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 3, 100000 + i % 1000);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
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
    sqlite3 *db = bare(dir.path());

    abc::Context ctx(kmdata::registry());
    kmtrade::MassUpdate m;
    m.PROD1 = QString();
    // Fifteen U+00FF characters sort after every code from fill, since those begin with P.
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
    // Integer arithmetic that rounds half up: 100005 gives (11000550 + 50) / 100 = 110006, where
    // the exact result is 110005.5.
    int rc = sqlite3_exec(
        db, "UPDATE product SET price = (price * 110 + 50) / 100 WHERE code >= ''", nullptr, nullptr, nullptr);
    const int changed = sqlite3_changes(db);
    // The commit runs only after a successful update and hands its own code to rc, so a failure of
    // either reaches the exit code. Its time belongs to the figure.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double plain = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(db);

    std::printf("mass update, 10 %% over %d products: %.0f ms, %.0f products/s (%d counted)\n", kProducts, ours,
        ours > 0 ? kProducts * 1000.0 / ours : 0.0, result.updated);
    std::printf("bare SQL UPDATE of the same rows: %.0f ms, %.0f rows/s (%d rows changed)\n", plain,
        plain > 0 ? kProducts * 1000.0 / plain : 0.0, changed);
    std::printf("ratio %.1f\n", plain > 0 ? ours / plain : 0.0);
    return result.updated == kProducts && result.error == 0 && rc == SQLITE_OK && changed == kProducts ? 0 : 1;
}
