#include "objects/mail/sharedmem.h"
#include "platform/rt/messages.h"
#include "platform/rt/namedflag.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using Opened = kmcrm::MailRunFlag::Opened;

class MailRunFlags : public ::testing::Test
{
protected:
    QTemporaryDir locks;
    rt::ScriptedMessages messages;

    QString dir() const { return locks.path(); }
    kmcrm::MailRunFlag broadcast(bool byHand)
    {
        return kmcrm::MailRunFlag(rt::EmailMapFlag::Broadcast, byHand, kmcrm::kBroadcastBusyText, dir());
    }
};

// The block reads what the runs hold; a second object's CREATE never blanks it, and its WRITE of
// "0" never clears a flag it does not hold.
TEST_F(MailRunFlags, TheBlockShowsTheHeldFlagsAndOnlyTheirHolderClearsThem)
{
    CSHAREDMEM first(dir());
    ASSERT_EQ(first.OPEN(rt::kEmailMap, rt::kEmailMapSize), 0);
    char bytes[30];
    std::memset(bytes, 'x', sizeof bytes);
    first.READ(bytes, 30); // cut to the block
    EXPECT_EQ(QByteArray(bytes, 30), QByteArray(21, '0') + QByteArray(9, 'x'));

    bytes[0] = '1';
    first.WRITE(bytes, 21);
    EXPECT_TRUE(first.holds(1));

    CSHAREDMEM second(dir());
    ASSERT_EQ(second.CREATE(rt::kEmailMap, rt::kEmailMapSize), 0);
    EXPECT_EQ(second.read().left(3), QByteArray("100"));
    bytes[0] = '0';
    bytes[1] = '1';
    second.WRITE(bytes, 21);
    EXPECT_EQ(second.read().left(3), QByteArray("110"));
    EXPECT_FALSE(second.holds(1));

    first.CLOSE();
    EXPECT_EQ(second.read().left(3), QByteArray("010"));
    // Without a block READ and WRITE leave everything as it was.
    std::memset(bytes, 'x', sizeof bytes);
    first.READ(bytes, 21);
    first.WRITE("1", 1);
    EXPECT_EQ(bytes[0], 'x');
    EXPECT_EQ(second.read().left(3), QByteArray("010"));
}

TEST_F(MailRunFlags, ABlockThatCannotBeHadIsAnError)
{
    CSHAREDMEM map(dir());
    EXPECT_EQ(map.OPEN(QStringLiteral("EMAIL_DIRECT_MAP"), 65001), 1);
    EXPECT_NE(map.FMAPERROR, 0u);
    EXPECT_FALSE(map.mapped());

    QFile file(dir() + QStringLiteral("/not-a-folder"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    CSHAREDMEM blocked(file.fileName());
    EXPECT_EQ(blocked.OPEN(rt::kEmailMap, rt::kEmailMapSize), 1);
    EXPECT_EQ(blocked.CREATE(rt::kEmailMap, rt::kEmailMapSize), 1);
    EXPECT_NE(blocked.FMAPERROR, 0u);

    // A hand-started run is told and goes on without flags; a scheduled one ends silently.
    kmcrm::MailRunFlag byHand(rt::EmailMapFlag::Receive, true, QStringLiteral("busy"), file.fileName());
    EXPECT_EQ(byHand.open(), Opened::WithoutFlags);
    EXPECT_EQ(messages.texts(), QStringList { kmcrm::kMappingErrorText });
    EXPECT_TRUE(byHand.begin());
    kmcrm::MailRunFlag scheduled(rt::EmailMapFlag::Receive, false, QStringLiteral("busy"), file.fileName());
    EXPECT_EQ(scheduled.open(), Opened::End);
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(kmcrm::MailRunFlag::schedulerView(file.fileName()), QStringLiteral("000"));
    EXPECT_EQ(messages.count(), 2);
}

// A hand-started broadcast refuses while another runs; a scheduled one runs anyway, and when it
// ends the running broadcast's flag stays set.
TEST_F(MailRunFlags, HandStartedRunsRefuseAndScheduledRunsLeaveOthersFlags)
{
    kmcrm::MailRunFlag running = broadcast(true);
    ASSERT_EQ(running.open(), Opened::Ready);
    EXPECT_EQ(kmcrm::MailRunFlag::schedulerView(dir()), QStringLiteral("000"));
    ASSERT_TRUE(running.begin());
    EXPECT_EQ(kmcrm::MailRunFlag::schedulerView(dir()), QStringLiteral("100"));

    kmcrm::MailRunFlag second = broadcast(true);
    EXPECT_EQ(second.open(), Opened::Refused);
    EXPECT_EQ(messages.last().text, kmcrm::kBroadcastBusyText);
    EXPECT_EQ(messages.last().title, rt::kInformationWindow);

    kmcrm::MailRunFlag scheduled = broadcast(false);
    EXPECT_EQ(scheduled.open(), Opened::Ready);
    EXPECT_TRUE(scheduled.begin());
    EXPECT_FALSE(scheduled.holds());
    scheduled.end();
    EXPECT_EQ(kmcrm::MailRunFlag::schedulerView(dir()), QStringLiteral("100"));

    // Taken between the look and the start: the hand-started run refuses then.
    running.end();
    kmcrm::MailRunFlag late = broadcast(true);
    ASSERT_EQ(late.open(), Opened::Ready);
    kmcrm::MailRunFlag quick = broadcast(true);
    ASSERT_EQ(quick.open(), Opened::Ready);
    ASSERT_TRUE(quick.begin());
    messages.clear();
    EXPECT_FALSE(late.begin());
    EXPECT_EQ(messages.texts(), QStringList { kmcrm::kBroadcastBusyText });
    EXPECT_EQ(messages.count(), 1);
}

// Another process holds the broadcast flag: a hand-started run here and a third process are
// refused; once the holder is killed the flag is free at once.
TEST_F(MailRunFlags, AFlagOfAKilledProcessIsFree)
{
    QProcess holder;
    holder.start(QStringLiteral(KM_MAILRUN_HELPER), { QStringLiteral("hold"), dir() });
    ASSERT_TRUE(holder.waitForReadyRead(20000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("held"));

    QProcess third;
    third.start(QStringLiteral(KM_MAILRUN_HELPER), { QStringLiteral("hold"), dir() });
    ASSERT_TRUE(third.waitForFinished(20000));
    EXPECT_EQ(third.readAllStandardOutput().trimmed(), QByteArray("refused"));

    {
        kmcrm::MailRunFlag here = broadcast(true);
        EXPECT_EQ(here.open(), Opened::Refused);
    }

    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(20000));
    kmcrm::MailRunFlag here = broadcast(true);
    ASSERT_EQ(here.open(), Opened::Ready);
    EXPECT_TRUE(here.begin());
    EXPECT_TRUE(here.holds());
}

} // namespace
