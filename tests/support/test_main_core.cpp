/*
 * Runs a test program that needs no windows, inside a temporary home of its own.
 */
#include "tests/support/testdirs.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testsupport::isolateHome();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Palu Software"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrova"));
    ::testing::InitGoogleTest(&argc, argv);
    // Kept so the home can be removed before returning.
    const int failed = RUN_ALL_TESTS();
    testsupport::removeHome();
    return failed;
}
