// A broadcast run in a process of its own, for the test that kills it mid-run.
//   kmcrm_broadcast_helper INSTALL DATA PORT FLAGDIR
// Takes the broadcast flag, prints "running" once the sending is saved and sends list L1 with
// message M1 to the SMTP server on loopback PORT; prints "done" at the end.
#include "objects/mail/sharedmem.h"
#include "crm/broadcast/smtpbroadcast.h"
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
#include "platform/rt/namedflag.h"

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
