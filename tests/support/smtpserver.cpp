/*
 * Runs a Python SMTP server as a child process and reads back from disk what it received. The
 * constructor prepares a temporary folder and, for the TLS modes, certificates, then starts the
 * script and takes the port from its first line of output. After that the test follows the server
 * through files in that folder, looked up afresh on each call, and steers it through its standard
 * input.
 */
#include "smtpserver.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

namespace testsupport
{

namespace
{

// The working folder lets the arguments use bare file names. waitForFinished() is false both for a
// program that never started and for one still running after 20 seconds.
bool run(const QString &folder, const QStringList &arguments, QString &error)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
        error = QStringLiteral("openssl failed: ") + QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace

bool makeCertificates(const QString &folder, QString &error)
{
    QFile ext(folder + QStringLiteral("/ext.cnf"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    // The signing step reads these names from the file, so a client can check the certificate
    // against either localhost or 127.0.0.1.
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    ext.close();
    // Used for the CA key and the server key alike; -nodes leaves them unencrypted, so openssl
    // does not stop to ask for a passphrase.
    const QStringList ec = { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
    // The order matters: the third command signs server.csr with the ca.pem and ca.key that the
    // first one wrote. The && stops at the first failing command, so its message stays in error.
    return run(folder,
               QStringList { QStringLiteral("req"), QStringLiteral("-x509") } + ec
                   + QStringList { QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                       QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=Kestrova Test CA") },
               error)
        && run(folder,
            QStringList { QStringLiteral("req") } + ec
                + QStringList { QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                    QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost") },
            error)
        && run(folder,
            { QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.pem"),
                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("ext.cnf") },
            error);
}

SmtpServer::SmtpServer(const Options &options)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString spool = m_dir.filePath(QStringLiteral("spool"));
    QDir().mkpath(spool);
    const bool tls = options.mode != Mode::Plain;
    if (tls && !makeCertificates(m_dir.path(), m_error))
        return;
    const QString mode = options.mode == Mode::Plain ? QStringLiteral("plain")
        : options.mode == Mode::StartTls             ? QStringLiteral("starttls")
                                                     : QStringLiteral("implicit");
    const QString script = qEnvironmentVariable("KM_SOURCE_DIR") + QStringLiteral("/tests/support/smtpd.py");
    // Two entries a:b and c:d reach the script as the one argument a:b,c:d.
    const auto list = [](const QStringList &l) { return l.isEmpty() ? QStringLiteral("-") : l.join(u','); };
    // Error output goes to the test's own, so the pipe read below carries just the script's
    // standard output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The system's python, where the Debian package puts aiosmtpd.
    m_process.start(QStringLiteral("/usr/bin/python3"),
        { script, spool, mode, tls ? m_dir.filePath(QStringLiteral("server.pem")) : QStringLiteral("-"),
            tls ? m_dir.filePath(QStringLiteral("server.key")) : QStringLiteral("-"), list(options.users),
            list(options.refused) });
    if (!m_process.waitForStarted(30000) || !m_process.waitForReadyRead(30000)) {
        m_error = QStringLiteral("aiosmtpd did not start");
        return;
    }
    // toUInt() gives 0 for text that is no number, so 0 doubles as the mark for no port.
    m_port = static_cast<quint16>(m_process.readLine().trimmed().toUInt());
    if (m_port == 0)
        m_error = QStringLiteral("aiosmtpd named no port");
}

SmtpServer::~SmtpServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Closing the input asks the child to stop; one still running after 3 seconds is killed,
        // and waited for before the folder goes.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString SmtpServer::caFile() const
{
    // Just builds the path: in Plain mode no certificates are made, so no file lies there.
    return m_dir.filePath(QStringLiteral("ca.pem"));
}

int SmtpServer::count() const
{
    // A mail counts once its envelope file exists.
    return static_cast<int>(
        QDir(m_dir.filePath(QStringLiteral("spool"))).entryList({ QStringLiteral("*.json") }).size());
}

QByteArray SmtpServer::mail(int index) const
{
    // Indexes start at 0 and the files at 1: mail(0) reads spool/1.eml. A missing file gives an
    // empty array.
    QFile f(m_dir.filePath(QStringLiteral("spool/%1.eml").arg(index + 1)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray SmtpServer::envelope(int index) const
{
    QFile f(m_dir.filePath(QStringLiteral("spool/%1.json").arg(index + 1)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int SmtpServer::held() const
{
    // One line stands for one held mail; no file yet means 0.
    QFile f(m_dir.filePath(QStringLiteral("held")));
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

void SmtpServer::release()
{
    m_process.write("release\n");
    m_process.waitForBytesWritten(3000);
}

quint16 SmtpServer::closedPort()
{
    // Port 0 lets the system pick a free port, which must be read before close() resets it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace testsupport
