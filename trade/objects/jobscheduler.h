#pragma once

#include "data/dictionary/tables/km_msch.h"
#include "platform/rt/date.h"
#include "platform/store/error.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace abc
{
class Context;
}

// The agent's jobs (KM_MSCH): which are due at a given date and time, and the list and run queue
// the run window works from. No widgets: the clock is handed in, so the rules run the same in a
// test as at the desk.
namespace kmtrade
{

inline const QString kJobIdle = QStringLiteral("idle");
inline const QString kJobInQueue = QStringLiteral("in queue");
inline const QString kJobRunning = QStringLiteral("running");

// One loaded job, kept in name order.
struct SchJob {
    QString NAME;
    QString STATUS;
    QString MESSAGE;
    QString OID;
    std::int32_t RAN_TIMES = 0;
};

// One job found due and not yet finished, kept in OID order.
struct SchRunJob {
    QString SCH_TYPE;
    QString OID;
    QString OID1;
    QString OID2;
    std::int32_t RAN_TIMES = 0;
    std::int16_t CONECT_TYPE = 0;
    std::int16_t DISCONNECT_DIALUP = 0;
    std::uint8_t SEND_METHOD = 0;
    // The date and time that made the job due (the same for every check inside one due window).
    rt::Date SLOT_DATE = 0;
    rt::Time SLOT_TIME = 0;
};

class CJOBSCHEDULER
{
public:
    explicit CJOBSCHEDULER(abc::Context &db);

    // The job being examined: a copy of the record.
    kmdata::KM_MSCH_Record JOB;
    std::int16_t KM_MSCHLOADED = 0;
    std::int32_t CUR_JOB = 0;
    std::int16_t CUR_RUN_JOB_STAT = 0;
    std::int16_t MAX_JOB = 0;
    std::int16_t BROADCASTMAILSTAT = 0;
    std::int16_t SENDMAILSTAT = 0;
    std::int16_t RECEIVEMAILSTAT = 0;
    std::vector<SchJob> SCHJOBQ;
    std::vector<SchRunJob> SCHJOBRUNQ;

    void INIT();
    void KILL();
    store::Error OPENFILES();
    // Adds the enabled jobs not listed yet, of one type when `filtered`.
    void LOADJOBS(const QString &type = QString(), bool filtered = false);
    void FETCHJOB(const QString &oid);
    void LOADJOBRECORD();
    // Examines every listed job at that date and time and queues the due ones.
    void CHECKDUEJOBS(rt::Date date, rt::Time time);
    // 0: due, 1: not due (the job in JOB).
    std::int16_t ISJOBDUE(rt::Date date, rt::Time time) const;
    std::int16_t ISTIMEDUE(rt::Time time) const;
    std::int16_t ISWEEKDUE(rt::Date start, rt::Date date, std::int16_t n) const;
    std::int16_t ISMONTHDUE(rt::Date start, rt::Date date, std::int16_t n) const;
    // Queues the job in JOB, found due at that date and time.
    void QUEUEJOBRUN(rt::Date date = 0, rt::Time time = 0);
    void SETJOBSTATE(const QString &state, const QString &oid);
    void REMOVERUNJOB(const QString &oid);

    // The due slot of the job in JOB at a date and time it is due: every check inside one due
    // window gives the same slot. An every-minute job has one slot a minute.
    void dueSlot(rt::Date date, rt::Time time, rt::Date &slotDate, rt::Time &slotTime) const;

    SchJob *job(const QString &oid);
    const SchRunJob *runJob(const QString &oid) const;

private:
    abc::Context &m_db;
};

// Claims a job's due slot in its record, so that no two run windows (nor one window twice) start
// it for the same slot: one write unit that sets the slot unless the record holds it already.
enum class SlotClaim { Claimed, Taken, Failed };
struct ClaimedSlot {
    rt::Date date = 0;
    rt::Time time = 0;
    // What the record held before, put back when the start fails.
    rt::Date previousDate = 0;
    rt::Time previousTime = 0;
};
SlotClaim claimJobSlot(abc::Context &db, const QString &oid, rt::Date date, rt::Time time, ClaimedSlot &claimed);
// Gives a claimed slot back (a start that did not happen), unless the record moved on since.
store::Error releaseJobSlot(abc::Context &db, const QString &oid, const ClaimedSlot &claimed);

// Counts a finished run in one write unit: RAN_TIMES + 1, and for the forward and redirect jobs
// the date and time of the last run. `job` gets the record as written; false when it is gone.
store::Error countJobRun(abc::Context &db, const QString &oid, rt::Date date, rt::Time time,
    kmdata::KM_MSCH_Record &job, bool &found);

// Whether a job type is a broadcast of a message to a list (it runs in the broadcast slot).
bool broadcastJobType(const QString &type);

} // namespace kmtrade
