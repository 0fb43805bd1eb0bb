#pragma once

// Receivable documents for the sales benchmarks: accounts, products and a year of documents of
// ten sales lines each, every sixth a credit note.
#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <string>

#include <cstdio>

namespace salesbench
{

constexpr int kProducts = 1000;
constexpr int kLines = 10;

inline bool put(abc::FileManager &f)
{
    const store::Error e = f.insert();
    if (!e.ok())
        std::printf("%s: %s\n", f.info().label(), qPrintable(e.text()));
    return e.ok();
}

inline bool fill(abc::Context &c, int documents, rt::Date first, int accounts = 500)
{
    using namespace kmdata;
    abc::FileManager &companies = Access_COMPANY(c);
    abc::FileManager &products = Access_PRODUCT(c);
    abc::FileManager &headers = Access_LETRANS(c);
    abc::FileManager &lines = Access_LETXSUB(c);
    for (abc::FileManager *f : { &companies, &products, &headers, &lines })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f); !e.ok()) {
            std::printf("%s: %s\n", f->info().label(), qPrintable(e.text()));
            return false;
        }
    store::Transaction unit(c.session());
    for (int a = 0; a < accounts; ++a) {
        companies.PRIMEFIELDS();
        COMPANY_RECORD(c).ACC_CODE = QStringLiteral("C%1").arg(a, 5, 10, QLatin1Char('0'));
        COMPANY_RECORD(c).COMPANYNAME = QStringLiteral("Customer %1").arg(accounts - a, 5, 10, QLatin1Char(' '));
        COMPANY_RECORD(c).SHORTNAME = QStringLiteral("Cust%1").arg(accounts - a, 6, 10, QLatin1Char('0'));
        COMPANY_RECORD(c).AREA = QStringLiteral("AREA%1").arg(a % 7);
        COMPANY_RECORD(c).COM_TYPE = QStringLiteral("T%1").arg(a % 3);
        if (!put(companies))
            return false;
    }
    for (int p = 0; p < kProducts; ++p) {
        products.PRIMEFIELDS();
        PRODUCT_RECORD(c).PROD_CODE = QStringLiteral("P%1").arg(p, 5, 10, QLatin1Char('0'));
        PRODUCT_RECORD(c).GROUP = QStringLiteral("G%1").arg(p % 20);
        PRODUCT_RECORD(c).VEND_CODE = QStringLiteral("V%1").arg(p % 50);
        if (!put(products))
            return false;
    }
    const char *modules[] = { "ARB", "ARB", "ARB", "ACS", "ADN", "ACN" };
    auto &let = LETRANS_RECORD(c);
    auto &les = LETXSUB_RECORD(c);
    for (int d = 0; d < documents; ++d) {
        headers.PRIMEFIELDS();
        let.TRAN_NO = d + 1;
        let.SRC_MODULE = modules[d % 6];
        let.DOC_NO = QStringLiteral("D%1").arg(d, 7, 10, QLatin1Char('0'));
        let.ACC_CODE = QStringLiteral("C%1").arg(d % accounts, 5, 10, QLatin1Char('0'));
        let.SALESMAN = QStringLiteral("S%1").arg(d % 12);
        let.DOC_DATE = first + d * 365 / documents;
        if (!put(headers))
            return false;
        for (int k = 0; k < kLines; ++k) {
            lines.PRIMEFIELDS();
            les.TRAN_NO = d + 1;
            les.ITEMNO = std::int16_t(6 + k);
            les.PROD_CODE = QStringLiteral("P%1").arg((d * 7 + k) % kProducts, 5, 10, QLatin1Char('0'));
            les.DRCR = d % 6 == 5 ? "D" : "C";
            les.QNTY = 1 + k;
            les.AMOUNT = 10 * (1 + k);
            les.PRICE = 10;
            if (!put(lines))
                return false;
        }
    }
    return unit.commit().ok();
}

// Points the system at the bench's data folder: company, currency, date picture and the tables the
// sales work file reads.
inline void useSalesData(const QString &data)
{
    GV_CSYSTEM.KM.DATAPATH = data;
    GV_CSYSTEM.KM.CURRENCY = "RM";
    GV_CSYSTEM.KM.COMNAME = "Bench Trading";
    GV_CSYSTEM.FM.DT = "@d6";
    kmdata::GV2_FP_LETRANS = data + QStringLiteral("letrans.tps");
    kmdata::GV2_FP_LETXSUB = data + QStringLiteral("letxsub.tps");
    kmdata::GV2_FP_COMPANY = data + QStringLiteral("company.tps");
    kmdata::GV2_FP_PRODUCT = data + QStringLiteral("product.tps");
}

// The bare side: one statement over the data folder's database with the period bound as ?1 and ?2,
// its rows read and counted into `rows`; milliseconds, or -1 when it cannot run.
inline double bareQuery(const QString &data, const std::string &sql, rt::Date from, rt::Date to, long long *rows)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open((data + QStringLiteral("kestrova.db")).toUtf8().constData(), &db) != SQLITE_OK)
        return -1;
    store::registerCollation(db);
    QElapsedTimer t;
    t.start();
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

// The bare side as statements an expert would write: `sql` over the data folder's database with the
// period bound as ?1 and ?2, each row handed to `row`; milliseconds of the second of two runs (the
// first warms the pages, as the program's own reads are warm), or -1 when it cannot run.
template <class Row> double bareStatements(const QString &data, const std::string &sql, rt::Date from, rt::Date to, Row row)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2((data + QStringLiteral("kestrova.db")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK)
        return -1;
    store::registerCollation(db);
    double ms = -1;
    for (int pass = 0; pass < 2; ++pass) {
        QElapsedTimer t;
        t.start();
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            std::printf("bare sql: %s\n", sqlite3_errmsg(db));
            break;
        }
        sqlite3_bind_int64(s, 1, from);
        sqlite3_bind_int64(s, 2, to);
        const bool keep = pass == 1;
        while (sqlite3_step(s) == SQLITE_ROW)
            row(s, keep);
        sqlite3_finalize(s);
        ms = double(t.nsecsElapsed()) / 1e6;
    }
    sqlite3_close(db);
    return ms;
}

// A text column as a QString.
inline QString text(sqlite3_stmt *s, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, column)), sqlite3_column_bytes(s, column));
}

} // namespace salesbench
