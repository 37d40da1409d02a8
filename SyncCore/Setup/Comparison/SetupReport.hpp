#pragma once

#include "SyncCore/Setup/Comparison/InstallPlan.hpp"
#include "SyncCore/Setup/Inventory/AppRecord.hpp"
#include "SyncCore/Setup/Inventory/BrewfileEntry.hpp"
#include "SyncCore/Setup/SettingsItemDiff.hpp"

#include <functional>
#include <string>
#include <vector>

namespace quillmere {

// An app the other Mac has and this Mac lacks, with the ways to get it here in
// order of preference (the first is the default).
struct MissingApp {
    AppRecord app;
    std::vector<InstallPlan> plans;
    std::vector<std::string> notes;

    const std::string& id() const noexcept { return app.bundleID; }

    friend bool operator==(const MissingApp&, const MissingApp&) = default;
};

// One app on both Macs at different version texts.
struct VersionDifference {
    AppRecord local;
    AppRecord remote;

    // This Mac's bundle identifier, also when the app was matched through an alias.
    const std::string& id() const noexcept { return local.bundleID; }

    friend bool operator==(const VersionDifference&, const VersionDifference&) = default;
};

// What comparing this Mac with another Mac found. Lives in memory only.
struct SetupReport {
    std::string localMachine;
    std::string remoteMachine;
    std::vector<MissingApp> missingApps;
    std::vector<AppRecord> extraApps;
    std::vector<VersionDifference> versionDifferences;
    bool homebrewMissing = false;
    bool commandLineToolsMissing = false;
    std::vector<BrewfileEntry> missingTools;
    std::vector<SettingsItemDiff> settings;

    friend bool operator==(const SetupReport&, const SetupReport&) = default;
};

}  // namespace quillmere

template <>
struct std::hash<quillmere::MissingApp> {
    std::size_t operator()(const quillmere::MissingApp& app) const noexcept;
};
template <>
struct std::hash<quillmere::VersionDifference> {
    std::size_t operator()(const quillmere::VersionDifference& difference) const noexcept;
};
template <>
struct std::hash<quillmere::SetupReport> {
    std::size_t operator()(const quillmere::SetupReport& report) const noexcept;
};
