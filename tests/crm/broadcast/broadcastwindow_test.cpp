// The broadcast window as the job scheduler opens it: it runs at once, closes by itself and tells
// the scheduler's thread with event 1155, whatever the outcome. By hand, from a Broadcast button:
// the send method first, then the list chosen and the run confirmed.
#include "tests/sys/lookups/lookupsfixture.h"

#include "crm/broadcast/broadcastwindow.h"
#include "crm/broadcast/directwindows.h"
#include "objects/contacts/email.h"
#include "crm/kmcrm.h"
#include "crm/broadcast/smtpbroadcast.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "mail/send/sendone.h"
#include "platform/rt/messages.h"
#include "platform/rt/registry.h"
#include "smtpserver.h"
#include "tests/support/cutproxy.h"
#include "tests/support/testserver.h"
#include "windowseed.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QTreeWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace kmdata;
using testsupport::SmtpServer;

namespace
{

// Every test starts with the list L1 "Customers" and the message M1 "News" in place, but with no
// mail account. A test adds one through account(), with the port of a test server, a closed port
// or a silent one, and that choice decides how the run ends. The scheduler is played by a window
// context whose thread number the run finds in GV_BCAST_MAIL_THREAD.
class BroadcastWindow : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        // Has to match the ACC_NAME that account() writes, which is the only account a test can
        // have.
        GV_CKMOPTION.UP.USERDEFEMAILACC = "Office";
        // Set before any run starts, as the closing event is addressed to this thread. The value
        // is global and outlives the fixture, so TearDown puts it back to 0.
        GV_BCAST_MAIL_THREAD = scheduler.threadNo();
        // Counts 1155 alone, so other events reaching this context cannot satisfy a test that
        // waits for the end of a run.
        QObject::connect(&scheduler, &ui::WindowContext::userEvent, [this](int event, const QVariant &) {
            if (event == 1155)
                ++events;
        });
        // A fatal failure inside a helper only leaves the helper; the wrapper makes it end SetUp
        // as well. The two contacts entered here are why a full run is expected to mail 2 and to
        // log two entries.
        ASSERT_NO_FATAL_FAILURE(twoOnTheList(ctx, QStringLiteral("list.test")));
        abc::FileManager &lists = Access_KM_MAILLIST(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(lists).ok());
        // Empties the shared record buffer first, so that no field of an earlier record slips into
        // the insert.
        lists.clearBuffer();
        KM_MAILLIST_RECORD(ctx).OID = "L1";
        KM_MAILLIST_RECORD(ctx).LIST_NAME = "Customers";
        ASSERT_TRUE(lists.insert().ok());
        abc::FileManager &messages = Access_KM_MSG(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(messages).ok());
        messages.clearBuffer();
        KM_MSG_RECORD(ctx).OID = "M1";
        KM_MSG_RECORD(ctx).MSG_NAME = "News";
        KM_MSG_RECORD(ctx).SUBJ = "News for [[NAME]]";
        KM_MSG_RECORD(ctx).FROM_NAME = "Sales";
        KM_MSG_RECORD(ctx).FROM_ADDR = "sales@kestrova.test";
        KM_MSG_RECORD(ctx).BODY_TEXT = "Hello";
        ASSERT_TRUE(messages.insert().ok());
    }
    void TearDown() override
    {
        // The scheduler's context goes away with the fixture, so its thread number must not stay
        // behind for the next test.
        GV_BCAST_MAIL_THREAD = 0;
        LookupInstallation::TearDown();
    }

    // Enters the one mail account, on loopback at the given port. Call it before a window is
    // opened: without an account the broadcast window does not open at all.
    void account(quint16 port)
    {
        abc::FileManager &fm = Access_KM_WSVR(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.PRIMEFIELDS();
        KM_WSVR_RECORD(ctx).ACC_NAME = "Office";
        KM_WSVR_RECORD(ctx).UPDATE_BY = "CLERK";
        KM_WSVR_RECORD(ctx).USER_OID = clerkOid;
        KM_WSVR_RECORD(ctx).SMTP_SERVER = "127.0.0.1";
        KM_WSVR_RECORD(ctx).SMTP_PORT = port;
        ASSERT_TRUE(fm.insert().ok());
    }

    // The first log entry's sending.
    QString loggedSending()
    {
        // Starts at the top of the primary key order and reads one record. An empty log gives an
        // empty string, which the refusal test relies on to show that nothing was logged. The open
        // is checked with EXPECT because an ASSERT cannot be used in a function that returns a
        // value.
        abc::FileManager &fm = Access_KM_MLOG(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        fm.set(fm.info().keyIndex("PK_OID"));
        return fm.next().ok() ? KM_MLOG_RECORD(ctx).SOID.str() : QString();
    }
    // Changes only the sender address of M1. The record is fetched by its key first, so the update
    // writes its other fields back as they were.
    void sender(const char *address)
    {
        abc::FileManager &messages = Access_KM_MSG(ctx);
        messages.clearBuffer();
        KM_MSG_RECORD(ctx).OID = "M1";
        ASSERT_TRUE(messages.fetch("PK_OID").ok());
        KM_MSG_RECORD(ctx).FROM_ADDR = address;
        ASSERT_TRUE(messages.update().ok());
    }

    // Receives the closing event in place of the real scheduler.
    ui::WindowContext scheduler;
    // How many closing events have arrived. Tests wait for it to leave 0, and a run by hand must
    // leave it there.
    int events = 0;
};

TEST_F(BroadcastWindow, TheSchedulersRunSendsTheListClosesAndTellsTheSchedulerAndItsSendingNamesTheList)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    account(server.port());
    // Needed for the way in through KMCRM; the tests that open the broadcast window directly grant
    // nothing.
    grant(clerkOid, 2164, "Yes", "Broadcast");
    KMCRM(QStringLiteral("L1"), QStringLiteral("M1"), 39);
    // The wait keeps the event loop turning, which the run and the delivery of its event both
    // depend on. It ends as soon as the event is in, or fails after 30 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return events > 0; }, 30000));
    // The wait accepts one event or more; this makes sure that the run reported its end once.
    EXPECT_EQ(events, 1);
    EXPECT_EQ(server.count(), 2);
    // One value for each log entry: "1" is an entry that was sent, "2" one still pending. Two
    // recipients served therefore read "1", "1".
    EXPECT_EQ(logStats(ctx), (QStringList { QStringLiteral("1"), QStringLiteral("1") }));

    // Its sending names the list, which the message log hands to the resend for a recovery.
    const QString send = loggedSending();
    abc::FileManager &sendings = Access_KM_MSG(ctx);
    sendings.clearBuffer();
    // A sending is a record of the same table as the message it was made from, under an OID of its
    // own that the log entry carries in SOID.
    KM_MSG_RECORD(ctx).OID = send;
    ASSERT_TRUE(sendings.fetch("PK_OID").ok());
    // The check on the list's name sits in a handler that would pass unnoticed if it never ran;
    // the flag proves that it did.
    bool resendOpened = false;
    windows.on(QStringLiteral("ResendEmail"), [&](ui::WindowManager &w) {
        resendOpened = true;
        EXPECT_EQ(w.fieldText(QStringLiteral("MAILLIST")), QStringLiteral("Customers"));
    });
    // SYSTEM8 of the sending is what carries the list over. The handler above runs during this
    // call, so the flag can be read right after it.
    ResendEmail(window, QStringLiteral("0"), send, KM_MSG_RECORD(ctx).SYSTEM8.str());
    EXPECT_TRUE(resendOpened);
}

// Finds a window by its procedure name among the visible top-level widgets, so nullptr means
// either never opened or closed again. Windows inside a frame's MDI area are not top-level; the
// tests with a frame reach them through the area's list instead.
QWidget *openWindow(const QString &procedure)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == procedure && w->isVisible())
            return w;
    return nullptr;
}

// Walks through one window in stages: prompt cancelled, prompt accepted, blank list, unknown list,
// then a real run. The stages build on each other, as the server's count and the list of opened
// windows run on through all of them.
TEST_F(BroadcastWindow, ByHandTheChosenMethodOpensTheWindowWithTheMessageAndSendsToTheListTheUserNames)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    account(server.port());
    abc::FileManager &lists = Access_KM_MAILLIST(ctx);
    lists.clearBuffer();
    KM_MAILLIST_RECORD(ctx).OID = "L1";
    ASSERT_TRUE(lists.fetch("PK_OID").ok());
    KM_MAILLIST_RECORD(ctx).SRC_MODULE = "MCR";
    ASSERT_TRUE(lists.update().ok());
    // The boxes of this test are answered and read through this script, not through the fixture's
    // messages.
    rt::ScriptedMessages boxes;

    // The prompt cancelled: nothing opens.
    windows.on(QStringLiteral("SelectSendMailMethod"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
    // 0 is the answer when no window was opened; a started window gives something else.
    EXPECT_EQ(BroadcastWithChosenMethod(QString(), QStringLiteral("M1")), 0);
    EXPECT_EQ(openWindow(QStringLiteral("BroadCastEmail")), nullptr);

    // Replaces the handler that cancelled, so the second prompt goes through.
    windows.on(QStringLiteral("SelectSendMailMethod"), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
    EXPECT_NE(BroadcastWithChosenMethod(QString(), QStringLiteral("M1")), 0);
    // Both prompts are recorded, the cancelled one too. The broadcast window itself is not in this
    // list and has to be found by openWindow().
    EXPECT_EQ(windows.opened(),
        (QStringList { QStringLiteral("SelectSendMailMethod"), QStringLiteral("SelectSendMailMethod") }));
    QWidget *w = openWindow(QStringLiteral("BroadCastEmail"));
    ASSERT_NE(w, nullptr);
    auto *list = w->findChild<QLineEdit *>(QStringLiteral("LISTNAME"));
    auto *message = w->findChild<QLineEdit *>(QStringLiteral("MESSAGE_NAME"));
    auto *send = w->findChild<QPushButton *>(QStringLiteral("SEND"));
    ASSERT_TRUE(list && message && send);
    // The message comes filled in from the M1 that was passed, while the list stays blank because
    // an empty one was passed.
    EXPECT_EQ(message->text(), QStringLiteral("News"));
    EXPECT_TRUE(list->text().isEmpty());

    send->click();
    EXPECT_EQ(boxes.last().text, QStringLiteral("Mail list is blank"));

    // A name no list has opens the lookup; cancelled, nothing starts.
    list->setText(QStringLiteral("Nobody"));
    // A handler that does nothing leaves the lookup without a choice, which counts as a cancel.
    windows.on(QStringLiteral("Valid_MailList"), [](ui::WindowManager &) {});
    send->click();
    // Entries 0 and 1 are the two prompts, so the lookup is the third. value() gives an empty
    // string if there is none, and the check then fails without a crash.
    EXPECT_EQ(windows.opened().value(2), QStringLiteral("Valid_MailList"));
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(server.count(), 0);

    // The list's name typed in another case; the question shows it as its field holds it.
    list->setText(QStringLiteral("customers"));
    // The question comes up inside click(), so its answer must be waiting beforehand.
    boxes.answer(rt::Button::Yes);
    send->click();
    // The text shows the stored "Customers" with its trailing blanks, not the typed "customers":
    // the name was resolved to the list's record before the question was put.
    EXPECT_EQ(
        boxes.last().text, QStringLiteral("Broadcast Email using List : Customers                     |Proceed?"));
    auto *status = w->findChild<QLabel *>(QStringLiteral("MSG1"));
    ASSERT_TRUE(status);
    // The run carries on after click() has returned, and by hand the window stays open, so its
    // status line is the sign that it is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->text() == u"Broadcast mail process done."; }, 30000))
        << status->text().toStdString();
    // SEND stays off after the run, so the same window cannot send to the list a second time; only
    // closing is left.
    EXPECT_FALSE(send->isEnabled());
    EXPECT_TRUE(w->findChild<QPushButton *>(QStringLiteral("CLOSE"))->isVisible());
    EXPECT_EQ(server.count(), 2);
    EXPECT_EQ(logStats(ctx), (QStringList { QStringLiteral("1"), QStringLiteral("1") }));
    // The sending is marked as a run by hand.
    abc::FileManager &sendings = Access_KM_MSG(ctx);
    sendings.clearBuffer();
    KM_MSG_RECORD(ctx).SRC_MODULE = "MCA";
    // Positions on the first part of the key, the module. The check on SRC_MODULE after the read
    // makes sure that the record found really is an MCA one and not just the next in order.
    sendings.setFrom(sendings.info().keyIndex("DK_SRC_MODULE"), 1);
    ASSERT_TRUE(sendings.next().ok());
    EXPECT_EQ(KM_MSG_RECORD(ctx).SRC_MODULE.str(), QStringLiteral("MCA"));
    EXPECT_EQ(KM_MSG_RECORD(ctx).STAT.str(), QStringLiteral("B"));
    w->close();
    // Delivers whatever closing the window may have queued; without it a stray event would arrive
    // after the check and go unseen.
    QCoreApplication::processEvents();
    EXPECT_EQ(events, 0) << "a run by hand tells the scheduler nothing";
}

TEST_F(BroadcastWindow, AnUnreachableServerClosesTheRunWithItsRecipientsPending)
{
    // A port nobody listens on, so the connection is refused at once.
    account(SmtpServer::closedPort());
    // "1" starts the run the scheduler's way, without a click or a question. The result is not 0
    // because the window did open; the failure comes later, in the run.
    EXPECT_NE(BroadCastEmail(QStringLiteral("1"), QStringLiteral("L1"), QStringLiteral("M1")), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return events > 0; }, 30000));
    // Both entries exist and read "2": the recipients were logged although none could be reached,
    // so a resend can pick them up.
    EXPECT_EQ(logStats(ctx), (QStringList { QStringLiteral("2"), QStringLiteral("2") }));
}

// The resend of those pending recipients meets the same dead server: it asks after the failure,
// and No closes its window with both still pending.
TEST_F(BroadcastWindow, AResendThatCannotReachTheServerAsksWhetherToGoOnAndNoClosesIt)
{
    account(SmtpServer::closedPort());
    EXPECT_NE(BroadCastEmail(QStringLiteral("1"), QStringLiteral("L1"), QStringLiteral("M1")), 0);
    // The first run must be over before its sending is looked up, as the resend works on the
    // entries it left pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events > 0; }, 30000));
    const QString send = loggedSending();
    // Used up in order: Yes lets the resend start, No answers the question that follows the failed
    // connection.
    messages.answer(rt::Button::Yes).answer(rt::Button::No);
    bool closed = false;
    windows.on(QStringLiteral("ResendEmail"), [&](ui::WindowManager &w) {
        // A fatal failure here leaves only the handler. closed then stays false, and the check
        // after the call reports it.
        ASSERT_TRUE(w.press(QStringLiteral("SEND")));
        // The wait has to be inside the handler, while the window is still there to be driven.
        closed = QTest::qWaitFor([&] { return !w.isOpen(); }, 30000);
    });
    ResendEmail(window, QStringLiteral("0"), send, QString());
    EXPECT_TRUE(closed) << "No closes the window";
    QStringList asked;
    for (const QString &text : messages.texts())
        if (text.startsWith(QStringLiteral("Error in send mail process.|Unable to connect to internet.|")))
            asked << text;
    // Two recipients are pending but the question may come only once: No ends the resend before
    // the second is tried.
    ASSERT_EQ(asked.size(), 1) << messages.texts().join(u'\n').toStdString();
    // The reason between the opening lines and the code is left open; only the code and the
    // closing question are fixed.
    EXPECT_TRUE(asked[0].endsWith(QStringLiteral("|Error code: -20|||Do you want to continue broadcast mail process?")))
        << asked[0].toStdString();
    EXPECT_EQ(logStats(ctx), (QStringList { QStringLiteral("2"), QStringLiteral("2") }));
}

// A listener on loopback that never accepts, its backlog full: a connection to it is never answered
// and runs into the connect time-out.
class SilentListener
{
public:
    // Any step that fails leaves the port at 0, which the tests check before they use it.
    SilentListener()
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        socklen_t length = sizeof a;
        // The address was zeroed, so bind() asks for port 0 and the system picks a free one.
        // getsockname() then writes the chosen port back into the address, which the fillers below
        // connect to. The order matters, as the port is not known before the bind.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 0) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &length) != 0)
            return;
        m_port = ntohs(a.sin_port);
        // With a backlog of 0 Linux still queues one finished connection, so a single filler might
        // not be enough; three are more than the queue takes.
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, because a connection that finds the queue full is not answered and
            // would hold up the constructor.
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a);
            m_fillers.push_back(c);
        }
        // Gives the fillers time to take up the queue before a test connects.
        QTest::qWait(200);
    }
    ~SilentListener()
    {
        for (int c : m_fillers)
            ::close(c);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptors a second time.
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    // Kept open until the listener goes, so that they can be closed together with it.
    std::vector<int> m_fillers;
};

// A server that never answers the connection is as unreachable as one that refuses it: the resend
// asks after the connect time-out instead of waiting it out for every recipient.
TEST_F(BroadcastWindow, AResendWhoseConnectTimesOutAsksWhetherToGoOn)
{
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    account(silent.port());
    rt::Registry mail(QStringLiteral("Mail"));
    // Keeps each unanswered connection to 300 ms, so that the run and the resend both end well
    // within the waits. The key is removed after the resend so that later tests run without the
    // setting.
    mail.setValue(QStringLiteral("SmtpConnectTimeoutMs"), 300);
    EXPECT_NE(BroadCastEmail(QStringLiteral("1"), QStringLiteral("L1"), QStringLiteral("M1")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events > 0; }, 30000));
    const QString send = loggedSending();
    // Drops what the first run may have shown, so that the count below covers the resend alone.
    messages.clear();
    messages.answer(rt::Button::Yes).answer(rt::Button::No);
    bool closed = false;
    windows.on(QStringLiteral("ResendEmail"), [&](ui::WindowManager &w) {
        ASSERT_TRUE(w.press(QStringLiteral("SEND")));
        closed = QTest::qWaitFor([&] { return !w.isOpen(); }, 20000);
    });
    ResendEmail(window, QStringLiteral("0"), send, QString());
    mail.removeKey();
    EXPECT_TRUE(closed) << "No closes the window";
    QStringList asked;
    for (const QString &text : messages.texts())
        if (text.startsWith(QStringLiteral("Error in send mail process.|Unable to connect to internet.|")))
            asked << text;
    // As with a refused connection, one question for two pending recipients: a time-out is not sat
    // through again for the second.
    ASSERT_EQ(asked.size(), 1) << messages.texts().join(u'\n').toStdString();
    EXPECT_EQ(logStats(ctx), (QStringList { QStringLiteral("2"), QStringLiteral("2") }));
}

// By hand, the question names what the client met, a connect that timed out too: its code and its
// own text.
TEST_F(BroadcastWindow, ByHandAnUnreachableServerAsksWithTheClientsCodeAndText)
{
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    account(silent.port());
    abc::FileManager &lists = Access_KM_MAILLIST(ctx);
    lists.clearBuffer();
    KM_MAILLIST_RECORD(ctx).OID = "L1";
    ASSERT_TRUE(lists.fetch("PK_OID").ok());
    KM_MAILLIST_RECORD(ctx).SRC_MODULE = "MCR";
    ASSERT_TRUE(lists.update().ok());
    rt::Registry mail(QStringLiteral("Mail"));
    mail.setValue(QStringLiteral("SmtpConnectTimeoutMs"), 300);
    // Yes confirms the broadcast, No declines to go on after the failure.
    messages.answer(rt::Button::Yes).answer(rt::Button::No);
    ASSERT_NE(BroadCastEmail(QStringLiteral("0"), QStringLiteral("L1"), QStringLiteral("M1")), 0);
    QWidget *w = openWindow(QStringLiteral("BroadCastEmail"));
    ASSERT_NE(w, nullptr);
    w->findChild<QPushButton *>(QStringLiteral("SEND"))->click();
    // The window is looked up afresh each time; once it has closed, the pointer taken above must
    // not be used.
    EXPECT_TRUE(QTest::qWaitFor([&] { return openWindow(QStringLiteral("BroadCastEmail")) == nullptr; }, 20000))
        << "No closes the window";
    mail.removeKey();
    QStringList asked;
    // The broadcast window's own wording, which differs from the resend's: "sending email process"
    // and "Internet" here, "send mail process" and "internet" there.
    for (const QString &text : messages.texts())
        if (text.startsWith(QStringLiteral("Error in sending email process.|Unable to connect to Internet.|")))
            asked << text;
    ASSERT_EQ(asked.size(), 1) << messages.texts().join(u'\n').toStdString();
    // The bar separates the lines of a box. Part 0 is the heading, 1 the failed connection, 2 the
    // client's text and 3 the error code.
    const QStringList lines = asked[0].split(u'|');
    EXPECT_TRUE(lines.value(2).startsWith(net::smtpErrorText(net::SmtpUnreachable))) << asked[0].toStdString();
    // Part 2 begins with the general text for the code; being longer than that text shows that the
    // details of this failure follow it.
    EXPECT_GT(lines.value(2).size(), net::smtpErrorText(net::SmtpUnreachable).size()) << "with the client's own words";
    EXPECT_EQ(lines.value(3), QStringLiteral("Error code: ") + QString::number(net::SmtpUnreachable));
    EXPECT_TRUE(asked[0].endsWith(QStringLiteral("|||Do you want to continue broadcast email process?")));
}

TEST_F(BroadcastWindow, ARunThatCannotOpenStillTellsTheScheduler)
{
    // No mail account: the window does not open.
    EXPECT_EQ(BroadCastEmail(QStringLiteral("1"), QStringLiteral("L1"), QStringLiteral("M1")), 0);
    // The event has to come even though no window opened, or the scheduler would wait for a run
    // that never began. A short wait will do, as nothing is sent.
    EXPECT_TRUE(QTest::qWaitFor([&] { return events > 0; }, 5000));
    EXPECT_TRUE(logStats(ctx).isEmpty());
}

TEST_F(BroadcastWindow, SendOneMailsTheContactsDefaultAddressLogsItSentAndSaysWhenTheLogCannotBeUpdated)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    account(server.port());
    abc::FileManager &addresses = Access_HV_MADDR(ctx);
    for (int slot = 2; slot <= 3; ++slot) {
        addresses.clearBuffer();
        HV_MADDR_RECORD(ctx).OID = QStringLiteral("C1M%1").arg(slot);
        HV_MADDR_RECORD(ctx).SOID = "C1";
        HV_MADDR_RECORD(ctx).TYPE1 = CEMAILADDRESS::slotType(slot);
        HV_MADDR_RECORD(ctx).SRC_MODULE = "MCR";
        HV_MADDR_RECORD(ctx).E_ADDRESS = QStringLiteral("slot%1@list.test").arg(slot);
        HV_MADDR_RECORD(ctx).DEFAULT_EMAIL = slot == 2 ? 1 : 0;
        ASSERT_TRUE(addresses.insert().ok());
    }
    auto w = makeSendOneMessage(window, QStringLiteral("M1"));
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->fieldText(QStringLiteral("MSGNAME")), QStringLiteral("News"));
    ASSERT_TRUE(w->setFieldText(QStringLiteral("CONTACTNAME"), QStringLiteral("Person1")));
    ASSERT_TRUE(w->press(QStringLiteral("OK")));
    // The single send is finished when press() returns, so nothing has to be waited for here.
    ASSERT_EQ(server.count(), 1);
    EXPECT_TRUE(server.envelope(0).contains("slot2@list.test"));
    // The header is put together from FROM_NAME and FROM_ADDR of the message.
    EXPECT_TRUE(server.mail(0).contains("From: Sales <sales@kestrova.test>"));
    EXPECT_EQ(logStats(ctx), QStringList { QStringLiteral("1") });
    EXPECT_TRUE(messages.texts().contains(QStringLiteral("Message sent.")));

    // Sent, but its outcome cannot be written to the log: the user is told, the entry stays in doubt.
    opened(Access_KM_MLOG(ctx));
    // Only updates fail: the entry can still be inserted before the mail goes out, and it is
    // writing the outcome afterwards that breaks.
    failWrites("km_mlog", "UPDATE");
    auto again = makeSendOneMessage(window, QStringLiteral("M1"));
    ASSERT_TRUE(again->open());
    ASSERT_TRUE(again->setFieldText(QStringLiteral("CONTACTNAME"), QStringLiteral("Person1")));
    ASSERT_TRUE(again->press(QStringLiteral("OK")));
    allowWrites("km_mlog", "UPDATE");
    // The server counts over the whole test, so 2 means that this second mail did go out.
    ASSERT_EQ(server.count(), 2);
    EXPECT_TRUE(messages.texts().contains(QStringLiteral(
        "Message sent.||The message log could not be updated: the entry shows \"Delivery not confirmed\".")))
        << messages.texts().join(u'\n').toStdString();

    // Its log entry cannot be written: nothing is sent, and the user sees the one box that says so.
    failWrites("km_mlog");
    // The two earlier sends left their boxes here, and the size check below is meant for this send
    // alone.
    messages.clear();
    auto third = makeSendOneMessage(window, QStringLiteral("M1"));
    ASSERT_TRUE(third->open());
    ASSERT_TRUE(third->setFieldText(QStringLiteral("CONTACTNAME"), QStringLiteral("Person1")));
    ASSERT_TRUE(third->press(QStringLiteral("OK")));
    allowWrites("km_mlog");
    // Still the two mails from before: without its log entry the third was held back.
    EXPECT_EQ(server.count(), 2);
    // The send's question, then the entry's box alone.
    ASSERT_EQ(messages.texts().size(), 2) << messages.texts().join(u'\n').toStdString();
    EXPECT_EQ(messages.texts().front(), QStringLiteral("Confirm to message send to Person1"));
    EXPECT_TRUE(messages.texts().back().startsWith(QStringLiteral("Unable to add record to km_mlog")))
        << messages.texts().back().toStdString();
}

// The workstation reaches the server through a proxy the test cuts; on the server only.
class BroadcastWindowThroughProxy : public BroadcastWindow
{
protected:
    // Skips unless a database server is at hand, then starts the proxy and hands its address to
    // the fixture before the installation is set up.
    void SetUp() override
    {
        const QString cluster = testsupport::testServerFile();
        if (cluster.isEmpty())
            GTEST_SKIP() << "the database server only";
        testsupport::reachCluster(cluster);
        // PGHOST is read before the proxy starts and again after. The later value goes to
        // serviceHost() for the workstation's connection, and the earlier one is put back into the
        // environment.
        const QByteArray host = qgetenv("PGHOST");
        ASSERT_TRUE(proxy.start());
        testsupport::serviceHost() = qgetenv("PGHOST");
        qputenv("PGHOST", host);
        // Set ahead of the base SetUp, so that a set-up failing halfway is still torn down.
        m_made = true;
        BroadcastWindow::SetUp();
    }
    void TearDown() override
    {
        // TearDown runs after a skip as well, when there is nothing of the base fixture to take
        // down.
        if (!m_made)
            return;
        testsupport::serviceHost().clear();
        // A test may end with the connection cut; it is restored first so that the base TearDown
        // can reach the database.
        proxy.setDown(false);
        BroadcastWindow::TearDown();
    }

    testsupport::CutProxy proxy;

private:
    bool m_made = false;
};

TEST_F(BroadcastWindowThroughProxy, AMailThatWentOutAsTheServerWasCutIsToldSentWithItsLogNotUpdated)
{
    // Makes the server keep back its answer to the first mail's data until release().
    SmtpServer server({ SmtpServer::Mode::Plain, {}, { QStringLiteral("holddata:1") } });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    account(server.port());
    auto w = makeSendOneMessage(window, QStringLiteral("M1"));
    ASSERT_TRUE(w->open());
    ASSERT_TRUE(w->setFieldText(QStringLiteral("CONTACTNAME"), QStringLiteral("Person1")));
    // The mail server has the mail and holds its answer: the database goes, then the answer comes.
    QTimer cut;
    cut.setInterval(5);
    // Runs while press() below is waiting for the mail server, as that wait lets timers fire.
    QObject::connect(&cut, &QTimer::timeout, [&] {
        if (server.held() != 1)
            return;
        // Stopping first makes the cut happen once, and the stopped timer later proves that this
        // point was reached.
        cut.stop();
        // The database must be gone before the answer is let out; the other way round the log
        // could be updated in time.
        proxy.setDown(true);
        server.release();
    });
    cut.start();
    ASSERT_TRUE(w->press(QStringLiteral("OK")));
    ASSERT_FALSE(cut.isActive()) << "the mail never reached the server";
    EXPECT_EQ(server.count(), 1);
    EXPECT_EQ(messages.last().text,
        QStringLiteral(
            "Message sent.||The message log could not be updated: the entry shows \"Delivery not confirmed\"."))
        << messages.texts().join(u'\n').toStdString();

    // Back, the entry is the one in doubt.
    proxy.setDown(false);
    // Needs the connection back, as it reads the log. The entry was written before the mail and
    // never got its outcome, which is what puts it in doubt.
    EXPECT_FALSE(kmcrm::sendingInDoubt(ctx, loggedSending()).isEmpty());
}

TEST_F(BroadcastWindow, AMessageWithoutAUsableSenderIsRefusedBeforeAnythingIsSentOrLogged)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    account(server.port());
    rt::ScriptedMessages boxes;
    // Each sender address with the refusal it must bring: one missing, one without a domain.
    const std::pair<const char *, const char *> cases[] = {
        { "", "The message News has no sender address.|Enter it in \"From (address):\" of the message, then "
              "broadcast again." },
        { "sales@", "The sender address sales@ of the message News is not valid.|Correct \"From (address):\" of "
                    "the message, then broadcast again." },
    };
    for (const auto &[address, text] : cases) {
        sender(address);
        auto w = makeBroadCastEmail(window, QStringLiteral("0"), QStringLiteral("L1"), QStringLiteral("M1"));
        ASSERT_TRUE(w->open());
        // Yes confirms the broadcast, so the refusal is the box that comes last.
        boxes.answer(rt::Button::Yes);
        ASSERT_TRUE(w->press(QStringLiteral("SEND")));
        EXPECT_EQ(boxes.last().text, QString::fromUtf8(text));
        EXPECT_TRUE(w->isEnabled(QStringLiteral("SEND"))) << "the run did not start";
        w->close();
    }
    EXPECT_EQ(server.count(), 0);
    EXPECT_TRUE(logStats(ctx).isEmpty());
    EXPECT_TRUE(loggedSending().isEmpty());

    // The scheduler's run is refused the same way and still tells the scheduler.
    EXPECT_EQ(BroadCastEmail(QStringLiteral("1"), QStringLiteral("L1"), QStringLiteral("M1")), 0);
    // The sender is still "sales@" from the last case, so this run is refused for the same reason.
    // The earlier runs were by hand and sent no event, so the one seen here is its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return events > 0; }, 5000));
    EXPECT_TRUE(logStats(ctx).isEmpty());
}

TEST_F(BroadcastWindow, ASingleSendThatTimesOutBeforeTheServerTookTheDataLeavesItsEntryPendingNotInDoubt)
{
    rt::Registry mail(QStringLiteral("Mail"));
    // One second without an answer is enough for the client to give up, which keeps the stalled
    // send short.
    mail.setValue(QStringLiteral("SmtpIdleTimeoutMs"), 1000);
    // The server falls silent at the recipient, before any mail data is handed over. Nothing can
    // have been delivered, so the entry may stay pending and be sent again without risk of a
    // second copy.
    SmtpServer server({ SmtpServer::Mode::Plain, {}, { QStringLiteral("stallrcpt:person1@list.test") } });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    account(server.port());
    auto w = makeSendOneMessage(window, QStringLiteral("M1"));
    ASSERT_TRUE(w->open());
    ASSERT_TRUE(w->setFieldText(QStringLiteral("CONTACTNAME"), QStringLiteral("Person1")));
    ASSERT_TRUE(w->press(QStringLiteral("OK")));
    mail.removeKey();
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("Unable to send email."))) << messages.last().text.toStdString();
    EXPECT_EQ(server.count(), 0);
    // "2" is pending, as after an unreachable server; the empty result below sets it apart from
    // the mail whose outcome is unknown.
    EXPECT_EQ(logStats(ctx), QStringList { QStringLiteral("2") });
    EXPECT_TRUE(kmcrm::sendingInDoubt(ctx, loggedSending()).isEmpty());
}

TEST_F(BroadcastWindow, TheErrorListShowingInTheFrameKeepsTheRowsAboveItApart)
{
    // The server turns down this one recipient, which gives the run one error and brings up the
    // error list.
    SmtpServer server({ SmtpServer::Mode::Plain, {}, { QStringLiteral("person1@list.test") } });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    account(server.port());
    QMainWindow frame;
    auto *area = new QMdiArea;
    frame.setCentralWidget(area);
    frame.resize(1200, 900);
    frame.show();
    // From here on windows open inside the area. The setting is shared by all windows and must be
    // cleared before the frame goes out of scope.
    ui::WindowManager::setFrameArea(area);
    rt::ScriptedMessages boxes;
    boxes.answer(rt::Button::Yes);
    ASSERT_NE(BroadCastEmail(QStringLiteral("0"), QStringLiteral("L1"), QStringLiteral("M1")), 0);
    ASSERT_EQ(area->subWindowList().size(), 1);
    QWidget *w = area->subWindowList().front()->widget();
    w->findChild<QPushButton *>(QStringLiteral("SEND"))->click();
    auto *status = w->findChild<QLabel *>(QStringLiteral("MSG1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == u"Broadcast mail process done."; }, 30000))
        << status->text().toStdString();
    // Lets the layout settle after the error list has appeared, before positions are measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("ERRMAIL"))->text(), QStringLiteral("1"));

    // Every row gets the height it needs and lies below the one before it.
    QWidget *previous = nullptr;
    // The names stand in the order the rows must have from top to bottom, as each is compared with
    // the one before.
    for (const char *name : { "LISTNAME", "MESSAGE_NAME", "TOT_MAIL", "MAIL_SENT", "MAIL_REMAIN", "ERRMAIL",
             "TIME_LAPSED", "MSG1", "OURPROGRESS", "LIST1", "ERRMSG" }) {
        QWidget *row = w->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_TRUE(row && row->isVisible()) << name;
        EXPECT_GE(row->height(), row->minimumSizeHint().height()) << name;
        if (previous) {
            // Both points are mapped into the window, so rows in different containers compare
            // correctly. A row's top may touch the bottom of the previous one but not lie above
            // it: after a row from 40 to 60 the next must start at 60 or lower.
            EXPECT_GE(row->mapTo(w, QPoint(0, 0)).y(), previous->mapTo(w, QPoint(0, previous->height())).y())
                << name;
        }
        previous = row;
    }
    // The window is closed while its area still exists, and only then is the area withdrawn.
    area->closeAllSubWindows();
    QCoreApplication::processEvents();
    ui::WindowManager::setFrameArea(nullptr);
}

// Beside a window already open in a frame of 1280x800 the window opens where the area has room
// and stays inside it when its error list shows: its buttons and the error line are in sight.
// Its clock stops with the run.
TEST_F(BroadcastWindow, TheWindowStaysInsideTheFramesAreaAndItsClockStopsWithTheRun)
{
    SmtpServer server({ SmtpServer::Mode::Plain, {}, { QStringLiteral("person1@list.test") } });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    account(server.port());
    QMainWindow frame;
    auto *area = new QMdiArea;
    frame.setCentralWidget(area);
    frame.resize(1280, 800);
    frame.show();
    ui::WindowManager::setFrameArea(area);
    auto *before = new QWidget;
    // Takes 900 of the frame's 1280 pixels in width, so at most 380 are free beside it.
    before->setMinimumSize(900, 400);
    area->addSubWindow(before)->show();
    rt::ScriptedMessages boxes;
    boxes.answer(rt::Button::Yes);
    ASSERT_NE(BroadCastEmail(QStringLiteral("0"), QStringLiteral("L1"), QStringLiteral("M1")), 0);
    ASSERT_EQ(area->subWindowList().size(), 2);
    // The list is in order of creation, so the last is the broadcast window.
    QMdiSubWindow *sub = area->subWindowList().back();
    QWidget *w = sub->widget();
    const QRect room = area->viewport()->rect();
    // Names whatever reaches beyond the area, so a failed check says which part it was; an empty
    // string means that all fits. Hidden controls are passed over, which lets the same check serve
    // before and after the error list shows.
    const auto outOfSight = [&] {
        QStringList out;
        if (!room.contains(sub->geometry()))
            out << QStringLiteral("window");
        for (const char *name : { "SEND", "CANCEL", "CLOSE", "ERRMSG", "LIST1" }) {
            const QWidget *c = w->findChild<QWidget *>(QString::fromLatin1(name));
            // Mapped to the viewport, the same coordinates that the sub-window's geometry uses.
            if (c && c->isVisible() && !room.contains(QRect(c->mapTo(area->viewport(), QPoint(0, 0)), c->size())))
                out << QString::fromLatin1(name);
        }
        return out.join(u' ').toStdString();
    };
    EXPECT_EQ(outOfSight(), "") << "as it opens";
    w->findChild<QPushButton *>(QStringLiteral("SEND"))->click();
    auto *status = w->findChild<QLabel *>(QStringLiteral("MSG1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == u"Broadcast mail process done."; }, 30000))
        << status->text().toStdString();
    QCoreApplication::processEvents();
    // Without this the next check could pass merely because the list was hidden.
    ASSERT_TRUE(w->findChild<QWidget *>(QStringLiteral("LIST1"))->isVisible());
    EXPECT_EQ(outOfSight(), "") << "with its error list";
    EXPECT_EQ(w->findChild<QTreeWidget *>(QStringLiteral("LIST1"))->headerItem()->text(2),
        QStringLiteral("Server Error Description\nSystem Error Description"));

    auto *lapsed = w->findChild<QLabel *>(QStringLiteral("TIME_LAPSED"));
    // Taken after the run is reported done; a clock still going would change the text during the
    // wait.
    const QString stopped = lapsed->text();
    QTest::qWait(1300); // longer than a second of the clock
    EXPECT_EQ(lapsed->text(), stopped);
    area->closeAllSubWindows();
    QCoreApplication::processEvents();
    ui::WindowManager::setFrameArea(nullptr);
}

} // namespace
