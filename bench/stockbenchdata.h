/*
 * Writes one set of generated stock rows twice, through the record layer and into a plain SQLite
 * file, so that a report's balances can be checked against a single SQL sum. Small functions of
 * the line or document number give the codes, dates, quantities and directions, and both loads
 * call them, which keeps the two copies equal. fill() needs the table paths set beforehand. bare()
 * returns an open database, which the caller passes to bareSums() and then closes. A change to a
 * row in one load must be made in the other too.
 */
#pragma once

// The stock rows the stock report benches share: 10,000 products with an opening balance each, 1,000
// documents and 100,000 lines (half posted), written through the record layer (the products and their
// opening rows by the stock tests' record helpers), and the same rows in plain SQLite tables with one
// grouped sum of every product's balance as at the working date.

#include "bench/baresqlite.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "tests/support/stockfixture.h"

#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>

namespace stockbench
{

using namespace kmdata;


// The counts divide evenly: 100 lines to a document and 10 lines to a product.
constexpr int kProducts = 10000;
constexpr int kLines = 100000;
constexpr int kDocuments = 1000;
// Lies inside the range of row dates, 80000 to 80999, so later lines must be left out of a balance
// as at this day.
constexpr std::int32_t kToday = 80700;

// `count` opening and adjustment rows of product P1000 (every fifth an adjustment), each at an
// account of its own, through the stock tests' record helpers, which take texts; false, with the
// reason printed, when one cannot be written.
inline bool writeOpenings(abc::Context &ctx, int count)
{
    // No transaction is opened here, so rows written before a failure are left to the caller's.
    stock_test::StockRecords records(ctx);
    try {
        for (int i = 0; i < count; ++i) {
            decltype(STC_BAL_Record::QNTY_IN) in;
            // The number is in the smallest unit of the field. Row 5 gets 1000005 in and 15 out.
            in.setScaled(1000000 + i);
            decltype(STC_BAL_Record::QNTY_OUT) out;
            out.setScaled(i * 3);
            // The byte arrays are named variables because the helper receives bare pointers into
            // them, which must stay valid until the call returns.
            const QByteArray inText = in.value().toString().toUtf8();
            const QByteArray outText = out.value().toString().toUtf8();
            const QByteArray account = QStringLiteral("A%1").arg(i).toUtf8();
            const QByteArray location = QStringLiteral("L%1").arg(i % 7).toUtf8();
            records.opening({ .product = "P1000",
                .location = location.constData(),
                .date = rt::Date(80000 + i * 5),
                .in = inText.constData(),
                .out = outText.constData(),
                .account = account.constData(),
                .type = i % 5 == 0 ? 1 : 0 });
        }
    } catch (const testsupport::FixtureError &e) {
        std::printf("%s\n", e.what());
        return false;
    }
    return true;
}

// Five padded digits make text order equal number order: 42 gives P00042.
inline QString productCode(int p)
{
    return QStringLiteral("P%1").arg(p, 5, 10, QChar(u'0'));
}

// Even lines are posted. As documents and products are dealt by even counts, odd documents hold
// posted lines only and even ones unposted only; likewise even products have just posted lines.
inline bool posted(int i)
{
    return i % 2 == 0;
}

inline std::int64_t quantity(int i)
{
    return 10000LL * (1 + i % 13);
}

// The direction of a posted line, in or out. It returns a literal, so it can be bound without a
// copy.
inline const char *letter(int i)
{
    return i % 3 ? "I" : "O";
}

inline QString codeOf(int doc)
{
    return doc % 4 ? QStringLiteral("SRI") : QStringLiteral("SEO");
}

// Documents 1 to 999 are dated 80001 to 80999, and document 1000 wraps round to 80000.
inline std::int32_t documentDate(int doc)
{
    return 80000 + doc % 1000;
}

inline bool fill()
{
    abc::Context ctx(kmdata::registry());
    abc::FileManager &products = Access_PRODUCT(ctx);
    abc::FileManager &bal = Access_STC_BAL(ctx);
    abc::FileManager &hdr = Access_STC_HDR(ctx);
    abc::FileManager &items = Access_A_STCITEM(ctx);
    for (abc::FileManager *fm : { &products, &bal, &hdr, &items })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return false;
    // Begun once the tables are open; any failure below returns before the commit.
    store::Transaction tx(ctx.session());
    // The products and their opening rows through the stock tests' record helpers, which take texts.
    stock_test::StockRecords records(ctx);
    try {
        for (int p = 0; p < kProducts; ++p) {
            const QByteArray code = productCode(p).toUtf8();
            const QByteArray desc = QStringLiteral("Product %1").arg(p).toUtf8();
            records.product({ .code = code.constData(), .status = "N", .desc = desc.constData() });
            decltype(STC_BAL_Record::QNTY_IN) in;
            in.setScaled(1000000 + p);
            const QByteArray inText = in.value().toString().toUtf8();
            const QByteArray location = QStringLiteral("L%1").arg(p % 7).toUtf8();
            // Only code, location, date and quantity in are given. The plain copy stores 0 for the
            // type and the quantity out, so the helper's defaults must mean the same.
            records.opening({ code.constData(), location.constData(), rt::Date(80000), inText.constData() });
        }
    } catch (const testsupport::FixtureError &e) {
        std::printf("%s\n", e.what());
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
        // The cast is unchecked: this table's buffer has to hold an STCITEM_Record.
        auto &r = *static_cast<STCITEM_Record *>(items.buffer());
        r.TRAN_NO = 1 + i % kDocuments;
        r.NUM = std::int16_t(1 + i / kDocuments);
        r.PROD_CODE = productCode(i % kProducts);
        r.LOCATION = QStringLiteral("L%1").arg(i % 7);
        r.QNTY.setScaled(quantity(i));
        r.POSTED = posted(i) ? "Y" : "N";
        // Only posted lines carry their own direction and date. The unposted ones leave them blank
        // and take both from their document.
        r.SYSTEM1 = posted(i) ? letter(i) : "";
        r.SYSTEM6 = posted(i) ? 80000 + i % 1000 : 0;
        if (!items.insert().ok())
            return false;
    }
    return tx.commit().ok();
}

// The same rows in plain tables.
inline sqlite3 *bare(const QString &folder)
{
    sqlite3 *db = nullptr;
    sqlite3_open((folder + QStringLiteral("/bare.db")).toUtf8().constData(), &db);
    // The BEGIN at the end holds the inserts below in one transaction until the COMMIT, sparing a
    // commit for each row.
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
        // A reset makes the statement ready to run again but keeps its bindings, so each pass
        // binds every parameter anew.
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
inline std::int64_t bareSums(sqlite3 *db, int &rows)
{
    // Posted lines use their own date and direction; the join finds a document just for unposted
    // ones. P00001 opens with 1000001, and its ten lines, all in document 2 (SRI, dated 80002),
    // add 640000, giving 1640001.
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
        // The opening rows are dated 80000, before the working date, so each product yields a row
        // even if its lines come later.
        total += sqlite3_column_int64(s, 1);
        ++rows;
    }
    sqlite3_finalize(s);
    return total;
}

} // namespace stockbench
