// The sales order form on an order open for change: (a) the OK of a 200-line order whose every line's
// quantity was changed in the form (its draft until OK), after one untimed OK of a small order,
// against the bare statements that write the same rows in one transaction (aim: within 2x); (b) a
// 1,000-line order opened for change from the list, to the first screen of its line list (aim: under
// 1 s). On SQLite; given a test server (--km-server=FILE) on the server too, whose OK figure is the
// one the aim is for.
#include "bench/barepq.h"
#include "bench/benchaim.h"
#include "bench/benchargs.h"
#include "bench/benchserver.h"
#include "bench/serverbare.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "sys/records.h"
#include "sys/setallfilename.h"
#include "tests/support/installation.h"
#include "trade/kmtrade.h"
#include "trade/objects/documentuse.h"
#include "trade/sales/salesorders.h"
#include "trade/sales/salesorderwindows.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <sqlite3.h>

#include <cstdio>
#include <map>

namespace
{

constexpr int kChanged = 200; // lines of the order whose OK is timed
constexpr int kOpened = 1000; // lines of the order opened for change
constexpr int kProducts = 20;

QString productCode(int i)
{
    return QStringLiteral("P%1").arg(i % kProducts, 3, 10, QLatin1Char('0'));
}

// An account, the products and an order of `lines` lines, each written as its form writes it; the
// order's serial, 0 when a row could not be written.
double newOrder(abc::Context &db, int lines, bool withMaster)
{
    using namespace kmdata;
    for (abc::FileManager *f : { &Access_ORDER(db), &Access_ORDITEM(db), &Access_ORI_SUB(db), &Access_PRODUCT(db),
             &Access_COMPANY(db) })
        if (!GV_CHKOPEN.OPENFILE(*f).ok())
            return 0;
    if (withMaster) {
        abc::FileManager &accounts = Access_COMPANY(db);
        auto &com = COMPANY_RECORD(db);
        accounts.PRIMEFIELDS();
        com.ACC_CODE = "C1";
        com.COMPANYNAME = "Customer C1";
        com.DEBTOR_COM = "Y";
        com.CURRENCY = GV_CSYSTEM.KM.CURRENCY.str();
        com.OID = "OID-C1";
        if (accounts.insert())
            return 0;
        abc::FileManager &products = Access_PRODUCT(db);
        auto &pro = PRODUCT_RECORD(db);
        for (int i = 0; i < kProducts; ++i) {
            products.clearBuffer();
            pro.PROD_CODE = productCode(i);
            pro.DESC = QStringLiteral("Product %1").arg(i);
            pro.PRICE[0] = rt::Decimal(10);
            if (products.insert())
                return 0;
        }
    }
    bool manual = false;
    if (!kmtrade::reserveSalesOrder(db, manual).ok())
        return 0;
    auto &ord = ORDER_RECORD(db);
    ord.ACC_CODE = "C1";
    ord.PO_NO = QStringLiteral("PO%1").arg(lines);
    // Its currency known, as an office's is.
    if (const QString cur = rt::clip(ord.CUR.str()); withMaster && !cur.isEmpty()) {
        abc::FileManager &currencies = Access_CURRENCY(db);
        if (!GV_CHKOPEN.OPENFILE(currencies).ok())
            return 0;
        currencies.clearBuffer();
        CURRENCY_RECORD(db).CURRENCY = cur;
        if (!currencies.fetch("CURRENCY_KEY").ok()) {
            currencies.clearBuffer();
            CURRENCY_RECORD(db).CURRENCY = cur;
            if (currencies.insert())
                return 0;
        }
    }
    if (Access_ORDER(db).update())
        return 0;
    const double serial = ord.TRAN_NO.value().toDouble();
    // The header left reserved by no form: listed no more, it is an order like any other.
    (void)kmtrade::endReserved(db, Access_ORDER(db), std::int64_t(serial));
    auto &ori = ORDITEM_RECORD(db);
    for (int i = 0; i < lines; ++i) {
        Access_ORDITEM(db).clearBuffer();
        ori.TRAN_NO = rt::Decimal((long long)serial);
        ori.PROD_CODE = productCode(i);
        ori.QNTY = 2;
        ori.QNTY_CUR = 2;
        ori.PRICE = 10;
        ori.EXTENDED = 20;
        if (!kmtrade::saveSalesOrderLine(db, true, {}).ok())
            return 0;
    }
    return serial;
}

struct Figures {
    double openMs = -1; // Change pressed to the first screen of the 1,000-line order's lines
    int listed = 0; // the lines that screen's list holds
    double okMs = -1; // the 200-line order's OK
    bool stored = false; // its lines stored with the changed quantities
};

// The lines of the order `serial` with quantity `qnty`.
int linesAt(abc::Context &db, double serial, int qnty)
{
    abc::FileManager &lines = kmdata::Access_ORDITEM(db);
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return -1;
    auto &ori = kmdata::ORDITEM_RECORD(db);
    lines.clearBuffer();
    ori.TRAN_NO = rt::Decimal((long long)serial);
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
    int n = 0;
    while (lines.next().ok() && ori.TRAN_NO.value().toDouble() == serial)
        n += ori.QNTY.value().toDouble() == double(qnty);
    return n;
}

// Both orders written on the installation's folder `data`, then each opened for change from the list.
Figures run(const QString &data)
{
    Figures out;
    GV_CSYSTEM.KM.DATAPATH = data;
    SETALLFILENAME();
    // The built-in administrator: the windows' rights are no part of what is timed.
    GV_CSYSTEM.UP.USERID = "VQX";
    GV_CSYSTEM.KM.SYSDT = rt::makeDate(2026, 6, 15);
    GV_CSYSTEM.FM.DT = "@d6";
    double changed = 0, opened = 0, warm = 0;
    {
        abc::Context db(kmdata::registry());
        changed = newOrder(db, kChanged, true);
        opened = newOrder(db, kOpened, false);
        warm = newOrder(db, 2, false);
    }
    if (changed == 0 || opened == 0 || warm == 0) {
        std::printf("could not write the orders\n");
        return out;
    }
    benchargs::settle(data);

    rt::ScriptedMessages boxes;
    ui::ScriptedWindows windows;
    ui::WindowContext window;
    auto list = kmtrade::makeBrowseSalesOrder(window);
    if (!list->open()) {
        std::printf("the sales order list did not open\n");
        return out;
    }
    auto *view = list->window()->findChild<QTableView *>(QStringLiteral("List"));
    if (!view || view->model()->rowCount() < 3) {
        std::printf("the sales order list shows %d orders\n", view ? view->model()->rowCount() : -1);
        return out;
    }
    // Once untimed on a small order, as an office's program has worked before: the tables its
    // line forms read are opened and its statements prepared.
    view->setCurrentIndex(view->model()->index(2, 0));
    windows.on(QStringLiteral("UpdateSalesOrder"), [&](ui::WindowManager &form) {
        form.window()->findChild<QTabWidget *>(QStringLiteral("Sheet"))->setCurrentIndex(1);
        auto *lines = form.window()->findChild<QTreeWidget *>(QStringLiteral("Lines"));
        if (lines && lines->topLevelItemCount() > 0) {
            lines->setCurrentItem(lines->topLevelItem(0));
            windows.on(QStringLiteral("UpdateSalesItem"), [&](ui::WindowManager &line) {
                line.setFieldText(QStringLiteral("QNTY"), QStringLiteral("3"));
                line.setFieldText(QStringLiteral("QNTY_CUR"), QStringLiteral("3"));
                line.press(QStringLiteral("OK"));
            });
            form.press(QStringLiteral("LineChange"));
        }
        form.press(QStringLiteral("OK"));
        if (form.isOpen())
            form.press(QStringLiteral("Cancel"));
    });
    list->press(QStringLiteral("Change"));
    // The rows in number order: the 200-line order first.
    view->setCurrentIndex(view->model()->index(0, 0));
    windows.on(QStringLiteral("UpdateSalesOrder"), [&](ui::WindowManager &form) {
        form.window()->findChild<QTabWidget *>(QStringLiteral("Sheet"))->setCurrentIndex(1);
        auto *lines = form.window()->findChild<QTreeWidget *>(QStringLiteral("Lines"));
        if (!lines || lines->topLevelItemCount() != kChanged) {
            std::printf("the order to change shows %d lines\n", lines ? lines->topLevelItemCount() : -1);
            form.press(QStringLiteral("Cancel"));
            return;
        }
        for (int i = 0; i < kChanged; ++i) {
            lines->setCurrentItem(lines->topLevelItem(i));
            windows.on(QStringLiteral("UpdateSalesItem"), [&](ui::WindowManager &line) {
                line.setFieldText(QStringLiteral("QNTY"), QStringLiteral("3"));
                line.setFieldText(QStringLiteral("QNTY_CUR"), QStringLiteral("3"));
                line.press(QStringLiteral("OK"));
            });
            form.press(QStringLiteral("LineChange"));
        }
        QElapsedTimer ok;
        ok.start();
        form.press(QStringLiteral("OK"));
        out.okMs = double(ok.nsecsElapsed()) / 1e6;
        if (form.isOpen())
            form.press(QStringLiteral("Cancel"));
    });
    list->press(QStringLiteral("Change"));
    QElapsedTimer t;
    view->setCurrentIndex(view->model()->index(1, 0));
    windows.on(QStringLiteral("UpdateSalesOrder"), [&](ui::WindowManager &form) {
        form.window()->findChild<QTabWidget *>(QStringLiteral("Sheet"))->setCurrentIndex(1);
        auto *lines = form.window()->findChild<QTreeWidget *>(QStringLiteral("Lines"));
        out.openMs = double(t.nsecsElapsed()) / 1e6;
        out.listed = lines ? lines->topLevelItemCount() : 0;
        form.press(QStringLiteral("Cancel"));
    });
    t.start();
    list->press(QStringLiteral("Change"));

    list->close();
    abc::Context db(kmdata::registry());
    out.stored = linesAt(db, changed, 3) == kChanged;
    if (!out.stored)
        std::printf("the OK stored %d of %d changed lines (%d as they were, OK %.1f ms, opened %.1f ms, %d listed); "
                    "boxes: %s\n",
            linesAt(db, changed, 3), kChanged, linesAt(db, changed, 2), out.okMs, out.openMs, out.listed,
            qPrintable(boxes.texts().join(u'\n')));
    return out;
}

// The bare statements of the same OK: each line's quantities and amount, each product's committed
// quantity by the lines' change, the header's total, in one transaction.
const char *const kLineSql = "UPDATE orditem SET \"QNTY\" = $1, \"QNTY_CUR\" = $1, \"EXTENDED\" = $2 "
                             "WHERE \"TRAN_NO\" = $3 AND \"NUM\" BETWEEN 1 AND $4";
const char *const kProductSql = "UPDATE product SET \"SYSTEM8\" = \"SYSTEM8\" + $1 WHERE \"PROD_CODE__k\" IN (%1)";
const char *const kHeaderSql = "UPDATE \"order\" SET \"AMT\" = $1 WHERE \"TRAN_NO\" = $2";

double bareServer(const QString &data, double serial, int qnty)
{
    PGconn *c = serverbare::connect(data);
    if (!c)
        return -1;
    QElapsedTimer t;
    t.start();
    bool ok = barepq::exec(c, "BEGIN") && barepq::prepare(c, "line", kLineSql)
        && barepq::prepare(c, "header", kHeaderSql);
    const std::string tran = std::to_string(std::int64_t(serial));
    // One set statement a table: the changed lines by their number range, the products by their keys.
    if (ok) {
        PGresult *r = barepq::run(c, "line", { std::to_string(qnty), std::to_string(qnty * 10), tran, std::to_string(kChanged) });
        ok = r != nullptr;
        PQclear(r);
    }
    QStringList keys;
    for (int p = 0; p < kProducts; ++p)
        keys << QString::fromStdString(serverbare::sortKeyOf(productCode(p)));
    const std::string products = QString::fromLatin1(kProductSql)
                                     .arg(keys.join(u','))
                                     .replace(QStringLiteral("$1"), QString::number(kChanged / kProducts))
                                     .toStdString();
    ok = ok && barepq::exec(c, products);
    if (ok) {
        PGresult *r = barepq::run(c, "header", { std::to_string(kChanged * qnty * 10), tran });
        ok = r != nullptr;
        PQclear(r);
    }
    ok = ok && barepq::exec(c, "COMMIT");
    const double ms = double(t.nsecsElapsed()) / 1e6;
    PQfinish(c);
    return ok ? ms : -1;
}

double bareSqlite(const QString &data, double serial, int qnty)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open((data + QStringLiteral("kestrova.db")).toUtf8().constData(), &db) != SQLITE_OK)
        return -1;
    QElapsedTimer t;
    t.start();
    bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *line = nullptr;
    ok = ok
        && sqlite3_prepare_v2(db,
               "UPDATE orditem SET QNTY = ?1, QNTY_CUR = ?1, EXTENDED = ?2 WHERE TRAN_NO = ?3 AND NUM BETWEEN 1 AND ?4", -1, &line,
               nullptr)
            == SQLITE_OK;
    // One set statement a table, as for the server.
    if (ok) {
        sqlite3_bind_int(line, 1, qnty);
        sqlite3_bind_int(line, 2, qnty * 10);
        sqlite3_bind_int64(line, 3, std::int64_t(serial));
        sqlite3_bind_int(line, 4, kChanged);
        ok = sqlite3_step(line) == SQLITE_DONE;
    }
    sqlite3_finalize(line);
    sqlite3_stmt *product = nullptr;
    ok = ok
        && sqlite3_prepare_v2(db, "UPDATE product SET SYSTEM8 = SYSTEM8 + ?1 WHERE rowid BETWEEN 1 AND ?2", -1, &product, nullptr)
            == SQLITE_OK;
    if (ok) {
        sqlite3_bind_int(product, 1, kChanged / kProducts);
        sqlite3_bind_int(product, 2, kProducts);
        ok = sqlite3_step(product) == SQLITE_DONE;
    }
    sqlite3_finalize(product);
    const std::string header = "UPDATE \"order\" SET AMT = " + std::to_string(kChanged * qnty * 10)
        + " WHERE TRAN_NO = " + std::to_string(std::int64_t(serial));
    ok = ok && sqlite3_exec(db, header.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (!ok)
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok ? ms : -1;
}

// The figures of one installation; false when one could not be taken.
bool report(const char *where, const QString &data, bool server)
{
    const Figures f = run(data);
    if (f.openMs < 0 || f.okMs < 0 || !f.stored)
        return false;
    char figure[160];
    std::snprintf(figure, sizeof figure, "%s: 1,000-line sales order opened for change, first screen of its lines (%d listed)",
        where, f.listed);
    benchaim::under(figure, f.openMs, 1000.0);
    // The order's first serial is the 200-line one (written first).
    abc::Context db(kmdata::registry());
    auto &headers = kmdata::Access_ORDER(db);
    if (!GV_CHKOPEN.OPENFILE(headers).ok())
        return false;
    headers.set(headers.info().keyIndex("TRAN_NO_KEY"));
    if (!headers.next().ok())
        return false;
    const double serial = kmdata::ORDER_RECORD(db).TRAN_NO.value().toDouble();
    // Warm, as the form's connection is: once untimed (to 4), then timed (to 5).
    const auto bare = [&](int qnty) { return server ? bareServer(data, serial, qnty) : bareSqlite(data, serial, qnty); };
    bare(4);
    const double bareMs = bare(5);
    std::snprintf(figure, sizeof figure, "%s: OK of a 200-line sales order changed in its form", where);
    benchaim::ratioTo(figure, f.okMs, server ? "bare libpq" : "bare sqlite3", bareMs, 2.0);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const QString server = benchargs::takeServer(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool ok = true;
    {
        testsupport::TempInstallation bench({ .user = "BENCH", .ownHome = true, .firstStart = true });
        KMSYS_INIT(nullptr, nullptr);
        kmsys::firstStart();
        KMTRADE_INIT(nullptr, nullptr);
        ok = report("sqlite", bench.data(), false) && ok;
    }
    if (!server.isEmpty()) {
        const auto there = benchargs::serverInstallation(server);
        KMTRADE_INIT(nullptr, nullptr);
        ok = report("server", there->data(), true) && ok;
    }
    return ok ? 0 : 1;
}
