/*
 * Holds the result of comparing one settings area, comparable member by member and usable as a key
 * in hashed containers.
 */
#pragma once

#include "SyncCore/Setup/SettingChange.hpp"

#include <functional>
#include <string>
#include <vector>

namespace quillmere {

// Every differing setting of one settings area.
struct SettingsItemDiff {
    std::string item;
    std::string displayName;
    bool requiresLogout = false;
    bool requiresAdmin = false;
    std::vector<SettingChange> changes;

    const std::string& id() const noexcept { return item; }

    friend bool operator==(const SettingsItemDiff&, const SettingsItemDiff&) = default;
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::SettingsItemDiff> {
    // Must give equal hashes for diffs that compare equal, and an exception escaping it would end
    // the program.
    std::size_t operator()(const quillmere::SettingsItemDiff& diff) const noexcept;
};
