// A direct-send broadcast in a process of its own, for the test that kills it mid-run.
//   kmcrm_directsend_helper INSTALL DATA
// Sends list L1 with message M1 through the running mxrelay (DNS server 127.0.0.1) and kills
// itself with SIGKILL once two mails were delivered and the mailer has taken the third.
#include "crm/broadcast/sendingrun.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/hv_fldgrp.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/net/mailbuild.h"
#include "platform/rt/messages.h"

#include <QCoreApplication>
#include <QThread>

#include <csignal>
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
    const QString install = args[1];
    const QString data = args[2];
    using namespace kmdata;
    for (auto [var, file] : std::initializer_list<std::pair<rt::Text<256> *, const char *>> {
             { &GV3_FP_KM_CONTACT, "km_contact" }, { &GV3_FP_KM_COMPANY, "km_company" },
             { &GV3_FP_HV_ADDRESS, "hv_address" }, { &GV3_FP_HV_COMM, "hv_comm" }, { &GV3_FP_HV_MADDR, "hv_maddr" },
             { &GV3_FP_KM_USERFLD, "km_userfld" }, { &GV3_FP_KM_CTRL, "km_ctrl" }, { &GV3_FP_KM_LINK2, "km_link2" },
             { &GV3_FP_KM_LINK, "km_link" }, { &GV3_FP_KM_MEMBER, "km_member" }, { &GV3_FP_KM_MSG, "km_msg" },
             { &GV3_FP_KM_MSGDTL, "km_msgdtl" }, { &GV3_FP_KM_MLOG, "km_mlog" }, { &GV3_FP_KM_MLOGFLY, "km_mlogfly" },
             { &GV3_FP_KM_MAILLIST, "km_maillist" }, { &GV3_FP_KM_MAILDTL, "km_maildtl" } })
        *var = data + QString::fromLatin1(file) + QStringLiteral(".tps");
    GV3_FP_HV_COUNTRY = install + QStringLiteral("hv_country.tps");
    GV3_FP_HV_FLDGRP = install + QStringLiteral("hv_fldgrp.tps");
    GV3_FP_HV_FLDITM = install + QStringLiteral("hv_flditm.tps");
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
    for (;;) {
        // The third recipient's progress: the mailer has its request.
        if (state.sent.load() >= 2 && state.inFlight.load() && state.status().contains(QStringLiteral(" - ")))
            std::raise(SIGKILL);
        if (worker->isFinished())
            break;
        QThread::usleep(200);
    }
    std::printf("done\n");
    return 0;
}
