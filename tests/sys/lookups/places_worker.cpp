// A second workstation for the city-list tests: points the files at the installation named by
// startup.ini and saves addresses with new states and cities.
//   places_worker N   saves N addresses, "City 1" in "State 1" ... "City N" in "State N"
#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "sys/lookups/places.h"
#include "sys/setallfilename.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    rt::ScriptedMessages boxes;
    GV_CSYSTEM.INIT();
    GV_CSYSTEM.KM.DATAPATH = GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("00000001/");
    SETALLFILENAME();
    abc::Context context(kmdata::registry());
    context.session().setRecoverSeconds(60);
    GV_CSYSTEM.oids().reserve(context);
    const int n = app.arguments().value(1).toInt();
    for (int i = 1; i <= n; ++i) {
        CREATECITY(
            context, i == 1 ? 0 : 1, "MY", "", QStringLiteral("State %1").arg(i), QStringLiteral("City %1").arg(i));
        CREATESTATE(context, 1, QStringLiteral("State %1").arg(i));
    }
    return n > 0 ? 0 : 2;
}
