#pragma once

// A bench's second installation, on the test server its command line named (benchargs::takeServer).

#include "tests/support/installation.h"

#include <QString>

#include <memory>

namespace benchargs
{

// A bench's installation in a database of its own on the server `file` names; it becomes the
// process's installation, as the SQLite one was.
inline std::unique_ptr<testsupport::TempInstallation> serverInstallation(const QString &file)
{
    qputenv("KM_TEST_BACKEND", "postgresql");
    qputenv("KM_PGTEST_ENV", file.toLocal8Bit());
    auto made = std::make_unique<testsupport::TempInstallation>(testsupport::kBench);
    qunsetenv("KM_TEST_BACKEND");
    return made;
}

} // namespace benchargs
