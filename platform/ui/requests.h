#pragma once

#include <cstdint>

namespace ui
{

// The request a list hands its form through GLOBALREQUEST, and the response it gets back in
// GLOBALRESPONSE.
enum Request : std::int32_t {
    NoRequest = 0,
    InsertRecord = 1,
    ChangeRecord = 2,
    DeleteRecord = 3,
    SelectRecord = 4,
    ViewRecord = 6,
};

enum Response : std::int32_t {
    NoResponse = 0,
    RequestCompleted = 1,
    RequestCancelled = 2,
};

} // namespace ui
