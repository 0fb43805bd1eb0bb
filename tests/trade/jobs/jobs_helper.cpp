// A second program beside the run window tests, on the example database of the installation named
// by startup.ini:
//   jobs_helper lock DIR             holds the run window's lock in the lock folder DIR; prints
//                                    "held" (then waits to be killed) or "refused"
//   jobs_helper claim OID DATE TIME  claims the job's due slot; prints "claimed" or "taken"
#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/rt/namedflag.h"
#include "sys/setallfilename.h"
#include "trade/jobs/runjobs.h"
#include "trade/objects/jobscheduler.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    rt::ScriptedMessages boxes;
    GV_CSYSTEM.INIT();
    GV_CSYSTEM.KM.DATAPATH = GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("00000001/");
    SETALLFILENAME();
    if (args.value(1) == u"lock") {
        rt::NamedFlag lock(kmtrade::runJobsLockName(), args.value(2));
        const bool held = lock.set();
        std::printf(held ? "held\n" : "refused\n");
        std::fflush(stdout);
        if (!held)
            return 0;
        for (;;)
            ::pause();
    }
    if (args.value(1) == u"claim") {
        abc::Context context(kmdata::registry());
        kmtrade::ClaimedSlot claimed;
        const kmtrade::SlotClaim claim = kmtrade::claimJobSlot(
            context, args.value(2), args.value(3).toInt(), args.value(4).toInt(), claimed);
        std::printf(claim == kmtrade::SlotClaim::Claimed ? "claimed\n"
                : claim == kmtrade::SlotClaim::Taken     ? "taken\n"
                                                         : "failed\n");
        return 0;
    }
    return 2;
}
