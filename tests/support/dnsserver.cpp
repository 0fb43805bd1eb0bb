/*
 * Runs a dnsmasq child process that serves the given MX and host records on loopback. The
 * constructor finds the binary, picks a port, starts the process and blocks until its log reports
 * startup or the attempts run out. It reports failure through m_error rather than throwing, so
 * callers check error() before using port().
 */
#include "dnsserver.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUdpSocket>

namespace testsupport
{

namespace
{

QString program()
{
    // The sbin directories are often absent from an ordinary user's PATH, so the fixed paths are
    // tried before the search.
    for (const QString &path : { QStringLiteral("/usr/sbin/dnsmasq"), QStringLiteral("/usr/bin/dnsmasq") })
        if (QFileInfo(path).isExecutable())
            return path;
    return QStandardPaths::findExecutable(QStringLiteral("dnsmasq"));
}

quint16 freeUdpPort()
{
    // Binding to port 0 makes the system choose a free port; the probe releases it on return, so
    // another process can take it before dnsmasq binds, hence the constructor's retries.
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

} // namespace

bool DnsServer::installed()
{
    return !program().isEmpty();
}

DnsServer::DnsServer(const QList<Mx> &exchangers, const QList<Host> &hosts, int ttl)
{
    const QString dnsmasq = program();
    if (dnsmasq.isEmpty()) {
        m_error = QStringLiteral("dnsmasq is not installed");
        return;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeUdpPort();
        QStringList args { QStringLiteral("--keep-in-foreground"), QStringLiteral("--conf-file=/dev/null"),
            QStringLiteral("--no-resolv"), QStringLiteral("--no-hosts"), QStringLiteral("--no-poll"),
            QStringLiteral("--bind-interfaces"), QStringLiteral("--listen-address=127.0.0.1"),
            QStringLiteral("--port=%1").arg(m_port), QStringLiteral("--pid-file="), QStringLiteral("--log-facility=-"),
            QStringLiteral("--local=/test/"), QStringLiteral("--local-ttl=%1").arg(ttl) };
        for (const Mx &mx : exchangers)
            args << QStringLiteral("--mx-host=%1,%2,%3").arg(mx.domain, mx.host).arg(mx.preference);
        for (const Host &h : hosts)
            args << QStringLiteral("--host-record=%1,%2").arg(h.name, h.address);
        // dnsmasq logs to stderr here, while readAll() reads stdout, so the channels are merged.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(dnsmasq, args);
        if (!m_process.waitForStarted(30000)) {
            m_error = QStringLiteral("dnsmasq did not start");
            return;
        }
        QByteArray said;
        QElapsedTimer clock;
        clock.start();
        // Output accumulates because "started" may arrive split across reads; an early exit ends
        // the wait at once.
        while (clock.elapsed() < 30000 && !said.contains("started") && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            said += m_process.readAll();
        }
        if (said.contains("started") && m_process.state() == QProcess::Running) {
            m_error.clear();
            return;
        }
        m_error = QStringLiteral("dnsmasq failed: ") + QString::fromUtf8(said);
        stop();
    }
}

DnsServer::~DnsServer()
{
    stop();
}

void DnsServer::stop()
{
    // Does nothing once the process has ended, so the destructor may follow an explicit stop().
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

} // namespace testsupport
