/*
 * Asks gethostname afresh on each call, keeping no state.
 */
#include "Platform/HostName.hpp"

#include <cstring>
#include <unistd.h>

namespace quillmere::HostName {

std::string current() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer) != 0) return {};
    // POSIX lets a truncated name lack its terminator, so strnlen bounds the scan.
    return std::string(buffer, ::strnlen(buffer, sizeof buffer));
}

}  // namespace quillmere::HostName
