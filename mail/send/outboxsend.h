#pragma once

// The Outbox send, one sender for both Outboxes: the work-group Outbox of the e-mail centre and the
// logged-in user's personal Outbox. Every mail waiting in the Outbox goes to the user's default
// SMTP account through SENDEMAILSMTP, one after the other, and is filed in Sent Items once the
// server has taken it; the failures are counted and listed. The run shows the shared progress
// window with its "Sent:" and "Error:" counters and Cancel, and holds the Outbox flag of
// "EMAIL_MAP" while it runs.
//
// What differs between the two Outboxes (their tables, how a run keeps another off its mails)
// lives in a Store; the loop, the pictures and the report are the same for both.

#include "mail/send/sendsmtp.h"
#include "platform/store/error.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace abc
{
class Context;
}

namespace ui
{
class Progress;
class WindowContext;
class WindowManager;
} // namespace ui

namespace outbox
{

inline const QString kBusyText = QStringLiteral(
    "Another receiving/sending email process is in progress.|Wait until that process is completed then try again.");

// A mail with nothing in To: is not sent: the composer refuses to queue it and the personal send
// reports one that waits in the Outbox.
inline const QString kNoRecipientText = QStringLiteral("The mail has no recipient.|Enter an address in To:.");

struct Mail {
    QString oid;
    QString from;
    QString to;
    QString cc;
    QString bcc;
    QString subject;
    QString charset; // blank: the CRM option MIMETEXTCHARSET
};

// What a run did.
struct Outcome {
    int sent = 0;
    int notSent = 0;
    int taken = 0; // mails of the Outbox with a recipient
    QString report; // one numbered line per mail not sent
    QString failure; // what stopped the run (a failed write), blank otherwise
    bool busy = false; // another run holds the Outbox
};

struct Body {
    QString html; // blank: a text mail
    QString text;
    QStringList attachments;
};

// One Outbox on the run's own connection.
class Store
{
public:
    enum class Take {
        Taken, // the mail is this run's to send
        Skipped, // gone from the Outbox, or another run has it
        Blank, // nothing in To: (its subject is in the mail)
    };

    virtual ~Store() = default;
    // Opens the tables and takes what the run holds throughout; false with the outcome's failure or
    // busy set.
    virtual bool open(Outcome &out) = 0;
    virtual void close() {}
    // The mails in the Outbox now, in key order.
    virtual QStringList waiting() = 0;
    // Reads the mail again just before it goes: it may have been moved since the list was made.
    virtual Take take(const QString &oid, Mail &mail) = 0;
    virtual Body body(const QString &oid) = 0;
    // Files a sent mail in Sent Items; a refused one is left to the next run. The write's error.
    virtual store::Error settle(const QString &oid, bool sent) = 0;
    // Whether a waiting mail without recipient is listed in the report.
    virtual bool reportsBlank() const { return false; }
};

// Sends the Outbox of `store` through the account half of `account`. `sentOne` hears of each mail
// filed in Sent Items.
Outcome send(abc::Context &db, Store &store, const SENDSMTPGRP &account, ui::Progress *progress,
    const std::function<void(const QString &oid)> &sentOne = {});

// The personal Outbox `outboxFolder` of the mailbox on `records`, filing sent mails in
// `sentFolder`. kmmain and kmagent may send the same Outbox at once (silent runs do not look at the
// Outbox flag), so each mail is claimed before it is sent and the claim given back when the server
// refused the mail; a claim left by a send that ended without an answer stays, so that no run
// sends that mail twice.
std::unique_ptr<Store> personalStore(abc::Context &records, std::int32_t outboxFolder, std::int32_t sentFolder);

// What one Outbox window needs of its caller.
struct Sending {
    QString procedure; // the window's name
    // On the caller's records: the Outbox and Sent Items folders, finding or creating them; false
    // when they could not be written, the user told.
    std::function<bool(abc::Context &records, std::int32_t &outboxFolder, std::int32_t &sentFolder)> folders;
    // On the run's own connection.
    std::function<std::unique_ptr<Store>(abc::Context &db, std::int32_t outboxFolder, std::int32_t sentFolder)> store;
    // On the worker, after each mail filed in Sent Items.
    std::function<void(const QString &oid)> sentOne;
    // What the end event of an automatic run carries: the id the run was started with.
    QString reportId;
};

// The Outbox window of a run: mode "0" by hand, any other number silent, "1" automatic (event 1156
// to the scheduler's thread at the end).
std::unique_ptr<ui::WindowManager> makeOutboxWindow(ui::WindowContext &context, const QString &mode, Sending sending);

// Where the run looks for the "EMAIL_MAP" flags (blank: the user's private folder); tests point
// it at a folder of their own.
QString &flagFolder();

} // namespace outbox

// Mode "0" by hand, any other number silent ("1" automatic: event 1156 to the scheduler's thread
// at the end); the caller thread (as text) hears of each sent mail. Opens the progress window on
// a context of its own and returns its thread number (0 when the run ended before it).
int SendStmpEmailOutboxPersonal(const QString &mode, const QString &callerThread);
