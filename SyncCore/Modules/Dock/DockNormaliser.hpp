#pragma once

#include "SyncCore/Model/JSONValue.hpp"
#include "SyncCore/Modules/Dock/CarriedTile.hpp"
#include "SyncCore/Preferences/AppResolver.hpp"
#include "SyncCore/Preferences/PreferenceValue.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Turns the Dock's domain into a payload that means the same on every Mac (apps
// by bundle identifier, folders home-relative) and a payload back into the
// domain's own values for this Mac. Pure: the caller reads and writes.
struct DockNormaliser {
    // The plain settings a payload carries, in capture order.
    static constexpr std::array<std::string_view, 12> scalarKeys{
        "orientation", "tilesize",  "magnification",         "largesize",
        "autohide",    "autohide-delay", "autohide-time-modifier", "show-recents",
        "mineffect",   "minimize-to-application", "show-process-indicators", "static-only"};
    static constexpr std::string_view appsKey = "persistent-apps";
    static constexpr std::string_view othersKey = "persistent-others";

    struct ApplyResult {
        // What apply writes to the domain.
        PreferenceValues values;
        // The payload's app tiles whose apps this Mac lacks, at their payload positions.
        std::vector<CarriedTile> unresolved;

        // The bundle identifiers of the unresolved tiles, in order.
        std::vector<std::string> skipped() const;

        friend bool operator==(const ApplyResult&, const ApplyResult&) = default;
    };

    // Never fails: tiles it cannot express are left out.
    static JSONValue capture(const PreferenceValues& domain, std::string_view home);

    // Never fails: malformed members and tiles are skipped.
    static ApplyResult apply(const JSONValue& payload, const PreferenceValues& current, const AppResolver& resolver,
                             std::string_view home);
};

}  // namespace quillmere
