// A second workstation for the lookup tests: points the data files at the example database of the
// installation named by startup.ini and writes as a user's window would.
//   lookups_worker form TYPE NAME      creates the print form of a type
//   lookups_worker shipto ACCOUNT N    adds N shipping addresses to an account
#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "sys/lookups/printforms.h"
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
        return 0;
    }
    return 2;
}
