// A second workstation for the lookup tests: points the data files at the example database of the
// installation named by startup.ini and writes as a user's window would.
//   lookups_worker form TYPE NAME      creates the print form of a type
//   lookups_worker shipto ACCOUNT N    adds N shipping addresses to an account
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/com_do.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "sys/lookups/printforms.h"
#include "sys/lookups/shipping.h"
#include "sys/setallfilename.h"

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
    if (args.value(1) == u"form") {
        CREATEFORMRECORD(context, std::int16_t(args.value(2).toInt()), args.value(3));
        // A box here is a failure the user would have seen: the test shows its words.
        for (const QString &text : boxes.texts())
            std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return boxes.count() == 0 ? 0 : 1;
    }
    if (args.value(1) == u"shipto") {
        const QString account = args.value(2);
        abc::FileManager &addresses = kmdata::Access_COM_DO(context);
        auto &cdo = kmdata::COM_DO_RECORD(context);
        if (!GV_CHKOPEN.OPENFILE(addresses).ok())
            return 1;
        for (int i = 0, n = args.value(3).toInt(); i < n; ++i) {
            const store::Error e = kmsys::addShippingAddress(context, account, [&](std::int16_t number) {
                addresses.PRIMEFIELDS();
                cdo.ACC_CODE = account;
                cdo.NUM = number;
                cdo.SHIP_ADDR1 = QStringLiteral("Dock %1 of process %2").arg(i).arg(QCoreApplication::applicationPid());
                return addresses.insert();
            });
            if (e) {
                std::fprintf(stderr, "address %d: error %d\n", i, e.code);
                return 1;
            }
        }
        return 0;
    }
    return 2;
}
