// A second process for the mail-run tests.
//   mailrun_helper hold DIR        takes the broadcast flag of the lock folder DIR as a hand-started
//                                  run; prints "held" (then waits to be killed) or "refused"
//   mailrun_helper folders GO      prints "ready"; once the file GO exists, makes the system mail folders of the
//                                  example database of the installation named by startup.ini;
//                                  prints the four folder numbers
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_mexcl.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_mruld.h"
#include "data/system.h"
#include "objects/mail/msgrule.h"
#include "objects/mail/sharedmem.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/rt/namedflag.h"
#include "platform/store/session.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    rt::ScriptedMessages boxes;
    if (args.value(1) == u"hold") {
        kmcrm::MailRunFlag run(rt::EmailMapFlag::Broadcast, true, kmcrm::kBroadcastBusyText, args.value(2));
        const bool held = run.open() == kmcrm::MailRunFlag::Opened::Ready && run.begin() && run.holds();
        std::printf(held ? "held\n" : "refused\n");
        std::fflush(stdout);
        if (!held)
            return 0;
        for (;;)
            ::pause();
    }
    if (args.value(1) == u"folders") {
        GV_CSYSTEM.INIT();
        GV_CSYSTEM.UP.USERID = "WORKER";
        const QString data = GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("00000001/");
        kmdata::GV3_FP_KM_MFOLDER = data + QStringLiteral("km_mfolder.tps");
        kmdata::GV3_FP_KM_MRUL = data + QStringLiteral("km_mrul.tps");
        kmdata::GV3_FP_KM_MRULD = data + QStringLiteral("km_mruld.tps");
        kmdata::GV3_FP_KM_MEXCL = data + QStringLiteral("km_mexcl.tps");
        abc::Context context(kmdata::registry());
        context.session().setRecoverSeconds(60);
        CMSGRULEOBJ rules(context);
        rules.INIT(GV_CSYSTEM);
        std::printf("ready\n");
        std::fflush(stdout);
        while (!QFile::exists(args.value(2)))
            QThread::usleep(200);
        rules.CREATEDEFAULTFOLDERS();
        std::printf("%d %d %d %d\n", rules.INBOX_FNO, rules.OUTBOX_FNO, rules.SENTITEMS_FNO, rules.DELETEDITEMS_FNO);
        return 0;
    }
    return 2;
}
