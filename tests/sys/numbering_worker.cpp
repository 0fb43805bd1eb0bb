// A second workstation for the numbering tests: logs nothing in, points the data files at the
// example database of the installation named by startup.ini, and draws numbers.
//   numbering_worker init         seeds the series of the database
//   numbering_worker contacts N   adds N contacts, each numbered as it is written
//   numbering_worker companies N  adds N CRM companies the same way
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "sys/autono.h"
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
    // Object ids of this workstation's own block, as after a login.
    GV_CSYSTEM.oids().reserve(context);
    if (args.value(1) == u"init")
        return InitAutoNumbers(context);
    if (args.value(1) == u"contacts") {
        const int n = args.value(2).toInt();
        for (int i = 0; i < n; ++i) {
            kmdata::Access_KM_CONTACT(context).PRIMEFIELDS();
            if (const int e = addWithAutoNumber(context, 2)) {
                std::fprintf(stderr, "contact %d: error %d\n", i, e);
                return 1;
            }
        }
        return 0;
    }
    if (args.value(1) == u"companies") {
        const int n = args.value(2).toInt();
        for (int i = 0; i < n; ++i) {
            kmdata::Access_KM_COMPANY(context).PRIMEFIELDS();
            if (const int e = addWithAutoNumber(context, 1)) {
                std::fprintf(stderr, "company %d: error %d\n", i, e);
                return 1;
            }
        }
        return 0;
    }
    return 2;
}
