/*
 * Builds a private dovecot installation in a temporary folder, runs it as a child process and lets
 * a test watch it through its files. The constructor lays out the folders, the password file and
 * the configuration before it starts the server, then returns once the POP3 port accepts a
 * connection. A step that fails leaves its reason in m_error instead of throwing, so a test checks
 * error() before it connects. Afterwards mails go in as maildir files, and the results are read
 * back from the maildir and dovecot's log.
 */
#include "pop3server.h"

#include "smtpserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

namespace testsupport
{

namespace
{

// The userdb line of the configuration repeats this number as text, so the two must change
// together.
constexpr uid_t kMailUid = 65534; // the mail user is never root
constexpr int kStartWaitMs = 30000;

// Port 0 lets the system choose an unused port; the probe closes on return, which leaves the
// number for dovecot to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

Pop3Server::Pop3Server()
    : Pop3Server(Options())
{
}

Pop3Server::Pop3Server(const Options &options)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString root = m_dir.path();
    ::chmod(root.toLocal8Bit().constData(), 0755); // the mail user reads its maildir below
    if (options.tls && !makeCertificates(root, m_error))
        return;
    for (const char *sub : { "run", "mail", "mail/new", "mail/cur", "mail/tmp" })
        QDir(root).mkpath(QString::fromLatin1(sub));
    for (const char *sub : { "mail", "mail/new", "mail/cur", "mail/tmp" })
        if (::chown(QDir(root).filePath(QString::fromLatin1(sub)).toLocal8Bit().constData(), kMailUid, kMailUid) != 0) {
            m_error = QStringLiteral("chown failed");
            return;
        }
    m_port = freePort();
    m_securePort = freePort();
    // With the default options the line is "ann:{PLAIN}s3cret::::::". The empty fields include
    // uid, gid and home, which the static userdb below supplies.
    write(root + QStringLiteral("/passwd"),
        (options.user + QStringLiteral(":{PLAIN}") + options.password + QStringLiteral("::::::\n")).toUtf8());
    QByteArray conf;
    conf += "base_dir = " + root.toUtf8() + "/run\n";
    conf += "state_dir = " + root.toUtf8() + "/run\n";
    conf += "log_path = " + root.toUtf8() + "/dovecot.log\n";
    conf += "protocols = pop3\nlisten = 127.0.0.1\n";
    conf += "default_internal_user = dovecot\ndefault_login_user = dovenull\n";
    conf += "auth_mechanisms = plain login\n";
    conf += "passdb {\n  driver = passwd-file\n  args = " + root.toUtf8() + "/passwd\n}\n";
    conf += "userdb {\n  driver = static\n  args = uid=65534 gid=65534 home=" + root.toUtf8() + "/mail\n}\n";
    conf += "mail_location = maildir:" + root.toUtf8() + "/mail\n";
    conf += "pop3_uidl_format = %08Xu%08Xv\n";
    // The service block stays open here; each branch below adds its pop3s listener and the closing
    // brace.
    conf += "service pop3-login {\n  inet_listener pop3 {\n    port = " + QByteArray::number(m_port) + "\n  }\n";
    if (options.tls) {
        conf += "  inet_listener pop3s {\n    port = " + QByteArray::number(m_securePort) + "\n    ssl = yes\n  }\n}\n";
        conf
            += "ssl = yes\nssl_cert = <" + root.toUtf8() + "/server.pem\nssl_key = <" + root.toUtf8() + "/server.key\n";
        conf += "disable_plaintext_auth = yes\n";
    } else {
        // Port 0 turns the listener off, so nothing answers on securePort() without TLS.
        conf += "  inet_listener pop3s {\n    port = 0\n  }\n}\nssl = no\ndisable_plaintext_auth = no\n";
    }
    const QString confPath = root + QStringLiteral("/dovecot.conf");
    write(confPath, conf);
    // A test that crashes takes its server with it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // -F keeps dovecot in the foreground, so m_process is the server itself and the destructor's
    // signals reach it.
    m_process.start(QStringLiteral("/usr/sbin/dovecot"), { QStringLiteral("-F"), QStringLiteral("-c"), confPath });
    if (!m_process.waitForStarted(kStartWaitMs)) {
        m_error = QStringLiteral("dovecot did not start");
        return;
    }
    // A loaded machine running many tests at once can take seconds to start it.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStartWaitMs) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(100))
            return;
        if (m_process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(50);
    }
    // Startup errors may go to stderr or to the log, so the message carries both.
    QFile log(root + QStringLiteral("/dovecot.log"));
    const QByteArray logged = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArrayLiteral("(no log written)");
    m_error = QStringLiteral("dovecot does not answer after %1 ms: ").arg(clock.elapsed())
        + QString::fromUtf8(m_process.readAllStandardError()) + QString::fromUtf8(logged);
}

Pop3Server::~Pop3Server()
{
    // The server is stopped here, before the members go, so its folder still exists while it shuts
    // down.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000) && m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString Pop3Server::caFile() const
{
    return m_dir.filePath(QStringLiteral("ca.pem"));
}

QString Pop3Server::maildir() const
{
    return m_dir.filePath(QStringLiteral("mail"));
}

void Pop3Server::deliver(const QByteArray &mail)
{
    // The counter makes each name unique: in process 42 the first mail is 1700000000.M0P42.test,
    // the second 1700000001.M1P42.test.
    const QString path = maildir()
        + QStringLiteral("/new/%1.M%2P%3.test").arg(1700000000 + m_delivered).arg(m_delivered).arg(::getpid());
    ++m_delivered;
    write(path, mail);
    if (::chown(path.toLocal8Bit().constData(), kMailUid, kMailUid) != 0)
        m_error = QStringLiteral("chown failed");
}

int Pop3Server::retrieved(int sessions) const
{
    // dovecot's line at a session's end: "Disconnected: Logged out top=2/0, retr=1/90, del=0/2, ..."
    static const QRegularExpression ended(QStringLiteral("Logged out .*\\bretr=(\\d+)/"));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStartWaitMs) {
        // The whole log is read again on each pass, so both counts start from zero and cover every
        // session since the server started.
        QFile log(m_dir.filePath(QStringLiteral("dovecot.log")));
        int logged = 0;
        int total = 0;
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray &line : log.readAll().split('\n'))
                if (const QRegularExpressionMatch m = ended.match(QString::fromUtf8(line)); m.hasMatch()) {
                    ++logged;
                    // The number before the slash counts mails, the one after it bytes: sessions
                    // with retr=1/90 and retr=2/180 add up to 3.
                    total += m.captured(1).toInt();
                }
        // More ended sessions than expected give -1 at once, as the total would include downloads
        // the caller did not account for.
        if (logged >= sessions)
            return logged == sessions ? total : -1;
        QThread::msleep(20);
    }
    return -1;
}

int Pop3Server::count() const
{
    int n = 0;
    // Dovecot moves a mail from new to cur once a session has seen it, so counting both keeps the
    // number steady until a mail is deleted.
    for (const char *sub : { "/new", "/cur" })
        n += int(QDir(maildir() + QString::fromLatin1(sub)).entryList(QDir::Files).size());
    return n;
}

} // namespace testsupport
