#pragma once

#include "SyncCore/Model/JSONValue.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// One setting whose value differs between this Mac and the other Mac.
struct SettingChange {
    std::string item;
    // Keys from the root of the area's payload; empty for the whole payload.
    std::vector<std::string> path;
    std::string label;
    std::optional<JSONValue> local;
    std::optional<JSONValue> remote;
    std::optional<std::string> note;

    // The item and the path's keys joined with "/": how ticks and rows are keyed.
    std::string id() const;

    friend bool operator==(const SettingChange&, const SettingChange&) = default;
};

// The identity of the setting at `path` of `item`.
std::string settingID(const std::string& item, const std::vector<std::string>& path);

}  // namespace quillmere

template <>
struct std::hash<quillmere::SettingChange> {
    std::size_t operator()(const quillmere::SettingChange& change) const noexcept;
};
