#pragma once

#include <QString>

#include <array>
#include <functional>

namespace abc
{
class Context;
}

namespace kmsys
{

// A country whose states the state setup lists: its file in the system folder, its name as the
// states' region and the texts of its messages.
struct StateCountry {
    const char *file;
    const char *region;
    const char *missing;
    const char *created;
};
extern const std::array<StateCountry, 3> kStateCountries; // United States, Malaysia, Australia

// Adds the states of a comma-separated file (state, then its description; quoted values may hold
// commas) as "LV1" rows of SYSDEF with `region`, in one unit; a state already listed, any case, is
// left as it is. The number added, or -1 when the file cannot be read. `line` (may be empty) hears
// each line as it is read.
int importStateFile(abc::Context &db, const QString &path, const QString &region,
    const std::function<void(const QString &)> &line = {});

} // namespace kmsys
