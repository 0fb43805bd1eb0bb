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
// since the last unit and the marked ones of the window not yet sent (at most a window). The list is
// read at most `readAhead` recipients ahead of the window: a run that stops leaves the rest of the
// list unread, and a resend's recovery from the list logs it.

#include "crm/broadcast/mailrun.h"
#include "platform/net/smtp.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CVQXSYSTEM;
class CMAILMSG;

namespace abc
{
class Context;
}

namespace kmcrm
{

class RecipientMerge;
class CollectedErrors;
class ListReach;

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
        // Recipients collected ahead of the window: the list is read on as they are sent, so a list
        // of any length holds only these in memory.
        int readAhead = 64;
    };
    enum class Outcome {
        Done, // every entry read and every collected recipient tried
        Stopped, // the state's stop flag was set
        Unreachable, // the server could not be reached; run() again goes on with the next recipient
        // The connection to the database server went: the run stopped, and once the server was back
        // it wrote what it knew of the mails sent (never sent again) and the rest, which Resend sends.
        DatabaseLost,
    };

    SmtpBroadcast(abc::Context &context, Setup setup, BroadcastState &state);
    ~SmtpBroadcast();

    // Loads the message and saves the sending. False with the reason (the window's texts) when the
    // message is missing or the sending cannot be saved; nothing is logged then.
    bool start(CVQXSYSTEM &system, QString &why);
    Outcome run();
    // Why the last run could not reach the server: the client's code and text.
    std::int32_t unreachableCode() const { return m_run.unreachableCode(); }
    const QString &unreachableText() const { return m_run.unreachableText(); }
    const QString &sendOid() const { return m_sendOid; }
    // What the log's units cost so far (the benchmark's figure).
    struct Stats {
        long units = 0;
        qint64 unitNs = 0;
        qint64 senderIdleNs = 0; // the sender waited for marked mails
    };
    const Stats &stats() const { return m_stats; }
    // Connections opened to the server so far.
    long connections() const { return m_run.connections(); }

private:
    struct Job;
    struct Sender;
    // One slice of the list's reading in a unit of its own; false when it could not be written (the
    // recipients it collected are dropped again: they have no entries).
    bool readBatch(int sliceMs, bool &listRead);
    void logRecipient(const QString &contactOid, const QString &srcModule);
    // The next collected recipient's mail; false when it cannot be built (listed or queued again).
    bool prepare(Job &job);
    // What the sender finished: sent ones wait for the next unit, failures are listed or queued
    // again. False when the server could not be reached.
    bool take(std::vector<Job> &finished);
    // One unit: the sent ones turn "1" and lose their marks, the certain failures lose theirs, and
    // `marks` get one.
    bool settle(const std::vector<Job> &marks);
    // Whether the last failed unit met the database server gone.
    bool databaseLost() const;
    // Whether as many recipients wait as may be collected ahead of the window.
    bool readAheadFull() const;
    // To the back of the queue for another try.
    void again(RunRecipient item);

    abc::Context &m_context;
    Setup m_setup;
    BroadcastState &m_state;
    MailRun m_run;
    std::unique_ptr<CMAILMSG> m_mail;
    std::unique_ptr<RecipientMerge> m_merge;
    std::unique_ptr<CollectedErrors> m_failures;
    QString m_sendOid;
    std::shared_ptr<void> m_sendingLock; // no resend of this sending while it runs
    QString m_from;

    std::unique_ptr<ListReach> m_reach; // what the list reaches, read as the sending goes
    bool m_listRead = false;
    int m_lostBy = 0; // the error of the last unit that could not be written

    std::deque<RunRecipient> m_queue; // collected, first in first out
    Stats m_stats;
};

} // namespace kmcrm
