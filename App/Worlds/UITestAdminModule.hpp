#pragma once

#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Modules/DefaultsDomainModule.hpp"
#include "SyncCore/Modules/DefaultsModuleSpec.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

// A settings area of the simulated worlds that needs administrator rights: it
// behaves exactly like a preset defaults area over one fixture domain
// ("com.velmora.uitest.admin", key "flag"), but says it needs an administrator,
// so every road that treats such areas differently can be walked without
// touching the real system.
class UITestAdminModule final : public DescribedModule {
public:
    static constexpr const char* kindID = "uitest-admin";

    // The fixture area: "uitest-admin", "Admin Setting (fixture)", polled every 10 s.
    static const DefaultsModuleSpec& spec();

    // `inner` is made from `spec()` over the world's preference store and home.
    explicit UITestAdminModule(DefaultsDomainModule inner);
    // The same, building `inner` from `spec()`.
    UITestAdminModule(std::shared_ptr<PreferencesStore> store, std::string home);

    const DefaultsDomainModule& inner() const { return inner_; }

    std::vector<FileURL> watchPaths() const override { return inner_.watchPaths(); }

    JSONValue capture() override { return inner_.capture(); }
    void apply(const Snapshot& snapshot) override { inner_.apply(snapshot); }

private:
    // The fixture area's name and item, the inner area's polling and
    // restarts, and the need for an administrator.
    static ModuleDescriptor describe(const DefaultsDomainModule& inner);

    DefaultsDomainModule inner_;
};

}  // namespace quillmere
