// The receivables account of a CRM record without a link, among 100,000 accounts, read through the
// accounts' owner key, against the same select in a bare SQLite database with the same index; and a
// range of 100,000 product codes added to a selection. Given a test server (--km-server=FILE) both run
// again with the tables there, beside the SQLite figures.

#include "bench/benchaim.h"
#include "bench/benchserver.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/store/backend.h"
#include "platform/store/session.h"
#include "sys/lookups/ledger.h"
#include "sys/lookups/products.h"
#include "tests/support/testserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

using namespace kmdata;

namespace
{

constexpr int kAccounts = 100000;
constexpr int kProducts = 100000;

// Seven padded digits keep the codes in number order when sorted as text: 42 gives A0000042.
QString accountCode(int i)
{
    return QStringLiteral("A%1").arg(i, 7, 10, QLatin1Char('0'));
}

// The remainder gives each owner two of the 100,000 accounts. K049999 owns accounts 49999 and
// 99999, so a lookup has to choose between two codes.
QString ownerOf(int i)
{
    return QStringLiteral("K%1").arg(i % 50000, 6, 10, QLatin1Char('0'));
}

// Writes both tables through the record layer to wherever the global paths point, which lets
// `main` call it again for the server. Its context ends on return, so the timed lookups begin on a
// new one.
bool fill()
{
    abc::Context ctx(kmdata::registry());
    abc::FileManager &com = Access_COMPANY(ctx);
    abc::FileManager &pro = Access_PRODUCT(ctx);
    // The link table is opened but gets no rows, which is what makes the measured lookup one for a
    // record without a link.
    if (!GV_CHKOPEN.OPENFILE(com).ok() || !GV_CHKOPEN.OPENFILE(pro).ok()
        || !GV_CHKOPEN.OPENFILE(Access_KM_LKCOM(ctx)).ok())
        return false;
    // One transaction covers the accounts and the products, and a failed insert returns before the
    // commit.
    store::Transaction tx(ctx.session());
    auto &c = COMPANY_RECORD(ctx);
    for (int i = 0; i < kAccounts; ++i) {
        // The buffer is cleared on each pass so that an account holds only the three fields set
        // here.
        com.clearBuffer();
        c.OID = QStringLiteral("O%1").arg(i);
        c.ACC_CODE = accountCode(i);
        c.SYSTEM8 = ownerOf(i);
        if (!com.insert().ok())
            return false;
    }
    auto &p = PRODUCT_RECORD(ctx);
    for (int i = 0; i < kProducts; ++i) {
        pro.clearBuffer();
        p.PROD_CODE = QStringLiteral("P%1").arg(i, 7, 10, QLatin1Char('0'));
        p.DESC = QStringLiteral("Product %1").arg(i);
        if (!pro.insert().ok())
            return false;
    }
    return tx.commit().ok();
}

// Builds the comparison table with the same codes and owners and returns the open connection,
// which the caller has to close.
sqlite3 *bare(const QString &folder)
{
    sqlite3 *db = nullptr;
    sqlite3_open((folder + QStringLiteral("/bare.db")).toUtf8().constData(), &db);
    // The index holds the owner first and the code second, so the lookup can find the owner and
    // read its codes in order without visiting the table.
    sqlite3_exec(db,
        "CREATE TABLE company(acc_code TEXT COLLATE NOCASE, system8 TEXT COLLATE NOCASE);"
        "CREATE INDEX owner ON company(system8, acc_code);",
        nullptr, nullptr, nullptr);
    // Without an enclosing transaction SQLite would commit each of the 100,000 inserts separately.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO company VALUES(?1, ?2)", -1, &ins, nullptr);
    for (int i = 0; i < kAccounts; ++i) {
        const QByteArray code = accountCode(i).toUtf8();
        const QByteArray owner = ownerOf(i).toUtf8();
        // The byte arrays end with each pass, so SQLite is told to take its own copy of the text.
        sqlite3_bind_text(ins, 1, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, owner.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(ins);
        // A statement that has been stepped must be reset before new values can be bound to it in
        // the next pass.
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

// Gives the lowest account code of an owner, or an empty string when there is none. For K049999
// that is A0049999, since A0099999 sorts after it. The statement is prepared on each call, so that
// cost is part of the time.
QString bareOwner(sqlite3 *db, const char *owner)
{
    sqlite3_stmt *q = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT acc_code FROM company WHERE system8 = ?1 ORDER BY system8, acc_code LIMIT 1", -1, &q, nullptr);
    // SQLITE_STATIC binds the pointer without a copy, so the text has to live until the statement
    // is finalized; the caller passes a literal.
    sqlite3_bind_text(q, 1, owner, -1, SQLITE_STATIC);
    QString code;
    if (sqlite3_step(q) == SQLITE_ROW)
        code = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 0)));
    sqlite3_finalize(q);
    return code;
}

// Returns the quickest of the runs in milliseconds, so the one-off costs of a first run drop out
// when there are several. With a single run they stay in.
double bestOf(int runs, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the context so that the folder is removed only after the context has gone.
    QTemporaryDir dir;
    GV2_FP_COMPANY = dir.filePath(QStringLiteral("company.tps"));
    GV2_FP_PRODUCT = dir.filePath(QStringLiteral("product.tps"));
    GV3_FP_KM_LKCOM = dir.filePath(QStringLiteral("km_lkcom.tps"));
    if (!fill()) {
        std::fprintf(stderr, "cannot fill the accounts and products\n");
        return 1;
    }
    sqlite3 *db = bare(dir.path());

    abc::Context ctx(kmdata::registry());
    QString ours;
    QString theirs;
    // The result is kept from the last run and compared with the bare one below; a quick but wrong
    // answer would make the figure worthless.
    const double layer = bestOf(20, [&] { ours = GETCOMPANYACC_CODE(ctx, 2, QStringLiteral("K049999")); });
    const double plain = bestOf(20, [&] { theirs = bareOwner(db, "K049999"); });
    sqlite3_close(db);
    // The record's code is trimmed before the comparison because a field may carry trailing
    // blanks. The ratio is printed as 0 when the bare time is too short to divide by.
    std::printf("GETCOMPANYACC_CODE among %d accounts without a link: %.3f ms; bare sqlite3: %.3f ms; ratio %.2f%s\n",
        kAccounts, layer, plain, plain > 0 ? layer / plain : 0.0, ours.trimmed() == theirs ? "" : " (accounts differ)");
    benchaim::ratio("account of a company code looked up", layer, plain, benchaim::kListScreen);

    ProductSelectedQueue queue;
    kmsys::RangeResult added = kmsys::RangeResult::Added;
    // Timed once only, because the call fills the queue and a second run would start with the rows
    // already in it. The bounds take in all the codes written, P0000000 to P0099999.
    const double range = bestOf(
        1, [&] { added = kmsys::addProductRange(ctx, QStringLiteral("P0000000"), QStringLiteral("P9999999"), queue); });
    std::printf(
        "A range of %d product codes added to a selection: %.1f ms (%zu rows)\n", kProducts, range, queue.size());
    bool agrees = ours.trimmed() == theirs && added == kmsys::RangeResult::Added && queue.size() == size_t(kProducts);
    if (const QString cluster = testsupport::testServerFile(); !cluster.isEmpty()) {
        // The same accounts and products with their tables on the server, beside the SQLite figures.
        const testsupport::TestDatabase database(cluster);
        QTemporaryDir there;
        // From here new contexts work on the server, so this has to come before the second `fill`.
        // The paths then move to another folder, apart from the SQLite tables.
        store::setServer(QStringLiteral("dbname=") + QString::fromLatin1(database.name()), there.path());
        GV2_FP_COMPANY = there.filePath(QStringLiteral("company.tps"));
        GV2_FP_PRODUCT = there.filePath(QStringLiteral("product.tps"));
        GV3_FP_KM_LKCOM = there.filePath(QStringLiteral("km_lkcom.tps"));
        if (!fill()) {
            std::fprintf(stderr, "cannot fill the accounts and products on the server\n");
            return 1;
        }
        benchargs::settle(there.path());
        {
            // The inner block ends this context before the server setting is cleared and before
            // the database and folder declared above go away.
            abc::Context serverCtx(kmdata::registry());
            QString onServer;
            const double lookup
                = bestOf(20, [&] { onServer = GETCOMPANYACC_CODE(serverCtx, 2, QStringLiteral("K049999")); });
            ProductSelectedQueue serverQueue;
            kmsys::RangeResult serverAdded = kmsys::RangeResult::Added;
            const double serverRange = bestOf(1, [&] {
                serverAdded = kmsys::addProductRange(
                    serverCtx, QStringLiteral("P0000000"), QStringLiteral("P9999999"), serverQueue);
            });
            benchaim::ratioTo("server: account of a company code looked up", lookup, "sqlite", layer, 2.0);
            benchaim::ratioTo("server: a range of product codes added to a selection", serverRange, "sqlite", range, 2.0);
            // A difference is only noted, not returned at once, so that the clean-up after the
            // block still runs. The result reaches the exit status at the end.
            if (onServer.trimmed() != ours.trimmed() || serverAdded != kmsys::RangeResult::Added
                || serverQueue.size() != queue.size()) {
                std::fprintf(stderr, "the server's account or selection differs from SQLite's\n");
                agrees = false;
            }
        }
        store::clearServer();
    }
    return agrees ? 0 : 1;
}
