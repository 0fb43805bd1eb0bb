#pragma once

// The POP3 receive: one run per mail-server account of the logged-in user. Each mail's headers go
// through the rules that act before the download and the duplicate test, so that a mail every
// store holds already is not downloaded again; the others are streamed into a private file,
// tested for duplicates again and for the exclude list, passed through the rules that act after
// the download and stored in the work-group store and/or the personal mailbox, as the account's
// "Incoming email save to" says. A mail is deleted on the server only when every store the account
// names holds it (stored now or found there), or a rule asks for it; deletions are committed by
// QUIT at the end, so a run that is killed or cancelled deletes nothing.

#include "objects/mail/mailsvr.h"
#include "platform/net/pop3.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace abc
{
class Context;
}

namespace mailreceive
{

// One account as the run needs it.
struct Account {
    QString server;
    quint16 port = 110;
    QString user;
    QString password;
    int ssl = 0; // the account's POP3_SSL
    bool deleteMsg = false; // DELETE_MSG
    IncomingSaveTo saveTo = IncomingSaveTo::WorkGroupAndPersonal;
    QString userName; // USER_NAME, EMAIL, REPLY_TO: the sender of forwards
    QString email;
    QString replyTo;
    // Why the POP3 password cannot be opened on this workstation: the run then does not connect.
    QString passwordProblem;
};

// The account as a run needs it, from an entry of the loaded accounts (its POP3 password opened).
Account accountOf(const CMAILSVROBJ &servers, std::size_t index);

struct Counters {
    qint64 totalMails = 0;
    qint64 totalBytes = 0;
    qint64 checked = 0;
    qint64 personal = 0;
    qint64 workgroup = 0;
};

class Receiver
{
public:
    // `mode` is the run mode ("0" interactive, "1" automatic, "2" background); `callerThread` the
    // thread to tell of each stored mail (event 1152) unless empty or "0".
    Receiver(abc::Context &context, const QString &mode, const QString &callerThread);
    ~Receiver();

    // One account's run; true when it was cancelled.
    bool run(const Account &account, const std::atomic<bool> *cancel = nullptr);

    // For the selective download: readies the folders and rules of an account (false when there
    // is no inbox folder), then stores each picked mail from its downloaded `file` as the
    // account's save mode says, the work-group copy in `folder`, without rules, exclude list or
    // event 1152. True when every store the account names holds the mail, now or from before.
    bool prepare(const Account &account);
    bool storeSelected(const QString &file, const QString &uid, qint64 bytes, std::int32_t folder);

    // Appends one line to the run's error text: CR LF, the run's own number from 1, ") " and the text.
    void addError(const QString &text);

    QString errors; // the run's error text
    QStringList notices; // messages of an interactive run, shown when it ends
    Counters counters;
    net::Pop3Settings settings = net::Pop3Settings::fromRegistry();
    // Called after each mail has been dealt with (from the run's thread).
    std::function<void(const Counters &)> progress;
    // An interactive run asks this question after a server error instead of listing the error; the
    // account's run ends whatever the answer.
    std::function<void(const QString &question)> ask;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
    int m_errorNumber = 0;
};

// The question an interactive run asks after a server error.
QString receiveErrorQuestion(
    std::int32_t error, const QString &server, const QString &errorText, const QString &function, const QString &serverText);

// What the receive worker shares with its window.
struct ReceiveJob {
    std::atomic<bool> cancel { false };
    std::atomic<bool> done { false };
    std::mutex lock; // guards the rest
    Counters counters;
    QString account; // the POP3 user of the account being received
    QString errors;
    QStringList notices; // messages for an interactive run
    QString reportId; // the scheduler's run: posted with 1157 at the end; set before the worker starts

    // A question of an interactive run (Yes/No, information icon). With a window, the window asks it
    // on its own thread while the worker waits; `dial` opens the dial-up window on Yes. True for Yes.
    bool ask(const QString &text, const QString &title, bool dial = false);
    struct Question {
        QString text;
        QString title;
        bool dial = false;
    };
    // The window's side.
    bool waitingQuestion(Question &question);
    void answer(bool yes);
    bool windowed = false; // set before the worker starts

private:
    std::condition_variable m_answered;
    bool m_asking = false;
    int m_reply = 0; // 1 Yes, 2 No
    Question m_question;
};

// The thread body of a receive over all the user's accounts that check mail (commands 13 and 203).
void ReceiveEmailThread(const QString &mode, const QString &callerThread, ReceiveJob &job);
// Registers the dispatcher's receiver: a worker running ReceiveEmailThread, watched by the
// "Receiving Email" window when there is a GUI. The receive thread number is given back however
// the worker ends.
void installReceiveEmailStarter();

} // namespace mailreceive
