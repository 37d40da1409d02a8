/*
 * Looks an identifier up in a fixed table of pairs and returns the whole pair, whichever half was
 * asked for.
 */
#include "SyncCore/Setup/Inventory/AppAliases.hpp"

#include <array>

namespace quillmere::AppAliases {

namespace {
constexpr std::array<std::array<std::string_view, 2>, 3> groups{{
    {"com.apple.iWork.Pages", "com.apple.Pages"},
    {"com.apple.iWork.Numbers", "com.apple.Numbers"},
    {"com.apple.iWork.Keynote", "com.apple.Keynote"},
}};
}

std::set<std::string> equivalents(std::string_view bundleID) {
    for (const auto& group : groups) {
        for (const auto member : group) {
            if (member == bundleID) return {std::string(group[0]), std::string(group[1])};
        }
    }
    // An unlisted identifier forms a set of one, so the result is never empty.
    return {std::string(bundleID)};
}

}  // namespace quillmere::AppAliases
