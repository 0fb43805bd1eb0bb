#pragma once

#include "platform/net/mailbuild.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

// The SMTP client (libcurl): hands one built mail to a server and reads back the outcome.
namespace net
{

// Our error codes for a send; the texts are smtpErrorText's.
enum SmtpError : std::int32_t {
    SmtpOk = 0,
    SmtpUnreachable = -20, // no connection to the server (as the receive and the broadcast test)
    SmtpTimedOut = -21,
    SmtpTlsFailed = -22, // handshake or certificate check failed
    SmtpLoginRefused = -23,
    SmtpNoEncryption = -24, // AUTH would go over an unencrypted connection
    SmtpRefused = -25, // the server rejected the sender, a recipient or the message
    SmtpBadMail = -26, // the mail could not be built (address, attachment)
    SmtpAborted = -27,
    SmtpBadServer = -28, // the server name or port is not usable
    SmtpFailed = -29, // any other transfer failure
};

QString smtpErrorText(std::int32_t code);
// A reply line without its number ("550 5.1.1 No such user" gives "5.1.1 No such user").
QString replyText(const QString &line);

enum class TlsMode {
    StartTls, // STARTTLS whenever the server offers it
    Implicit, // TLS from the first byte (port 465)
    None, // never TLS (a second try after a failed opportunistic handshake)
};

struct SmtpAccount {
    QString server;
    quint16 port = 25;
    QString user; // empty: no AUTH
    QString password;
    TlsMode tls = TlsMode::StartTls;
    // Addresses to connect to in place of looking the server's name up (the direct-send mailer asks
    // its own DNS server); empty: the system resolves the name.
    QStringList addresses;
};

// Settings of the client, read from the registry's "Mail" subkey unless set by the caller.
struct SmtpSettings {
    QString caFile; // empty: the system's certificate store
    bool allowPlainAuth = false; // AUTH over an unencrypted connection
    int connectTimeoutMs = 30000;
    int idleTimeoutMs = 60000; // no progress for this long ends the send
    int totalTimeoutMs = 0; // the whole exchange; 0: no limit beyond the idle time-out
    // Encryption without a certificate check: for mail exchangers, which have no name the sender
    // could verify and get no secret. Never together with a login.
    bool opportunisticTls = false;
    // Called once when the server has greeted, i.e. the connection stands.
    std::function<void()> connected;

    static SmtpSettings fromRegistry();
};

struct [[nodiscard]] SmtpResult {
    std::int32_t error = SmtpOk;
    QString errorText;
    // The server's last reply (a failure's refusal) as its number and its text without the number;
    // 0 and blank when the client failed on its own side.
    int serverCode = 0;
    QString serverText;
    // The server never asked for the data (no 354): the mail certainly did not reach it.
    bool beforeData = true;
    // The server answered the data it was sent with a refusal.
    bool dataRefused = false;
    bool sent() const { return error == SmtpOk; }
    // The one rule of every sender for what a failure leaves: true when the mail certainly did not
    // reach the server (it failed before the server asked for the data, or the server refused the
    // data), so its entry may go again. A time-out or a broken transfer after the data went leaves
    // it in doubt: the server may have it.
    bool undelivered() const { return !sent() && (beforeData || dataRefused); }
    // A refusal worth another try later: the mail was not built or the server answered "not now"
    // (4xx) before it took the data.
    bool transient() const
    {
        return error == SmtpBadMail
            || ((error == SmtpRefused || error == SmtpFailed) && beforeData && serverCode >= 400 && serverCode < 500);
    }
};

// Progress: bytes sent and bytes in all. Returning false is not allowed; cancel through `cancel`.
using SmtpProgress = std::function<void(qint64 sent, qint64 total)>;

// Chooses the TLS mode: implicit on port 465 or when the account's SSL setting is non-zero.
TlsMode tlsModeFor(quint16 port, int sslSetting);

// A client that keeps its connection across mails, one mail at a time: the connection is closed
// and opened anew after `reconnectAfter` mails and after any failure (a broken dialogue is never
// reused). Used from one thread at a time.
class SmtpClient
{
public:
    SmtpClient(SmtpAccount account, SmtpSettings settings, int reconnectAfter = 20);
    ~SmtpClient();
    SmtpClient(const SmtpClient &) = delete;
    SmtpClient &operator=(const SmtpClient &) = delete;

    SmtpResult send(
        const BuiltMail &mail, const std::atomic<bool> *cancel = nullptr, const SmtpProgress &progress = {});
    // Ends the connection (QUIT) now.
    void close();
    // How many connections were opened so far.
    long connections() const { return m_connections; }

private:
    SmtpAccount m_account;
    SmtpSettings m_settings;
    int m_reconnectAfter;
    void *m_curl = nullptr;
    int m_onConnection = 0; // mails sent on the current connection
    long m_connections = 0;
};

// Sends on the calling thread over a connection of its own; any thread once initMailLibraries has run.
SmtpResult sendMail(const SmtpAccount &account, const BuiltMail &mail, const SmtpSettings &settings,
    const std::atomic<bool> *cancel = nullptr, const SmtpProgress &progress = {});

} // namespace net
