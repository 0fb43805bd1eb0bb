/*
 * Pins how CJOBSCHEDULER decides that a job is due, which slot a due moment belongs to, how its
 * job list follows the table, and how a claim keeps a slot to one program. The due rules and slots
 * are tested by putting a record straight into scheduler.JOB and passing a date and time, so the
 * real clock plays no part. The other two tests write jobs through the fixture's add and change.
 * The last of them also starts the helper program, so that the claim comes from a second process
 * on the same table.
 */
#include "tests/trade/jobs/jobsfixture.h"

#include "trade/objects/jobscheduler.h"

#include <QProcess>

namespace
{

using kmdata::KM_MSCH_Record;
using kmtrade::CJOBSCHEDULER;

rt::Date d(int y, int m, int day)
{
    return rt::makeDate(y, m, day);
}

rt::Time t(int h, int m, int s = 0, int hundredths = 0)
{
    return rt::makeTime(h, m, s, hundredths);
}

class JobScheduler : public JobsInstallation
{
};

// Every rule on a fixed clock; 15 June 2026 is a Monday.
TEST_F(JobScheduler, DueRulesOnAFixedClock)
{
    // Each builder starts from daily(), so a case inherits 08:00, a start on 15 June 2026 and no
    // end unless it overrides them.
    auto base = [](const char *occurs) {
        KM_MSCH_Record j = daily("J", "Job");
        j.OCCURS = QString::fromLatin1(occurs);
        return j;
    };
    // Days are counted from the start date: with n = 3 the job falls on 15, 18 and 21 June, and 16
    // June is off. Zero and negative steps must give no due day, even on the start date or two
    // days after it.
    auto every = [&](int n) {
        KM_MSCH_Record j = base("D");
        j.NDAYS = std::int16_t(n);
        return j;
    };
    // dayField runs from 1 for Monday to 7 and picks one of seven separate fields; a value outside
    // that range would index past the array. Weeks count from the week holding the start: from
    // Wednesday 17 June with n = 2, Monday 15 June is before the start, 22 June is in the off week
    // and 29 June is due.
    auto weekly = [&](int n, rt::Date start, int dayField) {
        KM_MSCH_Record j = base("W");
        j.NWEEKS = std::int16_t(n);
        j.DURATION_START = start;
        std::int16_t *days[] = { &j.NWEEK_DAY1, &j.NWEEK_DAY2, &j.NWEEK_DAY3, &j.NWEEK_DAY4, &j.NWEEK_DAY5,
            &j.NWEEK_DAY6, &j.NWEEK_DAY7 };
        *days[dayField - 1] = 1;
        return j;
    };
    // The rule decides what the day fields mean. Rule 0 takes day1 as the day of the month. Rule 1
    // takes day1 as the ordinal, with 0 for the last, and day2 as the weekday, with 0 for Sunday:
    // (1, 1, 2, 0) is the second Sunday, 14 June 2026. Rule 2 is the month's last day and its
    // cases leave both at 0.
    auto monthly = [&](int rule, int n, int day1, int day2, rt::Date start) {
        KM_MSCH_Record j = base("M");
        j.NMONTHS_TYPE = std::int16_t(rule);
        j.NMONTHS = std::int16_t(n);
        j.NMONTHS_DAY1 = std::int16_t(day1);
        j.NMONTHS_DAY2 = std::int16_t(day2);
        j.DURATION_START = start;
        return j;
    };
    // Start and end are the same day and DURATION_TYPE 0 makes the end count, so 21 June at 14:00
    // is not due.
    auto once = [&] {
        KM_MSCH_Record j = base("1");
        j.DAY_FREQ_TIME = t(14, 0);
        j.DURATION_START = j.DURATION_END = d(2026, 6, 20);
        j.DURATION_TYPE = 0;
        return j;
    };
    // Type 1 repeats by hours and type 2 by minutes, and both keep their step in DAY_FREQ_HR.
    // Every 2 hours from 08:30 to 13:00 gives 08:30, 10:30 and 12:30; 14:30 fits the step but lies
    // past the end.
    auto repeated = [&](int type, int n, rt::Time start, rt::Time end) {
        KM_MSCH_Record j = every(1);
        j.DAY_FREQ_TYPE = std::int16_t(type);
        j.DAY_FREQ_HR = std::int16_t(n);
        j.DAY_FREQ_START = start;
        j.DAY_FREQ_END = end;
        return j;
    };
    // The start in 2030 would rule out June 2026 for a dated job, so the case passes only if
    // OCCURS "Q" is decided before the dates are looked at.
    auto rule = [](KM_MSCH_Record j) {
        j.OCCURS = "Q";
        j.DURATION_START = d(2030, 1, 1);
        j.DURATION_TYPE = 0;
        return j;
    };
    struct Case {
        const char *what;
        KM_MSCH_Record job;
        rt::Date date;
        rt::Time time;
        bool due;
    };
    // A once-a-day time is due from one second before it to one second after it, both included:
    // for 08:00 that is 07:59:59 to 08:00:01, and one hundredth more is too late. The five-hour
    // case starts at 20:00, where the next step would pass midnight; the start itself must still
    // be due.
    const Case cases[] = {
        { "every 3 days: the start Monday", every(3), d(2026, 6, 15), t(8, 0), true },
        { "every 3 days: Thursday, a second late", every(3), d(2026, 6, 18), t(8, 0, 1), true },
        { "every 3 days: Sunday, a second early", every(3), d(2026, 6, 21), t(7, 59, 59), true },
        { "every 3 days: not Tuesday", every(3), d(2026, 6, 16), t(8, 0), false },
        { "every 3 days: not past the second", every(3), d(2026, 6, 15), t(8, 0, 1, 1), false },
        { "every day: Tuesday", every(1), d(2026, 6, 16), t(8, 0), true },
        { "every day: not before the start", every(1), d(2026, 6, 14), t(8, 0), false },
        { "every 0 days: never", every(0), d(2026, 6, 15), t(8, 0), false },
        { "every -2 days: never", every(-2), d(2026, 6, 17), t(8, 0), false },
        { "fortnightly Mondays from a Wednesday: not the Monday before", weekly(2, d(2026, 6, 17), 1),
            d(2026, 6, 15), t(8, 0), false },
        { "fortnightly Mondays: the next week is off", weekly(2, d(2026, 6, 17), 1), d(2026, 6, 22), t(8, 0),
            false },
        { "fortnightly Mondays: two weeks on", weekly(2, d(2026, 6, 17), 1), d(2026, 6, 29), t(8, 0), true },
        { "every 0 weeks: the start week's Friday", weekly(0, d(2026, 6, 17), 5), d(2026, 6, 19), t(8, 0), true },
        { "every 0 weeks: no later week", weekly(0, d(2026, 6, 17), 5), d(2026, 6, 26), t(8, 0), false },
        { "last Friday: October", monthly(1, 1, 0, 5, d(2026, 1, 1)), d(2026, 10, 30), t(8, 0), true },
        { "last Friday: December after October", monthly(1, 1, 0, 5, d(2026, 1, 1)), d(2026, 12, 25), t(8, 0),
            true },
        { "last Friday: not the one before", monthly(1, 1, 0, 5, d(2026, 1, 1)), d(2026, 12, 18), t(8, 0),
            false },
        { "second Sunday", monthly(1, 1, 2, 0, d(2026, 1, 1)), d(2026, 6, 14), t(8, 0), true },
        { "day 31 every 3 months from 31 January: July", monthly(0, 3, 31, 0, d(2026, 1, 31)), d(2026, 7, 31),
            t(8, 0), true },
        { "day 31 every 3 months: October", monthly(0, 3, 31, 0, d(2026, 1, 31)), d(2026, 10, 31), t(8, 0),
            true },
        { "day 31 every 3 months: not August", monthly(0, 3, 31, 0, d(2026, 1, 31)), d(2026, 8, 31), t(8, 0),
            false },
        { "month end: 28 February", monthly(2, 1, 0, 0, d(2026, 1, 1)), d(2026, 2, 28), t(8, 0), true },
        { "month end: 29 February in a leap year", monthly(2, 1, 0, 0, d(2026, 1, 1)), d(2028, 2, 29), t(8, 0),
            true },
        { "month end: not 27 February", monthly(2, 1, 0, 0, d(2026, 1, 1)), d(2026, 2, 27), t(8, 0), false },
        { "month end: 30 April", monthly(2, 1, 0, 0, d(2026, 1, 1)), d(2026, 4, 30), t(8, 0), true },
        { "every 0 months: the start month", monthly(0, 0, 15, 0, d(2026, 6, 1)), d(2026, 6, 15), t(8, 0), true },
        { "every 0 months: no later month", monthly(0, 0, 15, 0, d(2026, 6, 1)), d(2026, 7, 15), t(8, 0), false },
        { "one time: a second early", once(), d(2026, 6, 20), t(13, 59, 59), true },
        { "one time: a second late", once(), d(2026, 6, 20), t(14, 0, 1), true },
        { "one time: later", once(), d(2026, 6, 20), t(14, 0, 2), false },
        { "one time: another day", once(), d(2026, 6, 21), t(14, 0), false },
        { "every 15 minutes: 08:00:10", repeated(2, 15, t(8, 0), t(18, 0)), d(2026, 6, 15), t(8, 0, 10), true },
        { "every 15 minutes: 08:15:10", repeated(2, 15, t(8, 0), t(18, 0)), d(2026, 6, 15), t(8, 15, 10), true },
        { "every 15 minutes: 08:30:10", repeated(2, 15, t(8, 0), t(18, 0)), d(2026, 6, 15), t(8, 30, 10), true },
        { "every 15 minutes: not 08:15:00", repeated(2, 15, t(8, 0), t(18, 0)), d(2026, 6, 15), t(8, 15), false },
        { "every 0 minutes: never", repeated(2, 0, t(8, 0), t(18, 0)), d(2026, 6, 15), t(8, 0, 10), false },
        { "every 2 hours: 08:30", repeated(1, 2, t(8, 30), t(13, 0)), d(2026, 6, 15), t(8, 30), true },
        { "every 2 hours: 10:30", repeated(1, 2, t(8, 30), t(13, 0)), d(2026, 6, 15), t(10, 30), true },
        { "every 2 hours: 12:30", repeated(1, 2, t(8, 30), t(13, 0)), d(2026, 6, 15), t(12, 30), true },
        { "every 2 hours: not 09:30", repeated(1, 2, t(8, 30), t(13, 0)), d(2026, 6, 15), t(9, 30), false },
        { "every 2 hours: not 14:30", repeated(1, 2, t(8, 30), t(13, 0)), d(2026, 6, 15), t(14, 30), false },
        { "every 0 hours: never", repeated(1, 0, t(8, 30), t(13, 0)), d(2026, 6, 15), t(8, 30), false },
        { "every 5 hours to midnight: 20:00", repeated(1, 5, t(20, 0), t(23, 59, 59)), d(2026, 6, 15), t(20, 0),
            true },
        { "a rule's job: due whatever its dates", rule(every(1)), d(2026, 6, 15), t(3, 17), true },
    };
    CJOBSCHEDULER scheduler(ctx);
    for (const Case &c : cases) {
        scheduler.JOB = c.job;
        // ISJOBDUE answers 0 for a due job, so the result is compared with 0 before it is matched
        // against the expected flag.
        EXPECT_EQ(scheduler.ISJOBDUE(c.date, c.time) == 0, c.due) << c.what;
    }
}

// The ticks inside one due window share its slot; a minute job has one slot a minute.
TEST_F(JobScheduler, TheTicksOfOneDueWindowShareItsSlot)
{
    CJOBSCHEDULER scheduler(ctx);
    scheduler.JOB = daily("J", "Job");
    rt::Date date1 = 0, date2 = 0;
    rt::Time time1 = 0, time2 = 0;
    // The two moments lie on either side of 08:00:00 but inside the same due window. If the slot
    // were the tick's own time, the second tick would claim a new slot and run the job again.
    scheduler.dueSlot(d(2026, 6, 15), t(7, 59, 59, 20), date1, time1);
    scheduler.dueSlot(d(2026, 6, 15), t(8, 0, 0, 70), date2, time2);
    EXPECT_EQ(date1, date2);
    EXPECT_EQ(time1, time2);
    // With a step of one minute the slot is the minute: 09:01:05 and 09:01:45 agree, and 09:02:05
    // must differ or the job would miss its next run.
    scheduler.JOB.DAY_FREQ_TYPE = 2;
    scheduler.JOB.DAY_FREQ_HR = 1;
    scheduler.dueSlot(d(2026, 6, 15), t(9, 1, 5), date1, time1);
    scheduler.dueSlot(d(2026, 6, 15), t(9, 1, 45), date2, time2);
    EXPECT_EQ(time1, time2);
    scheduler.dueSlot(d(2026, 6, 15), t(9, 2, 5), date2, time2);
    EXPECT_NE(time1, time2);
}

// Loading skips what may not run; checking reads each record afresh, so a job disabled, enabled
// or deleted meanwhile is seen at the next check.
TEST_F(JobScheduler, ChecksReadEachJobAfresh)
{
    add(daily("J1", "Bravo"));
    // Alpha would sort before Bravo, so finding Bravo first in the list also shows that the
    // disabled job was left out.
    KM_MSCH_Record off = daily("J2", "Alpha");
    off.STAT = 0;
    add(off);
    // An enabled "Q" job that has already run once is skipped as well, which leaves J1 and J4 as
    // the two loaded jobs.
    KM_MSCH_Record ran = daily("J3", "Charlie", "B01");
    ran.OCCURS = "Q";
    ran.RAN_TIMES = 1;
    add(ran);
    add(daily("J4", "Delta"));
    CJOBSCHEDULER scheduler(ctx);
    scheduler.INIT();
    ASSERT_TRUE(scheduler.OPENFILES().ok());
    scheduler.LOADJOBS();
    ASSERT_EQ(scheduler.SCHJOBQ.size(), 2u);
    EXPECT_EQ(rt::clip(scheduler.SCHJOBQ[0].NAME), QStringLiteral("Bravo"));

    change(QStringLiteral("J1"), [](KM_MSCH_Record &j) { j.STAT = 0; });
    change(QStringLiteral("J2"), [](KM_MSCH_Record &j) { j.STAT = 1; });
    abc::FileManager &file = kmdata::Access_KM_MSCH(ctx);
    // The fetch is made for its side effect: it leaves J4 in the buffer of ctx, and remove() then
    // deletes that record.
    stored(QStringLiteral("J4"));
    ASSERT_TRUE(file.remove().ok());
    // The list still holds J1 and J4 from the first load, while the table now has J1 disabled and
    // J4 gone. Nothing may be queued from the stale entries, and J2 is not in the list yet.
    scheduler.CHECKDUEJOBS(d(2026, 6, 15), t(8, 0));
    scheduler.LOADJOBS();
    ASSERT_EQ(scheduler.SCHJOBRUNQ.size(), 0u) << "disabled and deleted jobs are not queued";
    // After the reload J2 is in the list, so the same moment now queues it.
    scheduler.CHECKDUEJOBS(d(2026, 6, 15), t(8, 0));
    ASSERT_EQ(scheduler.SCHJOBRUNQ.size(), 1u);
    EXPECT_EQ(scheduler.SCHJOBRUNQ[0].OID, QStringLiteral("J2"));
    EXPECT_EQ(scheduler.job(QStringLiteral("J2"))->STATUS, kmtrade::kJobInQueue);
    // The pointer is used without a null check, so this line also depends on job() still finding
    // J1 after the reload although the job is now disabled.
    EXPECT_EQ(scheduler.job(QStringLiteral("J1"))->STATUS, kmtrade::kJobIdle);
}

// A slot claimed in another program is not claimed again; a failed start gives it back.
TEST_F(JobScheduler, ASlotIsClaimedOnceAcrossPrograms)
{
    add(daily("J1", "Nightly"));
    QProcess helper;
    // The helper reads the date and time with toInt, so both are passed as the plain integers
    // behind rt::Date and rt::Time.
    helper.start(QStringLiteral(KM_JOBS_HELPER),
        { QStringLiteral("claim"), QStringLiteral("J1"), QString::number(d(2026, 6, 15)),
            QString::number(t(8, 0)) });
    ASSERT_TRUE(helper.waitForFinished(20000));
    EXPECT_EQ(helper.readAllStandardOutput().trimmed(), QByteArray("claimed"));
    kmtrade::ClaimedSlot claimed;
    EXPECT_EQ(kmtrade::claimJobSlot(ctx, QStringLiteral("J1"), d(2026, 6, 15), t(8, 0), claimed),
        kmtrade::SlotClaim::Taken);
    // A claim on the next day's slot replaces the one of 15 June and fills claimed with what the
    // release needs to undo it.
    ASSERT_EQ(kmtrade::claimJobSlot(ctx, QStringLiteral("J1"), d(2026, 6, 16), t(8, 0), claimed),
        kmtrade::SlotClaim::Claimed);
    ASSERT_TRUE(kmtrade::releaseJobSlot(ctx, QStringLiteral("J1"), claimed).ok());
    // Releasing puts back the earlier claim instead of clearing the field; with a cleared field
    // the slot of 15 June could be claimed a second time.
    EXPECT_EQ(stored(QStringLiteral("J1")).SYSTEM5, d(2026, 6, 15));
    // No job J9 was added: a claim that finds no record is Failed, which callers can tell from
    // Taken.
    EXPECT_EQ(kmtrade::claimJobSlot(ctx, QStringLiteral("J9"), d(2026, 6, 15), t(8, 0), claimed),
        kmtrade::SlotClaim::Failed);
}

} // namespace
