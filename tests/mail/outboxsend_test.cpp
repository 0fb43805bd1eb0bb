// The personal Outbox send against aiosmtpd on loopback: blank To lists, the error report,
// filing in Sent Items, the Outbox flag of "EMAIL_MAP" and two runs of one Outbox at once.
#include "tests/support/crmfixture.h"
#include "data/dictionary/tables/km_pmboxd.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/kmoption.h"
#include "data/sharedfiles.h"
#include "mail/kmpost.h"
#include "mail/mailbox/composer.h"
#include "mail/mailbox/personalmailboxwindow.h"
#include "mail/objects/mailstore.h"
#include "mail/send/outboxsend.h"
#include "mail/objects/personalmailbox.h"
#include "objects/mail/sharedmem.h"
#include "platform/rt/namedflag.h"
#include "platform/rt/registry.h"
#include "platform/ui/context.h"
#include "smtpserver.h"
#include "sys/services/dialup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QThread>

#include <thread>

namespace
{

using namespace kmdata;
using testsupport::SmtpServer;

// Runs the events until `done` holds or the time is up.
bool waitFor(const std::function<bool()> &done, int ms)
{
    // The condition is tested before the clock, so one that already holds returns without running
    // any events. It is evaluated again for the result, so `done` has to be repeatable and free of
    // side effects.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Called outside a running event loop, processEvents leaves DeferredDelete events waiting.
        // Without this line a window released by deleteLater would stay among the top level
        // widgets, and a wait for its end would run into the time limit.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    return done();
}

// Gives each test its own loopback server, flag folder and mail folders. Tests either call
// outbox::send directly with `smtp`, or start SendStmpEmailOutboxPersonal, which runs behind a
// window and has to be waited for with waitForWindows.
class Outbox : public testsupport::CrmTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the paths and the record context used below come
        // from it.
        CrmTest::SetUp();
        KMPOST_INIT(nullptr, nullptr);
        QDir().mkpath(install() + QStringLiteral("mbox/"));
        GV3_FP_KM_PMBOXM = install() + QStringLiteral("mbox/mbox");
        GV3_FP_KM_PMBOXF = install() + QStringLiteral("mbox/mbxb");
        GV3_FP_KM_PMBOXD = install() + QStringLiteral("mbox/mbxd");
        GV3_FP_KM_WSVR = data() + QStringLiteral("km_wsvr.tps");
        GV_CSYSTEM.UP.OID = "ALICE-OID";
        GV_CKMOPTION.UP.USERDEFEMAILACC = "Office";
        // A setting shared by the whole process. The runs and the flags the tests open themselves
        // must use the same folder, or they would not see each other.
        outbox::flagFolder() = flags.path();
        m_key.setValue(QStringLiteral("SmtpConnectTimeoutMs"), 3000);
        m_key.setValue(QStringLiteral("SmtpIdleTimeoutMs"), 5000);
        CPERSONALMAILBOX mailbox(*ctx);
        mailbox.SYSOBJ = &GV_CSYSTEM;
        // The folder numbers are read only after this call; the check below relies on the Outbox
        // having a number other than 0.
        mailbox.INITFOLDERS();
        outboxNo = mailbox.OUTBOX_FNO;
        sentNo = mailbox.SENTITEMS_FNO;
        deletedNo = mailbox.DELETEDITEMS_FNO;
        // A fatal failure here makes GoogleTest skip the test body, while TearDown still runs.
        ASSERT_NE(outboxNo, 0);
        ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
        // The same server is set up twice: in `smtp` for the tests that hand it to outbox::send,
        // and below as the account "Office", the user's default, for the runs that are given no
        // server.
        smtp.SMTP_SERVER = QStringLiteral("127.0.0.1");
        smtp.SMTP_PORT = server.port();
        abc::FileManager &fm = opened(Access_KM_WSVR(*ctx));
        fm.PRIMEFIELDS();
        KM_WSVR_RECORD(*ctx).ACC_NAME = "Office";
        KM_WSVR_RECORD(*ctx).UPDATE_BY = "ALICE";
        KM_WSVR_RECORD(*ctx).SMTP_SERVER = "127.0.0.1";
        KM_WSVR_RECORD(*ctx).SMTP_PORT = server.port();
        ASSERT_TRUE(fm.insert().ok());
    }
    void TearDown() override
    {
        // The temporary folder is deleted with the fixture, after TearDown, so the shared setting
        // must not go on pointing to it.
        outbox::flagFolder().clear();
        m_key.removeKey();
        CrmTest::TearDown();
    }

    // Puts one mail straight into the Outbox and returns its OID. A null `html` adds no body part
    // at all, whereas an empty but non-null one would still add a part of size 0.
    QString addMail(const QString &subject, const QString &to, const QByteArray &html = "<p>Hello</p>")
    {
        abc::FileManager &fm = opened(Access_KM_PMBOXM(*ctx));
        KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(*ctx);
        fm.PRIMEFIELDS();
        // Kept in a local string because the body part needs the same value as its SOID, which
        // ties it to the mail.
        const QString oid = GV_CSYSTEM.GETOID(2).str();
        m.OID = oid;
        m.TYPE1 = "2";
        m.MAIL_FROM = "Alice <alice@example.com>";
        m.SUBJ = subject;
        m.TO_LIST = to;
        m.FOLDER_LOC = outboxNo;
        // Counted up so that no two mails of a test share a date: the first gets 80001, the second
        // 80002.
        m.REC_DATE = ++stamp;
        m.CHARSET = "utf-8";
        EXPECT_TRUE(fm.insert().ok());
        if (!html.isNull()) {
            abc::FileManager &pfm = opened(Access_KM_PMBOXF(*ctx));
            KM_PMBOXF_Record &p = KM_PMBOXF_RECORD(*ctx);
            pfm.clearBuffer();
            p.OID = GV_CSYSTEM.GETOID(2).str();
            p.SOID = oid;
            p.TYPE1 = "H";
            p.FILE_BLOB = html;
            p.BLOB_SIZE = std::uint32_t(html.size());
            EXPECT_TRUE(pfm.insert().ok());
        }
        return oid;
    }
    struct State {
        std::int32_t folder = 0;
        QString type;
        std::uint8_t claimed = 0;
    };
    // Reads the stored record afresh by its key, so the answer does not depend on what an earlier
    // call left in the buffer. A failed fetch is reported but does not stop the test.
    State state(const QString &oid)
    {
        abc::FileManager &fm = opened(Access_KM_PMBOXM(*ctx));
        fm.clearBuffer();
        KM_PMBOXM_RECORD(*ctx).OID = oid;
        EXPECT_TRUE(fm.fetch("PK_OID").ok());
        const KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(*ctx);
        return { m.FOLDER_LOC, m.TYPE1.str(), m.SYSTEM2 };
    }
    // Tries to open the flag just as another run would. The answer is saved before end() gives the
    // flag back, so asking does not block the next run.
    bool outboxFlagFree()
    {
        kmcrm::MailRunFlag probe(rt::EmailMapFlag::OutboxSend, true, QStringLiteral("busy"), flags.path());
        const bool free = probe.open() == kmcrm::MailRunFlag::Opened::Ready;
        probe.end();
        return free;
    }
    // Runs the events until no window of the run is left.
    void waitForWindows(const QString &name)
    {
        // The widget list is read anew on each pass, since windows vanish while events run. With
        // no such window it returns at once, so the run must be started first. Running out of time
        // is not reported here; the checks after the call have to show it.
        waitFor(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName() == name)
                        return false;
                return true;
            },
            30000);
    }
    QString shownErrorReport()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("ViewMailErrorQ3")
                && w->windowTitle() == QStringLiteral("Email send error")) {
                // The text is copied before the window is closed, because closing may destroy the
                // field. Closing it also keeps this report from being taken for that of a later
                // run.
                const QString text = w->findChild<QPlainTextEdit *>(QStringLiteral("ERRSTR"))->toPlainText();
                w->close();
                return text;
            }
        // An empty string stands for no report window.
        return QString();
    }

    QTemporaryDir flags;
    // The address in the last list is the one the server refuses; the tests expect its 5.1.1 reply
    // in the report.
    SmtpServer server { { SmtpServer::Mode::Plain, {}, { QStringLiteral("nobody@example.com") } } };
    SENDSMTPGRP smtp;
    std::int32_t outboxNo = 0;
    std::int32_t sentNo = 0;
    std::int32_t deletedNo = 0;
    std::int32_t stamp = 80000;
    rt::Registry m_key { QStringLiteral("Mail") };
};

TEST_F(Outbox, SendsFilesAndReportsEachMail)
{
    // Mails that fail stand before and between those that succeed, which shows that neither a
    // missing recipient nor a refusal ends the run.
    const QString blank = addMail(QStringLiteral("No one"), QStringLiteral("  "));
    const QString first = addMail(QStringLiteral("Refused one"), QStringLiteral("nobody@example.com"));
    const QString good = addMail(QStringLiteral("Offer"), QStringLiteral("bob@example.com"));
    const QString second = addMail(QStringLiteral("Refused two"), QStringLiteral("nobody@example.com"));
    // The null body leaves this mail without an "H" part; it still has to be sent and counted.
    const QString bare = addMail(QStringLiteral("No body"), QStringLiteral("carol@example.com"), QByteArray());

    ui::WindowContext mailbox;
    QStringList told;
    QObject::connect(&mailbox, &ui::WindowContext::userEvent, [&](int event, const QVariant &value) {
        if (event == 1153)
            told << value.toString();
    });
    // The callback posts to this context's thread number, so the OIDs arrive as events and not
    // during the call itself.
    const std::int32_t caller = mailbox.threadNo();
    const outbox::Outcome job = outbox::send(*ctx, *outbox::personalStore(*ctx, outboxNo, sentNo), smtp, nullptr,
        [caller](const QString &oid) { ui::WindowContext::post(caller, 1153, oid); });
    // send() has already returned, but the posted events reach `told` only while events are run.
    waitFor([&] { return told.size() == 2; }, 5000);

    EXPECT_EQ(job.sent, 2);
    EXPECT_EQ(job.notSent, 3);
    EXPECT_EQ(server.count(), 2);
    EXPECT_TRUE(server.mail(0).contains("Subject: Offer"));
    EXPECT_TRUE(server.mail(0).contains("text/html"));
    EXPECT_EQ(told, (QStringList { good, bare }));
    // Every entry starts with a line break, so three failed mails split into four pieces, the
    // first of them empty.
    const QStringList lines = job.report.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4) << job.report.toStdString();
    EXPECT_TRUE(lines[0].isEmpty());
    // The mail without recipient stays, and the report says why.
    EXPECT_EQ(lines[1], QStringLiteral("1) No one - The mail has no recipient. Enter an address in To:."));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2) Refused one - 5.1.1"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral("; "))) << lines[2].toStdString();
    // The numbers count failures, not mails: this was the fourth mail added but is the third
    // entry.
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("3) Refused two - 5.1.1"))) << lines[3].toStdString();

    const State sent = state(good);
    EXPECT_EQ(sent.folder, sentNo);
    // Mails are added with type "2"; filing in Sent Items changes the type along with the folder.
    EXPECT_EQ(sent.type, QStringLiteral("3"));
    EXPECT_EQ(sent.claimed, 0);
    for (const QString &oid : { blank, first, second }) {
        const State left = state(oid);
        EXPECT_EQ(left.folder, outboxNo);
        EXPECT_EQ(left.claimed, 0) << "a refused mail can be sent again";
    }
}

TEST_F(Outbox, AWrittenMailsFileIsKeptWithItSentFromWhereItsPathIsNotAndGoesWithIt)
{
    // Decides where the attachment's bytes can come from. With a database server they are kept
    // there under the mail's OID; without one the path is the only source, so the checks below
    // turn round.
    const bool onServer = !testsupport::testServerFile().isEmpty();
    const QString path = install() + QStringLiteral("own/price list.pdf");
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // The inner block closes the file, so its bytes are on disk before the mail is stored.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("pdf bytes");
    }
    composer::ComposedMail mail;
    mail.OID = QStringLiteral("WRITTEN");
    mail.TO_LIST = QStringLiteral("bob@example.com");
    mail.MAIL_FROM = QStringLiteral("Alice <alice@example.com>");
    mail.SUBJ = QStringLiteral("Prices");
    mail.charset = QStringLiteral("utf-8");
    mail.FOLDER_LOC = outboxNo;
    mail.FLAG1 = QStringLiteral("R");
    mail.html = QStringLiteral("<p>Attached</p>");
    mail.attachments = { path };
    ASSERT_TRUE(composer::storeComposedMail(*ctx, mailstore::PersonalStore, mail).ok());
    const std::vector<mailstore::Part> parts
        = mailstore::parts(*ctx, mailstore::PersonalStore, mail.OID, QStringLiteral("A"));
    // Fatal, because parts.front() below must not be called on an empty list.
    ASSERT_EQ(parts.size(), 1u);
    // Saved or forwarded, the part gives the file's bytes, not the empty blob it holds.
    QByteArray bytes;
    ASSERT_TRUE(mailstore::attachmentBytes(*ctx, mailstore::PersonalStore, parts.front(), bytes).ok());
    EXPECT_EQ(bytes, QByteArray("pdf bytes"));

    // Another workstation of the office: the path is not there, only the server has the bytes.
    if (onServer) {
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(mailstore::attachmentBytes(*ctx, mailstore::PersonalStore, parts.front(), bytes).ok());
        EXPECT_EQ(bytes, QByteArray("pdf bytes"));
    }
    const outbox::Outcome job = outbox::send(*ctx, *outbox::personalStore(*ctx, outboxNo, sentNo), smtp, nullptr);
    EXPECT_EQ(job.sent, 1) << job.report.toStdString();
    ASSERT_EQ(server.count(), 1);
    EXPECT_TRUE(server.mail(0).contains("price list.pdf"));
    // Attachments travel as base64, so "pdf bytes" appears in the message as cGRmIGJ5dGVz.
    EXPECT_TRUE(server.mail(0).contains(QByteArray("pdf bytes").toBase64()));

    // Deleted for good, the mail takes what was kept with it; the user's own file is never touched.
    const std::unique_ptr<kmdata::SharedFiles> kept = mailstore::attachmentFiles(*ctx, mailstore::PersonalStore);
    EXPECT_EQ(kept->exists(mail.OID, QStringLiteral("price list.pdf")), onServer);
    bool gone = false;
    // Deleting takes two calls: the first leaves the mail in existence with `gone` false, the
    // second removes it for good, and the kept file with it.
    ASSERT_TRUE(pmb::deleteMarkedMail(*ctx, mail.OID, deletedNo, gone).ok());
    EXPECT_FALSE(gone);
    ASSERT_TRUE(pmb::deleteMarkedMail(*ctx, mail.OID, deletedNo, gone).ok());
    EXPECT_TRUE(gone);
    EXPECT_FALSE(kept->exists(mail.OID, QStringLiteral("price list.pdf")));
    // With a server the test itself removed the file further up; without one it must have outlived
    // both deletions.
    EXPECT_EQ(QFile::exists(path), !onServer);
}

TEST_F(Outbox, TwoRunsOfOneOutboxSendEachMailOnce)
{
    QStringList oids;
    for (int i = 0; i < 8; ++i)
        oids << addMail(QStringLiteral("Mail %1").arg(i), QStringLiteral("bob@example.com"));
    outbox::Outcome a, b;
    auto runOne = [&](outbox::Outcome &job) {
        // Each thread opens its own context, so the two runs do not overwrite each other's record
        // buffers.
        abc::Context records(kmdata::registry());
        job = outbox::send(records, *outbox::personalStore(records, outboxNo, sentNo), smtp, nullptr);
    };
    std::thread first([&] { runOne(a); });
    std::thread second([&] { runOne(b); });
    // Both threads must have ended before `a` and `b` are read, as nothing else orders those
    // accesses.
    first.join();
    second.join();
    // How the mails divide depends on timing, 8 and 0 or 5 and 3, so only the sum is fixed. A mail
    // the other run took must not count as a failure either.
    EXPECT_EQ(a.sent + b.sent, 8);
    EXPECT_EQ(a.notSent + b.notSent, 0);
    EXPECT_EQ(server.count(), 8);
    for (const QString &oid : oids)
        EXPECT_EQ(state(oid).folder, sentNo);
}

TEST_F(Outbox, ARunByHandRefusesWhileAnotherSendsAndCancelFreesTheFlag)
{
    addMail(QStringLiteral("Offer"), QStringLiteral("bob@example.com"));
    {
        // Plays the other run by holding the flag in the same folder. The block ends its life
        // before the next start, which needs the flag free.
        kmcrm::MailRunFlag other(rt::EmailMapFlag::OutboxSend, true, QStringLiteral("busy"), flags.path());
        ASSERT_EQ(other.open(), kmcrm::MailRunFlag::Opened::Ready);
        ASSERT_TRUE(other.begin());
        // 0 means that no run was started; a started run returns its thread number, which is above
        // 0.
        EXPECT_EQ(SendStmpEmailOutboxPersonal(QStringLiteral("0"), QStringLiteral("0")), 0);
        EXPECT_EQ(messages.texts().last(),
            QStringLiteral(
                "Another receiving/sending email process is in progress.|Wait until that process is completed "
                "then try again."));
        EXPECT_TRUE(other.holds()) << "the other run keeps its flag";
        EXPECT_EQ(server.count(), 0);
    }

    // Cancelled at once: the flag is free again and the mail stays in the Outbox.
    const int thread = SendStmpEmailOutboxPersonal(QStringLiteral("0"), QStringLiteral("0"));
    ASSERT_GT(thread, 0);
    // The flag is already taken when the call returns, before this test has run any events.
    EXPECT_FALSE(outboxFlagFree());
    int cancelled = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("SendStmpEmailOutboxPersonal"))
            if (auto *cancel = w->findChild<QAbstractButton *>(QStringLiteral("Cancel"))) {
                cancel->click();
                ++cancelled;
            }
    EXPECT_EQ(cancelled, 1);
    waitForWindows(QStringLiteral("SendStmpEmailOutboxPersonal"));
    EXPECT_TRUE(outboxFlagFree());
    // The cancel may come when the first mail is already on its way, so none or one are both
    // right.
    EXPECT_LE(server.count(), 1);
}

TEST_F(Outbox, ARunByHandShowsItsErrorReportAndAnAutomaticOneTellsTheScheduler)
{
    addMail(QStringLiteral("Refused one"), QStringLiteral("nobody@example.com"));
    const QString good = addMail(QStringLiteral("Offer"), QStringLiteral("bob@example.com"));
    ASSERT_GT(SendStmpEmailOutboxPersonal(QStringLiteral("0"), QStringLiteral("0")), 0);
    waitForWindows(QStringLiteral("SendStmpEmailOutboxPersonal"));
    EXPECT_TRUE(shownErrorReport().contains(QStringLiteral("1) Refused one - 5.1.1")));
    // The good mail has left the Outbox, so the automatic run below finds just the refused one. It
    // fails again, which makes the missing report there meaningful.
    EXPECT_EQ(state(good).folder, sentNo);
    EXPECT_TRUE(outboxFlagFree());

    ui::WindowContext scheduler;
    int done = 0;
    QObject::connect(&scheduler, &ui::WindowContext::userEvent, [&](int event, const QVariant &) {
        if (event == 1156)
            ++done;
    });
    // The automatic run, started with "1", posts its event 1156 to this thread. The number is set
    // back to 0 below, before `scheduler` goes out of scope.
    GV_BCAST_MAIL_THREAD = scheduler.threadNo();
    ASSERT_GT(SendStmpEmailOutboxPersonal(QStringLiteral("1"), QStringLiteral("0")), 0);
    waitForWindows(QStringLiteral("SendStmpEmailOutboxPersonal"));
    // The window's end and the event are separate, so the event gets a wait of its own.
    waitFor([&] { return done > 0; }, 5000);
    GV_BCAST_MAIL_THREAD = 0;
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(shownErrorReport().isEmpty()) << "an automatic run shows no report";
}

} // namespace

namespace
{

// Nothing to send: by hand the platform's notice, silent in the automatic run.
TEST_F(Outbox, AnEmptyOutboxIsNoticedByHandOnly)
{
    // Counts over all messages of the test so far. That is why the silent run comes first: 0 after
    // it, then 1 after the run by hand.
    const auto notices = [&] {
        return messages.texts().count(QStringLiteral("There are no records available to process."));
    };
    ASSERT_GT(SendStmpEmailOutboxPersonal(QStringLiteral("1"), QStringLiteral("0")), 0);
    waitForWindows(QStringLiteral("SendStmpEmailOutboxPersonal"));
    EXPECT_EQ(notices(), 0);
    ASSERT_GT(SendStmpEmailOutboxPersonal(QStringLiteral("0"), QStringLiteral("0")), 0);
    waitForWindows(QStringLiteral("SendStmpEmailOutboxPersonal"));
    EXPECT_EQ(notices(), 1);
    EXPECT_TRUE(outboxFlagFree());
}

TEST_F(Outbox, WithDialUpSetARunByHandAsksWhenThereIsNoConnection)
{
    const QString offer = addMail(QStringLiteral("Offer"), QStringLiteral("bob@example.com"));
    GV_CKMOPTION.KMGRP.INTERNET_CONNECT = 1;
    // Replaces the real check, so the result does not depend on the network of the machine running
    // the test.
    dun::setReachabilityProbe([] { return dun::Reachability::Offline; });
    // The answer is laid down beforehand, because the question comes up while the run is under
    // way.
    messages.answer(rt::Button::No);
    ASSERT_GT(SendStmpEmailOutboxPersonal(QStringLiteral("0"), QStringLiteral("0")), 0);
    waitForWindows(QStringLiteral("SendStmpEmailOutboxPersonal"));
    // The probe and the option outlive the fixture's own members, so both are put back before the
    // checks.
    dun::setReachabilityProbe({});
    GV_CKMOPTION.KMGRP.INTERNET_CONNECT = 0;
    EXPECT_TRUE(messages.texts().contains(
        QStringLiteral("No internet connection.|Would you like to dial up to internet now.")));
    // Declining to dial does not cancel the run, and the loopback server can be reached without a
    // connection.
    EXPECT_EQ(state(offer).folder, sentNo) << "No: the run goes on";
}

} // namespace
