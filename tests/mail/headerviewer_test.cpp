// The header viewer and its selective receive against dovecot on loopback: the waiting mail of
// two accounts listed without touching it, picked mails deleted (and logged) or downloaded into a
// chosen folder, Cancel, and the list's criteria, colours and sorts.
#include "tests/support/crmfixture.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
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
#include "data/dictionary/tables/km_wsvr.h"
#include "mail/headers/headerreceive.h"
#include "mail/headers/headerviewer.h"
#include "mail/kmpost.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "pop3server.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTreeWidget>

namespace
{

using namespace kmdata;
using testsupport::Pop3Server;

// Puts mails into two local POP3 servers and follows them through listing, picking, deleting and
// downloading. Some tests work through the viewer window, with accounts and contacts stored as
// table rows; others call headerrecv::converse directly through run() with an account built in
// memory. In both cases the server's own mail count shows whether a mail was really left or
// removed. The fixture points global file paths, the signed-in user and the shared POP3 settings
// at the test's own folders and servers before a test body runs, and puts the POP3 settings back
// afterwards.
QByteArray plainMail(const QByteArray &from, const QByteArray &subject, const QByteArray &messageId, int padding = 0)
{
    // The date is fixed so that the log test can expect it word for word. The padding makes the
    // body longer: 3000 lifts a mail above the 2000 used in the size test, while 0 leaves just an
    // empty line. The blank line before "Hello." ends the headers.
    return "From: " + from + "\r\nTo: office@example.com\r\nSubject: " + subject
        + "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + messageId + ">\r\n\r\nHello.\r\n"
        + QByteArray(padding, 'x') + "\r\n";
}

class Headers : public testsupport::CrmTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the steps below build on its data() and install()
        // folders.
        CrmTest::SetUp();
        KMPOST_INIT(nullptr, nullptr);
        const QString d = data();
        GV3_FP_KM_RECMAIL = d + QStringLiteral("km_recmail.tps");
        GV3_FP_KM_RECMATH = d + QStringLiteral("km_recmath.tps");
        GV3_FP_KM_CTML = d + QStringLiteral("km_ctml.tps");
        GV3_FP_KM_MFOLDER = d + QStringLiteral("km_mfolder.tps");
        GV3_FP_KM_WSVR = d + QStringLiteral("km_wsvr.tps");
        // The pairs hold pointers to the globals, so the assignment in the loop reaches the
        // globals and not copies. The first pair names its type and the others take theirs from
        // it.
        for (auto [path, name] : { std::pair { &GV3_FP_KM_MRUL, "km_mrul.tps" }, { &GV3_FP_KM_MRULD, "km_mruld.tps" },
                 { &GV3_FP_KM_MEXCL, "km_mexcl.tps" }, { &GV3_FP_KM_MAILDTL, "km_maildtl.tps" },
                 { &GV3_FP_KM_MSG, "km_msg.tps" }, { &GV3_FP_KM_MSGDTL, "km_msgdtl.tps" },
                 { &GV3_FP_KM_MSCH, "km_msch.tps" } })
            *path = d + QString::fromLatin1(name);
        // The three mailbox paths below lie in this folder, so it is made before any table is
        // opened there.
        QDir().mkpath(install() + QStringLiteral("mbox/"));
        GV3_FP_KM_PMBOXM = install() + QStringLiteral("mbox/mbox");
        GV3_FP_KM_PMBOXF = install() + QStringLiteral("mbox/mbxb");
        GV3_FP_KM_PMBOXD = install() + QStringLiteral("mbox/mbxd");
        // The built-in administrator holds every right.
        GV_CSYSTEM.UP.USERID = "KORBEL";
        GV_CSYSTEM.UP.OID = "KORBEL-OID";
        // The delete log is looked for below this folder, in EmailLog, so the tests must not share
        // it with a real installation.
        GV_CSYSTEM.KM.INSTALL_DIR = install();
        GV_CKMOPTION.KMGRP.FILEATTACHMENTPATH = install() + QStringLiteral("attach/");
        // The servers are members and were started before SetUp. A failed ASSERT here keeps the
        // test body from running against a server that is not there.
        ASSERT_TRUE(ann.error().isEmpty()) << ann.error().toStdString();
        ASSERT_TRUE(bob.error().isEmpty()) << bob.error().toStdString();
        // Both servers speak without TLS here; TLS is the receive's own test.
        headerrecv::pop3Settings().allowPlainAuth = true;
        headerrecv::pop3Settings().connectTimeoutMs = 5000;
    }
    void TearDown() override
    {
        // The settings are shared by the whole process. Without this reset, later tests would
        // inherit the plain login and the connect limit. It also runs when SetUp failed halfway.
        headerrecv::pop3Settings() = net::Pop3Settings::fromRegistry();
        CrmTest::TearDown();
    }

    void addAccount(const char *name, quint16 port, const char *user,
        IncomingSaveTo saveTo = IncomingSaveTo::WorkGroup, bool deleteMsg = false)
    {
        // Stores an account as the viewer reads it. The helper sets no key of its own and calls
        // PRIMEFIELDS before filling the record, so the primed values are not overwritten by a
        // later clear.
        abc::FileManager &fm = opened(Access_KM_WSVR(*ctx));
        KM_WSVR_Record &w = KM_WSVR_RECORD(*ctx);
        fm.PRIMEFIELDS();
        w.ACC_NAME = name;
        w.UPDATE_BY = "KORBEL";
        w.STAT = "I";
        w.POP3_SERVER = "127.0.0.1";
        w.POP3_PORT = port;
        w.POP3_USER = user;
        w.DELETE_MSG = deleteMsg ? 1 : 0;
        // The enum is stored as a single byte.
        w.SYSTEM2 = std::uint8_t(saveTo);
        // The password is stored sealed, never as plain text, and it must match the one given to
        // the servers below.
        ASSERT_TRUE(w.POP3_PASSWORD.seal(QStringLiteral("s3cret")));
        ASSERT_TRUE(fm.insert().ok());
    }
    void addContact(const QString &oid, const QString &address)
    {
        // A contact is found by address through two rows: the contact itself and an address row
        // whose SOID holds the contact's key. A sender with such an address is shown in green and
        // is picked by the first selection criterion.
        abc::FileManager &contacts = opened(Access_KM_CONTACT(*ctx));
        contacts.clearBuffer();
        KM_CONTACT_RECORD(*ctx).OID = oid;
        KM_CONTACT_RECORD(*ctx).ID_NO = oid;
        ASSERT_TRUE(contacts.insert().ok());
        abc::FileManager &addresses = opened(Access_HV_MADDR(*ctx));
        addresses.clearBuffer();
        // The address key is the contact's key plus M, which allows one address for each contact
        // made here.
        HV_MADDR_RECORD(*ctx).OID = oid + u'M';
        HV_MADDR_RECORD(*ctx).SOID = oid;
        HV_MADDR_RECORD(*ctx).TYPE1 = "EMAIL1";
        HV_MADDR_RECORD(*ctx).SRC_MODULE = "MCR";
        HV_MADDR_RECORD(*ctx).E_ADDRESS = address;
        ASSERT_TRUE(addresses.insert().ok());
    }

    mailreceive::Account account(const Pop3Server &server, const char *user, IncomingSaveTo saveTo, bool deleteMsg)
    {
        // The same login as addAccount() stores, but built in memory, so that run() needs neither
        // a table row nor a window.
        mailreceive::Account a;
        a.server = QStringLiteral("127.0.0.1");
        a.port = server.port();
        a.user = QString::fromLatin1(user);
        a.password = QStringLiteral("s3cret");
        a.saveTo = saveTo;
        a.deleteMsg = deleteMsg;
        return a;
    }
    // The queue is passed by value: converse() changes this copy and the caller gets back what is
    // left. Mode 0 fills it with the waiting mails, mode 1 deletes the picked mails and mode 2
    // downloads them. In modes 1 and 2 a mail that was dealt with leaves the queue, so an empty
    // result means that each pick was handled.
    headerrecv::Queue run(
        std::int16_t mode, const mailreceive::Account &a, headerrecv::Queue queue, std::int32_t folder = 0)
    {
        headerrecv::Job job;
        headerrecv::converse(*ctx, mode, a, queue, folder, headerrecv::pop3Settings(), job);
        EXPECT_EQ(job.error, 0) << job.errorText.toStdString();
        return queue;
    }

    // Members are destroyed in reverse order, so the window goes before the context it was made
    // with. Swapping the two declarations would destroy the context first.
    struct Viewer {
        std::unique_ptr<ui::WindowContext> context = std::make_unique<ui::WindowContext>();
        std::unique_ptr<ui::WindowManager> window;
        // The list is found by its object name at each call. The window must exist, as nothing
        // here checks for null.
        QTreeWidget *list() const { return window->window()->findChild<QTreeWidget *>(QStringLiteral("LISTMAILQ")); }
        QStringList column(int c) const
        {
            QStringList out;
            for (int i = 0; i < list()->topLevelItemCount(); ++i)
                out << list()->topLevelItem(i)->text(c).trimmed();
            return out;
        }
        // Closes the window also when a failed ASSERT leaves the test early.
        ~Viewer()
        {
            if (window && window->isOpen())
                window->close();
        }
    };
    std::unique_ptr<Viewer> openViewer()
    {
        auto v = std::make_unique<Viewer>();
        v->window = makeEmailHeaderViewer(*v->context);
        // EXPECT is used because this function returns a value. A viewer that did not open is
        // still returned, and the test goes on with it.
        EXPECT_TRUE(v->window->open());
        return v;
    }

    // A new fixture object is made for each test, so the servers start again as well and the
    // counts depend on what that test delivers.
    Pop3Server ann { Pop3Server::Options { QStringLiteral("ann"), QStringLiteral("s3cret"), false } };
    Pop3Server bob { Pop3Server::Options { QStringLiteral("bob"), QStringLiteral("s3cret"), false } };
};

TEST_F(Headers, TwoAccountsAreListedAndTheMailStaysOnTheServers)
{
    // The three senders cover a quoted name containing a comma, an unquoted name with quotes
    // inside, and a bare address. The list is expected to drop the quotes and keep the comma.
    ann.deliver(plainMail("\"Smith, Ann\" <ann.smith@example.com>", "Quote", "q1@x"));
    ann.deliver(plainMail("Bob \"the builder\" <bob@example.com>", "Plans", "p1@x", 3000));
    bob.deliver(plainMail("carol@example.com", "Invoice", "i1@x"));
    addAccount("A Office", ann.port(), "ann");
    addAccount("B Home", bob.port(), "bob");
    addContact(QStringLiteral("C1"), QStringLiteral("ann.smith@example.com"));

    auto v = openViewer();
    EXPECT_EQ(v->window->title(), QStringLiteral("Email Header Viewer"));
    EXPECT_EQ(v->window->fieldText(QStringLiteral("FOLDER_NAME")), QStringLiteral("Inbox-General"));
    ASSERT_TRUE(v->window->press(QStringLiteral("DOWNLOADHEADER")));
    // Listing must not remove anything, so both servers still hold what was delivered.
    EXPECT_EQ(ann.count(), 2);
    EXPECT_EQ(bob.count(), 1);
    // The loops below use fixed row numbers up to 2, so the test stops here if the list has
    // another length.
    ASSERT_EQ(v->list()->topLevelItemCount(), 3);
    EXPECT_EQ(v->window->fieldText(QStringLiteral("TOT_MAIL")), QStringLiteral("3"));
    // Sorted in a copy, because no order has been chosen in the window yet.
    QStringList from = v->column(3);
    from.sort();
    EXPECT_EQ(from,
        (QStringList { QStringLiteral("Bob the builder <bob@example.com>"),
            QStringLiteral("Smith, Ann <ann.smith@example.com>"), QStringLiteral("carol@example.com") }));

    // Sorted by "To": the rows of each account together; the contact's row in green.
    ASSERT_TRUE(v->window->setFieldText(QStringLiteral("COLUMNNAME"), QStringLiteral("To")));
    // The column shows the login of the account and not the To header, which is the same office
    // address in the three mails.
    EXPECT_EQ(v->column(5), (QStringList { QStringLiteral("ann"), QStringLiteral("ann"), QStringLiteral("bob") }));
    ASSERT_TRUE(v->window->setFieldText(QStringLiteral("COLUMNNAME"), QStringLiteral("Bytes")));
    // Plans carries 3000 characters of padding and so is the largest. The other two are nearly the
    // same size, so their order is not checked.
    EXPECT_EQ(v->column(4).last(), QStringLiteral("Plans"));
    ASSERT_TRUE(v->window->setFieldText(QStringLiteral("COLUMNNAME"), QStringLiteral("Subject")));
    EXPECT_EQ(
        v->column(4), (QStringList { QStringLiteral("Invoice"), QStringLiteral("Plans"), QStringLiteral("Quote") }));
    // Compares two truth values: the contact's row must be green in its first six columns, and the
    // other rows must not be green in any of these.
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem *row = v->list()->topLevelItem(i);
        const bool contact = row->text(4) == QStringLiteral("Quote");
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(row->foreground(c).color() == QColor(0, 255, 0), contact) << i << " " << c;
    }

    // The criteria of Select All.
    auto pick = [&](int option, const QString &size = QStringLiteral("0")) {
        // Choosing the option comes first, because the size field is disabled until then and could
        // not be filled in.
        v->window->window()->findChild<QAbstractButton *>(QStringLiteral("SELECTOPT%1").arg(option))->click();
        if (option == 3)
            EXPECT_TRUE(v->window->setFieldText(QStringLiteral("EMAILSIZE"), size));
        EXPECT_TRUE(v->window->press(QStringLiteral("SELECT")));
        QStringList marked;
        // Reads the marks back in list order. The list is sorted by subject at this point, which
        // fixes the order of the names expected below.
        for (int i = 0; i < 3; ++i)
            if (v->list()->topLevelItem(i)->checkState(0) == Qt::Checked)
                marked << v->list()->topLevelItem(i)->text(4);
        return marked;
    };
    EXPECT_FALSE(v->window->isEnabled(QStringLiteral("EMAILSIZE")));
    // Option 1 marks mails from known contacts, option 2 the rest, option 3 those above a size and
    // option 0 the whole list. Each run replaces the marks of the one before: Quote is marked by
    // the first and no longer by the second.
    EXPECT_EQ(pick(1), QStringList { QStringLiteral("Quote") });
    EXPECT_EQ(v->window->fieldText(QStringLiteral("TOT_SELECTED")), QStringLiteral("1"));
    EXPECT_EQ(pick(2), (QStringList { QStringLiteral("Invoice"), QStringLiteral("Plans") }));
    // A size of 0 takes in the three mails. With 2000 only the padded one is left.
    EXPECT_EQ(pick(3, QStringLiteral("0")).size(), 3);
    EXPECT_EQ(pick(3, QStringLiteral("2000")), QStringList { QStringLiteral("Plans") });
    EXPECT_EQ(pick(0).size(), 3);
    ASSERT_TRUE(v->window->press(QStringLiteral("CLEARALL")));
    EXPECT_EQ(v->window->fieldText(QStringLiteral("TOT_SELECTED")), QStringLiteral("0"));

    // Nothing marked: Delete asks first, then says so; Save says so at once.
    messages.answer(rt::Button::Yes);
    ASSERT_TRUE(v->window->press(QStringLiteral("DELETEFROMSERVER")));
    EXPECT_EQ(messages.texts().last(), QStringLiteral("No email selected to delete"));
    ASSERT_TRUE(v->window->press(QStringLiteral("SAVE")));
    EXPECT_EQ(messages.texts().last(), QStringLiteral("No email selected to save to email inbox."));
}

TEST_F(Headers, DeleteRemovesOnlyTheMailsThatLeftTheServerAndLogsThem)
{
    // The mail to keep stands between the two picked ones, so a delete that lost count of its
    // place after the first removal would show.
    ann.deliver(plainMail("ann.smith@example.com", "First", "d1@x"));
    ann.deliver(plainMail("dave@example.com", "Keep", "k1@x"));
    ann.deliver(plainMail("ann.smith@example.com", "Second", "d2@x"));
    addAccount("Office", ann.port(), "ann");
    addContact(QStringLiteral("C1"), QStringLiteral("ann.smith@example.com"));

    auto v = openViewer();
    ASSERT_TRUE(v->window->press(QStringLiteral("DOWNLOADHEADER")));
    v->window->window()->findChild<QAbstractButton *>(QStringLiteral("SELECTOPT1"))->click();
    ASSERT_TRUE(v->window->press(QStringLiteral("SELECT")));
    EXPECT_EQ(v->window->fieldText(QStringLiteral("TOT_SELECTED")), QStringLiteral("2"));
    messages.answer(rt::Button::Yes);
    ASSERT_TRUE(v->window->press(QStringLiteral("DELETEFROMSERVER")));
    // The server, the list and the total are checked separately: the mails must be gone from the
    // server, and the window must follow without a new download.
    EXPECT_EQ(ann.count(), 1);
    EXPECT_EQ(v->column(4), QStringList { QStringLiteral("Keep") });
    EXPECT_EQ(v->window->fieldText(QStringLiteral("TOT_MAIL")), QStringLiteral("1"));

    QFile log(install() + QStringLiteral("EmailLog/Deleted email log")
        + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // One line is written for each deleted mail, and none for the one that stayed.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Deleted on ")));
    // After the time of deletion the line gives the Date header, the sender, the subject and the
    // account's login.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" : Mon, 14 Dec 2026 10:00:00 +0000 ann.smith@example.com First ann")))
        << lines[0].toStdString();
    // The log names senders and subjects, so neither the group nor others may read the file or its
    // folder.
    EXPECT_EQ(log.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(QFileInfo(install() + QStringLiteral("EmailLog")).permissions()
            & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
        0);
}

// A log folder that cannot be made (a file holds its name), or a day's log that cannot be opened
// (a folder holds its name), is told, and the deletes go on.
TEST_F(Headers, DeleteSaysWhenItCannotKeepItsLogAndGoesOn)
{
    // The path is used twice: the second case makes a folder at this place, and its expected
    // message ends with it.
    const QString day = install() + QStringLiteral("EmailLog/Deleted email log")
        + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
    const struct {
        const char *name;
        // The two lambdas have different types, and std::function lets them share one table.
        std::function<void()> block;
        QString said;
    } cases[] = {
        { "folder",
            [&] {
                QFile blocker(install() + QStringLiteral("EmailLog"));
                // Opening for writing creates an empty file under the folder's name. A failed
                // ASSERT here leaves the lambda alone, not the test.
                ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            },
            QStringLiteral("Unable to create the folder EmailLog to store email log.") },
        { "day's log", [&] { ASSERT_TRUE(QDir().mkpath(day)); },
            QStringLiteral("Unable to open the deleted email log.|") + day },
    };
    addAccount("Office", ann.port(), "ann");
    addContact(QStringLiteral("C1"), QStringLiteral("ann.smith@example.com"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a file or a folder under this name, so both are removed.
        // The call that does not fit does nothing.
        QFile::remove(install() + QStringLiteral("EmailLog"));
        QDir(install() + QStringLiteral("EmailLog")).removeRecursively();
        c.block();
        ann.deliver(plainMail("ann.smith@example.com", "First", "d1@x"));
        ann.deliver(plainMail("dave@example.com", "Keep", "k1@x"));
        auto v = openViewer();
        ASSERT_TRUE(v->window->press(QStringLiteral("DOWNLOADHEADER")));
        v->window->window()->findChild<QAbstractButton *>(QStringLiteral("SELECTOPT1"))->click();
        ASSERT_TRUE(v->window->press(QStringLiteral("SELECT")));
        // Clears first, so that the texts checked below come from this delete alone, and then sets
        // the answer to its question.
        messages.clear();
        messages.answer(rt::Button::Yes);
        ASSERT_TRUE(v->window->press(QStringLiteral("DELETEFROMSERVER")));
        QStringList said;
        // Compares the beginning, since further text may follow. Exactly one such message is
        // expected, so the user is not told again for the second step or mail.
        for (const QString &text : messages.texts())
            if (text.startsWith(c.said))
                said << text;
        EXPECT_EQ(said.size(), 1) << messages.texts().join(u'\n').toStdString();
        EXPECT_FALSE(v->column(4).contains(QStringLiteral("First")));
        v->window->close();
    }
    // Each round delivers two mails and deletes one. The Keep of the first round is still there in
    // the second, so 4 - 2 = 2 remain.
    EXPECT_EQ(ann.count(), 2) << "only the two picked mails went";
}

TEST_F(Headers, PicksGoneFromTheServerOrOfAnotherAccountStayPicked)
{
    ann.deliver(plainMail("a@example.com", "One", "o1@x"));
    ann.deliver(plainMail("b@example.com", "Two", "t2@x"));
    const mailreceive::Account a = account(ann, "ann", IncomingSaveTo::WorkGroup, false);
    // An empty queue goes in and comes back filled. These entries serve as the picks for the
    // delete below.
    const headerrecv::Queue listed = run(0, a, {});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].SERVERACCOUNT, QStringLiteral("ann"));
    EXPECT_EQ(listed[0].MESSAGEID, QStringLiteral("o1@x"));
    // The UID is what finds a mail again in a later session, so a listed mail must have one.
    EXPECT_FALSE(listed[0].UID.isEmpty());
    EXPECT_GT(listed[0].EMAILDATE, 0);

    // Two picks that must not be acted on: one whose UID the server does not know, and one that
    // carries a real UID of this server but belongs to another account. A UID means something only
    // within its own mailbox, so the account has to match too.
    headerrecv::Header gone = listed[1];
    gone.UID = QStringLiteral("no-such-uid");
    headerrecv::Header other = listed[0];
    other.SERVERACCOUNT = QStringLiteral("bob");
    // Only the first pick is deleted. The other two come back in their old order, and the server
    // goes from 2 mails to 1.
    const headerrecv::Queue left = run(1, a, { listed[0], gone, other });
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].UID, QStringLiteral("no-such-uid"));
    EXPECT_EQ(left[1].SERVERACCOUNT, QStringLiteral("bob"));
    EXPECT_EQ(ann.count(), 1);
}

TEST_F(Headers, ADownloadGoesIntoTheChosenFolderAndSkipsTheStoredPersonalCopy)
{
    ann.deliver(plainMail("Ann Smith <ann.smith@example.com>", "Order", "ord@x"));
    ann.deliver(plainMail("x@example.com", "Other", "oth@x"));
    const headerrecv::Queue listed = run(0, account(ann, "ann", IncomingSaveTo::WorkGroup, false), {});
    ASSERT_EQ(listed.size(), 2u);
    // First into the personal mailbox only, left on the server.
    EXPECT_TRUE(run(2, account(ann, "ann", IncomingSaveTo::Personal, false), { listed[0] }).empty());
    EXPECT_EQ(count(Access_KM_PMBOXM(*ctx)), 1);
    EXPECT_EQ(count(Access_KM_RECMAIL(*ctx)), 0);
    EXPECT_EQ(ann.count(), 2);
    // Then both sides into folder 77: the work-group copy is added, the personal one is not.
    EXPECT_TRUE(run(2, account(ann, "ann", IncomingSaveTo::WorkGroupAndPersonal, true), { listed[0] }, 77).empty());
    EXPECT_EQ(count(Access_KM_PMBOXM(*ctx)), 1);
    ASSERT_EQ(count(Access_KM_RECMAIL(*ctx)), 1);
    abc::FileManager &fm = opened(Access_KM_RECMAIL(*ctx));
    // Positions on the key, after which next() loads the first record into the shared buffer. The
    // count above has shown that there is just one.
    fm.set(fm.info().keyIndex("PK_OID"));
    ASSERT_TRUE(fm.next().ok());
    EXPECT_EQ(KM_RECMAIL_RECORD(*ctx).FOLDER_LOC, 77);
    EXPECT_EQ(KM_RECMAIL_RECORD(*ctx).SUBJ.str(), QStringLiteral("Order"));
    // The header held a name and an address. This field keeps the address alone.
    EXPECT_EQ(KM_RECMAIL_RECORD(*ctx).MAIL_FROM_ADDR.str(), QStringLiteral("ann.smith@example.com"));
    EXPECT_EQ(ann.count(), 1) << "stored, then deleted on the server";
}

TEST_F(Headers, CancelInTheFirstAccountsWindowStopsTheOthers)
{
    ann.deliver(plainMail("a@example.com", "One", "o1@x"));
    bob.deliver(plainMail("b@example.com", "Two", "t2@x"));
    addAccount("A Office", ann.port(), "ann");
    addAccount("B Home", bob.port(), "bob");
    auto v = openViewer();
    ui::ScriptedWindows windows;
    // The receive window is run by this handler, which is called when a window of that name opens.
    windows.on(QStringLiteral("ReceiveEmailHeader"), [](ui::WindowManager &w) {
        w.press(QStringLiteral("CANCEL"));
        // Cancel does not close the window at once. The handler keeps events moving until it has
        // closed, in steps of at most 20 ms.
        while (w.isOpen())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    });
    ASSERT_TRUE(v->window->press(QStringLiteral("DOWNLOADHEADER")));
    // Two accounts are stored but a single receive window was opened, so the second account was
    // never started.
    EXPECT_EQ(windows.opened(), QStringList { QStringLiteral("ReceiveEmailHeader") });
    EXPECT_EQ(windows.titles(), QStringList { QStringLiteral("Receiving Email Header - ann(127.0.0.1)") });
    // Cancel races with the first server's answer: its one mail may have been listed or not, and
    // both are right.
    EXPECT_LE(v->list()->topLevelItemCount(), 1) << "what the first account gave before Cancel";
    EXPECT_EQ(ann.count(), 1);
}

} // namespace

namespace
{

// Uses the fixture from above, as unnamed namespaces in one source file are the same namespace.
TEST_F(Headers, AServerThatIsNotThereIsAskedAboutAndTheNextAccountIsListed)
{
    bob.deliver(plainMail("b@example.com", "Two", "t2@x"));
    quint16 closed = 0;
    {
        // Listening lets the system choose a free port. The probe closes at the end of the block,
        // so the port is known but nobody answers there and the connection fails quickly.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closed = probe.serverPort();
    }
    // The unreachable account is entered first, so that the mail listed at the end shows the run
    // went on past the failure.
    addAccount("A Gone", closed, "ann");
    addAccount("B Home", bob.port(), "bob");
    auto v = openViewer();
    ASSERT_TRUE(v->window->press(QStringLiteral("DOWNLOADHEADER")));
    ASSERT_GE(messages.count(), 1);
    // The beginning and the end of the message are fixed. The detail between them is left open.
    EXPECT_TRUE(messages.texts().first().startsWith(
        QStringLiteral("An error occurred receiving the emails.|POP Mail server not found.|127.0.0.1|")))
        << messages.texts().first().toStdString();
    EXPECT_TRUE(messages.texts().first().endsWith(QStringLiteral("||Do you want to continue receiving mail?")));
    EXPECT_EQ(v->column(4), QStringList { QStringLiteral("Two") });
}

} // namespace
