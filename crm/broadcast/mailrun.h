#pragma once

// What every run over the recipient log of one sending shares, whatever carries its mails: the
// state its window reads, the in-flight marks of the log entries (KM_MLOGFLY) and their settling,
// a refused recipient's retry or error entry, and the SMTP connection that carries a run of mails.
//
// An entry is marked in flight before its mail goes; the mark goes once the outcome is certain: the
// server took the mail (the entry turns sent, "1") or it certainly did not (the entry stays
// pending). An entry still marked by a run that died is in doubt: the server may have it, so no run
// sends it again on its own. The broadcast marks and settles a window of mails a unit; a sending run
// goes one mail at a time, each mark and each outcome a unit of its own.

#include "mail/send/mailerrors.h"
#include "platform/net/mailbuild.h"
#include "platform/net/smtp.h"
#include "platform/store/error.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CMAILMSG;
class CMAILSVROBJ;

namespace abc
{
class Context;
}

namespace kmcrm
{

class RecipientMerge;

// What a run and its window share.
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

// One recipient of a run: its address, its entry in the sending's log and its contact.
struct RunRecipient {
    QString email;
    QString logOid;
    QString contactOid;
    int attempts = 0; // refusals before the server took it
};

class MailRun
{
public:
    // `attempts`: tries of a mail refused for now before the server took it.
    explicit MailRun(BroadcastState &state, int attempts = 1);
    ~MailRun();

    void setSending(const QString &sendOid) { m_sendOid = sendOid; }

    // The user's SMTP server; one connection carries `reconnectAfter` mails.
    void openSmtp(const net::SmtpAccount &account, const net::SmtpSettings &settings, int reconnectAfter);
    // One mail to the server, the state saying meanwhile that a mail is with it. Needs only the
    // state and the client: a sender thread of the run may call it.
    net::SmtpResult send(const net::BuiltMail &mail);
    void closeSmtp();
    // Connections opened to the server so far.
    long connections() const;
    // The recipient's merged mail as it goes to the SMTP server.
    static net::BuiltMail smtpMail(RecipientMerge &merge, CMAILMSG &mail, const QString &from,
        const QString &organization, const RunRecipient &item);

    // An entry of the run's error list.
    void error(const QString &to, std::int32_t code, const QString &serverText, const QString &systemText = QString());
    // A mail refused before the server took it: true when it is to be tried again (`canRetry` and
    // its tries allow), else it is listed with its reason and stays pending.
    bool retryOrFail(
        const RunRecipient &item, std::int32_t code, const QString &serverText, const QString &text, bool canRetry);
    // What the SMTP server made of a mail, settled with the next unit: sent, or refused (tried
    // again: true, or listed). Only a mail that certainly did not reach the server loses its mark.
    bool outcome(const RunRecipient &item, const net::SmtpResult &result);
    // Certain outcomes of a mail that went another way, settled with the next unit.
    void delivered(const RunRecipient &item) { m_taken.push_back(item); }
    void undelivered(const RunRecipient &item) { m_unmark.push_back(item); }
    bool unsettled() const { return !m_taken.empty() || !m_unmark.empty(); }

    // One durable unit: the delivered entries turn sent and lose their marks, the undelivered lose
    // theirs, and `marks` get one. False when it could not be written: nothing is, and what waited
    // still waits for the next unit; settleError() says why.
    bool settle(abc::Context &context, const std::vector<RunRecipient> &marks = {});
    const store::Error &settleError() const { return m_settleError; }
    // The outcomes waiting, in a unit of their own; what cannot be written stays in doubt.
    void settleNow(abc::Context &context);

    // Why the server could not be reached, the last time it could not.
    std::int32_t unreachableCode() const { return m_unreachableCode; }
    const QString &unreachableText() const { return m_unreachableText; }

private:
    BroadcastState &m_state;
    int m_attempts;
    QString m_sendOid;
    std::unique_ptr<net::SmtpClient> m_smtp;
    std::vector<RunRecipient> m_taken; // the server took them: they turn sent with the next unit
    std::vector<RunRecipient> m_unmark; // certainly not delivered: their marks go with the next unit
    std::int32_t m_unreachableCode = 0;
    QString m_unreachableText;
    store::Error m_settleError;
};

// The user's default SMTP account as the client needs it; false (nothing set) without one, and
// false when its password cannot be opened on this workstation, which is shown.
bool smtpAccountOf(const CMAILSVROBJ &servers, net::SmtpAccount &account, QString &organization);

// The log entries of a sending in doubt (marked in flight).
QStringList sendingInDoubt(abc::Context &context, const QString &sendOid);

} // namespace kmcrm
