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

UITestAdminModule::UITestAdminModule(DefaultsDomainModule inner) : inner_(std::move(inner)) {}

UITestAdminModule::UITestAdminModule(std::shared_ptr<PreferencesStore> store, std::string home)
    : inner_(spec(), std::move(store), std::move(home)) {}

}  // namespace quillmere
