// The direct broadcast and resend windows against the real mxrelay: the scheduler's run reaches the
// sink and tells the scheduler; the resend window sends what is pending and reports "done".
#include "tests/sys/lookups/lookupsfixture.h"

#include "crm/broadcast/directwindows.h"
#include "objects/contacts/email.h"
#include "crm/kmcrm.h"
#include "crm/broadcast/sendinglock.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "platform/net/directsend.h"
#include "platform/rt/process.h"
#include "platform/rt/registry.h"
#include "tests/relay/relayfixture.h"
#include "windowseed.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

using namespace kmdata;
using testsupport::SmtpServer;

namespace
{

// Runs the windows in the test process against a relay in a process of its own. The scheduler
// context plays the receiver of a scheduled run's notice, and events counts what reaches it. SetUp
// seeds the recipients, the list L1, the message M1 and the clerk's mail account, so a test adds
// just the rights or log rows it needs.
class DirectWindow : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        GV_CKMOPTION.UP.USERDEFEMAILACC = "Office";
        GV_CKMOPTION.KMGRP.DNSSERVER = "127.0.0.1";
        // The run finds its receiver through this global thread number. It outlives the fixture,
        // so TearDown sets it back to 0, as it also clears the DNS server.
        GV_BCAST_MAIL_THREAD = scheduler.threadNo();
        rt::setProgramPath(QStringLiteral("mxrelay"), QStringLiteral(MXRELAY_PATH));
        QObject::connect(&scheduler, &ui::WindowContext::userEvent, [this](int event, const QVariant &) {
            // Other events are ignored, so a count of 1 means that this notice came exactly once.
            if (event == 1155)
                ++events;
        });
        // A failed ASSERT inside a helper function ends just that helper. The macro passes the
        // failure on, so SetUp stops here and does not go on with half the data.
        ASSERT_NO_FATAL_FAILURE(twoOnTheList(ctx, QStringLiteral("ex.test")));
        abc::FileManager &lists = Access_KM_MAILLIST(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(lists).ok());
        lists.clearBuffer();
        KM_MAILLIST_RECORD(ctx).OID = "L1";
        KM_MAILLIST_RECORD(ctx).LIST_NAME = "Customers";
        KM_MAILLIST_RECORD(ctx).SRC_MODULE = "MCR";
        ASSERT_TRUE(lists.insert().ok());
        abc::FileManager &messages = Access_KM_MSG(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(messages).ok());
        messages.clearBuffer();
        KM_MSG_RECORD(ctx).OID = "M1";
        KM_MSG_RECORD(ctx).MSG_NAME = "News";
        KM_MSG_RECORD(ctx).SRC_MODULE = "MCR";
        KM_MSG_RECORD(ctx).SUBJ = "News for [[NAME]]";
        KM_MSG_RECORD(ctx).FROM_NAME = "Sales";
        KM_MSG_RECORD(ctx).FROM_ADDR = "sales@kestrova.test";
        KM_MSG_RECORD(ctx).BODY_TEXT = "Hello [[NAME]]";
        ASSERT_TRUE(messages.insert().ok());
        abc::FileManager &fm = Access_KM_WSVR(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.PRIMEFIELDS();
        // Repeats the default account name set at the top of SetUp, and USER_OID ties the row to
        // the clerk. The two names must be changed together.
        KM_WSVR_RECORD(ctx).ACC_NAME = "Office";
        KM_WSVR_RECORD(ctx).UPDATE_BY = "CLERK";
        KM_WSVR_RECORD(ctx).USER_OID = clerkOid;
        KM_WSVR_RECORD(ctx).SMTP_SERVER = "127.0.0.1";
        KM_WSVR_RECORD(ctx).SMTP_PORT = 25;
        ASSERT_TRUE(fm.insert().ok());
    }
    void TearDown() override
    {
        net::DirectSendClient::closeMailer();
        if (relay.state() != QProcess::NotRunning) {
            relay.kill();
            relay.waitForFinished(3000);
        }
        GV_BCAST_MAIL_THREAD = 0;
        GV_CKMOPTION.KMGRP.DNSSERVER.clear();
        LookupInstallation::TearDown();
    }
    void startRelay(const ExchangerWorld &world)
    {
        rt::Registry key(QStringLiteral("MxRelay"));
        key.setValue(QStringLiteral("DnsPort"), world.dns->port());
        key.setValue(QStringLiteral("SmtpPort"), world.smtp->port());
        key.setValue(QStringLiteral("ExchangeTimeoutMs"), 20000);
        ASSERT_TRUE(key.sync().ok());
        relay.start(QStringLiteral(MXRELAY_PATH), {});
        ASSERT_TRUE(relay.waitForStarted(5000));
        // Unlike a plain sleep, qWaitFor keeps handling this thread's events while the relay comes
        // up.
        ASSERT_TRUE(QTest::qWaitFor([] { return net::DirectSendClient::mailerAnswers(); }, 5000));
    }

    ui::WindowContext scheduler;
    QProcess relay;
    int events = 0;
};

// The right is granted before the call, and the notice is then awaited with events running, since
// it arrives through the scheduler's signal. After it, both mails must be at the sink and both log
// rows must have status 1.
TEST_F(DirectWindow, TheSchedulersDirectRunReachesTheSinkAndTellsTheScheduler)
{
    ExchangerWorld world(SmtpServer::Mode::Plain);
    NEED_WORLD(world);
    startRelay(world);
    grant(clerkOid, 2164, "Yes", "Broadcast");
    KMCRM(QStringLiteral("L1"), QStringLiteral("M1"), 48);
    EXPECT_TRUE(QTest::qWaitFor([&] { return events > 0; }, 30000));
    EXPECT_EQ(events, 1);
    EXPECT_EQ(world.smtp->count(), 2);
    EXPECT_EQ(logStats(ctx), (QStringList { QStringLiteral("1"), QStringLiteral("1") }));
}

TEST_F(DirectWindow, TheResendWindowSendsThePendingEntriesAndReportsDone)
{
    ExchangerWorld world(SmtpServer::Mode::Plain);
    NEED_WORLD(world);
    startRelay(world);
    // A sending whose two entries are still pending.
    abc::FileManager &sendings = Access_KM_MSG(ctx);
    // The sending is written by hand, so the window can be tested without a broadcast before it.
    // S1 is a message row under the module MCA, where the message M1 has MCR, and the log rows
    // point to it through SOID.
    sendings.clearBuffer();
    KM_MSG_RECORD(ctx).OID = "S1";
    KM_MSG_RECORD(ctx).SRC_MODULE = "MCA";
    KM_MSG_RECORD(ctx).MSG_NAME = "News";
    KM_MSG_RECORD(ctx).SUBJ = "News";
    KM_MSG_RECORD(ctx).FROM_ADDR = "sales@kestrova.test";
    KM_MSG_RECORD(ctx).BODY_TEXT = "Hello";
    KM_MSG_RECORD(ctx).SYSTEM8 = "L1";
    ASSERT_TRUE(sendings.insert().ok());
    abc::FileManager &log = Access_KM_MLOG(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(log).ok());
    for (int i = 1; i <= 2; ++i) {
        log.clearBuffer();
        KM_MLOG_RECORD(ctx).OID = QStringLiteral("R%1").arg(i);
        KM_MLOG_RECORD(ctx).SOID = "S1";
        KM_MLOG_RECORD(ctx).CONTACT_PERSON = QStringLiteral("C%1").arg(i);
        KM_MLOG_RECORD(ctx).EMAIL_ADDR = QStringLiteral("person%1@ex.test").arg(i);
        // Status 2 with no flag and no mark of doubt makes the row one that the resend may send.
        KM_MLOG_RECORD(ctx).STAT = "2";
        ASSERT_TRUE(log.insert().ok());
    }
    // The handler must be registered before ResendEmail_Direct is called, since that call opens
    // the window the handler works on.
    windows.on(QStringLiteral("ResendEmail_Direct"), [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Resend Email [DNS Server]"));
        EXPECT_EQ(w.fieldText(QStringLiteral("MAILLIST")), QStringLiteral("Customers"));
        // Queued before the button is pressed, because the question comes up during the press and
        // takes the answer that is waiting.
        messages.answer(rt::Button::Yes);
        w.press(QStringLiteral("SEND"));
        EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("Resend Email using for : News")));
        // The counter and the Close button are looked at only after the window shows its closing
        // text. Before that the mails may still be on their way.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return w.fieldText(QStringLiteral("MSG1")) == QStringLiteral("Broadcast mail process done."); },
            30000));
        EXPECT_EQ(w.fieldText(QStringLiteral("MAIL_SENT")), QStringLiteral("2"));
        EXPECT_TRUE(w.isVisible(QStringLiteral("CLOSE")));
    });
    ResendEmail_Direct(window, QStringLiteral("0"), QStringLiteral("S1"), QStringLiteral("L1"));
    EXPECT_EQ(world.smtp->count(), 2);
    EXPECT_EQ(logStats(ctx), (QStringList { QStringLiteral("1"), QStringLiteral("1") }));
}

} // namespace
