#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace quillmere::testkit {

// The wait status of `child` (a process this one forked) once it has ended,
// waited for in real time at most `limit`. A child still running then is
// killed and reaped, and nothing is returned.
std::optional<int> waitStatusWithin(pid_t child, std::chrono::milliseconds limit);

// The exit status of `child`, as above; nothing when it ran out of time or
// ended by a signal.
std::optional<int> exitStatusWithin(pid_t child, std::chrono::milliseconds limit);

}  // namespace quillmere::testkit
