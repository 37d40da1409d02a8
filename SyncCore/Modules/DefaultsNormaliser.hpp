#pragma once

#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Modules/DefaultsModuleSpec.hpp"
#include "SyncCore/Preferences/PreferenceValue.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Turns the owned keys of an area's defaults domains into a payload that means
// the same on every Mac, and such a payload back into the fewest writes and
// removals for this Mac. Home-folder paths travel as "~" forms; paths on
// external volumes are never captured and never removed. Pure: the caller reads
// domains through `ReadDomain` and performs the plans.
class DefaultsNormaliser {
public:
    DefaultsNormaliser() = delete;

    using ReadDomain = std::function<PreferenceValues(const std::string& domain)>;

    struct DomainPlan {
        std::string domain;
        PreferenceValues writes;
        // Ascending.
        std::vector<std::string> removals;

        bool isEmpty() const { return writes.empty() && removals.empty(); }
        friend bool operator==(const DomainPlan&, const DomainPlan&) = default;
    };

    // One object member per domain of `spec`. Read errors pass through.
    static JSONValue capture(const DefaultsModuleSpec& spec, const ReadDomain& read, std::string_view home);

    // The plans for the domains the payload names, in the order `spec` lists them. Every
    // such domain is read and checked before this returns, so a malformed
    // payload (ModuleError::malformedPayload) leads to no write at all.
    static std::vector<DomainPlan> plan(const DefaultsModuleSpec& spec, const JSONValue& payload,
                                        const ReadDomain& read, std::string_view home);

    static DomainPlan plan(const DomainSpec& domain, const JSONObject& fields, const PreferenceValues& current,
                           std::string_view home);

    // A path or file URL in its home-relative form.
    static std::string collapse(std::string_view value, std::string_view home);
    // A home-relative path or file URL in its absolute form for this Mac.
    static std::string expand(std::string_view value, std::string_view home);
    // Whether a path or file URL lies on an external volume.
    static bool isMachineLocal(std::string_view value);
};

}  // namespace quillmere
