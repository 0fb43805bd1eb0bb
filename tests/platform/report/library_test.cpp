/*
 * Checks that a report library takes its error and settings objects at the first INIT and keeps
 * them, and that INIT and KILL run the chained call a single time however often they are called.
 */
#include "platform/report/library.h"

#include <gtest/gtest.h>

using namespace report;

TEST(ReportLibrary, InitRunsOnceTakesGivenObjectsAndChains)
{
    ReportLibrary lib;
    // The address of the library's own object is kept to show that INIT puts the given one in its
    // place.
    rt::ERRORCLASS *own = &lib.errors();
    EXPECT_EQ(lib.settings().fileName(), QStringLiteral("Software\\Palu Software\\Kestrova"));
    EXPECT_EQ(lib.settings().storage(), rt::INICLASS::Storage::Registry);

    rt::ERRORCLASS programErrors, otherErrors;
    rt::INICLASS programSettings;
    int chained = 0;
    lib.INIT(&programErrors, nullptr, [&] {
        ++chained;
        // This call comes while the outer INIT is still running. It must neither chain again nor
        // take otherErrors, so the library has to count as initialised before it chains.
        lib.INIT(&otherErrors, &programSettings, [&] { ++chained; }); // a chained library calls back
    });
    EXPECT_EQ(chained, 1);
    EXPECT_EQ(&lib.errors(), &programErrors);
    EXPECT_NE(&lib.errors(), own);
    EXPECT_EQ(lib.settings().fileName(), QStringLiteral("Software\\Palu Software\\Kestrova")) << "null keeps its own";

    lib.INIT(&otherErrors, &programSettings, [&] { ++chained; });
    EXPECT_EQ(chained, 1);
    EXPECT_EQ(&lib.errors(), &programErrors);
}

TEST(ReportLibrary, KillWithoutInitChainsOnce)
{
    ReportLibrary lib;
    int chained = 0;
    lib.KILL([&] { ++chained; });
    lib.KILL([&] { ++chained; });
    // KILL chains once even though INIT never ran, and it doesn't mark the library as initialised.
    EXPECT_EQ(chained, 1);
    EXPECT_TRUE(lib.isKilled());
    EXPECT_FALSE(lib.isInitialised());
}
