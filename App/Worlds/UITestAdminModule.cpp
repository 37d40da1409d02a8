/*
 * Wraps a defaults module so that it reports needing an administrator. The fixture spec feeds both
 * the inner module and the descriptor, while polling and restart targets are read from the inner
 * module.
 */
#include "App/Worlds/UITestAdminModule.hpp"

#include <utility>

namespace quillmere {

const DefaultsModuleSpec& UITestAdminModule::spec() {
    static const DefaultsModuleSpec fixture(kindID, "Admin Setting (fixture)",
                                            {DomainSpec("com.velmora.uitest.admin", {"flag"})},
                                            /*restartTargets=*/{}, /*requiresLogout=*/false,
                                            /*pollInterval=*/10.0, /*requiresFullDiskAccess=*/false);
    return fixture;
}

ModuleDescriptor UITestAdminModule::describe(const DefaultsDomainModule& inner) {
    return {.id = kindID,
            .itemID = spec().id,
            .displayName = spec().displayName,
            .pollInterval = inner.pollInterval(),
            .requiresAdmin = true,
            .restartTargets = inner.restartTargets()};
}

// The base is initialised before `inner_`, so `describe` reads `inner` while it is still whole;
// only then is it moved into the member.
UITestAdminModule::UITestAdminModule(DefaultsDomainModule inner)
    : DescribedModule(describe(inner)), inner_(std::move(inner)) {}

UITestAdminModule::UITestAdminModule(std::shared_ptr<PreferencesStore> store, std::string home)
    : UITestAdminModule(DefaultsDomainModule(spec(), std::move(store), std::move(home))) {}

}  // namespace quillmere
