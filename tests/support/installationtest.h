#pragma once

// The test fixture over `TempInstallation`: each test gets an installation of its own, and a
// failure to make it fails the test. A fixture that derives from it calls its SetUp first and
// returns when it failed (HasFatalFailure()).

#include "tests/support/installation.h"

#include <gtest/gtest.h>

namespace testsupport
{

class InstallationTest : public ::testing::Test
{
protected:
    explicit InstallationTest(const InstallationOptions &options = {})
        : m_options(options)
    {
    }

    void SetUp() override
    {
        try {
            installation.make(m_options);
        } catch (const std::exception &e) {
            FAIL() << e.what();
        }
    }

    QString install() const { return installation.install(); }
    QString data() const { return installation.data(); }

    TempInstallation installation;
    QTemporaryDir &dir = installation.dir;

private:
    InstallationOptions m_options;
};

} // namespace testsupport
