/*
 * Logs a mailing list's recipients and mails them one by one, alternating a short slice of
 * database reading with one mail. start() has to succeed before run(): it loads the message, saves
 * the sending and collects the list's entries. readBatch() turns entries and group members into
 * log rows and queue items, sendNext() mails the item at m_head, and settle() records the outcome.
 * A delivered mail waits in m_taken until the next settle(), so run() settles once more on its way
 * out. BroadcastState carries counters, status, errors and the stop flag between the run and its
 * window.
 */
#include "crm/smtpbroadcast.h"

#include "crm/bizobject.h"
#include "crm/mailmsg.h"
#include "crm/mailsvr.h"
#include "crm/recipientmail.h"
#include "crm/sendinglock.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/net/mailbuild.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"

#include <QElapsedTimer>
#include <QMutexLocker>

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

// Swapping under the lock empties the shared list in one step: an error added meanwhile waits for
// the next call, and none is handed out twice.
SendErrorList BroadcastState::takeErrors()
{
    QMutexLocker lock(&m_mutex);
    SendErrorList out;
    out.swap(m_errors);
    return out;
}

bool smtpAccountOf(const CMAILSVROBJ &servers, net::SmtpAccount &account, QString &organization)
{
    // Without an entry both output arguments keep what the caller had in them.
    if (servers.MAILSVRQ.empty())
        return false;
    const CMAILSVROBJ::Entry &e = servers.MAILSVRQ.front();
    // Reset first, so that user and password stay blank when SMTP_AUTH is not 1, whatever the
    // caller passed in.
    account = {};
    account.server = rt::clip(e.REC.SMTP_SERVER.str());
    account.port = static_cast<quint16>(e.REC.SMTP_PORT & 0xFFFF);
    account.tls = net::tlsModeFor(account.port, e.REC.SMTP_SSL);
    if (e.REC.SMTP_AUTH == 1) {
        account.user = rt::clip(e.REC.SMTP_USER.str());
        servers.password(e, CMAILSVROBJ::Secret::Smtp, account.password);
    }
    organization = rt::clip(e.REC.ORGANIZATION.str());
    return true;
}

// m_merge is built on *m_mail, so m_mail must stay declared before it. The context and the state
// are held by reference and have to outlive this object.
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
    // The mark table is opened before anything is saved, since settle() needs it for each mail.
    if (m_mail->INIT(system) != 0 || m_merge->INIT(system) != 0
        || !GV_CHKOPEN.OPENFILE(Access_KM_MLOGFLY(m_context)).ok()) {
        why = QStringLiteral("Unable to read message record.");
        return false;
    }
    if (!m_merge->loadMessage(m_setup.messageOid, m_setup.kind)) {
        why = QStringLiteral("Unable to read message record.");
        return false;
    }
    m_from = m_merge->sender();
    m_sendOid = m_mail->SAVEMESSAGE();
    if (m_sendOid.isEmpty()) {
        why = QStringLiteral("Unable to create message log record.");
        return false;
    }
    // Held in a member so that the hold outlasts start() and covers the whole run.
    m_sendingLock = holdSending(m_sendOid);
    m_mail->SENDOID = m_sendOid;
    m_mail->clearLog();

    // The list's entries; a contact entry's source module is what its member groups are read with.
    abc::FileManager &fm = Access_KM_MAILDTL(m_context);
    KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(m_context);
    // The key read starts at the list's first row and ends at the first row of another list. Rows
    // of a type other than "C" or "G" are passed over.
    fm.clearBuffer();
    r.MOID = m_setup.listOid;
    fm.setFrom(fm.info().keyIndex("PK_MOID"), 1);
    while (fm.next().ok() && sameKey(r.MOID, m_setup.listOid)) {
        const QString type = rt::clip(r.TYPE1.str());
        if (type == u"C" || type == u"G")
            m_entries.push_back({ rt::clip(r.SOID.str()), rt::clip(r.SRC_MODULE.str()), char(type.at(0).unicode()) });
    }
    m_state.setStatus(QStringLiteral("Sending email..."));
    return true;
}

// Queues a recipient only when ADDLOGENTRY answers 0 and the row's SYSTEM2 is 0. The row is read
// from the context's KM_MLOG buffer, so nothing may touch that table between the call and the
// push.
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
    m_queue.push_back({ row.EMAIL_ADDR.str(), row.OID.str(), rt::clip(contactOid) });
    // Counted as recipients are found, so the total can still grow while mails are already going
    // out.
    ++m_state.total;
}

// Works through three stages within the time slice: list entries, one pass over the memberships,
// then the members found. The position is kept in members, so the next call goes on where this one
// ended. The log rows of one slice share a transaction. The clock is looked at between steps, so
// the membership pass is not cut short by it.
bool SmtpBroadcast::readBatch()
{
    store::Transaction unit(m_context.session());
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < m_setup.sliceMs) {
        if (!m_listRead) {
            if (m_nextEntry >= m_entries.size()) {
                m_listRead = true;
                continue;
            }
            const Entry &e = m_entries[m_nextEntry++];
            ++m_processed;
            if (e.type == 'G') {
                // Keeps m_groups ascending and free of duplicates: entries B, A, B leave A, B. The
                // first(), last() and binary_search() below depend on that order.
                const auto at = std::lower_bound(m_groups.begin(), m_groups.end(), e.soid);
                if (at == m_groups.end() || *at != e.soid)
                    m_groups.insert(at, e.soid);
            } else {
                // Group members are logged with the module of the last contact entry, because the
                // member rows are kept without one. Contacts with modules X and then Y give Y for
                // the members; a list without contacts leaves "MCR".
                m_lastSrcModule = e.srcModule;
                logRecipient(e.soid, e.srcModule);
                m_state.setStatus(QStringLiteral("Process: %1 ").arg(m_processed) + m_mail->EMAIL_TO.str());
            }
            continue;
        }
        if (m_groupsRead)
            break;
        if (!m_membersLoaded) {
            // One pass over the memberships from the lowest to the highest listed group.
            m_membersLoaded = true;
            if (m_groups.isEmpty()) {
                m_groupsRead = true;
                break;
            }
            abc::FileManager &fm = Access_KM_MEMBER(m_context);
            KM_MEMBER_Record &m = KM_MEMBER_RECORD(m_context);
            fm.clearBuffer();
            m.GRP_OID = m_groups.first();
            fm.setFrom(fm.info().keyIndex("PK_GRP_OID"), 1);
            const QString last = m_groups.last();
            // With groups 3 and 7 listed, the pass starts at 3, drops the rows of 5 and stops at
            // the first group above 7.
            while (fm.next().ok()) {
                const QString group = rt::clip(m.GRP_OID.str());
                if (group > last)
                    break;
                if (std::binary_search(m_groups.begin(), m_groups.end(), group))
                    m_members.emplace_back(group, rt::clip(m.SOID.str()));
            }
            continue;
        }
        if (m_nextMember >= m_members.size()) {
            m_groupsRead = true;
            break;
        }
        // A contact in two listed groups comes up twice here; logRecipient() leaves out the one
        // ADDLOGENTRY turns down.
        const QString contact = m_members[m_nextMember++].second;
        ++m_processed;
        logRecipient(contact, m_lastSrcModule);
        m_state.setStatus(QStringLiteral("Process: %1 ").arg(m_processed) + m_mail->EMAIL_TO.str());
    }
    if (const store::Error e = unit.commit())
        m_failures->report(QStringLiteral("Unable to add record to km_mlog"), e);
    // The status holds a single text, so the latest failure is shown; clearing keeps it from
    // coming back after the next batch.
    if (!m_failures->empty()) {
        m_state.setStatus(m_failures->texts().constLast());
        m_failures->clear();
    }
    return m_listRead && m_groupsRead;
}

// Writes up to three changes as one unit: m_taken turns sent and loses its mark, `unmark` loses
// its mark, `mark` gets one. Each step runs only while e is still ok. On failure everything is
// rolled back and m_taken is kept, so the next call tries it again. With both arguments null it
// just writes out m_taken.
bool SmtpBroadcast::settle(const Recipient *mark, const Recipient *unmark)
{
    QElapsedTimer clock;
    clock.start();
    // The destructor counts on both returns, so failed units are timed too. Being declared before
    // the transaction, it is destroyed after it and its time includes the transaction's end.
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
    // A mark that cannot be found is no error: e keeps its value and the unit goes on.
    const auto removeMark = [&](const QString &oid) {
        fly.clearBuffer();
        flag.OID = oid;
        if (fly.fetch("PK_OID").ok())
            e = fly.remove();
    };
    if (e.ok() && m_taken) {
        log.clearBuffer();
        row.OID = m_taken->logOid;
        // An entry that cannot be read is left as it is and not counted as sent.
        if (log.fetch("PK_OID").ok() && rt::clip(row.STAT.str()) != u"1") {
            row.STAT = "1";
            e = log.update();
        }
        if (e.ok())
            removeMark(m_taken->logOid);
    }
    if (e.ok() && unmark)
        removeMark(unmark->logOid);
    if (e.ok() && mark) {
        fly.clearBuffer();
        flag.OID = mark->logOid;
        // The sending's OID is what inDoubt() looks the marks up by.
        flag.SOID = m_sendOid;
        flag.EMAIL_ADDR = mark->email;
        e = fly.insert();
    }
    if (e.ok())
        e = unit.commit();
    if (!e.ok()) {
        unit.rollback();
        m_state.setStatus(QStringLiteral("Unable to update record of km_mlog"));
        return false;
    }
    m_taken.reset();
    return true;
}

// Answers false when the run should end: the log could not be written or the server was
// unreachable. Other failures are listed and the run moves on.
bool SmtpBroadcast::sendNext()
{
    const Recipient item = m_queue[m_head];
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
    // Built before the mark is set, so a mail that fails here never looks as if it were in flight.
    const net::BuiltMail built = net::buildMail(out);

    const auto fail = [&](std::int32_t code, const QString &serverText, const QString &text) {
        SendErrorEntry e;
        e.TO_ADDRESS = item.email;
        e.ERR_CODE = code;
        e.SERVER_ERROR_DESC = serverText;
        e.SYSTEM_ERROR_DESC = text;
        m_state.addError(e);
        ++m_state.errors;
    };
    if (!built.ok()) {
        // A mail that cannot be built never reaches the server: listed with its reason, left pending.
        fail(net::SmtpBadMail, QString(), built.error);
        ++m_head;
        return true;
    }
    // The mark must be committed before the mail leaves. For the second mail this same unit also
    // turns the first one sent and removes its mark. On failure m_head stays put, so a later run()
    // starts with this recipient again.
    if (!settle(&item, nullptr))
        return false;
    m_state.inFlight = true;
    const net::SmtpResult r = net::sendMail(m_setup.account, built, m_setup.settings, &m_state.stop);
    m_state.inFlight = false;
    // Advanced whatever the result, so this object does not try a failed recipient a second time.
    ++m_head;
    if (r.sent()) {
        // Only remembered here. Should the process end before the next settle(), the mark remains
        // and the entry counts as in doubt.
        m_taken = std::make_unique<Recipient>(item);
        ++m_state.sent;
        m_state.setStatus(QStringLiteral("Sent: ") + item.email);
        return true;
    }
    // The server's own reply code goes first; the client's error code stands in when the server
    // gave none.
    fail(r.serverCode != 0 ? r.serverCode : r.error, r.serverText, r.errorText);
    // Only a failure that leaves the mail certainly undelivered loses its mark; after a time-out or
    // a broken transfer the server may have it.
    switch (r.error) {
    case net::SmtpUnreachable:
    case net::SmtpRefused:
    case net::SmtpBadServer:
    case net::SmtpTlsFailed:
    case net::SmtpLoginRefused:
    case net::SmtpNoEncryption:
        // m_taken is empty by now, as the settle() before the transfer wrote it, so this unit does
        // nothing but remove the mark.
        settle(nullptr, &item);
        break;
    default:
        break;
    }
    m_state.setStatus(QStringLiteral("Last error: ") + r.errorText);
    return r.error != net::SmtpUnreachable;
}

SmtpBroadcast::Outcome SmtpBroadcast::run()
{
    // Queue, position and read flags survive a return, so a call after Unreachable carries on
    // instead of reading the list again.
    bool readAll = m_listRead && m_groupsRead;
    while (!m_state.stop.load()) {
        // One slice of reading, then at most one mail: sending starts before a long list is fully
        // read. With the queue used up but entries left, the loop simply reads on.
        if (!readAll)
            readAll = readBatch();
        if (m_head < m_queue.size()) {
            if (!sendNext()) {
                settle(nullptr, nullptr);
                return Outcome::Unreachable;
            }
        } else if (readAll) {
            // No further mark will follow to carry the last delivered mail, so it is written here.
            settle(nullptr, nullptr);
            // Cleared together with m_head; another run() then finds nothing to send and answers
            // Done again.
            m_queue.clear();
            m_head = 0;
            return Outcome::Done;
        }
    }
    settle(nullptr, nullptr);
    return Outcome::Stopped;
}

// Walks the marks of one sending by key. An empty list can also mean that the mark table did not
// open.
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
