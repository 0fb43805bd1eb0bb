// A broadcast or a resend whose database server crashes under it (its postmaster killed, then
// started again): the installation lives on a cluster of the test's own (scripts/pgtest.sh). The run
// stops and says in plain words how the rest goes, and the sending's Resend reaches every recipient
// not mailed yet, those the run never logged too, and nobody twice.

#include "tests/sys/lookups/lookupsfixture.h"

#include "crm/broadcast/broadcastwindow.h"
#include "crm/broadcast/directwindows.h"
#include "crm/broadcast/messagelog.h"
#include "crm/broadcast/smtpbroadcast.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/kmoption.h"
#include "objects/contacts/email.h"
#include "platform/net/directsend.h"
#include "platform/rt/process.h"
#include "platform/rt/registry.h"
#include "platform/store/session.h"
#include "tests/relay/relayfixture.h"
#include "tests/support/owncluster.h"
#include "tests/support/smtpserver.h"

#include <libpq-fe.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QTest>

using namespace kmdata;
using testsupport::SmtpServer;

namespace
{

constexpr int kRecipients = 400;

class BroadcastRestart : public LookupInstallation
{
protected:
    testsupport::OwnCluster server;

    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << "no throw-away PostgreSQL cluster";
        server.installHere();
        LookupInstallation::SetUp();
        if (HasFatalFailure())
            return;
        // The throw-away cluster commits without waiting for its log; what an office's server
        // commits survives a crash, and so must this one's.
        ASSERT_TRUE(installation.server());
        PGconn *admin = PQconnectdb("dbname=postgres");
        const QByteArray durable = "ALTER DATABASE " + installation.server()->name() + " SET synchronous_commit = on";
        PGresult *r = PQexec(admin, durable.constData());
        EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(admin);
        PQclear(r);
        PQfinish(admin);
        GV_CKMOPTION.UP.USERDEFEMAILACC = "Office";
        grant(clerkOid, 2164, "Yes", "Broadcast");
        grant(clerkOid, 2032, "Yes", "Resend");
        // The list's contacts in one unit: a round trip each on the server.
        store::Transaction unit(ctx.session());
        abc::FileManager &contacts = opened(Access_KM_CONTACT(ctx));
        abc::FileManager &addresses = opened(Access_HV_MADDR(ctx));
        abc::FileManager &entries = opened(Access_KM_MAILDTL(ctx));
        for (int i = 1; i <= kRecipients; ++i) {
            const QString oid = QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0'));
            contacts.clearBuffer();
            KM_CONTACT_RECORD(ctx).OID = oid;
            KM_CONTACT_RECORD(ctx).ID_NO = oid;
            KM_CONTACT_RECORD(ctx).NAME1 = QStringLiteral("Person %1").arg(i);
            ASSERT_TRUE(contacts.insert().ok());
            addresses.clearBuffer();
            HV_MADDR_RECORD(ctx).OID = oid + u'M';
            HV_MADDR_RECORD(ctx).SOID = oid;
            HV_MADDR_RECORD(ctx).TYPE1 = CEMAILADDRESS::slotType(1);
            HV_MADDR_RECORD(ctx).SRC_MODULE = "MCR";
            // The domain whose mail exchanger the direct-send mailer finds (relayfixture.h).
            HV_MADDR_RECORD(ctx).E_ADDRESS = QStringLiteral("person%1@ex.test").arg(i);
            ASSERT_TRUE(addresses.insert().ok());
            entries.clearBuffer();
            KM_MAILDTL_RECORD(ctx).OID = u'E' + oid;
            KM_MAILDTL_RECORD(ctx).MOID = "L1";
            KM_MAILDTL_RECORD(ctx).SOID = oid;
            KM_MAILDTL_RECORD(ctx).TYPE1 = "C";
            KM_MAILDTL_RECORD(ctx).SRC_MODULE = "MCR";
            ASSERT_TRUE(entries.insert().ok());
        }
        abc::FileManager &lists = opened(Access_KM_MAILLIST(ctx));
        lists.clearBuffer();
        KM_MAILLIST_RECORD(ctx).OID = "L1";
        KM_MAILLIST_RECORD(ctx).LIST_NAME = "Customers";
        KM_MAILLIST_RECORD(ctx).SRC_MODULE = "MCR";
        ASSERT_TRUE(lists.insert().ok());
        abc::FileManager &messages = opened(Access_KM_MSG(ctx));
        messages.clearBuffer();
        KM_MSG_RECORD(ctx).OID = "M1";
        KM_MSG_RECORD(ctx).MSG_NAME = "News";
        KM_MSG_RECORD(ctx).SUBJ = "News";
        KM_MSG_RECORD(ctx).FROM_NAME = "Sales";
        KM_MSG_RECORD(ctx).FROM_ADDR = "sales@kestrova.test";
        KM_MSG_RECORD(ctx).BODY_TEXT = "Hello";
        ASSERT_TRUE(messages.insert().ok());
        ASSERT_TRUE(unit.commit().ok());
    }

    void TearDown() override
    {
        net::DirectSendClient::closeMailer();
        if (relay.state() != QProcess::NotRunning) {
            relay.kill();
            relay.waitForFinished(3000);
        }
        GV_CKMOPTION.KMGRP.DNSSERVER.clear();
        LookupInstallation::TearDown();
        testsupport::OwnCluster::installLocally();
    }

    // The direct-send mailer, its mail exchangers found through the world's name server.
    void startRelay(const ExchangerWorld &world)
    {
        GV_CKMOPTION.KMGRP.DNSSERVER = "127.0.0.1";
        rt::setProgramPath(QStringLiteral("mxrelay"), QStringLiteral(MXRELAY_PATH));
        rt::Registry key(QStringLiteral("MxRelay"));
        key.setValue(QStringLiteral("DnsPort"), world.dns->port());
        key.setValue(QStringLiteral("SmtpPort"), world.smtp->port());
        key.setValue(QStringLiteral("ExchangeTimeoutMs"), 20000);
        ASSERT_TRUE(key.sync().ok());
        relay.start(QStringLiteral(MXRELAY_PATH), {});
        ASSERT_TRUE(relay.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([] { return net::DirectSendClient::mailerAnswers(); }, 5000));
    }

    // The sending S1 of the list's message, as a broadcast that stopped leaves it: the first
    // `logged` recipients have entries, none sent.
    void stoppedSending(int logged)
    {
        store::Transaction unit(ctx.session());
        abc::FileManager &sendings = opened(Access_KM_MSG(ctx));
        sendings.clearBuffer();
        KM_MSG_RECORD(ctx).OID = "S1";
        KM_MSG_RECORD(ctx).MOID = "M1";
        KM_MSG_RECORD(ctx).SRC_MODULE = "MCA";
        KM_MSG_RECORD(ctx).MSG_NAME = "News";
        KM_MSG_RECORD(ctx).SUBJ = "News";
        KM_MSG_RECORD(ctx).FROM_NAME = "Sales";
        KM_MSG_RECORD(ctx).FROM_ADDR = "sales@kestrova.test";
        KM_MSG_RECORD(ctx).BODY_TEXT = "Hello";
        KM_MSG_RECORD(ctx).STAT = "B";
        KM_MSG_RECORD(ctx).SYSTEM8 = "L1";
        ASSERT_TRUE(sendings.insert().ok());
        abc::FileManager &log = opened(Access_KM_MLOG(ctx));
        for (int i = 1; i <= logged; ++i) {
            log.clearBuffer();
            KM_MLOG_RECORD(ctx).OID = QStringLiteral("R%1").arg(i, 4, 10, QLatin1Char('0'));
            KM_MLOG_RECORD(ctx).SOID = "S1";
            KM_MLOG_RECORD(ctx).CONTACT_PERSON = QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0'));
            KM_MLOG_RECORD(ctx).EMAIL_ADDR = QStringLiteral("person%1@ex.test").arg(i);
            KM_MLOG_RECORD(ctx).STAT = "2";
            KM_MLOG_RECORD(ctx).SYSTEM1 = "E";
            ASSERT_TRUE(log.insert().ok());
        }
        ASSERT_TRUE(unit.commit().ok());
    }

    QProcess relay;

    void account(quint16 port)
    {
        abc::FileManager &fm = opened(Access_KM_WSVR(ctx));
        fm.PRIMEFIELDS();
        KM_WSVR_RECORD(ctx).ACC_NAME = "Office";
        KM_WSVR_RECORD(ctx).UPDATE_BY = "CLERK";
        KM_WSVR_RECORD(ctx).USER_OID = clerkOid;
        KM_WSVR_RECORD(ctx).SMTP_SERVER = "127.0.0.1";
        KM_WSVR_RECORD(ctx).SMTP_PORT = port;
        ASSERT_TRUE(fm.insert().ok());
    }

    // The mails each address got.
    static QMap<QString, int> mailsTo(const SmtpServer &smtp)
    {
        QMap<QString, int> out;
        for (int i = 0; i < smtp.count(); ++i)
            for (const QJsonValue &to : QJsonDocument::fromJson(smtp.envelope(i)).object().value("to").toArray())
                ++out[to.toString()];
        return out;
    }

    // The log of the one sending: its entries and those sent.
    void logCounts(int &entries, int &sent)
    {
        entries = sent = 0;
        abc::Context c(kmdata::registry());
        abc::FileManager &fm = opened(Access_KM_MLOG(c));
        fm.set(fm.info().keyIndex("PK_OID"));
        while (fm.next().ok()) {
            ++entries;
            sent += KM_MLOG_RECORD(c).STAT == "1";
        }
    }

    static QString statusOf(ui::WindowManager &w)
    {
        const auto *status = qobject_cast<QLabel *>(w.control(QStringLiteral("MSG1")));
        return status ? status->text() : QString();
    }
};

TEST_F(BroadcastRestart, AServerCrashStopsTheRunPlainlyAndItsResendReachesTheRestOnce)
{
    // The mail server holds its answer to the first mail until the database server is dead: the run
    // reads the list only so far ahead of its mails, so it is mid-list then.
    SmtpServer smtp({ SmtpServer::Mode::Plain, {}, { QStringLiteral("holddata:1") } });
    ASSERT_TRUE(smtp.error().isEmpty()) << smtp.error().toStdString();
    account(smtp.port());

    std::unique_ptr<ui::WindowManager> w
        = makeBroadCastEmail(window, QStringLiteral("0"), QStringLiteral("L1"), QStringLiteral("M1"));
    ASSERT_TRUE(w->open());
    messages.answer(rt::Button::Yes); // "Broadcast Email using List : ..."
    ASSERT_TRUE(w->press(QStringLiteral("SEND")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return smtp.held() > 0; }, 60000));
    // The server dies while the run still reads the list, and comes back once the run has met it.
    ASSERT_TRUE(server.run("kill"));
    smtp.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(*w).contains(QStringLiteral("was lost")); }, 60000))
        << statusOf(*w).toStdString();
    ASSERT_TRUE(server.run("resume"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(*w).contains(QStringLiteral("Resend")); }, 60000))
        << statusOf(*w).toStdString();
    const QString said = statusOf(*w);
    EXPECT_FALSE(said.contains(QStringLiteral("km_mlog"))) << said.toStdString();
    EXPECT_TRUE(w->control(QStringLiteral("CLOSE"))->isVisibleTo(w->window()));
    const int mailedByTheRun = smtp.count();
    int entries = 0, sent = 0;
    logCounts(entries, sent);
    // What the server took is noted as sent. The run logs the list only a window and a read-ahead
    // past what the server took: the rest is the resend's to recover.
    EXPECT_EQ(sent, mailedByTheRun);
    const kmcrm::SmtpBroadcast::Setup run;
    EXPECT_LE(entries, mailedByTheRun + run.window + run.readAhead);
    ASSERT_LT(entries, kRecipients) << "the run logged the whole list before the crash: nothing left to recover";
    ASSERT_TRUE(w->press(QStringLiteral("CLOSE")));

    // Resend from the message log, over SMTP, recovering from the sending's list.
    windows.on(QStringLiteral("SelectSendMailMethod"), [](ui::WindowManager &m) { m.press(QStringLiteral("OK")); });
    QString resendSaid;
    windows.on(QStringLiteral("ResendEmail"), [&](ui::WindowManager &r) {
        EXPECT_EQ(r.fieldText(QStringLiteral("MAILLIST")), QStringLiteral("Customers"));
        messages.answer(rt::Button::Yes); // "Resend Email using : ..."
        EXPECT_TRUE(r.press(QStringLiteral("SEND")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return statusOf(r) == QStringLiteral("Broadcast mail process done."); }, 120000))
            << statusOf(r).toStdString();
        resendSaid = statusOf(r);
    });
    std::unique_ptr<ui::WindowManager> log = makeBrowseMessageLog(window);
    ASSERT_TRUE(log->open());
    ASSERT_TRUE(log->press(QStringLiteral("Resend")));
    EXPECT_EQ(resendSaid, QStringLiteral("Broadcast mail process done."));
    log->close();

    const QMap<QString, int> got = mailsTo(smtp);
    EXPECT_EQ(got.size(), kRecipients);
    for (auto it = got.begin(); it != got.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    logCounts(entries, sent);
    EXPECT_EQ(entries, kRecipients);
    EXPECT_EQ(sent, kRecipients);
}

// The resend over the SMTP server and the one through the direct-send mailer, whose database server
// crashes while they send: the run stops and says how the rest goes rather than listing every
// recipient left as a failure, and the next resend mails the rest, each recipient once.
class ResendRestart : public BroadcastRestart, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ResendRestart, AServerCrashStopsTheResendPlainlyAndTheNextResendSendsTheRestOnce)
{
    const bool direct = GetParam();
    // The mail server holds its answer to the first mail until the database server is dead: the
    // resend is mid-way then.
    ExchangerWorld world(SmtpServer::Mode::Plain, { QStringLiteral("holddata:1") });
    if (direct) {
        NEED_WORLD(world);
        ASSERT_NO_FATAL_FAILURE(startRelay(world));
    }
    ASSERT_TRUE(world.smtp->error().isEmpty()) << world.smtp->error().toStdString();
    SmtpServer &smtp = *world.smtp;
    account(smtp.port());
    ASSERT_NO_FATAL_FAILURE(stoppedSending(kRecipients / 2)); // the list logs the rest again
    const QString procedure = direct ? QStringLiteral("ResendEmail_Direct") : QStringLiteral("ResendEmail");
    const auto resend = [&] {
        if (direct)
            ResendEmail_Direct(window, QStringLiteral("0"), QStringLiteral("S1"), QStringLiteral("L1"));
        else
            ResendEmail(window, QStringLiteral("0"), QStringLiteral("S1"), QStringLiteral("L1"));
    };

    int mailedByTheRun = 0;
    windows.on(procedure, [&](ui::WindowManager &r) {
        EXPECT_EQ(r.fieldText(QStringLiteral("MAILLIST")), QStringLiteral("Customers"));
        messages.answer(rt::Button::Yes); // "Resend Email using ..."
        ASSERT_TRUE(r.press(QStringLiteral("SEND")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return smtp.held() > 0; }, 60000));
        ASSERT_TRUE(server.run("kill"));
        smtp.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(r).contains(QStringLiteral("was lost")); }, 60000))
            << statusOf(r).toStdString();
        ASSERT_TRUE(server.run("resume"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(r).contains(QStringLiteral("Resend")); }, 60000))
            << statusOf(r).toStdString();
        // Nobody left is listed as a failure: the status says how the rest goes.
        EXPECT_EQ(r.fieldText(QStringLiteral("ERRMAIL")), QStringLiteral("0"));
        EXPECT_FALSE(statusOf(r).contains(QStringLiteral("km_mlog"))) << statusOf(r).toStdString();
        EXPECT_TRUE(r.isVisible(QStringLiteral("CLOSE")));
        mailedByTheRun = smtp.count();
        EXPECT_TRUE(r.press(QStringLiteral("CLOSE")));
    });
    resend();
    ASSERT_FALSE(HasFatalFailure());
    int entries = 0, sent = 0;
    logCounts(entries, sent);
    // What the server took is noted as sent, and nothing was mailed without an entry.
    EXPECT_EQ(sent, mailedByTheRun);
    ASSERT_LT(sent, kRecipients) << "the resend mailed everyone before the crash: nothing left to send";

    QString said;
    windows.on(procedure, [&](ui::WindowManager &r) {
        messages.answer(rt::Button::Yes);
        EXPECT_TRUE(r.press(QStringLiteral("SEND")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return statusOf(r) == QStringLiteral("Broadcast mail process done."); }, 120000))
            << statusOf(r).toStdString();
        said = statusOf(r);
        EXPECT_EQ(r.fieldText(QStringLiteral("ERRMAIL")), QStringLiteral("0"));
        EXPECT_TRUE(r.press(QStringLiteral("CLOSE")));
    });
    resend();
    EXPECT_EQ(said, QStringLiteral("Broadcast mail process done."));
    const QMap<QString, int> got = mailsTo(smtp);
    EXPECT_EQ(got.size(), kRecipients);
    for (auto it = got.begin(); it != got.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    logCounts(entries, sent);
    EXPECT_EQ(entries, kRecipients);
    EXPECT_EQ(sent, kRecipients);
}

INSTANTIATE_TEST_SUITE_P(OverSmtpAndDirect, ResendRestart, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Direct" : "Smtp"; });

} // namespace
