/*
 * Drives the run window through whole job runs: a tick checks for due jobs, claims their slots and
 * starts them, and an event posted to the window's thread ends a run and counts it. Most tests
 * replace the clock, the starter, the rights check and the connection probe, and call tick()
 * themselves, so time moves only when a test moves it. Helper programs hold a lock or a claim from
 * outside. The last three tests put the real starters back and wait for real ends.
 */
#include "tests/trade/jobs/jobsfixture.h"

#include "objects/contacts/email.h"
#include "objects/mail/sharedmem.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/kmoption.h"
#include "data/kmdata.h"
#include "mail/kmpost.h"
#include "mail/receive/receivemail.h"
#include "platform/rt/namedflag.h"
#include "sys/services/dialup.h"
#include "trade/jobs/runjobs.h"
#include "smtpserver.h"

#include <QProcess>
#include <QTemporaryDir>

#include <atomic>

namespace
{

using kmdata::KM_MSCH_Record;
using kmtrade::RunScheduledJobWindow;

// What the starter was handed. For broadcast command 39, first and second are the list and the
// message; for 41 and 13 they are "1" and the job's id.
struct Start {
    QString library;
    QString first;
    QString second;
    int command = 0;
};

// The run window on a fixed clock, with stand-in starters: each start is recorded and, when the
// test says so, ends at once with the event its run would post.
class RunJobs : public JobsInstallation
{
protected:
    void SetUp() override
    {
        JobsInstallation::SetUp();
        ASSERT_TRUE(m_locks.isValid());
        // A folder of the test's own keeps its locks apart from those of any other run window;
        // helper programs are given the same path so that they compete for the same lock.
        kmtrade::runJobsLockFolder() = m_locks.path();
        // The clock reads the members at each call, so setting now or today moves the time for a
        // window that is already open.
        kmtrade::setJobClock([this](rt::Date &date, rt::Time &time) {
            date = today;
            time = now;
        });
        kmtrade::setJobStarter([this](const QString &library, const QString &first, const QString &second,
                                   std::int16_t command) {
            // Recorded before the result is decided, so starts counts attempts, including those
            // that answer false.
            starts.push_back({ library, first, second, command });
            if (!startsRun)
                return false;
            // The event is posted rather than delivered at once, so it is handled only when the
            // test lets events run, after the tick.
            if (endsAtOnce)
                ui::WindowContext::post(GV_BCAST_MAIL_THREAD, eventOf(command), second);
            return true;
        });
        // The check answers 0 for allowed and otherwise the number of the right that is lacking.
        kmtrade::setJobCommandRight([this](const QString &, std::int16_t command) {
            return command == refusedCommand ? 2164 : 0;
        });
        dun::setReachabilityProbe([this] { return online; });
    }

    // The window goes first, while its hooks and the database are still there. The hooks are
    // process-wide and capture this fixture, so leaving one set would let the next test call into
    // a destroyed object. The receive thread number is global too and would keep later receive
    // jobs waiting.
    void TearDown() override
    {
        window.reset();
        kmtrade::setJobStarter({});
        kmtrade::setJobCommandRight({});
        kmtrade::setJobClock({});
        kmtrade::setJobDialUp({});
        dun::setReachabilityProbe({});
        kmtrade::runJobsLockFolder().clear();
        GV_RECEIVE_MAIL_THREAD = 0;
        JobsInstallation::TearDown();
    }

    // A job that needs the dial-up connection and hangs up after it, and one behind it that does not.
    void openOfflineWithADialUpJob()
    {
        KM_MSCH_Record dial = daily("J1", "Dial", "A02");
        // These two fields make J1 need the connection before its start and hang up after its end.
        // J2 keeps them at zero, so it can run offline.
        dial.CONECT_TYPE = 1;
        dial.DISCONNECT_DIALUP = 1;
        add(dial);
        add(daily("J2", "Lan", "A03"));
        online = dun::Reachability::Offline;
        open();
    }

    // The end event depends on the command: 41 ends with 1156, 13 with 1157 and the broadcast
    // command 39 with 1155.
    static int eventOf(int command) { return command == 41 ? 1156 : command == 13 ? 1157 : 1155; }

    RunScheduledJobWindow &open()
    {
        // Assigning a new window would construct it while the old one still lived. The old one has
        // to be gone first, because only one run window at a time can hold the lock.
        window.reset();
        window = std::make_unique<RunScheduledJobWindow>(runContext);
        EXPECT_TRUE(window->open()) << qPrintable(messages.texts().join(u';'));
        return *window;
    }

    // Calls tick() directly, so the whole tick has finished when this returns. Only the time
    // changes; a test that needs another day sets today itself.
    void tickAt(rt::Time time)
    {
        now = time;
        window->tick();
    }

    // Listed lines read "name: status", so "First: running" gives "running". A job that is not
    // listed gives an empty string, which equals no expected status.
    QString status(const QString &name) const
    {
        for (const QString &line : window->listed())
            if (line.startsWith(name + QStringLiteral(": ")))
                return line.mid(name.size() + 2);
        return QString();
    }

    // One line per attempt, for example "kmcrm 39 LIST1/MSG-J1": library, command, then the two
    // arguments.
    QStringList started() const
    {
        QStringList out;
        for (const Start &s : starts)
            out << QStringLiteral("%1 %2 %3/%4").arg(s.library).arg(s.command).arg(s.first, s.second);
        return out;
    }

    QTemporaryDir m_locks;
    // Declared before window so that it outlives it, as the window is built on this context.
    ui::WindowContext runContext;
    // Hides the base fixture's member of the same name; inside this class, window is the run
    // window.
    std::unique_ptr<RunScheduledJobWindow> window;
    std::vector<Start> starts;
    bool startsRun = true;
    bool endsAtOnce = false;
    // 0 refuses nothing, since the commands in use are 39, 41 and 13.
    int refusedCommand = 0;
    dun::Reachability online = dun::Reachability::Online;
    rt::Date today = rt::makeDate(2026, 6, 15);
    rt::Time now = rt::makeTime(7, 0);
};

TEST_F(RunJobs, TwoDueBroadcastsRunOneAfterTheOther)
{
    add(daily("J1", "First"));
    add(daily("J2", "Second"));
    open();
    // Opening publishes the window's thread number, which is where the end of a run must be posted
    // to be seen.
    EXPECT_EQ(GV_BCAST_MAIL_THREAD, runContext.threadNo());
    tickAt(rt::makeTime(8, 0));
    EXPECT_EQ(started(), QStringList { "kmcrm 39 LIST1/MSG-J1" });
    EXPECT_EQ(status("First"), QStringLiteral("running"));
    EXPECT_EQ(status("Second"), QStringLiteral("in queue"));
    EXPECT_EQ(window->runningJobs(), 1);

    // A broadcast's end is matched by the id of its message, not of its job, so the payload is
    // MSG-J1. The running state clears and the run is counted when the event is handled; the next
    // tick then starts the second job.
    ui::WindowContext::post(runContext.threadNo(), 1155, QStringLiteral("MSG-J1"));
    settle();
    EXPECT_EQ(status("First"), QStringLiteral("idle"));
    EXPECT_EQ(stored("J1").RAN_TIMES, 1);
    tickAt(rt::makeTime(8, 0, 1));
    EXPECT_EQ(started(), (QStringList { "kmcrm 39 LIST1/MSG-J1", "kmcrm 39 LIST1/MSG-J2" }));
    EXPECT_EQ(status("Second"), QStringLiteral("running"));
}

// A broadcast that ends at once is not started again while its once-a-day time is still due,
// nor by a later tick of the same second.
TEST_F(RunJobs, AFastJobIsNotRestartedInItsSlot)
{
    endsAtOnce = true;
    KM_MSCH_Record outbox = daily("J1", "Outbox", "A02");
    add(outbox);
    open();
    const auto idle = [&] { return status("Outbox") == QStringLiteral("idle"); };
    // The first tick comes 0.9 seconds before 08:00 and is already due. The three that follow are
    // still inside the same window, up to 08:00:01, so only the claimed slot keeps them from
    // starting the job again.
    tickAt(rt::makeTime(7, 59, 59, 10));
    EXPECT_TRUE(waitFor(idle)) << status("Outbox").toStdString();
    // A start is made by the tick itself; the end of one made would come as an event.
    for (const rt::Time time : { rt::makeTime(7, 59, 59, 60), rt::makeTime(8, 0, 0, 10), rt::makeTime(8, 0, 1) }) {
        tickAt(time);
        EXPECT_TRUE(waitFor(idle)) << status("Outbox").toStdString();
    }
    EXPECT_EQ(started(), QStringList { "kmcrm 41 1/J1" });
    EXPECT_EQ(stored("J1").RAN_TIMES, 1);
    // The next day's slot is a new one.
    today += 1;
    // Same time, next date: the slot consists of both, so the claim of the day before does not
    // block it.
    tickAt(rt::makeTime(8, 0));
    EXPECT_TRUE(waitFor(idle)) << status("Outbox").toStdString();
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_EQ(stored("J1").RAN_TIMES, 2);
}

TEST_F(RunJobs, ABroadcastFlagHeldElsewhereHoldsOnlyTheBroadcasts)
{
    add(daily("J1", "Broadcast"));
    KM_MSCH_Record redirect = daily("J2", "Redirect", "B01");
    redirect.OCCURS = "Q";
    add(redirect);
    add(daily("J3", "Outbox", "A02"));
    add(daily("J4", "Receive", "A03"));
    QProcess helper;
    helper.start(QStringLiteral(KM_MAILRUN_HELPER), { QStringLiteral("hold"), m_locks.path() });
    ASSERT_TRUE(helper.waitForReadyRead(20000));
    ASSERT_EQ(helper.readAllStandardOutput().trimmed(), QByteArray("held"));
    open();
    tickAt(rt::makeTime(8, 0));
    // The broadcast and the redirect both need the flag and stay queued; the Outbox and receive
    // jobs behind them start in the same tick.
    EXPECT_EQ(started(), (QStringList { "kmcrm 41 1/J3", "kmpost 13 1/J4" }));
    EXPECT_EQ(status("Broadcast"), QStringLiteral("in queue"));
    EXPECT_EQ(status("Redirect"), QStringLiteral("in queue"));
    // The helper is killed and gets no chance to let go of the flag itself, so the flag must come
    // free with the death of its holder.
    helper.kill();
    helper.waitForFinished();
    tickAt(rt::makeTime(8, 0, 1));
    // Only one more start, although two jobs were waiting: the broadcast now holds the flag and
    // the redirect goes on waiting.
    EXPECT_EQ(starts.size(), 3u) << "the flag is free again: the first broadcast starts";
    EXPECT_EQ(status("Broadcast"), QStringLiteral("running"));
}

// One run window per database: the second, in another program, says so and does not open; a slot
// that another program claimed is not started here.
TEST_F(RunJobs, AnotherProgramsWindowOrClaimStartsNothingHere)
{
    add(daily("J1", "Outbox", "A02"));
    QProcess holder;
    holder.start(QStringLiteral(KM_JOBS_HELPER), { QStringLiteral("lock"), m_locks.path() });
    ASSERT_TRUE(holder.waitForReadyRead(20000));
    ASSERT_EQ(holder.readAllStandardOutput().trimmed(), QByteArray("held"));
    // Built by hand, because open() expects the window to open and would report the refusal as a
    // failure.
    window = std::make_unique<RunScheduledJobWindow>(runContext);
    EXPECT_FALSE(window->open());
    EXPECT_EQ(messages.last().text, kmtrade::kAnotherRunWindow);
    window.reset();
    holder.kill();
    holder.waitForFinished();

    QProcess claimer;
    // Claims today's 08:00 slot, the very one that the tick below works out for J1.
    claimer.start(QStringLiteral(KM_JOBS_HELPER), { QStringLiteral("claim"), QStringLiteral("J1"),
                                                     QString::number(today), QString::number(rt::makeTime(8, 0)) });
    ASSERT_TRUE(claimer.waitForFinished(20000));
    ASSERT_EQ(claimer.readAllStandardOutput().trimmed(), QByteArray("claimed"));
    open();
    tickAt(rt::makeTime(8, 0));
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(status("Outbox"), QStringLiteral("idle"));
    // A job whose slot is taken leaves the queue; if it stayed, it would be tried again at each
    // tick.
    EXPECT_TRUE(window->scheduler().SCHJOBRUNQ.empty());
}

// A receive already running keeps the job waiting; one that does not start after all, or a
// refused right, frees the slot uncounted.
TEST_F(RunJobs, AStartThatDoesNotHappenFreesTheSlot)
{
    add(daily("J1", "Receive", "A03"));
    add(daily("J2", "Broadcast"));
    refusedCommand = 39;
    // Any number other than 0 means that a receive is running, so the job must wait without
    // claiming its slot for good.
    GV_RECEIVE_MAIL_THREAD = 77;
    open();
    tickAt(rt::makeTime(8, 0));
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(status("Receive"), QStringLiteral("in queue"));
    EXPECT_EQ(status("Broadcast"), QStringLiteral("idle")) << "refused, not started";
    // The refused broadcast leaves no claimed date behind, so its slot stays open until the window
    // for 08:00 has passed.
    EXPECT_EQ(stored("J2").SYSTEM5, 0);

    GV_RECEIVE_MAIL_THREAD = 0;
    // This time the starter is reached and answers false, so the claim made for the start has to
    // be undone.
    startsRun = false;
    tickAt(rt::makeTime(8, 0, 0, 50));
    EXPECT_EQ(started(), QStringList { "kmpost 13 1/J1" });
    EXPECT_EQ(status("Receive"), QStringLiteral("idle"));
    EXPECT_EQ(window->runningJobs(), 0);
    const KM_MSCH_Record job = stored("J1");
    EXPECT_EQ(job.RAN_TIMES, 0);
    EXPECT_EQ(job.SYSTEM5, 0) << "the slot is free again";
    startsRun = true;
    tickAt(rt::makeTime(8, 0, 1));
    // Two attempts, one failed and one good. The tick at 08:00:01 is still inside the due window,
    // and the released slot could be claimed again.
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_EQ(status("Receive"), QStringLiteral("running"));
}

// Without dialling, a job that needs the connection waits for the system to be online, and the
// jobs behind it go on; a dial that starts holds the rest of the tick.
TEST_F(RunJobs, ADialUpJobWaitsForTheConnection)
{
    openOfflineWithADialUpJob();
    tickAt(rt::makeTime(8, 0));
    EXPECT_EQ(started(), QStringList { "kmpost 13 1/J2" });
    EXPECT_EQ(status("Dial"), QStringLiteral("in queue"));
    // Only Offline holds the job back; when the state cannot be told, the job is started.
    online = dun::Reachability::Unknown;
    tickAt(rt::makeTime(8, 0, 1));
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_EQ(status("Dial"), QStringLiteral("running"));
}

TEST_F(RunJobs, AStartedDialHoldsTheRestOfTheTick)
{
    // Atomic, so the counts stay correct even when the dial hooks are called away from the test's
    // thread.
    std::atomic<int> dials = 0;
    std::atomic<int> hangUps = 0;
    kmtrade::setJobDialUp({ [] { return QString(); },
        [](const QString &line) { return QString(line + QStringLiteral("5550100")); },
        [&](const QString &, QString &handle) {
            ++dials;
            handle = QStringLiteral("conn-1");
            return QString();
        },
        [&](const QString &handle) {
            // Counts only a hang-up that passes on the handle the dial returned, so closing some
            // other connection would not satisfy the test.
            if (handle == u"conn-1")
                ++hangUps;
            return QString();
        } });
    openOfflineWithADialUpJob();
    // J2 could run offline but must not start in this tick, because a fresh dial ends the walk
    // through the queue. In the next tick the dial is only in progress, and J2 passes J1.
    tickAt(rt::makeTime(8, 0));
    EXPECT_TRUE(starts.empty()) << "the dial stops the walk for this tick";
    EXPECT_EQ(window->connectStr(), QStringLiteral("Dialing 5550100"));
    waitFor([&] { return dials == 1; });
    tickAt(rt::makeTime(8, 0, 0, 50));
    EXPECT_EQ(started(), QStringList { "kmpost 13 1/J2" }) << "a dial in progress holds back only its job";
    online = dun::Reachability::Online;
    tickAt(rt::makeTime(8, 0, 1));
    EXPECT_EQ(starts.size(), 2u);
    // The connection is up now, so J1 starts on it and no second dial is made.
    EXPECT_EQ(dials, 1);
    // The job hangs up after it when told to.
    ui::WindowContext::post(runContext.threadNo(), 1156, QStringLiteral("J1"));
    EXPECT_TRUE(waitFor([&] { return hangUps == 1; }));
}

TEST_F(RunJobs, CloseAsksOnlyWhileJobsAreQueued)
{
    open();
    ASSERT_TRUE(window->press(QStringLiteral("Close")));
    EXPECT_FALSE(window->isOpen());
    EXPECT_EQ(messages.count(), 0);

    add(daily("J1", "First"));
    add(daily("J2", "Second"));
    open();
    // Leaves First running and Second waiting behind it, so Close has something to ask about. No
    // keeps the window open and Yes closes it, which makes two messages in all.
    tickAt(rt::makeTime(8, 0));
    messages.answer(rt::Button::No);
    window->press(QStringLiteral("Close"));
    EXPECT_TRUE(window->isOpen());
    EXPECT_EQ(messages.last().text, kmtrade::kCloseQuestion);
    EXPECT_EQ(messages.last().buttons, rt::ButtonSet::YesNo);
    messages.answer(rt::Button::Yes);
    window->press(QStringLiteral("Close"));
    EXPECT_FALSE(window->isOpen());
    EXPECT_EQ(messages.count(), 2);

    open();
    tickAt(rt::makeTime(8, 0, 1));
    // Guards the check that follows: with an empty queue, OK would close without a question in any
    // case.
    ASSERT_FALSE(window->scheduler().SCHJOBRUNQ.empty());
    window->press(QStringLiteral("OKBTN"));
    EXPECT_FALSE(window->isOpen());
    EXPECT_EQ(messages.count(), 2) << "OK never asks";
}

// A redirect job's end writes its last run; it runs once. An event for another run changes nothing.
TEST_F(RunJobs, ARedirectJobRunsOnceAndForeignEventsChangeNothing)
{
    KM_MSCH_Record redirect = daily("J1", "Redirect", "B01");
    redirect.OCCURS = "Q";
    add(redirect);
    open();
    // 03:17 is far from the 08:00 that daily() sets; a "Q" job is due at any time.
    tickAt(rt::makeTime(3, 17));
    ASSERT_EQ(status("Redirect"), QStringLiteral("running"));
    // Each of the three events is wrong in one way: another message id, no id at all, and the
    // right id under the receive's event number. A match needs both the event and the id.
    ui::WindowContext::post(runContext.threadNo(), 1155, QStringLiteral("MSG-OTHER"));
    ui::WindowContext::post(runContext.threadNo(), 1155);
    ui::WindowContext::post(runContext.threadNo(), 1157, QStringLiteral("MSG-J1"));
    settle();
    EXPECT_EQ(status("Redirect"), QStringLiteral("running"));
    EXPECT_EQ(stored("J1").RAN_TIMES, 0);

    now = rt::makeTime(3, 18);
    ui::WindowContext::post(runContext.threadNo(), 1155, QStringLiteral("MSG-J1"));
    settle();
    const KM_MSCH_Record job = stored("J1");
    EXPECT_EQ(job.RAN_TIMES, 1);
    EXPECT_EQ(job.DURATION_START, GV_CSYSTEM.KM.SYSDT);
    EXPECT_GT(job.DAY_FREQ_START, 0);
    EXPECT_EQ(status("Redirect"), QStringLiteral("idle"));
    // With one run counted the job is spent, so a later tick neither starts nor queues it.
    tickAt(rt::makeTime(3, 19));
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_TRUE(window->scheduler().SCHJOBRUNQ.empty());
}

// Through the contacts library itself: the Outbox send reports back with the job's id (here it
// ends at once: no mail account); a user without the Outbox right starts nothing and is not asked.
TEST_F(RunJobs, TheOutboxSendOfTheLibraryReportsBackWithTheJob)
{
    kmtrade::setJobStarter({});
    kmtrade::setJobCommandRight({});
    add(daily("J1", "Outbox", "A02"));
    open();
    tickAt(rt::makeTime(8, 0));
    EXPECT_EQ(status("Outbox"), QStringLiteral("idle")) << "the clerk has no right 2310";
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(stored("J1").SYSTEM5, 0);

    logIn(QStringLiteral("KORBEL"));
    // The refusal at 08:00 released the slot, which is why this tick, still inside the window, can
    // start the job for the new user.
    tickAt(rt::makeTime(8, 0, 1));
    EXPECT_EQ(status("Outbox"), QStringLiteral("running"));
    EXPECT_TRUE(waitFor([&] { return status("Outbox") == QStringLiteral("idle"); }));
    EXPECT_EQ(stored("J1").RAN_TIMES, 1);
}

// A broadcast job through the contacts library to an SMTP server on loopback: one contact on the
// list gets one mail, once, and the run is counted once.
TEST_F(RunJobs, AScheduledBroadcastReachesTheServerOnce)
{
    using namespace kmdata;
    testsupport::SmtpServer server({ testsupport::SmtpServer::Mode::Plain, {}, {} });
    ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
    // The names and ids form the chain that the send follows: this option names the account, the
    // account names the server, the list entry ties C1 to LIST1, the address belongs to C1, and
    // the message is MSG-J1, the id daily("J1") gives its job. With one link missing no mail would
    // arrive.
    GV_CKMOPTION.UP.USERDEFEMAILACC = "Office";
    abc::FileManager &accounts = Access_KM_WSVR(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(accounts).ok());
    accounts.PRIMEFIELDS();
    KM_WSVR_RECORD(ctx).ACC_NAME = "Office";
    KM_WSVR_RECORD(ctx).USER_OID = clerkOid;
    KM_WSVR_RECORD(ctx).SMTP_SERVER = "127.0.0.1";
    KM_WSVR_RECORD(ctx).SMTP_PORT = server.port();
    ASSERT_TRUE(accounts.insert().ok());
    abc::FileManager &contacts = Access_KM_CONTACT(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
    contacts.clearBuffer();
    KM_CONTACT_RECORD(ctx).OID = "C1";
    KM_CONTACT_RECORD(ctx).ID_NO = "C1";
    KM_CONTACT_RECORD(ctx).NAME1 = "Person";
    ASSERT_TRUE(contacts.insert().ok());
    abc::FileManager &addresses = Access_HV_MADDR(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(addresses).ok());
    addresses.clearBuffer();
    HV_MADDR_RECORD(ctx).OID = "C1M";
    HV_MADDR_RECORD(ctx).SOID = "C1";
    HV_MADDR_RECORD(ctx).TYPE1 = CEMAILADDRESS::slotType(1);
    HV_MADDR_RECORD(ctx).SRC_MODULE = "MCR";
    HV_MADDR_RECORD(ctx).E_ADDRESS = "person@list.test";
    ASSERT_TRUE(addresses.insert().ok());
    abc::FileManager &entries = Access_KM_MAILDTL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(entries).ok());
    entries.clearBuffer();
    KM_MAILDTL_RECORD(ctx).OID = "EC1";
    KM_MAILDTL_RECORD(ctx).MOID = "LIST1";
    KM_MAILDTL_RECORD(ctx).SOID = "C1";
    KM_MAILDTL_RECORD(ctx).TYPE1 = "C";
    KM_MAILDTL_RECORD(ctx).SRC_MODULE = "MCR";
    ASSERT_TRUE(entries.insert().ok());
    abc::FileManager &lists = Access_KM_MAILLIST(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(lists).ok());
    lists.clearBuffer();
    KM_MAILLIST_RECORD(ctx).OID = "LIST1";
    KM_MAILLIST_RECORD(ctx).LIST_NAME = "Customers";
    ASSERT_TRUE(lists.insert().ok());
    // Hides the fixture's message recorder for the rest of this test; here messages is the message
    // table.
    abc::FileManager &messages = Access_KM_MSG(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(messages).ok());
    messages.clearBuffer();
    KM_MSG_RECORD(ctx).OID = "MSG-J1";
    KM_MSG_RECORD(ctx).MSG_NAME = "News";
    KM_MSG_RECORD(ctx).SUBJ = "News";
    KM_MSG_RECORD(ctx).FROM_ADDR = "sales@kestrova.test";
    KM_MSG_RECORD(ctx).BODY_TEXT = "Hello";
    ASSERT_TRUE(messages.insert().ok());
    grant(clerkOid, 2164, QStringLiteral("Yes"), QStringLiteral("Broadcast"));
    kmtrade::setJobStarter({});
    kmtrade::setJobCommandRight({});
    add(daily("J1", "News"));
    open();
    tickAt(rt::makeTime(8, 0));
    EXPECT_EQ(status("News"), QStringLiteral("running"));
    // The send talks to a real socket, hence a limit of 30 seconds in place of the usual five.
    EXPECT_TRUE(waitFor([&] { return status("News") == QStringLiteral("idle"); }, 30000));
    // A further tick in the same window, followed by some time for events, would bring a second
    // mail to light if the slot were not kept.
    tickAt(rt::makeTime(8, 0, 1));
    settle(300);
    EXPECT_EQ(server.count(), 1);
    EXPECT_EQ(stored("J1").RAN_TIMES, 1);
    EXPECT_EQ(status("News"), QStringLiteral("idle"));
}

// The real receive with no mail account defined still reports its end, once, to the window.
TEST_F(RunJobs, AReceiveWithoutAccountsStillReportsBack)
{
    kmtrade::setJobStarter({});
    mailreceive::installReceiveEmailStarter();
    add(daily("J1", "Receive", "A03"));
    open();
    int ends = 0;
    // Counts the end events as they reach the window's context, because RAN_TIMES alone would not
    // show a second event that the window ignored.
    QObject::connect(&runContext, &ui::WindowContext::userEvent, [&](int event, const QVariant &) {
        if (event == 1157)
            ++ends;
    });
    tickAt(rt::makeTime(8, 0));
    EXPECT_EQ(status("Receive"), QStringLiteral("running"));
    EXPECT_TRUE(waitFor([&] { return status("Receive") == QStringLiteral("idle"); }));
    // The status turns idle at the first end, so the test waits a little longer for a second one
    // before it counts.
    settle(200);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(stored("J1").RAN_TIMES, 1);
    // This starter is process-wide and TearDown does not clear it, so the test does it itself.
    setReceiveEmailStarter({});
}

} // namespace
