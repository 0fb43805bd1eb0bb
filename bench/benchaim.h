#pragma once

// Every ratio a bench prints carries its aim and whether it was met. Each line is also appended to
// the file the environment's KM_BENCH_AIMS names (tab separated: bench, figure, figure's value,
// aim, met or missed), so `make bench` can end with one table of them all.

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace benchaim
{

// The aims the benches measure against.
inline constexpr double kListScreen = 3.0; // each screen of a list within 3x the fair bare read
inline constexpr double kBulk = 3.0; // bulk runs and work-table builds within 3x the fair bare statements
inline constexpr double kReport = 5.0; // a report's figures within 5x the fair bare statements
inline constexpr double kImport = 3.0; // imports within 3x the fair bare inserts
inline constexpr double kPdf = 1.0; // pages to PDF within QPdfWriter's time
inline constexpr double kFirstScreenMs = 50.0; // a window's first screen at 100,000 rows
inline constexpr double kFirstPreviewPageMs = 1000.0; // a report's first previewer page at 100,000 lines

inline void record(const char *figure, const char *value, const char *aim, bool met)
{
    const char *path = std::getenv("KM_BENCH_AIMS");
    if (!path || !*path)
        return;
    if (std::FILE *f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\t%s\t%s\t%s\t%s\n", program_invocation_short_name, figure, value, aim,
            met ? "met" : "missed");
        std::fclose(f);
    }
}

// Our time against a reference's time, with the aim of staying within `aim` times it.
inline bool ratioTo(const char *figure, double ours, const char *reference, double theirs, double aim)
{
    const double r = theirs > 0 ? ours / theirs : -1.0;
    const bool met = r >= 0 && r <= aim;
    std::printf("%s: %.1f ms, %s %.2f ms, ratio %.2f, aim within %gx: %s\n", figure, ours, reference, theirs, r, aim,
        met ? "met" : "missed");
    char value[32], want[32];
    std::snprintf(value, sizeof value, "%.2f", r);
    std::snprintf(want, sizeof want, "<= %gx", aim);
    record(figure, value, want, met);
    return met;
}

// Our time against the fair bare time, with the aim of staying within `aim` times it.
inline bool ratio(const char *figure, double ours, double bare, double aim)
{
    return ratioTo(figure, ours, "bare sqlite3", bare, aim);
}

// A time against an absolute aim in milliseconds.
inline bool under(const char *figure, double ms, double aimMs)
{
    const bool met = ms >= 0 && ms < aimMs;
    std::printf("%s: %.1f ms, aim under %.0f ms: %s\n", figure, ms, aimMs, met ? "met" : "missed");
    char value[32], want[32];
    std::snprintf(value, sizeof value, "%.1f ms", ms);
    std::snprintf(want, sizeof want, "< %.0f ms", aimMs);
    record(figure, value, want, met);
    return met;
}

} // namespace benchaim
