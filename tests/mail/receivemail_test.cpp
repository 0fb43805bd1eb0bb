// The POP3 receive against dovecot on loopback: storing, duplicates, deletion on the server only of
// what was stored, the rules and their actions, TLS.
#include "tests/support/crmfixture.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_mexcl.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_mruld.h"
#include "data/dictionary/tables/km_msch.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/dictionary/tables/km_pmboxd.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_recmsrc.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "data/framestatus.h"
#include "data/kmoption.h"
#include "data/sharedfiles.h"
#include "mail/kmpost.h"
#include "mail/objects/personalmailbox.h"
#include "mail/receive/receivemail.h"
#include "objects/mail/mailfolders.h"
#include "objects/mail/msgrule.h"
#include "platform/rt/messages.h"
#include "platform/rt/registry.h"
#include "platform/rt/sealed.h"
#include "platform/rt/text.h"

#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/services/dialup.h"
#include "pop3server.h"
#include "platform/store/backend.h"
#include "tests/support/rawsql.h"
#include <QApplication>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>

#include <QElapsedTimer>
#include <QThread>

#include <thread>

#include <unistd.h>

namespace
{

using namespace kmdata;
using testsupport::Pop3Server;

// Builds one raw message with CRLF line ends. The body follows a blank line, and the To and Date
// headers are the same for every call. An empty messageId leaves the Message-ID header out
// altogether, which is how the duplicate tests get a mail without an id. The subject goes in as
// given, so a non-ASCII one has to be passed already encoded.
QByteArray mail(const QByteArray &from, const QByteArray &subject, const QByteArray &messageId = {},
    const QByteArray &body = "Hello.\r\n", const QByteArray &extra = {})
{
    QByteArray m = "From: " + from + "\r\nTo: office@example.com\r\nSubject: " + subject
        + "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n";
    if (!messageId.isEmpty())
        m += "Message-ID: <" + messageId + ">\r\n";
    // Each header line already ends in CRLF, so the single CRLF here makes the blank line that
    // ends the headers. That is why `extra` has to consist of whole header lines, each with its
    // own CRLF: without the last one, the blank line would be missing and the body would be read
    // as headers.
    return m + extra + "\r\n" + body;
}

// Fixture for one account on one POP3 server. A test delivers raw mails to `server`, adjusts
// `account` or adds rules, calls receive(), and then compares the two stores with what is left on
// the server. GoogleTest builds a new fixture for each test, so server, account and results start
// fresh.
class Receive : public testsupport::CrmTest
{
protected:
    // Points the file paths of the mail tables into this test's own folders before a test opens
    // them. The work-group tables lie under data(), the personal mailbox and sys_ano1 under
    // install(). The account is filled last because it needs the port of the running server.
    void SetUp() override
    {
        CrmTest::SetUp();
        const QString d = data();
        GV3_FP_KM_RECMAIL = d + QStringLiteral("km_recmail.tps");
        GV3_FP_KM_RECMATH = d + QStringLiteral("km_recmath.tps");
        GV3_FP_KM_RECMSRC = d + QStringLiteral("km_recmsrc.tps");
        GV3_FP_KM_CTML = d + QStringLiteral("km_ctml.tps");
        GV3_FP_KM_MFOLDER = d + QStringLiteral("km_mfolder.tps");
        GV3_FP_KM_MRUL = d + QStringLiteral("km_mrul.tps");
        GV3_FP_KM_MRULD = d + QStringLiteral("km_mruld.tps");
        GV3_FP_KM_MEXCL = d + QStringLiteral("km_mexcl.tps");
        GV3_FP_KM_MAILDTL = d + QStringLiteral("km_maildtl.tps");
        GV3_FP_KM_MSG = d + QStringLiteral("km_msg.tps");
        GV3_FP_KM_MSGDTL = d + QStringLiteral("km_msgdtl.tps");
        GV3_FP_KM_MSCH = d + QStringLiteral("km_msch.tps");
        GV3_FP_SYS_ANO = d + QStringLiteral("sys_ano.tps");
        GV3_FP_SYS_ANO1 = install() + QStringLiteral("sys_ano1.tps");
        // The three personal mailbox paths below lead into this folder, so it is made first.
        // Unlike the other paths they carry no extension, and the write-failure test has to name
        // these tables by file name, mbxb and mbxd.
        QDir().mkpath(install() + QStringLiteral("mbox/"));
        GV3_FP_KM_PMBOXM = install() + QStringLiteral("mbox/mbox");
        GV3_FP_KM_PMBOXF = install() + QStringLiteral("mbox/mbxb");
        GV3_FP_KM_PMBOXD = install() + QStringLiteral("mbox/mbxd");
        // The user whose rules apply. rule() stores its rules under the same OID unless told
        // otherwise, so a change here without one there would leave the default rules belonging to
        // someone else.
        GV_CSYSTEM.UP.OID = "ALICE-OID";
        GV_CKMOPTION.KMGRP.FILEATTACHMENTPATH = install() + QStringLiteral("attach/");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
        account.server = QStringLiteral("127.0.0.1");
        account.port = server.port();
        account.user = QStringLiteral("ann");
        account.password = QStringLiteral("s3cret");
        // Default for the tests: both stores, and deletion on the server once stored. Tests about
        // mail left on the server or about a single store change these two fields before they call
        // receive().
        account.deleteMsg = true;
        account.saveTo = IncomingSaveTo::WorkGroupAndPersonal;
    }

    // Does one complete run with a Receiver of its own and returns whether the run was cancelled,
    // not whether it succeeded: a run that met errors still returns false. Failures have to be
    // read from `errors`, which is copied out together with the counters because the Receiver ends
    // with this call. Both are replaced on each call, so after several receives they describe the
    // last one.
    bool receive(
        const std::atomic<bool> *cancel = nullptr, std::function<void(const mailreceive::Counters &)> hook = {})
    {
        // The first argument is "1" here, while the tests of a receive by hand pass "0". There a
        // server error becomes a question through `ask`; here it would have nobody to ask.
        mailreceive::Receiver r(*ctx, QStringLiteral("1"), QString());
        r.settings.caFile = server.caFile();
        r.progress = hook;
        const bool cancelled = r.run(account, cancel);
        errors = r.errors;
        counters = r.counters;
        return cancelled;
    }

    // A rule of the user: conditions (code, words) and actions (code, folder, words, addr).
    struct Cond {
        // The code selects what is tested. In the tests below, 1 finds its words in the subject
        // regardless of case, and 6 compares the size in kilobytes. The last two fields go to
        // MATCH_WHOLE and WORD_FOUND and keep their defaults throughout.
        int code;
        const char *words;
        int whole = 0;
        int found = 1;
    };
    // What the other fields mean depends on the code. As the tests use them: 1 files the mail in
    // `folder`, 2 stores a copy there as well, 3 drops it, 4 replies with the template named in
    // `words`, 5 makes a forward job, 6 leaves it undownloaded, 7 adds the sender to the list in
    // `addr`, and 9 starts the program in `words` with the arguments in `addr`.
    struct Act {
        // Not explicit and with defaults from the second argument on, so that a test can write { 6
        // } or { 1, 55 } inside the braces of a rule() call.
        Act(int c, int f = 0, const QString &w = QString(), const QString &a = QString())
            : code(c)
            , folder(f)
            , words(w)
            , addr(a)
        {
        }
        int code;
        int folder;
        QString words;
        QString addr;
    };
    // Writes one rule record and then one detail record per condition and action, tied to the rule
    // by SOID. The rules have to be in place before receive() is called. An ASSERT in here leaves
    // only this method: the test is marked failed but its body goes on.
    void rule(
        int seq, std::initializer_list<Cond> conds, std::initializer_list<Act> acts, const char *user = "ALICE-OID")
    {
        abc::FileManager &rfm = opened(Access_KM_MRUL(*ctx));
        abc::FileManager &dfm = opened(Access_KM_MRULD(*ctx));
        KM_MRUL_Record &r = KM_MRUL_RECORD(*ctx);
        KM_MRULD_Record &d = KM_MRULD_RECORD(*ctx);
        // PRIMEFIELDS comes before the assignments in each insert of this fixture, so nothing it
        // puts into the record buffer can replace the values the test sets.
        rfm.PRIMEFIELDS();
        // The user is part of the key, so rule 1 of ALICE-OID and rule 1 of BOB-OID can stand side
        // by side: RULE1ALICE-OID and RULE1BOB-OID.
        r.OID = QStringLiteral("RULE%1%2").arg(seq).arg(QString::fromLatin1(user));
        r.USER_OID = user;
        r.SEQ = rt::Dec<11, 0>(seq);
        r.RULES_NAME = r.OID.str();
        r.SYSTEM2 = 1;
        ASSERT_TRUE(rfm.insert().ok());
        // Fills the fields conditions and actions share; the caller sets the rest and inserts. It
        // reads the rule's OID from the record buffer, which must still hold the rule inserted
        // above. The detail key is rule, type and code, for example RULE1ALICE-OIDC1, so two
        // conditions with the same code in one rule would get the same key.
        auto add = [&](const char *type, int code) {
            d.SOID = r.OID;
            d.OID = r.OID.str() + QString::fromLatin1(type) + QString::number(code);
            d.REC_TYPE = type;
            d.STAT = 1;
            d.PRO_TYPE = std::int16_t(code);
        };
        for (const Cond &c : conds) {
            dfm.PRIMEFIELDS();
            add("C", c.code);
            d.WORDS = c.words;
            d.MATCH_WHOLE = std::uint8_t(c.whole);
            d.WORD_FOUND = std::uint8_t(c.found);
            ASSERT_TRUE(dfm.insert().ok());
        }
        for (const Act &a : acts) {
            dfm.PRIMEFIELDS();
            add("A", a.code);
            d.FOLDER_LOC = a.folder;
            d.WORDS = a.words;
            d.ADDR = a.addr;
            ASSERT_TRUE(dfm.insert().ok());
        }
    }

    // Reads the whole table in key order and returns the subjects sorted, so that expectations do
    // not depend on the generated keys. `subj` must be a reference into the record buffer of the
    // same table as `fm`: each next() refills that buffer, and the loop sees the new subject
    // through the reference. The walk leaves the buffer changed, which some tests make use of.
    std::vector<QString> subjects(abc::FileManager &fm, const rt::Text<255> &subj)
    {
        std::vector<QString> out;
        opened(fm);
        fm.set(fm.info().keyIndex("PK_OID"));
        while (fm.next().ok())
            out.push_back(subj.str());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<QString> workgroup() { return subjects(Access_KM_RECMAIL(*ctx), KM_RECMAIL_RECORD(*ctx).SUBJ); }
    std::vector<QString> personal() { return subjects(Access_KM_PMBOXM(*ctx), KM_PMBOXM_RECORD(*ctx).SUBJ); }

    // Stores an account as a table record, for the tests that load it or start the receive through
    // KMPOST instead of filling `account` themselves. It also sets the table's path, so it has to
    // run before storedAccount(). Called twice with different names it gives two accounts, which
    // the test with the unreachable server needs.
    void officeAccount(quint16 port, const char *name = "Office")
    {
        GV3_FP_KM_WSVR = data() + QStringLiteral("km_wsvr.tps");
        abc::FileManager &fm = opened(Access_KM_WSVR(*ctx));
        KM_WSVR_Record &w = KM_WSVR_RECORD(*ctx);
        fm.PRIMEFIELDS();
        w.ACC_NAME = name;
        w.UPDATE_BY = "ALICE";
        w.STAT = "I";
        w.POP3_SERVER = "127.0.0.1";
        w.POP3_PORT = port;
        w.POP3_USER = "ann";
        w.DELETE_MSG = 1;
        w.SYSTEM2 = std::uint8_t(IncomingSaveTo::WorkGroup);
        // The password is sealed under the key in force at this moment. A test that wants it
        // unreadable switches the key afterwards.
        ASSERT_TRUE(w.POP3_PASSWORD.seal(QStringLiteral("s3cret")));
        ASSERT_TRUE(fm.insert().ok());
    }
    // The account as the receive loads it, with its "Incoming email save to" stored as `saveTo`.
    mailreceive::Account storedAccount(std::uint8_t saveTo)
    {
        // Takes the first record in key order, so the test should have stored exactly one account.
        // The record is then loaded through CMAILSVROBJ and accountOf() rather than built by hand,
        // so the way from the stored code to `saveTo` and the opening of the password are covered
        // too.
        abc::FileManager &fm = opened(Access_KM_WSVR(*ctx));
        fm.set(fm.info().keyIndex("PK_OID"));
        EXPECT_TRUE(fm.next().ok());
        KM_WSVR_RECORD(*ctx).SYSTEM2 = saveTo;
        EXPECT_TRUE(fm.update().ok());
        CMAILSVROBJ servers(*ctx);
        servers.INIT(GV_CSYSTEM);
        servers.LOADSERVERS(3);
        EXPECT_EQ(servers.MAILSVRQ.size(), 1u);
        // The size check above does not stop the method, so an empty queue must not be indexed
        // here; the fixture's own account stands in for it.
        return servers.MAILSVRQ.empty() ? account : mailreceive::accountOf(servers, 0);
    }
    // The stored attachment files of the work-group mails: the attachment folder's, or on the server
    // the names the mails' database keeps.
    QStringList attachmentFiles() const
    {
        // The same tests run against two kinds of storage. With files, the attachments lie in the
        // folder set in FILEATTACHMENTPATH; with a database server, their names are read from
        // km_shfile.
        if (!store::serverPlace(data()))
            return QDir(install() + QStringLiteral("attach")).entryList(QDir::Files);
        const QString names = testsupport::rawValue(
            data(), QStringLiteral("SELECT string_agg(NAME, '/') FROM km_shfile WHERE KIND = 'attachment'"));
        // Splitting an empty string would give a list with one empty name, and the tests that
        // expect no attachment would then see one.
        QStringList out = names.isEmpty() ? QStringList() : names.split(u'/');
        out.sort();
        return out;
    }
    // Runs the event loop until the receive has ended and its windows are gone.
    void waitForTheReceive(const std::function<void()> &look)
    {
        // Waits until the thread variable is back to 0 and no top-level widget is left, calling
        // `look` on every pass so that a test can note or close windows that exist only for a
        // while. After 20 seconds it gives up without reporting a failure, so callers that care
        // check GV_RECEIVE_MAIL_THREAD themselves. A window that nobody closes uses up the whole
        // time.
        QElapsedTimer clock;
        clock.start();
        while ((GV_RECEIVE_MAIL_THREAD != 0 || !QApplication::topLevelWidgets().isEmpty()) && clock.elapsed() < 20000) {
            QApplication::processEvents();
            look();
            QThread::msleep(10);
            // Widgets released with deleteLater() go only when this event is delivered, and
            // processEvents() called outside a running event loop does not do that. Without the
            // line, closed windows would stay in topLevelWidgets() and hold the loop until its
            // time is up.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    Pop3Server server;
    mailreceive::Account account;
    // Set by receive() only. Tests that run a Receiver of their own or go through KMPOST have to
    // look at that Receiver or at the windows instead.
    QString errors;
    mailreceive::Counters counters;
};

TEST_F(Receive, StoresBothSidesWithPartsAndDeletesWhatWasStored)
{
    // A mail with a text body, an html body and an attachment, under an encoded subject that has
    // to come out as Präfung. The attachment's file name tries to climb out of its folder with
    // both kinds of slashes and has a line break inside it. Its content is base64 for hello, which
    // is compared again further down.
    server.deliver(mail("Ann <ann@example.com>", "=?utf-8?B?UHLDpGZ1bmc=?=", "one@example.com",
        "--b\r\nContent-Type: text/plain\r\n\r\nPlain body\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>Html</p>\r\n"
        "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
        "filename=\"../../x\\\\..\\\\evil\r\n.sh\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n--b--\r\n",
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n"));
    server.deliver(mail("bob@example.com", "Only html", "two@example.com", "<b>x</b>\r\n",
        "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"));
    EXPECT_FALSE(receive());
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    EXPECT_EQ(workgroup(), (std::vector<QString> { QStringLiteral("Only html"), QStringLiteral("Präfung") }));
    EXPECT_EQ(personal().size(), 2u);
    EXPECT_EQ(counters.checked, 2);
    EXPECT_EQ(server.count(), 0) << "both stored, both deleted";

    // The attachment's hostile name became a safe base name inside the attachment folder.
    const QStringList files = attachmentFiles();
    // Fatal, because the checks below index the first entry. On a database server a slash in the
    // stored name would also show here, since attachmentFiles() splits the names at slashes and
    // would return more than one.
    ASSERT_EQ(files.size(), 1);
    EXPECT_FALSE(files.at(0).contains(u'/'));
    EXPECT_FALSE(files.at(0).startsWith(u'.'));
    EXPECT_FALSE(files.at(0).contains(u'\r'));
    // Counts the stored parts by type over both mails and keeps the key and file name of the
    // attachment. They are copied inside the loop because the next next() overwrites the record
    // buffer they come from.
    std::map<QString, int> types;
    QString attachedTo, attachedAs;
    abc::FileManager &pfm = opened(Access_KM_RECMATH(*ctx));
    pfm.set(pfm.info().keyIndex("PK_OID"));
    while (pfm.next().ok()) {
        ++types[KM_RECMATH_RECORD(*ctx).TYPE1.str()];
        if (KM_RECMATH_RECORD(*ctx).TYPE1.str() == u"A") {
            attachedTo = KM_RECMATH_RECORD(*ctx).SOID.str();
            attachedAs = rt::clip(KM_RECMATH_RECORD(*ctx).FILE_ATTACH.str());
        }
    }
    // H is there twice because both mails have an html body, T once because the second mail has no
    // plain text, and A once for the single attachment.
    EXPECT_EQ(types, (std::map<QString, int> { { "A", 1 }, { "H", 2 }, { "T", 1 }, { "W", 2 } }));
    // The stored file is read back under the name the mail's part gives, and goes with the mail.
    QByteArray attached;
    ASSERT_TRUE(kmcrm::mailAttachments(*ctx)->get(attachedTo, attachedAs, attached).ok());
    EXPECT_EQ(attached, QByteArray("hello"));
    // Deleting the mail has to take its attachment file along, so the listing checked next must be
    // empty.
    ASSERT_TRUE(kmcrm::deleteMailForGood(*ctx, attachedTo));
    EXPECT_TRUE(attachmentFiles().isEmpty());

    // The six personal folders, numbered 1 to 6, and the counters of Inbox-General.
    CPERSONALMAILBOX box(*ctx);
    // Gives the folder number fields their values, so it has to come before LOADFOLDER, which is
    // handed one of them.
    box.INITFOLDERS();
    EXPECT_EQ(std::vector<int>({ box.INBOX_FNO, box.INBOX_CONTACT_FNO, box.OUTBOX_FNO, box.SENTITEMS_FNO,
                  box.DELETEDITEMS_FNO, box.DRAFTS_FNO }),
        std::vector<int>({ 1, 2, 3, 4, 5, 6 }));
    box.LOADFOLDER(box.INBOX_FNO);
    // Both mails are in the general inbox because neither sender belongs to a contact.
    // ContactMailGoesToInboxContactsAndListsOnce shows the other case.
    EXPECT_EQ(box.MAILBOXQ.size(), 2u);
}

TEST_F(Receive, EachIncomingSaveToChoiceStoresWhereTheAccountFormSays)
{
    officeAccount(server.port());
    // The codes as the account form stores them.
    struct Case {
        std::uint8_t stored;
        const char *choice;
        bool workgroup;
        bool personal;
    };
    // The choice 0 has to stay last: receive() replaces `errors` on each run, and the check after
    // the loop expects the message of the run without an inbox.
    const Case cases[] = {
        { 1, "Work group and personal inbox", true, true },
        { 2, "Personal inbox", false, true },
        { 3, "work group inbox", true, false },
        { 0, "no choice", false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice);
        // Each case has its own subject because the stores keep the mails of the earlier cases; a
        // plain count of the records would mix them up.
        const QString subject = QStringLiteral("To ") + QString::fromLatin1(c.choice);
        server.deliver(mail("ann@example.com", subject.toLatin1(), QByteArray::number(c.stored) + "@x"));
        account = storedAccount(c.stored);
        receive();
        // Exactly one match is wanted, so a mail stored twice fails just like one that is missing.
        const auto holds = [&](const std::vector<QString> &subjects) {
            return std::count(subjects.begin(), subjects.end(), subject) == 1;
        };
        EXPECT_EQ(holds(workgroup()), c.workgroup);
        EXPECT_EQ(holds(personal()), c.personal);
        EXPECT_EQ(server.count(), c.workgroup || c.personal ? 0 : 1) << "deleted once stored, else left";
    }
    EXPECT_EQ(errors, QStringLiteral("\r\n1) Incoming email save to: no inbox chosen for ann. The mail is left on the server."));
}

// A POP3 password sealed under another workstation's key: the run names the account and the
// reason, and does not log in without the password.
TEST_F(Receive, APasswordThisWorkstationCannotOpenIsNamedAndNothingIsFetched)
{
    // The order matters: seal the password under the installation's key, switch to another key,
    // and only then load the account. Loaded before the switch, the password would still open.
    officeAccount(server.port());
    server.deliver(mail("ann@example.com", "Waiting", "w@x"));
    QTemporaryDir station;
    ASSERT_TRUE(rt::useSealingKey(station.filePath(QStringLiteral("kestrova.key"))));
    account = storedAccount(2);
    EXPECT_FALSE(receive());
    // The installation's key is put back before the results are checked, so nothing after the
    // receive works with the foreign key.
    ASSERT_TRUE(rt::useSealingKey(install() + QStringLiteral("kestrova.key")));
    EXPECT_EQ(errors,
        QStringLiteral("\r\n1) The POP3 password of the mail account \"Office\" cannot be opened (the installation key "
                       "of this workstation is not the one that sealed it: import the office's key)."));
    // The mail is still on the server and the personal store is empty, although the account was
    // set to personal and deletes what it stores.
    EXPECT_EQ(server.count(), 1);
    EXPECT_TRUE(personal().empty());
}

TEST_F(Receive, AttachmentFilesComeOnlyWithAStoredMailAndTheMailGoesOnlyWhenEveryStoreHasIt)
{
    // The subject doubles as the Message-ID, so Report becomes Report@x. Mails with different
    // subjects are therefore never taken for duplicates of each other.
    auto withAttachment = [](const QByteArray &subject) {
        return mail("ann@example.com", subject, subject + "@x",
            "--b\r\nContent-Type: text/plain\r\n\r\nSee the report.\r\n--b\r\nContent-Type: application/pdf\r\n"
            "Content-Disposition: attachment; filename=\"report.pdf\"\r\n\r\nPDF\r\n--b--\r\n",
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n");
    };
    // A work-group store that refuses the mail.
    opened(Access_KM_RECMAIL(*ctx));
    // Until allowWrites() the work-group store cannot take the mail, while the personal one can.
    // Three receives of the same mail follow. With the work group alone nothing is stored; with
    // both, only the personal store has it; once writes are allowed, the work group gets it too.
    // Only after the third may the server lose the mail.
    failWrites("km_recmail");
    server.deliver(withAttachment("Report"));

    account.saveTo = IncomingSaveTo::WorkGroup;
    receive();
    EXPECT_TRUE(errors.contains(QStringLiteral("Unable to save email received (workgroup)."))) << errors.toStdString();
    EXPECT_TRUE(attachmentFiles().isEmpty()) << "stored nowhere, so no file";
    EXPECT_EQ(server.count(), 1);

    account.saveTo = IncomingSaveTo::WorkGroupAndPersonal;
    receive();
    EXPECT_EQ(personal().size(), 1u);
    EXPECT_EQ(server.count(), 1) << "not in the work group yet";

    allowWrites("km_recmail");
    receive();
    EXPECT_EQ(workgroup().size(), 1u);
    // Still one: the personal store already had the mail from the second receive, so the third
    // adds it to the work group only.
    EXPECT_EQ(personal().size(), 1u);
    EXPECT_EQ(server.count(), 0);

    // A receive killed the moment a file of its mail appears: every file belongs to a stored mail.
    server.deliver(withAttachment("Killed"));
    // The file of the first mail is still there, so the watcher waits for the number to change
    // rather than for a first file.
    const qsizetype before = attachmentFiles().size();
    // EXPECT_EXIT runs this block in a child process. A second thread polls the attachment files
    // and ends the process at once when a new one shows up. _exit() skips destructors and exit
    // handlers, so nothing is closed or tidied, as with a real kill. If receive() finishes before
    // the watcher notices, the last line gives the same exit code. The parent then inspects what
    // the child left in the stores.
    EXPECT_EXIT(
        {
            std::thread watch([&] {
                while (attachmentFiles().size() == before)
                    QThread::usleep(100);
                ::_exit(7);
            });
            watch.detach();
            receive();
            ::_exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    QStringList recorded;
    // Adds the attachment names of one store to `recorded`. `part` is taken by reference because
    // it is the record buffer itself: a copy would keep showing the same part on every pass.
    auto partsOf = [&](abc::FileManager &fm, const auto &part) {
        opened(fm);
        fm.set(fm.info().keyIndex("PK_OID"));
        while (fm.next().ok())
            if (part.TYPE1 == "A")
                recorded << part.FILE_ATTACH.str().trimmed();
    };
    partsOf(Access_KM_RECMATH(*ctx), KM_RECMATH_RECORD(*ctx));
    partsOf(Access_KM_PMBOXF(*ctx), KM_PMBOXF_RECORD(*ctx));
    // Shows that the child got far enough to write a file. Without this the loop below could pass
    // without having tested anything new.
    EXPECT_GT(attachmentFiles().size(), before);
    for (const QString &file : attachmentFiles())
        EXPECT_TRUE(recorded.contains(file)) << file.toStdString();
}

// A part, a contact link or the folder's counter that cannot be written fails the whole mail: it is
// not kept without its body, and it stays on the server for the next receive.
TEST_F(Receive, AWriteThatFailsInsideAStoreKeepsTheMailOnTheServer)
{
    // Each case blocks one kind of write inside a store: the part records of the work group, the
    // part records of the personal mailbox, and the update of the personal folder's counter. In
    // the last one the failing write is an UPDATE, so blocking inserts would not reach it.
    const struct {
        const char *table;
        const char *event;
        IncomingSaveTo saveTo;
        const char *shown;
    } cases[] = {
        { "km_recmath", "INSERT", IncomingSaveTo::WorkGroup, "Unable to save email received (workgroup)." },
        // The personal mailbox's tables are named by their files (mbox/mbxb, mbox/mbxd).
        { "mbxb", "INSERT", IncomingSaveTo::Personal, "Unable to save email received (personal mail box)." },
        { "mbxd", "UPDATE", IncomingSaveTo::Personal, "Unable to save email received (personal mail box)." },
    };
    opened(Access_KM_RECMATH(*ctx));
    opened(Access_KM_PMBOXF(*ctx));
    opened(Access_KM_PMBOXD(*ctx));
    // Delivered once for all cases. Each failed receive has to leave it on the server, otherwise
    // the next case would have nothing to receive.
    server.deliver(mail("ann@example.com", "Body", "body@x", "The text.\r\n"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        // ... in a database of their own.
        const QString folder = c.saveTo == IncomingSaveTo::Personal ? install() + QStringLiteral("mbox/") : QString();
        errors.clear();
        account.saveTo = c.saveTo;
        failWrites(c.table, c.event, "1", folder);
        receive();
        EXPECT_TRUE(errors.contains(QLatin1String(c.shown))) << errors.toStdString();
        // Neither store may show the mail, not even its header record: a record left behind would
        // make the next receive take the mail for stored and delete it.
        EXPECT_TRUE(workgroup().empty());
        EXPECT_TRUE(personal().empty());
        EXPECT_EQ(server.count(), 1);
        allowWrites(c.table, c.event, folder);
    }
    // With all writes allowed again, the same mail goes into both stores and only now leaves the
    // server. The failed attempts left nothing behind that would make it look like a duplicate.
    account.saveTo = IncomingSaveTo::WorkGroupAndPersonal;
    receive();
    EXPECT_EQ(workgroup().size(), 1u);
    EXPECT_EQ(personal().size(), 1u);
    EXPECT_EQ(server.count(), 0);
}

TEST_F(Receive, AnAccountWithoutUserNameSaysSoAndEachRunNumbersItsErrorsFromOne)
{
    account.user.clear();
    // The second run has to start again at 1. Each receive() has its own Receiver, and the
    // numbering belongs to that object's error list.
    for (int run = 0; run < 2; ++run) {
        receive();
        EXPECT_EQ(errors, QStringLiteral("\r\n1) No POP Mail user name for server 127.0.0.1.")) << "run " << run;
    }
}

TEST_F(Receive, ContactMailGoesToInboxContactsAndListsOnce)
{
    abc::FileManager &afm = opened(Access_HV_MADDR(*ctx));
    HV_MADDR_Record &a = HV_MADDR_RECORD(*ctx);
    // The contact C1 has the same address in two records. Linking once per matching address would
    // give four links for the two mails; two are expected.
    for (const char *kind : { "EMAIL1", "EMAIL2" }) {
        afm.PRIMEFIELDS();
        a.OID = QStringLiteral("ADDR-") + QString::fromLatin1(kind);
        a.SOID = "C1";
        a.TYPE1 = kind;
        a.SRC_MODULE = "MCR";
        a.E_ADDRESS = "ann@example.com";
        ASSERT_TRUE(afm.insert().ok());
    }
    server.deliver(mail("Ann <ann@example.com>", "first", "c1@x"));
    server.deliver(mail("Ann <ann@example.com>", "second", "c2@x"));
    server.deliver(mail("other@example.com", "third", "c3@x"));
    // The links carry the working date the user set, not the clock's.
    const rt::Date working = GV_CSYSTEM.KM.SYSDT;
    // Forty days back, so a link stamped with the clock's date cannot match by accident.
    GV_CSYSTEM.KM.SYSDT = rt::today() - 40;
    receive();
    // Puts the real working date back and keeps the changed one for the comparison in a single
    // step. It comes before the checks, so they run with the normal date.
    const rt::Date set = std::exchange(GV_CSYSTEM.KM.SYSDT, working);
    EXPECT_EQ(count(Access_KM_CTML(*ctx)), 2) << "one link per contact and mail";
    abc::FileManager &links = opened(Access_KM_CTML(*ctx));
    links.set(links.info().keyIndex("PK_OID"));
    while (links.next().ok())
        EXPECT_EQ(KM_CTML_RECORD(*ctx).DATE_UPDATED, set);
    CPERSONALMAILBOX box(*ctx);
    box.INITFOLDERS();
    box.LOADFOLDER(box.INBOX_CONTACT_FNO);
    // The first two mails only; the third comes from an address no contact has.
    EXPECT_EQ(box.MAILBOXQ.size(), 2u);
    box.LOADCONTACTMAIL(QStringLiteral("C1"));
    ASSERT_EQ(box.CONTACTMBQ.size(), 2u);
    EXPECT_EQ(box.CONTACTMBQ.at(0).FROM.str(), QStringLiteral("ann@example.com"));
    box.SETSORTFIELD(1, 3);
    EXPECT_EQ(box.CONTACTMBQ.at(0).SORT_FIELD.str(), QStringLiteral("ANN"));
}

TEST_F(Receive, AttachmentsUpToTheLimitAndBodiesAreKeptWhole)
{
    account.saveTo = IncomingSaveTo::WorkGroup;
    // One attachment of exactly `size` bytes before encoding. The limit is tested on the decoded
    // content, as the two sizes below show, although base64 makes the transferred part about a
    // third larger.
    auto part = [](const char *name, int size) -> QByteArray {
        return QByteArray(
                   "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"")
            + name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + QByteArray(size, 'z').toBase64() + "\r\n";
    };
    QByteArray longText;
    for (int i = 0; i < 10000; ++i)
        longText += QByteArray(58, 'a') + "\r\n"; // 600000 bytes
    // The two attachments differ by one byte: 2048000 is kept and 2048001 is left out. Leaving one
    // out must not cost the mail its body or its other attachment.
    server.deliver(mail("ann@example.com", "big parts", "big@x",
        "--b\r\nContent-Type: text/plain\r\n\r\n" + longText + part("fits.bin", 2048000) + part("over.bin", 2048001)
            + "--b--\r\n",
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n"));
    receive();
    ASSERT_EQ(workgroup().size(), 1u);
    // Reads the record buffer as workgroup() left it. This works because exactly one mail is
    // stored, which the line above makes sure of.
    EXPECT_EQ(KM_RECMAIL_RECORD(*ctx).FILE_ATTACH, 1);
    std::map<QString, quint32> sizes;
    abc::FileManager &pfm = opened(Access_KM_RECMATH(*ctx));
    pfm.set(pfm.info().keyIndex("PK_OID"));
    // The key is the part type followed by the file name, as in Afits.bin. The text body has no
    // file name, so its key is just T.
    while (pfm.next().ok())
        sizes[KM_RECMATH_RECORD(*ctx).TYPE1.str() + KM_RECMATH_RECORD(*ctx).FILE_ATTACH.str()]
            = KM_RECMATH_RECORD(*ctx).BLOB_SIZE;
    EXPECT_EQ(sizes[QStringLiteral("Afits.bin")], 2048000u);
    EXPECT_EQ(sizes.count(QStringLiteral("Aover.bin")), 0u);
    // The text is 10000 lines of 60 bytes, 600000 in all. The last CRLF before a MIME boundary
    // belongs to the boundary, so a correct reader may return 599998, hence the minus 2.
    EXPECT_GE(sizes[QStringLiteral("T")], 600000u - 2) << "the text is not cut at 512000";
}

TEST_F(Receive, AForwardedMessageAndALaterTextAreAttachmentsAndAnEmptyPictureIsLeftOut)
{
    account.saveTo = IncomingSaveTo::WorkGroup;
    // Four parts: the text body, a forwarded message, a second text and a picture without content.
    // Neither attachment brings a file name, so the receiver has to make one: the forwarded
    // message is named after its own subject and the second text becomes part.txt.
    server.deliver(mail("ann@example.com", "Fwd: offer", "fwd@x",
        "--b\r\nContent-Type: text/plain\r\n\r\nSee below.\r\n"
        "--b\r\nContent-Type: message/rfc822\r\n\r\nFrom: bob@example.com\r\nSubject: The offer\r\n\r\nTen boxes.\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nSecond text.\r\n"
        "--b\r\nContent-Type: image/png\r\nContent-ID: <empty>\r\n\r\n--b--\r\n",
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n"));
    receive();
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    ASSERT_EQ(workgroup().size(), 1u);
    // There are two attachments and the value is still 1, so this field is a flag and not a count.
    EXPECT_EQ(KM_RECMAIL_RECORD(*ctx).FILE_ATTACH, 1);
    std::map<QString, QByteArray> parts;
    abc::FileManager &pfm = opened(Access_KM_RECMATH(*ctx));
    pfm.set(pfm.info().keyIndex("PK_OID"));
    while (pfm.next().ok())
        parts[KM_RECMATH_RECORD(*ctx).TYPE1.str() + KM_RECMATH_RECORD(*ctx).FILE_ATTACH.str()]
            = KM_RECMATH_RECORD(*ctx).FILE_BLOB;
    EXPECT_EQ(parts[QStringLiteral("T")].trimmed(), QByteArray("See below."));
    EXPECT_TRUE(parts[QStringLiteral("AThe offer.eml")].contains("Subject: The offer"));
    EXPECT_TRUE(parts[QStringLiteral("AThe offer.eml")].contains("Ten boxes."));
    EXPECT_EQ(parts[QStringLiteral("Apart.txt")].trimmed(), QByteArray("Second text."));
    // The empty picture must not appear as a part of type E.
    for (const auto &[key, data] : parts)
        EXPECT_FALSE(key.startsWith(u'E')) << key.toStdString();
    QStringList files = attachmentFiles();
    // sort() compares character codes, which puts the capital T before the small p. A folder
    // listing may ignore case and return them the other way round.
    files.sort();
    EXPECT_EQ(files, (QStringList { "The offer.eml", "part.txt" }));
}

TEST_F(Receive, DuplicatesAreStoredOnceAndStillDeleted)
{
    account.deleteMsg = false;
    // Without a Message-ID the receiver has to recognise this mail on the second run by something
    // else in its headers.
    server.deliver(mail("ann@example.com", "No id"));
    const QByteArray longId = QByteArray(120, 'k');
    // Both ids start with the same 120 characters and differ only at the 121st. A comparison cut
    // at 100 characters would take the second mail for the first and store two mails instead of
    // three.
    server.deliver(mail("ann@example.com", "Long one", longId + "1@x"));
    server.deliver(mail("ann@example.com", "Long two", longId + "2@x"));
    receive();
    receive();
    EXPECT_EQ(workgroup().size(), 3u) << "the long keys differ after their first 100 characters";
    EXPECT_EQ(personal().size(), 3u);
    EXPECT_EQ(server.count(), 3);
    account.deleteMsg = true;
    // Nothing new is stored in this run, yet all three mails are deleted: being found in every
    // store the account names counts the same as having just been stored.
    receive();
    EXPECT_EQ(workgroup().size(), 3u);
    EXPECT_EQ(server.count(), 0) << "a mail found stored already is deleted";
}

// A mail left on the server is downloaded only while a store the account names lacks it: the
// duplicate test reads the headers. A mail found stored is still deleted when the account says so.
TEST_F(Receive, MailLeftOnTheServerIsDownloadedOnlyWhileAStoreLacksIt)
{
    account.deleteMsg = false;
    account.saveTo = IncomingSaveTo::Personal;
    server.deliver(mail("ann@example.com", "With id", "kept@x"));
    server.deliver(mail("ann@example.com", "No id"));
    receive();
    // The argument goes up by one with each receive, and the result adds up over all of them. It
    // is 2 after the first, 4 after the second because the work group still lacked both mails, and
    // stays 4 from then on.
    EXPECT_EQ(server.retrieved(1), 2);
    EXPECT_EQ(personal().size(), 2u);
    account.saveTo = IncomingSaveTo::WorkGroupAndPersonal;
    receive();
    EXPECT_EQ(server.retrieved(2), 4) << "the work-group store lacked both";
    EXPECT_EQ(workgroup().size(), 2u);
    receive();
    EXPECT_EQ(server.retrieved(3), 4) << "both stores hold both: nothing downloaded";
    // Mails found stored already still count as checked, although none was downloaded in this run.
    EXPECT_EQ(counters.checked, 2);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    account.deleteMsg = true;
    receive();
    EXPECT_EQ(server.retrieved(4), 4);
    EXPECT_EQ(server.count(), 0);
    EXPECT_EQ(workgroup().size(), 2u);
    EXPECT_EQ(personal().size(), 2u);
}

TEST_F(Receive, CancelAndAKilledReceiverDeleteNothing)
{
    for (int i = 0; i < 3; ++i)
        server.deliver(mail("ann@example.com", "Mail " + QByteArray::number(i), QByteArray::number(i) + "@x"));
    std::atomic<bool> cancel { false };
    // The progress hook sets the flag once the second mail is counted, and the run stops before
    // the third. The two mails that were stored stay on the server too, even though the account
    // deletes: a cancelled run takes its deletions back.
    EXPECT_TRUE(receive(&cancel, [&](const mailreceive::Counters &c) { cancel = c.checked >= 2; }));
    EXPECT_EQ(workgroup().size(), 2u);
    EXPECT_EQ(server.count(), 3) << "RSET before QUIT";

    // The child process dies at the third mail, when the server may already have been told to
    // delete. POP3 carries out deletions only after QUIT, so a connection that just breaks off
    // leaves every mail in place.
    EXPECT_EXIT(
        {
            receive(nullptr, [](const mailreceive::Counters &c) {
                if (c.checked >= 3)
                    ::_exit(7);
            });
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(server.count(), 3) << "no QUIT, no deletion";
}

TEST_F(Receive, RulesChooseWhatIsDownloadedStoredAndDeleted)
{
    // Five mails follow. INVOICE matches in spite of its case and is filed; skipme is not
    // downloaded; dropme is downloaded and deleted without being stored; keepme matches a rule
    // without actions and is stored nowhere; notmine matches only a rule of another user and is
    // received as usual. That makes four checked, two stored and two left.
    rule(1, { { 1, "invoice" }, { 3, "billing" } }, { { 1, 55 } });
    rule(2, { { 1, "skipme" } }, { { 6 } });
    rule(3, { { 1, "dropme" } }, { { 3 } });
    rule(4, { { 1, "keepme" } }, {});
    rule(1, { { 1, "notmine" } }, { { 3 } }, "BOB-OID");
    server.deliver(mail("someone@example.com", "Your INVOICE", "a@x"));
    server.deliver(mail("x@example.com", "please skipme", "b@x"));
    server.deliver(mail("x@example.com", "please dropme", "c@x"));
    server.deliver(mail("x@example.com", "please keepme", "d@x"));
    server.deliver(mail("x@example.com", "notmine", "e@x"));
    receive();
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    EXPECT_EQ(counters.checked, 4) << "the skipped mail is never downloaded";
    EXPECT_EQ(workgroup(), (std::vector<QString> { QStringLiteral("Your INVOICE"), QStringLiteral("notmine") }));
    // Left: skipme (not downloaded) and keepme (matched, stored nowhere, so not deleted).
    EXPECT_EQ(server.count(), 2);
}

TEST_F(Receive, ACopyRuleStoresTheMailInItsFolderAndTheInboxOnce)
{
    account.deleteMsg = false;
    // The mail has to be kept on the server here, so that the second receive meets both copies and
    // must recognise them.
    rule(1, { { 1, "copy" } }, { { 2, 88 } });
    server.deliver(mail("ann@example.com", "copy me", "cp@x"));
    receive();
    receive();
    std::vector<int> folders;
    abc::FileManager &fm = opened(Access_KM_RECMAIL(*ctx));
    fm.set(fm.info().keyIndex("PK_OID"));
    while (fm.next().ok())
        folders.push_back(KM_RECMAIL_RECORD(*ctx).FOLDER_LOC);
    // Sorted so that the copy, in folder 88, is second and the inbox with its smaller number
    // first.
    std::sort(folders.begin(), folders.end());
    ASSERT_EQ(folders.size(), 2u) << "the second receive finds both stored";
    EXPECT_EQ(folders.at(1), 88);
    EXPECT_EQ(personal().size(), 1u);
}

TEST_F(Receive, SizeRuleCountsWholeKilobytes)
{
    rule(1, { { 6, "10" } }, { { 1, 77 } });
    // LIST sizes count the server's own line ends; the headers here make up the difference.
    const QByteArray head = mail("ann@example.com", "big", "big@x", QByteArray());
    // Fills the mail up to an exact size: the header block is measured first and the body makes up
    // the rest. 10 KB are 10240 bytes, so this mail is one byte over the limit and the next one
    // exactly on it.
    server.deliver(head + QByteArray(10241 - head.size(), 'x'));
    const QByteArray edge = mail("ann@example.com", "edge", "edge@x", QByteArray());
    server.deliver(edge + QByteArray(10240 - edge.size(), 'x'));
    server.deliver(mail("ann@example.com", "small", "small@x", QByteArray()));
    receive();
    abc::FileManager &fm = opened(Access_KM_RECMAIL(*ctx));
    KM_RECMAIL_Record &r = KM_RECMAIL_RECORD(*ctx);
    std::map<QString, int> folderOf;
    fm.set(fm.info().keyIndex("PK_OID"));
    while (fm.next().ok())
        folderOf[r.SUBJ.str()] = r.FOLDER_LOC;
    EXPECT_EQ(folderOf[QStringLiteral("big")], 77) << "10241 bytes are over 10 KB";
    EXPECT_NE(folderOf[QStringLiteral("small")], 77);
    EXPECT_NE(folderOf[QStringLiteral("edge")], 77) << "10240 bytes are not";
}

TEST_F(Receive, ExcludedSendersGoToDeletedItemsAndListActionsAddOnce)
{
    abc::FileManager &ex = opened(Access_KM_MEXCL(*ctx));
    ex.PRIMEFIELDS();
    KM_MEXCL_RECORD(*ctx).E_ADDRESS = "spam.example";
    ASSERT_TRUE(ex.insert().ok());
    // The excluded sender's subject contains the word as well, so the single contact expected
    // below also shows that this rule added nothing for that mail.
    rule(1, { { 1, "join" } }, { { 7, 0, QString(), QStringLiteral("LIST-1") } });
    server.deliver(mail("x@SPAM.example", "join us", "s@x"));
    server.deliver(mail("\"New Person\" <new@example.com>", "join", "j1@x"));
    server.deliver(mail("\"New Person\" <new@example.com>", "join again", "j2@x"));
    receive();
    // Two mails from the same new person: one contact, one address and one list entry, all made
    // for the first mail and found again for the second.
    EXPECT_EQ(count(Access_KM_CONTACT(*ctx)), 1);
    EXPECT_EQ(count(Access_HV_MADDR(*ctx)), 1);
    EXPECT_EQ(count(Access_KM_MAILDTL(*ctx)), 1);
    EXPECT_EQ(KM_CONTACT_RECORD(*ctx).NAME1.str(), QStringLiteral("New Person"));
    // The first contact of the contact series, not an id beside it.
    EXPECT_EQ(KM_CONTACT_RECORD(*ctx).ID_NO.str(), QStringLiteral("000001"));
    EXPECT_EQ(count(Access_KM_CTML(*ctx)), 2) << "both mails are linked to the new contact";
    abc::FileManager &fm = opened(Access_KM_RECMAIL(*ctx));
    KM_RECMAIL_Record &r = KM_RECMAIL_RECORD(*ctx);
    CMSGRULEOBJ rules(*ctx);
    rules.INIT(GV_CSYSTEM);
    // Run for the folder numbers it gives the object: DELETEDITEMS_FNO is compared with each
    // mail's folder below.
    rules.CREATEDEFAULTFOLDERS();
    fm.set(fm.info().keyIndex("PK_OID"));
    int deleted = 0;
    // The comparison adds 1 for each mail in the deleted items; only the excluded sender's may be
    // there.
    while (fm.next().ok())
        deleted += r.FOLDER_LOC == rules.DELETEDITEMS_FNO;
    EXPECT_EQ(deleted, 1);
}

TEST_F(Receive, ExternalProgramGetsItsArgumentsWithoutAShell)
{
    // The file name holds a semicolon, a space and a command substitution. A shell would take it
    // apart; started directly, the program gets it as one argument because of the quotes around it
    // in the rule.
    const QString marker = install() + QStringLiteral("a;b $(id)");
    rule(1, { { 1, "run" } }, { { 9, 0, QStringLiteral("/usr/bin/touch"), u'"' + marker + u'"' } });
    // A program given without a path is refused and reported. The mail itself is stored all the
    // same, so a failed action does not lose it.
    rule(2, { { 1, "relative" } }, { { 9, 0, QStringLiteral("touch"), QStringLiteral("x") } });
    server.deliver(mail("ann@example.com", "run it", "r@x"));
    server.deliver(mail("ann@example.com", "relative", "q@x"));
    receive();
    // The program may still be running when receive() returns, so the file is waited for, up to 50
    // times 20 ms.
    for (int i = 0; i < 50 && !QFile::exists(marker); ++i)
        QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(marker)) << "one argument, taken literally";
    EXPECT_TRUE(errors.contains(QStringLiteral("the program could not be started: touch"))) << errors.toStdString();
    EXPECT_EQ(workgroup().size(), 2u);
}

TEST_F(Receive, RepliesGoToOneCheckedAddressAndSkipAutomaticMail)
{
    abc::FileManager &tfm = opened(Access_KM_MSG(*ctx));
    KM_MSG_Record &t = KM_MSG_RECORD(*ctx);
    tfm.PRIMEFIELDS();
    // The rule finds the template by MSG_NAME, not by its key: the words of the action below are
    // Thanks. The second rule names a template that does not exist and has to end in an error
    // message.
    t.OID = "TPL1";
    t.SRC_MODULE = "MCR";
    t.MSG_NAME = "Thanks";
    t.SUBJ = "We got it";
    t.FROM_NAME = "Office";
    t.FROM_ADDR = "office@example.com";
    t.BODY_TEXT = "Thank you.";
    ASSERT_TRUE(tfm.insert().ok());
    // The account's own address. The fifth mail comes from it, and answering that one would be the
    // start of a mail loop.
    account.email = QStringLiteral("office@example.com");
    rule(1, { { 1, "order" } }, { { 4, 0, QStringLiteral("Thanks") } });
    rule(2, { { 1, "missing" } }, { { 4, 0, QStringLiteral("Gone") } });
    // Only this mail is answered, and at its Reply-To address rather than at the sender's. The
    // next four must stay unanswered, each for its own reason: bulk precedence, an automatic
    // reply, an empty return path and the account's own address.
    server.deliver(mail("ann@example.com", "order 1", "o1@x", "x\r\n", "Reply-To: Sales <sales@example.com>\r\n"));
    server.deliver(mail("list@example.com", "order 2", "o2@x", "x\r\n", "Precedence: bulk\r\n"));
    server.deliver(mail("bot@example.com", "order 3", "o3@x", "x\r\n", "Auto-Submitted: auto-replied\r\n"));
    server.deliver(mail("bounce@example.com", "order 4", "o4@x", "x\r\n", "Return-Path: <>\r\n"));
    server.deliver(mail("Office <office@example.com>", "order 5", "o5@x"));
    server.deliver(mail("ann@example.com", "missing", "o6@x"));
    receive();
    abc::FileManager &fm = opened(Access_KM_RECMAIL(*ctx));
    KM_RECMAIL_Record &r = KM_RECMAIL_RECORD(*ctx);
    QStringList replies;
    fm.set(fm.info().keyIndex("PK_OID"));
    // Replies lie in the same table as the received mails and are told apart by TYPE1, so the
    // total below is six plus one.
    while (fm.next().ok())
        if (r.TYPE1 == "2")
            replies << r.TO_LIST.str() + u'|' + r.SUBJ.str();
    EXPECT_EQ(replies, QStringList { QStringLiteral("sales@example.com|We got it") });
    EXPECT_TRUE(errors.contains(QStringLiteral("Auto respond messsage not found."))) << errors.toStdString();
    EXPECT_EQ(workgroup().size(), 7u) << "six received mails and the reply";
}

TEST_F(Receive, ForwardJobCopiesTheAttachmentsForItsTemplate)
{
    rule(1, { { 1, "fwd" } }, { { 5, 0, QString(), QString() } });
    {
        abc::FileManager &dfm = opened(Access_KM_MRULD(*ctx));
        KM_MRULD_Record &d = KM_MRULD_RECORD(*ctx);
        // rule() has no argument for OID1, so it is set afterwards. The loop changes every action
        // in the table, so it has to run before the second rule is added; that one is meant to
        // have no list.
        dfm.set(dfm.info().keyIndex("PK_OID"));
        while (dfm.next().ok())
            if (d.REC_TYPE == "A") {
                d.OID1 = "LIST-9";
                ASSERT_TRUE(dfm.update().ok());
            }
    }
    rule(2, { { 1, "tocontact" } }, { { 5, 1, QString(), QString() } });
    const QByteArray attachments
        = "--b\r\nContent-Type: text/plain\r\n\r\nSee both.\r\n"
          "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n\r\nA\r\n"
          "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
          "filename=\"b.pdf\"\r\n\r\nB\r\n--b--\r\n";
    server.deliver(mail("ann@example.com", "fwd this", "f@x", attachments,
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n"));
    server.deliver(mail("ann@example.com", "tocontact", "g@x"));
    receive();
    // Only the first rule makes a job. The second wants to forward to a contact's address, but no
    // contact is set up here, so it ends in the error checked at the end.
    EXPECT_EQ(count(Access_KM_MSCH(*ctx)), 1);
    // Copies, not references: the buffers are used again below, and the job and the template have
    // to stay comparable.
    const KM_MSCH_Record job = KM_MSCH_RECORD(*ctx);
    EXPECT_EQ(job.SCH_TYPE.str(), QStringLiteral("B02"));
    EXPECT_EQ(job.OID1.str(), QStringLiteral("LIST-9"));
    EXPECT_EQ(count(Access_KM_MSG(*ctx)), 1);
    const KM_MSG_Record tpl = KM_MSG_RECORD(*ctx);
    EXPECT_EQ(job.OID2, tpl.OID);
    EXPECT_EQ(tpl.SUBJ.str(), QStringLiteral("Fwd:fwd this"));
    // The job names the stored mail.
    abc::FileManager &fm = opened(Access_KM_RECMAIL(*ctx));
    // The key is put into the record buffer first, and fetch() then looks up the record that has
    // it.
    KM_RECMAIL_RECORD(*ctx).OID = job.OID3;
    EXPECT_TRUE(fm.fetch(fm.info().keyIndex("PK_OID")).ok());
    abc::FileManager &dfm = opened(Access_KM_MSGDTL(*ctx));
    dfm.set(dfm.info().keyIndex("PK_OID"));
    int copies = 0;
    while (dfm.next().ok()) {
        // The path names a copy made for the template, with the template's OID in its file name,
        // so each of the two attachments has to exist as a file of its own.
        const QString path = KM_MSGDTL_RECORD(*ctx).FILE_ATTACH.str();
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).fileName().contains(tpl.OID.str()));
        ++copies;
    }
    EXPECT_EQ(copies, 2);
    EXPECT_TRUE(errors.contains(QStringLiteral("Unable to retrieve email address for forward message rule. ")))
        << errors.toStdString();
}

TEST_F(Receive, CommandThirteenReceivesTheUsersAccountsBehindItsWindow)
{
    officeAccount(server.port());
    rt::Registry key(QStringLiteral("Mail"));
    // The receive started by KMPOST makes its own Receiver, which the test cannot reach, so the
    // server's CA file is passed through the registry.
    key.setValue(QStringLiteral("Pop3CaFile"), server.caFile());
    server.deliver(mail("ann@example.com", "by command", "cmd@x"));

    mailreceive::installReceiveEmailStarter();
    GV_RECEIVE_MAIL_THREAD = 0;
    KMPOST(QStringLiteral("0"), QString(), 13);
    EXPECT_NE(GV_RECEIVE_MAIL_THREAD, 0);
    bool shown = false;
    // The window is gone by the time the wait ends, so its being visible is noted on each pass and
    // kept.
    waitForTheReceive([&] {
        for (QWidget *window : QApplication::topLevelWidgets())
            shown = shown || (window->objectName() == QStringLiteral("ReceiveEmailProcess") && window->isVisible());
    });
    // The registry entry and the starter outlive the fixture, so both are taken back before the
    // checks.
    key.remove(QStringLiteral("Pop3CaFile"));
    setReceiveEmailStarter({});
    EXPECT_TRUE(shown);
    EXPECT_EQ(GV_RECEIVE_MAIL_THREAD, 0);
    EXPECT_EQ(workgroup(), std::vector<QString> { QStringLiteral("by command") });
    EXPECT_TRUE(personal().empty()) << "save mode 0: the work group only";
    EXPECT_EQ(server.count(), 0);
}

// "Receive mail" by hand without an account to receive from says why: none at all, or none of the
// user's accounts ticked to check incoming mail.
TEST_F(Receive, ByHandWithoutAnAccountThatChecksMailTheMessageSaysWhich)
{
    mailreceive::installReceiveEmailStarter();
    // Starts a receive with the command for one by hand and returns the texts of the message boxes
    // it raised. The scripted boxes live until the wait is over, so that no real box opens and
    // blocks the test.
    const auto receiveByHand = [&] {
        rt::ScriptedMessages boxes;
        GV_RECEIVE_MAIL_THREAD = 0;
        KMPOST(QStringLiteral("0"), QString(), 13);
        waitForTheReceive([] {});
        QStringList texts;
        for (const auto &box : boxes.shown())
            texts << box.text;
        return texts;
    };
    // Set here because officeAccount() has not run yet; the table is empty, which is the case of
    // no account at all.
    GV3_FP_KM_WSVR = data() + QStringLiteral("km_wsvr.tps");
    EXPECT_EQ(receiveByHand(), QStringList { QStringLiteral("No mail server defined.") });
    officeAccount(server.port());
    abc::FileManager &fm = opened(Access_KM_WSVR(*ctx));
    fm.set(fm.info().keyIndex("PK_OID"));
    ASSERT_TRUE(fm.next().ok());
    // officeAccount() stores "I", the ticked state. The account still exists, so the message has
    // to be the other one.
    KM_WSVR_RECORD(*ctx).STAT = "X"; // as the account form stores the box unticked
    ASSERT_TRUE(fm.update().ok());
    server.deliver(mail("ann@example.com", "waiting", "w@x"));
    EXPECT_EQ(receiveByHand(),
        QStringList { QStringLiteral("No mail account is set to check incoming mail.|Tick \"Check for incoming mail "
                                     "using this account\" in an account under E-mail > Mail servers.") });
    setReceiveEmailStarter({});
    EXPECT_EQ(server.count(), 1);
}

// A loopback port that nothing listens on.
quint16 closedPort()
{
    // Port 0 lets the system choose a free port. The probe closes when the function returns, so
    // nothing listens there any longer and a connection is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// By hand, a server error is a question, not a line of the error list; the run says it starts.
TEST_F(Receive, AnInteractiveRunAsksAfterAServerErrorInsteadOfListingIt)
{
    QStringList status;
    // The writer holds a reference to the local list, so it has to be taken away again at the end
    // of the test, before the list is gone.
    setFrameStatusWriter([&](const QString &text) { status << text; });
    struct Case {
        quint16 port;
        const char *password;
        const char *starts;
        const char *ends;
    };
    const Case cases[] = {
        { closedPort(), "s3cret", "An error occurred receiving the emails.|POP Mail server not found.|127.0.0.1|",
            "||Do you want to continue receiving mail?" },
        { server.port(), "wrong", "An error occurred receiving the email.|",
            "|Function name: Open|-ERR [AUTH] Authentication failed.|||Do you want to continue receiving mail?" },
    };
    for (const Case &c : cases) {
        account.port = c.port;
        account.password = QString::fromLatin1(c.password);
        // With "0" and an `ask` callback the error goes to the callback once and the error list
        // stays empty; run() still returns false, since nobody cancelled.
        mailreceive::Receiver r(*ctx, QStringLiteral("0"), QString());
        r.settings.caFile = server.caFile();
        QStringList asked;
        r.ask = [&](const QString &question) { asked << question; };
        status.clear();
        EXPECT_FALSE(r.run(account));
        ASSERT_EQ(asked.size(), 1) << c.starts;
        EXPECT_TRUE(asked[0].startsWith(QString::fromLatin1(c.starts))) << asked[0].toStdString();
        EXPECT_TRUE(asked[0].endsWith(QString::fromLatin1(c.ends))) << asked[0].toStdString();
        EXPECT_TRUE(r.errors.isEmpty()) << r.errors.toStdString();
        EXPECT_EQ(status.value(0), QStringLiteral("Initializing email receiving..."));
    }
    setFrameStatusWriter({});
}

// Through the dispatcher: the first account's server is gone and the user answers No; the next
// account is still received and no error window follows.
TEST_F(Receive, ByHandAServerErrorIsAskedAndTheNextAccountIsStillReceived)
{
    // Two accounts: the first points to a port where nobody listens, the second to the real
    // server.
    officeAccount(closedPort(), "Attic");
    officeAccount(server.port());
    rt::Registry key(QStringLiteral("Mail"));
    key.setValue(QStringLiteral("Pop3CaFile"), server.caFile());
    server.deliver(mail("ann@example.com", "after the question", "q@x"));
    rt::ScriptedMessages boxes;
    // No means not to dial or stop anything in detail; here it answers the question after the
    // error, and the run goes on with the next account.
    boxes.answer(rt::Button::No);

    mailreceive::installReceiveEmailStarter();
    GV_RECEIVE_MAIL_THREAD = 0;
    KMPOST(QStringLiteral("0"), QString(), 13);
    bool errorWindow = false;
    waitForTheReceive([&] {
        for (QWidget *window : QApplication::topLevelWidgets())
            errorWindow = errorWindow || window->windowTitle() == QStringLiteral("Email receive error");
    });
    key.remove(QStringLiteral("Pop3CaFile"));
    setReceiveEmailStarter({});
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(boxes.shown()[0].text.startsWith(
        QStringLiteral("An error occurred receiving the emails.|POP Mail server not found.|127.0.0.1|")))
        << boxes.shown()[0].text.toStdString();
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("Information Window"));
    EXPECT_FALSE(errorWindow);
    EXPECT_EQ(workgroup(), std::vector<QString> { QStringLiteral("after the question") });
}

// A dial-up user without a connection is asked before the run and before each account; No goes on,
// Yes opens the dial-up window and receives nothing.
TEST_F(Receive, ByHandADialUpUserWithoutAConnectionIsAskedFirst)
{
    officeAccount(server.port());
    rt::Registry key(QStringLiteral("Mail"));
    key.setValue(QStringLiteral("Pop3CaFile"), server.caFile());
    server.deliver(mail("ann@example.com", "dialled", "d@x"));
    GV_CKMOPTION.KMGRP.INTERNET_CONNECT = 1;
    // The probe reports no connection although the loopback server can be reached, so the receive
    // still works once the question is answered with No.
    dun::setReachabilityProbe([] { return dun::Reachability::Offline; });
    QStringList status;
    setFrameStatusWriter([&](const QString &text) { status << text; });
    mailreceive::installReceiveEmailStarter();
    const QString question = QStringLiteral("No internet connection.|Would you like to dial up to internet now.");
    {
        // The inner block ends the first set of scripted boxes and windows before the second is
        // made, so the texts of the two receives are not mixed.
        rt::ScriptedMessages boxes;
        ui::ScriptedWindows windows;
        windows.on(QStringLiteral("DUNSETTING"), [](ui::WindowManager &w) { w.close(); });
        boxes.answer(rt::Button::Yes);
        GV_RECEIVE_MAIL_THREAD = 0;
        KMPOST(QStringLiteral("0"), QString(), 13);
        EXPECT_EQ(GV_RECEIVE_MAIL_THREAD, 0) << "Yes dials and receives nothing";
        EXPECT_EQ(windows.opened(), QStringList { QStringLiteral("DUNSETTING") });
        EXPECT_EQ(boxes.texts(), QStringList { question });
    }
    rt::ScriptedMessages boxes;
    // Two answers, because the question comes once before the run and once before the only
    // account.
    boxes.answer(rt::Button::No).answer(rt::Button::No);
    KMPOST(QStringLiteral("0"), QString(), 13);
    waitForTheReceive([] {});
    GV_CKMOPTION.KMGRP.INTERNET_CONNECT = 0;
    dun::setReachabilityProbe({});
    setFrameStatusWriter({});
    key.remove(QStringLiteral("Pop3CaFile"));
    setReceiveEmailStarter({});
    EXPECT_EQ(boxes.texts(), (QStringList { question, question })) << "before the run and before the account";
    EXPECT_EQ(boxes.shown().value(1).title, QString()) << "the account's question has no title";
    EXPECT_TRUE(status.contains(QStringLiteral("Checking dialup connection...")));
    EXPECT_EQ(workgroup(), std::vector<QString> { QStringLiteral("dialled") });
}

TEST_F(Receive, ABackgroundReceiveIsHiddenUntilAskedAndShowsItsErrorsAtTheEnd)
{
    // The connection is made but no greeting follows, so the receive stays open until the idle
    // timeout of 2000 ms set below. That leaves time to look at its window while it is running.
    QTcpServer silent; // accepts and never greets
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    officeAccount(silent.serverPort());
    rt::Registry key(QStringLiteral("Mail"));
    key.setValue(QStringLiteral("Pop3IdleTimeoutMs"), 2000);
    rt::Registry preference(QStringLiteral("UserPreference"));
    preference.setValue(QStringLiteral("ReceiveEmailProcess"), QStringLiteral("1"));
    mailreceive::installReceiveEmailStarter();
    GV_RECEIVE_MAIL_THREAD = 0;
    KMPOST(QStringLiteral("0"), QString(), 203);
    auto receiveWindow = []() -> QWidget * {
        for (QWidget *window : QApplication::allWidgets())
            if (window->objectName() == QStringLiteral("ReceiveEmailProcess"))
                return window;
        return nullptr;
    };
    ASSERT_NE(receiveWindow(), nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(receiveWindow()->isVisible());
    // Posted to the running receive, so GV_RECEIVE_MAIL_THREAD must still hold its number.
    ui::WindowContext::post(GV_RECEIVE_MAIL_THREAD, 1160);
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_NE(receiveWindow(), nullptr);
    EXPECT_TRUE(receiveWindow()->isVisible()) << "event 1160 shows it";
    bool errorShown = false;
    waitForTheReceive([&] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->windowTitle() == QStringLiteral("Email receive error")) {
                errorShown = true;
                // The error window is closed as soon as it is seen. Left open, it would keep
                // waitForTheReceive() going until its 20 seconds are over.
                window->close();
            }
    });
    key.remove(QStringLiteral("Pop3IdleTimeoutMs"));
    preference.remove(QStringLiteral("ReceiveEmailProcess"));
    setReceiveEmailStarter({});
    EXPECT_TRUE(errorShown);
    EXPECT_EQ(GV_RECEIVE_MAIL_THREAD, 0);
}

TEST_F(Receive, MalformedMailIsStoredAndNeverCrashes)
{
    // The length 34 covers the 33 characters and the literal's closing zero, so the mail also ends
    // in a NUL byte.
    server.deliver(QByteArray("\x01\x02garbage without headers\r\n\r\n--\r\n", 34));
    // A multipart mail that breaks off inside the headers of its first part: no blank line, no
    // content and no closing boundary.
    server.deliver(
        "Content-Type: multipart/mixed; boundary=zz\r\nSubject: broken\r\n\r\n--zz\r\nContent-Type: text/plain\r\n");
    receive();
    EXPECT_EQ(counters.checked, 2);
    // Deleted means stored, so even these two mails were kept rather than dropped.
    EXPECT_EQ(server.count(), 0);
}

// Tests the POP3 session directly, without a database or a Receiver: TLS from the first byte, a
// refused login after STARTTLS, and a server without encryption.
TEST(ReceiveTls, ImplicitTlsWorksAndNoPasswordGoesInTheClear)
{
    Pop3Server secure;
    ASSERT_TRUE(secure.error().isEmpty()) << secure.error().toStdString();
    secure.deliver(mail("ann@example.com", "secure", "t@x"));
    net::Pop3Settings s;
    s.caFile = secure.caFile();
    s.connectTimeoutMs = 3000;
    std::vector<net::Pop3Entry> entries;
    {
        net::Pop3Session session({ QStringLiteral("127.0.0.1"), secure.securePort(), QStringLiteral("ann"),
                                     QStringLiteral("s3cret"), net::Pop3Tls::Implicit },
            s);
        EXPECT_TRUE(session.open(entries)) << session.errorText().toStdString();
        EXPECT_EQ(entries.size(), 1u);
    }
    {
        net::Pop3Session session({ QStringLiteral("127.0.0.1"), secure.port(), QStringLiteral("ann"),
                                     QStringLiteral("wrong"), net::Pop3Tls::StartTls },
            s);
        EXPECT_FALSE(session.open(entries));
        // The refusal of the login, not a TLS error, shows that the session got as far as sending
        // the password.
        EXPECT_EQ(session.error(), net::Pop3LoginRefused);
    }
    // This server is started with false as its third value and offers no encryption. The right
    // password is given, so the failure comes from the session's refusal to send it in the clear.
    Pop3Server clear({ QStringLiteral("ann"), QStringLiteral("s3cret"), false });
    ASSERT_TRUE(clear.error().isEmpty()) << clear.error().toStdString();
    net::Pop3Session session({ QStringLiteral("127.0.0.1"), clear.port(), QStringLiteral("ann"),
                                 QStringLiteral("s3cret"), net::Pop3Tls::StartTls },
        s);
    EXPECT_FALSE(session.open(entries));
    EXPECT_EQ(session.error(), net::Pop3NoEncryption);
    // Plain login has to be allowed explicitly. A second session is made for it, with the changed
    // settings passed to its constructor.
    s.allowPlainAuth = true;
    net::Pop3Session allowed({ QStringLiteral("127.0.0.1"), clear.port(), QStringLiteral("ann"),
                                 QStringLiteral("s3cret"), net::Pop3Tls::StartTls },
        s);
    EXPECT_TRUE(allowed.open(entries)) << allowed.errorText().toStdString();
}

TEST(PersonalMailbox, AddressNamesAndSizes)
{
    // Only a quoted name in front of the address counts as a name. Without quotes the address is
    // shown, and when the quotes come after the address the text is returned unchanged.
    const std::pair<const char *, const char *> names[] = {
        { "\"Ann Smith\" <ann@example.com>", "Ann Smith" },
        { "<ann@example.com>", "ann@example.com" },
        { "ann@example.com", "ann@example.com" },
        { "Ann <ann@example.com>", "ann@example.com" },
        { "<a@b> \"late\"", "<a@b> \"late\"" },
    };
    for (const auto &[in, out] : names)
        EXPECT_EQ(CPERSONALMAILBOX::ADDRESSNAME(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    // Whole kilobytes rounded down, but at least 1: 500 bytes would give 0 and show 1 KB, 1025
    // still give 1, and 2048 give 2.
    EXPECT_EQ(CPERSONALMAILBOX::sizeText(500), QStringLiteral("1 KB"));
    EXPECT_EQ(CPERSONALMAILBOX::sizeText(1024), QStringLiteral("1 KB"));
    EXPECT_EQ(CPERSONALMAILBOX::sizeText(1025), QStringLiteral("1 KB"));
    EXPECT_EQ(CPERSONALMAILBOX::sizeText(2048), QStringLiteral("2 KB"));
}

} // namespace
