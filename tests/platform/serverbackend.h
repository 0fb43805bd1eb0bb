#pragma once

// The record layer's tests run twice: on SQLite files, and with KM_TEST_BACKEND=postgresql on the
// throw-away server that ctest starts (scripts/pgtest.sh), each test's folder a schema of its own.

namespace testsupport
{

// Whether this run keeps its tables on the server.
bool onServer();

} // namespace testsupport

// A test of something only SQLite has (its files, its shell, its faults) is left out on the server.
#define KM_SQLITE_ONLY()                                                                                              \
    do {                                                                                                               \
        if (testsupport::onServer())                                                                                   \
            GTEST_SKIP() << "SQLite only";                                                                             \
    } while (0)
