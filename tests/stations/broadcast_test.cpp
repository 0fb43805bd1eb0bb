#include "objects/mail/sharedmem.h"
#include "platform/rt/namedflag.h"
#include "stationsfixture.h"

#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace
{

using kmcrm::MailRunFlag;

// A broadcast runs on another workstation (on SQLite: another user's session on this machine, with
// a runtime folder of its own): one started here by hand is refused with the program's message, and
// once that run is killed the flag is free again.
TEST_F(StationsTest, ASecondBroadcastFromAnotherStationIsRefused)
{
    QTemporaryDir runtime;
    QProcessEnvironment env = office.station(QStringLiteral("station2"));
    if (!office.server())
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess other;
    other.setProcessEnvironment(env);
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(worker(), { QStringLiteral("broadcast"), QStringLiteral("60") });
    ASSERT_TRUE(other.waitForReadyRead(30000));
    ASSERT_EQ(other.readLine().trimmed(), QByteArray("held"));

    {
        MailRunFlag flag(rt::EmailMapFlag::Broadcast, true, kmcrm::kBroadcastBusyText);
        EXPECT_EQ(flag.open(), MailRunFlag::Opened::Refused);
        EXPECT_EQ(boxes.texts(), QStringList { kmcrm::kBroadcastBusyText });
    }
    // A run the scheduler starts does not look at the flag and does not take it from the holder.
    {
        MailRunFlag automatic(rt::EmailMapFlag::Broadcast, false, kmcrm::kBroadcastBusyText);
        EXPECT_EQ(automatic.open(), MailRunFlag::Opened::Ready);
        EXPECT_TRUE(automatic.begin());
    }

    ::kill(pid_t(other.processId()), SIGKILL);
    other.waitForFinished(30000);
    boxes.clear();
    MailRunFlag flag(rt::EmailMapFlag::Broadcast, true, kmcrm::kBroadcastBusyText);
    // The server sees the killed connection go within a moment.
    MailRunFlag::Opened opened = MailRunFlag::Opened::Refused;
    for (int i = 0; i < 40 && opened != MailRunFlag::Opened::Ready; ++i) {
        if (i)
            QThread::msleep(50);
        boxes.clear();
        opened = flag.open();
    }
    EXPECT_EQ(opened, MailRunFlag::Opened::Ready);
    EXPECT_TRUE(flag.begin());
    EXPECT_EQ(boxes.count(), 0);
}

} // namespace
