/*
 * Client side of the mailer protocol: it finds or starts mxrelay, writes framed requests to its
 * local socket and turns the frames that come back into signals. A request lives in m_pending, as
 * its id and a running timer, from send until finish takes it out. A final answer, the time-out
 * and a lost connection all end there, and whichever comes first wins. Answers and time-outs need
 * the thread's event loop, which sendAndWait runs itself.
 */
#include "platform/net/directsend.h"

#include "platform/rt/process.h"
#include "platform/rt/tempfiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace net
{

namespace
{

// Both texts begin with "Error", so callers read a local failure just as they read one reported by
// the mailer.
const QString kNoAnswer = QStringLiteral("ErrorThe direct-send mailer did not answer in time.");
const QString kLost = QStringLiteral("ErrorThe connection to the direct-send mailer was lost.");

void appendNumber(QByteArray &out, quint32 n)
{
    char b[4];
    qToBigEndian(n, b);
    out.append(b, 4);
}

// Does no bounds check: the caller makes sure that four bytes are left at `at`.
quint32 numberAt(const QByteArray &in, qsizetype at)
{
    return qFromBigEndian<quint32>(in.constData() + at);
}

// Connects to the socket and checks that the mailer runs as this user.
bool connectSocket(QLocalSocket &socket, int waitMs)
{
    const QString path = directSendSocketPath();
    if (path.isEmpty())
        return false;
    socket.connectToServer(path);
    if (!socket.waitForConnected(waitMs))
        return false;
    // Checked before anything is written, so no mail goes to another user's process; abort leaves
    // the socket free for the next try.
    if (!peerIsSameUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    return true;
}

} // namespace

QString directSendSocketPath()
{
    const QString dir = rt::privateTempDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/mxrelay");
}

bool peerIsSameUser(qintptr socketDescriptor)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    // A failed query counts as a different user.
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::geteuid();
}

// The leading length does not count itself: the single value "Close" gives a payload of 4 + 4 + 4
// + 5 = 17 bytes and a frame of 21.
QByteArray encodeDirectSendFrame(quint32 id, const QList<QByteArray> &values)
{
    QByteArray payload;
    appendNumber(payload, id);
    appendNumber(payload, static_cast<quint32>(values.size()));
    for (const QByteArray &v : values) {
        appendNumber(payload, static_cast<quint32>(v.size()));
        payload += v;
    }
    QByteArray frame;
    appendNumber(frame, static_cast<quint32>(payload.size()));
    return frame + payload;
}

FrameStatus takeDirectSendFrame(QByteArray &buffer, quint32 &id, QList<QByteArray> &values)
{
    if (buffer.size() < 4)
        return FrameStatus::Incomplete;
    // Judged before the rest has arrived, so an oversized length fails at once instead of filling
    // the buffer. The id and the count alone take 8 bytes.
    const quint32 length = numberAt(buffer, 0);
    if (length > kDirectSendMaxFrame || length < 8)
        return FrameStatus::Bad;
    if (buffer.size() < 4 + qsizetype(length))
        return FrameStatus::Incomplete;
    const QByteArray payload = buffer.mid(4, length);
    // The frame leaves the buffer before its values are read, so it is gone even when they turn
    // out Bad.
    buffer.remove(0, 4 + qsizetype(length));
    id = numberAt(payload, 0);
    const quint32 count = numberAt(payload, 4);
    // Every value takes at least its length: a count beyond that is a lie.
    if (count > (length - 8) / 4)
        return FrameStatus::Bad;
    values.clear();
    qsizetype at = 8;
    for (quint32 i = 0; i < count; ++i) {
        if (at + 4 > payload.size())
            return FrameStatus::Bad;
        const quint32 size = numberAt(payload, at);
        at += 4;
        if (size > payload.size() - at)
            return FrameStatus::Bad;
        values.append(payload.mid(at, size));
        at += size;
    }
    // Bytes left over after the last value make the frame Bad too.
    return at == payload.size() ? FrameStatus::Frame : FrameStatus::Bad;
}

QList<QByteArray> DirectSendRequest::values() const
{
    // The values are known by position alone: twelve fixed ones, then the attachments, whose
    // number varies and which must stay last.
    QList<QByteArray> v { QByteArrayLiteral("Send"), reference.toUtf8(), dnsServer.toUtf8(), timeoutMs.toUtf8(),
        recipient.toUtf8(), sender.toUtf8(), replyTo.toUtf8(), organization.toUtf8(), charset.toUtf8(),
        contentType.toUtf8(), subject.toUtf8(), body };
    for (const QString &a : attachments)
        v << a.toUtf8();
    return v;
}

bool isDeliveredAnswer(const QString &answer)
{
    return answer.startsWith(QStringLiteral("OK"));
}

bool isFinalAnswer(const QString &answer)
{
    // "Sending" is neither delivered nor an error, so its request stays pending.
    return isDeliveredAnswer(answer) || answer.left(5).compare(QStringLiteral("Error"), Qt::CaseInsensitive) == 0;
}

DirectSendClient::DirectSendClient(QObject *parent)
    : QObject(parent)
    , m_socket(new QLocalSocket(this))
{
    connect(m_socket, &QLocalSocket::readyRead, this, &DirectSendClient::onReadyRead);
    connect(m_socket, &QLocalSocket::disconnected, this, [this] { failAll(kLost); });
}

DirectSendClient::~DirectSendClient()
{
    // The timers have no parent, so those still running are deleted here; their requests end
    // without a finished signal.
    qDeleteAll(m_pending);
}

bool DirectSendClient::isConnected() const
{
    return m_socket->state() == QLocalSocket::ConnectedState;
}

bool DirectSendClient::connectToMailer(bool start, int waitMs)
{
    if (isConnected())
        return true;
    if (connectSocket(*m_socket, 1000))
        return true;
    if (!start)
        return false;
    if (!startMailer())
        return false;
    // Blocks the thread while the new process sets up its socket. The deadline is read only
    // between tries, so the last one may run past it.
    const QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        QThread::msleep(50);
        if (connectSocket(*m_socket, 1000))
            return true;
    }
    return false;
}

quint32 DirectSendClient::send(const DirectSendRequest &request)
{
    if (!isConnected())
        return 0;
    // Counting starts at 1, which leaves 0 to mean not connected.
    const quint32 id = m_nextId++;
    m_socket->write(encodeDirectSendFrame(id, request.values()));
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    // Progress does not restart the timer: the limit covers the whole request.
    connect(timer, &QTimer::timeout, this, [this, id] { finish(id, kNoAnswer); });
    timer->start(m_requestTimeoutMs);
    m_pending.insert(id, timer);
    return id;
}

QString DirectSendClient::sendAndWait(const DirectSendRequest &request)
{
    if (!connectToMailer())
        return QStringLiteral("ErrorThe direct-send mailer is not available.");
    const quint32 id = send(request);
    QString answer = kLost;
    QEventLoop loop;
    const auto c = connect(this, &DirectSendClient::finished, &loop, [&](quint32 done, bool, const QString &text) {
        if (done == id) {
            answer = text;
            loop.quit();
        }
    });
    // A request no longer pending, or an id of 0, would never send the signal that quits the loop;
    // the answer then stays kLost.
    if (m_pending.contains(id))
        loop.exec();
    disconnect(c);
    return answer;
}

bool DirectSendClient::sendClose()
{
    if (!isConnected())
        return false;
    m_socket->write(encodeDirectSendFrame(m_nextId++, { QByteArrayLiteral("Close") }));
    // The wait also returns false when nothing is left to write, hence the second test.
    // closeMailer destroys its client right afterwards, so the bytes must be out by then.
    return m_socket->waitForBytesWritten(3000) || m_socket->bytesToWrite() == 0;
}

bool DirectSendClient::mailerAnswers()
{
    QLocalSocket socket;
    return connectSocket(socket, 1000);
}

bool DirectSendClient::startMailer()
{
    return rt::startDetached(rt::programPath(QStringLiteral("mxrelay")),
        { kMailerOwnerOption + QString::number(QCoreApplication::applicationPid()) })
        .ok();
}

bool DirectSendClient::closeMailer()
{
    DirectSendClient client;
    return client.connectToMailer(false) && client.sendClose();
}

void DirectSendClient::onReadyRead()
{
    // One read may bring part of a frame or several; an unfinished rest stays in m_buffer for the
    // next call.
    m_buffer += m_socket->readAll();
    for (;;) {
        quint32 id = 0;
        QList<QByteArray> values;
        const FrameStatus status = takeDirectSendFrame(m_buffer, id, values);
        if (status == FrameStatus::Incomplete)
            return;
        if (status == FrameStatus::Bad || values.size() != 2) {
            m_socket->abort();
            // The abort may already have failed the requests through the disconnected signal; this
            // call then finds none pending.
            failAll(kLost);
            return;
        }
        const QString text = QString::fromUtf8(values.at(1));
        if (values.at(0) == kDirectSendProgress) {
            Q_EMIT progress(id, text);
        } else if (values.at(0) == kDirectSendAnswer) {
            Q_EMIT answered(id, text);
            if (isFinalAnswer(text))
                finish(id, text);
        }
    }
}

void DirectSendClient::finish(quint32 id, const QString &answer)
{
    // Taken out before the signal, so a request finishes once: an answer after its time-out finds
    // no timer and is not reported as finished.
    QTimer *timer = m_pending.take(id);
    if (!timer)
        return;
    // Not deleted directly, because this may be running from that timer's own timeout signal.
    timer->deleteLater();
    Q_EMIT finished(id, isDeliveredAnswer(answer), answer);
}

void DirectSendClient::failAll(const QString &reason)
{
    // Half a frame from the old connection would otherwise be read as the start of the next one's
    // stream.
    m_buffer.clear();
    // A copy of the ids, since finish changes m_pending and a slot may send again meanwhile.
    const QList<quint32> ids = m_pending.keys();
    for (quint32 id : ids)
        finish(id, reason);
}

} // namespace net
