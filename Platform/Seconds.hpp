#pragma once

#include <chrono>
#include <string_view>

namespace quillmere {

// Turns a time in seconds, as components are configured, into the scheduler's
// milliseconds, rounding up so that a positive time never becomes no wait at
// all. Throws std::invalid_argument, naming `what`, for a time that is not
// finite, is negative, or does not fit 2^64 nanoseconds.
std::chrono::milliseconds millisecondsFromSeconds(double seconds, std::string_view what);

}  // namespace quillmere
