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
    ASSERT_TRUE(chat->station().joined()) << chat->station().error().toStdString();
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

TEST_F(ChatStations, AStationThatWasKilledLeavesThePartnersOnceItsBeatStands)
{
    kmsys::ChatPanel chat(kmsys::ChatPanel::All, nullptr, QString(), { .pollMs = 20, .beatEvery = 1, .standingMs = 1000 });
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
