// mxrelay and mxrelayctl as programs: one copy, the socket protocol, Close and ClsMR.
#include "relayfixture.h"

#include "platform/net/directsend.h"
#include "platform/rt/namedflag.h"
#include "platform/rt/process.h"
#include "platform/rt/registry.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace
{

// Runs the relay and its control program as real processes and checks them from outside: by exit
// code, through DirectSendClient, and with hand-made frames on the socket. A test that needs its
// own DNS and SMTP ports writes them with settings() first, because they reach the relay through
// the registry and not as arguments. The relay is then started by startRelay(), by the client
// itself or by a separate owner program. TearDown() closes whichever copy answers, so the next
// test begins without a mailer.
class MxRelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rt::setProgramPath(QStringLiteral("mxrelay"), QStringLiteral(MXRELAY_PATH));
        rt::setProgramPath(QStringLiteral("mxrelayctl"), QStringLiteral(MXRELAYCTL_PATH));
    }
    void TearDown() override
    {
        // A mailer the client started must not outlive a failed test.
        net::DirectSendClient::closeMailer();
        // QProcess updates its state only while events are handled or a waitFor call runs, so a
        // relay that has just closed may still count as running here.
        if (m_relay.state() != QProcess::NotRunning) {
            m_relay.kill();
            m_relay.waitForFinished(3000);
        }
    }

    void settings(quint16 dnsPort, quint16 smtpPort)
    {
        rt::Registry key(QStringLiteral("MxRelay"));
        key.setValue(QStringLiteral("DnsPort"), dnsPort);
        key.setValue(QStringLiteral("SmtpPort"), smtpPort);
        key.setValue(QStringLiteral("ExchangeTimeoutMs"), 20000);
        // The values must be written out before the relay, a process of its own, is started.
        ASSERT_TRUE(key.sync().ok());
    }

    // Starts mxrelay and waits until it answers.
    void startRelay()
    {
        m_relay.start(QStringLiteral(MXRELAY_PATH), {});
        ASSERT_TRUE(m_relay.waitForStarted(5000));
        QElapsedTimer clock;
        clock.start();
        // waitForStarted() says only that the process exists. Its socket may open later, so this
        // asks every 20 ms for up to 5 seconds.
        while (!net::DirectSendClient::mailerAnswers() && clock.elapsed() < 5000)
            QThread::msleep(20);
        ASSERT_TRUE(net::DirectSendClient::mailerAnswers());
    }

    // Gives the exit code, or -1 when the program did not start or finish within 10 seconds;
    // output is then left as it was. Error text is merged into the output, so a test for silence
    // covers both channels.
    static int runCtl(const QStringList &arguments, QByteArray *output = nullptr)
    {
        QProcess ctl;
        ctl.setProcessChannelMode(QProcess::MergedChannels);
        ctl.start(QStringLiteral(MXRELAYCTL_PATH), arguments);
        if (!ctl.waitForFinished(10000))
            return -1;
        if (output)
            *output = ctl.readAll();
        return ctl.exitCode();
    }

    bool relayEnds(int ms = 10000)
    {
        // An event loop may already have seen it end, and waitForFinished then answers false.
        const bool ended = m_relay.state() == QProcess::NotRunning || m_relay.waitForFinished(ms);
        // The exit status describes a finished process, so ended is tested first. A crash or a
        // kill gives false.
        return ended && m_relay.exitStatus() == QProcess::NormalExit;
    }

    // A request the relay accepts; tests change single fields of it. The two blanks after "Line
    // one" are there to show that the relay drops them.
    static net::DirectSendRequest request(const QString &reference)
    {
        net::DirectSendRequest r;
        r.reference = reference;
        r.dnsServer = QStringLiteral("127.0.0.1");
        r.recipient = QStringLiteral("jo@ex.test");
        r.sender = QStringLiteral("ann@kestrova.test");
        r.subject = QStringLiteral("Greetings");
        r.body = "Line one  \r\nLine two\r\n";
        return r;
    }

    // Set going by startRelay() alone. When the client or the owner program starts the mailer,
    // this stays NotRunning and relayEnds() would be true at once.
    QProcess m_relay;
};

TEST_F(MxRelayTest, ClientRequestLandsAndReadsOk)
{
    ExchangerWorld world(testsupport::SmtpServer::Mode::Plain);
    NEED_WORLD(world);
    settings(world.dns->port(), world.smtp->port());
    // The client starts the mailer itself when nothing answers.
    net::DirectSendClient client;
    ASSERT_TRUE(client.connectToMailer(true, 10000));
    QStringList progress;
    QStringList answers;
    QObject::connect(&client, &net::DirectSendClient::progress, [&](quint32, const QString &t) { progress << t; });
    QObject::connect(&client, &net::DirectSendClient::answered, [&](quint32, const QString &t) { answers << t; });

    // The blanks after the reference are trimmed, which is why the answer is OK1001 with nothing
    // after it.
    net::DirectSendRequest first = request(QStringLiteral("1001  "));
    first.charset = QStringLiteral("iso-8859-1");
    first.body = "Sch\xc3\xb6n\n";
    EXPECT_EQ(client.sendAndWait(first), QStringLiteral("OK1001"));
    // The client signals both the first notice and the final answer, while sendAndWait() returns
    // just the final one.
    EXPECT_EQ(answers, (QStringList { "Sending", "OK1001" }));
    EXPECT_EQ(progress.first(), QStringLiteral("Setting up DNS query parameters"));
    EXPECT_EQ(progress.last(), QStringLiteral("Mail successfully sent."));
    // Each request stands alone: a blank character set after one that named iso-8859-1 is the
    // default, utf-8, not the earlier request's.
    net::DirectSendRequest blank = request(QStringLiteral("1002"));
    blank.body = "Line one  \r\nLine two Sch\xc3\xb6n\r\n";
    EXPECT_EQ(client.sendAndWait(blank), QStringLiteral("OK1002"));
    // Stops here if a mail is missing, since the lines below index both.
    ASSERT_EQ(world.smtp->count(), 2);
    EXPECT_TRUE(world.smtp->mail(0).contains("charset=iso-8859-1"));
    EXPECT_TRUE(world.smtp->mail(1).contains("charset=utf-8")) << world.smtp->mail(1).toStdString();
    EXPECT_FALSE(world.smtp->mail(1).contains("iso-8859-1"));
    EXPECT_TRUE(world.smtp->mail(1).contains("Line one\r\nLine two"));

    // A second copy ends at once; the first goes on.
    QProcess second;
    second.start(QStringLiteral(MXRELAY_PATH), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(net::DirectSendClient::mailerAnswers());

    EXPECT_TRUE(net::DirectSendClient::closeMailer());
    QElapsedTimer clock;
    clock.start();
    // A true from closeMailer() does not mean that the process has gone, so its end is polled for.
    while (net::DirectSendClient::mailerAnswers() && clock.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_FALSE(net::DirectSendClient::mailerAnswers());
}

TEST_F(MxRelayTest, ClsMrOneAloneEndsTheMailer)
{
    startRelay();
    EXPECT_EQ(runCtl({}), 0);
    EXPECT_EQ(runCtl({ QStringLiteral("ClsMR=0") }), 0);
    EXPECT_EQ(runCtl({ QStringLiteral("Close") }), 0);
    // Half a second gives a relay that wrongly took one of these three calls as a close the time
    // to end.
    EXPECT_FALSE(m_relay.waitForFinished(500));
    EXPECT_TRUE(net::DirectSendClient::mailerAnswers());
    EXPECT_EQ(runCtl({ QStringLiteral("ClsMR=1") }), 0);
    ASSERT_TRUE(relayEnds());
    EXPECT_EQ(m_relay.exitCode(), 0);

    // Without a mailer: quietly done, and none is started.
    QByteArray said;
    EXPECT_EQ(runCtl({ QStringLiteral("ClsMR=1") }, &said), 0);
    EXPECT_TRUE(said.isEmpty()) << said.toStdString();
    // Leaves time for a wrongly started mailer to come up and answer.
    QThread::msleep(300);
    EXPECT_FALSE(net::DirectSendClient::mailerAnswers());
}

// Raw frames on the socket, for what a well-behaved client never sends.
struct RawPeer {
    QLocalSocket socket;
    // Bytes received but not yet returned as frames. It lives across calls of next(), since one
    // read may bring several replies.
    QByteArray buffer;
    bool open()
    {
        socket.connectToServer(net::directSendSocketPath());
        return socket.waitForConnected(3000);
    }
    // The next frame's id and values; empty values when none came in time.
    QPair<quint32, QList<QByteArray>> next(int ms = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            quint32 id = 0;
            QList<QByteArray> values;
            // The buffer is tried before the socket, so a frame left from the last read comes back
            // without waiting.
            if (net::takeDirectSendFrame(buffer, id, values) == net::FrameStatus::Frame)
                return { id, values };
            if (clock.elapsed() > ms)
                return {};
            // On a closed socket waitForReadyRead() returns at once; the sleep keeps the loop from
            // spinning until the deadline.
            if (!socket.waitForReadyRead(100) && socket.state() != QLocalSocket::ConnectedState)
                QThread::msleep(20);
            buffer += socket.readAll();
        }
    }
};

TEST_F(MxRelayTest, RefusedRequestsAreAnsweredAndTheMailerStaysUp)
{
    startRelay();
    RawPeer peer;
    ASSERT_TRUE(peer.open());
    QList<QByteArray> bad = request(QStringLiteral("7")).values();
    // Value 0 is the command, so index 3 is the time-out, after the reference and the DNS server.
    bad[3] = "fast";
    // "send" is no command: nothing comes back for it; the next request is answered.
    peer.socket.write(net::encodeDirectSendFrame(1, { "send", "x" }));
    peer.socket.write(net::encodeDirectSendFrame(2, bad));
    peer.socket.write(net::encodeDirectSendFrame(3, { "Send", "too", "short" }));
    auto reply = peer.next();
    // Replies carry the id of their request. Seeing 2 first shows that frame 1 got no answer.
    EXPECT_EQ(reply.first, 2u);
    EXPECT_EQ(reply.second, (QList<QByteArray> { "Answer", "ErrorThe time-out is not a whole number: fast" }));
    reply = peer.next();
    EXPECT_EQ(reply.first, 3u);
    EXPECT_EQ(reply.second, (QList<QByteArray> { "Answer", "ErrorThe request is incomplete." }));

    // An oversized frame: answered, and that connection is closed.
    QByteArray huge(4, '\0');
    // Only these four bytes are sent, so the relay must refuse on the announced size without
    // waiting for a body.
    huge[0] = '\x7f';
    peer.socket.write(huge);
    reply = peer.next();
    EXPECT_EQ(reply.second, (QList<QByteArray> { "Answer", "ErrorThe request is not readable." }));

    // A frame whose values run past its end.
    RawPeer liar;
    ASSERT_TRUE(liar.open());
    QByteArray frame = net::encodeDirectSendFrame(9, { "Send" });
    // "Send" fills the last 4 bytes, so size - 5 is the byte just before it, part of its length.
    // The value now claims 16 bytes where 4 follow.
    frame[frame.size() - 5] = '\x10';
    liar.socket.write(frame);
    EXPECT_EQ(liar.next().second, (QList<QByteArray> { "Answer", "ErrorThe request is not readable." }));

    EXPECT_TRUE(net::DirectSendClient::mailerAnswers());
    EXPECT_FALSE(m_relay.waitForFinished(200));
}

TEST_F(MxRelayTest, CloseEndsAfterTheRequestInHandAndRefusesTheQueue)
{
    QUdpSocket silent; // every look-up waits for its time-out
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    // Port 25 is never contacted, because the look-up fails first.
    settings(silent.localPort(), 25);
    startRelay();
    net::DirectSendClient client;
    ASSERT_TRUE(client.connectToMailer(false));
    QHash<quint32, QString> answers;
    QObject::connect(&client, &net::DirectSendClient::finished,
        [&](quint32 id, bool, const QString &answer) { answers.insert(id, answer); });
    net::DirectSendRequest slow = request(QStringLiteral("1"));
    // 800 ms keeps the first request busy while the second one and the close arrive behind it.
    slow.timeoutMs = QStringLiteral("800");
    const quint32 inHand = client.send(slow);
    const quint32 queued = client.send(slow);
    ASSERT_TRUE(client.sendClose());
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // Slots run in the order they were connected, so the answer is already stored when this one
    // counts. With two answers in, the loop ends before the 10-second timer.
    QObject::connect(&client, &net::DirectSendClient::finished, &loop, [&] {
        if (answers.size() == 2)
            loop.quit();
    });
    loop.exec();
    EXPECT_EQ(
        answers.value(inHand), QStringLiteral("ErrorError resolving domain: Timeout while contacting DNS servers"));
    EXPECT_EQ(
        answers.value(queued), QStringLiteral("ErrorThe direct-send mailer was closed before this mail was sent."));
    ASSERT_TRUE(relayEnds());
    EXPECT_EQ(m_relay.exitCode(), 0);
}

TEST_F(MxRelayTest, AMailerStartedByAProgramEndsWhenThatProgramIsKilled)
{
    QProcess owner;
    owner.start(QStringLiteral(MAILER_OWNER_PATH), {});
    // Longer than the 10 seconds the owner allows itself to connect, so its own "failed" can still
    // be read.
    ASSERT_TRUE(owner.waitForReadyRead(15000));
    ASSERT_EQ(owner.readAll().trimmed(), "ready");
    ASSERT_TRUE(net::DirectSendClient::mailerAnswers());
    // Its single-copy flag is held while it runs.
    rt::NamedFlag running(QStringLiteral("MXRELAYRUN"));
    EXPECT_FALSE(running.set());

    owner.kill(); // SIGKILL: the owner gets no chance to close the mailer
    ASSERT_TRUE(owner.waitForFinished(5000));
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    // set() succeeds once the relay's hold on the flag is gone, and this test then holds it. The
    // result is kept in ended, so a success on the last try still counts.
    while (!(ended = running.set()) && clock.elapsed() < 10000)
        QThread::msleep(50);
    EXPECT_TRUE(ended) << "mxrelay outlived the program that started it";
    EXPECT_FALSE(net::DirectSendClient::mailerAnswers());
}

} // namespace
