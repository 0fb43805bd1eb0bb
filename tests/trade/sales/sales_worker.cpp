// A second workstation for the tests of quotations and sales orders: points the data files at the
// example database of the installation named by startup.ini and does one kind of work.
//   sales_worker N                    adds N new quotations as the form does
//   sales_worker lock NUMBER          locks quotation NUMBER and prints how many it locked and the
//                                     numbers it left in use elsewhere
//   sales_worker form order|quote N PRODUCT   opens a new sales order's or quotation's form
//                                     offscreen, enters N lines of 1 PRODUCT through its line form,
//                                     prints "held" and waits, the form open, to be killed
//   sales_worker form order N PRODUCT ok K   the same order for account C1 taken with OK: with K 0
//                                     prints "saved" or "closed" when the form ends; else prints
//                                     "writing" and waits to be killed as its OK has written the
//                                     Kth line, inside the unit
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/orditem.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/setallfilename.h"
#include "trade/kmtrade.h"
#include "trade/sales/quotes.h"
#include "trade/sales/quotewindows.h"
#include "trade/sales/salesorderwindows.h"

#include <QApplication>
#include <QDialog>
#include <QTabWidget>
#include <QThread>

#include <cstdio>
#include <memory>

namespace
{

// A workstation that dies with a new document's form open, its lines entered.
int enterAndHold(const QStringList &args, rt::ScriptedMessages &boxes)
{
    KMTRADE_INIT(nullptr, nullptr);
    GV_SYSOPTION.ORDERPROGRP.SOAUTOCALCITEMAMT = 1;
    GV_SYSOPTION.ORDERPROGRP.QUOTEAUTOCALCITEMAMT = 1;
    const bool order = args.value(2) == u"order";
    const int n = args.value(3).toInt();
    const QString product = args.value(4);
    // The OK stopped after its Kth line and the committed quantity it moves, inside the unit:
    // the line's own write step runs first. Counted only once OK is pressed.
    const int at = args.value(5) == u"ok" ? args.value(6).toInt() : 0;
    bool armed = false;
    int written = 0;
    const abc::WriteHook committing = abc::writeHook(kmdata::ORDITEM::info(), abc::HookInsertAfter);
    if (at > 0)
        abc::setWriteHook(kmdata::ORDITEM::info(), abc::HookInsertAfter, [&](abc::FileManager &lines) {
            if (committing)
                if (store::Error e = committing(lines))
                    return e;
            if (armed && ++written == at) {
                std::printf("writing\n");
                std::fflush(stdout);
                for (;;)
                    QThread::sleep(60);
            }
            return store::Error();
        });
    ui::WindowContext window;
    ui::ScriptedWindows windows;
    windows.on(order ? "UpdateSalesOrder" : "UpdateQuote", [&](ui::WindowManager &form) {
        for (int i = 0; i < n; ++i) {
            windows.on(order ? "UpdateSalesItem" : "UpdateQuoteItem", [&](ui::WindowManager &line) {
                line.setFieldText(QStringLiteral("PROD_CODE"), product);
                line.setFieldText(QStringLiteral("QNTY"), QStringLiteral("1"));
                line.press(QStringLiteral("OK"));
            });
            if (auto *sheet = form.window()->findChild<QTabWidget *>(QStringLiteral("Sheet")); sheet && order)
                sheet->setCurrentIndex(1);
            form.press(QStringLiteral("LineInsert"));
        }
        for (const QString &text : boxes.texts())
            std::fprintf(stderr, "box: %s\n", qPrintable(text));
        if (order && args.value(5) == u"ok") {
            armed = true;
            form.setFieldText(QStringLiteral("ACC_CODE"), QStringLiteral("C1"));
            form.press(QStringLiteral("OK"));
            return;
        }
        std::printf("held\n");
        std::fflush(stdout);
        for (;;)
            QThread::sleep(60);
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    if (order)
        kmtrade::UpdateSalesOrder(window);
    else
        kmtrade::UpdateQuote(window);
    if (args.value(5) == u"ok") {
        for (const QString &text : boxes.texts())
            std::fprintf(stderr, "box: %s\n", qPrintable(text));
        std::printf(window.GLOBALRESPONSE() == ui::RequestCompleted ? "saved\n" : "closed\n");
        return 0;
    }
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // A form needs the widgets, offscreen; the other work runs without them.
    std::unique_ptr<QCoreApplication> app;
    const bool form = argc > 1 && qstrcmp(argv[1], "form") == 0;
    if (form) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    const QStringList args = app->arguments();
    rt::ScriptedMessages boxes;
    GV_CSYSTEM.INIT();
    GV_CSYSTEM.KM.DATAPATH = GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("00000001/");
    GV_CSYSTEM.UP.OID = "X";
    SETALLFILENAME();
    if (form)
        return enterAndHold(args, boxes);
    abc::Context context(kmdata::registry());
    context.session().setRecoverSeconds(60);
    GV_CSYSTEM.oids().reserve(context);
    if (args.value(1) == u"lock") {
        const kmtrade::QuoteRun run
            = kmtrade::lockQuotations(context, QStringLiteral("QUO"), args.value(2), args.value(2), true);
        std::printf("%d %s\n", run.count, qPrintable(run.inUse.join(u',')));
        return run.error ? 1 : 0;
    }
    const int n = args.value(1).toInt();
    for (int i = 0; i < n; ++i) {
        bool manual = false;
        const kmtrade::QuoteResult r = kmtrade::reserveQuotation(context, QStringLiteral("WORKER"), 0, manual);
        if (!r.ok()) {
            std::fprintf(stderr, "quotation %d: error %d %s\n", i, r.error, qPrintable(r.message));
            return 1;
        }
    }
    return 0;
}
