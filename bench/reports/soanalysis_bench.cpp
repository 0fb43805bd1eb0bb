// The sales-order summary by vendor, customer and product over 10,000 orders of 10 lines (100,000
// order lines), run as the report, timed in two parts: its figures (the lines into the queue, the
// sums, names, purchase-order lists and delivered shares) against the bare statements an expert
// would write for them (one GROUP BY vendor, customer and product over the orders of the dates
// joined to their lines, products and customers, the shares worked out as the rows are read, and
// the purchase orders of each customer and product listed by a second statement in the order the
// report reads the orders, cut at the report's 200 characters), checked line by line against the
// report's lines; and its pages to PDF against QPdfWriter alone.
#include "bench/benchargs.h"
#include "bench/benchaim.h"
#include "bench/reportbench.h"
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
#include "reports/kmrptb/orders/ordersummary.h"
#include "reports/kmrptb/orders/salesorderprompt.h"
#include "reports/kmrptb/orders/soanalysis.h"
#include "sys/kmsys.h"
#include "tests/support/installation.h"

#include <QGuiApplication>
#include <QHash>
#include <QStringList>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace kmdata;

namespace
{

constexpr int kAccounts = 500;
constexpr int kProducts = 1000;
constexpr int kLines = 10;

bool put(abc::FileManager &f)
{
    const store::Error e = f.insert();
    if (!e.ok())
        std::printf("%s: %s\n", f.info().label(), qPrintable(e.text()));
    return e.ok();
}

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
    store::Transaction unit(c.session());
    for (int a = 0; a < kAccounts; ++a) {
        companies.PRIMEFIELDS();
        COMPANY_RECORD(c).ACC_CODE = QStringLiteral("C%1").arg(a, 5, 10, QLatin1Char('0'));
        COMPANY_RECORD(c).COMPANYNAME = QStringLiteral("Customer %1").arg(a);
        if (!put(companies))
            return false;
    }
    for (int p = 0; p < kProducts; ++p) {
        products.PRIMEFIELDS();
        PRODUCT_RECORD(c).PROD_CODE = QStringLiteral("P%1").arg(p, 5, 10, QLatin1Char('0'));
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
        ord.SALES_DT = first + o * 365 / orders;
        ord.EX_RATE = rt::Decimal(1);
        ord.COMPLETE = o % 3 ? "N" : "Y";
        if (!put(headers))
            return false;
        for (int k = 0; k < kLines; ++k) {
            lines.PRIMEFIELDS();
            ori.TRAN_NO = rt::Decimal(o + 1);
            ori.NUM = std::int16_t(k + 1);
            ori.PROD_CODE = QStringLiteral("P%1").arg((o * 7 + k) % kProducts, 5, 10, QLatin1Char('0'));
            ori.QNTY = rt::Decimal(1 + k);
            ori.QNTY_DEL = rt::Decimal(k % 3);
            ori.EXTENDED = rt::Decimal(10 * (1 + k));
            if (!put(lines))
                return false;
        }
    }
    return unit.commit().ok();
}

// A summary line's figures and texts: ordered, delivered, undelivered, amount, delivered and
// back-order amounts, then the names and the purchase orders (sorted: their order within a line is
// the queue's).
std::vector<long long> lineFigures(long long qnty, long long delivered, long long amount)
{
    // Hundredths of the delivered share of the amount, half away from zero.
    const long long share
        = qnty ? std::llround((long double)delivered * (long double)amount / (long double)qnty) : 0;
    return { qnty, delivered, qnty - delivered, amount, share, amount - share };
}

QString lineTexts(const QString &customer, const QString &product, const QString &orders)
{
    QStringList numbers = orders.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    numbers.sort();
    return customer + QLatin1Char('|') + product + QLatin1Char('|') + numbers.join(QLatin1Char(' '));
}

// The summary by bare statements: the orders of the dates joined to their lines, products and
// customers, grouped by vendor, customer and product; the purchase-order lists by a second statement
// that reads the lines as the report does (orders by date and number, lines by number) and cuts each
// list where the report prints no more.
double bareRun(const QString &data, abc::Context &c, rt::Date from, rt::Date to, reportbench::Figures &figures)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2((data + QStringLiteral("kestrova.db")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK)
        return -1;
    store::registerCollation(db);
    const std::string joined = Access_ORDER(c).table()->quotedName() + " o JOIN "
        + Access_ORDITEM(c).table()->quotedName() + " i ON i.tran_no = o.tran_no LEFT JOIN "
        + Access_PRODUCT(c).table()->quotedName() + " p ON p.prod_code = i.prod_code COLLATE KMNOCASE ";
    const std::string where = " WHERE o.sales_dt BETWEEN ?1 AND ?2 AND o.src_module = 'ORD' ";
    const std::string sums = "SELECT coalesce(p.vend_code, ''), o.acc_code, i.prod_code, sum(i.qnty), sum(i.qnty_del), "
                             "sum(i.extended), max(c.companyname), max(p.desc) FROM "
        + joined + "LEFT JOIN " + Access_COMPANY(c).table()->quotedName()
        + " c ON c.acc_code = o.acc_code COLLATE KMNOCASE" + where + "GROUP BY 1, 2, 3 ORDER BY 1, 2, 3";
    const std::string numbers = "SELECT o.acc_code, i.prod_code, trim(o.po_no) || CASE WHEN i.qnty_del < i.qnty "
                                "THEN '#' ELSE '' END FROM "
        + joined + where + "ORDER BY o.sales_dt, o.sales_no COLLATE KMNOCASE, o.rowid, i.num, i.rowid";
    constexpr int kListWidth = 200;
    double ms = -1;
    for (int pass = 0; pass < 2; ++pass) {
        figures.clear();
        QElapsedTimer t;
        t.start();
        sqlite3_stmt *s = nullptr;
        auto text = [&s](int c) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)), sqlite3_column_bytes(s, c));
        };
        // The statement over the dates, ready to step; false, told, when it does not prepare.
        const auto ready = [&](const std::string &sql) {
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
                std::printf("bare sql: %s\n", sqlite3_errmsg(db));
                return false;
            }
            sqlite3_bind_int64(s, 1, from);
            sqlite3_bind_int64(s, 2, to);
            return true;
        };
        QHash<QString, QString> lists;
        if (!ready(numbers))
            break;
        while (sqlite3_step(s) == SQLITE_ROW) {
            QString &list = lists[text(0).toUpper() + QLatin1Char('\x1f') + text(1).toUpper()];
            if (list.size() < kListWidth)
                list = list.isEmpty() ? text(2) : list + QStringLiteral("\r\n") + text(2);
        }
        sqlite3_finalize(s);
        if (!ready(sums))
            break;
        while (sqlite3_step(s) == SQLITE_ROW) {
            const QString list = lists.value(text(1).toUpper() + QLatin1Char('\x1f') + text(2).toUpper()).left(kListWidth);
            const QString key = text(0) + QLatin1Char('/') + text(1) + QLatin1Char('/') + text(2) + QLatin1Char(' ')
                + lineTexts(text(6), text(7), list);
            figures[key] = lineFigures(
                reportbench::stored(s, 3, 4, 4), reportbench::stored(s, 4, 4, 4), reportbench::stored(s, 5, 4));
        }
        sqlite3_finalize(s);
        ms = double(t.nsecsElapsed()) / 1e6;
    }
    sqlite3_close(db);
    return ms;
}

// The report's own lines in the same shape (quantities in ten-thousandths would not divide the
// amount as the report does: the shares are compared in hundredths).
reportbench::Figures reportLines(const std::vector<SOSummaryLine> &lines)
{
    reportbench::Figures out;
    for (const SOSummaryLine &l : lines) {
        const QString key = l.sum.FIELD1.trimmed() + QLatin1Char('/') + l.sum.FIELD2.trimmed() + QLatin1Char('/')
            + l.sum.FIELD3.trimmed() + QLatin1Char(' ') + lineTexts(l.customerName, l.productDesc, l.poList);
        out[key] = { reportbench::scaled(l.sum.QNTY.toDouble(), 4), reportbench::scaled(l.sum.QNTY_DEL.toDouble(), 4),
            reportbench::scaled(l.undelivered.toDouble(), 4), reportbench::scaled(l.sum.AMOUNT.toDouble()),
            reportbench::scaled(l.deliveredAmount.toDouble()), reportbench::scaled(l.backOrderAmount.toDouble()) };
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // Its installation stays in SQLite files: it has no server pass of its own.
    benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int orders = benchargs::size(argc, argv, 1, 10, 10000);
    testsupport::TempInstallation bench(testsupport::kBench);
    KMSYS_INIT(nullptr, nullptr);
    const QString data = bench.data();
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
    reportbench::Figures bareFigures;
    const double bare = bareRun(data, context, first, last, bareFigures);

    SALESORDERCRITERIA criteria;
    criteria.DATE1 = first;
    criteria.DATE2 = last;
    criteria.ACCCODE2 = noUpperAccount();
    criteria.SELZEROAMOUNT = 1;
    criteria.ORDERTYPE = { 1, 1, 0, 0, 0 };
    criteria.ORDERSTATUS = { 1, 1, 1, 1, 0 };
    SalesOrderSummaryReport report(criteria);
    std::vector<SOSummaryLine> lines;
    report.onLine([&lines](const SOSummaryLine &line) { lines.push_back(line); });
    report::Progress progress;
    const reportbench::Run run = reportbench::run(report, progress);
    std::printf("orders: %d, order lines: %d, summary lines: %zu\n", orders, orders * kLines, lines.size());
    reportbench::check("sales-order summary", bareFigures, reportLines(lines));
    reportbench::printRun("sales-order summary, figures against the bare statements", run, bare);
    if (run.completed())
        reportbench::pdf("sales-order summary, pages to PDF against QPdfWriter", run.result.pages);
    return 0;
}
