#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport
{

// A test CA (ca.pem) and a server certificate for localhost and 127.0.0.1 (server.pem,
// server.key) in `folder`.
bool makeCertificates(const QString &folder, QString &error);

// A capturing SMTP server (aiosmtpd) on a free loopback port, started by the test and stopped
// with it. Its TLS certificate comes from a test CA made in the server's own temporary folder.
class SmtpServer
{
public:
    enum class Mode { Plain, StartTls, Implicit };
    struct Options {
        Mode mode = Mode::StartTls;
        QStringList users; // "name:password"
        // Recipients answered with 550; "busyN:address" answers 451 N times first, "stallrcpt:address"
        // and "stalldata:address" keep the client waiting a minute for the answer to RCPT, or to the
        // data of a mail to that address; "holddata:N" holds the answer to the data of the N-th mail
        // until release().
        QStringList refused;
    };

    explicit SmtpServer(const Options &options);
    ~SmtpServer();
    SmtpServer(const SmtpServer &) = delete;
    SmtpServer &operator=(const SmtpServer &) = delete;

    // Empty when the server runs; else why it does not.
    const QString &error() const { return m_error; }
    quint16 port() const { return m_port; }
    QString caFile() const;
    // The mails received so far, in order: the raw message and the envelope as JSON.
    int count() const;
    QByteArray mail(int index) const;
    QByteArray envelope(int index) const;
    // Mails whose answer the server holds or held ("holddata:N"), and the answer to the one it
    // holds now let go: the mail is taken.
    int held() const;
    void release();

    // A loopback port that nothing listens on.
    static quint16 closedPort();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace testsupport
