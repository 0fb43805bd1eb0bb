// The SMTP broadcast run against aiosmtpd on loopback: who is logged and mailed once, what a
// refusal and an unreachable server leave, and which pictures a merged HTML body embeds.
#include "objects/mail/msgrule.h"
#include "crm/broadcast/planmail.h"
#include "objects/mail/recipientmail.h"
#include "objects/mail/sharedmem.h"
#include "crm/broadcast/smtpbroadcast.h"
#include "mail/send/sendsmtp.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "platform/net/mailparse.h"
#include "platform/rt/namedflag.h"
#include "platform/rt/sealed.h"
#include "sendingfixture.h"
#include "smtpserver.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <map>
#include <thread>

using namespace kmdata;
using testsupport::SmtpServer;

namespace
{

// Every test here sends list L1 and message M1 through setup(), or merges a message directly. The
// run works with a context of its own, so its record buffers and those of the test do not disturb
// each other.
class Broadcast : public testsupport::SendingTest
{
protected:
    // Puts a contact into a group. The group gets no record of its own here; the member rows and
    // the list entry are enough for a run to find its contacts.
    void member(const QString &group, const QString &contactOid)
    {
        abc::FileManager &fm = Access_KM_MEMBER(*ctx);
        KM_MEMBER_Record &r = KM_MEMBER_RECORD(*ctx);
        fm.clearBuffer();
        r.OID = group + contactOid;
        r.GRP_OID = group;
        r.SOID = contactOid;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Points the run at the loopback address without TLS. The timeouts of 3 and 5 seconds keep a
    // test with a dead server short.
    kmcrm::SmtpBroadcast::Setup setup(quint16 port)
    {
        kmcrm::SmtpBroadcast::Setup s;
        s.listOid = QStringLiteral("L1");
        s.messageOid = QStringLiteral("M1");
        s.kind = QStringLiteral("B");
        s.account.server = QStringLiteral("127.0.0.1");
        s.account.port = port;
        s.account.tls = net::TlsMode::None;
        s.settings.connectTimeoutMs = 3000;
        s.settings.idleTimeoutMs = 5000;
        return s;
    }
};

// Six contacts reach the list in different ways: directly, through groups, twice, with a shared
// address, without an address and not at all. They must come out as five log rows and three mails.
TEST_F(Broadcast, EachContactIsLoggedOnceAndEachAddressMailedOnceWithItsOwnMerge)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    contact("C1", "Ann", "ann@one.test");
    contact("C2", "Bob", "bob@two.test"); // direct and in G1
    contact("C3", "Cid", "ann@one.test"); // shares Ann's address
    contact("C4", "Dan", QString()); // no address
    contact("C5", "Eve", "eve@five.test"); // in G1 and G3
    contact("C6", "Fay", "fay@six.test"); // only in G2, which is not on the list
    entry("C1", "C");
    entry("C2", "C");
    entry("C3", "C");
    entry("C4", "C");
    entry("G1", "G");
    entry("G3", "G");
    // An entry that is neither a contact nor a group adds nobody, so the log below still has five
    // rows.
    entry("X9", "X");
    member("G1", "C2");
    member("G1", "C5");
    member("G2", "C6");
    member("G3", "C5");
    message("M1", QStringLiteral("Dear [[NAME]] [[LASTNAME]],\nour offer."));

    abc::Context runContext(kmdata::registry());
    kmcrm::BroadcastState state;
    kmcrm::SmtpBroadcast run(runContext, setup(server.port()), state);
    QString why;
    // start() prepares the sending and says in `why` what stopped it; run() then does the mailing.
    // The key of the sending can be read from sendOid() once start() has succeeded.
    ASSERT_TRUE(run.start(GV_CSYSTEM, why)) << why.toStdString();
    EXPECT_EQ(run.run(), kmcrm::SmtpBroadcast::Outcome::Done);

    // Counts addresses to be mailed, not contacts: C1, C2 and C5 remain after C3 (a shared
    // address) and C4 (none) are left out.
    EXPECT_EQ(state.total.load(), 3);
    EXPECT_EQ(state.sent.load(), 3);
    EXPECT_EQ(state.errors.load(), 0);
    ASSERT_EQ(server.count(), 3);
    // The mails are sorted out by the address in their envelope, so the test does not depend on
    // the order in which they were sent.
    std::map<QString, QByteArray> byRecipient;
    for (int i = 0; i < server.count(); ++i) {
        const QByteArray mail = server.mail(i);
        for (const char *to : { "ann@one.test", "bob@two.test", "eve@five.test" })
            if (server.envelope(i).contains(to))
                byRecipient[QString::fromLatin1(to)] = mail;
    }
    // Three mails and three different recipients together prove that nobody was mailed twice.
    ASSERT_EQ(byRecipient.size(), 3u);
    EXPECT_TRUE(byRecipient["ann@one.test"].contains("Subject: Offer for Ann"));
    EXPECT_TRUE(byRecipient["bob@two.test"].contains("Dear Bob Lee"));
    EXPECT_TRUE(byRecipient["eve@five.test"].contains("Offer for Eve"));
    EXPECT_TRUE(byRecipient["eve@five.test"].contains("Kestrova Sales <sales@kestrova.test>"));
    EXPECT_TRUE(byRecipient["eve@five.test"].contains("Reply-To: reply@kestrova.test"));

    const auto rows = logRows(run.sendOid());
    ASSERT_EQ(rows.size(), 5u); // C6 is not reached
    for (const char *sent : { "C1", "C2", "C5" })
        EXPECT_EQ(rows.at(QString::fromLatin1(sent)).stat, QStringLiteral("1")) << sent;
    // C3 is logged although its address was mailed for Ann. Its flag gives the reason, and its
    // stat stays "2" because no mail went out for C3 itself.
    EXPECT_EQ(rows.at("C3").flag, 1);
    EXPECT_EQ(rows.at("C3").stat, QStringLiteral("2"));
    EXPECT_EQ(rows.at("C4").flag, 2);
    EXPECT_TRUE(kmcrm::sendingInDoubt(runContext, run.sendOid()).isEmpty());

    // The sending is a copy of the message of the run's kind.
    abc::FileManager &msgs = Access_KM_MSG(*ctx);
    // The run wrote this row through its own context, so the test loads it by key instead of
    // trusting what its buffer holds.
    msgs.clearBuffer();
    KM_MSG_RECORD(*ctx).OID = run.sendOid();
    ASSERT_TRUE(msgs.fetch("PK_OID").ok());
    EXPECT_EQ(KM_MSG_RECORD(*ctx).SRC_MODULE.str(), QStringLiteral("MCA"));
    EXPECT_EQ(KM_MSG_RECORD(*ctx).MOID.str(), QStringLiteral("M1"));
}

// A refusal of one recipient is an error of that mail and not of the run, so the outcome is still
// Done and Ann gets hers.
TEST_F(Broadcast, ARefusedRecipientIsListedAndStaysPendingWhileTheOthersGo)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, { QStringLiteral("bob@two.test") } });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    contact("C1", "Ann", "ann@one.test");
    contact("C2", "Bob", "bob@two.test");
    entry("C1", "C");
    entry("C2", "C");
    message("M1", QStringLiteral("Hello [[NAME]]"));
    abc::Context runContext(kmdata::registry());
    kmcrm::BroadcastState state;
    kmcrm::SmtpBroadcast run(runContext, setup(server.port()), state);
    QString why;
    ASSERT_TRUE(run.start(GV_CSYSTEM, why));
    EXPECT_EQ(run.run(), kmcrm::SmtpBroadcast::Outcome::Done);
    EXPECT_EQ(state.sent.load(), 1);
    EXPECT_EQ(state.errors.load(), 1);
    const SendErrorList errors = state.takeErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].TO_ADDRESS.str(), QStringLiteral("bob@two.test"));
    // 550 is the permanent refusal of SMTP, so the run does not try again.
    EXPECT_EQ(errors[0].ERR_CODE, 550);
    const auto rows = logRows(run.sendOid());
    EXPECT_EQ(rows.at("C1").stat, QStringLiteral("1"));
    EXPECT_EQ(rows.at("C2").stat, QStringLiteral("2"));
    // A refusal is certain: the entry is not in doubt, a resend may send it.
    EXPECT_TRUE(kmcrm::sendingInDoubt(runContext, run.sendOid()).isEmpty());
}

// Sends 43 ordinary mails and two that meet a temporary refusal, then works out from the envelopes
// how the mails were spread over the connections.
TEST_F(Broadcast, AConnectionCarriesTwentyMailsAndARecipientRefusedForNowIsTriedAgain)
{
    // carl is refused for now twice and taken at the third try; dave is refused for now every time.
    SmtpServer server({ SmtpServer::Mode::Plain, {},
        { QStringLiteral("busy2:carl@three.test"), QStringLiteral("busy9:dave@four.test") } });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    for (int i = 0; i < 43; ++i) {
        // Two digits with a leading zero give C00 to C42, which keeps the text order of the keys
        // equal to their number order and puts X1 and X2 after them.
        const QString oid = QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0'));
        contact(oid, QStringLiteral("N%1").arg(i), QStringLiteral("p%1@one.test").arg(i));
        entry(oid, "C");
    }
    contact("X1", "Carl", "carl@three.test");
    contact("X2", "Dave", "dave@four.test");
    entry("X1", "C");
    entry("X2", "C");
    message("M1", QStringLiteral("Hello [[NAME]]"));
    abc::Context runContext(kmdata::registry());
    kmcrm::BroadcastState state;
    kmcrm::SmtpBroadcast run(runContext, setup(server.port()), state);
    QString why;
    ASSERT_TRUE(run.start(GV_CSYSTEM, why));
    EXPECT_EQ(run.run(), kmcrm::SmtpBroadcast::Outcome::Done);
    // The 43 ordinary mails and carl's. Dave's stays an error with 451, a temporary SMTP code, so
    // the run gives up on a recipient after some tries instead of waiting for ever.
    EXPECT_EQ(state.sent.load(), 44);
    EXPECT_EQ(state.errors.load(), 1);
    const SendErrorList errors = state.takeErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].TO_ADDRESS.str(), QStringLiteral("dave@four.test"));
    EXPECT_EQ(errors[0].ERR_CODE, 451);
    const auto rows = logRows(run.sendOid());
    EXPECT_EQ(rows.at("X1").stat, QStringLiteral("1"));
    EXPECT_EQ(rows.at("X2").stat, QStringLiteral("2"));
    EXPECT_TRUE(kmcrm::sendingInDoubt(runContext, run.sendOid()).isEmpty());
    // Every connection carried at most twenty mails; a refusal ends its connection.
    ASSERT_EQ(server.count(), 44);
    // Mails with the same peer number came over the same connection, so counting by peer gives the
    // load of each.
    std::map<int, int> perConnection;
    for (int i = 0; i < server.count(); ++i)
        ++perConnection[QJsonDocument::fromJson(server.envelope(i)).object().value(QStringLiteral("peer")).toInt()];
    std::vector<int> mails;
    for (const auto &[peer, n] : perConnection)
        mails.push_back(n);
    // The map is ordered by peer number, which says nothing about the load; sorting makes the
    // comparison independent of it.
    std::sort(mails.begin(), mails.end());
    // 20, 20, three before carl's first refusal, and carl's third try with dave's last on one; the
    // three connections of the other refusals carried nothing.
    EXPECT_EQ(mails, (std::vector<int> { 1, 3, 20, 20 }));
    // The server's envelopes show just the connections that carried a mail. The run's own count
    // adds the empty ones: two full, one with three mails, three without any and the last with one
    // make 7, and 20 + 20 + 3 + 1 gives the 44 mails.
    EXPECT_EQ(run.connections(), 7);
}

// The run marks mails ahead of sending them. A stop must undo the marks of mails that were not
// begun, or they would look as if they might have been delivered.
TEST_F(Broadcast, AStoppedRunHandsBackWhatItMarkedAheadAndLogsSentOnlyWhatTheServerHas)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    const int n = 200;
    for (int i = 0; i < n; ++i) {
        const QString oid = QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0'));
        contact(oid, oid, oid.toLower() + QStringLiteral("@stop.test"));
        entry(oid, "C");
    }
    message("M1", QStringLiteral("Hello [[NAME]]"));
    abc::Context runContext(kmdata::registry());
    kmcrm::BroadcastState state;
    kmcrm::SmtpBroadcast run(runContext, setup(server.port()), state);
    QString why;
    ASSERT_TRUE(run.start(GV_CSYSTEM, why));
    // Starts at -1 so that a run that never returned a result cannot be taken for one of the
    // outcomes.
    std::atomic<int> outcome { -1 };
    std::thread worker([&] { outcome = int(run.run()); });
    // Waits until 15 mails are out, for about 30 seconds at most, so that the stop falls into the
    // middle of the list with marked mails waiting.
    for (int waited = 0; state.sent.load() < 15 && waited < 30000; waited += 5)
        QThread::msleep(5);
    state.stop = true;
    // The log is read only after the thread has ended. The thread uses `run` and `state` by
    // reference, so they also have to outlive it.
    worker.join();
    EXPECT_EQ(outcome.load(), int(kmcrm::SmtpBroadcast::Outcome::Stopped));
    // If the server already had all 200 mails, the stop came too late and the checks below would
    // prove nothing.
    ASSERT_LT(server.count(), n) << "the run ended before it was stopped";
    const QStringList doubt = kmcrm::sendingInDoubt(runContext, run.sendOid());
    EXPECT_LE(doubt.size(), 1) << "only a mail cut off in its transfer stays in doubt";
    int sent = 0;
    for (const auto &[contactOid, row] : logRows(run.sendOid()))
        if (row.stat == u"1")
            ++sent;
    EXPECT_EQ(sent, state.sent.load());
    // The server may hold one mail more than the log calls sent, when the stop cut off its answer.
    // With 17 logged as sent and one in doubt, it has 17 or 18 mails.
    EXPECT_GE(server.count(), sent);
    EXPECT_LE(server.count(), sent + int(doubt.size()));
}

// Without a server no recipient can be tried, so the run ends at the first failure: one error for
// two contacts, not one for each.
TEST_F(Broadcast, AnUnreachableServerStopsTheRunWithTheRecipientPending)
{
    contact("C1", "Ann", "ann@one.test");
    contact("C2", "Bob", "bob@two.test");
    entry("C1", "C");
    entry("C2", "C");
    message("M1", QStringLiteral("Hello"));
    abc::Context runContext(kmdata::registry());
    kmcrm::BroadcastState state;
    kmcrm::SmtpBroadcast run(runContext, setup(SmtpServer::closedPort()), state);
    QString why;
    ASSERT_TRUE(run.start(GV_CSYSTEM, why));
    EXPECT_EQ(run.run(), kmcrm::SmtpBroadcast::Outcome::Unreachable);
    EXPECT_EQ(state.errors.load(), 1);
    const SendErrorList errors = state.takeErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].ERR_CODE, net::SmtpUnreachable);
    // Neither contact may be logged as sent, so a later sending can still reach both.
    for (const auto &[contactOid, row] : logRows(run.sendOid()))
        EXPECT_EQ(row.stat, QStringLiteral("2")) << contactOid.toStdString();
}

TEST_F(Broadcast, AKilledRunLeavesEveryMailLoggedSentOrInDoubtAndItsFlagFree)
{
    // The server holds its answer to the 20th mail: the run is killed with that mail in transfer
    // and the list far from done.
    SmtpServer server({ SmtpServer::Mode::Plain, {}, { QStringLiteral("holddata:20") } });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        const QString oid = QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0'));
        contact(oid, oid, oid.toLower() + QStringLiteral("@kill.test"));
        entry(oid, "C");
    }
    message("M1", QStringLiteral("Hello [[NAME]]"));
    // A folder of its own for the run flags. The helper and the check at the end get the same
    // path, so both look at the same flag.
    QTemporaryDir flags;
    // The run is a separate process because SIGKILL ends a whole process, and this test has to
    // survive to look at what is left.
    QProcess helper;
    helper.start(
        QString::fromUtf8(KM_BROADCAST_HELPER), { install(), data(), QString::number(server.port()), flags.path() });
    // The helper prints one line when the run has started. If nothing comes within 20 seconds, its
    // error output explains the failure.
    ASSERT_TRUE(helper.waitForReadyRead(20000)) << helper.readAllStandardError().toStdString();
    const QByteArray started = helper.readLine().trimmed();
    ASSERT_TRUE(started.startsWith("running ")) << started.toStdString();
    // Skips the eight characters of "running " and keeps the key of the sending.
    const QString sendOid = QString::fromLatin1(started.mid(8));
    // Waits for up to about a minute until the server has the 20th mail and is withholding its
    // answer; killing earlier would miss the case of a mail in transfer.
    for (int waited = 0; server.held() == 0 && waited < 60000; waited += 10)
        QThread::msleep(10);
    ASSERT_EQ(server.held(), 1);
    ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
    helper.waitForFinished();
    // The held mail is not counted, as the server has not accepted it yet.
    ASSERT_EQ(server.count(), 19);

    QSet<QString> delivered;
    for (int i = 0; i < server.count(); ++i) {
        const QByteArray envelope = server.envelope(i);
        const qsizetype at = envelope.indexOf("@kill.test");
        ASSERT_GE(at, 4);
        delivered.insert(QString::fromLatin1(envelope.mid(at - 4, 14)));
    }
    // The set drops repeats, so it is smaller than the mail count as soon as one address was
    // served twice.
    EXPECT_EQ(delivered.size(), server.count()) << "an address got a second copy";
    // Read through the test's own context, so it sees what the killed process had already stored,
    // not what it held in memory.
    const QStringList doubt = kmcrm::sendingInDoubt(*ctx, sendOid);
    // At most the mails merged and marked ahead of the server.
    EXPECT_LE(doubt.size(), kmcrm::SmtpBroadcast::Setup {}.window);
    abc::FileManager &fm = Access_KM_MLOG(*ctx);
    KM_MLOG_Record &r = KM_MLOG_RECORD(*ctx);
    fm.clearBuffer();
    r.SOID = sendOid;
    fm.setFrom(fm.info().keyIndex("DK_SOID"), 1);
    int logged = 0;
    while (fm.next().ok() && r.SOID.str() == sendOid) {
        ++logged;
        const QString address = r.EMAIL_ADDR.str();
        // Both directions are checked: a row logged as sent must have been delivered, and a
        // delivered mail not logged as sent must be in doubt. Otherwise a resend could skip
        // someone or mail them twice. A pending row without a delivery needs no check.
        if (r.STAT.str() == u"1") {
            EXPECT_TRUE(delivered.contains(address)) << "logged sent, never delivered: " << address.toStdString();
        } else if (delivered.contains(address)) {
            EXPECT_TRUE(doubt.contains(r.OID.str())) << "delivered, logged pending: " << address.toStdString();
        }
    }
    // Shows that the loop really went over the log; with no rows at all the checks inside it would
    // pass unnoticed.
    EXPECT_GE(logged, server.count());

    // The killed run's flag is free: a run by hand may start.
    kmcrm::MailRunFlag hand(rt::EmailMapFlag::Broadcast, true, kmcrm::kBroadcastBusyText, flags.path());
    EXPECT_EQ(hand.open(), kmcrm::MailRunFlag::Opened::Ready);
    EXPECT_TRUE(hand.begin());
    hand.end();
}

// M1 is not seeded, so start() fails while reading the message, and run() is never called.
TEST_F(Broadcast, AMissingMessageStartsNothing)
{
    abc::Context runContext(kmdata::registry());
    kmcrm::BroadcastState state;
    kmcrm::SmtpBroadcast run(runContext, setup(SmtpServer::closedPort()), state);
    QString why;
    EXPECT_FALSE(run.start(GV_CSYSTEM, why));
    EXPECT_EQ(why, QStringLiteral("Unable to read message record."));
}

// The body names four pictures: one on the web, one missing file, one file that is no picture, and
// one real PNG. The same body is merged for two messages that differ in their source module, MCR
// and MCF.
TEST_F(Broadcast, OnlyRealLocalPicturesAreEmbeddedAndNeverFromReceivedMail)
{
    const QString png = dir.path() + QStringLiteral("/logo.png");
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(png));
    const QString fake = dir.path() + QStringLiteral("/secret.png");
    {
        // The name ends in .png but the content is plain text, so a check by file name alone would
        // embed it. The block closes the file before the merge reads it.
        QFile f(fake);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    contact("C1", "Ann", "ann@one.test");
    const QString body = QStringLiteral("<p>[[NAME]]</p><img src=\"http://example.com/a.png\"><img src=\"") + dir.path()
        + QStringLiteral("/missing.png\"><img src=\"") + fake + QStringLiteral("\"><img src=\"") + png
        + QStringLiteral("\">");
    message("M1", body, "H");
    message("M2", body, "H", "MCF");

    // The merge works on `mail` by reference, so `mail` is declared first and its INIT comes
    // before that of the merge.
    CMAILMSG mail(*ctx);
    mail.setReporter(&errors);
    kmcrm::RecipientMerge merge(*ctx, mail);
    ASSERT_EQ(mail.INIT(GV_CSYSTEM), 0);
    ASSERT_EQ(merge.INIT(GV_CSYSTEM), 0);
    ASSERT_TRUE(merge.loadMessage(QStringLiteral("M1"), QStringLiteral("B")));
    kmcrm::RecipientMail m = merge.merge(QStringLiteral("C1"), QStringLiteral("ann@one.test"));
    EXPECT_EQ(m.embedded, QStringList { png });
    // The embedded picture's path is replaced by a cid: address, which points to a part of the
    // same mail.
    EXPECT_TRUE(m.htmlBody.contains(QStringLiteral("cid:logo.png")));
    EXPECT_TRUE(m.htmlBody.contains(QStringLiteral("http://example.com/a.png")));
    // A picture that is not embedded keeps its address in the page as written; the merge does not
    // remove the tag.
    EXPECT_TRUE(m.htmlBody.contains(fake));
    EXPECT_TRUE(m.htmlBody.contains(QStringLiteral("<p>Ann</p>")));
    EXPECT_TRUE(m.textBody.isEmpty());

    // The contact and the body are the same as before, so the different result comes from the
    // message loaded here.
    ASSERT_TRUE(merge.loadMessage(QStringLiteral("M2"), QStringLiteral("2")));
    m = merge.merge(QStringLiteral("C1"), QStringLiteral("ann@one.test"));
    EXPECT_TRUE(m.embedded.isEmpty());
    // The path of the real PNG stays in the page and the file is not attached, although it exists
    // and was embedded for M1.
    EXPECT_TRUE(m.htmlBody.contains(png));
}

// A message sent in ISO-8859-1 says so in its page too: a reader that trusts the page's own
// declaration shows what was written.
TEST_F(Broadcast, AnHtmlMailDeclaresTheCharsetItIsSentIn)
{
    // The letters used, ü, ß and ë, all exist in ISO-8859-1, so the text can be sent in that set
    // without loss.
    SmtpServer server({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    contact("C1", "Zoë", "zoe@one.test");
    entry("C1", "C");
    message("M1", QStringLiteral("<html><head><meta charset=\"utf-8\" /></head><body><p>Grüße, [[NAME]]</p></body></html>"), "H");
    // message() stores utf-8, so the row is fetched again and its character set changed before the
    // run copies it.
    abc::FileManager &msgs = Access_KM_MSG(*ctx);
    msgs.clearBuffer();
    KM_MSG_RECORD(*ctx).OID = "M1";
    ASSERT_TRUE(msgs.fetch("PK_OID").ok());
    KM_MSG_RECORD(*ctx).SYSTEM1 = "iso-8859-1";
    ASSERT_TRUE(msgs.update().ok());

    abc::Context runContext(kmdata::registry());
    kmcrm::BroadcastState state;
    kmcrm::SmtpBroadcast run(runContext, setup(server.port()), state);
    QString why;
    ASSERT_TRUE(run.start(GV_CSYSTEM, why)) << why.toStdString();
    EXPECT_EQ(run.run(), kmcrm::SmtpBroadcast::Outcome::Done);
    ASSERT_EQ(server.count(), 1);
    EXPECT_TRUE(server.mail(0).contains("Content-Type: text/html; charset=iso-8859-1")) << server.mail(0).toStdString();
    // The parser reads from a file, so the received mail is written out first, and closed so that
    // nothing is left in the write buffer.
    const QString path = dir.path() + QStringLiteral("/sent.eml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(server.mail(0));
    f.close();
    const net::ReceivedMail read = net::parseMailFile(path);
    // The page said utf-8 when it was stored and now names the set the mail is really sent in. The
    // text is compared after decoding, so it also shows that the bytes match that set.
    EXPECT_EQ(read.html.trimmed().toStdString(),
        "<html><head><meta charset=\"iso-8859-1\" /></head><body><p>Grüße, Zoë</p></body></html>");
}

// Adds what a plan needs: a mail account, steps that say what to send, and actions that say to
// whom and when. An action finds its step through the plan P1 and the step number.
class PlanMails : public Broadcast
{
protected:
    void SetUp() override
    {
        Broadcast::SetUp();
        GV3_FP_KM_WSVR = data() + QStringLiteral("km_wsvr.tps");
        GV3_FP_KM_MKTA = data() + QStringLiteral("km_mkta.tps");
        GV3_FP_KM_MKTS = data() + QStringLiteral("km_mkts.tps");
        // The name has to match the ACC_NAME that account() stores, since the sending looks for
        // the user's default account by it.
        GV_CKMOPTION.UP.USERDEFEMAILACC = "Office";
        // The key is set before any test seals a password with it.
        ASSERT_TRUE(rt::useSealingKey(install() + QStringLiteral("kestrova.key")));
        for (abc::FileManager *fm : { &Access_KM_WSVR(*ctx), &Access_KM_MKTA(*ctx), &Access_KM_MKTS(*ctx) })
            opened(*fm);
    }
    void TearDown() override
    {
        // The key is a setting of the whole process; without dropping it, a later test would start
        // with this one's key.
        rt::dropSealingKey();
        Broadcast::TearDown();
    }
    // Stores the account "Office" for the user ALICE without authentication. The user name is
    // filled in nevertheless, to show that a stored name alone does not lead to a login.
    void account(quint16 port)
    {
        abc::FileManager &fm = Access_KM_WSVR(*ctx);
        KM_WSVR_Record &r = KM_WSVR_RECORD(*ctx);
        fm.PRIMEFIELDS();
        r.ACC_NAME = "Office";
        r.UPDATE_BY = "ALICE";
        r.USER_OID = QStringLiteral("ALICE-OID");
        r.SMTP_SERVER = "127.0.0.1";
        r.SMTP_PORT = port;
        r.SMTP_AUTH = 0;
        r.SMTP_USER = "stored-but-unused";
        ASSERT_TRUE(fm.insert().ok());
    }
    // Type 1 is the e-mail step in these tests. The key joins plan and number, so step 1 of P1 is
    // P11.
    void step(const char *plan, const char *number, int type, const char *messageOid)
    {
        abc::FileManager &fm = Access_KM_MKTS(*ctx);
        KM_MKTS_Record &r = KM_MKTS_RECORD(*ctx);
        fm.clearBuffer();
        r.OID = QString::fromLatin1(plan) + QString::fromLatin1(number);
        r.SOID = plan;
        r.STEP1 = number;
        r.ACTION1 = "Mail";
        r.TYPE1 = static_cast<std::int16_t>(type);
        r.MSG_OID = messageOid;
        ASSERT_TRUE(fm.insert().ok());
    }
    // A stat of N is an action still to be done, Y one that is done. The plan is fixed to P1, so a
    // test's steps have to belong to that plan as well.
    void action(const char *oid, const char *contactOid, const char *number, rt::Date date, const char *by,
        const char *stat = "N")
    {
        abc::FileManager &fm = Access_KM_MKTA(*ctx);
        KM_MKTA_Record &r = KM_MKTA_RECORD(*ctx);
        fm.clearBuffer();
        r.OID = oid;
        r.CONTACT_OID = contactOid;
        r.PLAN_OID = "P1";
        r.STEP1 = number;
        r.ACTION_DATE = date;
        r.ACTION_BY = by;
        r.STAT = stat;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Loads the row again by its key, which shows what a pass stored and not what the buffer was
    // left with.
    QString stat(const char *oid)
    {
        abc::FileManager &fm = Access_KM_MKTA(*ctx);
        fm.clearBuffer();
        KM_MKTA_RECORD(*ctx).OID = oid;
        EXPECT_TRUE(fm.fetch("PK_OID").ok());
        return KM_MKTA_RECORD(*ctx).STAT.str();
    }
};

// A workstation whose key is not the one that sealed the account's password sends nothing with an
// empty password: the broadcast and a send by hand are told which account and why, and an automatic
// pass fails each mail with it, leaving them to go again.
TEST_F(PlanMails, AnSmtpPasswordThisWorkstationCannotOpenIsNamedAndNothingGoes)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    account(server.port());
    abc::FileManager &fm = Access_KM_WSVR(*ctx);
    KM_WSVR_Record &r = KM_WSVR_RECORD(*ctx);
    // set() goes to the start of the key order, and next() then reads the one account that
    // account() has just stored.
    fm.set(fm.info().keyIndex("PK_OID"));
    ASSERT_TRUE(fm.next().ok());
    r.SMTP_AUTH = 1;
    // Sealed with the installation's key from SetUp, which is still the active one at this point.
    ASSERT_TRUE(r.SMTP_PASSWORD.seal(QStringLiteral("office-Smtp-Secret")));
    ASSERT_TRUE(fm.update().ok());
    contact("C1", "Ann", "ann@one.test");
    message("M1", QStringLiteral("Hello [[NAME]]"));
    step("P1", "1", 1, "M1");
    action("A1", "C1", "1", 100, "ALICE");

    QTemporaryDir station;
    // From here on the process uses a key from a new, empty folder, as a second workstation would.
    // The sealed password stays in the table but no longer opens.
    ASSERT_TRUE(rt::useSealingKey(station.filePath(QStringLiteral("kestrova.key"))));
    const QString problem = QStringLiteral(
        "The SMTP password of the mail account \"Office\" cannot be opened (the installation key of this "
        "workstation is not the one that sealed it: import the office's key).");

    CMAILSVROBJ servers(*ctx);
    servers.INIT(GV_CSYSTEM);
    servers.LOADSERVERS(2);
    net::SmtpAccount smtp;
    QString organization;
    // The user name stays empty as well as the password, so the caller cannot go on with half an
    // account.
    EXPECT_FALSE(kmcrm::smtpAccountOf(servers, smtp, organization));
    EXPECT_TRUE(smtp.user.isEmpty());
    SENDSMTPGRP byHand;
    EXPECT_FALSE(defaultSmtpAccount(*ctx, GV_CSYSTEM, 1, byHand));
    // One message from each of the two calls above, with the same text, so both ways of sending by
    // hand explain the failure.
    EXPECT_EQ(messages.texts(), (QStringList { problem, problem }));

    abc::Context runContext(kmdata::registry());
    // The action is dated 100, the first day of the period 100 to 200, so it is due and fails
    // because of the password alone.
    const kmcrm::PlanMailOutcome out = kmcrm::sendPlanMails(runContext, GV_CSYSTEM, 100, 200);
    EXPECT_EQ(out.sent, 0);
    ASSERT_EQ(out.errors.size(), 1);
    EXPECT_EQ(out.errors[0].SYSTEM_ERROR_DESC.str(), problem);
    EXPECT_EQ(server.count(), 0);
    // The action stays open, so a later pass can send it once the key is right.
    EXPECT_EQ(stat("A1"), QStringLiteral("N"));
    EXPECT_EQ(messages.texts().count(problem), 2) << "an automatic pass shows it in its list, not in a box";

    // With the office's key the same pass sends it.
    ASSERT_TRUE(rt::useSealingKey(install() + QStringLiteral("kestrova.key")));
    // `servers` was loaded while the wrong key was active and is not loaded again. That it works
    // now shows that the password is opened at the call and not when the accounts are loaded.
    EXPECT_TRUE(kmcrm::smtpAccountOf(servers, smtp, organization));
    EXPECT_EQ(smtp.password, QStringLiteral("office-Smtp-Secret"));
}

// Seven actions, each except A1 with one reason not to be sent: another user, another kind of
// step, a deleted message, a refusal, already done, or a date after the period.
TEST_F(PlanMails, OnlyTheUsersDueEmailActionsAreSentAndMarkedDone)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, { QStringLiteral("bob@two.test") } });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    account(server.port());
    contact("C1", "Ann", "ann@one.test");
    contact("C2", "Bob", "bob@two.test");
    contact("C3", "Cid", "cid@three.test");
    message("M1", QStringLiteral("Hello [[NAME]]"));
    step("P1", "1", 1, "M1");
    step("P1", "2", 2, "M1"); // not an e-mail step
    step("P1", "3", 1, "GONE"); // its message was deleted
    action("A1", "C1", "1", 100, "ALICE");
    action("A2", "C3", "1", 110, "BOB"); // another user's
    action("A3", "C1", "2", 120, "ALICE");
    action("A4", "C1", "3", 130, "ALICE");
    action("A5", "C2", "1", 140, "ALICE"); // refused by the server
    action("A6", "C3", "1", 150, "ALICE", "Y"); // done before
    action("A7", "C3", "1", 900, "ALICE"); // after the period

    GV3_FP_KM_MFOLDER = data() + QStringLiteral("km_mfolder.tps");
    CMSGRULEOBJ folders(*ctx);
    folders.INIT(GV_CSYSTEM);
    // FINDFOLDER gives 0 when there is no such folder. Checked before the pass, so that the folder
    // found afterwards must have been made by it.
    ASSERT_EQ(folders.FINDFOLDER(QStringLiteral("1"), QStringLiteral("Sent Items")), 0);

    abc::Context runContext(kmdata::registry());
    const kmcrm::PlanMailOutcome out = kmcrm::sendPlanMails(runContext, GV_CSYSTEM, 100, 200);
    EXPECT_NE(folders.FINDFOLDER(QStringLiteral("1"), QStringLiteral("Sent Items")), 0) << "the default folders";
    EXPECT_EQ(out.sent, 1);
    EXPECT_EQ(out.notSent, 1);
    // The one entry is the refused mail. A4, whose message no longer exists, stays open without
    // appearing in this list.
    ASSERT_EQ(out.errors.size(), 1);
    EXPECT_EQ(out.errors[0].TO_ADDRESS.str(), QStringLiteral("bob@two.test"));
    ASSERT_EQ(server.count(), 1);
    const QByteArray mail = server.mail(0);
    EXPECT_TRUE(mail.contains("Hello Ann"));
    EXPECT_TRUE(
        mail.contains("Kestrova Sales<sales@kestrova.test>") || mail.contains("Kestrova Sales <sales@kestrova.test>"));
    // The message does have a reply address, which a broadcast puts into its mails; a plan mail
    // goes out without it.
    EXPECT_FALSE(mail.contains("Reply-To"));
    EXPECT_EQ(stat("A1"), QStringLiteral("Y"));
    // A6 is left out here because it was stored as done from the start; the single mail on the
    // server shows that it was not sent again.
    for (const char *pending : { "A2", "A3", "A4", "A5", "A7" })
        EXPECT_EQ(stat(pending), QStringLiteral("N")) << pending;
}

} // namespace
