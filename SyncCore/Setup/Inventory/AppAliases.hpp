#pragma once

#include <set>
#include <string>
#include <string_view>

namespace quillmere {

// The bundle identifiers under which one app has been published (an old and a
// new one), so the apps of two Macs match across a rename.
namespace AppAliases {

// The group holding `bundleID` (itself included), or just `bundleID`. Exact,
// case-sensitive.
std::set<std::string> equivalents(std::string_view bundleID);

}  // namespace AppAliases

}  // namespace quillmere
