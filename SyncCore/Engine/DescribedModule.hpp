#pragma once

#include "SyncCore/Engine/ModuleDescriptor.hpp"
#include "SyncCore/Engine/SyncModule.hpp"

#include <utility>

namespace quillmere {

// A settings module whose fixed facts come from one descriptor given at
// construction, so a module states them once. A fact worked out at each call
// (a path below the home folder, say) is still answered by the module itself.
class DescribedModule : public SyncModule {
public:
    std::string id() const override { return descriptor_.id; }
    std::string itemID() const override { return descriptor_.itemID.value_or(descriptor_.id); }
    std::string displayName() const override { return descriptor_.displayName; }
    std::vector<FileURL> watchPaths() const override { return descriptor_.watchPaths; }
    std::optional<double> pollInterval() const override { return descriptor_.pollInterval; }
    bool requiresLogout() const override { return descriptor_.requiresLogout; }
    bool requiresAdmin() const override { return descriptor_.requiresAdmin; }
    std::vector<std::string> restartTargets() const override { return descriptor_.restartTargets; }

    const ModuleDescriptor& descriptor() const { return descriptor_; }

protected:
    explicit DescribedModule(ModuleDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

private:
    ModuleDescriptor descriptor_;
};

}  // namespace quillmere
