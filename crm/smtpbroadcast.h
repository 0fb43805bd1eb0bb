#pragma once

// The SMTP broadcast run without its window: a mailing list's recipients logged in KM_MLOG under
// a saved copy of the message, each sent its merged mail, one mail at a time.
//
// Crash safety: log entries are written in batched units; before a mail goes to the server its
// entry gets a mark in KM_MLOGFLY, and the entry turns sent ("1") only after the server took the
// data, in the unit that removes the mark (grouped with the next mail's mark). An entry still
// marked after a crash is in doubt: the server may have it, so no run sends it again on its own.

#include "mail/mailerrors.h"
#include "platform/net/smtp.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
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

private:
    mutable QMutex m_mutex;
    QString m_status;
    SendErrorList m_errors;
};

// The user's default SMTP account as the client needs it; false (nothing set) without one.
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
    };
    enum class Outcome {
        Done, // every entry read and every collected recipient tried
        Stopped, // the state's stop flag was set
        Unreachable, // the server could not be reached; run() again goes on with the next recipient
    };

    SmtpBroadcast(abc::Context &context, Setup setup, BroadcastState &state);
    ~SmtpBroadcast();

    // Loads the message and saves the sending. False with the reason (the Part's texts) when the
    // message is missing or the sending cannot be saved; nothing is logged then.
    bool start(CVQXSYSTEM &system, QString &why);
    Outcome run();
    const QString &sendOid() const { return m_sendOid; }
    // What the log's units cost so far (the benchmark's figure).
    struct Stats {
        long units = 0;
        qint64 unitNs = 0;
    };
    const Stats &stats() const { return m_stats; }
    // The log entries in doubt (marked in flight) of a sending.
    static QStringList inDoubt(abc::Context &context, const QString &sendOid);

private:
    struct Recipient {
        QString email;
        QString logOid;
        QString contactOid;
    };
    bool readBatch();
    void logRecipient(const QString &contactOid, const QString &srcModule);
    bool sendNext();
    // One unit: the entry that the server took turns sent and loses its mark; `mark` gets one.
    bool settle(const Recipient *mark, const Recipient *unmark);

    abc::Context &m_context;
    Setup m_setup;
    BroadcastState &m_state;
    std::unique_ptr<CMAILMSG> m_mail;
    std::unique_ptr<RecipientMerge> m_merge;
    std::unique_ptr<CollectedErrors> m_failures;
    QString m_sendOid;
    std::shared_ptr<void> m_sendingLock; // no resend of this sending while it runs
    QString m_from;

    struct Entry {
        QString soid;
        QString srcModule;
        char type;
    };
    std::vector<Entry> m_entries;
    std::size_t m_nextEntry = 0;
    bool m_listRead = false;
    bool m_groupsRead = false;
    QStringList m_groups; // ascending
    std::vector<std::pair<QString, QString>> m_members; // (group, contact) in key order
    std::size_t m_nextMember = 0;
    bool m_membersLoaded = false;
    QString m_lastSrcModule = QStringLiteral("MCR");
    long m_processed = 0;

    std::vector<Recipient> m_queue; // FIFO from m_head
    std::size_t m_head = 0;
    std::unique_ptr<Recipient> m_taken; // the server took it; turns sent with the next unit
    Stats m_stats;
};

} // namespace kmcrm
