/*
 * Looks a bundle identifier up by exact, case-sensitive match; an unlisted one gives nothing.
 */
#include "SyncCore/Preferences/StaticAppResolver.hpp"

namespace quillmere {

std::optional<FileURL> StaticAppResolver::url(const std::string& bundleID) const {
    const auto it = table.find(bundleID);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace quillmere
