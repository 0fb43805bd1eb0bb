#pragma once

#include "relay/request.h"

#include <QString>

#include <functional>

// Delivery of one request: the exchangers of the recipient's domain from the request's DNS
// server, then SMTP to one after the other until one takes the mail.
namespace relay
{

struct DeliverySettings {
    quint16 dnsPort = 53;
    quint16 smtpPort = 25;
    int exchangeTimeoutMs = 300000; // one whole SMTP exchange with a host

    // From the registry's "MxRelay" subkey ("DnsPort", "SmtpPort", "ExchangeTimeoutMs").
    static DeliverySettings fromRegistry();
};

using ProgressSink = std::function<void(const QString &text)>;

// Delivers the request and returns its final answer: "OK" and the reference, or "Error" and the
// reason. `charset` is the request's character set, blank for the default.
QString deliverMail(const RelayRequest &request, const QString &charset, const DeliverySettings &settings,
    const ProgressSink &progress);

} // namespace relay
