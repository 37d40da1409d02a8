#pragma once

#include "SyncCore/Engine/SyncModule.hpp"
#include "SyncCore/Setup/Comparison/CaskCatalog.hpp"
#include "SyncCore/Setup/Comparison/SetupReport.hpp"
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

struct ComparisonOptions {
    // Offer copying a missing app from the other Mac; the application never does.
    bool allowPeerCopy = false;
    // Homebrew's cask catalogue, for cask tokens and developers' sites.
    std::optional<CaskCatalog> catalog;
};

// One settings area of this Mac as the comparison sees it.
struct AreaDescription {
    std::string id;
    std::string displayName;
    bool requiresLogout = false;
};

// Compares one area's two payloads: item, display name, log-out flag, this
// Mac's payload, the other Mac's payload.
using SettingsDiffFunction = std::function<std::optional<SettingsItemDiff>(
    const std::string&, const std::string&, bool, const JSONValue&, const JSONValue&)>;

// Turns this Mac's and the other Mac's inventories into a setup report. Pure:
// reads no file, runs nothing, never fails.
namespace SetupComparison {

SetupReport compare(const MachineInventory& local, const MachineInventory& remote,
                    const std::vector<AreaDescription>& modules, const ComparisonOptions& options,
                    const SettingsDiffFunction& settingsDiff);

MissingApp missingApp(const AppRecord& app, const MachineInventory& local, const MachineInventory& remote,
                      const ComparisonOptions& options);
MissingApp officialSourceMissingApp(const AppRecord& app, const MachineInventory& local, const CaskCatalog* catalog);
// The other Mac's entries that this Mac lacks and that are safe to install,
// grouped by kind.
std::vector<BrewfileEntry> missingTools(const std::vector<BrewfileEntry>& local,
                                        const std::vector<BrewfileEntry>& remote);

// What the application hands the comparison for this Mac's modules: their
// descriptions in list order, and the settings difference at each item's depth
// marked with whether its module needs administrator rights.
std::vector<AreaDescription> areas(const SyncModuleList& modules);
SettingsDiffFunction settingsDiff(const SyncModuleList& modules);

}  // namespace SetupComparison

}  // namespace quillmere
