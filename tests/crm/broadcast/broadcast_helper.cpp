// A broadcast run in a process of its own, for the test that kills it mid-run.
//   kmcrm_broadcast_helper INSTALL DATA PORT FLAGDIR
// Takes the broadcast flag, prints "running" once the sending is saved and sends list L1 with
// message M1 to the SMTP server on loopback PORT; prints "done" at the end.
#include "objects/mail/sharedmem.h"
#include "crm/broadcast/smtpbroadcast.h"
#include "data/dictionary/registry.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/rt/namedflag.h"
#include "data/system.h"
#include "helpertables.h"
#include "platform/net/mailbuild.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    rt::ScriptedMessages boxes;
    GV_CSYSTEM.INIT();
    GV_CSYSTEM.UP.USERID = "ALICE";
    nameSendingTables(args[1], args[2]);
    net::initMailLibraries();

    kmcrm::MailRunFlag flag(rt::EmailMapFlag::Broadcast, false, kmcrm::kBroadcastBusyText, args[4]);
    flag.open();
    flag.begin();
    abc::Context context(kmdata::registry());
    kmcrm::BroadcastState state;
    kmcrm::SmtpBroadcast::Setup setup;
    setup.listOid = QStringLiteral("L1");
    setup.messageOid = QStringLiteral("M1");
    setup.kind = QStringLiteral("1");
    setup.account.server = QStringLiteral("127.0.0.1");
    setup.account.port = static_cast<quint16>(args[3].toUInt());
    setup.account.tls = net::TlsMode::None;
    kmcrm::SmtpBroadcast run(context, setup, state);
    QString why;
    if (!run.start(GV_CSYSTEM, why)) {
        std::printf("failed %s\n", qPrintable(why));
        return 1;
    }
    std::printf("running %s\n", qPrintable(run.sendOid()));
    std::fflush(stdout);
    run.run();
    std::printf("done\n");
    return 0;
}
