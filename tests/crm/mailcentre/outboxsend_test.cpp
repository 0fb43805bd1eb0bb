// The work-group Outbox send against a capturing SMTP server on loopback.
#include "objects/mail/msgrule.h"
#include "crm/mailcentre/outboxsend.h"
#include "tests/support/crmfixture.h"
#include "data/dictionary/tables/km_mexcl.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_mruld.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "platform/rt/date.h"
#include "platform/rt/sealed.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "smtpserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProcess>

using namespace kmdata;
using testsupport::SmtpServer;

namespace
{

// Tests the Outbox send from the stored mail to the bytes on the wire. Each test starts a local
// SMTP server, stores an account with its port, files mails in the Outbox and runs the send, then
// compares the outcome with what the server took and what the mail rows hold. The helpers share
// the record buffers of one context, so a row left in a buffer does not outlive the next helper
// call. The folder numbers read in SetUp decide where mail() files a message and where the tests
// look for it afterwards.
class OutboxSend : public testsupport::CrmTest
{
protected:
    std::int32_t outbox = 0;
    std::int32_t sentItems = 0;

    void SetUp() override
    {
        CrmTest::SetUp();
        // The seven file names are set before the managers below are opened, since an open table
        // would not follow a later change of its name.
        for (auto [var, name] : { std::pair { &GV3_FP_KM_WSVR, "km_wsvr.tps" }, { &GV3_FP_KM_MEXCL, "km_mexcl.tps" },
                 { &GV3_FP_KM_MRUL, "km_mrul.tps" }, { &GV3_FP_KM_MRULD, "km_mruld.tps" },
                 { &GV3_FP_KM_MFOLDER, "km_mfolder.tps" }, { &GV3_FP_KM_RECMAIL, "km_recmail.tps" },
                 { &GV3_FP_KM_RECMATH, "km_recmath.tps" } })
            *var = data() + QLatin1String(name);
        ASSERT_TRUE(rt::useSealingKey(install() + QStringLiteral("kestrova.key")));
        for (abc::FileManager *fm : { &Access_KM_WSVR(*ctx), &Access_KM_RECMAIL(*ctx), &Access_KM_RECMATH(*ctx) })
            opened(*fm);
        CMSGRULEOBJ rules(*ctx);
        ASSERT_EQ(rules.INIT(GV_CSYSTEM), 0);
        rules.CREATEDEFAULTFOLDERS();
        // The folder numbers are read after CREATEDEFAULTFOLDERS has run. mail() files by the
        // Outbox number, so a zero ends SetUp with a fatal failure and the test body does not run.
        outbox = rules.OUTBOX_FNO;
        sentItems = rules.SENTITEMS_FNO;
        ASSERT_NE(outbox, 0);
        // This is the ACC_NAME that account() stores; the two must stay equal for the send to find
        // its server.
        GV_CKMOPTION.UP.USERDEFEMAILACC = "Office";
    }

    // Stores the sending account. The port is the one the server really got, so the server must be
    // up before this is called.
    void account(quint16 port)
    {
        abc::FileManager &fm = Access_KM_WSVR(*ctx);
        KM_WSVR_Record &r = KM_WSVR_RECORD(*ctx);
        fm.PRIMEFIELDS();
        r.ACC_NAME = "Office";
        r.UPDATE_BY = "ALICE";
        r.SMTP_SERVER = "127.0.0.1";
        r.SMTP_PORT = port;
        ASSERT_TRUE(fm.insert().ok());
    }
    // Files one mail in the Outbox, dated 5 January 2026 at 9 hours and the given minute, with its
    // body and attachments as separate rows. Without html the body is a "T" part reading "Body of
    // " and the subject; with html it is an "H" part holding that text.
    void mail(const char *oid, const char *subject, const QString &to, int minute, const QString &html = {},
        const QStringList &attachments = {})
    {
        abc::FileManager &fm = Access_KM_RECMAIL(*ctx);
        KM_RECMAIL_Record &m = KM_RECMAIL_RECORD(*ctx);
        fm.clearBuffer();
        m.OID = oid;
        m.TYPE1 = "2";
        m.FOLDER_LOC = outbox;
        m.MAIL_FROM = "alice@kestrova.test";
        m.TO_LIST = to;
        m.SUBJ = subject;
        m.REC_DATE = rt::makeDate(2026, 1, 5);
        m.REC_TIME = rt::makeTime(9, minute);
        ASSERT_TRUE(fm.insert().ok());
        part(oid, html.isEmpty() ? "T" : "H", html.isEmpty() ? QStringLiteral("Body of ") + subject : html);
        for (const QString &a : attachments) {
            abc::FileManager &parts = Access_KM_RECMATH(*ctx);
            parts.clearBuffer();
            KM_RECMATH_RECORD(*ctx).OID = GV_CSYSTEM.GETOID(2);
            // SOID carries the OID of the mail and so ties the part to it; the part has an OID of
            // its own.
            KM_RECMATH_RECORD(*ctx).SOID = oid;
            KM_RECMATH_RECORD(*ctx).TYPE1 = "A";
            KM_RECMATH_RECORD(*ctx).FILE_ATTACH = a;
            ASSERT_TRUE(parts.insert().ok());
        }
    }
    void part(const char *oid, const char *type, const QString &text)
    {
        abc::FileManager &parts = Access_KM_RECMATH(*ctx);
        KM_RECMATH_Record &p = KM_RECMATH_RECORD(*ctx);
        parts.clearBuffer();
        p.OID = GV_CSYSTEM.GETOID(2);
        p.SOID = oid;
        p.TYPE1 = type;
        p.FILE_BLOB = text.toUtf8();
        // The size counts UTF-8 bytes and not characters, so it is taken from the converted blob:
        // "é" counts as 2.
        p.BLOB_SIZE = std::uint32_t(p.FILE_BLOB.size());
        ASSERT_TRUE(parts.insert().ok());
    }
    // Reads the mail again by its OID, so a test sees what the send left in the table. The record
    // is returned by value and stays as it is when the buffer is used again; a failed fetch is
    // reported, but the test goes on.
    KM_RECMAIL_Record stored(const char *oid)
    {
        abc::FileManager &fm = Access_KM_RECMAIL(*ctx);
        fm.clearBuffer();
        KM_RECMAIL_RECORD(*ctx).OID = oid;
        EXPECT_TRUE(fm.fetch("PK_OID").ok());
        return KM_RECMAIL_RECORD(*ctx);
    }
    // Writes a file into the installation folder and returns its path. The QFile closes when it
    // goes out of scope, so the bytes are on disk before the caller passes the path on.
    QString file(const QString &name, const QByteArray &bytes)
    {
        QFile f(install() + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
};

TEST_F(OutboxSend, AFailedMailStaysAndIsReportedWhileTheOthersGoToSentItems)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, { QStringLiteral("bob@two.test") } });
    ASSERT_TRUE(server.error().isEmpty()) << qPrintable(server.error());
    account(server.port());
    // A long recipient list goes whole.
    QStringList many;
    // The addresses run from reader0 to reader29. The envelope is checked for the last one, which
    // a shortened list would lose.
    for (int i = 0; i < 30; ++i)
        many << QStringLiteral("reader%1@many.test").arg(i);
    mail("M1", "First", many.join(QStringLiteral(", ")), 1);
    mail("M2", "Second", QStringLiteral("bob@two.test"), 2);
    mail("M3", "Third", QStringLiteral("carl@three.test"), 3);
    mail("M4", "No one", QStringLiteral("   "), 4);

    ui::Progress progress;
    const kmcrm::OutboxOutcome out = kmcrm::sendOutbox(*ctx, GV_CSYSTEM, &progress);
    // Of four mails two are sent and one is refused. M4 has only blanks as recipients and is
    // counted in neither number.
    EXPECT_EQ(out.sent, 2);
    EXPECT_EQ(out.notSent, 1);
    // Each failure starts with a line break and is numbered by its place among the failures:
    // Second is the second mail of the Outbox but entry 1. A single line break in the whole report
    // means a single entry.
    EXPECT_TRUE(out.report.startsWith(QStringLiteral("\r\n1) Second - "))) << qPrintable(out.report);
    EXPECT_EQ(out.report.count(QStringLiteral("\r\n")), 1);
    ASSERT_EQ(server.count(), 2);
    EXPECT_TRUE(server.envelope(0).contains("reader29@many.test"));

    // A sent mail changes its type from "2" to "3" and moves to Sent Items. Its date text is the
    // day of the send, not the stored 5 January, with English month names whatever the locale of
    // the machine.
    for (const char *oid : { "M1", "M3" }) {
        const KM_RECMAIL_Record m = stored(oid);
        EXPECT_EQ(m.TYPE1.str(), QStringLiteral("3"));
        EXPECT_EQ(m.FOLDER_LOC, sentItems);
        EXPECT_EQ(
            m.REC_DATE_STR.str(), QLocale::c().toString(rt::toQDate(rt::today()), QStringLiteral("MMMM d, yyyy")));
    }
    // The refused mail and the one without a recipient keep type and folder, so a later run finds
    // them again.
    for (const char *oid : { "M2", "M4" }) {
        const KM_RECMAIL_Record m = stored(oid);
        EXPECT_EQ(m.TYPE1.str(), QStringLiteral("2"));
        EXPECT_EQ(m.FOLDER_LOC, outbox);
    }
}

// The window by hand: its counters after one good and one refused mail; an empty Outbox gives the
// platform's notice by hand and nothing in the automatic run.
TEST_F(OutboxSend, TheWindowCountsSentAndFailedMailsAndAnEmptyOutboxIsNoticedByHand)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, { QStringLiteral("bob@two.test") } });
    ASSERT_TRUE(server.error().isEmpty()) << qPrintable(server.error());
    account(server.port());
    mail("M1", "Good", QStringLiteral("ann@one.test"), 1);
    mail("M2", "Refused", QStringLiteral("bob@two.test"), 2);

    rt::ScriptedMessages boxes;
    ui::ScriptedWindows windows;
    QStringList counters;
    const auto readCounters = [&](ui::WindowManager &w) {
        // The labels are read only when the run has ended; before that the counters could still be
        // on their way. A label that is not there adds "missing", which fails the comparison
        // instead of reading through a null pointer.
        static_cast<ui::ProcessWindow &>(w).waitFinished();
        for (const char *name : { "SEND", "NOTSEND", "PROGRESS_PCTTEXT" }) {
            auto *label = qobject_cast<QLabel *>(w.control(QString::fromLatin1(name)));
            counters << (label ? label->text() : QStringLiteral("missing"));
        }
    };
    windows.on(QStringLiteral("SendStmpEmailOutbox"), readCounters);
    SendStmpEmailOutbox(QStringLiteral("0"));
    // The counters are padded to four digits. The progress reaches 100% although one of the two
    // mails failed, because both were dealt with.
    EXPECT_EQ(counters, (QStringList { "0001", "0001", "100%" }));
    EXPECT_EQ(server.count(), 1);
    EXPECT_EQ(stored("M2").FOLDER_LOC, outbox);

    // Only the refused mail is left, and it has no recipient now.
    abc::FileManager &fm = Access_KM_RECMAIL(*ctx);
    // The stored row is fetched before TO_LIST is emptied, so the update writes the other fields
    // back as they were.
    fm.clearBuffer();
    KM_RECMAIL_RECORD(*ctx).OID = "M2";
    ASSERT_TRUE(fm.fetch("PK_OID").ok());
    KM_RECMAIL_RECORD(*ctx).TO_LIST = "";
    ASSERT_TRUE(fm.update().ok());
    // Looks through every box shown so far, not just the latest. The automatic run must therefore
    // be checked before the run by hand that brings the notice up.
    const auto noRecords = [&] {
        for (const rt::MessageRequest &m : boxes.shown())
            if (m.title == QStringLiteral("No Records")
                && m.text == QStringLiteral("There are no records available to process."))
                return true;
        return false;
    };
    // The scheduler's run opens on a context of its own and tells its end with the id it was given.
    ui::WindowContext scheduler;
    // Stays invalid until the event arrives, which is what the wait below tests.
    QVariant told;
    QObject::connect(&scheduler, &ui::WindowContext::userEvent, [&](int event, const QVariant &value) {
        if (event == 1156)
            told = value;
    });
    // Names the context that is to be told of the end, so it is set before the run starts. It is
    // set back to 0 once the wait is over.
    GV_BCAST_MAIL_THREAD = scheduler.threadNo();
    SendStmpEmailOutbox(QStringLiteral("1"), QStringLiteral("JOB-7"));
    QElapsedTimer clock;
    clock.start();
    // The event reaches the lambda through the event loop, so the loop is kept turning for up to
    // ten seconds. When nothing comes, the value stays invalid and the comparison with JOB-7
    // fails.
    while (!told.isValid() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    GV_BCAST_MAIL_THREAD = 0;
    EXPECT_EQ(told.toString(), QStringLiteral("JOB-7"));
    EXPECT_FALSE(noRecords()) << "the automatic run stays silent";
    SendStmpEmailOutbox(QStringLiteral("0"));
    EXPECT_TRUE(noRecords());
}

TEST_F(OutboxSend, OnlyLocalPictureFilesAreEmbedded)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << qPrintable(server.error());
    account(server.port());
    const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    const QString picture = file(QStringLiteral("logo.png"), png);
    // A local file like the logo, but no picture: being on this disk must not be enough for a file
    // to travel with the mail.
    const QString secret = file(QStringLiteral("secret.txt"), "TOP-SECRET-NOTES");
    mail("H1", "Pictures", QStringLiteral("ann@one.test"), 1,
        QStringLiteral(
            "<html><body><img src=\"file://%1\"><img src=\"file://%2\"><img src=\"http://example.test/a.png\">"
            "</body></html>")
            .arg(picture, secret),
        { file(QStringLiteral("terms.pdf"), "%PDF-1.4 terms") });
    const kmcrm::OutboxOutcome out = kmcrm::sendOutbox(*ctx, GV_CSYSTEM, nullptr);
    ASSERT_EQ(out.sent, 1);
    ASSERT_EQ(server.count(), 1);
    const QByteArray raw = server.mail(0);
    EXPECT_TRUE(raw.contains("cid:logo.png"));
    EXPECT_TRUE(raw.contains("terms.pdf"));
    EXPECT_FALSE(raw.contains("TOP-SECRET-NOTES"));
    // A mail part may be base64 encoded, where a search for the plain words finds nothing. The
    // file holds exactly this text, so an embedded copy would contain exactly this encoding.
    EXPECT_FALSE(raw.contains(QByteArray("TOP-SECRET-NOTES").toBase64()));
    EXPECT_TRUE(raw.contains("http://example.test/a.png"));
}

TEST_F(OutboxSend, ARunFindsTheOutboxHeldByAnotherRunAndSendsNothing)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << qPrintable(server.error());
    account(server.port());
    mail("B1", "Busy", QStringLiteral("ann@one.test"), 1);
    // A second context stands in for the other run. It fetches the row of the Outbox folder and
    // holds it, and the send takes that hold as its sign to stay away.
    abc::Context other(kmdata::registry());
    abc::FileManager &folders = opened(Access_KM_MFOLDER(other));
    folders.clearBuffer();
    KM_MFOLDER_RECORD(other).FOLDER_NO = outbox;
    ASSERT_TRUE(folders.fetch("PK_FOLDER_NO").ok());
    ASSERT_TRUE(folders.hold().ok());
    const kmcrm::OutboxOutcome out = kmcrm::sendOutbox(*ctx, GV_CSYSTEM, nullptr);
    EXPECT_TRUE(out.busy);
    EXPECT_EQ(server.count(), 0);
    EXPECT_EQ(stored("B1").FOLDER_LOC, outbox);
    // Once the hold is released the same mail goes out, so the busy run left it ready to send.
    ASSERT_TRUE(folders.release().ok());
    EXPECT_EQ(kmcrm::sendOutbox(*ctx, GV_CSYSTEM, nullptr).sent, 1);
}

TEST_F(OutboxSend, TwoRunsStartedTogetherInTwoProcessesSendEachMailOnce)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << qPrintable(server.error());
    account(server.port());
    for (int i = 0; i < 8; ++i)
        mail(qPrintable(QStringLiteral("P%1").arg(i)), "Together", QStringLiteral("ann%1@one.test").arg(i), i);
    // From here on mail() and stored() cannot be used, as they work through this context.
    ctx.reset(); // the runs are the other processes
    QProcess first;
    QProcess second;
    // Both processes are started before either is waited for; otherwise the second would begin
    // only after the first had emptied the Outbox.
    for (QProcess *p : { &first, &second })
        p->start(QStringLiteral(KM_OUTBOX_HELPER), { install(), data() });
    int sent = 0;
    for (QProcess *p : { &first, &second }) {
        // waitForFinished() also returns false for a process that has already ended, so the state
        // is asked as well.
        ASSERT_TRUE(p->waitForFinished(60000) || p->state() == QProcess::NotRunning);
        const QString out = QString::fromUtf8(p->readAllStandardOutput()).trimmed();
        // A helper that stops early with code 2 or 3 prints nothing and is caught here.
        ASSERT_TRUE(out.startsWith(QStringLiteral("sent "))) << qPrintable(out);
        sent += out.section(u' ', 1, 1).toInt();
    }
    // How the eight mails are shared out does not matter, 8 and 0 is as good as 5 and 3. A mail
    // sent twice would raise the sum and the server's count above eight.
    EXPECT_EQ(sent, 8);
    EXPECT_EQ(server.count(), 8);
}

} // namespace
