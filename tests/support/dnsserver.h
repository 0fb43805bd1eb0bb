#pragma once

#include <QList>
#include <QProcess>
#include <QString>

namespace testsupport
{

// A DNS server (dnsmasq) on a free loopback port, answering for the names it is given only,
// started by the test and stopped with it.
class DnsServer
{
public:
    struct Mx {
        QString domain;
        QString host;
        int preference = 10;
    };
    struct Host {
        QString name;
        QString address;
    };

    DnsServer(const QList<Mx> &exchangers, const QList<Host> &hosts, int ttl = 0);
    ~DnsServer();
    DnsServer(const DnsServer &) = delete;
    DnsServer &operator=(const DnsServer &) = delete;

    // Empty when the server runs; else why it does not.
    const QString &error() const { return m_error; }
    quint16 port() const { return m_port; }
    void stop();

    // Whether dnsmasq is installed at all (a test skips only then).
    static bool installed();

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace testsupport
