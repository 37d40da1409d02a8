#pragma once

#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Modules/System/SystemApplyPlan.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quillmere {

// The energy and sleep settings as pmset prints and takes them, per power source.
class EnergySettings {
public:
    struct Section {
        std::string_view heading;  // as pmset prints it
        std::string_view key;      // in the payload
        std::string_view flag;     // pmset's option for this power source
    };

    static const std::array<Section, 3>& sections();
    // The settings that travel between Macs; pmset prints more.
    static const std::array<std::string_view, 23>& syncedKeys();
    static bool isSynced(std::string_view key);

    // Power source key to setting name to value, as "pmset -g custom" prints them.
    using RawSettings = std::map<std::string, std::map<std::string, std::int64_t>>;

    static RawSettings parseCustom(std::string_view text);
    static JSONValue payload(const RawSettings& raw);
    // The setting names "pmset -g cap" lists.
    static std::set<std::string> parseCapabilities(std::string_view text);
    // This Mac's name for the power-mode setting: "powermode" or "lowpowermode".
    static std::optional<std::string> powerModeKey(const RawSettings& raw, const std::set<std::string>& capabilities);
    static SystemApplyPlan plan(const JSONValue& desired, const JSONValue& current, const RawSettings& raw,
                                const std::set<std::string>& capabilities, const std::string& appName);
};

}  // namespace quillmere
