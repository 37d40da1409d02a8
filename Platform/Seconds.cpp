/*
 * Range-checks a time given in seconds, then converts it to whole milliseconds.
 */
#include "Platform/Seconds.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quillmere {

std::chrono::milliseconds millisecondsFromSeconds(double seconds, std::string_view what) {
    // 2^64 nanoseconds, the longest wait the system's sleep accepts.
    constexpr double kLongest = 18446744073.709551616;
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= kLongest) {
        throw std::invalid_argument(std::string(what) + " must be a finite number of seconds from 0 to below 2^64 ns");
    }
    // 0.0004 s becomes 0.4 and rounds up to 1 ms; the check above keeps the product below about
    // 1.8e13, so the cast cannot overflow.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(seconds * 1000.0)));
}

}  // namespace quillmere
