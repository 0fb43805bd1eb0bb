// The sales-order summary over 10,000 orders of 10 lines (100,000 order lines): the lines into the
// queue, summed by vendor, customer and product with the purchase-order list of every sum, against
// one bare sqlite3 GROUP BY over the same rows. One figure per line, then the ratio.
#include "bench/benchaim.h"
#include "bench/benchinstall.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/store/collation.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "reports/kmrptb/ordersummary.h"
#include "reports/kmrptb/soanalysis.h"
#include "sys/kmsys.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace kmdata;

namespace
{

// With the default 10,000 orders dealt round these accounts, each customer gets 20 orders of ten
// lines.
constexpr int kAccounts = 500;
constexpr int kProducts = 1000;
constexpr int kLines = 10;

// Inserts the record now in the buffer, printing the table's label and the error text on failure.
// The callers stop at the first false, so a failed load returns before its commit.
bool put(abc::FileManager &f)
{
    const store::Error e = f.insert();
    if (!e.ok())
        std::printf("%s: %s\n", f.info().label(), qPrintable(e.text()));
    return e.ok();
}

// Opens the four tables, then writes customers, products, and orders with their lines. It returns
// true only when the closing commit succeeds.
bool fill(abc::Context &c, int orders, rt::Date first)
{
    abc::FileManager &companies = Access_COMPANY(c);
    abc::FileManager &products = Access_PRODUCT(c);
    abc::FileManager &headers = Access_ORDER(c);
    abc::FileManager &lines = Access_ORDITEM(c);
    for (abc::FileManager *f : { &companies, &products, &headers, &lines })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f); !e.ok()) {
            std::printf("%s: %s\n", f->info().label(), qPrintable(e.text()));
            return false;
        }
    // One transaction spans the load: 111,500 inserts at the default size would be far slower with
    // a commit for each.
    store::Transaction unit(c.session());
    for (int a = 0; a < kAccounts; ++a) {
        companies.PRIMEFIELDS();
        // Padding to five digits gives C00000 to C00499. The orders below must format ACC_CODE the
        // same way to refer to these rows.
        COMPANY_RECORD(c).ACC_CODE = QStringLiteral("C%1").arg(a, 5, 10, QLatin1Char('0'));
        COMPANY_RECORD(c).COMPANYNAME = QStringLiteral("Customer %1").arg(a);
        if (!put(companies))
            return false;
    }
    for (int p = 0; p < kProducts; ++p) {
        products.PRIMEFIELDS();
        PRODUCT_RECORD(c).PROD_CODE = QStringLiteral("P%1").arg(p, 5, 10, QLatin1Char('0'));
        // Fifty vendors, V0 to V49, get 20 products each. A product has a single vendor, so
        // grouping by vendor as well adds no groups beyond those of customer and product.
        PRODUCT_RECORD(c).VEND_CODE = QStringLiteral("V%1").arg(p % 50);
        if (!put(products))
            return false;
    }
    auto &ord = ORDER_RECORD(c);
    auto &ori = ORDITEM_RECORD(c);
    for (int o = 0; o < orders; ++o) {
        headers.PRIMEFIELDS();
        ord.TRAN_NO = rt::Decimal(o + 1);
        ord.SALES_NO = QStringLiteral("S%1").arg(o, 7, 10, QLatin1Char('0'));
        ord.ACC_CODE = QStringLiteral("C%1").arg(o % kAccounts, 5, 10, QLatin1Char('0'));
        ord.PO_NO = QStringLiteral("PO%1").arg(o, 7, 10, QLatin1Char('0'));
        // Multiplying before dividing spreads the orders evenly over the year in whole days. Of
        // 10,000 orders, number 0 falls on 1 January and number 9999 on day 9999 * 365 / 10000 =
        // 364, which is 31 December, still inside the period the runs ask for. The int product
        // would overflow from about 5.8 million orders.
        ord.SALES_DT = first + o * 365 / orders;
        ord.EX_RATE = rt::Decimal(1);
        // Every third order is marked complete. The bare statement does not test this column, so
        // the report must take both kinds for the group counts to agree.
        ord.COMPLETE = o % 3 ? "N" : "Y";
        if (!put(headers))
            return false;
        for (int k = 0; k < kLines; ++k) {
            lines.PRIMEFIELDS();
            ori.TRAN_NO = rt::Decimal(o + 1);
            ori.NUM = std::int16_t(k + 1);
            // The step of 7 makes orders share products. Orders 0 and 500 are both for C00000 but
            // start at P00000 and P00500, while order 1000 starts at P00000 again. So 10,000
            // orders give 10,000 customer and product groups, each summing ten order lines.
            ori.PROD_CODE = QStringLiteral("P%1").arg((o * 7 + k) % kProducts, 5, 10, QLatin1Char('0'));
            // An order's ten lines add up to 55 ordered, 9 delivered and 550 in amount; the
            // delivered quantity stays below the ordered one on each line.
            ori.QNTY = rt::Decimal(1 + k);
            ori.QNTY_DEL = rt::Decimal(k % 3);
            ori.EXTENDED = rt::Decimal(10 * (1 + k));
            if (!put(lines))
                return false;
        }
    }
    return unit.commit().ok();
}

// The same sums in one statement: orders of the dates joined to their lines and products, grouped
// by vendor, customer and product.
double bareRun(const QString &data, abc::Context &c, rt::Date from, rt::Date to, long &groups)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open((data + QStringLiteral("kestrova.db")).toUtf8().constData(), &db) != SQLITE_OK)
        return -1;
    // The statement names the KMNOCASE collation, which SQLite lacks by itself; without this
    // registration it could not be prepared.
    store::registerCollation(db);
    // The select list counts distinct order numbers where the report builds a text list of
    // purchase orders. The left join with coalesce keeps lines without a product, under an empty
    // vendor. The dates go in as plain day numbers.
    const std::string sql = "SELECT coalesce(p.vend_code, ''), o.acc_code, i.prod_code, sum(i.extended), "
                            "sum(i.qnty), sum(i.qnty_del), count(DISTINCT o.sales_no) FROM "
        + Access_ORDER(c).table()->quotedName() + " o JOIN " + Access_ORDITEM(c).table()->quotedName()
        + " i ON i.tran_no = o.tran_no LEFT JOIN " + Access_PRODUCT(c).table()->quotedName()
        + " p ON p.prod_code = i.prod_code COLLATE KMNOCASE WHERE o.sales_dt BETWEEN " + std::to_string(from) + " AND "
        + std::to_string(to) + " AND o.src_module = 'ORD' GROUP BY 1, 2, 3 ORDER BY 1, 2, 3";
    // Started after the database is open, so the figure covers preparing, stepping and finalizing
    // but not the connection.
    QElapsedTimer t;
    t.start();
    sqlite3_stmt *s = nullptr;
    // Stays -1 when the statement cannot be prepared, which turns the returned time into -1 as
    // well.
    groups = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        groups = 0;
        while (sqlite3_step(s) == SQLITE_ROW)
            ++groups;
    } else {
        std::printf("bare sql: %s\n", sqlite3_errmsg(db));
    }
    sqlite3_finalize(s);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    return groups >= 0 ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is no number makes atoi give 0, which the lower limit raises to 10 orders.
    const int orders = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10000;
    BenchInstallation bench;
    KMSYS_INIT(nullptr, nullptr);
    // File names are appended to this directly, so it has to end with a path separator.
    const QString data = bench.data;
    GV_CSYSTEM.KM.DATAPATH = data;
    GV2_FP_ORDER = data + QStringLiteral("order.tps");
    GV2_FP_ORDITEM = data + QStringLiteral("orditem.tps");
    GV2_FP_COMPANY = data + QStringLiteral("company.tps");
    GV2_FP_PRODUCT = data + QStringLiteral("product.tps");
    GV2_FP_ORI_SUB = data + QStringLiteral("ori_sub.tps");
    GV2_FP_LETRANS = data + QStringLiteral("letrans.tps");
    GV2_FP_LETXSUB = data + QStringLiteral("letxsub.tps");
    const rt::Date first = rt::makeDate(2026, 1, 1);
    const rt::Date last = rt::makeDate(2026, 12, 31);
    abc::Context context(kmdata::registry());
    if (!fill(context, orders, first)) {
        std::printf("could not write the orders\n");
        return 1;
    }
    long groups = 0;
    const double bare = bareRun(data, context, first, last, groups);

    CORDERSUMMARY summary(context);
    summary.INIT();
    if (summary.OPENFILES() != 0)
        return 1;
    summary.DATE1 = first;
    summary.DATE2 = last;
    // Ten U+00FF characters lie above the C codes by code point, so as an upper limit they leave
    // out no customer written here.
    summary.ACCCODE2 = QString(10, QChar(0xFF));
    // These choices have to select the same orders as the bare statement, which tests only the
    // date and src_module. A narrower choice would change the number of summary rows and fail the
    // check at the end.
    summary.SELZEROAMOUNT = 1;
    summary.ORDERTYPE = { 1, 1, 0, 0, 0 };
    summary.ORDERSTATUS = { 1, 1, 1, 1, 0 };
    summary.USEWFILE = 0;
    QElapsedTimer t;
    t.start();
    // Fills HEADERQ, from which the purchase-order lists are made later, so this stage must come
    // first. It is timed apart from the sums and added to them for the ratio.
    summary.BUILDHEADERQ();
    const double build = double(t.nsecsElapsed()) / 1e6;
    t.start();
    // The three keys stand in the same order as the GROUP BY of the bare statement, so each
    // summary row answers to one of its groups.
    summary.BUILDSUMMARY(99, kSoVendorCode, kSoAccCode, kSoProdCode);
    const SOPurchaseOrders purchaseOrders(summary.HEADERQ);
    // Adding up the lengths puts the making of every list inside the timed part and gives a figure
    // to print.
    std::size_t listed = 0;
    for (const SOSumRow &row : summary.SOSUMQ)
        listed += std::size_t(purchaseOrders.list(row.FIELD2, row.FIELD3, QStringLiteral("\r\n")).size());
    const double sums = double(t.nsecsElapsed()) / 1e6;
    const double ours = build + sums;
    std::printf("orders: %d, order lines: %zu, summary rows: %zu (bare groups: %ld), list characters: %zu\n", orders,
        summary.HEADERQ.size(), summary.SOSUMQ.size(), groups, listed);
    std::printf("order lines into the queue: %.1f ms\n", build);
    std::printf("summary with purchase-order lists: %.1f ms\n", sums);
    std::printf("bare sqlite3, one GROUP BY over the same rows: %.1f ms\n", bare);
    benchaim::ratio("sales-order summary against one GROUP BY", ours, bare, benchaim::kReport);
    // Only the number of groups is compared, not the sums. A bare statement that failed to prepare
    // leaves -1, which as a size_t matches no real row count, so the run then ends with 1.
    return summary.SOSUMQ.size() == std::size_t(groups) ? 0 : 1;
}
