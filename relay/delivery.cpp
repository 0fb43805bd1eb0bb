/*
 * Carries one mail from request to final answer, on the thread of the caller. deliverMail looks up
 * the exchangers of the recipient's domain, builds the message once, then tries the hosts in the
 * order the lookup lists them until one takes it. The outcome is a string that begins with "OK" or
 * "Error"; progress texts go to the sink along the way. The code here keeps no state between
 * calls: the settings are handed in each time.
 */
#include "relay/delivery.h"

#include "platform/net/mxresolver.h"
#include "platform/net/smtp.h"
#include "platform/rt/registry.h"

namespace relay
{

namespace
{

// A number outside 1 to 65535 gives the fallback, so the cast can't wrap: 65561 would otherwise
// turn into 25.
quint16 port(qint64 value, quint16 fallback)
{
    return value > 0 && value <= 65535 ? static_cast<quint16>(value) : fallback;
}

// The server's own words are added only from code 400 up; a failure with no such reply keeps just
// its own text. With the text "Refused", code 550 and server text "No such user", the result is
// "Refused 550 No such user".
QString failureText(const net::SmtpResult &result)
{
    QString text = result.errorText;
    if (result.serverCode >= 400 && !result.serverText.isEmpty())
        text += u' ' + QString::number(result.serverCode) + u' ' + result.serverText;
    return text;
}

} // namespace

DeliverySettings DeliverySettings::fromRegistry()
{
    const rt::Registry key(QStringLiteral("MxRelay"));
    DeliverySettings s;
    s.dnsPort = port(key.number(QStringLiteral("DnsPort"), s.dnsPort), s.dnsPort);
    s.smtpPort = port(key.number(QStringLiteral("SmtpPort"), s.smtpPort), s.smtpPort);
    const qint64 total = key.number(QStringLiteral("ExchangeTimeoutMs"), s.exchangeTimeoutMs);
    // Zero, a negative number or more than an hour (3600000 ms) keeps the default; the upper bound
    // also makes the narrowing to int exact.
    s.exchangeTimeoutMs = total > 0 && total <= 3600000 ? static_cast<int>(total) : s.exchangeTimeoutMs;
    return s;
}

QString deliverMail(
    const RelayRequest &request, const QString &charset, const DeliverySettings &settings, const ProgressSink &progress)
{
    const auto show = [&](const QString &text) {
        if (progress)
            progress(text);
    };
    const int timeoutMs = request.timeoutMs == 0 ? 5000 : request.timeoutMs;

    show(QStringLiteral("Setting up DNS query parameters"));
    const net::MxResolver resolver(request.dnsServer, settings.dnsPort, timeoutMs);
    show(QStringLiteral("Resolving DNS"));
    const net::MxLookup mx = resolver.lookup(recipientDomain(request.recipient));
    // Tested ahead of ok, so that a lookup without records gets its own answer and not the general
    // one with the resolver's error.
    if (mx.noRecords) {
        show(QStringLiteral("No response from DNS server"));
        return QStringLiteral("ErrorThere is no response from the DNS server !");
    }
    if (!mx.ok) {
        show(QStringLiteral("Error resolving domain"));
        return QStringLiteral("ErrorError resolving domain: ") + withoutTrailingBlanks(mx.error);
    }

    show(QStringLiteral("Assigning mail message properties"));
    const net::BuiltMail mail = net::buildMail(outgoingMail(request, charset));

    QString lastError;
    for (qsizetype i = 0; i < mx.hosts.size(); ++i) {
        const QString &host = mx.hosts.at(i);
        show(QStringLiteral("Attempting to send mail ") + QString::number(i));
        show(QStringLiteral("Trying to sendmail via: ") + host);
        // Each host starts with a blank error, so a final failure reports the last host tried and
        // not the earlier ones.
        lastError.clear();
        show(QStringLiteral("Attempting to connect ") + host);
        QString resolveError;
        net::SmtpAccount account;
        account.server = host;
        account.port = settings.smtpPort;
        account.addresses = resolver.addresses(host, &resolveError);
        net::SmtpResult result;
        // A host without an address counts as a failed try: no connection is made, and the loop
        // goes on to the next exchanger.
        if (account.addresses.isEmpty()) {
            result.error = net::SmtpUnreachable;
            result.errorText = QStringLiteral("Error resolving host %1: %2").arg(host, resolveError);
        } else {
            net::SmtpSettings smtp;
            // An unlimited connect would hold every later request; 0 in the request means the default.
            smtp.connectTimeoutMs = timeoutMs;
            smtp.totalTimeoutMs = settings.exchangeTimeoutMs;
            smtp.idleTimeoutMs = settings.exchangeTimeoutMs;
            smtp.opportunisticTls = true;
            smtp.connected = [&] { show(QStringLiteral("Connection successful")); };
            result = net::sendMail(account, mail, smtp);
            // Only a failed handshake earns a second try on the same host. Its result replaces the
            // first one, so the check below judges the clear attempt alone, and the host can take
            // up to two exchange limits.
            if (result.error == net::SmtpTlsFailed) {
                // A broken handshake is no reason to keep the mail back: once more in the clear.
                account.tls = net::TlsMode::None;
                result = net::sendMail(account, mail, smtp);
            }
        }
        if (result.sent()) {
            show(QStringLiteral("Attempting to disconnect ") + host);
            show(QStringLiteral("Successfully disconnect ") + host);
            show(QStringLiteral("Mail successfully sent."));
            // The reference follows without a space: "A17" gives "OKA17".
            return QStringLiteral("OK") + request.reference;
        }
        show(QStringLiteral("Error sending message ") + host);
        lastError = failureText(result);
    }
    show(QStringLiteral("Could not send mail to remote server - please try again later."));
    return QStringLiteral("Error") + withoutTrailingBlanks(lastError);
}

} // namespace relay
