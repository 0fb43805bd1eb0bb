/*
 * Keeps the books of one sending between the run that sends its mails, the window that watches it
 * and the recipient log in the database. BroadcastState is the shared part: texts, errors and the
 * go-on question sit behind one mutex, counters and flags are atomics. In MailRun, send() passes a
 * mail to the SMTP client, outcome() sorts the result into waiting lists, and settle() writes
 * those lists together with new marks in one transaction. A mail's mark has to be committed before
 * the mail is sent, or a run that dies leaves no trace of it.
 */
#include "crm/broadcast/mailrun.h"

#include "objects/bizobject.h"
#include "objects/mail/mailmsg.h"
#include "objects/mail/mailsvr.h"
#include "objects/mail/recipientmail.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "platform/abc/context.h"
#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"

#include <QMutexLocker>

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
    // The swap empties the shared list under the lock, so an entry is handed out once and the run
    // can go on appending.
    out.swap(m_errors);
    return out;
}

// Waiting releases the mutex, which lets question() and answer() in from the window's side. The
// wait ends after 100 ms at the latest because a stop does not wake the condition; the loop has to
// look for it.
bool BroadcastState::askToGoOn(const QString &errorText, std::int32_t code)
{
    QMutexLocker lock(&m_mutex);
    m_asking = true;
    // An answer left from an earlier question would end the wait at once.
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
    // Once answered, the question is no longer reported, even if the run has not woken up yet.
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
    // Only the low 16 bits count: a stored 65561 becomes port 25. The TLS mode below is chosen
    // from this reduced port.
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

MailRun::MailRun(BroadcastState &state, int attempts)
    : m_state(state)
    , m_attempts(attempts)
{
}

MailRun::~MailRun() = default;

void MailRun::openSmtp(const net::SmtpAccount &account, const net::SmtpSettings &settings, int reconnectAfter)
{
    m_smtp = std::make_unique<net::SmtpClient>(account, settings, reconnectAfter);
}

net::SmtpResult MailRun::send(const net::BuiltMail &mail)
{
    m_state.inFlight = true;
    net::SmtpResult r = m_smtp->send(mail, &m_state.stop);
    m_state.inFlight = false;
    return r;
}

void MailRun::closeSmtp()
{
    if (m_smtp)
        m_smtp->close();
}

long MailRun::connections() const
{
    return m_smtp ? m_smtp->connections() : 0;
}

net::BuiltMail MailRun::smtpMail(RecipientMerge &merge, CMAILMSG &mail, const QString &from,
    const QString &organization, const RunRecipient &item)
{
    const RecipientMail merged = merge.merge(item.contactOid, item.email);
    net::OutgoingMail out;
    out.from = from;
    out.to = item.email;
    out.replyTo = rt::clip(mail.REPLY_TO.str());
    out.organization = organization;
    out.subject = merged.subject;
    out.textBody = merged.textBody;
    out.htmlBody = merged.htmlBody;
    const QString charset = rt::clip(mail.CHARSET.str());
    // A message without a charset of its own takes the one from the general options.
    out.charset = charset.isEmpty() ? rt::clip(GV_CKMOPTION.KMGRP.MIMETEXTCHARSET.str()) : charset;
    out.attachments = mail.ATTACHFILEQ;
    out.embedded = merged.embedded;
    return net::buildMail(out);
}

void MailRun::error(const QString &to, std::int32_t code, const QString &serverText, const QString &systemText)
{
    SendErrorEntry e;
    e.TO_ADDRESS = to;
    e.ERR_CODE = code;
    e.SERVER_ERROR_DESC = serverText;
    e.SYSTEM_ERROR_DESC = systemText;
    // The entry goes in before the counter rises, so a window that sees the new count also finds
    // the entry.
    m_state.addError(e);
    ++m_state.errors;
}

// With 3 attempts, an item with 0 or 1 refusals behind it is tried again and one with 2 is listed;
// with the default of 1 the first refusal is final. The item is const here, so the caller counts
// its refusals.
bool MailRun::retryOrFail(
    const RunRecipient &item, std::int32_t code, const QString &serverText, const QString &text, bool canRetry)
{
    // Refused before the server took it (not built, or "not now"): a few more tries later, then an
    // error with its reason, left pending.
    if (canRetry && item.attempts + 1 < m_attempts) {
        m_state.setStatus(QStringLiteral("Could not connect to email server."));
        return true;
    }
    error(item.email, code, serverText, text);
    m_state.setStatus(QStringLiteral("Last error: ") + text);
    return false;
}

bool MailRun::outcome(const RunRecipient &item, const net::SmtpResult &r)
{
    if (r.sent()) {
        m_taken.push_back(item);
        ++m_state.sent;
        m_state.setStatus(QStringLiteral("Sent: ") + item.email);
        return false;
    }
    if (r.undelivered())
        m_unmark.push_back(item); // else the server may have it: the entry stays in doubt
    if (r.error == net::SmtpUnreachable) {
        m_unreachableCode = r.error;
        m_unreachableText = r.errorText;
    }
    // The server's reply code is listed if there is one, else the client's own error. An
    // unreachable server is never a reason for a retry here.
    return retryOrFail(item, r.serverCode != 0 ? r.serverCode : r.error, r.serverText, r.errorText,
        r.transient() && r.error != net::SmtpUnreachable);
}

bool MailRun::settle(abc::Context &context, const std::vector<RunRecipient> &marks)
{
    store::Transaction unit(context.session());
    m_settleError = unit.error();
    bool ok = unit.ok();
    for (const RunRecipient &taken : m_taken) {
        if (!ok)
            break;
        ok = settleEntry(context, taken.logOid, true);
    }
    for (const RunRecipient &gone : m_unmark) {
        if (!ok)
            break;
        ok = settleEntry(context, gone.logOid, false);
    }
    // Marks come after the removals: an entry that is refused and tried again can be in both
    // lists, and the other order would delete its new mark.
    for (const RunRecipient &item : marks) {
        if (!ok)
            break;
        ok = markInFlight(context, item.logOid, m_sendOid, item.email);
    }
    // The entry helpers return only true or false, so the reason is fetched here unless the
    // transaction itself gave one.
    if (!ok && m_settleError.ok())
        m_settleError = abc::lastFileError();
    if (ok) {
        m_settleError = unit.commit();
        ok = m_settleError.ok();
    }
    if (!ok) {
        unit.rollback();
        return false;
    }
    m_taken.clear();
    m_unmark.clear();
    return true;
}

void MailRun::settleNow(abc::Context &context)
{
    if (!settle(context)) {
        // Dropping the lists makes unsettled() false; the marks still in the log are what keeps
        // these entries in doubt.
        m_taken.clear();
        m_unmark.clear();
    }
}

QStringList sendingInDoubt(abc::Context &context, const QString &sendOid)
{
    QStringList out;
    abc::FileManager &fly = Access_KM_MLOGFLY(context);
    KM_MLOGFLY_Record &flag = KM_MLOGFLY_RECORD(context);
    if (!GV_CHKOPEN.OPENFILE(fly).ok())
        return out;
    fly.clearBuffer();
    flag.SOID = sendOid;
    fly.setFrom(fly.info().keyIndex("DK_SOID"), 1);
    // The key keeps the entries of a sending together, so the first one of another sending ends
    // the loop.
    while (fly.next().ok() && sameKey(flag.SOID, sendOid))
        out << rt::clip(flag.OID.str());
    return out;
}

} // namespace kmcrm
