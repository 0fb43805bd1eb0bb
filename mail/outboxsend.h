#pragma once

// The personal Outbox send: every mail waiting in the logged-in user's Outbox goes to his default
// SMTP account, one after the other, and is filed in Sent Items once the server has taken it.
//
// kmmain and kmagent may send the same Outbox at once (silent runs do not look at the Outbox flag
// of "EMAIL_MAP"), so each mail is claimed before it is sent: a claim is taken only while the mail
// is still in the Outbox and unclaimed, and it is given back when the server refused the mail. A
// claim left by a send that ended without an answer stays, so no run sends that mail twice.

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace abc
{
class Context;
}

namespace outbox
{

struct SmtpSetup {
    QString server;
    std::int32_t port = 25;
    std::int16_t ssl = 0;
    QString organization;
    QString user; // blank: no authentication
    QString password;
};

// What the send worker shares with its window.
struct Job {
    std::atomic<bool> cancel { false };
    std::atomic<bool> done { false };
    std::mutex lock; // guards the rest
    qint64 total = 0; // mails found in the Outbox
    qint64 tried = 0;
    qint64 sent = 0;
    qint64 failed = 0;
    QString text; // "Sending " + subject
    QString errors; // the error report
    QString failure; // a failed record write: the run ended
};

// Sends the Outbox folder `outboxFolder` of the personal mailbox on `records` (a context of the
// calling thread) and files sent mails in `sentFolder`. Each sent mail's OID goes to
// `callerThread` with event 1153 unless it is 0.
void sendOutbox(abc::Context &records, std::int32_t outboxFolder, std::int32_t sentFolder, const SmtpSetup &smtp,
    std::int32_t callerThread, Job &job);

// A mail with nothing in To: is not sent: the composer refuses to queue it and the send run
// reports one that waits in the Outbox.
inline const QString kNoRecipientText = QStringLiteral("The mail has no recipient.|Enter an address in To:.");

// Where the run looks for the "EMAIL_MAP" flags (blank: the user's private folder); tests point
// it at a folder of their own.
QString &flagFolder();

} // namespace outbox

// Mode "0" by hand, any other number silent ("1" automatic: event 1156 to the scheduler's thread
// at the end); the caller thread (as text) hears of each sent mail. Opens the progress window on
// a context of its own and returns its thread number (0 when the run ended before it).
int SendStmpEmailOutboxPersonal(const QString &mode, const QString &callerThread);
