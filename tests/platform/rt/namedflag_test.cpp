/*
 * Exercises flags that are shared by name between objects and between processes. A block reads as
 * a row of '0' and '1' characters, addressed by positions that start at 1. A flag belongs to the
 * object that set it: others see it but can neither take nor clear it, and it becomes free when
 * its owner clears it, is destroyed or dies with its process. Several tests use the same block
 * name, so a flag left set by one would show up in the next.
 */
#include "platform/rt/namedflag.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

TEST(NamedFlag, EmailMapReadsZerosUntilAFlagIsSet)
{
    rt::NamedFlagBlock block(rt::kEmailMap, rt::kEmailMapSize);
    ASSERT_TRUE(block.error().ok());
    EXPECT_EQ(block.read(), QByteArray(21, '0'));

    ASSERT_TRUE(block.set(rt::EmailMapFlag::Receive));
    // Receive lights the second character, so its value is position 2; Broadcast, used further
    // down, lights the first.
    EXPECT_EQ(block.read(), QByteArray("010000000000000000000"));

    // Another object (another window) sees the flag and cannot take it.
    rt::NamedFlagBlock other(rt::kEmailMap, rt::kEmailMapSize);
    EXPECT_TRUE(other.isSet(rt::EmailMapFlag::Receive));
    EXPECT_FALSE(other.set(rt::EmailMapFlag::Receive));
    EXPECT_FALSE(other.holds(rt::EmailMapFlag::Receive));
    other.clear(rt::EmailMapFlag::Receive); // not its own: no effect
    EXPECT_TRUE(block.isSet(rt::EmailMapFlag::Receive));

    block.clear(rt::EmailMapFlag::Receive);
    EXPECT_FALSE(other.isSet(rt::EmailMapFlag::Receive));
    EXPECT_TRUE(other.set(rt::EmailMapFlag::Receive));
    other.clear(rt::EmailMapFlag::Receive);
}

TEST(NamedFlag, WriteSetsAndClearsByPosition)
{
    rt::NamedFlagBlock block(rt::kEmailMap, rt::kEmailMapSize);
    QByteArray bytes(21, '0');
    bytes[0] = '1';
    bytes[2] = '1';
    // Index 0 of the bytes is position 1. The second write releases that position and keeps
    // position 3, which this object already holds.
    block.write(bytes);
    EXPECT_EQ(block.read().left(4), QByteArray("1010"));
    bytes[0] = '0';
    block.write(bytes);
    EXPECT_EQ(block.read().left(4), QByteArray("0010"));
    // With 21 flags the valid positions are 1 to 21; 0 and 22 are the nearest ones outside.
    EXPECT_FALSE(block.set(0));
    EXPECT_FALSE(block.set(22));
    EXPECT_FALSE(block.isSet(22));
}

TEST(NamedFlag, ObjectEndingFreesItsFlags)
{
    {
        rt::NamedFlag broadcast(QStringLiteral("BROADCAST_RUN"));
        ASSERT_TRUE(broadcast.set());
        EXPECT_TRUE(rt::NamedFlag(QStringLiteral("BROADCAST_RUN")).isSet());
    }
    EXPECT_FALSE(rt::NamedFlag(QStringLiteral("BROADCAST_RUN")).isSet());
}

TEST(NamedFlag, BadNamesAreRefused)
{
    // A refused name leaves an object that can still be called: setting fails and reading gives
    // zeros in the requested size, here three.
    rt::NamedFlagBlock block(QStringLiteral("../EMAIL_MAP"), 3);
    EXPECT_FALSE(block.error().ok());
    EXPECT_FALSE(block.set(1));
    EXPECT_EQ(block.read(), QByteArray("000"));
}

// A second process sets the broadcast flag and is killed without clearing it: the flag is free
// again at once.
TEST(NamedFlag, FlagOfAKilledProcessIsFree)
{
    // The pipe tells the parent when the child has tried to set its flag, so the parent does not
    // look too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // Built after the fork, so that the flag belongs to the child process and not to the test.
        rt::NamedFlagBlock block(rt::kEmailMap, rt::kEmailMapSize);
        const char answer = block.set(rt::EmailMapFlag::Broadcast) ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1)
            ::_exit(2);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    // Blocks until the child reports. The parent closed its own write end first, so a child that
    // dies silently ends the read with 0 instead of a hang.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');

    rt::NamedFlagBlock block(rt::kEmailMap, rt::kEmailMapSize);
    EXPECT_EQ(block.read().left(3), QByteArray("100"));
    EXPECT_FALSE(block.set(rt::EmailMapFlag::Broadcast));

    ::kill(child, SIGKILL);
    int status = 0;
    // kill() just sends the signal; waiting makes sure the child has ended before the flag is read
    // again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(block.read().left(3), QByteArray("000"));
    EXPECT_TRUE(block.set(rt::EmailMapFlag::Broadcast));
}

} // namespace
