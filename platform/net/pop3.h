#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The POP3 client (libcurl): one session on one connection. Deletions take effect only at quit();
// a session that is dropped or abandoned leaves every mail on the server.
namespace net
{

enum Pop3Error : std::int32_t {
    Pop3Ok = 0,
    Pop3Unreachable = -20, // as the receive run tests
    Pop3TimedOut = -21,
    Pop3TlsFailed = -22,
    Pop3LoginRefused = -23,
    Pop3NoEncryption = -24, // the password would go in the clear
    Pop3Aborted = -27,
    Pop3BadServer = -28,
    Pop3Failed = -29,
};

QString pop3ErrorText(std::int32_t code);

enum class Pop3Tls {
    StartTls, // STLS, required unless the settings allow a clear login
    Implicit, // POP3S
};

struct Pop3Account {
    QString server;
    quint16 port = 110;
    QString user;
    QString password;
    Pop3Tls tls = Pop3Tls::StartTls;
};

struct Pop3Settings {
    QString caFile; // empty: the system's certificate store
    bool allowPlainAuth = false;
    int connectTimeoutMs = 30000;
    int idleTimeoutMs = 60000;
    // From the registry's "Mail" subkey: Pop3CaFile, Pop3AllowPlainAuth, Pop3ConnectTimeoutMs,
    // Pop3IdleTimeoutMs.
    static Pop3Settings fromRegistry();
};

// POPS on port 995 or when the account's SSL setting is set; STLS otherwise.
Pop3Tls pop3TlsFor(quint16 port, int sslSetting);

struct Pop3Entry {
    int number = 0;
    qint64 size = 0;
    QString uid;
};

class Pop3Session
{
public:
    Pop3Session(const Pop3Account &account, const Pop3Settings &settings, const std::atomic<bool> *cancel = nullptr);
    ~Pop3Session(); // abandons the session when quit() was not called
    Pop3Session(const Pop3Session &) = delete;
    Pop3Session &operator=(const Pop3Session &) = delete;

    // Logs in and lists the mails (LIST and UIDL). False on an error.
    bool open(std::vector<Pop3Entry> &entries);
    // The header lines of a mail (TOP n 0).
    bool headers(int number, QByteArray &out);
    // Streams a mail (RETR) into a file of the caller's.
    bool retrieve(int number, const QString &path);
    bool remove(int number); // DELE
    bool reset(); // RSET: undoes the deletions of this session
    // QUIT: the server commits the deletions.
    bool quit();
    // Closes the connection without QUIT: nothing is deleted on the server.
    void abandon();

    std::int32_t error() const { return m_error; }
    QString errorText() const { return m_errorText; }
    QString serverText() const { return m_serverText; } // the last "-ERR" line

    struct Impl;

private:
    bool run(const QByteArray &command, bool body, QByteArray *out, const QString &path = QString());
    std::unique_ptr<Impl> d;
    std::int32_t m_error = Pop3Ok;
    QString m_errorText;
    QString m_serverText;
};

} // namespace net
