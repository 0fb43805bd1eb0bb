// A workstation that is killed with a new document's form open: points the data files at the
// example database of the installation named by startup.ini, opens the form offscreen, enters
// lines through its line form, prints "held" and waits, the form open, to be killed.
//   form_worker order N PRODUCT   a new sales order with N lines of 1 PRODUCT
//   form_worker quote N PRODUCT   a new quotation with N lines of 1 PRODUCT
#include "data/dictionary/registry.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/setallfilename.h"
#include "trade/kmtrade.h"
#include "trade/sales/quotewindows.h"
#include "trade/sales/salesorderwindows.h"

#include <QApplication>
#include <QDialog>
#include <QTabWidget>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    rt::ScriptedMessages boxes;
    GV_CSYSTEM.INIT();
    GV_CSYSTEM.KM.DATAPATH = GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("00000001/");
    GV_CSYSTEM.UP.OID = "X";
    SETALLFILENAME();
    KMTRADE_INIT(nullptr, nullptr);
    GV_SYSOPTION.ORDERPROGRP.SOAUTOCALCITEMAMT = 1;
    GV_SYSOPTION.ORDERPROGRP.QUOTEAUTOCALCITEMAMT = 1;
    const bool order = args.value(1) == u"order";
    const int n = args.value(2).toInt();
    const QString product = args.value(3);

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
    return 1;
}
