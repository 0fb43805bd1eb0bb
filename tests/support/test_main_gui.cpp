/*
 * Runs a test program with windows, inside a temporary home of its own.
 */
#include "tests/support/testdirs.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    testsupport::isolateHome();
    // Must precede QApplication, which picks its platform when constructed; a value already set
    // wins.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Palu Software"));
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    testsupport::removeHome();
    return failed;
}
