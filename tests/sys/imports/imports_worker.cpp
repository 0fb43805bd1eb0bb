// Imports a comma-separated file into the example database of the installation named by
// startup.ini, as the import window's worker does, so that a test can kill it half-way.
//   imports_worker FILE LOG
#include "data/dictionary/registry.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"
#include "tests/sys/imports/csvoptions.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    rt::ScriptedMessages boxes;
    GV_CSYSTEM.INIT();
    KMSYS_INIT(nullptr, nullptr);
    GV_CSYSTEM.KM.COMPANY = "00000001";
    GV_CSYSTEM.KM.DATAPATH = GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("00000001/");
    GV_CSYSTEM.UP.USERID = "CLERK";
    SETALLFILENAME();
    abc::Context context(kmdata::registry());
    context.session().setRecoverSeconds(60);
    GV_CSYSTEM.oids().reserve(context);
    const kmsys::ContactImportOptions options = csvOptions(context, args.value(1), args.value(2));
    abc::Context own(kmdata::registry());
    return kmsys::importContacts(own, options, nullptr).failure.isEmpty() ? 0 : 1;
}
