/*
 * A pair of strings compared field by field, with a std::hash specialisation so the value can
 * serve as a key in unordered containers.
 */
#pragma once

#include "SyncCore/Setup/Inventory/InventoryHashing.hpp"

#include <functional>
#include <string>
#include <utility>

namespace quillmere {

// Where Homebrew is installed (the folder above its bin/brew) and its version.
struct HomebrewInfo {
    std::string prefix;
    std::string version;

    HomebrewInfo() = default;
    HomebrewInfo(std::string prefix, std::string version) : prefix(std::move(prefix)), version(std::move(version)) {}

    friend bool operator==(const HomebrewInfo&, const HomebrewInfo&) = default;
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::HomebrewInfo> {
    std::size_t operator()(const quillmere::HomebrewInfo& h) const noexcept {
        // Takes in the same fields that equality compares; a field added to the struct belongs
        // here too.
        std::size_t seed = 0;
        quillmere::inventoryhash::add(seed, h.prefix);
        quillmere::inventoryhash::add(seed, h.version);
        return seed;
    }
};
