// A second workstation for the quotation tests: points the data files at the example database of
// the installation named by startup.ini and adds new quotations as the form does.
//   quote_worker N   adds N new quotations
//   quote_worker lock NUMBER   locks quotation NUMBER and prints how many it locked and the
//                               numbers it left in use elsewhere
#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "sys/setallfilename.h"
#include "trade/sales/quotes.h"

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
    if (args.value(1) == u"lock") {
        const kmtrade::QuoteRun run = kmtrade::lockQuotations(context, QStringLiteral("QUO"), args.value(2), args.value(2), true);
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
