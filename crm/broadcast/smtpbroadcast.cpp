#include "crm/broadcast/smtpbroadcast.h"
#include "objects/mail/listreach.h"

#include "objects/bizobject.h"
#include "objects/mail/mailmsg.h"
#include "objects/mail/recipientmail.h"
#include "crm/broadcast/sendinglock.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/net/mailbuild.h"
#include "platform/rt/text.h"
#include "platform/store/error.h"
#include "platform/store/session.h"

#include <QElapsedTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <algorithm>

using namespace kmdata;

namespace kmcrm
{

SmtpBroadcast::SmtpBroadcast(abc::Context &context, Setup setup, BroadcastState &state)
    : m_context(context)
    , m_setup(std::move(setup))
    , m_state(state)
    , m_run(state, m_setup.attempts)
    , m_mail(std::make_unique<CMAILMSG>(context))
    , m_merge(std::make_unique<RecipientMerge>(context, *m_mail))
    , m_failures(std::make_unique<CollectedErrors>())
{
    // A run has no one to answer a box: write failures are collected and shown as its status.
    m_mail->setReporter(m_failures.get());
}

SmtpBroadcast::~SmtpBroadcast() = default;

bool SmtpBroadcast::start(CVQXSYSTEM &system, QString &why)
{
    if (m_mail->INIT(system) != 0 || m_merge->INIT(system) != 0
        || !GV_CHKOPEN.OPENFILE(Access_KM_MLOGFLY(m_context)).ok()) {
        why = QStringLiteral("Unable to read message record.");
        return false;
    }
    if (!m_merge->loadMessage(m_setup.messageOid, m_setup.kind)) {
        why = QStringLiteral("Unable to read message record.");
        return false;
    }
    why = m_merge->senderProblem();
    if (!why.isEmpty())
        return false;
    m_from = m_merge->sender();
    // The sending names its list, so that a resend can recover from it.
    m_mail->MAILLISTOID = m_setup.listOid;
    m_sendOid = m_mail->SAVEMESSAGE();
    if (m_sendOid.isEmpty()) {
        why = QStringLiteral("Unable to create message log record.");
        return false;
    }
    m_sendingLock = holdSending(m_sendOid);
    m_mail->SENDOID = m_sendOid;
    m_mail->clearLog();
    m_run.setSending(m_sendOid);
    m_run.openSmtp(m_setup.account, m_setup.settings, m_setup.reconnectAfter);

    m_reach = std::make_unique<ListReach>(m_context, m_setup.listOid);
    m_state.setStatus(QStringLiteral("Sending email..."));
    return true;
}

void SmtpBroadcast::logRecipient(const QString &contactOid, const QString &srcModule)
{
    m_mail->EMAILADDR.LOAD(contactOid, srcModule.isEmpty() ? QStringLiteral("MCR") : srcModule);
    m_mail->EMAIL_TO = CMAILMSG::contactAddress(m_mail->EMAILADDR);
    // 1: the contact is logged already, or its entry could not be written (reported).
    if (m_mail->ADDLOGENTRY(m_sendOid, contactOid) != 0)
        return;
    const KM_MLOG_Record &row = KM_MLOG_RECORD(m_context);
    if (row.SYSTEM2 != 0)
        return;
    m_queue.push_back({ row.EMAIL_ADDR.str(), row.OID.str(), rt::clip(contactOid), 0 });
    ++m_state.total;
}

bool SmtpBroadcast::readBatch(int sliceMs, bool &listRead)
{
    // The log entries need not wait for the disk: an entry matters once its mark is written, and
    // that unit (durable, in the same database) syncs the log before it as well. A power cut before
    // then loses only entries of recipients not yet sent to.
    store::Transaction unit(m_context.session(), store::Transaction::Lazy);
    const std::size_t queued = m_queue.size();
    const long total = m_state.total.load();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < sliceMs && !readAheadFull()) {
        ListReach::Step e;
        if (!m_reach->nextContact(e)) {
            m_listRead = true;
            break;
        }
        logRecipient(e.soid, e.srcModule);
        m_state.setStatus(QStringLiteral("Process: %1 ").arg(m_reach->processed()) + m_mail->EMAIL_TO.str());
    }
    const store::Error committed = unit.commit();
    if (committed)
        m_failures->report(QStringLiteral("Unable to add record to km_mlog"), committed);
    if (!m_failures->empty()) {
        m_state.setStatus(m_failures->texts().constLast());
        m_failures->clear();
    }
    listRead = m_listRead;
    if (!committed)
        return true;
    // None of the slice's entries is on file: its recipients are mailed by no run until a resend's
    // recovery from the list logs them.
    m_queue.resize(queued);
    m_state.total = total;
    m_lostBy = committed.code;
    return false;
}

struct SmtpBroadcast::Job {
    RunRecipient item;
    net::BuiltMail mail;
    net::SmtpResult result;
    bool attempted = false; // handed back unsent when the run stops or the server is out of reach
};

// The thread that hands the marked mails to the server, one at a time, in the order given.
struct SmtpBroadcast::Sender {
    std::mutex mutex;
    std::condition_variable wake; // jobs handed, or the end
    std::condition_variable back; // a job came back
    std::deque<Job> ready;
    std::vector<Job> done;
    bool halted = false; // hand the rest back unsent
    bool closing = false;
    qint64 *idleNs = nullptr; // the run's figure, written by this thread only
    std::thread thread;

    void run(MailRun &mails, BroadcastState &state)
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                QElapsedTimer idle;
                idle.start();
                wake.wait(lock, [this] { return !ready.empty() || closing; });
                *idleNs += idle.nsecsElapsed();
                if (ready.empty())
                    return;
                if (halted || state.stop.load()) {
                    for (Job &j : ready)
                        done.push_back(std::move(j));
                    ready.clear();
                    back.notify_all();
                    continue;
                }
                job = std::move(ready.front());
                ready.pop_front();
            }
            job.result = mails.send(job.mail);
            job.attempted = true;
            job.mail = {};
            std::lock_guard lock(mutex);
            if (job.result.error == net::SmtpUnreachable)
                halted = true;
            done.push_back(std::move(job));
            back.notify_all();
        }
    }
    void hand(std::vector<Job> &jobs)
    {
        std::lock_guard lock(mutex);
        for (Job &j : jobs)
            ready.push_back(std::move(j));
        jobs.clear();
        wake.notify_all();
    }
    void halt()
    {
        std::lock_guard lock(mutex);
        halted = true;
        wake.notify_all();
    }
    // What came back; waits up to `ms` for something when nothing has.
    std::vector<Job> collect(int ms)
    {
        std::unique_lock lock(mutex);
        if (done.empty() && ms > 0)
            back.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !done.empty(); });
        std::vector<Job> out;
        out.swap(done);
        return out;
    }
    ~Sender()
    {
        {
            std::lock_guard lock(mutex);
            closing = true;
            halted = true;
            wake.notify_all();
        }
        if (thread.joinable())
            thread.join();
    }
};

bool SmtpBroadcast::settle(const std::vector<Job> &marks)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<RunRecipient> marked;
    marked.reserve(marks.size());
    for (const Job &job : marks)
        marked.push_back(job.item);
    const bool ok = m_run.settle(m_context, marked);
    ++m_stats.units;
    m_stats.unitNs += clock.nsecsElapsed();
    if (!ok) {
        m_lostBy = m_run.settleError().code;
        m_state.setStatus(databaseLost() ? kDatabaseLostText : QStringLiteral("Unable to update record of km_mlog"));
    }
    return ok;
}

bool SmtpBroadcast::readAheadFull() const
{
    return m_queue.size() >= std::size_t(std::max(1, m_setup.readAhead));
}

bool SmtpBroadcast::databaseLost() const
{
    return m_lostBy == store::ServerNotReachable;
}

void SmtpBroadcast::again(RunRecipient item)
{
    ++item.attempts;
    m_queue.push_back(std::move(item));
}

bool SmtpBroadcast::prepare(Job &job)
{
    const RunRecipient item = m_queue.front();
    m_queue.pop_front();
    m_state.setStatus(QStringLiteral("Process: ") + item.email);
    net::BuiltMail built = MailRun::smtpMail(*m_merge, *m_mail, m_from, m_setup.organization, item);
    if (!built.ok()) {
        // Never reaches the server: tried again later, then listed with its reason.
        if (m_run.retryOrFail(item, net::SmtpBadMail, QString(), built.error, true))
            again(item);
        return false;
    }
    job.item = item;
    job.mail = std::move(built);
    return true;
}

bool SmtpBroadcast::take(std::vector<Job> &finished)
{
    bool reachable = true;
    std::vector<RunRecipient> unsent;
    for (Job &job : finished) {
        const RunRecipient &item = job.item;
        if (!job.attempted) {
            m_run.undelivered(item);
            unsent.push_back(item);
            continue;
        }
        if (job.result.error == net::SmtpUnreachable)
            reachable = false;
        if (m_run.outcome(item, job.result))
            again(item);
    }
    // Handed back unsent: first again, in their order.
    for (auto it = unsent.rbegin(); it != unsent.rend(); ++it)
        m_queue.push_front(*it);
    finished.clear();
    return reachable;
}

SmtpBroadcast::Outcome SmtpBroadcast::run()
{
    Sender sender;
    sender.idleNs = &m_stats.senderIdleNs;
    sender.thread = std::thread([this, &sender] { sender.run(m_run, m_state); });
    const std::size_t window = std::size_t(std::max(1, m_setup.window));
    bool readAll = m_listRead;
    bool reachable = true;
    bool failed = false;
    std::size_t outstanding = 0;
    for (;;) {
        std::vector<Job> finished = sender.collect(0);
        outstanding -= finished.size();
        if (!take(finished))
            reachable = false;
        if (!reachable || failed || m_state.stop.load()) {
            // Wind down: what the sender still holds comes back unsent, then one last unit.
            if (outstanding > 0) {
                sender.halt();
                finished = sender.collect(100);
                outstanding -= finished.size();
                take(finished);
                continue;
            }
            m_run.closeSmtp();
            if (failed && databaseLost() && !m_state.stop.load())
                return m_run.settleOnceBack(m_context) ? Outcome::DatabaseLost : Outcome::Stopped;
            settle({});
            if (failed)
                return Outcome::Stopped;
            return m_state.stop.load() ? Outcome::Stopped : Outcome::Unreachable;
        }
        // Top the window up once a quarter of it is free (or nothing more will come): merged, built
        // and marked in one unit with what finished meanwhile, so a unit carries several mails and
        // the sender still holds three quarters of the window while the unit waits for the disk.
        const bool settled = !m_run.unsettled();
        const bool lastOnes = readAll && m_queue.empty();
        const bool room = outstanding + std::max<std::size_t>(1, window / 4) <= window;
        std::vector<Job> fresh;
        if (room || (lastOnes && !settled)) {
            while (outstanding + fresh.size() < window && !m_queue.empty()) {
                Job job;
                if (prepare(job))
                    fresh.push_back(std::move(job));
            }
        }
        if (!fresh.empty() || (!settled && (room || lastOnes))) {
            if (!settle(fresh)) {
                // Never handed over: a mark the unit left after all (its answer lost with the
                // connection) goes with the next unit, and the entries stay pending.
                for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
                    m_run.undelivered(it->item);
                    m_queue.push_front(it->item);
                }
                failed = true;
                continue;
            }
            outstanding += fresh.size();
            sender.hand(fresh);
            continue;
        }
        if (!readAll && !readAheadFull()) {
            // Reading runs while the sender works, in short slices that keep its window topped up. A
            // slice the database server took with it ends the run as a unit of marks would.
            if (!readBatch(outstanding > 0 ? std::min(m_setup.sliceMs, 5) : m_setup.sliceMs, readAll) && databaseLost())
                failed = true;
            continue;
        }
        if (outstanding == 0 && m_queue.empty()) {
            m_run.closeSmtp();
            return Outcome::Done;
        }
        finished = sender.collect(100);
        outstanding -= finished.size();
        if (!take(finished))
            reachable = false;
    }
}

} // namespace kmcrm
