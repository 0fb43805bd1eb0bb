#pragma once

#include "relay/delivery.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQueue>

class QLocalServer;
class QLocalSocket;

// mxrelay's side of the direct-send protocol: takes framed requests from the user's own
// processes, queues them and delivers one at a time on a worker thread, answering each on the
// connection it came from.
namespace relay
{

class RelayServer : public QObject
{
    Q_OBJECT
public:
    explicit RelayServer(const DeliverySettings &settings, QObject *parent = nullptr);
    ~RelayServer() override;

    // Listens on the socket in the user's private folder; the caller holds the single-copy flag,
    // so a socket file left there is a dead copy's.
    bool listen(QString *error);
    // Ends as "Close" does: the request in hand is finished, the queued ones are answered with an
    // error, then closed() follows.
    void closeWhenDone();

Q_SIGNALS:
    // "Close" came and the request in hand, if any, is done.
    void closed();

private:
    struct Job {
        QPointer<QLocalSocket> peer;
        quint32 id = 0;
        RelayRequest request;
    };

    void onNewConnection();
    void onReadyRead(QLocalSocket *peer);
    void reply(QLocalSocket *peer, quint32 id, const QByteArray &kind, const QString &text);
    void startNext();
    void onDelivered(const QString &answer);
    void endForClose();

    DeliverySettings m_settings;
    QLocalServer *m_server = nullptr;
    QHash<QLocalSocket *, QByteArray> m_buffers;
    QQueue<Job> m_queue;
    bool m_busy = false;
    Job m_current;
    bool m_closing = false;
};

} // namespace relay
