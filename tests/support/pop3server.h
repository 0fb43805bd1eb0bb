#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport
{

// A POP3 server (dovecot) on free loopback ports with a private configuration: one user from a
// passwd file, a maildir, STLS and POP3S with a certificate of a test CA. Started by the test and
// stopped with it.
class Pop3Server
{
public:
    struct Options {
        QString user = QStringLiteral("ann");
        QString password = QStringLiteral("s3cret");
        bool tls = true; // false: no TLS at all (and clear logins allowed)
    };

    explicit Pop3Server(const Options &options);
    Pop3Server();
    ~Pop3Server();
    Pop3Server(const Pop3Server &) = delete;
    Pop3Server &operator=(const Pop3Server &) = delete;

    const QString &error() const { return m_error; }
    quint16 port() const { return m_port; } // POP3 with STLS
    quint16 securePort() const { return m_securePort; } // POP3S
    QString caFile() const;

    // Puts a mail into the user's maildir.
    void deliver(const QByteArray &mail);
    // The mails in the maildir (new and cur).
    int count() const;
    // The mails downloaded (RETR) in the sessions that have ended, as the server logs each session
    // at its end: waits until `sessions` sessions have been logged, -1 when they never are.
    int retrieved(int sessions) const;

private:
    QString maildir() const;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_securePort = 0;
    int m_delivered = 0;
    QString m_error;
};

} // namespace testsupport
