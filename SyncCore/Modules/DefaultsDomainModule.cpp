#include "SyncCore/Modules/DefaultsDomainModule.hpp"

#include "SyncCore/Modules/DefaultsNormaliser.hpp"
#include "SyncCore/Preferences/PreferencesDomain.hpp"

#include <algorithm>

namespace quillmere {

DefaultsDomainModule::DefaultsDomainModule(DefaultsModuleSpec spec, std::shared_ptr<PreferencesStore> store,
                                           std::string home)
    : spec_(std::move(spec)), store_(std::move(store)), home_(std::move(home)) {
    // Per-host domains share the one ByHost folder and both global names one
    // file, so the same location may come up more than once.
    for (const auto& domain : spec_.domains) {
        FileURL url = PreferencesDomain::plistURL(domain.domain, home_);
        if (std::find(watchPaths_.begin(), watchPaths_.end(), url) == watchPaths_.end()) {
            watchPaths_.push_back(std::move(url));
        }
    }
}

JSONValue DefaultsDomainModule::capture() {
    return DefaultsNormaliser::capture(
        spec_, [this](const std::string& domain) { return store_->read(domain); }, home_);
}

void DefaultsDomainModule::apply(const Snapshot& snapshot) {
    const auto plans = DefaultsNormaliser::plan(
        spec_, snapshot.payload, [this](const std::string& domain) { return store_->read(domain); }, home_);
    for (const auto& plan : plans) {
        if (!plan.writes.empty()) store_->write(plan.domain, plan.writes);
        if (!plan.removals.empty()) store_->remove(plan.domain, plan.removals);
        store_->synchronize(plan.domain);
    }
}

}  // namespace quillmere
