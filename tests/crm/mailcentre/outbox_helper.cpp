// An Outbox send in a process of its own, for the test that starts two at once.
//   kmcrm_outbox_helper INSTALL DATA
// Prints "sent N busy B" at the end.
#include "crm/mailcentre/outboxsend.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_mexcl.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_mruld.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/rt/sealed.h"

#include <QCoreApplication>

#include <cstdio>

// Runs one Outbox send as user ALICE with the account named Office, on the installation and data
// folders given as arguments, and reports the result as one line on standard output. The table
// names and the sealing key are set before the context is made and the send starts. The exit code
// is 2 when an argument is missing, 3 when the key file cannot be used and 0 otherwise, even when
// the Outbox was busy.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    rt::ScriptedMessages boxes;
    GV_CSYSTEM.INIT();
    GV_CSYSTEM.UP.USERID = "ALICE";
    GV_CKMOPTION.UP.USERDEFEMAILACC = "Office";
    const QString install = args[1];
    const QString data = args[2];
    using namespace kmdata;
    // The folder and the file name are joined without a separator, so both arguments must end in a
    // slash: DATA "/x/data/" gives "/x/data/km_wsvr.tps".
    for (auto [var, file] : std::initializer_list<std::pair<rt::Text<256> *, const char *>> {
             { &GV3_FP_KM_WSVR, "km_wsvr" }, { &GV3_FP_KM_MEXCL, "km_mexcl" }, { &GV3_FP_KM_MRUL, "km_mrul" },
             { &GV3_FP_KM_MRULD, "km_mruld" }, { &GV3_FP_KM_MFOLDER, "km_mfolder" },
             { &GV3_FP_KM_RECMAIL, "km_recmail" }, { &GV3_FP_KM_RECMATH, "km_recmath" } })
        *var = data + QString::fromLatin1(file) + QStringLiteral(".tps");
    if (!rt::useSealingKey(install + QStringLiteral("kestrova.key")))
        return 3;
    abc::Context db(kmdata::registry());
    const kmcrm::OutboxOutcome out = kmcrm::sendOutbox(db, GV_CSYSTEM, nullptr);
    std::printf("sent %d busy %d\n", out.sent, out.busy ? 1 : 0);
    return 0;
}
