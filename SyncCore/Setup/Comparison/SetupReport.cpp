/*
 * Picks an install plan that can run on this Mac and computes the hashes of the comparison's
 * result types. Each hash folds in the same fields that the defaulted equality compares, in
 * declaration order, so a field added to a struct also needs a line here to count in its hash.
 */
#include "SyncCore/Setup/Comparison/SetupReport.hpp"

#include "SyncCore/Setup/Inventory/InventoryHashing.hpp"

namespace quillmere {

// Without Homebrew, a preferred cask plan gives way to the first plan in the list that is not a
// cask. Nullopt then means that the list held only cask plans or was empty.
std::optional<InstallPlan> InstallPlan::runnable(const InstallPlan& preferred, const std::vector<InstallPlan>& plans,
                                                 bool hasHomebrew) {
    if (preferred.kind() != Kind::homebrewCask || hasHomebrew) return preferred;
    for (const InstallPlan& plan : plans) {
        if (plan.kind() != Kind::homebrewCask) return plan;
    }
    return std::nullopt;
}

namespace {

template <typename T>
void addAll(std::size_t& seed, const std::vector<T>& values) {
    // The length goes in first to keep neighbouring vectors apart: one plan with two notes starts
    // differently from two plans with one note.
    inventoryhash::combine(seed, values.size());
    for (const T& value : values) inventoryhash::add(seed, value);
}

}  // namespace

}  // namespace quillmere

using quillmere::inventoryhash::add;

std::size_t std::hash<quillmere::MissingApp>::operator()(const quillmere::MissingApp& app) const noexcept {
    std::size_t seed = 0;
    add(seed, app.app);
    quillmere::addAll(seed, app.plans);
    quillmere::addAll(seed, app.notes);
    return seed;
}

std::size_t std::hash<quillmere::VersionDifference>::operator()(
    const quillmere::VersionDifference& difference) const noexcept {
    std::size_t seed = 0;
    add(seed, difference.local);
    add(seed, difference.remote);
    return seed;
}

std::size_t std::hash<quillmere::SetupReport>::operator()(const quillmere::SetupReport& report) const noexcept {
    std::size_t seed = 0;
    add(seed, report.localMachine);
    add(seed, report.remoteMachine);
    quillmere::addAll(seed, report.missingApps);
    quillmere::addAll(seed, report.extraApps);
    quillmere::addAll(seed, report.versionDifferences);
    add(seed, report.homebrewMissing);
    add(seed, report.commandLineToolsMissing);
    quillmere::addAll(seed, report.missingTools);
    quillmere::addAll(seed, report.settings);
    return seed;
}
