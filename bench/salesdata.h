#pragma once

// Receivable documents for the sales benchmarks: accounts, products and a year of documents of
// ten sales lines each, every sixth a credit note, written through the sales tests' record helpers.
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
#include "sys/setallfilename.h"
#include "tests/support/salesfixture.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <cstdio>

namespace salesbench
{

constexpr int kProducts = 1000;
constexpr int kLines = 10;

// The `index`-th number among the arguments (from 1), the options (--km-server=FILE) aside.
inline int count(int argc, char **argv, int index, int fallback)
{
    for (int i = 1, n = 0; i < argc; ++i)
        if (argv[i][0] != '-' && ++n == index)
            return std::max(10, std::atoi(argv[i]));
    return fallback;
}

// Writes the rows through the sales tests' record helpers; false, with the failure printed, when a
// table cannot be opened or a row written.
inline bool fill(abc::Context &c, int documents, rt::Date first, int accounts = 500)
{
    using namespace kmdata;
    for (abc::FileManager *f : { &Access_COMPANY(c), &Access_PRODUCT(c), &Access_LETRANS(c), &Access_LETXSUB(c) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f); !e.ok()) {
            std::printf("%s: %s\n", f->info().label(), qPrintable(e.text()));
            return false;
        }
    store::Transaction unit(c.session());
    sales_test::SalesRecords records(c);
    // The helpers take texts: each row's are made here and kept while it is written.
    const auto text = [](const QString &s) { return s.toUtf8(); };
    try {
        for (int a = 0; a < accounts; ++a) {
            const QByteArray code = text(QStringLiteral("C%1").arg(a, 5, 10, QLatin1Char('0')));
            const QByteArray name = text(QStringLiteral("Customer %1").arg(accounts - a, 5, 10, QLatin1Char(' ')));
            const QByteArray shortName = text(QStringLiteral("Cust%1").arg(accounts - a, 6, 10, QLatin1Char('0')));
            const QByteArray area = text(QStringLiteral("AREA%1").arg(a % 7));
            const QByteArray type = text(QStringLiteral("T%1").arg(a % 3));
            records.company(
                { code.constData(), name.constData(), shortName.constData(), area.constData(), type.constData() });
        }
        for (int p = 0; p < kProducts; ++p) {
            const QByteArray code = text(QStringLiteral("P%1").arg(p, 5, 10, QLatin1Char('0')));
            const QByteArray group = text(QStringLiteral("G%1").arg(p % 20));
            const QByteArray vendor = text(QStringLiteral("V%1").arg(p % 50));
            // The type stays as primed.
            records.product({ .code = code.constData(),
                .group = group.constData(),
                .vendor = vendor.constData(),
                .type = nullptr });
        }
        const char *modules[] = { "ARB", "ARB", "ARB", "ACS", "ADN", "ACN" };
        const auto product = [](int d, int k) {
            return QStringLiteral("P%1").arg((d * 7 + k) % kProducts, 5, 10, QLatin1Char('0')).toUtf8();
        };
        for (int d = 0; d < documents; ++d) {
            const QByteArray number = text(QStringLiteral("D%1").arg(d, 7, 10, QLatin1Char('0')));
            const QByteArray acc = text(QStringLiteral("C%1").arg(d % accounts, 5, 10, QLatin1Char('0')));
            const QByteArray salesman = text(QStringLiteral("S%1").arg(d % 12));
            const char *drcr = d % 6 == 5 ? "D" : "C";
            // Ten lines, items 6 to 15: quantity 1 + k at a price of 10.
            const QByteArray firstProduct = product(d, 0);
            records.sale({ .source = modules[d % 6],
                .number = number.constData(),
                .acc = acc.constData(),
                .date = first + d * 365 / documents,
                .amount = "10",
                .drcr = drcr,
                .prod = firstProduct.constData(),
                .qnty = "1",
                .salesman = salesman.constData(),
                .price = "10",
                .item = 6 });
            for (int k = 1; k < kLines; ++k) {
                const QByteArray prod = product(d, k);
                const QByteArray qnty = QByteArray::number(1 + k);
                const QByteArray amount = QByteArray::number(10 * (1 + k));
                records.line({ .item = 6 + k,
                    .prod = prod.constData(),
                    .amount = amount.constData(),
                    .qnty = qnty.constData(),
                    .price = "10",
                    .drcr = drcr });
            }
        }
    } catch (const testsupport::FixtureError &e) {
        std::printf("%s\n", e.what());
        return false;
    }
    return unit.commit().ok();
}

// Points the system at the bench's data folder: company, currency, date picture and every table
// where the program finds it (the reports look up areas and codes beside the documents).
inline void useSalesData(const QString &data)
{
    GV_CSYSTEM.KM.DATAPATH = data;
    GV_CSYSTEM.KM.CURRENCY = "RM";
    GV_CSYSTEM.KM.COMNAME = "Bench Trading";
    GV_CSYSTEM.FM.DT = "@d6";
    SETALLFILENAME();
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
template <class Row>
double bareStatements(const QString &data, const std::string &sql, rt::Date from, rt::Date to, Row row)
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
    return QString::fromUtf8(
        reinterpret_cast<const char *>(sqlite3_column_text(s, column)), sqlite3_column_bytes(s, column));
}

} // namespace salesbench
