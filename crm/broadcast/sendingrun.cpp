/*
 * Carries out one sending, either new or a resend, over SMTP or through the direct-send mailer.
 * prepare takes the lock, builds or reads the mail log and fills the queue; run then works through
 * that queue one entry at a time with a database context of its own. It relies on prepare having
 * succeeded, as a new sending gets its OID there. Each entry is marked on file before its mail
 * leaves and settled afterwards, so an interruption leaves it in doubt and a resend does not mail
 * it twice. m_state carries the stop request, the counts and the status text between the run and
 * its window.
 */
#include "crm/broadcast/sendingrun.h"

#include "objects/contacts/contact.h"
#include "objects/mail/mailmsg.h"
#include "objects/mail/recipientmail.h"
#include "crm/broadcast/sendinglock.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_mlogfly.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"
#include "platform/net/directsend.h"
#include "platform/net/mailbuild.h"
#include "platform/rt/inifile.h"
#include "platform/rt/text.h"
#include "platform/store/error.h"

#include <QEventLoop>
#include <QSet>
#include <QTime>
#include <QTimer>

using namespace kmdata;

namespace kmcrm
{

namespace
{

// Header values go to the mailer one per field: a line break in one must not start another.
QString oneLine(const QString &text)
{
    // Breaks are dropped, not replaced by a blank: "A", CR, LF, "B" becomes "AB".
    QString out = rt::clip(text);
    out.remove(u'\r');
    out.remove(u'\n');
    return out;
}

// `oid` must be the OID field of this file's own buffer, because fetch takes its key from there. A
// blank value or a file that does not open counts as not found; on success the buffer holds the
// row.
template <class Field> bool recordExists(abc::FileManager &fm, Field &oid, const QString &value)
{
    if (value.trimmed().isEmpty() || !GV_CHKOPEN.OPENFILE(fm).ok())
        return false;
    fm.clearBuffer();
    oid = value;
    return fm.fetch("PK_OID").ok();
}

// Whether building or reading the log met the database server gone: then the run does not start,
// as what it would send is not all on file (`why` says how the rest goes).
bool lostTheServer(const CollectedErrors &failures, QString &why)
{
    // Only an unreachable server holds the run back; other collected errors let it start, and
    // `why` is then left untouched.
    for (const CollectedErrors::Entry &e : failures.entries())
        if (e.error.code == store::ServerNotReachable) {
            why = kDatabaseLostResendText;
            return true;
        }
    return false;
}

} // namespace

SendingRun::SendingRun(Setup setup, BroadcastState &state)
    : m_setup(std::move(setup))
    , m_state(state)
    , m_run(state)
{
}

SendingRun::~SendingRun() = default;

// A result of false with an empty `why` means BUILDMAILLOG did not complete, and there is no text
// for the caller to show.
bool SendingRun::prepare(abc::Context &records, CVQXSYSTEM &system, MailLogProgress *progress, QString &why)
{
    CMAILMSG mail(records);
    CollectedErrors failures;
    mail.setReporter(&failures);
    if (mail.INIT(system) != 0 || !GV_CHKOPEN.OPENFILE(Access_KM_MLOGFLY(records)).ok()) {
        why = QStringLiteral("Unable to read message record.");
        return false;
    }
    const bool resend = isResend();
    if (!resend) {
        RecipientMerge merge(records, mail);
        // The message and its sender are checked before SAVEMESSAGE writes, so a sending that
        // cannot go leaves no message or log rows behind.
        if (merge.INIT(system) != 0 || !merge.loadMessage(m_setup.messageOid, m_setup.kind, false)) {
            why = QStringLiteral("Unable to read message record.");
            return false;
        }
        why = merge.senderProblem();
        if (!why.isEmpty())
            return false;
        mail.MAILLISTOID = m_setup.listOid;
        // This OID names the saved message as well as the sending: the lock, the log and the
        // message that run loads all go by it.
        m_setup.sendOid = mail.SAVEMESSAGE();
        if (m_setup.sendOid.isEmpty()) {
            why = QStringLiteral("Unable to create message log record.");
            return false;
        }
        // A sending nobody has seen yet: its lock is free.
        m_lock = holdSending(m_setup.sendOid);
        mail.SENDOID = m_setup.sendOid;
        mail.clearLog();
        if (mail.BUILDMAILLOG(0, m_setup.listOid, m_setup.sendOid, progress) != 0) {
            why.clear();
            return false;
        }
        // Reading the log back flags the later entry of a repeated mailbox: one mail per address.
        mail.LOADLOG(m_setup.sendOid, progress);
        if (lostTheServer(failures, why))
            return false;
        // Flagged and blank entries are queued too, so that run can report each as an error. With
        // 100 entries of which 3 are flagged, the total is 100 and at most 97 mails go.
        for (const CMAILMSG::LogEntry &e : mail.LOGQ())
            m_queue.push_back({ { rt::clip(e.EMAIL), rt::clip(e.ACTOID), rt::clip(e.CONTOID) }, e.SYSTEM2 });
        m_state.total = long(m_queue.size());
        return true;
    }

    // The lock comes before the log is read; otherwise another run could still be settling entries
    // while this one picks what to resend.
    m_lock = holdSending(m_setup.sendOid);
    if (!m_lock) {
        why = kSendingBusyText;
        return false;
    }
    if (!recordExists(Access_KM_MSG(records), KM_MSG_RECORD(records).OID, m_setup.sendOid)) {
        why = QStringLiteral("Unable to read message record.");
        return false;
    }
    const bool recover = !m_setup.recoveryListOid.trimmed().isEmpty();
    if (recover
        && !recordExists(Access_KM_MAILLIST(records), KM_MAILLIST_RECORD(records).OID, m_setup.recoveryListOid)) {
        why = QStringLiteral("Unable to get mailing list.");
        return false;
    }
    mail.SENDOID = m_setup.sendOid;
    mail.LOADLOG(m_setup.sendOid, progress);
    if (recover && mail.BUILDMAILLOG(1, m_setup.recoveryListOid, m_setup.sendOid, progress) != 0) {
        why.clear();
        return false;
    }
    const QStringList doubt = sendingInDoubt(records, m_setup.sendOid);
    // sendingInDoubt returns just a list, so a connection lost inside it could pass for "nothing
    // in doubt" and those entries would be mailed again. The last file error is therefore looked
    // at straight after the call.
    if (lostTheServer(failures, why) || abc::lastFileError().code == store::ServerNotReachable) {
        why = kDatabaseLostResendText;
        return false;
    }
    const QSet<QString> inDoubt(doubt.begin(), doubt.end());
    const bool direct = m_setup.transport == Transport::Direct;
    long total = 0;
    for (const CMAILMSG::LogEntry &e : mail.LOGQ()) {
        const QString stat = rt::clip(e.STAT);
        if (stat == u"1")
            continue;
        const Item item { { rt::clip(e.EMAIL), rt::clip(e.ACTOID), rt::clip(e.CONTOID) }, e.SYSTEM2 };
        // Over SMTP only the pending entries with an address qualify; the direct resend lists the
        // others as errors.
        if (!direct && (stat != u"2" || e.SYSTEM2 == 1 || e.SYSTEM2 == 2 || item.email.isEmpty()))
            continue;
        // Entries in doubt count in the total but are reported instead of queued. Of 10 unflagged
        // entries with addresses, 4 with STAT "1", 6 with "2" and one of those in doubt, the total
        // is 6 and 5 are queued.
        ++total;
        if (inDoubt.contains(item.logOid))
            m_run.error(item.email, 0, kNotResentText);
        else
            m_queue.push_back(item);
    }
    m_state.total = total;
    return true;
}

void SendingRun::trace(const QString &value)
{
    if (m_setup.traceIni.isEmpty())
        return;
    // The time of day is the key, so a trace at 14:05:09 is written under "140509", and a second
    // one within that second uses the same key.
    if (const rt::FileError e = rt::writeIni(
            m_setup.traceIni, QStringLiteral("test"), QTime::currentTime().toString(QStringLiteral("hhmmss")), value);
        !e.ok()) {
        // One entry in the run's errors, not one a mail: the trace stops.
        m_run.error(QString(), e.code, QStringLiteral("Unable to write the trace file ") + m_setup.traceIni, e.text());
        m_setup.traceIni.clear();
    }
}

// Puts the mark on file that must be there before the mail leaves; on false the mail must not go.
// Callers then ask databaseLost(): a lost server ends the run, while a row that could not be
// written costs only this entry.
bool SendingRun::marked(abc::Context &context, const Item &item)
{
    if (m_run.settle(context, { item }))
        return true;
    if (m_run.databaseLost()) {
        // A mark the unit left after all (its answer lost with the connection) goes once the
        // server is back; the entry stays pending.
        m_run.undelivered(item);
        return false;
    }
    m_run.error(item.email, 0, QStringLiteral("Unable to update record of km_mlog"));
    return false;
}

// Returns false only to end the run because the database can no longer be written; a mail that
// fails is reported and still returns true.
bool SendingRun::sendSmtp(abc::Context &context, RecipientMerge &merge, CMAILMSG &mail, const Item &item)
{
    const net::BuiltMail built = MailRun::smtpMail(merge, mail, merge.sender(false), m_setup.organization, item);
    // The mail is built before the entry is marked, so one that cannot be built leaves no mark to
    // take back.
    if (!built.ok()) {
        m_run.error(item.email, net::SmtpBadMail, QString(), built.error);
        return true;
    }
    if (!marked(context, item))
        return !m_run.databaseLost();
    const net::SmtpResult r = m_run.send(built);
    m_run.outcome(item, r);
    // The result is written before the next mail goes, so an interruption leaves no more than the
    // current entry in doubt.
    if (!m_run.settleNow(context))
        return false;
    // No server to talk to: the user says whether the rest is tried.
    if (r.error == net::SmtpUnreachable && !m_state.askToGoOn(r.errorText, r.error))
        m_state.stop = true;
    return true;
}

// Hands one mail to the mailer and waits in a local event loop for the answer to its id. As in
// sendSmtp, false ends the run; a stop, a refusal or a missing confirmation returns true.
bool SendingRun::sendDirect(
    abc::Context &context, RecipientMerge &merge, CMAILMSG &mail, const Item &item, net::DirectSendClient &client)
{
    // The body goes as merged: the mailer sends an HTML body as it is, pictures by reference.
    const RecipientMail merged = merge.merge(item.contactOid, item.email, false);
    net::DirectSendRequest r;
    r.reference = item.logOid;
    r.dnsServer = oneLine(m_setup.dnsServer);
    r.timeoutMs = QString::number(m_setup.dnsTimeout);
    r.recipient = oneLine(item.email);
    const QString name = rt::clip(mail.FROM_NAME.str());
    const QString address = rt::clip(mail.FROM_ADDR.str());
    // A name that already starts with a quote is used as it stands; Ann Lee becomes "Ann Lee"
    // <address>, and a blank name gives an empty pair of quotes.
    const QString quoted = name.startsWith(u'"') ? name : QStringLiteral("\"") + name + u'"';
    r.sender = oneLine(quoted + QStringLiteral(" <") + address + u'>');
    r.replyTo = oneLine(mail.REPLY_TO.str());
    r.organization = oneLine(m_setup.organization);
    const QString charset = rt::clip(mail.CHARSET.str());
    r.charset = oneLine(charset.isEmpty() ? GV_CKMOPTION.KMGRP.MIMETEXTCHARSET.str() : charset);
    const bool html = rt::clip(mail.TEXT_TYPE.str()) == u"H";
    r.contentType = html ? QStringLiteral("text/html") : QStringLiteral("text/plain");
    r.subject = oneLine(merged.subject);
    r.body = rt::clip(html ? merged.htmlBody : merged.textBody).toUtf8();
    r.attachments = mail.ATTACHFILEQ;

    if (!marked(context, item))
        return !m_run.databaseLost();
    const quint32 id = client.isConnected() || client.connectToMailer() ? client.send(r) : 0;
    // Id 0 covers both a mailer that cannot be reached and a request it did not take. Nothing was
    // handed over, so the mark can be withdrawn and the entry is not in doubt.
    if (id == 0) {
        const QString text = QStringLiteral("The direct-send mailer is not available.");
        trace(QStringLiteral("Dde=602") + text);
        m_run.undelivered(item);
        m_run.error(item.email, 602, text, QStringLiteral("DDE error. Direct send service not available."));
        return m_run.settleNow(context);
    }
    trace(QStringLiteral("Dde0=0"));
    m_state.setStatus(QStringLiteral("Sending: ") + item.email);

    // One answer per request: only the mailer's own final answer to this id settles the entry.
    QString answer;
    // Set only by a final text from `answered`. A `finished` signal alone ends the wait but does
    // not count as the mailer's word.
    bool fromMailer = false;
    bool done = false;
    QEventLoop loop;
    const auto c1
        = QObject::connect(&client, &net::DirectSendClient::answered, &loop, [&](quint32 got, const QString &text) {
              if (got == id && net::isFinalAnswer(text))
                  fromMailer = true;
          });
    const auto c2 = QObject::connect(
        &client, &net::DirectSendClient::finished, &loop, [&](quint32 got, bool, const QString &text) {
            if (got != id)
                return;
            answer = text;
            done = true;
            loop.quit();
        });
    const auto c3
        = QObject::connect(&client, &net::DirectSendClient::progress, &loop, [&](quint32 got, const QString &text) {
              if (got == id)
                  m_state.setStatus(item.email + QStringLiteral(" - ") + text);
          });
    QTimer poll;
    // Setting the stop flag does not wake this loop, so a timer looks at it every 100 ms.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (m_state.stop.load())
            loop.quit();
    });
    poll.start(100);
    m_state.inFlight = true;
    // quit() has no effect on a loop that is not yet running, so an answer that is already in must
    // skip exec() or the wait would miss it.
    if (!done)
        loop.exec();
    m_state.inFlight = false;
    // The handlers refer to locals of this call while the client serves the whole queue, so they
    // are taken off before any return.
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    if (!done)
        return true; // stopped: the mailer finishes what it has, the entry stays in doubt
    // Delivery counts only if the answer names this entry: after its first two characters it must
    // hold the log OID, so for A17 the rest has to read A17.
    if (fromMailer && net::isDeliveredAnswer(answer) && rt::clip(answer.mid(2)) == item.logOid) {
        m_run.delivered(item);
        ++m_state.sent;
        return m_run.settleNow(context);
    }
    // Only a refusal from the mailer itself withdraws the mark. A delivery answer naming another
    // entry, or no final answer, keeps the mark, so a resend treats the entry as in doubt.
    const bool mailerError = fromMailer && !net::isDeliveredAnswer(answer);
    if (mailerError)
        m_run.undelivered(item);
    // Otherwise no answer came, or not for this entry: the mailer may still deliver it.
    m_run.error(item.email, 0, rt::clip(answer.mid(net::isDeliveredAnswer(answer) ? 0 : 5)),
        mailerError ? QString() : kNotConfirmedText);
    m_state.setStatus(item.email + QStringLiteral(" - ") + answer);
    return !mailerError || m_run.settleNow(context);
}

SendingRun::Outcome SendingRun::run(CVQXSYSTEM &system)
{
    abc::Context context(kmdata::registry());
    CMAILMSG mail(context);
    CollectedErrors failures;
    mail.setReporter(&failures);
    RecipientMerge merge(context, mail);
    if (mail.INIT(system) != 0 || merge.INIT(system) != 0 || !GV_CHKOPEN.OPENFILE(Access_KM_MLOGFLY(context)).ok()
        || !merge.loadMessage(m_setup.sendOid, m_setup.kind)) {
        // Nothing has been marked at this point, so each entry is reported as an error and the run
        // ends as Done with none in doubt.
        for (const Item &item : m_queue)
            m_run.error(item.email, 0, QStringLiteral("Unable to read message record."));
        return Outcome::Done;
    }
    mail.SENDOID = m_setup.sendOid;
    m_run.setSending(m_setup.sendOid);
    // Stays null for SMTP; the loop below chooses the transport by testing this pointer.
    std::unique_ptr<net::DirectSendClient> client;
    if (m_setup.transport == Transport::Direct) {
        client = std::make_unique<net::DirectSendClient>();
        client->setRequestTimeout(m_setup.requestTimeoutMs);
    } else {
        // One connection carries a run of mails.
        m_run.openSmtp(m_setup.account, m_setup.settings, m_setup.reconnectAfter);
    }
    // Closes the connection on every way out of the function. closeSmtp must therefore bear a
    // second call after the lost-database branch, and a call in a direct run that opened no
    // connection.
    struct Close {
        MailRun &run;
        ~Close() { run.closeSmtp(); }
    } closing { m_run };
    const bool resend = isResend();
    for (const Item &item : m_queue) {
        if (m_state.stop.load())
            return Outcome::Stopped;
        m_state.setStatus(QStringLiteral("Process: ") + item.email);
        // These entries are reported without being marked or sent. The contact's name identifies
        // them, since the address is blank or repeated.
        if (item.email.isEmpty() || item.flag == 1 || item.flag == 2) {
            CCONTACTOBJ &c = merge.contact();
            QString name;
            if (c.FETCH(item.contactOid)) {
                c.COPYRECORD();
                name = rt::clip(c.NAME1.str());
            }
            // Flag 1 is a duplicate and flag 2 a blank address. An empty address with another flag
            // reads as blank in a new sending but as an address error in a resend.
            m_run.error(name, 0,
                item.flag == 1                  ? QStringLiteral("Duplicate email address.")
                    : item.flag == 2 || !resend ? QStringLiteral("Blank email address.")
                                                : QStringLiteral("Email address error."));
            continue;
        }
        if (!(client ? sendDirect(context, merge, mail, item, *client) : sendSmtp(context, merge, mail, item))) {
            // The database server went: nothing more is sent, and what the run knows is written
            // once it is back.
            m_run.closeSmtp();
            return m_run.settleOnceBack(context) ? Outcome::DatabaseLost : Outcome::Stopped;
        }
    }
    // Only a full pass empties the queue; the early returns leave it as it was. A stop that
    // arrives during the last entry is not seen by the loop, so it is tested once more here.
    m_queue.clear();
    return m_state.stop.load() ? Outcome::Stopped : Outcome::Done;
}

} // namespace kmcrm
