// The chat between two copies logged in to one installation (on SQLite two processes on this
// machine, on the server two stations of the office): the navigation pane's "Users" tab here, a
// worker's station there.
#include "shell/shortcutbar.h"
#include "stationsfixture.h"
#include "sys/menu/menubuilder.h"
#include "sys/services/chatpanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <csignal>

namespace
{

// Runs the event loop until `reached` holds; false when it does not within a minute.
bool until(const std::function<bool()> &reached)
{
    QElapsedTimer waited;
    waited.start();
    while (!reached()) {
        if (waited.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool listed(QTreeWidget *partners, const QString &prefix)
{
    for (int i = 0; i < partners->topLevelItemCount(); ++i)
        if (partners->topLevelItem(i)->text(1).startsWith(prefix))
            return true;
    return false;
}

class ChatStations : public StationsTest
{
protected:
    void SetUp() override
    {
        StationsTest::SetUp();
        if (HasFatalFailure())
            return;
        GV_CSYSTEM.UP.USERID = "ADMIN";
    }

    QProcess *startOther(const QStringList &arguments)
    {
        auto *other = new QProcess;
        other->setProcessEnvironment(office.station(QStringLiteral("station2")));
        other->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other->start(worker(), arguments);
        return other;
    }
};

TEST_F(ChatStations, TheUsersTabOfTheNavigationPaneTalksWithAnotherStation)
{
    CMENUBUILDER builder;
    ShortCutBar pane(builder);
    auto *sheet = pane.findChild<QTabWidget *>();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->count(), 2);
    EXPECT_EQ(sheet->tabText(1), QStringLiteral("Users"));
    kmsys::ChatPanel *chat = pane.chat();
    ASSERT_TRUE(chat);
    // Until its tab is first shown the program does no chat work.
    pane.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(chat->station().started());
    EXPECT_EQ(chat->station().tries(), 0);
    sheet->setCurrentIndex(1);
    ASSERT_TRUE(chat->station().joined()) << chat->station().error().toStdString();
    EXPECT_EQ(chat->station().tries(), 1);
    // A second panel of the program is the same partner: one station.
    {
        kmsys::ChatPanel archive(kmsys::ChatPanel::Choose);
        EXPECT_EQ(&archive.station(), &chat->station());
    }
    EXPECT_TRUE(chat->station().joined());
    EXPECT_EQ(chat->findChild<QLabel *>(QStringLiteral("MYNETNAME"))->text(), chat->station().netName());
    auto *send = chat->findChild<QPushButton *>(QStringLiteral("SENDMESSAGE"));
    ASSERT_TRUE(send);
    EXPECT_EQ(send->text(), QStringLiteral("&Send message"));

    std::unique_ptr<QProcess> other(startOther({ QStringLiteral("chat"), QStringLiteral("Hello from the second desk") }));
    ASSERT_TRUE(until([&] { return chat->received()->toPlainText().contains(u"Hello from the second desk"); }))
        << chat->received()->toPlainText().toStdString();
    EXPECT_TRUE(chat->received()->toPlainText().contains(u"CLERK@"));
    ASSERT_TRUE(until([&] { return listed(chat->partners(), QStringLiteral("CLERK@")); }));
    EXPECT_EQ(chat->partners()->topLevelItem(0)->text(0), QStringLiteral("CLERK"));
    EXPECT_FALSE(chat->partners()->topLevelItem(0)->text(2).isEmpty());

    chat->message()->setText(QStringLiteral("Hello back"));
    send->click();
    EXPECT_TRUE(chat->message()->text().isEmpty());
    ASSERT_TRUE(until([&] { return other->state() == QProcess::NotRunning; }));
    EXPECT_EQ(other->exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(other->readAllStandardOutput()).trimmed(),
        QStringLiteral("got: ") + chat->station().netName() + QStringLiteral(": Hello back"));
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(u'\n').toStdString();
}

// While the database refuses the station's beat its tries thin out, each wait twice the last up to
// the most; the first turn that gets through brings back the plain poll.
TEST_F(ChatStations, TriesThatDoNotGetThroughWaitTwiceAsLongEachTimeUpToTheMost)
{
    kmsys::ChatStation station(QStringLiteral("BACKOFF@here:1"),
        { .pollMs = 10, .beatEvery = 1, .standingMs = 60000, .mostWaitMs = 80 });
    // Its tables made, then every row of its partners' table refused.
    ASSERT_TRUE(station.join()) << station.error().toStdString();
    station.leave();
    for (const char *event : { "INSERT", "UPDATE" })
        failWrites("user_chatpeer", event, "1", install());
    EXPECT_FALSE(station.join());
    std::vector<int> waits { station.waitMs() };
    for (int i = 0; i < 4; ++i) {
        station.poll();
        waits.push_back(station.waitMs());
    }
    EXPECT_EQ(waits, (std::vector<int> { 20, 40, 80, 80, 80 }));
    EXPECT_FALSE(station.joined());
    for (const char *event : { "INSERT", "UPDATE" })
        allowWrites("user_chatpeer", event, install());
    station.poll();
    EXPECT_TRUE(station.joined()) << station.error().toStdString();
    EXPECT_EQ(station.waitMs(), 10);
    EXPECT_EQ(station.tries(), 7);
}

TEST_F(ChatStations, AStationThatWasKilledLeavesThePartnersOnceItsBeatStands)
{
    kmsys::ChatPanel chat(kmsys::ChatPanel::All, nullptr, QString(), { .pollMs = 20, .beatEvery = 1, .standingMs = 1000 });
    chat.show();
    ASSERT_TRUE(chat.station().joined()) << chat.station().error().toStdString();
    std::unique_ptr<QProcess> other(startOther({ QStringLiteral("chatstay") }));
    ASSERT_TRUE(until([&] { return other->canReadLine(); }));
    const QString name = QString::fromUtf8(other->readLine()).trimmed().section(u' ', 1);
    ASSERT_TRUE(name.startsWith(u"CLERK@")) << name.toStdString();
    ASSERT_TRUE(until([&] { return listed(chat.partners(), name); }));

    ::kill(pid_t(other->processId()), SIGKILL);
    ASSERT_TRUE(other->waitForFinished(30000));
    ASSERT_TRUE(until([&] { return !listed(chat.partners(), name); }));
    // Its record went with it: a new station does not list it either.
    kmsys::ChatStation later(QStringLiteral("LATER@here:1"));
    ASSERT_TRUE(later.join());
    for (const kmsys::ChatPartner &p : later.partners())
        EXPECT_NE(p.netName, name);
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(u'\n').toStdString();
}

} // namespace
