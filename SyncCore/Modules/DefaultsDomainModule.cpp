/*
 * Connects one described set of preference domains to a preferences store. capture() reads the
 * domains into a JSON payload, and apply() turns a snapshot's payload into writes and removals for
 * each domain. Both leave the translation to DefaultsNormaliser and hand it the same spec, home
 * and store reader, so the two directions work from one description.
 */
#include "SyncCore/Modules/DefaultsDomainModule.hpp"

#include "SyncCore/Modules/DefaultsNormaliser.hpp"
#include "SyncCore/Preferences/PreferencesDomain.hpp"

#include <algorithm>

namespace quillmere {

DefaultsDomainModule::DefaultsDomainModule(DefaultsModuleSpec spec, std::shared_ptr<PreferencesStore> store,
                                           std::string home)
    : DefaultsDomainModule(std::make_shared<const DefaultsModuleSpec>(std::move(spec)), std::move(store),
                           std::make_shared<const std::string>(std::move(home))) {}

// The base class is initialised before the members, so describe() still sees a valid spec; spec_
// takes over the pointer afterwards.
DefaultsDomainModule::DefaultsDomainModule(std::shared_ptr<const DefaultsModuleSpec> spec,
                                           std::shared_ptr<PreferencesStore> store,
                                           std::shared_ptr<const std::string> home)
    : DescribedModule(describe(*spec)), spec_(std::move(spec)), store_(std::move(store)), home_(std::move(home)) {}

ModuleDescriptor DefaultsDomainModule::describe(const DefaultsModuleSpec& spec) {
    return {.id = kindID,
            .itemID = spec.id,
            .displayName = spec.displayName,
            .pollInterval = spec.pollInterval,
            .requiresLogout = spec.requiresLogout,
            .restartTargets = spec.restartTargets};
}

std::vector<FileURL> DefaultsDomainModule::watchPaths() const {
    // Per-host domains share the one ByHost folder and both global names one
    // file, so the same location may come up more than once.
    std::vector<FileURL> paths;
    // One location per domain is the upper bound, since duplicates are dropped below.
    paths.reserve(spec_->domains.size());
    for (const auto& domain : spec_->domains) {
        FileURL url = PreferencesDomain::plistURL(domain.domain, *home_);
        // A linear search keeps the paths in the order the spec first names them.
        if (std::find(paths.begin(), paths.end(), url) == paths.end()) paths.push_back(std::move(url));
    }
    return paths;
}

JSONValue DefaultsDomainModule::capture() {
    return DefaultsNormaliser::capture(
        *spec_, [this](const std::string& domain) { return store_->read(domain); }, *home_);
}

void DefaultsDomainModule::apply(const Snapshot& snapshot) {
    // The whole plan is worked out before the loop changes anything, so no read made for planning
    // sees a half-applied snapshot.
    const auto plans = DefaultsNormaliser::plan(
        *spec_, snapshot.payload, [this](const std::string& domain) { return store_->read(domain); }, *home_);
    for (const auto& plan : plans) {
        if (!plan.writes.empty()) store_->write(plan.domain, plan.writes);
        if (!plan.removals.empty()) store_->remove(plan.domain, plan.removals);
        // Runs for each planned domain, even one with no writes or removals, and after both so
        // that it covers them together.
        store_->synchronize(plan.domain);
    }
}

}  // namespace quillmere
