#pragma once

#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Modules/DefaultsModuleSpec.hpp"
#include "SyncCore/Preferences/PreferencesStore.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quillmere {

// A settings area made of plain keys in defaults domains, described by a spec:
// captures the owned keys of every domain into one payload and writes a payload
// back with the fewest changes. Holds no mutable state of its own.
class DefaultsDomainModule final : public DescribedModule {
public:
    static constexpr const char* kindID = "defaults";

    DefaultsDomainModule(DefaultsModuleSpec spec, std::shared_ptr<PreferencesStore> store, std::string home);
    // A spec that never changes (a preset's) and the home of a set of areas
    // are shared rather than copied.
    DefaultsDomainModule(std::shared_ptr<const DefaultsModuleSpec> spec, std::shared_ptr<PreferencesStore> store,
                         std::shared_ptr<const std::string> home);

    const DefaultsModuleSpec& spec() const { return *spec_; }
    const std::string& home() const { return *home_; }
    bool requiresFullDiskAccess() const { return spec_->requiresFullDiskAccess; }

    // The facts of the area a spec describes, under the kind "defaults".
    static ModuleDescriptor describe(const DefaultsModuleSpec& spec);

    // Worked out at each call (a copy would cost as much): the module is made
    // at every launch, its watchers only start with a sync.
    std::vector<FileURL> watchPaths() const override;

    JSONValue capture() override;
    // Plans every domain the payload names before writing any; a store error
    // ends the apply, and domains handled before it stay changed.
    void apply(const Snapshot& snapshot) override;

private:
    std::shared_ptr<const DefaultsModuleSpec> spec_;
    std::shared_ptr<PreferencesStore> store_;
    std::shared_ptr<const std::string> home_;
};

}  // namespace quillmere
