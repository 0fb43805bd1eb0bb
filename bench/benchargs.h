#pragma once

// A bench's command line: its size arguments, and the test server `make bench` passes to every bench
// as "--km-server=FILE" (scripts/pgtest.sh). A bench takes the server off its command line before it
// makes its application, so that its own installation stays in SQLite files whenever it is made, and
// makes a second installation there for its server figures (bench/benchserver.h).

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace benchargs
{

// The index-th number (from 1) on the command line, at least `least`; `fallback` when there is none.
inline int size(int argc, char **argv, int index, int least, int fallback)
{
    for (int i = 1, n = 0; i < argc; ++i)
        if (argv[i][0] != '-' && ++n == index)
            return std::max(least, std::atoi(argv[i]));
    return fallback;
}

// The server's file named by "--km-server=FILE", taken off the command line; "" when there is none.
inline QString takeServer(int &argc, char **argv)
{
    static constexpr char kOption[] = "--km-server=";
    QString file;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kOption, sizeof kOption - 1) == 0)
            file = QString::fromLocal8Bit(argv[i] + sizeof kOption - 1);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return file;
}

// The server for a pass of `rows` rows, or "" with a note when there are more than `limit`: a bench
// whose server pass is still too slow at its full size passes the largest it runs in about a minute.
inline QString serverUpTo(const QString &server, int rows, int limit = 100000)
{
    if (server.isEmpty() || rows <= limit)
        return server;
    std::printf("server: not run at %d rows (its server pass is too slow at that size yet); give a size of at "
                "most %d for its figures\n",
        rows, limit);
    return QString();
}

} // namespace benchargs
