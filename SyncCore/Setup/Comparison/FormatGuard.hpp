#pragma once

#include "Platform/SystemVersion.hpp"

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

// A few settings areas store values in formats that change between macOS
// releases; such a setting is written only on the major versions on which its
// format was verified.
namespace quillmere::FormatGuard {

// Guard key ("<item>/<first key>", or "<item>/*" for the whole area) to the
// macOS major versions on which the format was verified.
const std::map<std::string, std::set<int>>& verified();

inline constexpr std::string_view unsupportedNote =
    "Not supported on this version of macOS yet, so it won't be changed.";

// Whether the setting at `path` of `item` may be written on `macOSMajor`. Only
// the path's first key counts; the empty path is always supported.
bool isSupported(std::string_view item, std::span<const std::string> path, int macOSMajor);

// The running macOS's major version; 0 where there is no macOS (a Linux
// distribution's version is no macOS version), so that every guarded format
// counts as unverified.
int currentMajor();

// The major version that a system-version source reports, for worlds that
// play a given macOS release.
int major(const SystemVersion& version);

}  // namespace quillmere::FormatGuard
