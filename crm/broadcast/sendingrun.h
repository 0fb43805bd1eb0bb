#pragma once

// A run over the recipient log of one sending, through the user's SMTP server or through the
// direct-send mailer: the direct broadcast (the whole log built before the first mail) and the two
// resends (the sending's entries not yet sent, after an optional recovery from a mailing list).
//
// prepare() runs on the window's thread with the window's records (the log build shows its own
// progress window); run() runs on a worker with a context of its own. Each mail is marked in flight
// (KM_MLOGFLY) before it goes; the mark goes when its outcome is certain. An entry still marked by
// a run that died is in doubt and is never sent again on its own: it is listed instead. A run that
// loses the database server stops, and once the server is back writes what it knows: a resend then
// sends the rest.

#include "crm/broadcast/mailrun.h"
#include "platform/net/smtp.h"

#include <QString>

#include <memory>
#include <vector>

class CVQXSYSTEM;
class CMAILMSG;

namespace net
{
class DirectSendClient;
}

namespace kmcrm
{

class MailLogProgress;
class RecipientMerge;

inline const QString kNotResentText = QStringLiteral("Not resent: delivery not confirmed");
inline const QString kNotConfirmedText = QStringLiteral("Delivery not confirmed");

class SendingRun
{
public:
    enum class Transport { Smtp, Direct };
    struct Setup {
        Transport transport = Transport::Direct;
        // A broadcast: the list and the message; the sending is saved by prepare().
        QString listOid;
        QString messageOid;
        QString kind = QStringLiteral("B");
        // A resend: the sending, and the list to recover from (blank: no recovery).
        QString sendOid;
        QString recoveryListOid;
        // SMTP.
        net::SmtpAccount account;
        net::SmtpSettings settings;
        int reconnectAfter = 20; // mails per connection, as the broadcast
        // Direct.
        QString dnsServer;
        long dnsTimeout = 0;
        int requestTimeoutMs = 600000; // no answer by then: an error, the entry in doubt
        QString traceIni; // the direct resend's trace lines go to section "test" of this file
        QString organization;
    };
    enum class Outcome {
        Done,
        Stopped,
        // The connection to the database server went: the run stopped, and once the server was back
        // it wrote what it knew of the mails sent (never sent again) and the rest, which Resend sends.
        DatabaseLost,
    };

    SendingRun(Setup setup, BroadcastState &state);
    ~SendingRun();

    bool isResend() const { return !m_setup.sendOid.isEmpty() && m_setup.messageOid.isEmpty(); }

    // Takes the sending's lock, saves the sending (a broadcast) and builds or loads its log. False
    // with the reason (blank when the user aborted the log build).
    bool prepare(abc::Context &records, CVQXSYSTEM &system, MailLogProgress *progress, QString &why);
    // Sends what prepare() collected; on the calling thread, with a database context of its own.
    Outcome run(CVQXSYSTEM &system);

    const QString &sendOid() const { return m_setup.sendOid; }
    // Entries in the log of the sending: to be tried (after prepare()).
    std::size_t queued() const { return m_queue.size(); }
    // Connections opened to the SMTP server by the last run().
    long connections() const { return m_run.connections(); }

private:
    struct Item : RunRecipient {
        std::uint8_t flag = 0;
    };
    // The entry's in-flight mark, in a unit of its own; false (the mail does not go) when it could not
    // be written, listed unless the database server went.
    bool marked(abc::Context &context, const Item &item);
    // One recipient's mail; false when the database server went, which stops the run.
    bool sendSmtp(abc::Context &context, RecipientMerge &merge, CMAILMSG &mail, const Item &item);
    bool sendDirect(
        abc::Context &context, RecipientMerge &merge, CMAILMSG &mail, const Item &item, net::DirectSendClient &client);
    void trace(const QString &value);

    Setup m_setup;
    BroadcastState &m_state;
    MailRun m_run; // one try a mail
    std::shared_ptr<void> m_lock;
    std::vector<Item> m_queue;
};

} // namespace kmcrm
