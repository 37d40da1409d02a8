#pragma once

#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Modules/System/SystemApplyPlan.hpp"

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmere {

// The sharing services and the Remote Management options, as launchctl, the
// switch file and the options file tell them, and the root commands that set them.
class SharingSettings {
public:
    struct Service {
        std::string_view key;    // in the payload
        std::string_view label;  // the launchd job
        std::string_view plist;  // the job's file in /System/Library/LaunchDaemons
    };

    static const std::array<Service, 4>& services();
    static constexpr std::string_view remoteManagementKey = "remoteManagement";
    static const std::array<std::string_view, 5>& optionKeys();
    static constexpr std::string_view kickstart =
        "/System/Library/CoreServices/RemoteManagement/ARDAgent.app/Contents/Resources/kickstart";

    // launchd label to enabled, from "launchctl print-disabled system".
    static std::map<std::string, bool> parseDisabled(std::string_view text);
    static JSONValue payload(const std::map<std::string, bool>& disabled,
                             const std::optional<std::string>& remoteManagementFlag,
                             const std::optional<JSONValue>& options);
    // `userName` is the account that Remote Management is opened to when it is
    // switched on; no other account gets access.
    static SystemApplyPlan plan(const JSONValue& desired, const JSONValue& current, const std::string& appName,
                                const std::string& userName);
    static std::string whyNot(std::span<const std::string> path, const std::string& appName);
    static std::optional<std::string> note(std::span<const std::string> path);
};

}  // namespace quillmere
