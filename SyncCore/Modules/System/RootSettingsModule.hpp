#pragma once

#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Modules/System/SystemApply.hpp"
#include "SyncCore/Setup/CommandRunner.hpp"
#include "SyncCore/Setup/PrivilegedRunner.hpp"

#include <functional>
#include <memory>
#include <string>

namespace quillmere {

// An area only root may change: read with commands run as the user, applied
// through one root script behind one prompt that names the app.
class RootSettingsModule : public DescribedModule {
protected:
    RootSettingsModule(ModuleDescriptor descriptor, std::shared_ptr<CommandRunner> runner,
                       std::shared_ptr<PrivilegedRunner> privileged, std::string appName);

    // Runs `plan` as root behind the prompt "<app> wants to change <title>
    // settings.", reads the area again and throws SystemSettingsError::notApplied
    // for what did not take, each with `whyNot`'s reason.
    void applyAsRoot(const JSONValue& desired, const SystemApplyPlan& plan, const std::string& title,
                     const std::function<std::string(const SystemApply::Path&)>& whyNot);

    CommandRunner& runner() const { return *runner_; }
    const std::string& appName() const { return appName_; }

private:
    std::shared_ptr<CommandRunner> runner_;
    std::shared_ptr<PrivilegedRunner> privileged_;
    std::string appName_;
};

}  // namespace quillmere
