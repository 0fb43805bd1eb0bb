#pragma once

// The selective receive of the header viewer: one POP3 conversation with one account that lists
// the headers of the waiting mail (mode 0), deletes the picked mails on the server (mode 1) or
// downloads them into the stores (mode 2). A picked mail is the triple of account, Message-ID and
// server id; modes 1 and 2 read headers only of the mails whose id is picked and end the
// conversation as soon as every pick is handled. Deletions are logged (one file a day in
// "EmailLog" of the installation folder) and leave the picks only once the server has committed
// them; a downloaded mail is deleted on the server only after it is stored.

#include "mail/receive/receivemail.h"
#include "platform/net/pop3.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace abc
{
class Context;
}
class CMAILSVROBJ;

namespace headerrecv
{

// One mail waiting on a server (the header queue's entry).
struct Header {
    std::int32_t EMAILDATE = 0;
    std::int32_t EMAILTIME = 0;
    QString FROM;
    QString SUBJECT;
    qint64 BYTES = 0;
    QString SERVERACCOUNT;
    QString MESSAGEID;
    QString UID;
};
using Queue = std::vector<Header>;

// What the conversation shares with its window.
struct Job {
    std::atomic<bool> cancel { false };
    std::atomic<bool> done { false };
    std::mutex lock; // guards the rest
    qint64 totalMails = 0;
    qint64 totalBytes = 0;
    qint64 bytesDone = 0;
    qint64 received = 0; // headers listed, or mails stored
    qint64 deleted = 0;
    QString errors; // the error list
    QString notice; // a message that ended the run before the server was asked
    QString logError; // the deleted-mail log could not be written: why
    // The error that ended the conversation (0 none).
    std::int32_t error = 0;
    QString errorText;
    QString serverText;
    QString functionName;
};

// The "EmailLog" folder of the installation folder (made private when missing; empty when it
// cannot be made).
QString emailLogFolder();

// Runs one conversation on the calling thread with `records`, a context of that thread.
void converse(abc::Context &records, std::int16_t mode, const mailreceive::Account &account, Queue &queue,
    std::int32_t folder, const net::Pop3Settings &settings, Job &job);

// Settings the conversation uses; tests point them at their own servers.
net::Pop3Settings &pop3Settings();

} // namespace headerrecv

// The "Receiving Email" window over one conversation on the caller's context; returns 1 when the
// user pressed Cancel, else 0. `index` is the account's entry in `servers`.
std::int16_t ReceiveEmailHeader(
    std::int16_t mode, const CMAILSVROBJ &servers, std::size_t index, headerrecv::Queue &queue, std::int32_t folder);
