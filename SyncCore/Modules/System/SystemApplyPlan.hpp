#pragma once

#include "SyncCore/Modules/SkippedSetting.hpp"

#include <string>
#include <vector>

namespace quillmere {

// What a root-only module's planner decided: the shell command lines to run as
// root, in order; the settings they are meant to change, each checked after the
// run; and the settings refused before anything ran.
struct SystemApplyPlan {
    std::vector<std::string> commands;
    std::vector<std::vector<std::string>> paths;
    std::vector<SkippedSetting> skipped;

    friend bool operator==(const SystemApplyPlan&, const SystemApplyPlan&) = default;
};

}  // namespace quillmere
