#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalSocket;
class QTimer;

// The direct-send protocol between the mail windows and mxrelay: length-framed requests with an
// id over a local socket in the user's private folder. Each frame is a 4-byte big-endian length,
// then the payload: the request id, the number of values and each value with its 4-byte length.
namespace net
{

// Largest frame either side accepts (the body travels inside the "Send" frame).
inline constexpr qsizetype kDirectSendMaxFrame = 16 * 1024 * 1024;

// The mailer's socket in the user's private folder; empty when that folder is not usable.
QString directSendSocketPath();

// Whether the process at the other end of a connected local socket runs as this user.
bool peerIsSameUser(qintptr socketDescriptor);

QByteArray encodeDirectSendFrame(quint32 id, const QList<QByteArray> &values);

enum class FrameStatus { Incomplete, Frame, Bad };
// Takes the first whole frame off `buffer`. Bad: the length is over the limit or the payload does
// not read as id and values; the stream cannot be trusted after it.
FrameStatus takeDirectSendFrame(QByteArray &buffer, quint32 &id, QList<QByteArray> &values);

// The lines of a "Send" request; the body goes as its bytes, not through a shared block.
struct DirectSendRequest {
    QString reference; // the caller's own identifier, returned after "OK"
    QString dnsServer;
    QString timeoutMs = QStringLiteral("0"); // DNS and SMTP connect time-out; 0 gives 5000
    QString recipient;
    QString sender;
    QString replyTo;
    QString organization;
    QString charset;
    QString contentType = QStringLiteral("text/plain");
    QString subject;
    QByteArray body;
    QStringList attachments; // absolute paths

    QList<QByteArray> values() const;
};

// Frames the mailer sends back: values "Answer" and the answer text ("Sending", "OK" plus the
// reference, "Error" plus the error text), or "Progress" and a progress text.
inline const QByteArray kDirectSendAnswer = QByteArrayLiteral("Answer");
inline const QByteArray kDirectSendProgress = QByteArrayLiteral("Progress");

// An answer that ends its request: delivered ("OK...") or not ("Error...", any case).
bool isFinalAnswer(const QString &answer);
bool isDeliveredAnswer(const QString &answer);

// mxrelay's command-line option naming the program it lives for ("--owner-pid=" and its pid).
inline const QString kMailerOwnerOption = QStringLiteral("--owner-pid=");

// A client of mxrelay on the calling thread's event loop.
class DirectSendClient : public QObject
{
    Q_OBJECT
public:
    explicit DirectSendClient(QObject *parent = nullptr);
    ~DirectSendClient() override;

    // Time for one request from sending to its final answer; default 10 minutes.
    void setRequestTimeout(int ms) { m_requestTimeoutMs = ms; }

    // Connects to the mailer; when nothing answers and `start` is set, starts mxrelay and keeps
    // trying for `waitMs`. False when no mailer answers in the end.
    bool connectToMailer(bool start = true, int waitMs = 10000);
    bool isConnected() const;

    // Sends a request; its id, or 0 when not connected. Progress and the answers come by signal.
    quint32 send(const DirectSendRequest &request);
    // Sends the request and waits for its final answer, which it returns ("Error..." on a time-out
    // or a lost connection).
    QString sendAndWait(const DirectSendRequest &request);
    // Tells the mailer to end once the request in hand is done.
    bool sendClose();

    // Whether a mailer answers on the socket (nothing is started).
    static bool mailerAnswers();
    // Tells a running mailer to end; false when none answers.
    static bool closeMailer();
    // Starts mxrelay for this program (a copy already running keeps itself the only one): it ends
    // when this program ends, even one killed by a signal. False when it cannot be started.
    static bool startMailer();

Q_SIGNALS:
    void progress(quint32 id, const QString &text);
    // Every answer, "Sending" included.
    void answered(quint32 id, const QString &answer);
    // The final answer of a request.
    void finished(quint32 id, bool delivered, const QString &answer);

private:
    void onReadyRead();
    void finish(quint32 id, const QString &answer);
    void failAll(const QString &reason);

    QLocalSocket *m_socket = nullptr;
    QByteArray m_buffer;
    quint32 m_nextId = 1;
    int m_requestTimeoutMs = 600000;
    QHash<quint32, QTimer *> m_pending;
};

} // namespace net
