/*
 * Checks the stopwatch's sums with clock readings passed in by hand, then the timer window with a
 * replaced clock, so no test waits for real time. Finished runs add up across pauses until a stop,
 * after which a start begins at zero. The window passes hours and whole minutes to two globals on
 * Save and leaves them alone on Cancel. Its replaced clock refers to a local variable and is
 * therefore reset before the test ends.
 */
#include "sys/settings/stopwatch.h"

#include "data/kmdata.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

namespace
{

// Readings count hundredths of a second, so a day is 24 * 3600 * 100 = 8640000.
constexpr std::int32_t kSecond = 100;

TEST(Stopwatch, PausedRunsAddUpAndStopStartsAfresh)
{
    Stopwatch w;
    w.start(1000);
    w.pause(1000 + 10 * kSecond);
    EXPECT_EQ(w.elapsed(), 10 * kSecond);
    // The gap between the pause and this start is not counted: 10 s are kept, 3 more make 13, and
    // the stop at 5 makes 15.
    w.start(5000);
    w.tick(5000 + 3 * kSecond);
    EXPECT_EQ(w.elapsed(), 13 * kSecond);
    w.stop(5000 + 5 * kSecond);
    EXPECT_EQ(w.elapsed(), 15 * kSecond);
    EXPECT_EQ(w.state(), Stopwatch::Stopped);
    w.start(9000);
    EXPECT_EQ(w.elapsed(), 0);
    EXPECT_EQ(w.started(), 9000);
}

TEST(Stopwatch, RunAcrossMidnightCountsOn)
{
    Stopwatch w;
    w.start(8640000 - 5 * kSecond);
    // The end reading is smaller than the start, so a day is added: 500 - 8639500 + 8640000 =
    // 1000, which is 10 s.
    EXPECT_EQ(w.finish(5 * kSecond), 10 * kSecond);
}

TEST(Stopwatch, SavedTotalGivesHoursAndMinutes)
{
    std::int16_t h = -1, m = -1;
    timerHoursMinutes(15 * kSecond, h, m);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(m, 0);
    // Left-over seconds are dropped, not rounded: 1:59:59 gives 1 and 59.
    timerHoursMinutes((3600 + 59 * 60 + 59) * kSecond, h, m);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(m, 59);
}

TEST(ShowTimer, SaveHandsTheTimeOverAndCancelLeavesIt)
{
    std::int32_t now = 100000;
    setStopwatchClock([&] { return now; });
    ui::WindowContext context;
    // Neither run yields 7 hours or 7 minutes, so any write would show.
    GV_TIMERHR = 7;
    GV_TIMERMIN = 7;
    {
        auto w = makeShowTimer(context, QString());
        ASSERT_TRUE(w->open());
        w->press(QStringLiteral("Start"));
        now += (2 * 3600 + 5 * 60 + 30) * kSecond;
        w->press(QStringLiteral("Cancel"));
    }
    EXPECT_EQ(GV_TIMERHR, 7);
    EXPECT_EQ(GV_TIMERMIN, 7);
    {
        auto w = makeShowTimer(context, QString());
        ASSERT_TRUE(w->open());
        w->press(QStringLiteral("Start"));
        now += 10 * 60 * kSecond;
        w->press(QStringLiteral("Pause"));
        EXPECT_EQ(w->title(), QStringLiteral("Timer - paused"));
        EXPECT_EQ(w->fieldText(QStringLiteral("ELAPSED")), QStringLiteral("00:10:00"));
        now += 3600 * kSecond; // paused time does not count
        w->press(QStringLiteral("Start"));
        now += (3600 + 2 * 60) * kSecond;
        w->press(QStringLiteral("Save"));
        EXPECT_FALSE(w->isOpen());
    }
    // 10 minutes before the pause and 62 after it make 72, which is 1 hour 12.
    EXPECT_EQ(GV_TIMERHR, 1);
    EXPECT_EQ(GV_TIMERMIN, 12);
    setStopwatchClock({});
}

} // namespace
