/*
 * Sends built mails over SMTP with libcurl, keeping one handle so that several mails can share a
 * connection. send() checks the mail and the server name, sets the options, runs the transfer and
 * combines libcurl's code with the noted server replies into the result. The callbacks work on one
 * Transfer on the stack of send(), which hands out the mail, carries the cancel flag and collects
 * the replies. The handle must therefore let go of it before send() returns. A failure or the set
 * number of mails closes the connection, and the next send() starts a new one.
 */
#include "platform/net/smtp.h"

#include "platform/rt/registry.h"

#include <QRegularExpression>

#include <curl/curl.h>

#include <cctype>
#include <cstring>

namespace net
{

namespace
{

// Describes a single transfer. Its pointers are borrowed from send() and its caller, and nothing
// here frees them.
struct Transfer {
    const QByteArray *data = nullptr;
    qsizetype offset = 0;
    const std::atomic<bool> *cancel = nullptr;
    const SmtpProgress *progress = nullptr;
    const std::function<void()> *connected = nullptr;
    int lastCode = 0;
    QString lastText;
    // The last refusal: a failing dialogue still ends with QUIT, whose 221 must not hide it.
    int failCode = 0;
    QString failText;
    bool dataAsked = false; // the server answered DATA with 354
    bool dataRefused = false; // a refusal came after the 354: the answer to the data
};

// Copies the next piece and moves the offset on; 0 means the end. With 40000 bytes and room for
// 16384, the calls give 16384, 16384 and 7232.
size_t readMail(char *buffer, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t room = size * count;
    const size_t left = static_cast<size_t>(t->data->size() - t->offset);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, t->data->constData() + t->offset, n);
    t->offset += static_cast<qsizetype>(n);
    return n;
}

// libcurl also calls this while no data moves, so a cancel takes effect even when the server is
// silent. The reported offset counts the bytes handed to libcurl, not those the server has
// confirmed.
int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(user);
    if (t->progress && *t->progress)
        (*t->progress)(t->offset, t->data->size());
    return t->cancel && t->cancel->load() ? 1 : 0;
}

// Keeps the server's last reply line. Only what the server says is read: what we send (with the
// AUTH exchange) is never looked at or kept.
int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto *t = static_cast<Transfer *>(user);
    // The first line from the server during this transfer shows that it is there. Clearing the
    // pointer limits the call to once for each mail; on a reused connection it comes with the
    // first reply to the new mail.
    if (t->connected && *t->connected) {
        (*t->connected)();
        t->connected = nullptr;
    }
    // Reply lines start with three digits; they are read on the sending thread for every mail, so
    // without a pattern engine.
    const QByteArrayView text(data, static_cast<qsizetype>(size));
    qsizetype from = 0;
    // One call may bring several reply lines, and a last line without a line feed ends with the
    // data.
    while (from < text.size()) {
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(from, end - from).trimmed();
        from = end + 1;
        // The casts matter: isdigit() is undefined for negative values, which a plain char above
        // 127 can be.
        if (line.size() < 3 || !std::isdigit(uchar(line[0])) || !std::isdigit(uchar(line[1]))
            || !std::isdigit(uchar(line[2])))
            continue;
        const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        // The answer to QUIT, when a connection's last mail closes it, says nothing of the mail.
        if (code == 221)
            continue;
        // Each line replaces the one before, so a reply of several lines leaves its last line
        // here.
        t->lastCode = code;
        t->lastText = QString::fromUtf8(line).left(255);
        if (code == 354)
            t->dataAsked = true;
        if (code >= 400) {
            t->failCode = code;
            t->failText = t->lastText;
            // A 550 to a recipient comes before any 354 and gives false; a 552 after the 354 gives
            // true, as it answers the content of the mail.
            t->dataRefused = t->dataAsked;
        }
    }
    return 0;
}

// A host name, an IPv4 address or an IPv6 literal: nothing that would change the URL.
bool usableHost(const QString &host)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9._-]+$|^[0-9A-Fa-f:.]+$"));
    return !host.isEmpty() && host.size() <= 253 && name.match(host).hasMatch();
}

std::int32_t codeFor(CURLcode code, const Transfer &t, const SmtpAccount &account)
{
    switch (code) {
    case CURLE_OK:
        return SmtpOk;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return SmtpUnreachable;
    case CURLE_OPERATION_TIMEDOUT:
        return SmtpTimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return SmtpTlsFailed;
    case CURLE_LOGIN_DENIED:
        return SmtpLoginRefused;
    case CURLE_USE_SSL_FAILED:
        // Without a user name there is no password to protect, so missing encryption is reported
        // as a plain TLS failure.
        return account.user.isEmpty() ? SmtpTlsFailed : SmtpNoEncryption;
    case CURLE_ABORTED_BY_CALLBACK:
        return SmtpAborted;
    default:
        // libcurl has no single code for a refused mail. A transfer that broke off after a 550 is
        // SmtpRefused; one that broke off without a refusal is SmtpFailed.
        return t.failCode >= 400 ? SmtpRefused : SmtpFailed;
    }
}

} // namespace

// Drops the code and the separator after it: "550-5.1.1 No such user" gives "5.1.1 No such user",
// and a bare "250" gives an empty text. "5500 items" stays whole, since its fourth character is no
// separator.
QString replyText(const QString &line)
{
    // "550 5.1.1 ..." or "550-5.1.1 ...": the number is the reply code, shown on its own.
    if (line.size() >= 3 && line.at(0).isDigit() && line.at(1).isDigit() && line.at(2).isDigit()
        && (line.size() == 3 || line.at(3) == u' ' || line.at(3) == u'-'))
        return line.mid(4).trimmed();
    return line.trimmed();
}

QString smtpErrorText(std::int32_t code)
{
    switch (code) {
    case SmtpOk:
        return QString();
    case SmtpUnreachable:
        return QStringLiteral("The mail server could not be reached.");
    case SmtpTimedOut:
        return QStringLiteral("The mail server did not answer in time.");
    case SmtpTlsFailed:
        return QStringLiteral("No secure connection to the mail server (its certificate could not be verified).");
    case SmtpLoginRefused:
        return QStringLiteral("The mail server refused the account name or password.");
    case SmtpNoEncryption:
        return QStringLiteral("The mail server offers no encrypted connection: the password is not sent in the clear.");
    case SmtpRefused:
        return QStringLiteral("The mail server refused the mail.");
    case SmtpBadMail:
        return QStringLiteral("The mail could not be built.");
    case SmtpAborted:
        return QStringLiteral("Sending was aborted.");
    case SmtpBadServer:
        return QStringLiteral("The mail server name or port is not valid.");
    default:
        return QStringLiteral("The mail could not be sent.");
    }
}

// Port 587 with setting 0 gives StartTls, port 465 gives Implicit whatever the setting.
// TlsMode::None never results from here; a caller that wants it must set it.
TlsMode tlsModeFor(quint16 port, int sslSetting)
{
    return port == 465 || sslSetting != 0 ? TlsMode::Implicit : TlsMode::StartTls;
}

// Four values come from the registry; the other settings that send() reads, such as the total
// time-out and the connected callback, keep the defaults of the struct.
SmtpSettings SmtpSettings::fromRegistry()
{
    const rt::Registry key(QStringLiteral("Mail"));
    SmtpSettings s;
    s.caFile = key.text(QStringLiteral("SmtpCaFile"));
    s.allowPlainAuth = key.number(QStringLiteral("SmtpAllowPlainAuth"), 0) != 0;
    s.connectTimeoutMs = static_cast<int>(key.number(QStringLiteral("SmtpConnectTimeoutMs"), s.connectTimeoutMs));
    s.idleTimeoutMs = static_cast<int>(key.number(QStringLiteral("SmtpIdleTimeoutMs"), s.idleTimeoutMs));
    return s;
}

// A limit below 1 is raised to 1, which means a new connection for each mail.
SmtpClient::SmtpClient(SmtpAccount account, SmtpSettings settings, int reconnectAfter)
    : m_account(std::move(account))
    , m_settings(std::move(settings))
    , m_reconnectAfter(std::max(1, reconnectAfter))
{
}

SmtpClient::~SmtpClient()
{
    close();
}

// May be called repeatedly. The client stays usable, because send() creates a new handle when
// there is none.
void SmtpClient::close()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl)); // says QUIT on a connection still open
    m_curl = nullptr;
    m_onConnection = 0;
}

// Uses the handle and the counters without a lock, so one client must not send from two threads at
// once.
SmtpResult SmtpClient::send(const BuiltMail &mail, const std::atomic<bool> *cancel, const SmtpProgress &progress)
{
    SmtpResult result;
    // A bad mail is turned away before the handle is touched, so an open connection stays ready
    // for the next mail.
    if (!mail.ok()) {
        result.error = SmtpBadMail;
        result.errorText = mail.error;
        return result;
    }
    const SmtpAccount &account = m_account;
    const SmtpSettings &settings = m_settings;
    const QString host = account.server.trimmed();
    if (!usableHost(host) || account.port == 0) {
        result.error = SmtpBadServer;
        result.errorText = smtpErrorText(SmtpBadServer);
        return result;
    }
    initMailLibraries();
    // The handle holds the live connection; using it again saves a new connect, TLS handshake and
    // login.
    if (!m_curl)
        m_curl = curl_easy_init();
    CURL *curl = static_cast<CURL *>(m_curl);
    if (!curl) {
        result.error = SmtpFailed;
        result.errorText = smtpErrorText(SmtpFailed);
        return result;
    }
    const bool literal6 = host.contains(u':');
    const QByteArray url
        = (account.tls == TlsMode::Implicit ? QByteArrayLiteral("smtps://") : QByteArrayLiteral("smtp://"))
        + (literal6 ? QByteArray("[" + host.toLatin1() + "]") : host.toLatin1()) + ':'
        + QByteArray::number(account.port);
    Transfer t;
    t.data = &mail.data;
    t.cancel = cancel;
    t.progress = &progress;
    t.connected = &settings.connected;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // libcurl keeps only a pointer to this list, so it must stay alive until the transfer is over.
    // The appended texts are copied, which lets the temporaries go.
    curl_slist *recipients = nullptr;
    for (const QByteArray &r : mail.recipients)
        recipients = curl_slist_append(recipients, QByteArray("<" + r + ">").constData());
    // An empty sender becomes "<>", the null return path of SMTP.
    const QByteArray from = QByteArray("<" + mail.envelopeFrom + ">");
    const QByteArray user = account.user.toUtf8();
    const QByteArray password = account.password.toUtf8();
    const QByteArray caFile = settings.caFile.toLocal8Bit();

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readMail);
    curl_easy_setopt(curl, CURLOPT_READDATA, &t);
    // Gives libcurl the length in advance, so it can announce it to a server that supports SIZE.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mail.data.size()));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // The debug function, and with it every noted reply code, works only in verbose mode.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &onDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // At least one second, because 0 would switch the limit off: 60000 ms gives 60, 400 ms gives
    // 1.
    const long idleSeconds = std::max(1L, static_cast<long>(settings.idleTimeoutMs / 1000));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    // A server that stops answering a command (at RCPT, or after the data) is idle too; libcurl's own
    // wait for a reply is two minutes.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, idleSeconds);
    // Without this limit a slow but steady transfer may run on, since the idle limits end only one
    // that stalls.
    if (settings.totalTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.totalTimeoutMs));
    const bool login = !user.isEmpty();
    // The certificate goes unchecked only when opportunistic TLS is set and no login follows. With
    // a user name it is checked whatever that setting says, as a password is about to be sent.
    const bool verify = !settings.opportunisticTls || login;
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    curl_slist *resolve = nullptr;
    if (!account.addresses.isEmpty()) {
        QByteArray entry = host.toLatin1() + ':' + QByteArray::number(account.port) + ':';
        for (qsizetype i = 0; i < account.addresses.size(); ++i) {
            const QString &a = account.addresses.at(i);
            if (!usableHost(a))
                continue;
            // Only the first address follows the colon directly; later ones get a comma. An IPv6
            // address that itself ends in a colon cannot confuse the test, because it ends in a
            // bracket here.
            entry += (entry.endsWith(':') ? QByteArray() : QByteArray(","))
                + (a.contains(u':') ? QByteArray("[" + a.toLatin1() + "]") : a.toLatin1());
        }
        resolve = curl_slist_append(resolve, entry.constData());
        curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
    }
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    // STARTTLS whenever offered; a login needs it unless the setting allows AUTH in the clear.
    if (account.tls == TlsMode::None && !login)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
    else if (account.tls != TlsMode::Implicit)
        curl_easy_setopt(
            curl, CURLOPT_USE_SSL, login && !settings.allowPlainAuth ? long(CURLUSESSL_ALL) : long(CURLUSESSL_TRY));
    if (login) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    // The last mail of a connection closes it after its transfer.
    const bool last = m_onConnection + 1 >= m_reconnectAfter;
    // With m_reconnectAfter at 3, the mails sent with m_onConnection at 0 and 1 leave the
    // connection open, and the one at 2 closes it.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, last ? 1L : 0L);

    const CURLcode code = curl_easy_perform(curl);
    long opened = 0;
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &opened);
    // A count of 0 means the old connection served again. If the server had dropped it, libcurl
    // opened a new one, so the count starts over and this mail becomes its first.
    if (opened > 0) {
        m_connections += opened;
        m_onConnection = 0;
    }
    ++m_onConnection;
    // The options point at this call's lists and buffers: none may outlive it.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(curl, CURLOPT_RESOLVE, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, nullptr);
    // Freed only now that the handle no longer points at the lists.
    curl_slist_free_all(recipients);
    curl_slist_free_all(resolve);

    result.error = codeFor(code, t, account);
    // A connect that timed out (a server that never answers the connection) reached no server,
    // as a refused one does: the caller asks whether to go on either way.
    curl_off_t connectTime = 0;
    // A connect time of 0 shows that the connection was never made. A server that accepts the
    // connection and then stays silent has a connect time above 0 and remains SmtpTimedOut.
    if (result.error == SmtpTimedOut && opened == 0 && t.lastCode == 0
        && curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime) == CURLE_OK && connectTime == 0)
        result.error = SmtpUnreachable;
    // A failure carries the server's refusal, never a reply that merely came before the client
    // itself failed (a greeting before a time-out, an EHLO before a missing STARTTLS).
    const bool refused = result.error == SmtpRefused || result.error == SmtpLoginRefused
        || (result.error == SmtpFailed && t.failCode != 0);
    const bool failed = result.error != SmtpOk;
    // A success gives the last reply, such as 250, and a refusal gives its own code, such as 550.
    // A time-out after the greeting gives 0 and an empty text.
    result.serverCode = !failed ? t.lastCode : refused ? t.failCode : 0;
    result.serverText = replyText(!failed ? t.lastText : refused ? t.failText : QString());
    // Without a 354 the server never asked for the content, so it cannot have accepted the mail.
    result.beforeData = !t.dataAsked;
    result.dataRefused = result.error == SmtpRefused && t.dataRefused;
    if (result.error != SmtpOk) {
        result.errorText = smtpErrorText(result.error);
        if (errorBuffer[0] && result.error != SmtpAborted)
            result.errorText += QStringLiteral(" (") + QString::fromUtf8(errorBuffer).trimmed() + u')';
    }
    // After a failure the dialogue may have stopped at any point, so the next mail must not
    // continue on it.
    if (result.error != SmtpOk || last)
        close();
    return result;
}

SmtpResult sendMail(const SmtpAccount &account, const BuiltMail &mail, const SmtpSettings &settings,
    const std::atomic<bool> *cancel, const SmtpProgress &progress)
{
    // With a limit of 1 the first mail is also the last, so send() closes the connection itself.
    SmtpClient client(account, settings, 1);
    return client.send(mail, cancel, progress);
}

} // namespace net
