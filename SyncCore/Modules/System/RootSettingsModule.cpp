/*
 * Joins a finished plan to the shared apply step, adding the area's id, the prompt text and the
 * privileged runner.
 */
#include "SyncCore/Modules/System/RootSettingsModule.hpp"

#include <utility>

namespace quillmere {

RootSettingsModule::RootSettingsModule(ModuleDescriptor descriptor, std::shared_ptr<CommandRunner> runner,
                                       std::shared_ptr<PrivilegedRunner> privileged, std::string appName)
    : DescribedModule(std::move(descriptor)), runner_(std::move(runner)), privileged_(std::move(privileged)),
      appName_(std::move(appName)) {}

void RootSettingsModule::applyAsRoot(const JSONValue& desired, const SystemApplyPlan& plan, const std::string& title,
                                     const std::function<std::string(const SystemApply::Path&)>& whyNot) {
    // The reading is passed as a function, not a value, so that the area can be read anew after
    // the commands ran, through the derived class's capture.
    SystemApply::perform(
        descriptor().id, desired, plan, appName_ + " wants to change " + title + " settings.", *privileged_,
        [this] { return capture(); }, whyNot);
}

}  // namespace quillmere
