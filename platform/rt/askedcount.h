#pragma once

#include <cstdint>

namespace rt
{

// How many boxes and file choices the message service has put to the user in this process: a key's
// handling can tell whether what ran on its way told or asked the user something.
std::uint64_t askedCount();

} // namespace rt
