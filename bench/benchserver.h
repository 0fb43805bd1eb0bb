#pragma once

// A bench's second installation, on the test server its command line named (benchargs::takeServer).

#include "bench/benchaim.h"
#include "platform/store/backend.h"
#include "tests/support/installation.h"

#include <QString>

#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <optional>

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

// A server's fresh rows are marked committed by the first read of their pages, and its planner has no
// figures for tables just filled, costs SQLite has not: the database of the folder `data` is settled
// after the load, as an office's tables are. Nothing for a folder in SQLite files.
inline void settle(const QString &data)
{
    const std::optional<store::ServerPlace> place = store::serverPlace(data);
    if (!place)
        return;
    PGconn *c = PQconnectdb(place->conninfo.toUtf8().constData());
    if (PQstatus(c) == CONNECTION_OK)
        PQclear(PQexec(c, "VACUUM ANALYZE"));
    else
        std::fprintf(stderr, "cannot settle the server's tables: %s", PQerrorMessage(c));
    PQfinish(c);
}

// A list's first screen read again with the installation on the server given (none: nothing), its
// time printed beside SQLite's `ours`; `screen(data folder)` gives the time and the rows shown. 1 when
// the server shows other rows than SQLite's `rows`.
template <typename Screen>
int screenOnServer(const QString &server, const char *label, double ours, int rows, Screen screen)
{
    if (server.isEmpty())
        return 0;
    const auto there = serverInstallation(server);
    const auto [theirs, theirRows] = screen(there->data());
    benchaim::ratioTo(label, theirs, "sqlite", ours, 2.0);
    if (theirs < 0 || theirRows != rows) {
        std::fprintf(stderr, "the server's screen differs from SQLite's: %d rows against %d\n", theirRows, rows);
        return 1;
    }
    return 0;
}

} // namespace benchargs
