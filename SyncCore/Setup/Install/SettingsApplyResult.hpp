#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// What bringing one area's settings over did, path by path. Its own header (and
// `SettingsApplier::Result` by name) so that interfaces passing it on can
// declare it without the applier and the modules it needs.
struct SettingsApplyResult {
    std::string item;
    std::vector<std::vector<std::string>> applied;
    std::vector<std::string> restarted;
    bool requiresLogout = false;
    // The written paths that did not read back, then the held-back paths.
    std::vector<std::vector<std::string>> notApplied;
    // Joined path ("/") to a sentence saying why it was not applied.
    std::map<std::string, std::string> reasons;
    std::optional<std::string> settingsURL;

    friend bool operator==(const SettingsApplyResult&, const SettingsApplyResult&) = default;
};

}  // namespace quillmere
