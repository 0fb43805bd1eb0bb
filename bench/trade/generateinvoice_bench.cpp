// Customer invoices generated from 1,000 delivery orders of ten lines each: through the generator
// (each invoice with its item lines, total line and links in one unit that waits for the disk),
// against bare SQLite doing the same work: one statement reading every delivery line of the range
// with its header and product, then every row the generator wrote (headers, item and total lines,
// links; taken from its database beforehand) inserted into the same tables with the same keys (the
// program's own CREATE statements) by prepared statements, one transaction per invoice, each synced
// as the generator's units are (write-ahead log, synchronous FULL). KM_BENCH_VARIED=1 varies the
// data (products, negative lines, rates), KM_BENCH_KEEP=1 keeps the folder, to compare what two
// builds write. Given a test server (--km-server=FILE) the run is made again with the installation
// there, beside its SQLite figure.

#include "bench/baresqlite.h"
#include "bench/benchserver.h"
#include "bench/importbench.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/stdolnk.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/pgconnection.h"
#include "platform/store/session.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"
#include "tests/support/testserver.h"
#include "trade/kmtrade.h"
#include "trade/sales/generateinv.h"

#include <QApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <cstdio>

namespace
{

constexpr int kOrders = 1000;
constexpr int kLines = 10;
constexpr int kVariedProducts = 37;

QString deliveryNo(int i)
{
    return QStringLiteral("DO%1").arg(i, 5, 10, QLatin1Char('0'));
}
rt::Decimal price(int line)
{
    return rt::Decimal::fromScaled(250 + line * 125, 2);
}

bool fill(abc::Context &ctx)
{
    using namespace kmdata;
    for (abc::FileManager *f : { &Access_PRODUCT(ctx), &Access_COMPANY(ctx), &Access_STC_HDR(ctx),
             &Access_STCITEM(ctx), &Access_LETRANS(ctx), &Access_LETXSUB(ctx), &Access_STDOLNK(ctx) })
        if (!GV_CHKOPEN.OPENFILE(*f).ok())
            return false;
    store::Transaction tx(ctx.session());
    abc::FileManager &products = Access_PRODUCT(ctx);
    for (const char *code : { "P1", "P2" }) {
        products.PRIMEFIELDS();
        PRODUCT_RECORD(ctx).PROD_CODE = QString::fromLatin1(code);
        PRODUCT_RECORD(ctx).DEF_LOC = "MAIN";
        PRODUCT_RECORD(ctx).SALES_GLED = "4000";
        if (!products.insert().ok())
            return false;
    }
    // KM_BENCH_VARIED=1: many products, each with its own figures, named by lines across documents,
    // negative lines, lines with their own sales category and foreign documents, to compare runs on.
    const bool varied = qEnvironmentVariableIsSet("KM_BENCH_VARIED");
    for (int p = 0; varied && p < kVariedProducts; ++p) {
        products.PRIMEFIELDS();
        PRODUCT_RECORD(ctx).PROD_CODE = QStringLiteral("V%1").arg(p);
        PRODUCT_RECORD(ctx).SALES_GLED = p % 5 ? QStringLiteral("41%1").arg(p) : QString();
        PRODUCT_RECORD(ctx).TAXABLE = p % 3 ? "Y" : "";
        PRODUCT_RECORD(ctx).DESC2 = QStringLiteral("memo of V%1").arg(p);
        PRODUCT_RECORD(ctx).COST_LAST = rt::Decimal::fromScaled(100 + p * 7, 2);
        if (!products.insert().ok())
            return false;
    }
    abc::FileManager &accounts = Access_COMPANY(ctx);
    accounts.PRIMEFIELDS();
    COMPANY_Record &com = COMPANY_RECORD(ctx);
    com.ACC_CODE = "C1";
    com.COMPANYNAME = "Account C1";
    com.DEBTOR_COM = "Y";
    com.DEBTOR_GLED = "1200";
    if (!accounts.insert().ok())
        return false;
    abc::FileManager &headers = Access_STC_HDR(ctx);
    abc::FileManager &lines = Access_STCITEM(ctx);
    STC_HDR_Record &sth = STC_HDR_RECORD(ctx);
    STCITEM_Record &stc = STCITEM_RECORD(ctx);
    for (int i = 0; i < kOrders; ++i) {
        headers.PRIMEFIELDS();
        sth.SRC_MODULE = "SEO";
        sth.DOC_NO = deliveryNo(i);
        sth.ACC_CODE = "C1";
        sth.DATE = rt::makeDate(2026, 6, 15);
        sth.EX_RATE = 1;
        if (varied) {
            sth.DATE = rt::makeDate(2026, 1 + i % 12, 1 + i % 28);
            sth.EX_RATE = i % 4 ? rt::Decimal(1) : rt::Decimal::fromScaled(13725, 4);
            sth.DESC = i % 3 ? QStringLiteral("delivery %1").arg(i) : QString();
            sth.DEPT = i % 2 ? "D1" : "";
            sth.SALESMAN = "S9";
        }
        if (!headers.insert().ok())
            return false;
        const rt::Decimal serial = sth.TRAN_NO.value();
        for (int n = 1; n <= kLines; ++n) {
            lines.PRIMEFIELDS();
            stc.TRAN_NO = serial;
            stc.NUM = static_cast<std::int16_t>(n);
            stc.NUM_PRN = static_cast<std::int16_t>(n);
            stc.PROD_CODE = n % 2 ? "P1" : "P2";
            stc.QNTY = 1;
            stc.PRICE = price(n);
            stc.EXTENDED = price(n);
            if (varied) {
                const int p = (i * 7 + n * 3) % kVariedProducts;
                stc.PROD_CODE = QStringLiteral("V%1").arg(p);
                stc.GLED_CODE = p % 5 ? (n == 3 ? QStringLiteral("4999") : QString()) : QStringLiteral("4100");
                stc.DESC = QStringLiteral("line %1 of %2").arg(n).arg(i);
                stc.QNTY = n == 4 ? -2 : 3;
                stc.EXTENDED = n == 4 ? -price(n) * rt::Decimal(2) : price(n) * rt::Decimal(3);
            }
            stc.SYSTEM1 = "O";
            if (!lines.insert().ok())
                return false;
        }
    }
    return tx.commit().ok();
}

// The delivery orders with their lines and products, read as the generator reads them: every line
// of the range in document and line order, with its product, by one statement.
qint64 bareRead(const QString &database)
{
    sqlite3 *db = baresql::openReadOnly(database);
    if (!db)
        return 0;
    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt *s = baresql::prepare(db,
        "SELECT h.*, l.*, p.* FROM stc_hdr h JOIN stcitem l ON l.tran_no = h.tran_no"
        " LEFT JOIN product p ON p.prod_code = l.prod_code"
        " WHERE h.src_module = 'SEO' AND h.doc_no BETWEEN ?1 AND ?2 ORDER BY h.src_module, h.doc_no, l.num");
    baresql::bindText(s, 1, deliveryNo(0));
    baresql::bindText(s, 2, deliveryNo(kOrders - 1));
    long long rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
        ++rows;
    sqlite3_finalize(s);
    const qint64 ns = clock.nsecsElapsed();
    sqlite3_close(db);
    if (rows != qint64(kOrders) * kLines)
        std::fprintf(stderr, "bare read: %lld lines\n", rows);
    return ns;
}

// The generator's run over the delivery orders on the installation's folder `data`, filled first:
// its time in ns, -1 when the orders cannot be written.
qint64 generateOn(abc::Context &ctx, kmtrade::InvoiceRun &run)
{
    if (!fill(ctx)) {
        std::fprintf(stderr, "cannot write the delivery orders\n");
        return -1;
    }
    benchargs::settle(GV_CSYSTEM.KM.DATAPATH.str());
    QString number = QStringLiteral("IV00000");
    // On the server, the statements sent to it (each a round trip) per invoice written.
    store::Error err;
    auto *server = dynamic_cast<store::PgConnection *>(ctx.session().connect(GV_CSYSTEM.KM.DATAPATH.str(), false, err));
    const std::int64_t trips = server ? server->roundTrips() : 0;
    QElapsedTimer clock;
    clock.start();
    run = kmtrade::generateCustomerDocuments(
        ctx, QStringLiteral("SEO"), deliveryNo(0), deliveryNo(kOrders - 1), QStringLiteral("ARB"), number);
    const qint64 ns = clock.nsecsElapsed();
    if (server && run.written > 0)
        std::printf("server: round trips per invoice %.1f\n", double(server->roundTrips() - trips) / run.written);
    return ns;
}

} // namespace

int main(int argc, char **argv)
{
    testsupport::TempInstallation bench(testsupport::kBench);
    // KM_BENCH_KEEP=1 leaves the folder with the program's database, to compare what runs write.
    bench.dir.setAutoRemove(!qEnvironmentVariableIsSet("KM_BENCH_KEEP"));
    QApplication app(argc, argv);
    using namespace kmdata;
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = bench.data();
    SETALLFILENAME();
    KMSYS_INIT(nullptr, nullptr);
    KMTRADE_INIT(nullptr, nullptr);
    GV_SYSOPTION.INVGRP.CHECKINVOICEGEN = 0;
    const QString database = bench.data() + QStringLiteral("kestrova.db");
    const importbench::Marks before = importbench::marks(database);
    kmtrade::InvoiceRun run;
    qint64 layer = -1;
    {
        abc::Context ctx(kmdata::registry());
        layer = generateOn(ctx, run);
    }
    if (layer < 0)
        return 1;
    if (run.error || run.written != kOrders) {
        std::fprintf(stderr, "%d of %d invoices written: %s\n", run.written, kOrders, qPrintable(run.message));
        return 1;
    }
    if (qEnvironmentVariableIsSet("KM_BENCH_KEEP"))
        std::printf("data kept in %s\n", qPrintable(bench.data()));
    const importbench::Written written(database, before, kOrders / 2);
    sqlite3 *db = importbench::create(bench.dir.path(), written);
    if (!db) {
        std::fprintf(stderr, "cannot make the bare tables\n");
        return 1;
    }
    // Each invoice of the run is durable at its commit, as the generator's units are.
    baresql::exec(db, "PRAGMA synchronous=FULL");
    const double read = double(bareRead(database)) / 1e6;
    const double stored = importbench::insertRows(db, written, run.written);
    sqlite3_close(db);
    const double bare = read + stored;
    std::printf("invoices from %d delivery orders of %d lines\n", kOrders, kLines);
    written.print();
    std::printf("generateCustomerDocuments, layer: %.1f ms\n", layer / 1e6);
    std::printf("generateCustomerDocuments, bare sqlite3: read %.1f ms, the same rows stored in %d transactions %.1f ms\n",
        read, run.written, stored);
    benchaim::ratio("generateCustomerDocuments", double(layer) / 1e6, bare, benchaim::kBulk);
    if (testsupport::testServerFile().isEmpty())
        return 0;
    // The same orders with the installation on the server, beside the SQLite figure.
    const testsupport::TempInstallation server(testsupport::kBench);
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = server.data();
    SETALLFILENAME();
    GV_SYSOPTION.INVGRP.CHECKINVOICEGEN = 0;
    kmtrade::InvoiceRun there;
    qint64 theirs = -1;
    {
        abc::Context ctx(kmdata::registry());
        theirs = generateOn(ctx, there);
    }
    benchaim::ratioTo("server: generateCustomerDocuments", double(theirs) / 1e6, "sqlite", double(layer) / 1e6, 2.0);
    if (theirs < 0 || there.error || there.written != run.written) {
        std::fprintf(stderr, "the server's run differs from SQLite's: %d invoices written, %s\n", there.written,
            qPrintable(there.message));
        return 1;
    }
    return 0;
}
