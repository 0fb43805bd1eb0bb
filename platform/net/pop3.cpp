/*
 * Runs a POP3 session on one libcurl handle. open() sets the handle up, logs in and joins the LIST
 * and UIDL answers into entries; the later commands go through run(), which changes only the
 * command and the destination of the answer. libcurl calls back into the shared Impl to store
 * data, test the cancel flag and note refusals. The commands need a successful open() first, and
 * the session ends either with quit(), which lets deletions take effect, or with abandon(), which
 * drops them.
 */
#include "platform/net/pop3.h"

#include "platform/net/mailbuild.h"
#include "platform/rt/registry.h"

#include <QFile>
#include <QRegularExpression>

#include <curl/curl.h>

#include <sys/socket.h>

#include <map>

namespace net
{

// The callbacks get the address of this object and libcurl writes into errorBuffer, so it must
// outlive the handle. The destructor of the session frees the handle first and this afterwards.
struct Pop3Session::Impl {
    CURL *curl = nullptr;
    Pop3Account account;
    Pop3Settings settings;
    // Borrowed from the caller, who must keep it alive for the whole session; null means that the
    // session cannot be cancelled.
    const std::atomic<bool> *cancel = nullptr;
    QByteArray url;
    QByteArray user;
    QByteArray password;
    QByteArray caFile;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Per command
    QByteArray *out = nullptr;
    // Goes before out in onWrite(). With both null the received data is dropped.
    QFile *file = nullptr;
    bool writeFailed = false;
    QString lastErr;
};

namespace
{

// Returning fewer bytes than were offered makes libcurl stop the transfer, so a full disk ends the
// download at once.
size_t onWrite(char *data, size_t size, size_t count, void *user)
{
    auto *d = static_cast<Pop3Session::Impl *>(user);
    const size_t n = size * count;
    if (d->file) {
        if (d->file->write(data, static_cast<qint64>(n)) != static_cast<qint64>(n)) {
            d->writeFailed = true;
            return 0;
        }
    } else if (d->out) {
        d->out->append(data, static_cast<qsizetype>(n));
    }
    return n;
}

// A result other than 0 ends the transfer with CURLE_ABORTED_BY_CALLBACK, which codeFor() turns
// into Pop3Aborted. The flag is atomic, so another thread may set it.
int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *d = static_cast<Pop3Session::Impl *>(user);
    return d->cancel && d->cancel->load() ? 1 : 0;
}

// Only the server's lines are looked at; what we send (the login) is never read or kept.
int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto *d = static_cast<Pop3Session::Impl *>(user);
    const QString line = QString::fromUtf8(data, static_cast<qsizetype>(size)).trimmed();
    if (line.startsWith(QStringLiteral("-ERR")))
        d->lastErr = line.left(255);
    return 0;
}

// The host is pasted into a URL, so characters that would change its meaning must not pass:
// "mail.example.org" and "2001:db8::1" match, "host/path" and "user@host" do not. A DNS name has
// at most 253 characters.
bool usableHost(const QString &host)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9._-]+$|^[0-9A-Fa-f:.]+$"));
    return !host.isEmpty() && host.size() <= 253 && name.match(host).hasMatch();
}

std::int32_t codeFor(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return Pop3Ok;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return Pop3Unreachable;
    case CURLE_OPERATION_TIMEDOUT:
        return Pop3TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return Pop3TlsFailed;
    case CURLE_LOGIN_DENIED:
        return Pop3LoginRefused;
    case CURLE_USE_SSL_FAILED:
        return Pop3NoEncryption;
    case CURLE_ABORTED_BY_CALLBACK:
        return Pop3Aborted;
    default:
        return Pop3Failed;
    }
}

} // namespace

QString pop3ErrorText(std::int32_t code)
{
    switch (code) {
    case Pop3Ok:
        return QString();
    case Pop3Unreachable:
        return QStringLiteral("The mail server could not be reached.");
    case Pop3TimedOut:
        return QStringLiteral("The mail server did not answer in time.");
    case Pop3TlsFailed:
        return QStringLiteral("No secure connection to the mail server (its certificate could not be verified).");
    case Pop3LoginRefused:
        return QStringLiteral("The mail server refused the account name or password.");
    case Pop3NoEncryption:
        return QStringLiteral("The mail server offers no encrypted connection: the password is not sent in the clear.");
    case Pop3Aborted:
        return QStringLiteral("Receiving was aborted.");
    case Pop3BadServer:
        return QStringLiteral("The mail server name or port is not valid.");
    default:
        return QStringLiteral("The mail could not be received.");
    }
}

Pop3Settings Pop3Settings::fromRegistry()
{
    const rt::Registry key(QStringLiteral("Mail"));
    Pop3Settings s;
    s.caFile = key.text(QStringLiteral("Pop3CaFile"));
    // Any number other than 0 permits a login without encryption; open() then still tries STLS but
    // goes on when the server lacks it.
    s.allowPlainAuth = key.number(QStringLiteral("Pop3AllowPlainAuth"), 0) != 0;
    s.connectTimeoutMs = static_cast<int>(key.number(QStringLiteral("Pop3ConnectTimeoutMs"), s.connectTimeoutMs));
    s.idleTimeoutMs = static_cast<int>(key.number(QStringLiteral("Pop3IdleTimeoutMs"), s.idleTimeoutMs));
    return s;
}

Pop3Tls pop3TlsFor(quint16 port, int sslSetting)
{
    // Port 110 with setting 0 gives StartTls; port 995 with setting 0 and port 110 with setting 1
    // both give Implicit.
    return port == 995 || sslSetting != 0 ? Pop3Tls::Implicit : Pop3Tls::StartTls;
}

Pop3Session::Pop3Session(const Pop3Account &account, const Pop3Settings &settings, const std::atomic<bool> *cancel)
    : d(std::make_unique<Impl>())
{
    d->account = account;
    d->settings = settings;
    d->cancel = cancel;
}

Pop3Session::~Pop3Session()
{
    // Does nothing after quit(), which has already cleared the handle.
    abandon();
}

bool Pop3Session::run(const QByteArray &command, bool body, QByteArray *out, const QString &path)
{
    // No handle exists before open() and after quit() or abandon(). The test also catches a
    // curl_easy_init() that returned null in open().
    if (!d->curl) {
        m_error = Pop3Failed;
        m_errorText = pop3ErrorText(m_error);
        return false;
    }
    QFile file(path);
    // Opened before the command is sent, so an unwritable path costs no transfer. An existing file
    // is emptied even if the command then fails.
    if (!path.isEmpty() && !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = Pop3Failed;
        m_errorText = QStringLiteral("The mail could not be written to %1.").arg(path);
        return false;
    }
    d->out = out;
    d->file = path.isEmpty() ? nullptr : &file;
    d->writeFailed = false;
    d->lastErr.clear();
    d->errorBuffer[0] = 0;
    // Null brings back libcurl's own command, which is LIST for a URL without a message number.
    curl_easy_setopt(d->curl, CURLOPT_CUSTOMREQUEST, command.isEmpty() ? nullptr : command.constData());
    // DELE and RSET get a single reply line. Without NOBODY libcurl would wait for a body that
    // never comes.
    curl_easy_setopt(d->curl, CURLOPT_NOBODY, body ? 0L : 1L);
    const CURLcode code = curl_easy_perform(d->curl);
    // The file is local to this call, so the shared pointers are cleared before it goes out of
    // scope.
    d->out = nullptr;
    d->file = nullptr;
    // The error members change only on a failure and keep older values after a success, so callers
    // must go by the returned bool.
    if (code == CURLE_OK && !d->writeFailed)
        return true;
    m_error = d->writeFailed ? Pop3Failed : codeFor(code);
    m_errorText = pop3ErrorText(m_error);
    if (d->errorBuffer[0] && m_error != Pop3Aborted)
        m_errorText += QStringLiteral(" (") + QString::fromUtf8(d->errorBuffer).trimmed() + u')';
    m_serverText = d->lastErr;
    return false;
}

bool Pop3Session::open(std::vector<Pop3Entry> &entries)
{
    entries.clear();
    const QString host = d->account.server.trimmed();
    if (!usableHost(host) || d->account.port == 0) {
        m_error = Pop3BadServer;
        m_errorText = pop3ErrorText(m_error);
        return false;
    }
    initMailLibraries();
    d->curl = curl_easy_init();
    const bool literal6 = host.contains(u':');
    d->url = (d->account.tls == Pop3Tls::Implicit ? QByteArrayLiteral("pop3s://") : QByteArrayLiteral("pop3://"))
        + (literal6 ? QByteArray("[" + host.toLatin1() + "]") : host.toLatin1()) + ':'
        + QByteArray::number(d->account.port) + '/';
    d->user = d->account.user.toUtf8();
    d->password = d->account.password.toUtf8();
    d->caFile = d->settings.caFile.toLocal8Bit();
    CURL *c = d->curl;
    curl_easy_setopt(c, CURLOPT_URL, d->url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "pop3,pop3s");
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, d->errorBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, d.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, d.get());
    // libcurl calls the debug function only in verbose mode; without it serverText() would stay
    // empty.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &onDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, d.get());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(d->settings.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Whole seconds, and at least one, because 0 would switch the check off: 60000 ms gives 60,
    // 500 ms gives 1.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(d->settings.idleTimeoutMs / 1000)));
    // A server that stops answering between commands (or never greets) ends the session too.
    curl_easy_setopt(
        c, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, static_cast<long>(d->settings.idleTimeoutMs / 1000)));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!d->caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, d->caFile.constData());
    // CURLUSESSL_ALL fails before the login when STLS is not available, while CURLUSESSL_TRY goes
    // on in the clear. Implicit needs neither, as pop3s starts with TLS.
    if (d->account.tls == Pop3Tls::StartTls)
        curl_easy_setopt(c, CURLOPT_USE_SSL, d->settings.allowPlainAuth ? long(CURLUSESSL_TRY) : long(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_USERNAME, d->user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, d->password.constData());

    QByteArray list;
    QByteArray uidl;
    // The first run connects, logs in and lists; UIDL follows on the same connection. Both must
    // succeed, or no entries are filled in.
    if (!run(QByteArray(), true, &list) || !run(QByteArrayLiteral("UIDL"), true, &uidl))
        return false;
    // Keyed by message number, so the two answers are matched by number and not by line order: "3
    // abc" gives the mail 3 the identifier "abc".
    std::map<int, QString> uids;
    for (const QByteArray &line : uidl.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() >= 2)
            uids[f.at(0).toInt()] = QString::fromLatin1(f.at(1)).left(80);
    }
    for (const QByteArray &line : list.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        bool ok = false;
        const int number = f.value(0).toInt(&ok);
        // Drops the blank end of the list and lines without a positive number. "2 1480" gives mail
        // 2 with 1480 bytes; a number missing from UIDL gets an empty identifier.
        if (f.size() < 2 || !ok || number <= 0)
            continue;
        entries.push_back({ number, f.at(1).toLongLong(), uids.count(number) ? uids[number] : QString() });
    }
    return true;
}

bool Pop3Session::headers(int number, QByteArray &out)
{
    out.clear();
    // The 0 asks for no lines of the body.
    return run("TOP " + QByteArray::number(number) + " 0", true, &out);
}

bool Pop3Session::retrieve(int number, const QString &path)
{
    return run("RETR " + QByteArray::number(number), true, nullptr, path);
}

bool Pop3Session::remove(int number)
{
    // Only marks the mail on the server, so reset() can still take it back.
    return run("DELE " + QByteArray::number(number), false, nullptr);
}

bool Pop3Session::reset()
{
    return run(QByteArrayLiteral("RSET"), false, nullptr);
}

bool Pop3Session::quit()
{
    if (!d->curl)
        return false;
    // Cleaning up a live connection sends QUIT and reads the answer.
    curl_easy_cleanup(d->curl);
    d->curl = nullptr;
    return true;
}

void Pop3Session::abandon()
{
    if (!d->curl)
        return;
    // The socket is shut first, so the QUIT that the clean-up would send never reaches the server
    // and it commits no deletion.
    curl_socket_t socket = CURL_SOCKET_BAD;
    // The socket is shut but not closed, because libcurl owns the descriptor and closes it during
    // the clean-up. Without a live connection only the handle is freed.
    if (curl_easy_getinfo(d->curl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD)
        ::shutdown(socket, SHUT_RDWR);
    curl_easy_cleanup(d->curl);
    d->curl = nullptr;
}

} // namespace net
