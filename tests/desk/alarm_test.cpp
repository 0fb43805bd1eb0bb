// The activity alarms: the due rule, the queue, the window's timer, sound, Clear and Clear All.

#include "deskfixture.h"

#include "desk/activities.h"
#include "desk/alarm.h"
#include "platform/store/table.h"
#include "sys/records.h"
#include "tests/support/statementcount.h"

#include <QTreeWidget>

#include <array>

namespace
{

// A fixed day keeps the due rule independent of the machine's date.
const rt::Date kToday = rt::makeDate(2027, 3, 10);

rt::Time clockAt(int h, int m)
{
    return rt::makeTime(h, m);
}

// Runs the alarm window on a fixed clock and records its sounds in a list. Settings and activities
// go through ctx into the tables, from which the window and checkAlarms read them.
class Alarms : public DeskTest
{
protected:
    void SetUp() override
    {
        DeskTest::SetUp();
        // The clock reads m_now at each call, so a test can move the time by assigning it.
        ActivityAlarmWindow::setClock([this] { return std::pair { kToday, m_now }; });
        ActivityAlarmWindow::setSound([this](const QString &file) { m_sounds << file; });
    }
    void TearDown() override
    {
        // Both hooks capture this fixture object and are set on the class, so they must be dropped
        // before the object goes.
        ActivityAlarmWindow::setClock({});
        ActivityAlarmWindow::setSound({});
        DeskTest::TearDown();
    }

    // Stores ANNA's alarm settings, updating her record if there is one, so a test may call it
    // again to change them. The lead is in minutes; an empty sound names no file.
    void settings(int enabled, int startup, int leadMinutes, const QString &sound = QString())
    {
        abc::FileManager &ctrl = kmdata::Access_KM_CTRL(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(ctrl).ok());
        auto &r = ctrl.rec<kmdata::KM_CTRL_Record>();
        ctrl.clearBuffer();
        r.TYPE1 = "MU1";
        r.CODESTR = "ANNA";
        // The key fields are set before the fetch and the settings after it, so that loading an
        // existing row does not overwrite the new values.
        const bool exists = ctrl.fetch("PK_TYPE1").ok();
        r.SYSTEM1 = std::uint8_t(enabled);
        r.SYSTEM2 = std::int16_t(startup);
        r.SYSTEM3 = leadMinutes;
        r.DESC2 = sound;
        ASSERT_TRUE((exists ? ctrl.update() : ctrl.insert()).ok());
    }

    // Adds an activity for today with its alarm on and returns its OID. The reminder time decides
    // when it is due, the activity time where it stands in the queue.
    QString alarmAt(rt::Time reminder, rt::Time activityTime, const QString &comments = QStringLiteral("call"))
    {
        Activity a;
        a.date = kToday;
        a.time = activityTime;
        a.alarm = QStringLiteral("Y");
        a.reminderDate = kToday;
        a.reminderTime = reminder;
        a.comments = comments;
        return addActivity(a);
    }

    std::unique_ptr<ActivityAlarmWindow> open()
    {
        auto w = std::make_unique<ActivityAlarmWindow>(context, QStringLiteral("1"));
        EXPECT_TRUE(w->open());
        // Lets events queued during opening run before the test looks at the window.
        QCoreApplication::processEvents();
        return w;
    }

    ui::WindowContext context;
    rt::Time m_now = clockAt(9, 0);
    QStringList m_sounds;
};

TEST_F(Alarms, TheDueRuleAsATable)
{
    const QString contact = addContact(QStringLiteral("Otto Berg"), QStringLiteral("Berg Ltd"));
    struct Case {
        const char *what;
        rt::Date reminderDate;
        rt::Time reminder;
        const char *user;
        const char *module;
        const char *stat;
        const char *alarm;
        bool dueAt0944;
        bool dueAt0945;
    };
    // Only the first row meets the whole rule. The others each break one condition, the day, user,
    // module, status or alarm flag, and their reminders of 8:00 and 9:00 have long passed at 9:45,
    // so the time is not what keeps them out.
    const Case cases[] = {
        { "10:00 today, 15 minutes lead", kToday, clockAt(10, 0), "ANNA", "MCR", "N", "Y", false, true },
        { "yesterday's never cleared", kToday - 1, clockAt(8, 0), "ANNA", "MCR", "N", "Y", false, false },
        { "tomorrow's", kToday + 1, clockAt(8, 0), "ANNA", "MCR", "N", "Y", false, false },
        { "another user's", kToday, clockAt(9, 0), "OTTO", "MCR", "N", "Y", false, false },
        { "a to-do", kToday, clockAt(9, 0), "ANNA", "TDO", "N", "Y", false, false },
        { "completed", kToday, clockAt(9, 0), "ANNA", "MCR", "C", "Y", false, false },
        { "cleared", kToday, clockAt(9, 0), "ANNA", "MCR", "N", "N", false, false },
    };
    for (const Case &c : cases) {
        Activity a;
        a.date = kToday;
        a.time = clockAt(10, 0);
        a.user = QString::fromLatin1(c.user);
        a.module = QString::fromLatin1(c.module);
        a.stat = QString::fromLatin1(c.stat);
        a.alarm = QString::fromLatin1(c.alarm);
        a.reminderDate = c.reminderDate;
        a.reminderTime = c.reminder;
        a.contact = contact;
        a.comments = QString::fromLatin1(c.what);
        addActivity(a);
    }
    abc::Context db(kmdata::registry());
    // Times count hundredths of a second, so a minute is 6000 and the lead 90000.
    const rt::Time lead = 15 * 6000;
    // The limit is inclusive: 10:00 less 15 minutes is 9:45, so 9:44 finds nothing and 9:45 finds
    // the alarm. The entry's alarmTime is that earlier time, not the reminder's own.
    EXPECT_TRUE(desk::checkAlarms(db, QStringLiteral("ANNA"), lead, kToday, clockAt(9, 44)).empty());
    const auto due = desk::checkAlarms(db, QStringLiteral("ANNA"), lead, kToday, clockAt(9, 45));
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].comments, QStringLiteral("10:00 today, 15 minutes lead"));
    EXPECT_EQ(due[0].alarmTime, clockAt(9, 45));
    EXPECT_EQ(desk::timeText(due[0].alarmTime), QStringLiteral("9:45AM"));
    EXPECT_EQ(due[0].contact, QStringLiteral("Otto Berg"));
    EXPECT_EQ(due[0].company, QStringLiteral("Berg Ltd"));
    EXPECT_EQ(due[0].contactOid, contact);
    EXPECT_EQ(due[0].status, QStringLiteral("Not Started"));
    EXPECT_EQ(due[0].priority, QStringLiteral("Undefined"));
}

TEST_F(Alarms, TheQueueIsLatestActivityFirstAndEqualTimesInReadingOrder)
{
    // The reminders rise from 8:00 to 8:30 while the activity times do not, so sorting by reminder
    // in either direction would give another order.
    alarmAt(clockAt(8, 0), clockAt(9, 0), QStringLiteral("nine"));
    alarmAt(clockAt(8, 10), clockAt(11, 0), QStringLiteral("eleven a"));
    alarmAt(clockAt(8, 20), clockAt(11, 0), QStringLiteral("eleven b"));
    alarmAt(clockAt(8, 30), clockAt(10, 0), QStringLiteral("ten"));
    abc::Context db(kmdata::registry());
    QStringList order;
    for (const desk::AlarmEntry &e : desk::checkAlarms(db, QStringLiteral("ANNA"), 0, kToday, clockAt(9, 0)))
        order << e.comments;
    EXPECT_EQ(order, (QStringList { "eleven a", "eleven b", "ten", "nine" }));
}

// The check reads today's alarms with their contacts and companies at once, and each priority's
// description once: as many statements for eight due alarms as for two.
TEST_F(Alarms, TheCheckReadsItsAlarmsContactsAndPrioritiesAtOnce)
{
    abc::FileManager &ctrl = kmdata::Access_KM_CTRL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(ctrl).ok());
    auto &r = ctrl.rec<kmdata::KM_CTRL_Record>();
    ctrl.clearBuffer();
    r.TYPE1 = "MD9";
    r.CODESTR = "H";
    r.DESC3 = QStringLiteral("High");
    ASSERT_TRUE(ctrl.insert().ok());
    const QString otto = addContact(QStringLiteral("Otto Berg"), QStringLiteral("Berg Ltd"));
    const QString eva = addContact(QStringLiteral("Eva Lind"));
    // Adds alarms numbered from up to but not including to, then fetches each activity again to
    // set its contact and priority, because alarmAt takes neither.
    const auto ring = [&](int from, int to) {
        abc::FileManager &acts = kmdata::Access_KM_ACT(ctx);
        for (int i = from; i < to; ++i) {
            const QString oid = alarmAt(clockAt(8, i), clockAt(9, i), QStringLiteral("alarm %1").arg(i));
            auto &act = acts.rec<kmdata::KM_ACT_Record>();
            acts.clearBuffer();
            act.OID = oid;
            ASSERT_TRUE(acts.fetch("PK_OID").ok());
            // Half of the activities hold the contact's id in lower case. The lookup must still
            // match, and the entry must give the id as the contact itself stores it.
            act.CONTACT_PERSON = i % 2 ? eva : otto.toLower();
            // Numbers 0, 3 and 6 get "X", for which no description is stored, and so read
            // "Undefined".
            act.PRIORITY = i % 3 ? "H" : "X";
            ASSERT_TRUE(acts.update().ok());
        }
    };
    abc::Context db(kmdata::registry());
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(kmdata::Access_KM_ACT(db)).ok());
    const auto check = [&](std::array<int, 4> &reads) {
        // Counts the statements that name each quoted table; the four positions match the order of
        // this list. Counting stops right after the check, so later reads are left out.
        StatementCount count(kmdata::Access_KM_ACT(db).table()->connection(),
            { "\"km_act\"", "\"km_contact\"", "\"km_company\"", "\"km_ctrl\"" });
        const auto due = desk::checkAlarms(db, QStringLiteral("ANNA"), 0, kToday, clockAt(12, 0));
        count.stop();
        reads = { count.of(0), count.of(1), count.of(2), count.of(3) };
        return due;
    };
    // Alarms 0 and 1 already use both contacts and both priorities, so the second check differs
    // from the first only in the number of alarms.
    ring(0, 2);
    std::array<int, 4> two {}, eight {};
    check(two);
    ring(2, 8);
    const auto due = check(eight);
    EXPECT_EQ(eight, two) << "statements naming the activities, contacts, companies and priorities";
    ASSERT_EQ(due.size(), 8u);
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        // Alarm i belongs to an activity at 9:0i, so the first entry, n = 0, is alarm 7.
        const int i = 7 - n; // latest activity first
        const desk::AlarmEntry &e = due[std::size_t(n)];
        EXPECT_EQ(e.comments, QStringLiteral("alarm %1").arg(i));
        EXPECT_EQ(e.contact, i % 2 ? QStringLiteral("Eva Lind") : QStringLiteral("Otto Berg"));
        EXPECT_EQ(e.contactOid, i % 2 ? eva : otto);
        EXPECT_EQ(e.company, i % 2 ? QString() : QStringLiteral("Berg Ltd"));
        EXPECT_EQ(e.priority, i % 3 ? QStringLiteral("High") : QStringLiteral("Undefined"));
    }
}

TEST_F(Alarms, ADueAlarmBringsTheWindowUpWithItsSoundAndTheBeepWithoutTheFile)
{
    QTemporaryDir sounds;
    const QString wav = sounds.filePath(QStringLiteral("bell.wav"));
    // An empty file will do: the sound hook only notes the name, and the window looks at whether
    // the file exists.
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    settings(1, 0, 0, wav);
    alarmAt(clockAt(8, 30), clockAt(9, 0));
    auto w = open();
    EXPECT_TRUE(w->shown());
    EXPECT_EQ(w->title(), QStringLiteral("Activity Alarm"));
    EXPECT_EQ(m_sounds, QStringList { wav });
    // 3000 hundredths are the 30 seconds between checks.
    EXPECT_EQ(w->interval(), 3000);

    // Closing only hides; the next tick brings it back with the sound.
    ASSERT_TRUE(w->press(QStringLiteral("Close")));
    EXPECT_FALSE(w->shown());
    EXPECT_TRUE(w->isOpen());
    // With the file gone the hook gets an empty name, which stands for the beep.
    QFile::remove(wav);
    w->tick();
    EXPECT_TRUE(w->shown());
    EXPECT_EQ(m_sounds, (QStringList { wav, QString() }));
    // The Close button only hides the window, so the tests end it with this event.
    w->post(ui::RequestCancelled);
}

TEST_F(Alarms, ClearWritesTheAlarmOffAndItStaysAwayAtTheNextTick)
{
    settings(1, 0, 0);
    const QString first = alarmAt(clockAt(8, 30), clockAt(9, 0));
    const QString second = alarmAt(clockAt(8, 40), clockAt(10, 0));
    auto w = open();
    ASSERT_EQ(w->queue().size(), 2u);
    // The first entry is the latest activity.
    ASSERT_TRUE(w->press(QStringLiteral("Clear")));
    EXPECT_EQ(activity(second)->ALARM.str(), QStringLiteral("N"));
    EXPECT_EQ(activity(first)->ALARM.str(), QStringLiteral("Y"));
    ASSERT_EQ(w->queue().size(), 1u);
    // The tick reads the table again, so an entry cleared only in the queue would come back here.
    w->tick();
    ASSERT_EQ(w->queue().size(), 1u);
    EXPECT_EQ(w->queue()[0].activityOid, first);

    ASSERT_TRUE(w->press(QStringLiteral("ClearAll")));
    EXPECT_EQ(activity(first)->ALARM.str(), QStringLiteral("N"));
    EXPECT_TRUE(w->queue().empty());
    w->tick();
    EXPECT_FALSE(w->shown());

    // With nothing listed the buttons say so.
    boxes.clear();
    ASSERT_TRUE(w->press(QStringLiteral("Clear")));
    EXPECT_EQ(boxes.texts(), QStringList { QStringLiteral("No activity selected.") });
    w->post(ui::RequestCancelled);
}

TEST_F(Alarms, DisablingGoesHourlyAndTheSettingsEventBringsBackThirtySeconds)
{
    settings(1, 0, 0);
    alarmAt(clockAt(8, 30), clockAt(9, 0));
    auto w = open();
    EXPECT_TRUE(w->shown());
    settings(0, 0, 0);
    w->tick();
    // 360000 hundredths are one hour: a disabled alarm still ticks, so that it can notice when it
    // is enabled again.
    EXPECT_EQ(w->interval(), 360000);
    EXPECT_FALSE(w->shown());

    // The event sets the short interval whatever the stored settings say. The next tick reads
    // them, finds the alarm still disabled and returns to the hourly one.
    ui::WindowContext::post(context.threadNo(), 1186);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->interval(), 3000);
    w->tick();
    EXPECT_EQ(w->interval(), 360000);
    w->post(ui::RequestCancelled);
}

TEST_F(Alarms, CheckOnStartupWithoutTheAlarmShowsOnceAndHidesAtTheFirstTick)
{
    settings(0, 1, 0);
    alarmAt(clockAt(8, 30), clockAt(9, 0));
    auto w = open();
    EXPECT_TRUE(w->shown());
    EXPECT_EQ(w->interval(), 360000);
    EXPECT_EQ(m_sounds.size(), 1);
    w->tick();
    EXPECT_FALSE(w->shown());
    w->post(ui::RequestCancelled);
}

TEST_F(Alarms, WithoutSettingsNothingRingsAndTheEndFreesTheThreadNumber)
{
    alarmAt(clockAt(8, 30), clockAt(9, 0));
    // Set before opening, so the zero at the end can only come from the window's closing.
    GV_ACTIVITYCHECKTHREAD = context.threadNo();
    auto w = open();
    EXPECT_FALSE(w->shown());
    EXPECT_TRUE(m_sounds.isEmpty());
    w->post(ui::RequestCancelled);
    EXPECT_EQ(GV_ACTIVITYCHECKTHREAD, 0);
}

} // namespace
