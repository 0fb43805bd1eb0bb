// 1,000 mails through mxrelay (socket, queue, MX look-up, SMTP) to one aiosmtpd, against the same
// 1,000 handed to the SMTP client directly; prints both times and their ratio.

#include "bench/benchaim.h"
#include "dnsserver.h"
#include "smtpserver.h"

#include "platform/net/directsend.h"
#include "platform/net/mailbuild.h"
#include "platform/net/smtp.h"
#include "platform/rt/process.h"
#include "platform/rt/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace
{

// The bench starts an SMTP and a DNS server in its own process, writes their ports into the
// relay's settings and connects to mxrelay. It then hands over all the mails at once and lets an
// event loop run until each has been answered. The same text then goes to the same SMTP server
// through net::sendMail, one mail after another. The ports must be stored before the relay is
// connected, and both halves share one clock that is restarted between them.
constexpr int kMails = 1000;

} // namespace

int main(int argc, char **argv)
{
    // Its own home, so the user's settings and mailer are left alone.
    QTemporaryDir home;
    // Each variable gets a folder of its own that only the owner can enter, as XDG_RUNTIME_DIR
    // requires. This runs before the application object exists, so paths worked out later already
    // lead into the temporary home.
    for (const char *name : { "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR" }) {
        const QString dir = home.path() + u'/' + QString::fromLatin1(name);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ::setenv(name, dir.toLocal8Bit().constData(), 1);
    }
    ::setenv("KM_SOURCE_DIR", KM_SOURCE_DIR, 0);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Palu Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrova"));
    net::initMailLibraries();

    testsupport::SmtpServer smtp({ testsupport::SmtpServer::Mode::Plain, {}, {} });
    testsupport::DnsServer dns({ { QStringLiteral("ex.test"), QStringLiteral("mx.test"), 10 } },
        { { QStringLiteral("mx.test"), QStringLiteral("127.0.0.1") } }, 600);
    // A server that cannot start counts as a skip, not a failure, so the exit code stays 0.
    if (!smtp.error().isEmpty() || !dns.error().isEmpty()) {
        std::printf("relay_bench: skipped (%s%s)\n", qPrintable(smtp.error()), qPrintable(dns.error()));
        return 0;
    }
    rt::Registry key(QStringLiteral("MxRelay"));
    key.setValue(QStringLiteral("DnsPort"), dns.port());
    key.setValue(QStringLiteral("SmtpPort"), smtp.port());
    if (const rt::FileError e = key.sync()) {
        std::printf("relay_bench: the relay's settings could not be written: %s\n", qPrintable(e.text()));
        return 1;
    }
    rt::setProgramPath(QStringLiteral("mxrelay"), QStringLiteral(MXRELAY_PATH));

    net::DirectSendRequest request;
    request.dnsServer = QStringLiteral("127.0.0.1");
    request.recipient = QStringLiteral("jo@ex.test");
    request.sender = QStringLiteral("ann@kestrova.test");
    request.subject = QStringLiteral("Bench");
    request.body = QByteArray("A line of the body of a plain mail.\r\n").repeated(40);

    net::DirectSendClient client;
    // Connecting comes before the clock starts, so the relay's start-up is not part of the
    // measured time.
    if (!client.connectToMailer(true, 10000)) {
        std::printf("relay_bench: mxrelay did not start\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    int delivered = 0;
    int answered = 0;
    QEventLoop loop;
    // A failed mail counts as answered too; otherwise one refusal would keep the loop from
    // reaching 1,000 and ending.
    QObject::connect(&client, &net::DirectSendClient::finished, [&](quint32, bool ok, const QString &) {
        delivered += ok ? 1 : 0;
        if (++answered == kMails)
            loop.quit();
    });
    // The mails are sent without waiting for answers. One request object serves them all, and only
    // the reference changes, from "0" to "999".
    for (int i = 0; i < kMails; ++i) {
        request.reference = QString::number(i);
        client.send(request);
    }
    loop.exec();
    const qint64 relayMs = clock.elapsed();
    client.sendClose();

    net::OutgoingMail mail;
    mail.from = request.sender;
    mail.to = request.recipient;
    mail.subject = request.subject;
    mail.textBody = QString::fromUtf8(request.body);
    net::SmtpAccount account;
    account.server = QStringLiteral("127.0.0.1");
    account.port = smtp.port();
    net::SmtpSettings settings;
    clock.restart();
    int direct = 0;
    // Building the mail is inside the loop, so the direct time covers composing as well as
    // sending. Each call finishes before the next begins.
    for (int i = 0; i < kMails; ++i)
        direct += net::sendMail(account, net::buildMail(mail), settings).sent() ? 1 : 0;
    const qint64 directMs = clock.elapsed();

    // The delivered counts stand beside the times because a run with refused mails is no fair
    // comparison. With 3000 ms and 1500 ms the ratio is 2.00; a direct time of 0 ms prints 0.00
    // instead of dividing by zero.
    std::printf("relay_bench: %d mails through mxrelay in %lld ms (%d delivered), %d directly in %lld ms (%d "
                "delivered); ratio %.2f\n",
        kMails, relayMs, delivered, kMails, directMs, direct, directMs > 0 ? double(relayMs) / double(directMs) : 0.0);
    benchaim::ratioTo("mails through the relay against the SMTP client directly", double(relayMs), "direct SMTP client",
        double(directMs), benchaim::kBulk);
    return 0;
}
