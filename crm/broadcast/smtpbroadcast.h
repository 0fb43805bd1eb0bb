#pragma once

// The SMTP broadcast run without its window: a mailing list's recipients logged in KM_MLOG under
// a saved copy of the message, each sent its merged mail, one mail at a time.
//
// Crash safety: log entries are written in batched units; before a mail goes to the server its
// entry gets a durable mark in KM_MLOGFLY, and the entry turns sent ("1") only after the server
// took the data, in the unit that removes the mark. An entry still marked after a crash is in
// doubt: the server may have it, so no run sends it again on its own.
//
// Speed: the mails go out from a sender thread of the run, one at a time over a kept connection,
// while the run merges and marks the next few (at most a window ahead) and turns the finished ones
// sent; the window is refilled once a quarter of it is free, in one unit with whatever finished since
// the last one (a group commit), so a slow disk costs a bigger unit, not a pause per mail. Every
// unit of marks and sent states is durable (synchronous=FULL): a power cut never loses a mark or a
// "1" that was committed. What it may leave in doubt after a crash: the mails taken by the server
// since the last unit and the marked ones of the window not yet sent (at most a window).

#include "mail/send/mailerrors.h"
#include "platform/net/mailbuild.h"
#include "platform/net/smtp.h"

#include <QMutex>
#include <QWaitCondition>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

class CVQXSYSTEM;
class CMAILMSG;
class CMAILSVROBJ;

namespace abc
{
class Context;
}

namespace kmcrm
{

class RecipientMerge;
class CollectedErrors;
class ListReach;

// What the run and its window share.
struct BroadcastState {
    std::atomic<long> total { 0 }; // recipients collected (with an address, not a duplicate)
    std::atomic<long> sent { 0 };
    std::atomic<long> errors { 0 };
    std::atomic<bool> stop { false };
    std::atomic<bool> inFlight { false }; // a mail is with the server

    void setStatus(const QString &text);
    QString status() const;
    void addError(const SendErrorEntry &entry);
    // The errors added since the last call.
    SendErrorList takeErrors();

    // The run asks its window whether to go on (the server could not be reached) and waits for
    // the answer; a stopped run gets No. True for Yes.
    bool askToGoOn(const QString &errorText, std::int32_t code);
    // The window's side: the question waiting for an answer, if any.
    bool question(QString &errorText, std::int32_t &code) const;
    void answer(bool goOn);

private:
    mutable QMutex m_mutex;
    QString m_status;
    SendErrorList m_errors;
    QWaitCondition m_answered;
    bool m_asking = false;
    int m_answer = 0; // 1 Yes, 2 No
    QString m_questionText;
    std::int32_t m_questionCode = 0;
};

// The user's default SMTP account as the client needs it; false (nothing set) without one, and
// false when its password cannot be opened on this workstation, which is shown.
bool smtpAccountOf(const CMAILSVROBJ &servers, net::SmtpAccount &account, QString &organization);

class SmtpBroadcast
{
public:
    struct Setup {
        QString listOid;
        QString messageOid;
        QString kind; // the sending's STAT: "B" by hand, "1" automatic, "2" automatic from received mail
        net::SmtpAccount account;
        net::SmtpSettings settings;
        QString organization;
        int sliceMs = 40; // how long one batch of reading may hold the database
        int reconnectAfter = 20; // mails per connection
        int attempts = 3; // tries of a mail refused before the server took it
        int window = 32; // mails merged and marked ahead of the server
    };
    enum class Outcome {
        Done, // every entry read and every collected recipient tried
        Stopped, // the state's stop flag was set
        Unreachable, // the server could not be reached; run() again goes on with the next recipient
    };

    SmtpBroadcast(abc::Context &context, Setup setup, BroadcastState &state);
    ~SmtpBroadcast();

    // Loads the message and saves the sending. False with the reason (the window's texts) when the
    // message is missing or the sending cannot be saved; nothing is logged then.
    bool start(CVQXSYSTEM &system, QString &why);
    Outcome run();
    // Why the last run could not reach the server: the client's code and text.
    std::int32_t unreachableCode() const { return m_unreachableCode; }
    const QString &unreachableText() const { return m_unreachableText; }
    const QString &sendOid() const { return m_sendOid; }
    // What the log's units cost so far (the benchmark's figure).
    struct Stats {
        long units = 0;
        qint64 unitNs = 0;
        qint64 senderIdleNs = 0; // the sender waited for marked mails
    };
    const Stats &stats() const { return m_stats; }
    // Connections opened to the server so far.
    long connections() const;
    // The log entries in doubt (marked in flight) of a sending.
    static QStringList inDoubt(abc::Context &context, const QString &sendOid);

private:
    struct Recipient {
        QString email;
        QString logOid;
        QString contactOid;
        int attempts = 0; // refusals before the server took it
    };
    struct Job;
    struct Sender;
    bool readBatch(int sliceMs);
    void logRecipient(const QString &contactOid, const QString &srcModule);
    // The next collected recipient's mail; false when it cannot be built (listed or queued again).
    bool prepare(Job &job);
    // What the sender finished: sent ones wait for the next unit, failures are listed or queued
    // again. False when the server could not be reached.
    bool take(std::vector<Job> &finished);
    // One unit: the sent ones turn "1" and lose their marks, the certain failures lose theirs, and
    // `marks` get one.
    bool settle(const std::vector<Job> &marks);
    void retryOrFail(
        const Recipient &item, std::int32_t code, const QString &serverText, const QString &text, bool canRetry);

    abc::Context &m_context;
    Setup m_setup;
    BroadcastState &m_state;
    std::unique_ptr<CMAILMSG> m_mail;
    std::unique_ptr<RecipientMerge> m_merge;
    std::unique_ptr<CollectedErrors> m_failures;
    std::unique_ptr<net::SmtpClient> m_client;
    QString m_sendOid;
    std::shared_ptr<void> m_sendingLock; // no resend of this sending while it runs
    QString m_from;

    std::unique_ptr<ListReach> m_reach; // what the list reaches, read as the sending goes
    bool m_listRead = false;

    std::deque<Recipient> m_queue; // collected, first in first out
    std::vector<Recipient> m_taken; // the server took them; they turn sent with the next unit
    std::vector<Recipient> m_unmark; // certainly not delivered; their marks go with the next unit
    std::int32_t m_unreachableCode = 0;
    QString m_unreachableText;
    Stats m_stats;
};

} // namespace kmcrm
