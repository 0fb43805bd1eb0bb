// Customer invoices generated from 1,000 delivery orders of ten lines each: through the generator
// (each invoice with its item lines, total line and links in one unit), against bare SQLite making
// the same inserts, one transaction per invoice.

#include "bench/baresqlite.h"
#include "bench/benchinstall.h"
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
#include "platform/store/session.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"
#include "trade/kmtrade.h"
#include "trade/sales/generateinv.h"

#include <QApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <cstdio>

namespace
{

using baresql::bindText;
using baresql::exec;

// Times the program's invoice generator against hand-written SQLite inserts of comparable rows.
// main prepares an installation, fill() writes the deliveries in one transaction, the generator
// turns the whole range into invoices, and bareRun() then writes its own rows to a database it
// opens itself. Both sides share kOrders, kLines, deliveryNo() and price(), so a change to any of
// these alters both workloads together. The bare run starts only after the generator has reported
// every invoice written.
constexpr int kOrders = 1000;
constexpr int kLines = 10;

// Pads to five digits, so 0 gives DO00000 and 999 gives DO00999. The fixed width keeps text order
// equal to numeric order over the range that main passes to the generator.
QString deliveryNo(int i)
{
    return QStringLiteral("DO%1").arg(i, 5, 10, QLatin1Char('0'));
}
rt::Decimal price(int line)
{
    return rt::Decimal::fromScaled(250 + line * 125, 2);
}

// Returns false at the first open or insert that fails, before the commit is reached. It also
// opens the ledger and link tables, which it doesn't write, so they are already open in this
// context when the timed run begins.
bool fill(abc::Context &ctx)
{
    using namespace kmdata;
    for (abc::FileManager *f : { &Access_PRODUCT(ctx), &Access_COMPANY(ctx), &Access_STC_HDR(ctx),
             &Access_STCITEM(ctx), &Access_LETRANS(ctx), &Access_LETXSUB(ctx), &Access_STDOLNK(ctx) })
        if (!GV_CHKOPEN.OPENFILE(*f).ok())
            return false;
    // One transaction holds all 11,003 inserts: two products, one account, 1,000 headers and
    // 10,000 lines.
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
    // These references are the tables' record buffers. Every pass of the loops refills the same
    // two buffers, and insert() writes what they hold at that moment.
    STC_HDR_Record &sth = STC_HDR_RECORD(ctx);
    STCITEM_Record &stc = STCITEM_RECORD(ctx);
    for (int i = 0; i < kOrders; ++i) {
        headers.PRIMEFIELDS();
        sth.SRC_MODULE = "SEO";
        sth.DOC_NO = deliveryNo(i);
        sth.ACC_CODE = "C1";
        sth.DATE = rt::makeDate(2026, 6, 15);
        sth.EX_RATE = 1;
        if (!headers.insert().ok())
            return false;
        // The serial isn't assigned here, so it can be read only once the header is inserted. The
        // ten lines carry it as their link to the header.
        const rt::Decimal serial = sth.TRAN_NO.value();
        for (int n = 1; n <= kLines; ++n) {
            lines.PRIMEFIELDS();
            stc.TRAN_NO = serial;
            stc.NUM = static_cast<std::int16_t>(n);
            stc.NUM_PRN = static_cast<std::int16_t>(n);
            // Odd lines take P1 and even lines P2, five of each per order. bareRun() alternates in
            // the same way.
            stc.PROD_CODE = n % 2 ? "P1" : "P2";
            stc.QNTY = 1;
            stc.PRICE = price(n);
            stc.EXTENDED = price(n);
            stc.SYSTEM1 = "O";
            if (!lines.insert().ok())
                return false;
        }
    }
    return tx.commit().ok();
}

// The same rows as the generator writes per invoice: a header, ten item lines and the total line,
// and a link per delivery line.
qint64 bareRun(const QString &folder)
{
    // Returns the nanoseconds spent in the insert loop, or 0 when the database can't be opened.
    // Creating the tables and preparing the statements happen before the clock starts.
    sqlite3 *db = baresql::openBare(folder);
    if (!db)
        return 0;
    // Each table has two indexes, so the bare inserts also pay for index upkeep and not just for
    // appending rows.
    exec(db,
        "CREATE TABLE letrans(tran_no INTEGER PRIMARY KEY, src TEXT, doc_no TEXT, acc TEXT, doc_date INT,"
        " do_no TEXT, amount INT);"
        "CREATE INDEX letrans_src ON letrans(src, doc_no); CREATE INDEX letrans_acc ON letrans(acc, doc_no);"
        "CREATE TABLE letxsub(tran_no INT, itemno INT, src TEXT, prod TEXT, drcr TEXT, amount INT);"
        "CREATE UNIQUE INDEX letxsub_tran ON letxsub(tran_no, itemno);"
        "CREATE INDEX letxsub_src ON letxsub(src, prod);"
        "CREATE TABLE stdolnk(type1 INT, tran_no1 INT, num1 INT, tran_no2 INT, num2 INT);"
        "CREATE UNIQUE INDEX stdolnk_pk ON stdolnk(tran_no1, num1, type1);"
        "CREATE INDEX stdolnk_2 ON stdolnk(tran_no2, num2);");
    sqlite3_stmt *ih = nullptr, *il = nullptr, *ik = nullptr;
    // The NULL goes into an INTEGER PRIMARY KEY column, for which SQLite picks the next row id.
    // The parameters left are the invoice number, the delivery number and the total.
    sqlite3_prepare_v2(db, "INSERT INTO letrans VALUES(NULL, 'ARB', ?, 'C1', 0, ?, ?)", -1, &ih, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO letxsub VALUES(?, ?, 'ARB', ?, ?, ?)", -1, &il, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO stdolnk VALUES(1, ?, ?, ?, ?)", -1, &ik, nullptr);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kOrders; ++i) {
        // Takes the write lock at once. Each transaction then covers 22 rows: one header, eleven
        // item lines and ten links.
        exec(db, "BEGIN IMMEDIATE");
        // Summed before any insert, because both the header and the total line need it.
        std::int64_t total = 0;
        for (int n = 1; n <= kLines; ++n)
            total += static_cast<std::int64_t>(price(n).scaled());
        bindText(ih, 1, QStringLiteral("IV%1").arg(i, 5, 10, QLatin1Char('0')));
        bindText(ih, 2, deliveryNo(i));
        sqlite3_bind_int64(ih, 3, total);
        sqlite3_step(ih);
        sqlite3_reset(ih);
        // Must be read before the item lines go in, since each later insert changes the last row
        // id.
        const sqlite3_int64 tran = sqlite3_last_insert_rowid(db);
        // Binds all five parameters on every call, because a reset keeps the old bindings.
        // SQLITE_STATIC makes SQLite use the drcr pointer without copying, which suits the string
        // literals passed below.
        const auto line = [&](int item, const QString &prod, const char *drcr, std::int64_t cents) {
            sqlite3_bind_int64(il, 1, tran);
            sqlite3_bind_int(il, 2, item);
            bindText(il, 3, prod);
            sqlite3_bind_text(il, 4, drcr, -1, SQLITE_STATIC);
            sqlite3_bind_int64(il, 5, cents);
            sqlite3_step(il);
            sqlite3_reset(il);
        };
        // The total line is item 1 with no product, a debit of 9375 that balances the ten credits
        // below.
        line(1, QString(), "D", total);
        for (int n = 1; n <= kLines; ++n) {
            // Items run from 11 to 20, clear of the total line's 1, as the unique index on tran_no
            // and itemno requires.
            line(10 + n, n % 2 ? QStringLiteral("P1") : QStringLiteral("P2"), "C",
                static_cast<std::int64_t>(price(n).scaled()));
            // i + 1 stands for the delivery's serial, so each delivery line appears once in the
            // unique link index.
            sqlite3_bind_int64(ik, 1, i + 1);
            sqlite3_bind_int(ik, 2, n);
            sqlite3_bind_int64(ik, 3, tran);
            sqlite3_bind_int(ik, 4, 10 + n);
            sqlite3_step(ik);
            sqlite3_reset(ik);
        }
        exec(db, "COMMIT");
    }
    // Read before the statements are finalized and the database closed, which keeps the teardown
    // out of the result.
    const qint64 ns = clock.nsecsElapsed();
    for (sqlite3_stmt *s : { ih, il, ik })
        sqlite3_finalize(s);
    sqlite3_close(db);
    return ns;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first and so destroyed last: the installation outlives the application and the
    // context that use it.
    const BenchInstallation bench;
    QApplication app(argc, argv);
    using namespace kmdata;
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = bench.data;
    SETALLFILENAME();
    KMSYS_INIT(nullptr, nullptr);
    KMTRADE_INIT(nullptr, nullptr);
    // Set after the init calls, so this value is the one in place when the run begins.
    GV_SYSOPTION.INVGRP.CHECKINVOICEGEN = 0;
    abc::Context ctx(kmdata::registry());
    if (!fill(ctx)) {
        std::fprintf(stderr, "cannot write the delivery orders\n");
        return 1;
    }
    QString number = QStringLiteral("IV00000");
    QElapsedTimer clock;
    clock.start();
    // The clock covers this call alone, over the full range from DO00000 to DO00999.
    const kmtrade::InvoiceRun run = kmtrade::generateCustomerDocuments(
        ctx, QStringLiteral("SEO"), deliveryNo(0), deliveryNo(kOrders - 1), QStringLiteral("ARB"), number);
    const qint64 layer = clock.nsecsElapsed();
    // A partial run would make the comparison meaningless, so anything but 1,000 invoices without
    // an error ends the program with 1.
    if (run.error || run.written != kOrders) {
        std::fprintf(stderr, "%d of %d invoices written: %s\n", run.written, kOrders, qPrintable(run.message));
        return 1;
    }
    const qint64 bare = bareRun(bench.dir.path());
    std::printf("invoices from %d delivery orders of %d lines\n", kOrders, kLines);
    // Both times are in nanoseconds; dividing by 1e6 gives milliseconds.
    std::printf("generateCustomerDocuments, layer: %.1f ms\n", layer / 1e6);
    std::printf("generateCustomerDocuments, bare sqlite3 inserts: %.1f ms\n", bare / 1e6);
    benchaim::ratio("generateCustomerDocuments", double(layer) / 1e6, double(bare) / 1e6, benchaim::kBulk);
    return 0;
}
