/*
 * Four passes that write explanatory notes into the setting rows of a finished report. Each takes
 * the report by value, edits its rows in place and returns it, so the result of one can be handed
 * to the next. The Dock pass draws on the report's own list of missing apps, the module pass asks
 * the modules, and the format pass asks the format guard.
 */
#include "SyncCore/Setup/Comparison/SettingNotes.hpp"

#include "SyncCore/Desktop/SettingNoteProviding.hpp"
#include "SyncCore/Modules/System/SystemModules.hpp"
#include "SyncCore/Setup/Comparison/FormatGuard.hpp"

#include <unordered_map>

namespace quillmere {

namespace DockNotes {

SetupReport annotate(SetupReport report, const MachineInventory& /*remote*/) {
    // Points into the report's own rows, so no row may be added or removed before the note is
    // written through it.
    SettingChange* listChange = nullptr;
    for (SettingsItemDiff& diff : report.settings) {
        if (diff.item != "dock") continue;
        for (SettingChange& change : diff.changes) {
            if (change.path.size() == 1 && change.path.front() == "persistent-apps") {
                listChange = &change;
                break;
            }
        }
        break;
    }
    // No note is due when the other Mac's value is absent or is not a list.
    if (listChange == nullptr || !listChange->remote || listChange->remote->arrayValue() == nullptr) return report;

    std::unordered_map<std::string, const std::string*> names;
    // For a repeated bundle identifier the first name is kept. The map stores pointers to names
    // inside the report.
    for (const MissingApp& missing : report.missingApps) names.try_emplace(missing.app.bundleID, &missing.app.name);

    std::vector<const std::string*> found;
    for (const JSONValue& tile : *listChange->remote->arrayValue()) {
        const JSONValue* id = tile.member("bundleID");
        if (id == nullptr || id->stringValue() == nullptr) continue;
        // Names are gathered in the order of the other Mac's Dock, not in that of the missing
        // apps.
        if (const auto it = names.find(*id->stringValue()); it != names.end()) found.push_back(it->second);
    }
    if (found.empty()) return report;

    std::string listed;
    // At most eight names are spelled out: with 10 found, the text lists eight and adds " and 2
    // more", while the sentence built below still opens with 10.
    for (std::size_t i = 0; i < found.size() && i < 8; ++i) {
        if (i > 0) listed += ", ";
        listed += *found[i];
    }
    if (found.size() > 8) listed += " and " + std::to_string(found.size() - 8) + " more";
    listChange->note = std::to_string(found.size()) + " of these apps aren't installed here yet (" + listed +
                       "). Applying places the rest; install those on the Apps page, then apply this again to add "
                       "them.";
    return report;
}

}  // namespace DockNotes

namespace SystemNotes {

SetupReport annotate(SetupReport report) {
    for (SettingsItemDiff& diff : report.settings) {
        for (SettingChange& change : diff.changes) {
            if (change.note) continue;
            change.note = SystemModules::note(change.item, change.path);
        }
    }
    return report;
}

}  // namespace SystemNotes

namespace ModuleNotes {

SetupReport annotate(SetupReport report, const SyncModuleList& modules) {
    // The plain pointers are borrowed from the module list and used only during this call.
    std::unordered_map<std::string, SettingNoteProviding*> providers;
    for (const auto& module : modules) {
        if (auto* provider = dynamic_cast<SettingNoteProviding*>(module.get())) {
            providers.insert_or_assign(module->itemID(), provider);
        }
    }
    if (providers.empty()) return report;
    for (SettingsItemDiff& diff : report.settings) {
        const auto it = providers.find(diff.item);
        if (it == providers.end()) continue;
        for (SettingChange& change : diff.changes) {
            if (change.note) continue;
            try {
                change.note = it->second->note(change.path, change.remote);
            } catch (const std::exception&) {
                // A provider that breaks its promise never to fail leaves no note.
            }
        }
    }
    return report;
}

}  // namespace ModuleNotes

namespace FormatNotes {

SetupReport annotate(SetupReport report, int macOSMajor) {
    for (SettingsItemDiff& diff : report.settings) {
        for (SettingChange& change : diff.changes) {
            // Keyed by the item of the change itself, and written whether or not a note is already
            // there.
            if (!change.path.empty() && !FormatGuard::isSupported(change.item, change.path, macOSMajor)) {
                change.note = std::string(FormatGuard::unsupportedNote);
            }
        }
    }
    return report;
}

}  // namespace FormatNotes

}  // namespace quillmere
