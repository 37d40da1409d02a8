/*
 * Collects the identifiers of the report's rows that start out ticked, one set each for apps,
 * tools and settings, the last leaving out rows by area, by need for administrator rights and by
 * Dock key.
 */
#include "SyncCore/Setup/Comparison/DefaultSelection.hpp"

#include "SyncCore/Modules/SettingsPresets.hpp"

namespace quillmere::DefaultSelection {

const std::set<std::string>& dockListKeys() {
    static const std::set<std::string> keys{"persistent-apps", "persistent-others"};
    return keys;
}

std::set<std::string> apps(const SetupReport& report) {
    std::set<std::string> ids;
    for (const MissingApp& app : report.missingApps) ids.insert(app.id());
    return ids;
}

std::set<std::string> tools(const SetupReport& report) {
    std::set<std::string> ids;
    for (const BrewfileEntry& entry : report.missingTools) ids.insert(entry.id());
    return ids;
}

std::set<std::string> settings(const SetupReport& report) {
    static const std::string accessibility = SettingsPresets::accessibility().id;
    std::set<std::string> ids;
    for (const SettingsItemDiff& diff : report.settings) {
        // Both conditions hold for the whole area, so none of its changes are looked at.
        if (diff.requiresAdmin || diff.item == accessibility) continue;
        for (const SettingChange& change : diff.changes) {
            if (diff.item == "dock") {
                // An empty path has no first key; the empty string is not in the Dock list, so
                // such a change is ticked.
                const std::string first = change.path.empty() ? std::string() : change.path.front();
                if (dockListKeys().contains(first)) continue;
            }
            ids.insert(change.id());
        }
    }
    return ids;
}

}  // namespace quillmere::DefaultSelection
