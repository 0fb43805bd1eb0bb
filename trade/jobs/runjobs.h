#pragma once

#include "platform/rt/date.h"
#include "platform/ui/window.h"
#include "trade/objects/jobscheduler.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// The run window of the agent's jobs, "Run Scheduled Jobs": every half second it checks the jobs,
// starts the due ones through the contacts and mail libraries, and learns their end from the events
// 1155 (broadcast, forward, redirect), 1156 (Outbox send) and 1157 (receive), each carrying the id
// the run was started with.
namespace kmtrade
{

// What starts a job: the library ("kmcrm" or "kmpost"), the two strings and the command. True when
// a run started and will report its end. The right of the command and whether a receive runs
// already are asked before, by the window.
using JobStarter = std::function<bool(const QString &library, const QString &first, const QString &second,
    std::int16_t command)>;
// The right a library's command needs (0 none).
using JobCommandRight = std::function<std::int32_t(const QString &library, std::int16_t command)>;

// The dial-up connection the jobs that need it wait for. `available` is empty when dialling works
// here (else why not); `number` is what a dial calls after the outside line; `dial` and `hangUp`
// run off the window's thread and answer an error text or nothing; `dial` gives the handle of the
// connection it brought up.
struct JobDialUp {
    std::function<QString()> available;
    std::function<QString(const QString &outsideLine)> number;
    std::function<QString(const QString &number, QString &handle)> dial;
    std::function<QString(const QString &handle)> hangUp;
};

// Stand-ins for tests; an empty one puts back the libraries' own.
void setJobStarter(JobStarter starter);
void setJobCommandRight(JobCommandRight right);
void setJobDialUp(JobDialUp dialUp);
// The clock of the ticks (today and now unless set).
void setJobClock(std::function<void(rt::Date &date, rt::Time &time)> clock);
// The folder of the run window's lock and of the mail-run flags it reads (blank: the user's private
// folder).
QString &runJobsLockFolder();
// The name of the lock one run window per database holds: after the data folder of the job table.
QString runJobsLockName();

inline const QString kCloseQuestion = QStringLiteral(
    "There is job scheduled to be run, exiting may result|those job not being run.||Do you like to close this window?");
inline const QString kAnotherRunWindow
    = QStringLiteral("Scheduled jobs of this company are run by another program.|This window closes.");

class RunScheduledJobWindow : public ui::WindowManager
{
public:
    explicit RunScheduledJobWindow(ui::WindowContext &context);
    ~RunScheduledJobWindow() override;

    rt::Level Init() override;
    void Kill() override;
    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value = QVariant()) override;

    // One tick of the timer (tests call it on their own clock).
    void tick();
    CJOBSCHEDULER &scheduler() { return m_scheduler; }
    std::int16_t runningJobs() const { return m_running; }
    QString connectStr() const { return m_connectStr; }
    // The job name and state of each listed job, as the list shows them.
    QStringList listed() const;

    // The run window open in this process; null when none.
    static RunScheduledJobWindow *running();

protected:
    bool canClose() override;

private:
    struct Slot;
    Slot *slotFor(const QString &type);
    void runDueJobs();
    bool startJob(const SchRunJob &job, Slot &slot);
    void finished(Slot &slot, const QVariant &id);
    void checkConnection();
    bool dialUp();
    void showList();
    void arm();

    abc::Context &m_db;
    CJOBSCHEDULER m_scheduler;
    std::int16_t m_running = 0;
    QString m_connectStr;
    struct Private;
    std::unique_ptr<Private> d;
};

// Opens the run window on a context of its own, or brings the one this process has to the front.
int RunScheduledJob1();
std::unique_ptr<ui::WindowManager> makeRunScheduledJob1(ui::WindowContext &context);

} // namespace kmtrade
