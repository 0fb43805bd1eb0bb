#pragma once

// A bench's own set-up writes: one that fails ends the bench with its error, since its figures
// would measure other rows than it means.

#include "platform/store/error.h"

#include <cstdio>
#include <cstdlib>

namespace benchmust
{

inline void check(const store::Error &e, const char *what)
{
    if (e.ok())
        return;
    std::fprintf(stderr, "%s: %s %s\n", what, qPrintable(e.text()), qPrintable(e.driverText));
    std::exit(1);
}

} // namespace benchmust

#define BENCH_MUST(expr) benchmust::check((expr), #expr)
