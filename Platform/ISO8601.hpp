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

// The parts that these forms, and other date texts, are made of.

// A time's calendar fields in UTC, the local time zone never entering.
struct UTCFields {
    int year;
    int month;   // 1...12
    int day;     // 1...31
    int hour;    // 0...23
    int minute;  // 0...59
    int second;  // 0...59
    int millisecond;
};

UTCFields utcFields(Date date);

// The time that fields read from a text name, or nothing when they name no real
// day or time of day. The millisecond is added as it is.
std::optional<Date> dateFromUTCFields(const UTCFields& fields);

// Reads exactly `count` decimal digits at `at` into `out`; false, with `out`
// untouched, when the text is shorter or has anything else there.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out);

}  // namespace quillmere::ISO8601
