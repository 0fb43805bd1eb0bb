/*
 * Takes framed commands from local sockets and feeds the mails to deliverMail one at a time. Bytes
 * gather in a buffer per connection until a frame is whole; a "Send" is parsed and queued, and
 * startNext moves it into m_current and onto a worker thread. The worker posts its progress and
 * answer back to this object's thread, where onDelivered replies and starts the next job. Closing
 * waits for the job in hand, so the end comes from closeWhenDone when idle and from onDelivered
 * when busy.
 */
#include "relay/relayserver.h"

#include "platform/net/directsend.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace relay
{

RelayServer::RelayServer(const DeliverySettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &RelayServer::onNewConnection);
}

RelayServer::~RelayServer() = default;

bool RelayServer::listen(QString *error)
{
    const QString path = net::directSendSocketPath();
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("The private folder of the user is not usable.");
        return false;
    }
    // A socket file already at the path would make listen() fail with the address in use, so it
    // goes first.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void RelayServer::closeWhenDone()
{
    // A repeated close is ignored, so closed() isn't emitted twice.
    if (m_closing)
        return;
    m_closing = true;
    if (!m_busy)
        endForClose();
}

void RelayServer::onNewConnection()
{
    while (QLocalSocket *peer = m_server->nextPendingConnection()) {
        // Only the user's own processes may send in the user's name.
        if (!net::peerIsSameUser(peer->socketDescriptor())) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        m_buffers.insert(peer, QByteArray());
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { onReadyRead(peer); });
        connect(peer, &QLocalSocket::disconnected, this, [this, peer] {
            m_buffers.remove(peer);
            peer->deleteLater();
        });
        // Bytes that came before readyRead was connected may raise no further signal, so they are
        // read now.
        if (peer->bytesAvailable() > 0)
            onReadyRead(peer);
    }
}

void RelayServer::reply(QLocalSocket *peer, quint32 id, const QByteArray &kind, const QString &text)
{
    // A client may leave while its mail is queued or on its way. The reply is then dropped, but
    // the delivery still goes on.
    if (peer && peer->state() == QLocalSocket::ConnectedState)
        peer->write(net::encodeDirectSendFrame(id, { kind, text.toUtf8() }));
}

void RelayServer::onReadyRead(QLocalSocket *peer)
{
    // The buffer's entry marks a connection that is still read: it is gone after a bad frame or a
    // disconnect, and a late signal ends here.
    auto it = m_buffers.find(peer);
    if (it == m_buffers.end())
        return;
    it->append(peer->readAll());
    // One read can bring several frames or part of one, so the loop runs until the rest is
    // incomplete; that rest waits in the buffer for the next readyRead.
    for (;;) {
        quint32 id = 0;
        QList<QByteArray> values;
        const net::FrameStatus status = net::takeDirectSendFrame(*it, id, values);
        if (status == net::FrameStatus::Incomplete)
            return;
        if (status == net::FrameStatus::Bad || values.isEmpty()) {
            // Framing is lost: nothing more of this connection can be read.
            reply(peer, id, net::kDirectSendAnswer, QStringLiteral("ErrorThe request is not readable."));
            peer->disconnectFromServer();
            m_buffers.remove(peer);
            return;
        }
        const QByteArray &command = values.constFirst();
        if (command == "Close") {
            closeWhenDone();
            // Frames behind the "Close" are still read, so a "Send" there gets its refusal below.
            continue;
        }
        if (command != "Send")
            continue; // other words ("send") are no command
        Job job { peer, id, {} };
        // An empty text means the request was accepted. This comes before the closing check, so an
        // invalid request hears its own reason even while the server is closing.
        const QString refused = parseSendRequest(values, job.request);
        if (!refused.isEmpty()) {
            reply(peer, id, net::kDirectSendAnswer, QStringLiteral("Error") + refused);
            continue;
        }
        if (m_closing) {
            reply(peer, id, net::kDirectSendAnswer, QStringLiteral("ErrorThe direct-send mailer is closing."));
            continue;
        }
        m_queue.enqueue(job);
        startNext();
    }
}

void RelayServer::startNext()
{
    if (m_busy || m_queue.isEmpty())
        return;
    m_busy = true;
    m_current = m_queue.dequeue();
    // A delivered job gets two answer frames under the same id: "Sending" now and the final one
    // from onDelivered.
    reply(m_current.peer, m_current.id, net::kDirectSendAnswer, QStringLiteral("Sending"));
    const RelayRequest request = m_current.request;
    // Each request stands alone: the requests come from any of the user's programs, so a blank
    // character set is the default (utf-8), never the one another program's mail named.
    const QString charset = withoutTrailingBlanks(request.charset);
    const DeliverySettings settings = m_settings;
    // The worker gets copies of the request and settings, because m_current and m_settings belong
    // to this object's thread.
    QThread *worker = QThread::create([this, request, charset, settings] {
        const auto progress = [this](const QString &text) {
            QMetaObject::invokeMethod(
                this, [this, text] { reply(m_current.peer, m_current.id, net::kDirectSendProgress, text); },
                Qt::QueuedConnection);
        };
        // Progress and answer are queued from one thread to one object, so they arrive in order:
        // the last progress text is sent before onDelivered clears m_current.
        const QString answer = deliverMail(request, charset, settings, progress);
        QMetaObject::invokeMethod(
            this, [this, answer] { onDelivered(answer); }, Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void RelayServer::onDelivered(const QString &answer)
{
    // The answer goes first, since the reset drops the peer and id it needs. m_busy must be
    // cleared before startNext, which returns at once while it is set.
    reply(m_current.peer, m_current.id, net::kDirectSendAnswer, answer);
    m_current = Job();
    m_busy = false;
    if (m_closing) {
        endForClose();
        return;
    }
    startNext();
}

// Runs only with no job in hand. Each connection is given up to a second to write its answers, so
// three stalled clients can delay closed() by about three seconds.
void RelayServer::endForClose()
{
    while (!m_queue.isEmpty()) {
        const Job job = m_queue.dequeue();
        reply(job.peer, job.id, net::kDirectSendAnswer,
            QStringLiteral("ErrorThe direct-send mailer was closed before this mail was sent."));
    }
    // The answers leave before the program ends.
    for (auto it = m_buffers.keyBegin(); it != m_buffers.keyEnd(); ++it)
        (*it)->waitForBytesWritten(1000);
    Q_EMIT closed();
}

} // namespace relay
