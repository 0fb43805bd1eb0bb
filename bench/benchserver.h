#pragma once

// A bench's second installation, on the test server its command line named (benchargs::takeServer).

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

} // namespace benchargs
