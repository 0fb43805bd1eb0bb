// The direct-send broadcast and the resends against the real mxrelay, dnsmasq giving the MX
// records and aiosmtpd behind them: who is mailed once, what is listed, what a silent mailer and
// a killed broadcast leave, and how a resend finishes a sending without a second copy.
#include "crm/broadcast/directwindows.h"
#include "crm/broadcast/messagelog.h"
#include "objects/mail/recipientmail.h"
#include "crm/broadcast/sendinglock.h"
#include "crm/broadcast/sendingrun.h"
#include "crm/broadcast/smtpbroadcast.h"
#include "platform/net/directsend.h"
#include "platform/rt/process.h"
#include "platform/rt/registry.h"
#include "sendingfixture.h"
#include "tests/relay/relayfixture.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <map>
#include <thread>

using namespace kmdata;
using testsupport::SmtpServer;

namespace
{

// Ties a real relay process to runs made in the test's own process. A test fills the tables with
// the base fixture's helpers, starts the relay where it needs one, builds a setup with direct or
// resend, and hands it to runIt. The sending's OID links the steps: a broadcast returns it, a
// resend takes it as input, and the log rows and the entries in doubt are looked up by it.
class DirectSend : public testsupport::SendingTest
{
protected:
    void SetUp() override
    {
        SendingTest::SetUp();
        rt::setProgramPath(QStringLiteral("mxrelay"), QStringLiteral(MXRELAY_PATH));
        // The base SetUp has to run first, as the lock folder is put into the fixture's directory.
        // The locks a run takes then lie with the test's other files.
        kmcrm::setSendingLockFolder(dir.path());
    }
    // A failed ASSERT leaves a test early, so the relay is stopped here and not in the test
    // bodies. After the kill there is a wait of up to three seconds, so that the process can end
    // before the base fixture takes down what it set up.
    void TearDown() override
    {
        net::DirectSendClient::closeMailer();
        if (m_relay.state() != QProcess::NotRunning) {
            m_relay.kill();
            m_relay.waitForFinished(3000);
        }
        SendingTest::TearDown();
    }

    // Takes the ports from the running world, so the world must be built first. The relay gets
    // them through its registry key, which is why no arguments are passed on the command line.
    void startRelay(const ExchangerWorld &world)
    {
        rt::Registry key(QStringLiteral("MxRelay"));
        key.setValue(QStringLiteral("DnsPort"), world.dns->port());
        key.setValue(QStringLiteral("SmtpPort"), world.smtp->port());
        key.setValue(QStringLiteral("ExchangeTimeoutMs"), 20000);
        // The relay is a separate process and cannot see values that are still held in this one.
        // They must be written out before it starts.
        ASSERT_TRUE(key.sync().ok());
        m_relay.start(QStringLiteral(MXRELAY_PATH), {});
        ASSERT_TRUE(m_relay.waitForStarted(5000));
        QElapsedTimer clock;
        clock.start();
        // A started process is not yet one that answers. The loop asks every 20 ms for at most 5
        // seconds, and the assertion after it tells a mailer that came up from a loop that ran out
        // of time.
        while (!net::DirectSendClient::mailerAnswers() && clock.elapsed() < 5000)
            QThread::msleep(20);
        ASSERT_TRUE(net::DirectSendClient::mailerAnswers());
    }

    // Describes a new sending: the list and the message are named and sendOid stays unset. The
    // resend setup is derived from this one, so a change here reaches both.
    kmcrm::SendingRun::Setup direct()
    {
        kmcrm::SendingRun::Setup s;
        s.transport = kmcrm::SendingRun::Transport::Direct;
        s.listOid = QStringLiteral("L1");
        s.messageOid = QStringLiteral("M1");
        s.dnsServer = QStringLiteral("127.0.0.1");
        s.requestTimeoutMs = 20000;
        return s;
    }
    // A resend names an existing sending, so the list and message taken over from direct are
    // cleared. The recovery list brings in contacts that the sending's log does not hold yet;
    // blank means the logged entries alone. With overDirect false just the transport changes, so a
    // caller that expects mail to go over SMTP must still fill in the account.
    kmcrm::SendingRun::Setup resend(const QString &send, const QString &recovery, bool overDirect = true)
    {
        kmcrm::SendingRun::Setup s = direct();
        s.listOid.clear();
        s.messageOid.clear();
        s.sendOid = send;
        s.recoveryListOid = recovery;
        if (!overDirect)
            s.transport = kmcrm::SendingRun::Transport::Smtp;
        return s;
    }

    // Ann and Bob on the list L1, and the message M1.
    void annAndBob()
    {
        list();
        contact("C1", "Ann", "ann@ex.test");
        contact("C2", "Bob", "bob@ex.test");
        entry("C1");
        entry("C2");
        message("M1", QStringLiteral("Hello [[NAME]]"));
    }
    // TLS is off because the servers these tests pass in run in Plain mode. A test that needs a
    // short idle timeout sets it on the returned copy.
    static kmcrm::SmtpBroadcast::Setup overSmtp(quint16 port)
    {
        kmcrm::SmtpBroadcast::Setup s;
        s.listOid = QStringLiteral("L1");
        s.messageOid = QStringLiteral("M1");
        s.account.server = QStringLiteral("127.0.0.1");
        s.account.port = port;
        s.account.tls = net::TlsMode::None;
        return s;
    }
    // An SMTP broadcast run to its end on a context of its own; its sending, blank when it failed.
    QString broadcastOverSmtp(const kmcrm::SmtpBroadcast::Setup &s)
    {
        kmcrm::BroadcastState state;
        abc::Context runContext(kmdata::registry());
        // The broadcast holds its sending for as long as the object lives. Returning from here
        // destroys it, which is what lets a test resend the same sending straight afterwards.
        kmcrm::SmtpBroadcast broadcast(runContext, s, state);
        QString why;
        if (!broadcast.start(GV_CSYSTEM, why))
            return QString();
        EXPECT_EQ(broadcast.run(), kmcrm::SmtpBroadcast::Outcome::Done);
        return broadcast.sendOid();
    }

    // Prepares and runs on this thread; the errors listed.
    struct Result {
        QString send;
        long total = 0, sent = 0, errors = 0;
        SendErrorList listed;
        // Blank when the run was prepared. When prepare refuses, this holds the reason while send
        // stays blank and the counters stay 0, so tests look at it before they read the rest.
        QString why;
    };
    // Suits runs that go through to Done without a question, since nobody is there to answer while
    // run blocks this thread. The counters are read after run has returned, so they are final. A
    // test that must answer, or that asks the run object something afterwards, builds its own
    // SendingRun.
    Result runIt(const kmcrm::SendingRun::Setup &setup)
    {
        Result r;
        kmcrm::BroadcastState state;
        kmcrm::SendingRun run(setup, state);
        if (!run.prepare(*ctx, GV_CSYSTEM, nullptr, r.why))
            return r;
        r.send = run.sendOid();
        EXPECT_EQ(run.run(GV_CSYSTEM), kmcrm::SendingRun::Outcome::Done);
        r.total = state.total.load();
        r.sent = state.sent.load();
        r.errors = state.errors.load();
        r.listed = state.takeErrors();
        return r;
    }

    // Gives each error as address, bar, server text, and sorts the result so that a test does not
    // depend on the order of listing. For an entry held back before sending, the first part can be
    // the contact's name, as in "Cid|Duplicate email address.".
    static QStringList descriptions(const SendErrorList &errors)
    {
        QStringList out;
        for (const SendErrorEntry &e : errors)
            out << e.TO_ADDRESS.str() + u'|' + e.SERVER_ERROR_DESC.str();
        out.sort();
        return out;
    }
    // How often each address reached the sink.
    static std::map<QString, int> received(const SmtpServer &sink)
    {
        std::map<QString, int> out;
        for (int i = 0; i < sink.count(); ++i) {
            const QByteArray env = sink.envelope(i);
            const int at = env.indexOf("@ex.test");
            const int from = env.lastIndexOf('"', at) + 1;
            ++out[QString::fromUtf8(env.mid(from, at - from + 8))];
        }
        return out;
    }

    // Stays in the NotRunning state in tests that do without the relay, which is why TearDown
    // looks at the state before it kills.
    QProcess m_relay;
};

// Five entries with one outcome each: Ann and Bob are mailed, Cid repeats Ann's address, Dan has
// none and Eve is refused. So the total of 5 must split into 2 sent and 3 errors, and the run's
// counters, the error list, the sink and the log must agree on that split.
TEST_F(DirectSend, BroadcastMailsEachAddressOnceAndListsBlankDuplicateAndRefused)
{
    ExchangerWorld world(SmtpServer::Mode::Plain, { QStringLiteral("eve@ex.test") });
    NEED_WORLD(world);
    startRelay(world);
    list();
    contact("C1", "Ann", "ann@ex.test");
    contact("C2", "Bob", "bob@ex.test");
    contact("C3", "Cid", "ann@ex.test"); // Ann's address again
    contact("C4", "Dan", QString()); // no address
    contact("C5", "Eve", "eve@ex.test"); // the exchanger refuses her
    // Ann is entered before Cid, and the expectations rest on it: the first entry with the address
    // is mailed and the later one is listed as the duplicate.
    for (const char *c : { "C1", "C2", "C3", "C4", "C5" })
        entry(QString::fromLatin1(c));
    message("M1", QStringLiteral("<p>Dear [[NAME]]</p><img src=\"pics/logo.png\">"), "H", "MCR", "\"Sales, Kestrova\"");

    const Result r = runIt(direct());
    ASSERT_TRUE(r.why.isEmpty()) << r.why.toStdString();
    EXPECT_EQ(r.total, 5);
    EXPECT_EQ(r.sent, 2);
    EXPECT_EQ(r.errors, 3);
    const QStringList listed = descriptions(r.listed);
    ASSERT_EQ(listed.size(), 3);
    EXPECT_TRUE(listed.contains(QStringLiteral("Cid|Duplicate email address."))) << listed.join(u';').toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("Dan|Blank email address."))) << listed.join(u';').toStdString();
    EXPECT_TRUE(listed.filter(QStringLiteral("eve@ex.test|")).size() == 1) << listed.join(u';').toStdString();

    const auto got = received(*world.smtp);
    EXPECT_EQ(got, (std::map<QString, int> { { "ann@ex.test", 1 }, { "bob@ex.test", 1 } }));
    for (int i = 0; i < world.smtp->count(); ++i) {
        const QByteArray mail = world.smtp->mail(i);
        // The body goes as merged, pictures by reference; a quoted sender name stays as it is.
        EXPECT_TRUE(mail.contains("text/html"));
        // Quoted-printable encoding writes an equals sign as =3D, so either spelling of the
        // attribute counts as the same body.
        EXPECT_TRUE(mail.contains("src=\"pics/logo.png\"") || mail.contains("src=3D\"pics/logo.png\""));
        EXPECT_TRUE(mail.contains("From: \"Sales, Kestrova\" <sales@kestrova.test>")) << mail.constData();
    }

    const auto rows = logRows(r.send);
    ASSERT_EQ(rows.size(), 5u);
    // In these rows stat 1 goes with a delivered mail and 2 with one that did not go. Flag 1 marks
    // a duplicate and flag 2 a blank address; Eve's refusal shows in the stat.
    EXPECT_EQ(rows.at("C1").stat, "1");
    EXPECT_EQ(rows.at("C2").stat, "1");
    EXPECT_EQ(rows.at("C3").flag, 1);
    EXPECT_EQ(rows.at("C4").flag, 2);
    EXPECT_EQ(rows.at("C5").stat, "2");
    // A refusal is certain: nothing is left in doubt.
    EXPECT_TRUE(kmcrm::sendingInDoubt(*ctx, r.send).isEmpty());
    kmcrm::SendingCounts counts;
    ASSERT_TRUE(kmcrm::countSendingLog(*ctx, r.send, counts).ok());
    EXPECT_EQ(counts.total, 5);
    EXPECT_EQ(counts.sent, 2);
    EXPECT_EQ(counts.notSent, 3);
}

// When a request gets no answer, nobody can tell whether the mail went out. The entry is therefore
// kept in doubt and not simply pending, and a resend over either transport must list it instead of
// risking a second copy.
TEST_F(DirectSend, SilentMailerLeavesTheEntryInDoubtAndNoResendSendsItOnItsOwn)
{
    list();
    contact("C1", "Ann", "ann@ex.test");
    entry("C1");
    message("M1", QStringLiteral("Hello [[NAME]]"));
    // A mailer that takes requests and never answers.
    QLocalServer silent;
    // A socket file left behind by a process that crashed would make listen fail, so any such
    // leftover is removed first.
    QLocalServer::removeServer(net::directSendSocketPath());
    ASSERT_TRUE(silent.listen(net::directSendSocketPath()));
    // The socket is taken and then left alone. It belongs to the server and stays open with it, so
    // the client is connected and simply gets no reply.
    QObject::connect(&silent, &QLocalServer::newConnection, [&] { silent.nextPendingConnection(); });
    kmcrm::SendingRun::Setup setup = direct();
    // The test has to sit out this timeout, so it is cut from 20 seconds to 300 ms.
    setup.requestTimeoutMs = 300;
    const Result r = runIt(setup);
    ASSERT_TRUE(r.why.isEmpty());
    EXPECT_EQ(r.sent, 0);
    EXPECT_EQ(r.errors, 1);
    ASSERT_EQ(r.listed.size(), 1);
    EXPECT_EQ(r.listed[0].SYSTEM_ERROR_DESC.str(), kmcrm::kNotConfirmedText);
    EXPECT_EQ(logRows(r.send).at("C1").stat, "2");
    ASSERT_EQ(kmcrm::sendingInDoubt(*ctx, r.send).size(), 1);

    // Both resends list it and end at once.
    for (bool overDirect : { true, false }) {
        // The SMTP pass gets by without a mail account, because the single entry is one the run
        // may not send.
        const Result again = runIt(resend(r.send, QStringLiteral("L1"), overDirect));
        ASSERT_TRUE(again.why.isEmpty()) << again.why.toStdString();
        EXPECT_EQ(again.total, 1);
        EXPECT_EQ(again.sent, 0);
        ASSERT_EQ(again.listed.size(), 1);
        EXPECT_EQ(again.listed[0].SERVER_ERROR_DESC.str(), kmcrm::kNotResentText);
    }
    EXPECT_EQ(logRows(r.send).size(), 1u); // the recovery found C1 logged
}

// The sending is held from start on, even though run is never called on the broadcast. During that
// time prepare must refuse both transports with the busy text; once the holder is gone, the same
// sending can be resent.
TEST_F(DirectSend, ResendRefusesWhileAnotherRunHoldsTheSending)
{
    list();
    contact("C1", "Ann", "ann@ex.test");
    entry("C1");
    message("M1", QStringLiteral("Hello"));
    kmcrm::BroadcastState state;
    SmtpServer sink({ SmtpServer::Mode::Plain, {}, {} });
    kmcrm::SmtpBroadcast::Setup s;
    s.listOid = QStringLiteral("L1");
    s.messageOid = QStringLiteral("M1");
    s.kind = QStringLiteral("B");
    s.account.server = QStringLiteral("127.0.0.1");
    s.account.port = sink.port();
    s.account.tls = net::TlsMode::None;
    abc::Context runContext(kmdata::registry());
    // Kept by pointer so that the test can end the broadcast's life in the middle, which is what
    // gives up its hold on the sending.
    auto broadcast = std::make_unique<kmcrm::SmtpBroadcast>(runContext, s, state);
    QString why;
    ASSERT_TRUE(broadcast->start(GV_CSYSTEM, why)) << why.toStdString();
    const QString send = broadcast->sendOid();
    for (bool overDirect : { true, false }) {
        const Result r = runIt(resend(send, QString(), overDirect));
        EXPECT_EQ(r.why, kmcrm::kSendingBusyText);
    }
    broadcast.reset(); // the broadcast's window closed
    kmcrm::SendingRun::Setup setup = resend(send, QString(), false);
    setup.account = s.account;
    const Result r = runIt(setup);
    EXPECT_TRUE(r.why.isEmpty()) << r.why.toStdString();
}

// Recovery compares the list with the log. Ann and Bob are logged as sent, so of three entries
// only Cid is added and the total is 1. A second run with the same setup finds Cid logged and sent
// as well, so its total is 0 and the sink stays at 3 mails.
TEST_F(DirectSend, SmtpResendRecoversOnlyContactsAddedSinceAndOnlyOnce)
{
    SmtpServer sink({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(sink.error().isEmpty()) << sink.error().toStdString();
    annAndBob();
    const kmcrm::SmtpBroadcast::Setup s = overSmtp(sink.port());
    const QString send = broadcastOverSmtp(s);
    ASSERT_FALSE(send.isEmpty());
    ASSERT_EQ(sink.count(), 2);
    contact("C3", "Cid", "cid@ex.test");
    entry("C3");

    kmcrm::SendingRun::Setup setup = resend(send, QStringLiteral("L1"), false);
    setup.account = s.account;
    Result r = runIt(setup);
    ASSERT_TRUE(r.why.isEmpty()) << r.why.toStdString();
    EXPECT_EQ(r.total, 1);
    EXPECT_EQ(r.sent, 1);
    ASSERT_EQ(sink.count(), 3);
    EXPECT_TRUE(sink.envelope(2).contains("cid@ex.test"));
    // The sender without a blank before the bracket.
    EXPECT_TRUE(sink.mail(2).contains("From: Kestrova Sales <sales@kestrova.test>")) << sink.mail(2).constData();
    EXPECT_EQ(logRows(send).at("C3").stat, "1");

    // Nothing left: the run ends at once.
    r = runIt(setup);
    EXPECT_EQ(r.total, 0);
    EXPECT_EQ(r.sent, 0);
    EXPECT_EQ(sink.count(), 3);
}

// The first server refuses Ann and Bob, which leaves two pending entries, the fewest that can show
// whether a connection is kept between mails. The run is built here and not through runIt because
// connections() is asked of it afterwards.
TEST_F(DirectSend, SmtpResendSendsItsRunOfMailsOverOneConnection)
{
    SmtpServer refusing({ SmtpServer::Mode::Plain, {}, { QStringLiteral("ann@ex.test"), QStringLiteral("bob@ex.test") } });
    SmtpServer sink({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(refusing.error().isEmpty() && sink.error().isEmpty());
    annAndBob();
    contact("C3", "Cid", "cid@ex.test");
    entry("C3");
    kmcrm::SmtpBroadcast::Setup s = overSmtp(refusing.port());
    const QString send = broadcastOverSmtp(s);
    ASSERT_FALSE(send.isEmpty());
    ASSERT_EQ(refusing.count(), 1) << "only Cid went";

    kmcrm::SendingRun::Setup setup = resend(send, QString(), false);
    setup.account = s.account;
    // The same account, but the port of the server that accepts. The entries refused before can go
    // through now.
    setup.account.port = sink.port();
    kmcrm::BroadcastState state;
    kmcrm::SendingRun run(setup, state);
    QString why;
    ASSERT_TRUE(run.prepare(*ctx, GV_CSYSTEM, nullptr, why)) << why.toStdString();
    EXPECT_EQ(run.run(GV_CSYSTEM), kmcrm::SendingRun::Outcome::Done);
    EXPECT_EQ(state.sent.load(), 2);
    ASSERT_EQ(sink.count(), 2);
    // The server sees both mails come from one client port: one connection.
    QSet<int> peers;
    for (int i = 0; i < sink.count(); ++i)
        peers << QJsonDocument::fromJson(sink.envelope(i)).object().value(QStringLiteral("peer")).toInt();
    EXPECT_EQ(peers.size(), 1);
    EXPECT_EQ(run.connections(), 1);
}

// With no server to reach, the resend asks after each failure; Yes tries the next mail, No stops.
TEST_F(DirectSend, SmtpResendAsksWhetherToGoOnWhenTheServerCannotBeReached)
{
    // All three recipients are refused, so three entries stay pending: one to answer with Yes, one
    // with No, and a third to show that No really ends the run.
    SmtpServer refusing({ SmtpServer::Mode::Plain, {},
        { QStringLiteral("ann@ex.test"), QStringLiteral("bob@ex.test"), QStringLiteral("cid@ex.test") } });
    ASSERT_TRUE(refusing.error().isEmpty());
    annAndBob();
    contact("C3", "Cid", "cid@ex.test");
    entry("C3");
    kmcrm::SmtpBroadcast::Setup s = overSmtp(refusing.port());
    const QString send = broadcastOverSmtp(s);
    ASSERT_FALSE(send.isEmpty());

    kmcrm::SendingRun::Setup setup = resend(send, QString(), false);
    setup.account = s.account;
    setup.account.port = SmtpServer::closedPort();
    kmcrm::BroadcastState state;
    kmcrm::SendingRun run(setup, state);
    QString why;
    ASSERT_TRUE(run.prepare(*ctx, GV_CSYSTEM, nullptr, why)) << why.toStdString();
    ASSERT_EQ(state.total.load(), 3);
    // Starts with a value other than the expected Stopped, so the check at the end cannot pass
    // unless the worker has written its result.
    kmcrm::SendingRun::Outcome outcome = kmcrm::SendingRun::Outcome::Done;
    // The run waits for the answer to its question, so it works on a thread of its own while this
    // one plays the user.
    std::thread worker([&] { outcome = run.run(GV_CSYSTEM); });
    QList<std::int32_t> asked;
    const bool answers[] = { true, false };
    QElapsedTimer clock;
    clock.start();
    while (asked.size() < 2 && clock.elapsed() < 30000) {
        QString text;
        std::int32_t code = 0;
        if (state.question(text, code)) {
            EXPECT_FALSE(text.isEmpty());
            // The number of questions answered so far picks the answer: 0 gives Yes, 1 gives No.
            // The code is appended after this, as appending first would shift the index by one.
            state.answer(answers[asked.size()]);
            asked << code;
        }
        QThread::msleep(5);
    }
    // The outcome is a plain variable written by the worker, so it may be read only after the
    // join.
    worker.join();
    EXPECT_EQ(asked, (QList<std::int32_t> { -20, -20 }));
    EXPECT_EQ(outcome, kmcrm::SendingRun::Outcome::Stopped);
    EXPECT_EQ(state.errors.load(), 2) << "the third mail was not tried";
    // All three rows must still count as not sent, both the two that were tried and the one that
    // was left alone.
    for (const auto &[who, row] : logRows(send))
        EXPECT_EQ(row.stat, "2") << who.toStdString();
}

// The counterpart to the silent mailer. Here the time runs out at RCPT, before any data, so the
// server cannot have accepted a mail. The entry stays plainly pending, is not in doubt, and the
// next resend may send it.
TEST_F(DirectSend, SmtpResendThatTimesOutBeforeTheDataLeavesTheEntryPendingForTheNextResend)
{
    SmtpServer slow({ SmtpServer::Mode::Plain, {}, { QStringLiteral("stallrcpt:bob@ex.test") } });
    SmtpServer sink({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(slow.error().isEmpty() && sink.error().isEmpty());
    annAndBob();
    kmcrm::SmtpBroadcast::Setup s = overSmtp(slow.port());
    s.settings.idleTimeoutMs = 1000;
    const QString send = broadcastOverSmtp(s);
    ASSERT_FALSE(send.isEmpty());
    ASSERT_EQ(logRows(send).at("C2").stat, "2");

    // The resend waits in vain for the answer to RCPT: the server never got the data.
    kmcrm::SendingRun::Setup setup = resend(send, QString(), false);
    setup.account = s.account;
    // Brings along the broadcast's idle timeout of one second, so the resend gives up on the
    // stalled server just as soon.
    setup.settings = s.settings;
    Result r = runIt(setup);
    ASSERT_TRUE(r.why.isEmpty()) << r.why.toStdString();
    EXPECT_EQ(r.total, 1);
    EXPECT_EQ(r.errors, 1);
    ASSERT_EQ(r.listed.size(), 1);
    EXPECT_EQ(logRows(send).at("C2").stat, "2");
    EXPECT_TRUE(kmcrm::sendingInDoubt(*ctx, send).isEmpty());

    // So the next resend sends it.
    setup.account.port = sink.port();
    r = runIt(setup);
    EXPECT_EQ(r.sent, 1);
    ASSERT_EQ(sink.count(), 1);
    EXPECT_TRUE(sink.envelope(0).contains("bob@ex.test"));
    EXPECT_EQ(logRows(send).at("C2").stat, "1");
}

// Persons 1 and 2 are delivered and logged before the kill, person 3 is with the mail server, and
// 4 and 5 have not been tried. The resend must send 4, 5 and the newly joined 6, so 3 in all, and
// list person 3 as not resent. In the end each of the six addresses has exactly one mail.
TEST_F(DirectSend, KilledBroadcastIsFinishedByAResendWithoutASecondCopy)
{
    // The mail server holds its answer to the third mail: the helper is killed with that request
    // taken by the mailer, the two before it delivered.
    ExchangerWorld world(SmtpServer::Mode::Plain, { QStringLiteral("holddata:3") });
    NEED_WORLD(world);
    startRelay(world);
    list();
    for (int n = 1; n <= 5; ++n) {
        const QString oid = QStringLiteral("C%1").arg(n);
        contact(oid, QStringLiteral("Person %1").arg(n), QStringLiteral("p%1@ex.test").arg(n));
        entry(oid);
    }
    message("M1", QStringLiteral("Hello [[NAME]]"));
    ctx.reset(); // the helper writes the same database

    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(KM_DIRECTSEND_HELPER), { install(), data() });
    ASSERT_TRUE(helper.waitForStarted(5000));
    ASSERT_TRUE(helper.waitForReadyRead(20000));
    const QByteArray line = helper.readLine().trimmed();
    ASSERT_TRUE(line.startsWith("running ")) << line.constData();
    // Drops the eight characters of "running " and keeps the OID the helper printed. The test has
    // no other way to learn which sending the helper created.
    const QString send = QString::fromUtf8(line.mid(8));
    QElapsedTimer clock;
    clock.start();
    while (world.smtp->held() == 0 && clock.elapsed() < 60000)
        QThread::msleep(10);
    // One mail held and two counted fixes the moment of the kill: the third mail is with the
    // server but its answer is still out.
    ASSERT_EQ(world.smtp->held(), 1);
    ASSERT_EQ(world.smtp->count(), 2);
    helper.kill();
    ASSERT_TRUE(helper.waitForFinished(30000));
    // QProcess reports a killed process as a crash, so this proves that the helper had not already
    // ended by itself.
    EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
    // The mailer finishes the request it had taken.
    world.smtp->release();
    clock.restart();
    // The relay outlives the helper, so the third mail still arrives although nobody is left to
    // log it. The test waits for it here, so that the final count per address would show a second
    // copy.
    while (world.smtp->count() < 3 && clock.elapsed() < 60000)
        QThread::msleep(10);
    ASSERT_EQ(world.smtp->count(), 3);

    // The old context was dropped for the helper's sake. The tables that contact and entry write
    // to must be opened again on the new one before C6 can be added.
    ctx = std::make_unique<abc::Context>(kmdata::registry());
    for (abc::FileManager *fm : { &Access_KM_CONTACT(*ctx), &Access_HV_MADDR(*ctx), &Access_KM_MAILDTL(*ctx) })
        opened(*fm);
    const QStringList doubt = kmcrm::sendingInDoubt(*ctx, send);
    ASSERT_EQ(doubt.size(), 1);
    contact("C6", "Person 6", "p6@ex.test"); // joined the list after the broadcast
    entry("C6");

    kmcrm::SendingRun::Setup setup = resend(send, QStringLiteral("L1"));
    setup.traceIni = install() + QStringLiteral("quelmo.ini");
    const Result r = runIt(setup);
    ASSERT_TRUE(r.why.isEmpty()) << r.why.toStdString();
    EXPECT_EQ(r.sent, 3);
    ASSERT_EQ(r.listed.size(), 1);
    EXPECT_EQ(r.listed[0].SERVER_ERROR_DESC.str(), kmcrm::kNotResentText);
    EXPECT_EQ(r.listed[0].TO_ADDRESS.str(), QStringLiteral("p3@ex.test"));
    std::map<QString, int> expected;
    for (int n = 1; n <= 6; ++n)
        expected[QStringLiteral("p%1@ex.test").arg(n)] = 1;
    EXPECT_EQ(received(*world.smtp), expected);
    // Each request leaves its trace line in the system INI, keyed by the time of day.
    const auto trace = rt::IniFile(setup.traceIni).entries(QStringLiteral("test"));
    ASSERT_FALSE(trace.isEmpty());
    EXPECT_EQ(trace.first().first.size(), 6);
    EXPECT_EQ(trace.first().second, QStringLiteral("Dde0=0"));
}

} // namespace
