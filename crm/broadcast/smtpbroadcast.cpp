#include "crm/broadcast/smtpbroadcast.h"
#include "objects/mail/listreach.h"

#include "objects/bizobject.h"
#include "objects/mail/mailmsg.h"
#include "objects/mail/mailsvr.h"
#include "objects/mail/recipientmail.h"
#include "crm/broadcast/sendinglock.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/net/mailbuild.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <algorithm>

using namespace kmdata;

namespace kmcrm
{

void BroadcastState::setStatus(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_status = text;
}

QString BroadcastState::status() const
{
    QMutexLocker lock(&m_mutex);
    return m_status;
}

void BroadcastState::addError(const SendErrorEntry &entry)
{
    QMutexLocker lock(&m_mutex);
    m_errors.append(entry);
}

SendErrorList BroadcastState::takeErrors()
{
    QMutexLocker lock(&m_mutex);
    SendErrorList out;
    out.swap(m_errors);
    return out;
}

bool BroadcastState::askToGoOn(const QString &errorText, std::int32_t code)
{
    QMutexLocker lock(&m_mutex);
    m_asking = true;
    m_answer = 0;
    m_questionText = errorText;
    m_questionCode = code;
    // The window closing sets stop without answering.
    while (m_answer == 0 && !stop.load())
        m_answered.wait(&m_mutex, 100);
    m_asking = false;
    return m_answer == 1 && !stop.load();
}

bool BroadcastState::question(QString &errorText, std::int32_t &code) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_asking || m_answer != 0)
        return false;
    errorText = m_questionText;
    code = m_questionCode;
    return true;
}

void BroadcastState::answer(bool goOn)
{
    QMutexLocker lock(&m_mutex);
    m_answer = goOn ? 1 : 2;
    m_answered.wakeAll();
}

bool smtpAccountOf(const CMAILSVROBJ &servers, net::SmtpAccount &account, QString &organization)
{
    if (servers.MAILSVRQ.empty())
        return false;
    const CMAILSVROBJ::Entry &e = servers.MAILSVRQ.front();
    account = {};
    account.server = rt::clip(e.REC.SMTP_SERVER.str());
    account.port = static_cast<quint16>(e.REC.SMTP_PORT & 0xFFFF);
    account.tls = net::tlsModeFor(account.port, e.REC.SMTP_SSL);
    if (e.REC.SMTP_AUTH == 1) {
        // A run that would log in with no password fails at every recipient: it does not start.
        if (const QString problem = servers.passwordProblem(e, CMAILSVROBJ::Secret::Smtp); !problem.isEmpty()) {
            account = {};
            rt::message(problem, rt::kInformationWindow, rt::Icon::Exclamation);
            return false;
        }
        account.user = rt::clip(e.REC.SMTP_USER.str());
        servers.password(e, CMAILSVROBJ::Secret::Smtp, account.password);
    }
    organization = rt::clip(e.REC.ORGANIZATION.str());
    return true;
}

SmtpBroadcast::SmtpBroadcast(abc::Context &context, Setup setup, BroadcastState &state)
    : m_context(context)
    , m_setup(std::move(setup))
    , m_state(state)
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
    m_client = std::make_unique<net::SmtpClient>(m_setup.account, m_setup.settings, m_setup.reconnectAfter);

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

bool SmtpBroadcast::readBatch(int sliceMs)
{
    // The log entries need not wait for the disk: an entry matters once its mark is written, and
    // that unit (durable, in the same database) syncs the log before it as well. A power cut before
    // then loses only entries of recipients not yet sent to.
    store::Transaction unit(m_context.session(), store::Transaction::Lazy);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < sliceMs) {
        ListReach::Step e;
        if (!m_reach->nextContact(e)) {
            m_listRead = true;
            break;
        }
        logRecipient(e.soid, e.srcModule);
        m_state.setStatus(QStringLiteral("Process: %1 ").arg(m_reach->processed()) + m_mail->EMAIL_TO.str());
    }
    if (const store::Error e = unit.commit())
        m_failures->report(QStringLiteral("Unable to add record to km_mlog"), e);
    if (!m_failures->empty()) {
        m_state.setStatus(m_failures->texts().constLast());
        m_failures->clear();
    }
    return m_listRead;
}

struct SmtpBroadcast::Job {
    Recipient item;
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

    void run(net::SmtpClient &client, BroadcastState &state)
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
            state.inFlight = true;
            job.result = client.send(job.mail, &state.stop);
            state.inFlight = false;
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
    struct Count {
        Stats &stats;
        QElapsedTimer &clock;
        ~Count()
        {
            ++stats.units;
            stats.unitNs += clock.nsecsElapsed();
        }
    } count { m_stats, clock };
    abc::FileManager &log = Access_KM_MLOG(m_context);
    abc::FileManager &fly = Access_KM_MLOGFLY(m_context);
    KM_MLOG_Record &row = KM_MLOG_RECORD(m_context);
    KM_MLOGFLY_Record &flag = KM_MLOGFLY_RECORD(m_context);
    store::Transaction unit(m_context.session());
    store::Error e = unit.error();
    const auto removeMark = [&](const QString &oid) {
        fly.clearBuffer();
        flag.OID = oid;
        if (fly.fetch("PK_OID").ok())
            e = fly.remove();
    };
    for (const Recipient &taken : m_taken) {
        if (!e.ok())
            break;
        log.clearBuffer();
        row.OID = taken.logOid;
        // An entry that cannot be read is left as it is.
        if (log.fetch("PK_OID").ok() && rt::clip(row.STAT.str()) != u"1") {
            row.STAT = "1";
            e = log.update();
        }
        if (e.ok())
            removeMark(taken.logOid);
    }
    for (const Recipient &gone : m_unmark) {
        if (!e.ok())
            break;
        removeMark(gone.logOid);
    }
    for (const Job &job : marks) {
        if (!e.ok())
            break;
        fly.clearBuffer();
        flag.OID = job.item.logOid;
        flag.SOID = m_sendOid;
        flag.EMAIL_ADDR = job.item.email;
        e = fly.insert();
    }
    if (e.ok())
        e = unit.commit();
    if (!e.ok()) {
        unit.rollback();
        m_state.setStatus(QStringLiteral("Unable to update record of km_mlog"));
        return false;
    }
    m_taken.clear();
    m_unmark.clear();
    return true;
}

void SmtpBroadcast::retryOrFail(
    const Recipient &item, std::int32_t code, const QString &serverText, const QString &text, bool canRetry)
{
    // A mail refused before the server took it (not built, or "not now") goes to the back of the
    // queue for a few more tries; then it is an error with its reason, left pending.
    if (canRetry && item.attempts + 1 < m_setup.attempts) {
        Recipient again = item;
        ++again.attempts;
        m_queue.push_back(again);
        m_state.setStatus(QStringLiteral("Could not connect to email server."));
        return;
    }
    SendErrorEntry e;
    e.TO_ADDRESS = item.email;
    e.ERR_CODE = code;
    e.SERVER_ERROR_DESC = serverText;
    e.SYSTEM_ERROR_DESC = text;
    m_state.addError(e);
    ++m_state.errors;
    m_state.setStatus(QStringLiteral("Last error: ") + text);
}

bool SmtpBroadcast::prepare(Job &job)
{
    const Recipient item = m_queue.front();
    m_queue.pop_front();
    m_state.setStatus(QStringLiteral("Process: ") + item.email);
    const RecipientMail merged = m_merge->merge(item.contactOid, item.email);
    net::OutgoingMail out;
    out.from = m_from;
    out.to = item.email;
    out.replyTo = rt::clip(m_mail->REPLY_TO.str());
    out.organization = m_setup.organization;
    out.subject = merged.subject;
    out.textBody = merged.textBody;
    out.htmlBody = merged.htmlBody;
    const QString charset = rt::clip(m_mail->CHARSET.str());
    out.charset = charset.isEmpty() ? rt::clip(GV_CKMOPTION.KMGRP.MIMETEXTCHARSET.str()) : charset;
    out.attachments = m_mail->ATTACHFILEQ;
    out.embedded = merged.embedded;
    net::BuiltMail built = net::buildMail(out);
    if (!built.ok()) {
        // Never reaches the server: tried again later, then listed with its reason.
        retryOrFail(item, net::SmtpBadMail, QString(), built.error, true);
        return false;
    }
    job.item = item;
    job.mail = std::move(built);
    return true;
}

bool SmtpBroadcast::take(std::vector<Job> &finished)
{
    bool reachable = true;
    std::vector<Recipient> unsent;
    for (Job &job : finished) {
        const Recipient &item = job.item;
        if (!job.attempted) {
            m_unmark.push_back(item);
            unsent.push_back(item);
            continue;
        }
        const net::SmtpResult &r = job.result;
        if (r.sent()) {
            m_taken.push_back(item);
            ++m_state.sent;
            m_state.setStatus(QStringLiteral("Sent: ") + item.email);
            continue;
        }
        // Only a mail that certainly did not reach the server loses its mark.
        if (r.undelivered())
            m_unmark.push_back(item);
        if (r.error == net::SmtpUnreachable) {
            reachable = false;
            m_unreachableCode = r.error;
            m_unreachableText = r.errorText;
        }
        retryOrFail(item, r.serverCode != 0 ? r.serverCode : r.error, r.serverText, r.errorText,
            r.transient() && r.error != net::SmtpUnreachable);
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
    sender.thread = std::thread([this, &sender] { sender.run(*m_client, m_state); });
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
            settle({});
            m_client->close();
            if (failed)
                return Outcome::Stopped;
            return m_state.stop.load() ? Outcome::Stopped : Outcome::Unreachable;
        }
        // Top the window up once a quarter of it is free (or nothing more will come): merged, built
        // and marked in one unit with what finished meanwhile, so a unit carries several mails and
        // the sender still holds three quarters of the window while the unit waits for the disk.
        const bool settled = m_taken.empty() && m_unmark.empty();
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
                for (auto it = fresh.rbegin(); it != fresh.rend(); ++it)
                    m_queue.push_front(it->item);
                failed = true;
                continue;
            }
            outstanding += fresh.size();
            sender.hand(fresh);
            continue;
        }
        if (!readAll) {
            // Reading runs while the sender works, in short slices that keep its window topped up.
            readAll = readBatch(outstanding > 0 ? std::min(m_setup.sliceMs, 5) : m_setup.sliceMs);
            continue;
        }
        if (outstanding == 0 && m_queue.empty()) {
            m_client->close();
            return Outcome::Done;
        }
        finished = sender.collect(100);
        outstanding -= finished.size();
        if (!take(finished))
            reachable = false;
    }
}

long SmtpBroadcast::connections() const
{
    return m_client ? m_client->connections() : 0;
}

QStringList SmtpBroadcast::inDoubt(abc::Context &context, const QString &sendOid)
{
    QStringList out;
    abc::FileManager &fly = Access_KM_MLOGFLY(context);
    KM_MLOGFLY_Record &flag = KM_MLOGFLY_RECORD(context);
    if (!GV_CHKOPEN.OPENFILE(fly).ok())
        return out;
    fly.clearBuffer();
    flag.SOID = sendOid;
    fly.setFrom(fly.info().keyIndex("DK_SOID"), 1);
    while (fly.next().ok() && sameKey(flag.SOID, sendOid))
        out << rt::clip(flag.OID.str());
    return out;
}

} // namespace kmcrm
