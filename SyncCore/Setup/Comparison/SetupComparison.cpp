/*
 * Compares the inventories of two Macs and fills a report with missing apps, version differences,
 * extra apps, missing tools and setting changes. The comparison first indexes the local apps by
 * identifier and aliases, then walks the other Mac's apps in sorted order, asking for install
 * plans for each one not found. Tools are matched by identifier. Settings go area by area through
 * a diff function passed in by the caller; the last two functions here derive the area list and
 * such a diff function from the modules.
 */
#include "SyncCore/Setup/Comparison/SetupComparison.hpp"

#include "Platform/UnicodeText.hpp"
#include "SyncCore/Setup/Comparison/TextOrder.hpp"
#include "SyncCore/Setup/Inventory/AppAliases.hpp"
#include "SyncCore/Setup/Inventory/BrewfileParser.hpp"
#include "SyncCore/Setup/SettingsDiff.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace quillmere::SetupComparison {

namespace {

// Apps ascending by lower-cased name, then by bundle identifier; each key is
// worked out once.
std::vector<const AppRecord*> sortedApps(const std::vector<AppRecord>& apps) {
    // Holds pointers into the caller's vector, as does the returned list, so that vector must stay
    // alive and unchanged while the result is in use.
    struct Keyed {
        std::string name;
        const AppRecord* app;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(apps.size());
    bool ascii = true;
    for (const AppRecord& app : apps) {
        std::string lower = UnicodeText::lowercased(app.name);
        // Text beyond ASCII is normalised, so that an "é" stored as one code point and one stored
        // as a letter plus accent sort alike. ASCII text is already in normal form, so the usual
        // case skips this work and the map of identifiers below.
        if (!UnicodeText::isASCII(lower) || !UnicodeText::isASCII(app.bundleID)) {
            ascii = false;
            lower = UnicodeText::nfc(lower);
        }
        keyed.push_back({std::move(lower), &app});
    }
    std::unordered_map<const AppRecord*, std::string> ids;
    if (!ascii) {
        for (const AppRecord& app : apps) ids.emplace(&app, UnicodeText::nfc(app.bundleID));
    }
    // Apps equal in both keys keep their inventory order.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (const int c = a.name.compare(b.name); c != 0) return c < 0;
        if (ascii) return a.app->bundleID < b.app->bundleID;
        return ids.at(a.app) < ids.at(b.app);
    });
    std::vector<const AppRecord*> out;
    out.reserve(keyed.size());
    for (const Keyed& k : keyed) out.push_back(k.app);
    return out;
}

// Gives the bundle's file name, the form the cask catalogue is indexed by:
// "/Applications/Utilities/Foo.app" becomes "Foo.app".
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

bool contains(const std::vector<InstallPlan>& plans, InstallPlan::Kind kind) {
    return std::any_of(plans.begin(), plans.end(), [&](const InstallPlan& p) { return p.kind() == kind; });
}

std::optional<JSONValue> payload(const MachineInventory& inventory, const std::string& item) {
    try {
        // A payload that throws counts as absent, so the comparison skips that one area and still
        // delivers the rest of the report.
        return inventory.settingsPayload(item);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

MissingApp officialSourceMissingApp(const AppRecord& app, const MachineInventory& local, const CaskCatalog* catalog) {
    if (app.source.kind() == AppSource::Kind::appStore) return MissingApp{app, {InstallPlan::appStore()}, {}};

    const CaskCatalog::Entry* entry = catalog ? catalog->entry(lastPathComponent(app.relativePath)) : nullptr;
    std::optional<std::string> token;
    // The cask the app was really installed from takes precedence over the one the catalogue finds
    // by file name. The homepage comes from the catalogue in either case.
    if (app.source.kind() == AppSource::Kind::homebrewCask) {
        token = app.source.caskToken();
    } else if (entry != nullptr) {
        token = entry->token;
    }
    const std::optional<std::string> site = entry != nullptr ? entry->homepage : std::nullopt;
    const bool hasHomebrew = local.tools.homebrew.has_value();

    MissingApp missing{app, {}, {}};
    bool addedCask = false;
    // The order of the plans depends on what can run now. With Homebrew, a token and a site give
    // cask, then site. Without Homebrew the same app gives site, then cask with a note. A web
    // search stands in only when there is no site and no cask plan was added above, so an app with
    // neither token nor site gets the search alone.
    if (hasHomebrew && token) {
        missing.plans.push_back(InstallPlan::homebrewCask(*token));
        addedCask = true;
    }
    if (site) {
        missing.plans.push_back(InstallPlan::developerSite(*site));
    } else if (!addedCask) {
        missing.plans.push_back(InstallPlan::webSearch(app.name + " download Mac"));
    }
    if (!hasHomebrew && token) {
        missing.plans.push_back(InstallPlan::homebrewCask(*token));
        missing.notes.push_back("Homebrew isn't installed here yet; install it on the Tools page first");
    }
    return missing;
}

MissingApp missingApp(const AppRecord& app, const MachineInventory& local, const MachineInventory& remote,
                      const ComparisonOptions& options) {
    if (!options.allowPeerCopy) {
        return officialSourceMissingApp(app, local, options.catalog ? &*options.catalog : nullptr);
    }
    MissingApp missing{app, {}, {}};
    // With peer copying allowed the catalogue is not consulted; the plans follow from the app's
    // source alone, and a Homebrew app lists its cask ahead of the copy.
    switch (app.source.kind()) {
        case AppSource::Kind::appStore:
            missing.plans = {InstallPlan::appStore()};
            break;
        case AppSource::Kind::direct:
            missing.plans = {InstallPlan::copyFromPeer()};
            break;
        case AppSource::Kind::homebrewCask:
            missing.plans = {InstallPlan::homebrewCask(app.source.caskToken()), InstallPlan::copyFromPeer()};
            break;
    }
    if (app.source.kind() == AppSource::Kind::homebrewCask && !local.tools.homebrew) {
        missing.notes.push_back("Installing with Homebrew needs Homebrew on this Mac first; copying from " +
                                remote.machineName + " works without it.");
    }
    // The two warnings below concern copied bundles, so App Store apps, which have no copy plan,
    // get neither.
    const bool copies = contains(missing.plans, InstallPlan::Kind::copyFromPeer);
    if (app.needsInstaller && copies) {
        missing.notes.push_back(
            "Ships a system extension or helper, so a copy may not be enough; if it doesn't work, run the "
            "vendor's installer.");
    }
    // An empty architecture means it is not known, and then no mismatch is claimed. The test is
    // plain inequality, so the note appears whichever of the two Macs has which architecture.
    if (copies && !local.architecture.empty() && !remote.architecture.empty() &&
        local.architecture != remote.architecture) {
        missing.notes.push_back(remote.machineName + " is " + remote.architecture + " and this Mac is " +
                                local.architecture + "; a copied app may not run here.");
    }
    return missing;
}

std::vector<BrewfileEntry> missingTools(const std::vector<BrewfileEntry>& local,
                                        const std::vector<BrewfileEntry>& remote) {
    std::unordered_set<std::string> present;
    for (const BrewfileEntry& entry : local) present.insert(entry.id());
    std::unordered_set<std::string> taken;
    std::vector<BrewfileEntry> kept;
    for (const BrewfileEntry& entry : remote) {
        std::string id = entry.id();
        // Entries failing the parser's safety check are left out without a trace in the report.
        // They are not marked as taken, so a later entry with the same identifier can still be
        // kept.
        if (present.contains(id) || taken.contains(id) || !BrewfileParser::isSafe(entry)) continue;
        taken.insert(std::move(id));
        kept.push_back(entry);
    }
    // Groups the tools by the order of the kinds in their enum; the stable sort keeps the other
    // Mac's order within each kind.
    std::stable_sort(kept.begin(), kept.end(), [](const BrewfileEntry& a, const BrewfileEntry& b) {
        return static_cast<int>(a.kind) < static_cast<int>(b.kind);
    });
    return kept;
}

SetupReport compare(const MachineInventory& local, const MachineInventory& remote,
                    const std::vector<AreaDescription>& modules, const ComparisonOptions& options,
                    const SettingsDiffFunction& settingsDiff) {
    SetupReport report;
    report.localMachine = local.machineName;
    report.remoteMachine = remote.machineName;

    // Points into the local inventory, which outlives this call. Aliases are entered on this side,
    // so the other Mac's apps can be looked up by their plain identifier.
    std::unordered_map<std::string, const AppRecord*> index;
    index.reserve(local.apps.size() * 2);
    for (const AppRecord& app : local.apps) {
        for (const std::string& id : AppAliases::equivalents(app.bundleID)) {
            // An app's own identifier always takes the entry; an alias keeps the
            // first app that claimed it.
            if (id == app.bundleID) {
                index.insert_or_assign(id, &app);
            } else {
                index.try_emplace(id, &app);
            }
        }
    }

    // The reverse check for extra apps needs the aliases of the other Mac's apps; otherwise an app
    // known there under another identifier would be listed as extra here.
    std::unordered_set<std::string> remoteIDs;
    remoteIDs.reserve(remote.apps.size() * 2);
    for (const AppRecord& app : remote.apps) {
        for (std::string id : AppAliases::equivalents(app.bundleID)) remoteIDs.insert(std::move(id));
    }

    std::unordered_set<std::string> reported;
    for (const AppRecord* app : sortedApps(remote.apps)) {
        if (const auto it = index.find(app->bundleID); it != index.end()) {
            // Versions are only tested for being different, so an older app on the other Mac is
            // reported as well as a newer one.
            if (it->second->version != app->version) report.versionDifferences.push_back({*it->second, *app});
        } else if (reported.insert(app->bundleID).second) {
            report.missingApps.push_back(missingApp(*app, local, remote, options));
        }
    }

    // Gathered in a vector of their own because the sort returns pointers into its input; they are
    // copied into the report while it still exists.
    std::vector<AppRecord> extras;
    for (const AppRecord& app : local.apps) {
        if (!remoteIDs.contains(app.bundleID)) extras.push_back(app);
    }
    for (const AppRecord* app : sortedApps(extras)) report.extraApps.push_back(*app);

    report.homebrewMissing = remote.tools.homebrew.has_value() && !local.tools.homebrew.has_value();
    report.commandLineToolsMissing = remote.tools.commandLineTools && !local.tools.commandLineTools;
    report.missingTools = missingTools(local.tools.entries, remote.tools.entries);

    // The report's areas follow the order of the modules. An area needs a payload on both Macs,
    // and a diff function that returns nothing adds no row.
    for (const AreaDescription& area : modules) {
        const std::optional<JSONValue> here = payload(local, area.id);
        if (!here) continue;
        const std::optional<JSONValue> there = payload(remote, area.id);
        if (!there) continue;
        if (auto diff = settingsDiff(area.id, area.displayName, area.requiresLogout, *here, *there)) {
            report.settings.push_back(std::move(*diff));
        }
    }
    return report;
}

std::vector<AreaDescription> areas(const SyncModuleList& modules) {
    std::vector<AreaDescription> out;
    out.reserve(modules.size());
    for (const auto& module : modules) {
        out.push_back({module->itemID(), module->displayName(), module->requiresLogout()});
    }
    return out;
}

SettingsDiffFunction settingsDiff(const SyncModuleList& modules) {
    std::set<std::string> adminItems;
    for (const auto& module : modules) {
        if (module->requiresAdmin()) adminItems.insert(module->itemID());
    }
    // The set of items is captured by copy, so the returned function does not depend on the module
    // list staying alive.
    return [adminItems](const std::string& item, const std::string& displayName, bool requiresLogout,
                        const JSONValue& local, const JSONValue& remote) {
        auto diff = SettingsDiff::diff(item, displayName, requiresLogout, local, remote, SettingsDiff::depth(item));
        // The diff itself is not told about administrator rights, so the flag is set on its result
        // here.
        if (diff) diff->requiresAdmin = adminItems.contains(item);
        return diff;
    };
}

}  // namespace quillmere::SetupComparison
