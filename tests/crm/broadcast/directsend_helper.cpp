// A direct-send broadcast in a process of its own, for the test that kills it mid-run.
//   kmcrm_directsend_helper INSTALL DATA
// Sends list L1 with message M1 through the running mxrelay (DNS server 127.0.0.1); prints
// "running" once the sending's log is built and "done" at the end. The test kills it mid-run.
#include "crm/broadcast/sendingrun.h"
#include "data/dictionary/registry.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "data/system.h"
#include "helpertables.h"
#include "platform/net/mailbuild.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    rt::ScriptedMessages boxes;
    GV_CSYSTEM.INIT();
    GV_CSYSTEM.UP.USERID = "ALICE";
    nameSendingTables(args[1], args[2]);
    net::initMailLibraries();

    abc::Context context(kmdata::registry());
    kmcrm::BroadcastState state;
    kmcrm::SendingRun::Setup setup;
    setup.listOid = QStringLiteral("L1");
    setup.messageOid = QStringLiteral("M1");
    setup.dnsServer = QStringLiteral("127.0.0.1");
    setup.requestTimeoutMs = 20000;
    kmcrm::SendingRun run(setup, state);
    QString why;
    if (!run.prepare(context, GV_CSYSTEM, nullptr, why)) {
        std::printf("failed %s\n", qPrintable(why));
        return 1;
    }
    std::printf("running %s\n", qPrintable(run.sendOid()));
    std::fflush(stdout);
    QThread *worker = QThread::create([&] { run.run(GV_CSYSTEM); });
    worker->start();
    worker->wait();
    std::printf("done\n");
    return 0;
}
