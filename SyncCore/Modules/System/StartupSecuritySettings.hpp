#pragma once

#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Modules/System/SystemApplyPlan.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmere {

// The startup chime, the application firewall's switches and the screen-lock
// delay, as nvram, socketfilterfw and sysadminctl tell them.
class StartupSecuritySettings {
public:
    // Payload key to socketfilterfw's option that sets it.
    static const std::array<std::pair<std::string_view, std::string_view>, 5>& firewallFlags();
    static constexpr std::string_view socketFilter = "/usr/libexec/ApplicationFirewall/socketfilterfw";

    static bool playsStartupSound(const std::optional<std::string>& nvram);
    static std::map<std::string, JSONValue> parseFirewall(std::string_view text);
    // Seconds (0 for immediately) or the string "off"; nothing when the text
    // tells neither.
    static std::optional<JSONValue> parseScreenLock(std::string_view text);
    static JSONValue payload(bool playsStartupSound, const std::map<std::string, JSONValue>& firewall,
                             const std::optional<JSONValue>& screenLock);
    static SystemApplyPlan plan(const JSONValue& desired, const JSONValue& current, const std::string& appName);
};

}  // namespace quillmere
