#pragma once

#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Modules/System/SystemApplyPlan.hpp"
#include "SyncCore/Setup/PrivilegedRunner.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {

// The way the root-only areas apply a payload: one root script behind one
// prompt, a fresh read of the area, and every setting that still differs
// reported in one SystemSettingsError.
class SystemApply {
public:
    using Path = std::vector<std::string>;

    struct Changes {
        std::vector<std::pair<Path, JSONValue>> set;
        std::vector<Path> unset;

        friend bool operator==(const Changes&, const Changes&) = default;
    };

    // The [section, key] settings that differ between two payloads of section
    // objects, by section and then key; a setting only `current` has is unset.
    static Changes changes(const JSONValue& desired, const JSONValue& current);

    // Runs the plan's commands as one script, reads the area again through
    // `recapture`, and throws SystemSettingsError::notApplied for every planned
    // setting that did not take and every setting the planner refused. Errors of
    // the privileged runner and of the re-read pass on unchanged.
    static void perform(const std::string& item, const JSONValue& desired, const SystemApplyPlan& plan,
                        const std::string& reason, PrivilegedRunner& privileged,
                        const std::function<JSONValue()>& recapture,
                        const std::function<std::string(const Path&)>& whyNot);
};

}  // namespace quillmere
