#pragma once

#include "SyncCore/Setup/Inventory/BrewfileEntry.hpp"

#include <string>
#include <vector>

namespace quillmere::testkit {

// The entries' identifiers, in order, for comparing lists of them at a glance.
inline std::vector<std::string> ids(const std::vector<BrewfileEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.id());
    return out;
}

}  // namespace quillmere::testkit
