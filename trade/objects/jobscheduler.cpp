/*
 * Keeps a list of scheduled jobs read from the job table, decides which are due at a date and time
 * handed in, and records their runs. LOADJOBS fills the list; CHECKDUEJOBS rereads each idle job,
 * copies it to JOB, tests it with ISJOBDUE and puts the due ones in the run queue. The rule
 * methods read JOB, so it must hold the right record before they are called, and they return 0 for
 * due and 1 for not due. The free functions at the end work on the stored record instead: claiming
 * a due slot, giving it back, and counting a finished run, each inside a transaction.
 */
#include "trade/objects/jobscheduler.h"

#include "data/calfn.h"
#include "data/checkopen.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"

#include <algorithm>
#include <cstdlib>

namespace kmtrade
{

namespace
{

using kmdata::KM_MSCH_Record;

constexpr rt::Time kSecond = 100;
constexpr rt::Time kMinute = 6000;

QString clipped(const QString &text)
{
    return rt::clip(text);
}

// A time cut to its whole second or minute (times count hundredths from midnight plus one).
rt::Time wholeSeconds(rt::Time t)
{
    return (t - 1) / kSecond * kSecond + 1;
}

// The minus one and plus one keep the last hundredth in its own minute: 6000 gives 1, while 6001
// starts the next minute and gives 6001. A time of 12345 gives 12001.
rt::Time wholeMinutes(rt::Time t)
{
    return (t - 1) / kMinute * kMinute + 1;
}

// Hundredths are left out, so a check anywhere within the second matches.
bool sameClock(rt::Time a, rt::Time b)
{
    return rt::hoursOf(a) == rt::hoursOf(b) && rt::minutesOf(a) == rt::minutesOf(b)
        && rt::secondsOf(a) == rt::secondsOf(b);
}

abc::FileManager &jobs(abc::Context &db)
{
    return kmdata::Access_KM_MSCH(db);
}

// Reads the job by its OID into the table's buffer.
store::Error fetchJob(abc::Context &db, const QString &oid)
{
    abc::FileManager &file = jobs(db);
    // An Error tests true when it holds a failure, so this returns early only if the open failed.
    if (store::Error e = GV_CHKOPEN.OPENFILE(file))
        return e;
    file.clearBuffer();
    kmdata::KM_MSCH_RECORD(db).OID = oid;
    return file.fetch("PK_OID");
}

} // namespace

bool broadcastJobType(const QString &type)
{
    const QString t = clipped(type);
    return t == u"A" || t == u"B01" || t == u"B02";
}

CJOBSCHEDULER::CJOBSCHEDULER(abc::Context &db)
    : m_db(db)
{
}

// Only the queues and MAX_JOB are reset; JOB, KM_MSCHLOADED and the other status fields keep their
// values.
void CJOBSCHEDULER::INIT()
{
    SCHJOBQ.clear();
    SCHJOBRUNQ.clear();
    MAX_JOB = 3;
}

void CJOBSCHEDULER::KILL()
{
    SCHJOBQ.clear();
    SCHJOBRUNQ.clear();
}

store::Error CJOBSCHEDULER::OPENFILES()
{
    return GV_CHKOPEN.OPENFILE(jobs(m_db), QStringLiteral("S"));
}

void CJOBSCHEDULER::LOADJOBS(const QString &type, bool filtered)
{
    abc::FileManager &file = jobs(m_db);
    if (!GV_CHKOPEN.OPENFILE(file).ok())
        return;
    // A reference to the table's shared buffer: each next() below changes what rec shows.
    KM_MSCH_Record &rec = kmdata::KM_MSCH_RECORD(m_db);
    const int key = file.info().keyIndex("PK_SCH_TYPE");
    file.clearBuffer();
    if (filtered) {
        rec.SCH_TYPE = type;
        file.setFrom(key, 1);
    } else {
        file.set(key);
    }
    const QString wanted = clipped(type);
    while (file.next().ok()) {
        // The key groups records by type, so the first record of another type ends a filtered
        // scan.
        if (filtered && clipped(rec.SCH_TYPE.str()).compare(wanted, Qt::CaseInsensitive) != 0)
            break;
        // Disabled jobs are passed over, and so are "Q" jobs that have run, since those run once.
        // CHECKDUEJOBS repeats this test because the record can change after loading.
        if (rec.STAT == 0 || (clipped(rec.OCCURS.str()) == u"Q" && rec.RAN_TIMES > 0))
            continue;
        const QString oid = rec.OID.str();
        // A job already listed keeps its entry and its status, so loading again does not turn a
        // running or queued job back to idle.
        if (job(oid))
            continue;
        SchJob entry { rec.DESC1.str(), kJobIdle, QString(), oid, rec.RAN_TIMES };
        const auto at = std::upper_bound(SCHJOBQ.begin(), SCHJOBQ.end(), entry,
            [](const SchJob &a, const SchJob &b) { return a.NAME < b.NAME; });
        SCHJOBQ.insert(at, entry);
    }
}

// Leaves the record in the shared buffer, not in JOB. LOADJOBRECORD has to follow before anything
// else uses that buffer, and only when KM_MSCHLOADED is 1.
void CJOBSCHEDULER::FETCHJOB(const QString &oid)
{
    KM_MSCHLOADED = fetchJob(m_db, oid).ok() ? 1 : 0;
}

void CJOBSCHEDULER::LOADJOBRECORD()
{
    JOB = kmdata::KM_MSCH_RECORD(m_db);
}

void CJOBSCHEDULER::CHECKDUEJOBS(rt::Date date, rt::Time time)
{
    for (SchJob &entry : SCHJOBQ) {
        if (entry.STATUS == kJobRunning)
            continue;
        showFrameStatus(QStringLiteral("Checking ") + entry.NAME);
        // A job still in the queue is announced but not examined, which keeps it from being queued
        // twice.
        if (entry.STATUS != kJobIdle)
            continue;
        FETCHJOB(entry.OID);
        if (KM_MSCHLOADED == 0)
            continue;
        LOADJOBRECORD();
        if (JOB.STAT == 0 || (clipped(JOB.OCCURS.str()) == u"Q" && JOB.RAN_TIMES > 0))
            continue;
        if (ISJOBDUE(date, time) != 0)
            continue;
        // A slot that a run window claimed already has started its run: the job waits for its next.
        rt::Date slotDate = 0;
        rt::Time slotTime = 0;
        dueSlot(date, time, slotDate, slotTime);
        // SYSTEM5 and SYSTEM6 hold the last slot claimed through claimJobSlot. Without this test,
        // a job back at idle within the same due window would be queued again.
        if (JOB.SYSTEM5 == slotDate && JOB.SYSTEM6 == slotTime)
            continue;
        entry.STATUS = kJobInQueue;
        QUEUEJOBRUN(date, time);
    }
    showFrameStatus(QString());
}

std::int16_t CJOBSCHEDULER::ISJOBDUE(rt::Date date, rt::Time time) const
{
    const QString occurs = clipped(JOB.OCCURS.str());
    // Comes before the date limits, so a "Q" job is due at once whatever its duration fields say.
    if (occurs == u"Q")
        return 0;
    // Type 0 limits both ends, inclusive, and type 1 only the start; other values set no limit
    // here.
    if (JOB.DURATION_TYPE == 0 && (date < JOB.DURATION_START || date > JOB.DURATION_END))
        return 1;
    if (JOB.DURATION_TYPE == 1 && date < JOB.DURATION_START)
        return 1;
    if (occurs == u"D") {
        if (ISTIMEDUE(time) != 0)
            return 1;
        if (JOB.NDAYS == 1)
            return 0;
        // An interval of 0 or less has no run days (the rule divides by it).
        if (JOB.NDAYS <= 0)
            return 1;
        // With NDAYS 3, a date 6 days after the start is due and one 7 days after is not. The test
        // for negative days matters when the duration type set no start limit.
        const std::int32_t days = date - JOB.DURATION_START;
        return days >= 0 && days % JOB.NDAYS == 0 ? 0 : 1;
    }
    if (occurs == u"W") {
        if (ISTIMEDUE(time) != 0 || ISWEEKDUE(JOB.DURATION_START, date, JOB.NWEEKS) != 0)
            return 1;
        // Ordered to match weekdayOf, whose 0 selects NWEEK_DAY7 and 1 selects NWEEK_DAY1.
        const std::int16_t flags[7] = { JOB.NWEEK_DAY7, JOB.NWEEK_DAY1, JOB.NWEEK_DAY2, JOB.NWEEK_DAY3,
            JOB.NWEEK_DAY4, JOB.NWEEK_DAY5, JOB.NWEEK_DAY6 };
        return flags[rt::weekdayOf(date)] == 1 ? 0 : 1;
    }
    if (occurs == u"M") {
        if (ISTIMEDUE(time) != 0)
            return 1;
        switch (JOB.NMONTHS_TYPE) {
        case 0:
            return rt::dayOf(date) == JOB.NMONTHS_DAY1 && ISMONTHDUE(JOB.DURATION_START, date, JOB.NMONTHS) == 0 ? 0
                                                                                                            : 1;
        case 1: {
            if (ISMONTHDUE(JOB.DURATION_START, date, JOB.NMONTHS) != 0)
                return 1;
            // Keeps the column index below within 1 to 7.
            if (JOB.NMONTHS_DAY2 < 0 || JOB.NMONTHS_DAY2 > 6)
                return 1;
            const int column = JOB.NMONTHS_DAY2 == 0 ? 7 : JOB.NMONTHS_DAY2;
            CVQXCALFN calendar;
            calendar.WEEKDAYINMONTH(rt::yearOf(date), rt::monthOf(date));
            const std::int32_t *days = calendar.AR_WEEK[column];
            // 1 to 4 pick that occurrence of the weekday in the month; 0 picks the last one, found
            // below.
            if (JOB.NMONTHS_DAY1 >= 1 && JOB.NMONTHS_DAY1 <= 4)
                return days[JOB.NMONTHS_DAY1] == rt::dayOf(date) ? 0 : 1;
            if (JOB.NMONTHS_DAY1 != 0)
                return 1;
            // Steps forward while the next entry is filled, never past index 6. For 1, 8, 15, 22,
            // 29 followed by 0 it stops at 5, so the 29th is the due day.
            int last = 1;
            while (last < 6 && days[last + 1] != 0)
                ++last;
            return days[last] == rt::dayOf(date) ? 0 : 1;
        }
        case 2:
            return ISMONTHDUE(JOB.DURATION_START, date, JOB.NMONTHS) == 0
                    && date == calendar::monthEnd(rt::yearOf(date), rt::monthOf(date))
                ? 0
                : 1;
        default:
            return 1;
        }
    }
    if (occurs == u"1")
        return date == JOB.DURATION_START && std::abs(time - JOB.DAY_FREQ_TIME) <= kSecond ? 0 : 1;
    return 1;
}

std::int16_t CJOBSCHEDULER::ISTIMEDUE(rt::Time time) const
{
    const rt::Time start = JOB.DAY_FREQ_START;
    const rt::Time end = JOB.DAY_FREQ_END;
    const std::int16_t n = JOB.DAY_FREQ_HR;
    switch (JOB.DAY_FREQ_TYPE) {
    case 0:
        // Accepts one second either side, so a check that comes slightly early or late still finds
        // the job due. dueSlot gives all those checks the same slot.
        return std::abs(time - JOB.DAY_FREQ_TIME) <= kSecond ? 0 : 1;
    case 1: {
        // The test of n also protects the remainder in case 2 from a zero divisor.
        if (time < start || time > end || n <= 0)
            return 1;
        if (n == 1)
            return rt::minutesOf(time) == rt::minutesOf(start) && rt::secondsOf(time) == rt::secondsOf(start) ? 0 : 1;
        // The listed hours end after hour 23: a later one is no time of the day.
        for (int i = 1; i <= 24; ++i) {
            // A start of 08:15 with n = 4 lists 08:15, 12:15, 16:15 and 20:15; the next would be
            // hour 24 and ends the loop.
            const int hour = rt::hoursOf(start) + (i - 1) * n;
            if (hour > 23)
                break;
            const rt::Time listed = rt::makeTime(hour, rt::minutesOf(start));
            if (listed > end || listed < start)
                break;
            if (sameClock(time, listed))
                return 0;
        }
        return 1;
    }
    case 2:
        if (time < start || time > end || n <= 0)
            return 1;
        // Every moment inside the window is due; the whole-minute slot from dueSlot is what limits
        // this to one run a minute.
        if (n == 1)
            return 0;
        // Due only during second 10 of a clock minute. From a start of 08:00:00 with n = 15,
        // 08:15:10 is due, while 08:16:10 leaves a remainder of 1 and is not.
        return (time - start) / kMinute % n == 0 && rt::secondsOf(time) == 10 ? 0 : 1;
    default:
        return 1;
    }
}

std::int16_t CJOBSCHEDULER::ISWEEKDUE(rt::Date start, rt::Date date, std::int16_t n) const
{
    if (date < start)
        return 1;
    if (n == 1)
        return 0;
    CVQXCALFN calendar;
    calendar.GETWEEK(start);
    const rt::Date monday = calendar.CUR_WEEK[1];
    // Walks the weeks that count, n weeks apart from the week of the start date. With n = 2, a
    // date 16 days after the first week's first day falls in the second block (days 14 to 20) and
    // is due; one 9 days after is passed over, and the block starting at day 14 ends the search.
    for (std::int32_t k = 0; k <= date - start; ++k) {
        const rt::Date weekStart = monday + k * n * 7;
        for (int d = 0; d < 7; ++d) {
            if (weekStart + d > date)
                return 1;
            if (weekStart + d == date)
                return 0;
        }
    }
    return 1;
}

std::int16_t CJOBSCHEDULER::ISMONTHDUE(rt::Date start, rt::Date date, std::int16_t n) const
{
    if (date < start)
        return 1;
    if (n == 1)
        return 0;
    const int months = CVQXCALFN().MONTHS(start, date);
    // An interval of 0 matches only a month count of 0, and is handled here because the remainder
    // below cannot divide by it. With n = 3, a count of 6 is due and 7 is not.
    if (n == 0)
        return months == 0 ? 0 : 1;
    return months % n == 0 ? 0 : 1;
}

void CJOBSCHEDULER::dueSlot(rt::Date date, rt::Time time, rt::Date &slotDate, rt::Time &slotTime) const
{
    slotDate = date;
    const QString occurs = clipped(JOB.OCCURS.str());
    if (occurs == u"Q") {
        // A job of a message rule runs once: its one slot is its first run.
        slotDate = -1;
        slotTime = -1;
        return;
    }
    if (occurs == u"1") {
        slotDate = JOB.DURATION_START;
        slotTime = JOB.DAY_FREQ_TIME;
        return;
    }
    switch (JOB.DAY_FREQ_TYPE) {
    case 0:
        // The job's set time, not the checked one: checks a second before and after it must yield
        // one slot.
        slotTime = JOB.DAY_FREQ_TIME;
        return;
    case 2:
        // With an interval of 1 the job is due throughout the window, so the slot is cut to the
        // minute; longer intervals are due within a single second, and that second is the slot.
        slotTime = JOB.DAY_FREQ_HR == 1 ? wholeMinutes(time) : wholeSeconds(time);
        return;
    default:
        slotTime = wholeSeconds(time);
        return;
    }
}

// Copies what the run needs out of JOB, because the next job examined overwrites it. The caller
// sets the list entry's status; this does not.
void CJOBSCHEDULER::QUEUEJOBRUN(rt::Date date, rt::Time time)
{
    SchRunJob entry;
    entry.SCH_TYPE = JOB.SCH_TYPE.str();
    entry.OID = JOB.OID.str();
    entry.OID1 = JOB.OID1.str();
    entry.OID2 = JOB.OID2.str();
    entry.RAN_TIMES = JOB.RAN_TIMES;
    entry.CONECT_TYPE = JOB.CONECT_TYPE;
    entry.DISCONNECT_DIALUP = JOB.DISCONNECT_DIALUP;
    entry.SEND_METHOD = JOB.SYSTEM2;
    dueSlot(date, time, entry.SLOT_DATE, entry.SLOT_TIME);
    const auto at = std::upper_bound(SCHJOBRUNQ.begin(), SCHJOBRUNQ.end(), entry,
        [](const SchRunJob &a, const SchRunJob &b) { return a.OID < b.OID; });
    SCHJOBRUNQ.insert(at, entry);
}

void CJOBSCHEDULER::SETJOBSTATE(const QString &state, const QString &oid)
{
    if (SchJob *entry = job(oid))
        entry->STATUS = state;
}

void CJOBSCHEDULER::REMOVERUNJOB(const QString &oid)
{
    // The pointer from runJob points into the vector, so its offset from data() gives the index to
    // erase. Pointers to this or later entries are invalid afterwards.
    if (const SchRunJob *entry = runJob(oid))
        SCHJOBRUNQ.erase(SCHJOBRUNQ.begin() + (entry - SCHJOBRUNQ.data()));
}

// The pointer stays valid only until SCHJOBQ is changed, for example by an insert in LOADJOBS.
SchJob *CJOBSCHEDULER::job(const QString &oid)
{
    const auto it = std::find_if(SCHJOBQ.begin(), SCHJOBQ.end(), [&](const SchJob &e) { return e.OID == oid; });
    return it == SCHJOBQ.end() ? nullptr : &*it;
}

const SchRunJob *CJOBSCHEDULER::runJob(const QString &oid) const
{
    const auto it = std::find_if(
        SCHJOBRUNQ.begin(), SCHJOBRUNQ.end(), [&](const SchRunJob &e) { return e.OID == oid; });
    return it == SCHJOBRUNQ.end() ? nullptr : &*it;
}

namespace
{

// Runs `change` on the job's record inside one write unit of the job table and writes it back
// when `change` says so. The buffer is put back as it was.
template <class Change> store::Error changeJob(abc::Context &db, const QString &oid, bool &found, Change change)
{
    abc::FileManager &file = jobs(db);
    found = false;
    if (store::Error e = GV_CHKOPEN.OPENFILE(file))
        return e;
    KM_MSCH_Record &rec = kmdata::KM_MSCH_RECORD(db);
    // fetchJob clears and refills the shared buffer, so the caller's record is saved first and put
    // back on every path after the unit.
    const KM_MSCH_Record kept = rec;
    store::Error result;
    {
        store::Transaction unit(db.session(), { file.fileName() });
        if (!unit.ok()) {
            result = unit.error();
        } else if (store::Error e = fetchJob(db, oid)) {
            // A missing job is reported as success with found left false, so callers need to look
            // at both.
            result = e.code == store::RecordNotFound ? store::Error() : e;
        } else {
            found = true;
            // When change returns false nothing is written or committed, yet the result is still
            // success.
            if (change(rec)) {
                result = file.update();
                if (result.ok())
                    result = unit.commit();
            }
        }
    }
    rec = kept;
    return result;
}

} // namespace

// The comparison and the write share one transaction, so a second claim for the same slot finds it
// held and gets Taken. A job that no longer exists gives Failed. `claimed` is filled before the
// write, so use it only when the result is Claimed.
SlotClaim claimJobSlot(abc::Context &db, const QString &oid, rt::Date date, rt::Time time, ClaimedSlot &claimed)
{
    bool taken = false;
    bool found = false;
    const store::Error e = changeJob(db, oid, found, [&](KM_MSCH_Record &rec) {
        if (rec.SYSTEM5 == date && rec.SYSTEM6 == time) {
            taken = true;
            return false;
        }
        claimed = ClaimedSlot { date, time, rec.SYSTEM5, rec.SYSTEM6 };
        rec.SYSTEM5 = date;
        rec.SYSTEM6 = time;
        return true;
    });
    if (!e.ok() || !found)
        return SlotClaim::Failed;
    return taken ? SlotClaim::Taken : SlotClaim::Claimed;
}

store::Error releaseJobSlot(abc::Context &db, const QString &oid, const ClaimedSlot &claimed)
{
    bool found = false;
    return changeJob(db, oid, found, [&](KM_MSCH_Record &rec) {
        // If another slot was claimed since, putting the old values back would erase that claim.
        // This still returns success, as it does when the job is gone.
        if (rec.SYSTEM5 != claimed.date || rec.SYSTEM6 != claimed.time)
            return false;
        rec.SYSTEM5 = claimed.previousDate;
        rec.SYSTEM6 = claimed.previousTime;
        return true;
    });
}

store::Error countJobRun(abc::Context &db, const QString &oid, rt::Date date, rt::Time time,
    kmdata::KM_MSCH_Record &job, bool &found)
{
    return changeJob(db, oid, found, [&](KM_MSCH_Record &rec) {
        const QString type = clipped(rec.SCH_TYPE.str());
        if (type == u"B01" || type == u"B02") {
            rec.DURATION_START = date;
            rec.DAY_FREQ_START = time;
        }
        ++rec.RAN_TIMES;
        // Copied before the update and commit, so `job` is valid only when the call succeeds and
        // found is true.
        job = rec;
        return true;
    });
}

} // namespace kmtrade
