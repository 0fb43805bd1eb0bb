// A second workstation for the stock document tests: points the data files at the example
// database of the installation named by startup.ini and reserves new documents.
//   stock_worker CODE N   reserves N new documents of the transaction code (POR: purchase orders)
#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "sys/setallfilename.h"
#include "trade/objects/stockdocuments.h"
#include "trade/purchases/purchaseorders.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    rt::ScriptedMessages boxes;
    GV_CSYSTEM.INIT();
    GV_CSYSTEM.KM.DATAPATH = GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("00000001/");
    GV_CSYSTEM.UP.OID = "X";
    SETALLFILENAME();
    abc::Context context(kmdata::registry());
    context.session().setRecoverSeconds(60);
    GV_CSYSTEM.oids().reserve(context);
    const int n = args.value(2).toInt();
    for (int i = 0; i < n; ++i) {
        bool manual = false;
        const kmtrade::StockResult r = args.value(1) == u"POR"
            ? [&] {
                  const kmtrade::PurchaseResult p = kmtrade::reservePurchaseOrder(context, manual);
                  return kmtrade::StockResult { p.error, p.message };
              }()
            : kmtrade::reserveStockDocument(context, args.value(1), 0, manual);
        if (!r.ok()) {
            std::fprintf(stderr, "document %d: error %d %s\n", i, r.error, qPrintable(r.message));
            return 1;
        }
    }
    return 0;
}
