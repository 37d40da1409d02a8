#pragma once

#include "Platform/Clock.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::ISO8601 {

// Internet date-time with fractional seconds in UTC: 2026-03-01T08:15:30.250Z.
std::string formatWithFractionalSeconds(Date date);

// Reads the internet date-time form with a required fraction of a second
// (one or more digits, kept to the millisecond) and a zone of "Z" or ±hh:mm.
// Anything else, a missing fraction included, gives nothing.
std::optional<Date> parseWithFractionalSeconds(std::string_view text);

// Internet date-time without fraction, UTC: 2026-03-01T08:15:30Z.
std::string formatInternetDateTime(Date date);
// The same form as formatInternetDateTime reads (no fraction allowed).
std::optional<Date> parseInternetDateTime(std::string_view text);

}  // namespace quillmere::ISO8601
