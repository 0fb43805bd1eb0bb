/*
 * Inserts one job row, then starts two helper processes with identical claim arguments in each of
 * five rounds. A round passes when both exit with 0 and one answers claimed while the other
 * answers taken.
 */
#include "data/dictionary/tables/km_msch.h"
#include "platform/rt/date.h"
#include "stationsfixture.h"
#include "trade/objects/jobscheduler.h"

namespace
{

class JobStations : public TradeStationsTest
{
protected:
    void SetUp() override
    {
        TradeStationsTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the context is used.
        if (HasFatalFailure())
            return;
        abc::FileManager &jobs = kmdata::Access_KM_MSCH(*context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(jobs).ok());
        jobs.PRIMEFIELDS();
        auto &job = kmdata::KM_MSCH_RECORD(*context);
        job.OID = "J1";
        job.SCH_TYPE = "D";
        ASSERT_TRUE(jobs.insert().ok());
    }
};

// Two agents that find the same job due at the same moment: one claims the slot and runs it, the
// other finds it taken.
TEST_F(JobStations, TwoAgentsOnTheSameSlotRunTheJobOnce)
{
    for (int day = 1; day <= 5; ++day) {
        const QStringList args { QStringLiteral("claim"), QStringLiteral("J1"),
            QString::number(rt::makeDate(2026, 6, day)), QString::number(8 * 360000 + 1) };
        QStringList out;
        const auto [a, b] = office.runTwo(program("kmtrade_jobs_helper"), args, args, &out);
        ASSERT_EQ(a, 0);
        ASSERT_EQ(b, 0);
        ASSERT_EQ(out.size(), 2);
        QStringList answers { out[0].trimmed(), out[1].trimmed() };
        // Either process may win, so the answers are sorted before they are compared.
        answers.sort();
        EXPECT_EQ(answers, (QStringList { QStringLiteral("claimed"), QStringLiteral("taken") })) << day;
    }
}

} // namespace
