#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Mail-exchanger look-up (c-ares) against a DNS server of the caller's choice, with port and
// time-out: what the direct-send mailer and the address check ask.
namespace net
{

struct MxLookup {
    bool ok = false;
    bool noRecords = false; // the domain answered, but with no MX record
    bool nameError = false; // the server says the domain does not exist
    QString error; // the resolver's text of any other failure
    QStringList hosts; // the exchangers in the order they are tried
};

class MxResolver
{
public:
    // `server`: a host name or an IP address; port 0 gives 53; a time-out of 0 or less gives
    // 5000 ms.
    explicit MxResolver(const QString &server, quint16 port = 53, int timeoutMs = 5000);

    // The exchangers of `domain`. Answers are kept per server and domain for their time to live.
    MxLookup lookup(const QString &domain) const;

    // The IPv4 and IPv6 addresses of `host` as the same server gives them; empty on failure, with
    // the resolver's text in `error`.
    QStringList addresses(const QString &host, QString *error = nullptr) const;

    // Orders (preference, host) records: by preference as a number, then by host name without
    // regard to case.
    static QStringList orderedHosts(QList<QPair<int, QString>> records);

    // Forgets every kept answer.
    static void clearCache();

    int timeoutMs() const { return m_timeoutMs; }

private:
    QString m_server;
    quint16 m_port;
    int m_timeoutMs;
};

} // namespace net
